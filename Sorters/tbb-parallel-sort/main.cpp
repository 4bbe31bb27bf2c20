/*
 * Benchmark program for tbb_parallel_sort_sorter, which inherits prepare as well as sort.
 */
#include "Sorters/bench.h"
#include "Sorters/tbb-parallel-sort/tbb_parallel_sort.h"

struct sorter : tbb_parallel_sort_sorter {};

int main(int argc, char** argv) { return bench_this<sorter>(argv, argv + argc); }
