/*
 * Reads and sets the CPU affinity, and converts processor sets between vectors of numbers and list
 * text. The affinity calls work on a heap-allocated mask whose capacity starts at 1024 processors
 * and doubles as needed. The counts fall back in steps: a requested thread count, then the size of
 * the affinity, then the processors online, then 1. The requested count is the only state kept
 * between calls, a plain int without a lock.
 */
#include "velmo/processors.h"

#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "velmo/exception.h"

namespace velmo {

namespace {

// A dynamically sized CPU set, for machines with more processors than the
// fixed cpu_set_t holds.
struct cpu_set {
    explicit cpu_set(int count) : count(count), bytes(CPU_ALLOC_SIZE(count)), set(CPU_ALLOC(count), &free_set)
    {
        if (!set)
            throw system_exception();
        // CPU_ALLOC does not clear its memory, and run_only_on only sets bits, so leftover ones
        // would name extra processors.
        CPU_ZERO_S(bytes, set.get());
    }
    static void free_set(cpu_set_t* s) { CPU_FREE(s); }

    int count;
    std::size_t bytes;
    std::unique_ptr<cpu_set_t, void (*)(cpu_set_t*)> set;
};

}  // namespace

std::vector<int> allowed_processors()
{
    // The kernel refuses a set smaller than its own; grow until it fits.
    for (int count = 1024; count <= (1 << 20); count *= 2) {
        cpu_set s(count);
        if (sched_getaffinity(0, s.bytes, s.set.get()) == 0) {
            std::vector<int> cpus;
            for (int cpu = 0; cpu < count; ++cpu)
                if (CPU_ISSET_S(cpu, s.bytes, s.set.get()))
                    cpus.push_back(cpu);
            return cpus;
        }
        // EINVAL is the answer to a mask that is too small; a larger one would not cure another
        // error.
        if (errno != EINVAL)
            break;
    }
    return {};
}

int allowed_processor_count()
{
    const std::size_t allowed = allowed_processors().size();
    if (allowed > 0)
        return static_cast<int>(allowed);
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
}

namespace {
int requested_sort_threads = 0;  // 0: none requested
}  // namespace

int sort_thread_count()
{
    return requested_sort_threads > 0 ? requested_sort_threads : allowed_processor_count();
}

void set_sort_thread_count(int threads) { requested_sort_threads = threads; }

std::string processor_list_text(const std::vector<int>& processors)
{
    std::string text;
    // Here i is the start of a run of consecutive numbers and j its end: 0,1,2,3,8,10,11 gives
    // "0-3,8,10-11".
    for (std::size_t i = 0; i < processors.size();) {
        std::size_t j = i;
        while (j + 1 < processors.size() && processors[j + 1] == processors[j] + 1)
            ++j;
        text += (text.empty() ? "" : ",") + std::to_string(processors[i]);
        if (j > i)
            text += "-" + std::to_string(processors[j]);
        i = j + 1;
    }
    return text;
}

std::optional<std::vector<int>> parse_processor_list(const std::string& text)
{
    // At most this processor number, so that a typo cannot ask for a set of
    // billions.
    constexpr long largest = (1 << 20) - 1;
    // One flag per processor number sorts the list and drops repeats: "9-11,2,10" gives 2,9,10,11.
    std::vector<bool> in(largest + 1, false);
    std::size_t i = 0;
    const auto number = [&](long& n) {
        if (i >= text.size() || text[i] < '0' || text[i] > '9')
            return false;
        n = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            n = n * 10 + (text[i++] - '0');
            // Checking after each digit keeps n below ten times the limit, so a long digit string
            // cannot overflow it.
            if (n > largest)
                return false;
        }
        return true;
    };
    for (;;) {
        long first, last;
        if (!number(first))
            return std::nullopt;
        last = first;
        if (i < text.size() && text[i] == '-') {
            ++i;
            if (!number(last) || last < first)
                return std::nullopt;
        }
        for (long cpu = first; cpu <= last; ++cpu)
            in[cpu] = true;
        if (i == text.size())
            break;
        // After a comma the loop demands another number, so "1," is rejected.
        if (text[i++] != ',')
            return std::nullopt;
    }
    std::vector<int> cpus;
    for (long cpu = 0; cpu <= largest; ++cpu)
        if (in[cpu])
            cpus.push_back(static_cast<int>(cpu));
    return cpus;
}

void run_only_on(const std::vector<int>& processors)
{
    // The capacity must exceed the highest number: processor 1024 needs a mask for 2048.
    int count = 1024;
    for (int cpu : processors)
        while (cpu >= count)
            count *= 2;
    cpu_set s(count);
    for (int cpu : processors)
        CPU_SET_S(cpu, s.bytes, s.set.get());
    // An empty list leaves the mask empty, which the kernel refuses, so it throws too.
    if (sched_setaffinity(0, s.bytes, s.set.get()) != 0)
        throw system_exception(errno, "cannot run on processors " + processor_list_text(processors));
}

}  // namespace velmo
