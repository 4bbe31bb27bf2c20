/*
 * Benchmark program for std_sort_par_sorter, which also inherits prepare to start threads.
 */
#include "Sorters/bench.h"
#include "Sorters/std-sort-par/std_sort_par.h"

struct sorter : std_sort_par_sorter {};

int main(int argc, char** argv) { return bench_this<sorter>(argv, argv + argc); }
