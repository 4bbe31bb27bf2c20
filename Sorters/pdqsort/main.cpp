/*
 * Benchmark program for pdqsort_sorter, which inherits its name and sort unchanged.
 */
#include "Sorters/bench.h"
#include "Sorters/pdqsort/pdqsort.h"

struct sorter : pdqsort_sorter {};

int main(int argc, char** argv) { return bench_this<sorter>(argv, argv + argc); }
