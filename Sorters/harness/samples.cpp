#include "Sorters/harness/samples.h"

#include <algorithm>
#include <cmath>
#include <limits>

std::ostream& operator<<(std::ostream& os, const measure& m) { return os << m.time; }

namespace harness {

sample_set::sample_set() : batches_(0), runs_(0), preempted_(0), settled_(false), last_test_{0, 0, 0}
{
    fastest_.time = std::numeric_limits<double>::max();
    fastest_.pf = std::numeric_limits<unsigned long>::max();
    fastest_.l1 = fastest_.l2 = fastest_.l3 = fastest_.tlb = fastest_.bmsp = fastest_.ins =
        std::numeric_limits<std::uint64_t>::max();
    // Room for the longest measurement, so that the log never moves between runs.
    log_.reserve(std::size_t(batch_runs) * max_batches);
}

void sample_set::add(const measure& m, bool preempted)
{
    ++runs_;
    preempted_ += preempted;
    measure numbered = m;
    numbered.run = runs_;
    samples.push_back(numbered);
    log_.push_back({numbered, batches_ + 1, preempted});
    fastest_.min(m);
    slowest_.max(m);
}

std::vector<bool> sample_set::in_median_set() const
{
    std::vector<bool> kept(log_.size(), false);
    for (const measure& m : samples)
        kept[m.run - 1] = true;
    return kept;
}

bool sample_set::settle()
{
    std::sort(samples.begin(), samples.end());
    const std::size_t n = samples.size();
    const double median_time = samples[n / 2].time;
    ++batches_;
    last_test_ = {median_time, samples[0].time, samples[n - 1].time};
    settled_ = samples[0].time > 0.8 * median_time && 1.2 * median_time > samples[n - 1].time;
    if (settled_)
        return true;
    samples[0] = samples[n - 2];
    samples.pop_back();
    samples.pop_back();
    return false;
}

bool sample_set::settle_interval(double precision)
{
    const std::size_t n = std::min(log_.size(), window_runs);
    samples.clear();
    for (std::size_t i = log_.size() - n; i < log_.size(); ++i)
        samples.push_back(log_[i].m);
    std::sort(samples.begin(), samples.end());
    // The distribution-free interval of the median: the order statistics of
    // ranks n/2 -+ 0.98 sqrt(n) (the normal approximation of the binomial).
    const std::size_t half = static_cast<std::size_t>(0.98 * std::sqrt(static_cast<double>(n)) + 0.5);
    const std::size_t lo = n / 2 > half ? n / 2 - half : 0;
    const std::size_t hi = std::min(n - 1, n / 2 + half);
    const double median_time = samples[n / 2].time;
    ++batches_;
    last_test_ = {median_time, samples[lo].time, samples[hi].time};
    settled_ = median_time - samples[lo].time <= precision * median_time &&
               samples[hi].time - median_time <= precision * median_time;
    if (settled_)
        stopped_by_ = "interval";
    else if (batches_ == max_batches)
        stopped_by_ = "batches";
    return settled_;
}

}  // namespace harness
