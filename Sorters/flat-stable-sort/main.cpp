/*
 * Benchmark program for flat_stable_sort_sorter; bench_this gets every argument, program name
 * included.
 */
#include "Sorters/bench.h"
#include "Sorters/flat-stable-sort/flat_stable_sort.h"

struct sorter : flat_stable_sort_sorter {};

int main(int argc, char** argv) { return bench_this<sorter>(argv, argv + argc); }
