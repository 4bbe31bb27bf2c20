/*
 * Benchmark program for std_stable_sort_sorter, which keeps equivalent elements in order.
 */
#include "Sorters/bench.h"
#include "Sorters/std-stable-sort/std_stable_sort.h"

struct sorter : std_stable_sort_sorter {};

int main(int argc, char** argv) { return bench_this<sorter>(argv, argv + argc); }
