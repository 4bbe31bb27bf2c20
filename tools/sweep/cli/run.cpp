// `sweep run`: measures the runs of a plan one after another, each as its
// own process, and stores each as it finishes.

#include <CLI/CLI.hpp>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "catalogue.h"
#include "record/format.h"
#include "tools/sweep/cli/commands.h"
#include "tools/sweep/plan/estimate.h"
#include "tools/sweep/report/comparison.h"
#include "tools/sweep/measure/hold.h"
#include "tools/sweep/measure/bandwidth.h"
#include "tools/sweep/measure/machine.h"
#include "tools/sweep/measure/measurer.h"
#include "tools/sweep/measure/progress.h"
#include "tools/sweep/measure/runner.h"
#include "tools/sweep/measure/session.h"
#include "tools/sweep/store/store.h"
#include "tools/sweep/model/names.h"
#include "tools/sweep/model/shell_words.h"
#include "tools/sweep/model/uids.h"
#include "velmo/exception.h"
#include "velmo/processors.h"
#include "velmo/version.h"

namespace sweep {

namespace {

namespace fs = std::filesystem;

std::string counted(std::size_t n, const std::string& what)
{
    return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

// The plan, one run a line, and what it adds up to: the factors of the
// matrix, the runs left out for types a program does not sort, the sizes,
// and how long it may take judged by the finished runs that DB holds of
// this host. With `simulated` events each run adds its simulated sort's
// seconds, judged by the sort times of those runs.
void print_plan(const std::vector<planned_run>& plan, const matrix& m, const std::string& db, bool simulated)
{
    for (std::size_t i = 0; i < plan.size(); ++i)
        std::cout << i + 1 << " " << plan[i].describe() << "\n";
    const std::size_t repetitions = m.only_repetition ? 1 : static_cast<std::size_t>(m.repeat);
    // A data file has sizes of its own for each type: its prefixes and all of it.
    std::size_t cells = m.types.size() * m.dists.size() * (m.size_per_thread ? m.threads.size() : m.sizes.size());
    std::vector<std::string> data_size_lines;
    if (!m.data.empty()) {
        cells = 0;
        for (const data_source& f : m.data)
            for (char t : m.types) {
                const std::vector<std::int64_t> sizes = data_sizes(m, f, t);
                cells += sizes.size();
                std::string line = "sizes of " + f.name + " as " + element_type_name(t) + ":";
                for (std::size_t i = 0; i < sizes.size(); ++i)
                    line += (i ? ", " : " ") + std::to_string(sizes[i]);
                data_size_lines.push_back(line);
            }
    }
    // A parallel program on the thread axis has a run per count in each cell
    // (of strong scaling; weak scaling gives each count its own size).
    std::vector<std::string> axis;
    for (const std::string& p : m.programs)
        if (!m.threads.empty() && std::find(m.parallel.begin(), m.parallel.end(), p) != m.parallel.end())
            axis.push_back(p);
    const std::size_t per_cell = m.size_per_thread ? m.programs.size()
                                                   : m.programs.size() + axis.size() * (m.threads.size() - 1);
    const std::size_t product = per_cell * cells * repetitions;
    matrix whole = m;
    whole.shard.reset();
    const std::size_t planned = make_plan(whole).size();
    std::cout << counted(planned, "run") << ": " << counted(m.programs.size(), "program");
    if (!axis.empty() && !m.size_per_thread)
        std::cout << " (" << axis.size() << " of them at " << counted(m.threads.size(), "thread count") << ")";
    std::cout << " x ";
    if (m.data.empty())
        std::cout << counted(m.types.size(), "type") << " x " << counted(m.dists.size(), "distribution") << " x "
                  << counted(m.size_per_thread ? m.threads.size() : m.sizes.size(), "size");
    else
        std::cout << counted(cells, "size") << " (of " << counted(m.data.size(), "data file") << " as "
                  << counted(m.types.size(), "type") << ", below)";
    std::cout << " x " << counted(repetitions, "repetition");
    if (planned < product) {
        std::vector<std::string> programs;
        for (const std::string& p : m.programs)
            for (char t : m.types)
                if (std::none_of(plan.begin(), plan.end(), [&](const planned_run& r) { return r.program == p && r.type == t; }) &&
                    (programs.empty() || programs.back() != p))
                    programs.push_back(p);
        std::cout << " = " << product << ", less " << product - planned << " of types that "
                  << shell_join(programs) << (programs.size() == 1 ? " does" : " do") << " not sort";
    }
    if (m.shard)
        std::cout << "; shard " << m.shard->index << "/" << m.shard->count << " holds " << plan.size() << " of them";
    std::cout << "\n";
    if (m.data.empty() && !m.size_per_thread) {
        std::cout << "sizes:";
        for (std::size_t i = 0; i < m.sizes.size(); ++i)
            std::cout << (i ? ", " : " ") << m.sizes[i];
        std::cout << "\n";
    }
    if (!m.threads.empty()) {
        std::cout << "threads:";
        for (std::size_t i = 0; i < m.threads.size(); ++i)
            std::cout << (i ? ", " : " ") << m.threads[i];
        std::cout << " for " << (axis.empty() ? std::string("no program") : shell_join(axis));
        if (m.size_per_thread)
            std::cout << ", at " << *m.size_per_thread << " elements a thread (sizes "
                      << *m.size_per_thread * m.threads.front() << " to " << *m.size_per_thread * m.threads.back()
                      << ")";
        std::cout << "; the single-thread programs once at each size\n";
    }
    for (const std::string& line : data_size_lines)
        std::cout << line << "\n";

    std::error_code ec;
    if (!fs::exists(db, ec)) {
        std::cout << "time: no estimate, " << db << " does not exist yet\n";
        return;
    }
    // The process's time without the simulated sort, and one sort's time.
    run_time_estimate estimate, sort_estimate;
    const std::string host = this_host_name();
    run_filter f;
    f.ok = true;
    for (const stored_run& r : store(db, store::access::read_only).runs(f))
        if (r.machine.host_name == host) {
            const run_key& k = r.run.key;
            // A type this build does not know is no guide to the plan's.
            const catalogue::element_type* type = k.type_entry();
            if (!type)
                continue;
            const catalogue::distribution* dist = k.distribution_entry();
            const planned_run like{k.program, type->letter, dist ? dist->letter : '?', k.size_elements,
                                   parse_mode(k.mode), 1, k.build, {}, static_cast<int>(k.threads), false};
            const std::optional<double>& sort_s = r.run.record.median_time_s;
            double wall_s = r.run.wall_time_s;
            if (r.run.events_source == "simulated" && sort_s)
                // Never below a tenth of it, where the simulation took less than judged.
                wall_s = std::max(wall_s - simulated_sort_seconds(*sort_s), wall_s / 10);
            estimate.add(like, wall_s);
            if (sort_s)
                sort_estimate.add(like, *sort_s);
        }
    if (estimate.runs_added() == 0) {
        std::cout << "time: no estimate, " << db << " holds no finished run measured on " << host << "\n";
        return;
    }
    double total = 0;
    for (const planned_run& r : plan) {
        total += *estimate.seconds(r);
        if (simulated)
            total += simulated_sort_seconds(sort_estimate.seconds(r).value_or(0));
    }
    std::cout << "time: about " << clock_text(total) << ", judged by " << counted(estimate.runs_added(), "finished run")
              << " of " << host << " in " << db << (simulated ? ", with each run's simulated sort" : "") << "\n";
}

// The command that resumes an interrupted sweep: the same command, except
// that a sweep that measures everything again (--again) resumes by finishing
// itself (--continue), not by skipping what earlier sweeps stored.
std::vector<std::string> resume_command(const std::vector<std::string>& argv, const run_options& o,
                                        const std::string& uid)
{
    std::vector<std::string> words;
    for (std::size_t i = 0; i < argv.size(); ++i) {
        if (argv[i] == "--again" || argv[i].rfind("--continue=", 0) == 0)
            continue;
        if (argv[i] == "--continue") {
            ++i;
            continue;
        }
        words.push_back(argv[i]);
        if (i == 1 && (o.again || !o.continue_sweep.empty()))
            words.insert(words.end(), {"--continue", uid});
    }
    return words;
}

// --cpus: the sweep and so every program it starts run on LIST only; the
// machine row records the set.
void run_only_on(const std::string& list)
{
    try {
        velmo::run_only_on(*velmo::parse_processor_list(list));
    } catch (const velmo::exception& e) {
        std::ostringstream why;
        e.describe(why);
        throw std::runtime_error("--cpus " + list + ": " + why.str());
    }
}

// A data file's runs are told apart by its name: a database holds the runs
// of one content under one name, and a file changed since is refused.
void refuse_changed_data_files(store& db, const std::vector<data_source>& data)
{
    for (const data_source& f : data) {
        run_filter same_name;
        same_name.distributions = {file_distribution(f.name)};
        for (const stored_run& r : db.runs(same_name))
            if (r.run.data_file_digest && *r.run.data_file_digest != f.digest)
                throw std::invalid_argument("--data: " + db.path() + " holds runs of another '" + f.name +
                                            "' (its content has changed since, or another file has its name); "
                                            "measure it under another name or into another database");
    }
}

// A build name (and, for --bin, a program name) stands for one executable
// per program in a database: runs stored under it from another executable
// would be pooled with this sweep's. They are refused before anything is
// measured, naming both digests, unless --replace-build names the build,
// which removes them first and says what it removed.
void refuse_other_executables(store& db, const matrix& m, const sweep_context& c,
                              const std::vector<std::string>& replace)
{
    const std::vector<std::string> builds = m.builds.empty() ? std::vector<std::string>{""} : m.builds;
    for (const std::string& name : replace)
        if (m.builds.empty() ? std::find(m.programs.begin(), m.programs.end(), name) == m.programs.end()
                             : std::find(builds.begin(), builds.end(), name) == builds.end())
            throw std::invalid_argument("--replace-build " + quoted_for_message(name) + ": names no " +
                                        (m.builds.empty() ? "program" : "build") + " of this sweep");
    run_filter f;
    f.programs = m.programs;
    const std::vector<stored_run> stored = db.runs(f);
    for (const std::string& b : builds)
        for (const std::string& p : m.programs) {
            const std::optional<std::string>& digest = c.digests.at({b, p});
            if (!digest)
                continue;  // missing: its runs fail and say so
            std::vector<std::int64_t> other;
            std::set<std::string> digests;
            std::string first, last;
            for (const stored_run& s : stored)
                if (s.run.key.program == p && s.run.key.build == b && s.run.program_digest &&
                    *s.run.program_digest != *digest) {
                    other.push_back(s.run_id);
                    digests.insert(*s.run.program_digest);
                    first = first.empty() ? s.run.started_at_utc : std::min(first, s.run.started_at_utc);
                    last = std::max(last, s.run.started_at_utc);
                }
            if (other.empty())
                continue;
            std::string old;
            for (const std::string& d : digests)
                old += (old.empty() ? "" : ", ") + d;
            const std::string name = b.empty() ? p : b;
            const std::string what = std::to_string(other.size()) + " runs of " + p +
                                     (b.empty() ? "" : " under the build name " + quoted_for_message(b)) +
                                     " from the executable " + old + " (measured " + first + " to " + last + ")";
            if (std::find(replace.begin(), replace.end(), name) == replace.end())
                throw std::invalid_argument(db.path() + " holds " + what + ", and " + c.bins.at(b) + "/" + p +
                                            " is another executable (" + *digest +
                                            "): measure it under another build name, or remove those runs with "
                                            "--replace-build " + name);
            std::cerr << "sweep: --replace-build " << name << ": removing " << what << " from " << db.path() << "\n";
            db.remove_runs(other);
        }
}

// --until-decided: the two sides as names of builds or programs of the
// sweep; throws std::invalid_argument for anything else.
void check_until_decided(const run_options& o, const matrix& m)
{
    if (o.until_decided.empty())
        return;
    if (o.until_decided.size() != 2 || o.until_decided[0] == o.until_decided[1])
        throw std::invalid_argument("--until-decided takes two names, BEFORE,AFTER");
    if (m.shard || m.only_repetition)
        throw std::invalid_argument("--until-decided numbers the repetitions it adds after the plan's: not with "
                                    "--shard or --repetition, which measure a part of it");
    if (!(o.total_budget_s > 0))
        throw std::invalid_argument("--until-decided needs --total-budget: the seconds the whole sweep may measure");
    const std::vector<std::string>& names = m.builds.empty() ? m.programs : m.builds;
    for (const std::string& n : o.until_decided)
        if (std::find(names.begin(), names.end(), n) == names.end())
            throw std::invalid_argument("--until-decided: " + quoted_for_message(n) + " is no " +
                                        (m.builds.empty() ? "program" : "build") + " of this sweep");
}

// The verdicts of --until-decided's two sides over the configurations of
// `plan`, from every run the database holds of them.
family_comparison decide_now(store& db, const run_options& o, const matrix& m, const std::vector<planned_run>& plan,
                             const verdict_rule& rule)
{
    const bool builds = !m.builds.empty();
    const auto side = [&](const std::string& name) {
        const std::vector<stored_run> runs =
            builds ? picked_runs(db, [&](const stored_run& s) { return s.run.key.build == name; })
                   : program_runs(db, name);
        return gather_side(db, runs, builds, side_reading{}).processes;
    };
    side_samples before = side(o.until_decided[0]), after = side(o.until_decided[1]);
    std::set<std::tuple<std::string, std::string, std::string, std::int64_t>> planned;
    for (const planned_run& r : plan) {
        const run_key k = r.key();
        planned.insert({builds ? k.program : "", k.element_type, k.distribution, k.size_elements});
    }
    for (side_samples* s : {&before, &after})
        for (auto i = s->begin(); i != s->end();)
            i = planned.count({i->first.program, i->first.element_type, i->first.distribution, i->first.size_elements})
                    ? std::next(i)
                    : s->erase(i);
    return compare_sides(before, after, rule);
}

// More repetitions for the configurations of `f` that cannot be told: as
// many as their spread asks for, from 1 to 4 a round (2 where one pair
// gives no spread yet), numbered on from `next`, each configuration's
// programs and builds as the plan has them.
std::vector<planned_run> next_round(const family_comparison& f, const std::vector<planned_run>& plan, bool builds,
                                    const std::vector<std::string>& sides,
                                    std::map<std::tuple<std::string, std::string, std::int64_t>, int>& next)
{
    std::vector<planned_run> round;
    for (const comparison& c : f.rows) {
        if (c.decision != verdict::cannot_tell)
            continue;
        const std::int64_t have = static_cast<std::int64_t>(c.paired ? c.pairs : std::min(c.before_processes, c.after_processes));
        const std::int64_t more =
            c.repetitions_needed ? std::clamp<std::int64_t>(*c.repetitions_needed - have, 1, 4) : 2;
        std::vector<planned_run> slot;
        for (const planned_run& r : plan) {
            const run_key k = r.key();
            const std::string& side = builds ? r.build : r.program;
            if (std::find(sides.begin(), sides.end(), side) == sides.end())
                continue;
            if ((!builds || k.program == c.key.program) && k.element_type == c.key.element_type &&
                k.distribution == c.key.distribution && k.size_elements == c.key.size_elements &&
                r.repetition == plan.front().repetition)
                slot.push_back(r);
        }
        if (slot.empty())
            continue;
        int& rep = next[{slot.front().key().element_type, slot.front().key().distribution, slot.front().size}];
        for (std::int64_t i = 0; i < more; ++i, ++rep)
            for (planned_run r : slot) {
                r.repetition = rep;
                round.push_back(r);
            }
    }
    return round;
}

}  // namespace

namespace {

// --cpus names processors this process may run on, every one of them:
// checked for the dry run too, which sets nothing.
void refuse_unavailable_cpus(const std::string& list)
{
    const std::optional<std::vector<int>> asked = velmo::parse_processor_list(list);
    if (!asked)
        return;  // run_only_on names what is wrong with the list
    const std::vector<int> allowed = velmo::allowed_processors();
    for (int cpu : *asked)
        if (!allowed.empty() && std::find(allowed.begin(), allowed.end(), cpu) == allowed.end())
            throw std::invalid_argument("--cpus " + list + ": processor " + std::to_string(cpu) +
                                        " is not one this process may run on (" +
                                        velmo::processor_list_text(allowed) + ")");
}

// Every planned program is in the directory of its build: a missing one is
// refused before anything runs, not failed run by run.
void refuse_missing_programs(const matrix& m, const run_options& o)
{
    std::vector<std::pair<std::string, std::string>> dirs = parse_builds(o);
    if (dirs.empty())
        dirs.emplace_back("", program_dir(o));
    for (const auto& [build, dir] : dirs)
        for (const std::string& p : m.programs)
            if (!executable(dir + "/" + p))
                throw std::invalid_argument((build.empty() ? std::string("--bin") : "--build " + build) + ": " + dir +
                                            " holds no program " + p + "; build it there or leave it out of "
                                            "--programs");
}

// What the machine cannot hold is refused before the plan is printed or run.
void refuse_runs_beyond_machine(const std::vector<planned_run>& plan, const matrix& m, const run_options& o)
{
    std::optional<std::int64_t> scratch_free;
    if (m.mode == run_mode::external)
        scratch_free = free_bytes_at(o.scratch.empty() ? fs::absolute(o.db).parent_path().string() : o.scratch);
    if (const auto fault = run_beyond_machine(plan, physical_memory_bytes(), scratch_free))
        throw std::invalid_argument(*fault);
}

}  // namespace

int run_sweep(const run_options& o, const std::vector<std::string>& argv)
{
    const auto began = std::chrono::steady_clock::now();
    if (!o.cpus.empty())
        refuse_unavailable_cpus(o.cpus);
    const matrix m = to_matrix(o);
    if (!o.until_decided.empty() && !m.threads.empty())
        throw std::invalid_argument("--until-decided: compares two sides at one thread count; measure the thread "
                                    "axis of --threads in a sweep of its own");
    check_until_decided(o, m);
    refuse_missing_programs(m, o);
    const std::vector<planned_run> plan = make_plan(m);
    refuse_runs_beyond_machine(plan, m, o);
    for (const std::string& line : left_out_runs(m))
        std::cerr << "sweep: " << line << "\n";
    if (o.default_matrix)
        std::cerr << "sweep: no matrix option given, so the default matrix: " << shell_join(default_matrix_options())
                  << " ("
                  << plan.size() << " runs, a few minutes on a quiet machine)\n";
    if (o.dry_run) {
        print_plan(plan, m, o.db, o.events == "simulated");
        std::cout << std::flush;
        return std::cout ? 0 : 1;
    }
    if (plan.empty()) {
        std::cerr << "sweep: shard " << o.shard << " of this plan holds no run\n";
        return 0;
    }
    catch_stop_signals();
    const database_hold hold(o.db, o.wait, [&o](const std::string& holder) {
        std::cerr << "sweep: waiting for the sweep of " << holder << ", which is measuring into " << o.db << "\n";
    });

    sweep_context c;
    c.bin = program_dir(o);
    if (o.timeout_s > 0)
        c.timeout = o.timeout_s;
    if (o.flood_mb > 0)
        c.flood = o.flood_mb;
    c.cache = o.cache;
    c.events = o.events;
    c.stop_rule = program_stop_words(o);
    c.bins[""] = c.bin;
    for (const auto& [name, dir] : parse_builds(o)) {
        // Allowed, for a comparison of a build with itself, but never by mistake.
        for (const auto& [other, other_dir] : c.bins)
            if (!other.empty() && fs::equivalent(other_dir, dir))
                std::cerr << "sweep: warning: the builds " << other << " and " << name << " are the same directory "
                          << dir << ": their comparison compares one build with itself\n";
        c.bins[name] = dir;
    }
    for (const std::string& b : m.builds.empty() ? std::vector<std::string>{""} : m.builds)
        for (const std::string& p : m.programs)
            c.digests[{b, p}] = file_digest(c.bins[b] + "/" + p);

    if (!o.cpus.empty())
        run_only_on(o.cpus);
    c.cpus = velmo::allowed_processors();
    store db(o.db);
    refuse_changed_data_files(db, m.data);
    refuse_other_executables(db, m, c, o.replace_builds);
    resume_rule rule;
    const machine_info here = this_machine();
    rule.machine_id = db.machine_id(here);
    // Once per machine, before its first run: how fast it copies memory,
    // the floor that the report draws under the sorts.
    if (!db.machine_bandwidth(rule.machine_id))
        db.set_machine_bandwidth(rule.machine_id,
                                 measure_copy_bandwidth(here.l3_cache_bytes ? here.l3_cache_bytes : here.l2_cache_bytes));
    rule.again = o.again;
    rule.digests = c.digests;
    rule.flood_mb = c.flood;
    if (m.mode == run_mode::internal)
        rule.cache_mode = o.cache;
    rule.simulated_events = o.events == "simulated";
    // A sweep that goes on after an interruption adds its runs to the same
    // sweep and skips only what that sweep stored.
    if (!o.continue_sweep.empty()) {
        rule.continued = db.sweep_id(o.continue_sweep, rule.machine_id);
        if (!rule.continued)
            throw std::runtime_error("--continue: " + o.db + " holds no sweep " + o.continue_sweep +
                                     " measured on this machine");
    }
    std::vector<planned_run> todo = runs_to_measure(db, plan, rule);
    if (todo.empty()) {
        std::cerr << "sweep: all " << plan.size() << " runs are stored already (--again measures them again)\n";
        return 0;
    }
    if (todo.size() < plan.size())
        std::cerr << "sweep: " << plan.size() - todo.size() << " of " << plan.size()
                  << " runs are stored already; measuring the other " << todo.size()
                  << " (--again measures them all)\n";

    if (m.mode == run_mode::external) {
        const std::vector<std::pair<std::string, bool>> helpers = {{"seedloom", true}, {"ramflood", c.flood.has_value()}};
        for (const auto& [tool, needed] : helpers)
            if (needed && !executable(c.bin + "/" + tool))
                throw std::runtime_error("external mode needs " + tool + ", which is not in " + c.bin);
        const fs::path parent = o.scratch.empty() ? fs::absolute(o.db).parent_path() : fs::path(o.scratch);
        c.scratch = std::make_unique<scratch_dir>(parent.string());
    }

    sweep_info s;
    s.uid = rule.continued ? o.continue_sweep : new_uid();
    // The order of the runs within each slot, drawn from a seed that is the
    // uid's FNV-1a hash (so that a continued sweep draws the same again),
    // halved to fit SQLite's signed integers.
    std::uint64_t order = 0xcbf29ce484222325ULL;
    for (const unsigned char ch : s.uid)
        order = (order ^ ch) * 0x100000001b3ULL;
    s.order_seed = static_cast<std::int64_t>(order >> 1);
    shuffle_within_slots(todo, static_cast<std::uint64_t>(*s.order_seed));
    s.started_at_utc = now_utc();
    s.command_line = shell_join(argv);
    s.suite_version = velmo::suite_version();
    s.bin_dir = c.bin;
    if (!m.builds.empty()) {
        s.bin_dir.clear();
        for (const std::string& b : m.builds)
            s.bin_dir += (s.bin_dir.empty() ? "" : " ") + b + "=" + c.bins[b];
    }
    if (!o.label.empty())
        s.label = o.label;
    if (m.shard)
        s.shard = o.shard;
    s.timeout_s = c.timeout;
    s.runs_planned = static_cast<std::int64_t>(plan.size());
    s.slurm = this_slurm_place();
    const std::int64_t sweep_id = rule.continued ? *rule.continued : db.begin_sweep(rule.machine_id, s);
    c.seed_base = o.seed_base.empty() ? s.uid : o.seed_base;
    if (m.mode == run_mode::internal && m.data.empty())
        std::cerr << "sweep: the programs of one configuration and repetition sort the same inputs: each run is "
                     "given its configuration's --seed, stored with it\n";

    const bool live = isatty(STDERR_FILENO);
    progress prog(std::cerr, todo, live);
    c.prog = &prog;
    program_measurer measurer(c);
    session_outcome done;
    std::size_t measured = todo.size();
    try {
        done = measure_all(db, sweep_id, todo, measurer, prog, live);
        if (!o.until_decided.empty() && !done.interruption) {
            verdict_rule rule;
            rule.noise = o.noise;
            const bool builds = !m.builds.empty();
            std::map<std::tuple<std::string, std::string, std::int64_t>, int> next;
            for (const planned_run& r : plan) {
                int& n = next[{r.key().element_type, r.key().distribution, r.size}];
                n = std::max(n, r.repetition + 1);
            }
            for (int round = 1;; ++round) {
                const family_comparison f = decide_now(db, o, m, plan, rule);
                const std::size_t open = f.count(verdict::cannot_tell);
                const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
                std::cerr << "sweep: --until-decided " << o.until_decided[0] << "," << o.until_decided[1] << ": "
                          << f.size() - open << " of " << f.size() << " configurations decided after "
                          << static_cast<long long>(spent) << " s\n";
                if (open == 0)
                    break;
                if (spent >= o.total_budget_s) {
                    std::cerr << "sweep: the budget of " << o.total_budget_s << " s is spent; left undecided:\n";
                    for (const comparison& c : f.rows)
                        if (c.decision == verdict::cannot_tell)
                            std::cerr << "  " << config_text(c.key) << " (" << c.reason << ")\n";
                    break;
                }
                std::vector<planned_run> more = next_round(f, plan, builds, o.until_decided, next);
                // No more than the rest of the budget holds at the time a
                // run has taken so far: whole slots, at least one.
                const double per_run = spent / static_cast<double>(std::max<std::size_t>(measured, 1));
                const double fits = (o.total_budget_s - spent) / per_run;
                if (static_cast<double>(more.size()) > fits) {
                    const auto same_slot = [](const planned_run& x, const planned_run& y) {
                        return x.type == y.type && x.dist == y.dist && x.size == y.size && x.repetition == y.repetition;
                    };
                    std::size_t cut = 0;
                    for (std::size_t i = 1; i <= more.size(); ++i)
                        if (i == more.size() || !same_slot(more[i], more[i - 1])) {
                            if (cut > 0 && static_cast<double>(i) > fits)
                                break;
                            cut = i;
                        }
                    more.resize(cut);
                }
                if (more.empty())
                    break;
                shuffle_within_slots(more, static_cast<std::uint64_t>(*s.order_seed) + static_cast<std::uint64_t>(round));
                progress more_prog(std::cerr, more, live);
                c.prog = &more_prog;
                const session_outcome extra = measure_all(db, sweep_id, more, measurer, more_prog, live);
                measured += more.size();
                done.stored += extra.stored;
                done.failures.insert(done.failures.end(), extra.failures.begin(), extra.failures.end());
                done.interruption = extra.interruption;
                if (done.interruption)
                    break;
            }
        }
    } catch (...) {
        // A run that cannot be stored ends the sweep; its row says so, when
        // the database still takes a write.
        try {
            db.end_sweep(sweep_id, now_utc(), "interrupted");
        } catch (...) {
        }
        throw;
    }
    if (c.scratch)
        c.scratch->remove();
    db.end_sweep(sweep_id, now_utc(), done.ending());
    if (done.interruption) {
        std::cerr << "sweep: " << *done.interruption << "; " << done.stored << " of " << measured
                  << " runs stored in " << o.db << "\n";
        if (o.resumable)
            std::cerr << "sweep: resume with: " << shell_join(resume_command(argv, o, s.uid)) << "\n";
        return 1;
    }
    std::cerr << "sweep: " << done.stored << " runs stored in " << o.db;
    if (done.failures.empty()) {
        std::cerr << ", none failed\n";
        return 0;
    }
    std::cerr << ", " << done.failures.size() << " failed:\n";
    for (const std::string& f : done.failures)
        std::cerr << "  " << f << "\n";
    return 1;
}

void add_run_command(CLI::App& app, action& chosen, const std::vector<std::string>& argv)
{
    auto o = std::make_shared<run_options>();
    CLI::App* sub = app.add_subcommand("run", "measure a matrix of configurations and store every run in DB");
    add_run_options(*sub, *o, sweep_command::run);
    sub->footer(
        "Runs are interleaved: for every type, distribution and size the programs follow each other,\n"
        "and repetitions are spread over the whole sweep. Running the same command again measures only\n"
        "what is not stored yet for the same programs, builds and machine (failed runs are measured again).\n\n"
        "The matrix options not given come from the default matrix,\n"
        "  " + shell_join(default_matrix_options()) + "\n"
        "and the stopping rule, unless given, is " + shell_join(default_stop_rule()) + ".\n\n"
        "Example:\n"
        "  sweep run --programs tamberel,pdqsort,std-sort --types i,p --dists u,D --sizes 1e3..1e6 --repeat 3 results.db");
    sub->callback([&chosen, o, argv] { chosen = [o, argv] { return run_sweep(*o, argv); }; });
}

}  // namespace sweep
