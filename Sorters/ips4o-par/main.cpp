/*
 * Benchmark program for ips4o_par_sorter, whose sorts share one process-wide thread pool.
 */
#include "Sorters/bench.h"
#include "Sorters/ips4o-par/ips4o_par.h"

struct sorter : ips4o_par_sorter {};

int main(int argc, char** argv) { return bench_this<sorter>(argv, argv + argc); }
