/*
 * Benchmark program for ostrine_sorter, an introsort that finishes with one insertion pass.
 */
#include "Sorters/bench.h"
#include "Sorters/ostrine/ostrine.h"

struct sorter : ostrine_sorter {};

int main(int argc, char** argv) { return bench_this<sorter>(argv, argv + argc); }
