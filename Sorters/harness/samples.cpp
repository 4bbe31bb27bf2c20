#include "Sorters/harness/samples.h"

#include <algorithm>
#include <cmath>
#include <limits>

std::ostream& operator<<(std::ostream& os, const measure& m) { return os << m.time; }

namespace harness {

sample_set::sample_set()
    : batches_(0), runs_(0), preempted_(0), settled_(false), last_test_{0, 0, 0}, batch_start_(0), pool_start_(0),
      contended_batches_(0), contended_in_row_(0), dropped_(0), pending_side_(0), pending_start_(0),
      pending_median_(0)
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
    if (!preempted)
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

std::vector<measure> sample_set::clean_runs(std::size_t from, std::size_t most) const
{
    std::vector<measure> runs;
    for (std::size_t i = log_.size(); i > from && runs.size() < most; --i)
        if (!log_[i - 1].preempted)
            runs.push_back(log_[i - 1].m);
    std::reverse(runs.begin(), runs.end());
    return runs;
}

void sample_set::end_batch(bool window)
{
    ++batches_;
    const std::size_t runs = log_.size() - batch_start_;
    std::vector<measure> batch = clean_runs(batch_start_, runs);
    const bool contended_batch = 2 * (runs - batch.size()) > runs;
    contended_batches_ += contended_batch;
    contended_in_row_ = contended_batch ? contended_in_row_ + 1 : 0;
    // The change-point test: the batch's median against the median of the
    // batch medians before it since the last shift. Only batches with enough
    // clean runs have a median to compare, and a shift holds when two such
    // batches in a row lie beyond the tolerance on the same side: the
    // samples from before the first of them leave.
    if (batch.size() >= min_clean) {
        std::sort(batch.begin(), batch.end());
        const double median_time = batch[batch.size() / 2].time;
        int side = 0;
        if (!batch_medians_.empty()) {
            std::vector<double> before = batch_medians_;
            std::sort(before.begin(), before.end());
            const double reference = before[before.size() / 2];
            if (reference > 0 && std::abs(median_time - reference) > shift_tolerance * reference)
                side = median_time > reference ? 1 : -1;
        }
        if (side != 0 && side == pending_side_) {
            std::size_t left = 0;
            for (const measure& m : window ? clean_runs(pool_start_, window_runs) : samples)
                left += m.run - 1 < pending_start_;
            dropped_ += left;
            samples = clean_runs(pending_start_, log_.size());
            pool_start_ = pending_start_;
            batch_medians_ = {pending_median_, median_time};
            pending_side_ = 0;
        } else {
            // A batch beyond the tolerance waits for the next one to confirm
            // it, and one left alone stays out of the reference.
            pending_side_ = side;
            pending_start_ = batch_start_;
            pending_median_ = median_time;
            if (side == 0)
                batch_medians_.push_back(median_time);
        }
    }
    batch_start_ = log_.size();
}

bool sample_set::stop_if_contended(bool last_batch)
{
    if (contended_in_row_ < contended_limit && !(last_batch && 2 * contended_batches_ > batches_))
        return false;
    stopped_by_ = contended_name;
    settled_ = false;
    return true;
}

void sample_set::keep_a_median()
{
    // Without a clean run, a contended measurement's median comes from every
    // run since the last shift.
    if (samples.empty())
        for (std::size_t i = pool_start_; i < log_.size(); ++i)
            samples.push_back(log_[i].m);
    std::sort(samples.begin(), samples.end());
}

bool sample_set::settle()
{
    end_batch(false);
    const std::size_t n = samples.size();
    if (n >= min_clean) {
        std::sort(samples.begin(), samples.end());
        const double median_time = samples[n / 2].time;
        last_test_ = {median_time, samples[0].time, samples[n - 1].time};
        settled_ = samples[0].time > (1 - protocol::settle_spread) * median_time &&
                   (1 + protocol::settle_spread) * median_time > samples[n - 1].time;
        if (settled_)
            return true;
        samples[0] = samples[n - 2];
        samples.pop_back();
        samples.pop_back();
    } else {
        // Untested, the samples still stand in order for the median.
        std::sort(samples.begin(), samples.end());
    }
    if (stop_if_contended(batches_ == max_batches))
        keep_a_median();
    return false;
}

bool sample_set::settle_interval(double precision)
{
    end_batch(true);
    samples = clean_runs(pool_start_, window_runs);
    std::sort(samples.begin(), samples.end());
    const std::size_t n = samples.size();
    if (n >= min_clean) {
        // The distribution-free interval of the median: the order statistics of
        // ranks n/2 -+ 0.98 sqrt(n) (the normal approximation of the binomial).
        const std::size_t half = static_cast<std::size_t>(0.98 * std::sqrt(static_cast<double>(n)) + 0.5);
        const std::size_t lo = n / 2 > half ? n / 2 - half : 0;
        const std::size_t hi = std::min(n - 1, n / 2 + half);
        const double median_time = samples[n / 2].time;
        last_test_ = {median_time, samples[lo].time, samples[hi].time};
        settled_ = median_time - samples[lo].time <= precision * median_time &&
                   samples[hi].time - median_time <= precision * median_time;
        if (settled_) {
            stopped_by_ = "interval";
            return true;
        }
    }
    if (stop_if_contended(batches_ == max_batches))
        keep_a_median();
    else if (batches_ == max_batches)
        stopped_by_ = "batches";
    return false;
}

void sample_set::stop_for_budget()
{
    if (stop_if_contended(true))
        keep_a_median();
    else
        stopped_by_ = "budget";
}

}  // namespace harness
