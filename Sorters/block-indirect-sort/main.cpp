/*
 * Passes the whole command line to bench_this, instantiated for the in-place sorter.
 */
#include "Sorters/bench.h"
#include "Sorters/block-indirect-sort/block_indirect_sort.h"

struct sorter : block_indirect_sort_sorter {};

int main(int argc, char** argv) { return bench_this<sorter>(argv, argv + argc); }
