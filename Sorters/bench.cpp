#include "Sorters/bench.h"

#include <emmintrin.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <limits>
#include <new>

#include "record/format.h"

namespace bench_detail {

// The cache flush's buffer and result live in globals so that the flush
// cannot be optimised away; nothing reads them. The buffer lives as long as
// the process.
int* flush_buffer = nullptr;
int flush_result = 0;

void check_run_size(std::size_t size, std::size_t element_bytes, std::size_t arrays)
{
    if (size > catalogue::max_elements)
        throw std::invalid_argument("size exceeds the limit of " + std::to_string(catalogue::max_elements) +
                                    " elements");
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGESIZE);
    if (pages > 0 && page_size > 0 &&
        size * element_bytes * arrays >
            static_cast<std::size_t>(pages) * static_cast<std::size_t>(page_size))
        throw std::bad_alloc();
}

namespace {

std::string quoted(const std::string& name) { return "'" + name + "'"; }

velmo::file_exception failed_on(const char* what, const std::string& name, int err)
{
    return velmo::file_exception(std::string(what) + " " + quoted(name) + ": " + std::strerror(err));
}

}  // namespace

data_file::data_file(const char* name) : name(name), fd(::open(name, O_RDONLY | O_CLOEXEC)), length(0)
{
    if (fd < 0)
        throw failed_on("cannot open", name, errno);
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        throw failed_on("cannot read the length of", name, err);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        throw velmo::file_exception(quoted(name) + " is not a regular file");
    }
    length = static_cast<unsigned long long>(st.st_size);
}

data_file::~data_file() { ::close(fd); }

std::size_t data_file::elements(std::size_t element_bytes) const
{
    if (length == 0)
        throw velmo::file_exception(quoted(name) + " is empty");
    if (length % element_bytes != 0)
        throw velmo::file_exception(quoted(name) + " holds " + std::to_string(length) +
                                    " bytes, not a whole number of " + std::to_string(element_bytes) +
                                    "-byte elements");
    const unsigned long long n = length / element_bytes;
    if (n > catalogue::max_elements)
        throw std::invalid_argument(quoted(name) + " holds " + std::to_string(n) + " elements, above the limit of " +
                                    std::to_string(catalogue::max_elements));
    return static_cast<std::size_t>(n);
}

void data_file::read(void* buffer, std::size_t bytes) const
{
    char* to = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < bytes) {
        const ssize_t got = ::pread(fd, to + done, bytes - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw failed_on("cannot read", name, errno);
        if (got == 0)
            throw velmo::file_exception(quoted(name) + " became shorter while it was read");
        done += static_cast<std::size_t>(got);
    }
}

}  // namespace bench_detail

std::ostream& operator<<(std::ostream& os, const measure& m) { return os << m.time; }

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

void write_median_lines(std::ostream& out, const sample_set& s)
{
    const measure m = s.median();
    const measure& hi = s.slowest();
    const measure& lo = s.fastest();
    namespace rf = record_format;
    rf::write_value_line(out, rf::time, m.time, hi.time - m.time, m.time - lo.time);
    rf::write_value_line(out, rf::l1misses, m.l1, hi.l1 - m.l1, m.l1 - lo.l1);
    rf::write_value_line(out, rf::l2misses, m.l2, hi.l2 - m.l2, m.l2 - lo.l2);
    rf::write_value_line(out, rf::l3misses, m.l3, hi.l3 - m.l3, m.l3 - lo.l3);
    rf::write_value_line(out, rf::tlbmisses, m.tlb, hi.tlb - m.tlb, m.tlb - lo.tlb);
    rf::write_value_line(out, rf::branch_mispredicts, m.bmsp, hi.bmsp - m.bmsp, m.bmsp - lo.bmsp);
    rf::write_value_line(out, rf::instructions, m.ins, hi.ins - m.ins, m.ins - lo.ins);
    rf::write_value_line(out, rf::pagefaults, m.pf, hi.pf - m.pf, m.pf - lo.pf);
    out << std::flush;
}

void write_samples(std::ostream& out, const sample_set& s, const std::array<bool, velmo::event_slots>& counted)
{
    out << record_format::samples_version_line << "\ncounted";
    for (int e = 0; e < velmo::event_slots; ++e)
        if (counted[static_cast<std::size_t>(e)])
            out << ' ' << velmo::event_name(e);
    out << "\nruns " << s.log().size() << '\n' << record_format::sample_column_names[0];
    for (std::size_t c = 1; c < std::size(record_format::sample_column_names); ++c)
        out << ' ' << record_format::sample_column_names[c];
    for (const record_format::field f : record_format::counted_fields)
        out << ' ' << record_format::tag(f);
    out << '\n';
    const std::vector<bool> kept = s.in_median_set();
    for (std::size_t i = 0; i < s.log().size(); ++i) {
        const sample_set::logged_run& r = s.log()[i];
        const measure& m = r.m;
        // The stopwatch sums whole nanoseconds divided by 1e9; this undoes it exactly.
        out << m.run << ' ' << r.batch << ' ' << r.preempted << ' ' << kept[i] << ' '
            << std::llround(m.time * 1e9) << ' ' << m.pf << ' ' << m.l1 << ' ' << m.l2 << ' ' << m.l3 << ' '
            << m.tlb << ' ' << m.bmsp << ' ' << m.ins << '\n';
    }
}

void write_samples_file(const sample_set& s)
{
    const char* const path = std::getenv(samples_file_variable);
    if (!path || !*path)
        return;
    std::array<bool, velmo::event_slots> counted{};
    for (int e = 0; e < velmo::event_slots; ++e)
        counted[static_cast<std::size_t>(e)] = velmo::process_events().counted(e);
    std::ofstream file(path, std::ios::trunc);
    if (file)
        write_samples(file, s, counted);
    file.close();
    if (!file)
        throw std::runtime_error(std::string("cannot write the samples file '") + path + "' named by " +
                                 samples_file_variable);
}

void write_batches_line(std::ostream& out, const sample_set& s)
{
    record_format::write_batches_line(out, s.settled(), s.runs(), s.preempted(), s.stopped_by(), s.batches());
}

namespace {

double seconds_now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

std::string status_text(const char* program, const sample_set& s, double elapsed_seconds)
{
    // The elapsed time comes first, so that a narrow terminal cuts off the
    // explanation rather than the time.
    std::ostringstream text;
    text << program << ": " << std::fixed << std::setprecision(1);
    const long whole = static_cast<long>(elapsed_seconds);
    if (elapsed_seconds < 60)
        text << elapsed_seconds << " s";
    else
        text << whole / 60 << " min " << std::setw(2) << std::setfill('0') << whole % 60 << " s";
    text << ", batch " << std::min(s.batches() + 1, int(sample_set::max_batches)) << '/'
         << sample_set::max_batches;
    const sample_set::test_times& t = s.last_test();
    if (s.batches() == 0)
        text << ", first batch running";
    else if (t.median > 0)
        // Short enough for an 80-column terminal: the fastest and the slowest
        // run's distance from the median against the 20 % that settling needs.
        text << ", median " << std::defaultfloat << std::setprecision(3) << t.median << " s" << std::fixed
             << std::setprecision(1) << ", spread " << 100 * (t.fastest - t.median) / t.median << "/+"
             << 100 * (t.slowest - t.median) / t.median << " % (limit 20 %)";
    else
        text << ", median 0 s (cannot settle)";
    return text.str();
}

status_line::status_line(const char* program, std::ostream& os, int columns)
    : program(program), os(os), columns(columns), drawn(false), started(seconds_now()), last_drawn(0)
{
}

status_line::~status_line()
{
    if (drawn)
        os << "\r\033[K" << std::flush;
}

void status_line::update(const sample_set& s, bool batch_end)
{
    if (columns <= 0)
        return;
    const double now = seconds_now();
    if (!batch_end && drawn && now - last_drawn < 0.2)
        return;
    std::string text = status_text(program, s, now - started);
    // A line longer than the terminal would wrap, and \r would not reach its start.
    if (text.size() >= static_cast<std::size_t>(columns))
        text.resize(static_cast<std::size_t>(columns) - 1);
    os << '\r' << text << "\033[K" << std::flush;
    drawn = true;
    last_drawn = now;
}

std::size_t cache_flush_bytes(const std::string& cache_dir)
{
    std::size_t largest = 0;
    for (int index = 0;; ++index) {
        std::ifstream in(cache_dir + "/index" + std::to_string(index) + "/size");
        if (!in)
            break;
        std::size_t value = 0;
        std::string unit;
        if (!(in >> value))
            continue;
        in >> unit;
        if (unit == "K")
            value *= 1024;
        else if (unit == "M")
            value *= 1024 * 1024;
        else if (unit == "G")
            value *= std::size_t(1024) * 1024 * 1024;
        largest = std::max(largest, value);
    }
    return std::max<std::size_t>(std::size_t(4) << 20, 2 * largest);
}

namespace bench_detail {

// Plain stores over a buffer it owns: the sanitizers would only slow it down
// by a large factor in their builds, and with it every internal-mode run.
// No store reads the buffer: each word's value is the one before it plus a
// step, kept in a register, so that the stores stream out without waiting
// for each other (the loop vectorises) and the pass runs at the speed of
// the memory.
__attribute__((no_sanitize("address"))) void write_flush_pattern(int* buffer, std::size_t words)
{
    // Computed on unsigned values, which wrap around.
    unsigned* const a = reinterpret_cast<unsigned*>(buffer);
    const unsigned base = static_cast<unsigned>(std::rand());
    const unsigned step = static_cast<unsigned>(std::rand()) - base;
    unsigned value = base;
    for (std::size_t i = 0; i < words; ++i) {
        a[i] = value;
        value += step;
    }
    flush_result = static_cast<int>(a[words - 1] - a[static_cast<std::size_t>(std::rand()) % words]);
}

std::size_t flush_words()
{
    static const std::size_t words = cache_flush_bytes("/sys/devices/system/cpu/cpu0/cache") / sizeof(int);
    return words;
}

}  // namespace bench_detail

void prepare_cache_flush()
{
    using bench_detail::flush_buffer;
    if (flush_buffer)
        return;
    // Mapped with its pages faulted in at once: a fresh buffer of this size
    // would cost the first pass a page fault for every 4 KiB. The process
    // ends owning it.
    const std::size_t bytes = bench_detail::flush_words() * sizeof(int);
    void* const p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    flush_buffer = static_cast<int*>(p);
}

void fill_cache()
{
    prepare_cache_flush();
    bench_detail::write_flush_pattern(bench_detail::flush_buffer, bench_detail::flush_words());
}

__attribute__((no_sanitize("address"))) void evict_lines(const void* p, std::size_t bytes)
{
    const char* const b = static_cast<const char*>(p);
    // Every 64 bytes, the cache line of x86-64 processors, and the last byte.
    for (std::size_t i = 0; i < bytes; i += 64)
        _mm_clflush(b + i);
    if (bytes)
        _mm_clflush(b + bytes - 1);
    _mm_mfence();
}
