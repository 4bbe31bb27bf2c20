#ifndef SORTERS_HARNESS_SAMPLES_H
#define SORTERS_HARNESS_SAMPLES_H

// The samples of an internal-mode measurement: one `measure` per timed sort,
// and the protocol that gathers them in batches and decides when they have
// settled.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

#include "record/protocol.h"
#include "velmo/stopwatch.h"

// One timed sort: the elapsed time and the event counts of its interval.
struct measure {
    double time;
    unsigned long pf;
    std::uint64_t l1, l2, l3, tlb, bmsp, ins;
    // The run's number within its measurement, from 1; set by harness::sample_set::add.
    std::size_t run = 0;

    measure() : time(0), pf(0), l1(0), l2(0), l3(0), tlb(0), bmsp(0), ins(0) {}
    // From a stopwatch and a page-fault counter of any clock and usage source.
    template <class Watch, class Faults>
    measure(const Watch& w, const Faults& pfc, const velmo::miss_counter& mc)
        : time(w.time()), pf(pfc.count()), l1(mc.l1()), l2(mc.l2()), l3(mc.l3()), tlb(mc.tlb()),
          bmsp(mc.bmsp()), ins(mc.ins())
    {
    }

    // The measure of one sort of a group of k timed together: times and
    // counts divided by k, the counts rounded to the nearest.
    measure per_sort(std::size_t k) const
    {
        measure m = *this;
        if (k > 1) {
            m.time = time / static_cast<double>(k);
            const auto share = [k](auto& v) { v = static_cast<std::remove_reference_t<decltype(v)>>((v + k / 2) / k); };
            share(m.pf);
            share(m.l1);
            share(m.l2);
            share(m.l3);
            share(m.tlb);
            share(m.bmsp);
            share(m.ins);
        }
        return m;
    }

    bool operator<(const measure& o) const { return time < o.time; }

    // Field by field: each field becomes the smaller (min) or larger (max) of the two.
    void min(const measure& o) { each_field(o, std::greater<>()); }
    void max(const measure& o) { each_field(o, std::less<>()); }

    // A conditional move: a = b when c(a, b) holds; a plain branch, not the
    // processor's instruction of that name.
    template <class F, class C>
    static void cmov(F& a, const F& b, C c)
    {
        if (c(a, b))
            a = b;
    }

private:
    template <class C>
    void each_field(const measure& o, C c)
    {
        cmov(time, o.time, c);
        cmov(pf, o.pf, c);
        cmov(l1, o.l1, c);
        cmov(l2, o.l2, c);
        cmov(l3, o.l3, c);
        cmov(tlb, o.tlb, c);
        cmov(bmsp, o.bmsp, c);
        cmov(ins, o.ins, c);
    }
};

std::ostream& operator<<(std::ostream& os, const measure& m);

namespace harness {

// The share of a timed sort that the process may spend off the processor,
// switched out involuntarily, and still be a sample. A switch that hands the
// processor to another process for a time slice costs milliseconds; the
// kernel's own short work, which on a virtual machine switches out almost
// every sort that lasts a tenth of a second or more, costs microseconds and
// leaves the time as it was.
constexpr double off_processor_share = 0.01;

// Whether a timed sort of `wall` seconds, during which the process was
// switched out `switches` times and ran `cpu` seconds on its processors, was
// taken from by another process. A parallel sort's threads may wait for one
// another, so its processor time says nothing: any switch counts.
inline bool preempted(double wall, double cpu, unsigned long switches, bool parallel)
{
    return switches != 0 && (parallel || wall - cpu > off_processor_share * wall);
}

// The measurement protocol (its constants in record/protocol.h): samples
// gathered in batches until the fastest and slowest lie within the settling
// spread of the median. fastest() and slowest() bound every run ever added,
// field by field, also the runs later dropped.
//
// On a shared machine: a run that another process took from (preempted()) is logged but never enters the samples, so it counts towards settling
// under neither rule; a stopping test needs `min_clean` samples. A batch
// whose runs were mostly preempted is contended, and after `contended_limit`
// of them in a row, or when the batches or the time budget run out with most
// batches contended, the measurement ends as contended instead. Two batches
// in a row whose medians lie more than `shift_tolerance` on one side of the
// median of the batch medians before them are a load shift: the samples from
// before them leave the samples, counted by dropped().
class sample_set {
public:
    static constexpr int batch_runs = protocol::batch_runs;
    static constexpr int max_batches = protocol::max_batches;
    static constexpr std::size_t min_clean = batch_runs / 2 + 1;
    static constexpr int contended_limit = 3;
    // The spread rule's tolerance: a batch median that moves less than a
    // settled run's samples may is no shift.
    static constexpr double shift_tolerance = protocol::settle_spread;

    // The times that a stopping test compared.
    struct test_times {
        double median, fastest, slowest;
    };

    sample_set();

    // One timed run as it was added, for the samples file.
    struct logged_run {
        measure m;
        int batch;  // from 1
        bool preempted;
    };

    // Adds a run; `preempted` says that the scheduler switched the process out during it.
    void add(const measure& m, bool preempted = false);
    // Ends a batch: sorts the samples by time and tests them. When they have
    // not settled, drops the fastest and the slowest sample.
    bool settle();
    // Ends a batch under the interval rule: takes the last `window_runs`
    // samples as the samples and tests whether the 95 % interval of their
    // median lies within `precision` of it.
    bool settle_interval(double precision);
    // Ends the measurement unsettled when the time budget has passed.
    void stop_for_budget();
    static constexpr std::size_t window_runs = protocol::window_runs;
    // Which rule ended the measurement, for the batches line: "contended"
    // under either rule; otherwise empty under the spread rule, and
    // "interval", "budget" or "batches" under the interval rule.
    const std::string& stopped_by() const { return stopped_by_; }
    // Whether the measurement is over: settled or contended.
    bool finished() const { return settled_ || contended(); }
    bool contended() const { return stopped_by_ == contended_name; }
    measure median() const { return samples[samples.size() / 2]; }
    const measure& fastest() const { return fastest_; }
    const measure& slowest() const { return slowest_; }
    std::size_t size() const { return samples.size(); }

    // The sorts that one sample timed together (1 but for tiny sorts).
    std::size_t group() const { return group_; }
    void set_group(std::size_t k) { group_ = k; }

    int batches() const { return batches_; }
    std::size_t runs() const { return runs_; }
    std::size_t preempted() const { return preempted_; }
    // Samples that load shifts took out of the samples.
    std::size_t dropped() const { return dropped_; }
    bool settled() const { return settled_; }
    // The times of the last stopping test; only after the first batch.
    const test_times& last_test() const { return last_test_; }

    // Every run in the order it was added, also those later dropped.
    const std::vector<logged_run>& log() const { return log_; }
    // Per run of log(): whether it is among the samples the median is taken from.
    std::vector<bool> in_median_set() const;

private:
    static constexpr const char* contended_name = "contended";

    // The end of a batch that both rules share: counts it as contended or
    // not, and restarts the samples after a load shift.
    void end_batch(bool window);
    // The clean runs of log() from `from` on, the last `most` of them.
    std::vector<measure> clean_runs(std::size_t from, std::size_t most) const;
    // Ends the measurement as contended after contended_limit contended
    // batches in a row, or when most batches were and `last_batch` says
    // that no batch follows.
    bool stop_if_contended(bool last_batch);
    // The samples of a contended end, in order: every run since the last
    // shift when none was clean.
    void keep_a_median();

    std::vector<measure> samples;
    std::vector<logged_run> log_;
    measure fastest_;
    measure slowest_;
    int batches_;
    std::size_t runs_;
    std::size_t preempted_;
    bool settled_;
    test_times last_test_;
    std::string stopped_by_;
    std::size_t batch_start_;   // log index of the running batch's first run
    std::size_t pool_start_;    // log index of the first run the samples may hold
    std::vector<double> batch_medians_;  // of the batches since pool_start_
    int contended_batches_, contended_in_row_;
    std::size_t dropped_;
    // The last batch when its median lay beyond the tolerance: on which side
    // (0: it did not), where it started and its median.
    int pending_side_;
    std::size_t pending_start_;
    double pending_median_;
    std::size_t group_ = 1;
};

}  // namespace harness

#endif
