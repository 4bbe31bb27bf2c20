// Whether the samples file costs time inside the timed interval: the real
// internal-mode driver measures the same configuration again and again, by
// turns with and without BENCH_SAMPLES_FILE, and the medians of the records'
// median times are compared. The file is written after the measurement, so
// the ratio should be 1 within the machine's noise.
//
//   samples_bench [size [measurements]]     (default 100000 uniform ints, 10 each)

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "Sorters/bench.h"
#include "References/std-sort/std_sort.h"

namespace {

using harness::samples_file_variable;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The record's median time of one measurement.
double measured_time(std::size_t size)
{
    std::ostringstream out;
    do_int_sort<std_sort_sorter, int>(size, 'u', out, velmo::true_type());
    const std::string text = out.str();
    const std::string tag = "<time unit=\"s\">";
    return std::stod(text.substr(text.find(tag) + tag.size()));
}

}  // namespace

int main(int argc, char** argv)
{
    const std::size_t size = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 10;
    std::vector<double> with, without;
    for (int i = 0; i < rounds; ++i) {
        unsetenv(samples_file_variable);
        without.push_back(measured_time(size));
        setenv(samples_file_variable, "/dev/null", 1);
        with.push_back(measured_time(size));
    }
    std::printf("std::sort, %zu uniform ints, %d measurements each\n", size, rounds);
    std::printf("without the samples file: median %.6g s\nwith the samples file:    median %.6g s\n",
                median(without), median(with));
    std::printf("ratio with/without: %.4f\n", median(with) / median(without));
    return 0;
}
