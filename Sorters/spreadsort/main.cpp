/*
 * Benchmark program for spreadsort_sorter, whose sort is overloaded by element type.
 */
#include "Sorters/bench.h"
#include "Sorters/spreadsort/spreadsort.h"

struct sorter : spreadsort_sorter {};

int main(int argc, char** argv) { return bench_this<sorter>(argv, argv + argc); }
