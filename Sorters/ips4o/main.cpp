/*
 * Benchmark program for ips4o_sorter, the single-threaded counterpart of ips4o_par_sorter.
 */
#include "Sorters/bench.h"
#include "Sorters/ips4o/ips4o.h"

struct sorter : ips4o_sorter {};

int main(int argc, char** argv) { return bench_this<sorter>(argv, argv + argc); }
