/*
 * Benchmark program for std_sort_sorter, the reference for the other sorters.
 */
#include "Sorters/bench.h"
#include "Sorters/std-sort/std_sort.h"

struct sorter : std_sort_sorter {};

int main(int argc, char** argv) { return bench_this<sorter>(argv, argv + argc); }
