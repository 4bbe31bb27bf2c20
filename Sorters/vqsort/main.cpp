/*
 * Runs the shared benchmark driver on vqsort, passing it the whole argument array.
 */
#include "Sorters/bench.h"
#include "Sorters/vqsort/vqsort.h"

struct sorter : vqsort_sorter {};

int main(int argc, char** argv) { return bench_this<sorter>(argv, argv + argc); }
