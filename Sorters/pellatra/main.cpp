/*
 * Benchmark program for pellatra_sorter, a quicksort with three-way partitioning.
 */
#include "Sorters/bench.h"
#include "Sorters/pellatra/pellatra.h"

struct sorter : pellatra_sorter {};

int main(int argc, char** argv) { return bench_this<sorter>(argv, argv + argc); }
