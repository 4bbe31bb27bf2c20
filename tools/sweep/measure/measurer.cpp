// `sweep run`'s measurer: each run as its own process, stored as a row.

#include "tools/sweep/measure/measurer.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "catalogue.h"
#include "record/format.h"
#include "tools/sweep/measure/data_files.h"
#include "tools/sweep/measure/machine.h"
#include "tools/sweep/measure/runner.h"
#include "tools/sweep/measure/samples.h"
#include "tools/sweep/model/program_types.h"
#include "tools/sweep/model/uids.h"

namespace sweep {

namespace fs = std::filesystem;

namespace {

std::string first_line(const std::string& text)
{
    const std::size_t b = text.find_first_not_of("\n");
    if (b == std::string::npos)
        return "";
    return text.substr(b, text.find('\n', b) - b);
}

// The file a run's samples come back in: a file in memory that the program
// opens by the name /dev/fd/N and that is gone when it is closed.
class samples_file {
public:
    samples_file() : fd(memfd_create("sweep-samples", MFD_CLOEXEC))
    {
        if (fd < 0)
            throw std::runtime_error(std::string("cannot make a file for the samples: ") + std::strerror(errno));
    }
    ~samples_file() { close(fd); }
    samples_file(const samples_file&) = delete;
    samples_file& operator=(const samples_file&) = delete;

    child_setup setup() const
    {
        child_setup s;
        s.environment = {std::string(record_format::samples_file_variable) + "=/dev/fd/" + std::to_string(fd)};
        s.inherited_fd = fd;
        return s;
    }
    // What the program wrote; empty when it wrote nothing.
    std::string text() const
    {
        std::string all;
        char buf[65536];
        for (off_t at = 0;;) {
            const ssize_t n = pread(fd, buf, sizeof buf, at);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throw std::runtime_error(std::string("cannot read the samples: ") + std::strerror(errno));
            if (n == 0)
                return all;
            all.append(buf, static_cast<std::size_t>(n));
            at += n;
        }
    }

private:
    int fd;
};

// The generator's seed of one configuration and repetition of a sweep: the
// same for every program of it, so that they sort the same inputs (a paired
// comparison), and different for every other one. It depends on the seed
// base: the sweep's uid, so that a sweep finished with --continue gives its
// runs the seeds they had, or --seed-base, which sweeps share to pair their
// programs (the lines of `sweep plan`, the tasks of `sweep submit`).
std::uint32_t configuration_seed(const std::string& seed_base, const planned_run& r)
{
    const std::string text = seed_base + "/" + r.type + "/" + r.dist + "/" + std::to_string(r.size) + "/" + mode_name(r.mode) +
                             "/" + std::to_string(r.repetition);
    std::uint32_t h = 2166136261u;  // 32-bit FNV-1a
    for (const char ch : text)
        h = (h ^ static_cast<unsigned char>(ch)) * 16777619u;
    return h;
}

std::string data_name(const planned_run& r)
{
    return std::string(1, r.type) + "-" + r.dist + "-" + std::to_string(r.size) + ".dat";
}

// Runs a helper tool of the suite, with no time limit (--timeout bounds the
// measured programs); a failure to start it or a death by a signal is the
// returned message.
std::optional<std::string> run_helper(const sweep_context& c, const std::vector<std::string>& argv, bool check_status)
{
    const process_result p = run_process(argv, std::nullopt, [&c] { c.prog->tick(); });
    const std::string name = fs::path(argv[0]).filename().string();
    if (p.start_error)
        return *p.start_error;
    if (p.term_signal)
        return name + " was killed by signal " + std::to_string(*p.term_signal);
    if (check_status && p.exit_status != 0)
        return name + " failed: " + first_line(p.err);
    if (!check_status && !p.err.empty())
        return name + " failed: " + first_line(p.err);
    return std::nullopt;
}

// The arguments of an external-mode run, after preparing its input; or the
// reason the input could not be prepared.
std::optional<std::string> prepare_external(sweep_context& c, const planned_run& r, std::vector<std::string>& argv)
{
    const std::string data = c.scratch->file(data_name(r));
    if (!c.data_files.count(data)) {
        if (const auto e = run_helper(c, {c.bin + "/seedloom", std::string("-e") + r.type, std::string("-d") + r.dist,
                                          std::to_string(r.size), data},
                                      true))
            return e;
        c.data_files.insert(data);
    }
    const std::string work = c.scratch->file("work.dat");
    std::error_code ec;
    fs::copy_file(data, work, fs::copy_options::overwrite_existing, ec);
    if (ec)
        return "cannot copy the data file " + data + ": " + ec.message();
    if (c.flood) {
        // ramflood's exit status is a value computed from the memory it
        // wrote, so only a message or a signal tells a failure.
        if (const auto e = run_helper(c, {c.bin + "/ramflood", std::to_string(*c.flood)}, false))
            return e;
    }
    argv.push_back(work);
    argv.push_back(c.scratch->file("out.dat"));
    return std::nullopt;
}

// Why a finished run failed, or nothing when it succeeded.
std::optional<std::string> failure_of(const process_result& p, run_row& row, const sweep_context& c,
                                      const planned_run& r)
{
    if (p.start_error)
        return *p.start_error;
    if (p.timed_out) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "timed out after %g s", *c.timeout);
        return std::string(buf);
    }
    if (p.term_signal)
        return "killed by signal " + std::to_string(*p.term_signal) + " (" + strsignal(*p.term_signal) + ")";
    std::optional<std::string> parse_error;
    try {
        row.record = record_format::parse_record(p.out);
    } catch (const record_format::record_error& e) {
        parse_error = e.what();
    }
    if (row.record.error)
        return *row.record.error;
    if (p.exit_status != 0) {
        const std::string why = first_line(p.err);
        return "exit status " + std::to_string(*p.exit_status) + (why.empty() ? "" : ": " + why);
    }
    if (parse_error)
        return parse_error;
    // A program answers for the run it was asked for, or the row would file
    // its times under another configuration. A data file's record names the
    // file by the path the program was given.
    std::optional<std::string> dist;
    if (r.data)
        dist = record_format::file_distribution_prefix + r.data->path;
    else if (r.mode == run_mode::internal)
        dist = catalogue::distribution_name(r.dist);
    if (const auto e = record_format::mismatch_with_plan(row.record, r.program, element_type_name(r.type), dist))
        return e;
    if (!row.record.median_time_s)
        return std::string("the run record has no time");
    return std::nullopt;
}

// What the samples claim beyond what the run could have done: a batch the
// record does not have, or more time than the whole process took.
std::optional<std::string> samples_against_run(const run_samples& s, const run_row& row)
{
    long double total_ns = 0;
    for (const sample_row& sample : s.rows) {
        if (sample.batch < 1 || (row.record.batches && sample.batch > *row.record.batches))
            return "the samples file's run " + std::to_string(sample.run) + " is of batch " +
                   std::to_string(sample.batch) + ", the record has " +
                   (row.record.batches ? std::to_string(*row.record.batches) : std::string("no")) + " batches";
        total_ns += sample.time_ns;
    }
    // The process's time with a margin for the two clocks' ticks.
    const long double wall_ns = static_cast<long double>(row.wall_time_s) * 1e9L * 1.01L + 1e7L;
    if (total_ns > wall_ns)
        return "the samples file's times add up to " + std::to_string(static_cast<double>(total_ns / 1e9L)) +
               " s, more than the process's " + std::to_string(row.wall_time_s) + " s";
    return std::nullopt;
}

run_row measure_run(sweep_context& c, const planned_run& r)
{
    run_row row;
    row.uid = new_uid();
    row.key = r.key();
    row.program_digest = c.digests[{r.build, r.program}];
    row.flood_mb = c.flood;
    row.started_at_utc = now_utc();
    row.parallel = parallel_program(r.program);
    row.threads = r.threads;
    const std::string path = c.bins[r.build] + "/" + r.program;
    if (!executable(path)) {
        row.error_text = "program not found: " + path;
        return row;
    }
    std::vector<std::string> argv = {path};
    // A run on the thread axis sorts on as many processors as threads.
    std::vector<int> processors;
    if (r.threads_given) {
        argv.push_back("--threads=" + std::to_string(r.threads));
        processors = processors_for_threads(c.cpus, static_cast<std::size_t>(r.threads), c.topology_root);
    }
    // A data file's elements are read, not generated: no seed for them.
    if (r.mode == run_mode::internal && !r.data) {
        row.seed = configuration_seed(c.seed_base, r);
        argv.push_back("--seed=" + std::to_string(*row.seed));
    }
    if (r.mode == run_mode::internal) {
        row.cache_mode = c.cache;
        // The default mode's command line stays as it was before there were modes.
        if (c.cache != "flushed")
            argv.push_back("--cache=" + c.cache);
        // Likewise the counters' command line.
        row.events_source = c.events;
        if (c.events != "hardware")
            argv.push_back("--events=" + c.events);
        argv.insert(argv.end(), c.stop_rule.begin(), c.stop_rule.end());
    }
    argv.push_back(std::string("-e") + r.type);
    if (r.data) {
        argv.insert(argv.end(), {"-f", r.data->path, std::to_string(r.size)});
        row.data_file_name = r.data->name;
        row.data_file_bytes = r.data->bytes;
        row.data_file_digest = r.data->digest;
    } else if (r.mode == run_mode::internal) {
        argv.push_back(std::string("-d") + r.dist);
        argv.push_back(std::to_string(r.size));
    } else if (const auto e = prepare_external(c, r, argv)) {
        row.error_text = *e;
        return row;
    }
    std::optional<samples_file> samples;
    if (r.mode == run_mode::internal)
        samples.emplace();
    child_setup setup = samples ? samples->setup() : child_setup();
    setup.processors = processors;
    const process_result p = run_process(argv, c.timeout, [&c] { c.prog->tick(); }, setup);
    if (r.mode == run_mode::external) {
        std::error_code ec;
        fs::remove(c.scratch->file("work.dat"), ec);
        fs::remove(c.scratch->file("out.dat"), ec);
    }
    row.exit_status = p.exit_status;
    row.term_signal = p.term_signal;
    row.timed_out = p.timed_out;
    row.wall_time_s = p.wall_time_s;
    row.user_time_s = p.user_time_s;
    row.system_time_s = p.system_time_s;
    row.max_rss_kib = p.max_rss_kib;
    row.stderr_text = p.err;
    if (!p.out.empty())
        row.record_text = p.out;
    row.error_text = failure_of(p, row, c, r);
    if (row.record.threads) {
        row.threads = row.record.threads;
        row.key.threads = *row.threads;
    }
    // A program without the samples file writes nothing there; one that
    // writes a broken file has a fault that the run must not hide.
    if (!row.error_text && samples) {
        const std::string text = samples->text();
        try {
            if (!text.empty())
                row.samples = parse_samples(text);
        } catch (const samples_error& e) {
            row.error_text = e.what();
        }
        if (row.samples && row.record.batch_runs &&
            static_cast<std::int64_t>(row.samples->rows.size()) != *row.record.batch_runs)
            row.error_text = "the samples file holds " + std::to_string(row.samples->rows.size()) +
                             " runs, the record " + std::to_string(*row.record.batch_runs);
        if (row.samples && !row.error_text)
            row.error_text = samples_against_run(*row.samples, row);
        if (row.error_text)
            row.samples.reset();
    }
    row.ok = !row.error_text;
    return row;
}

}  // namespace

bool executable(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

scratch_dir::scratch_dir(const std::string& parent)
{
    std::string templ = (fs::path(parent) / ".sweep-scratch-XXXXXX").string();
    if (!mkdtemp(templ.data()))
        throw std::runtime_error("cannot make a scratch directory in " + parent + ": " + std::strerror(errno));
    dir = templ;
}

void scratch_dir::remove()
{
    std::error_code ec;
    if (!dir.empty())
        fs::remove_all(dir, ec);
    dir.clear();
}

std::string scratch_dir::file(const std::string& name) const
{
    return (fs::path(dir) / name).string();
}

namespace {

// Stops the sweep when a data file no longer holds what its runs are stored
// under: checked before a run, and after it, so that a run that read a
// changing file is not stored.
void check_data_file(sweep_context& c, const data_source& f)
{
    file_state& known = c.data_states.emplace(f.path, f.state).first->second;
    if (const auto change = data_file_change(f, known))
        throw sweep_stopped(*change + "; the runs measured before the change are kept, none after it");
}

}  // namespace

run_row program_measurer::measure(const planned_run& r, bool last_of_input)
{
    if (r.data)
        check_data_file(c, *r.data);
    run_row row = measure_run(c, r);
    if (r.data)
        check_data_file(c, *r.data);
    if (r.mode == run_mode::external && last_of_input) {
        const std::string data = c.scratch->file(data_name(r));
        std::error_code ec;
        fs::remove(data, ec);
        c.data_files.erase(data);
    }
    return row;
}

}  // namespace sweep
