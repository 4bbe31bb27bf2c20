/*
 * Passes the whole command line to bench_this, instantiated for the separate-output sorter.
 */
#include "Sorters/bench.h"
#include "Sorters/corvane/corvane.h"

struct sorter : corvane_sorter {};

int main(int argc, char** argv) { return bench_this<sorter>(argv, argv + argc); }
