/*
 * Benchmark program for qsort_sorter, which compares elements through a function pointer.
 */
#include "Sorters/bench.h"
#include "Sorters/qsort/qsort.h"

struct sorter : qsort_sorter {};

int main(int argc, char** argv) { return bench_this<sorter>(argv, argv + argc); }
