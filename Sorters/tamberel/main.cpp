/*
 * Benchmark program for tamberel_sorter, a quicksort with an explicit stack of pending parts.
 */
#include "Sorters/bench.h"
#include "Sorters/tamberel/tamberel.h"

struct sorter : tamberel_sorter {};

int main(int argc, char** argv) { return bench_this<sorter>(argv, argv + argc); }
