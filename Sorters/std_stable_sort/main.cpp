/*
 * Benchmark program that passes std_stable_sort_sorter, through a derived type, to bench_this.
 */
#include "Sorters/bench.h"
#include "Sorters/std_stable_sort/std_stable_sort.h"

struct sorter : std_stable_sort_sorter {};

int main(int argc, char** argv) { return bench_this<sorter>(argv, argv + argc); }
