#ifndef SORTERS_BENCH_H
#define SORTERS_BENCH_H

// The measurement harness shared by every benchmark program, and its entry:
// a program is its `sorter` and a main that returns
// bench_this<sorter>(argv, argv + argc). What a sorter provides is in
// harness/sorter_contract.h; the harness's other jobs have a file each in
// harness/:
//   command_line   the usage and help texts, the options, the size argument
//   settings       the cache mode and the stopping rule of a measurement
//   type_dispatch  from the letter after -e to the element type a driver gets
//   samples        one `measure` per timed sort, and the batches that settle
//   internal_mode  the driver of internal mode, on generated inputs or a file
//   cache_flush    what the caches hold when a timed sort starts
//   result_check   every timed sort's result, in order and a permutation
//   data_files     the sizes that fit, and a data file read into memory
//   record_lines   the size, median and batches lines of the run record
//   samples_file   every timed run, for the tools that keep them all
//   simulated_events  event counts of one more sort under valgrind's simulation
//   status_line    the live status of a measurement on a terminal
//   external_mode  the one sort of a data file in place or into another

#include <cstddef>
#include <cstring>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <type_traits>

#include "SeedLoom/random.h"
#include "Sorters/harness/command_line.h"
#include "Sorters/harness/external_mode.h"
#include "Sorters/harness/internal_mode.h"
#include "Sorters/harness/record_lines.h"
#include "Sorters/harness/settings.h"
#include "Sorters/harness/sorter_contract.h"
#include "Sorters/harness/type_dispatch.h"
#include "catalogue.h"
#include "record/format.h"
#include "velmo/command_line.h"
#include "velmo/exception.h"
#include "velmo/signals.h"
#include "velmo/stopwatch.h"

namespace harness {

// The drivers bench_this hands a run to. Tests of the command line put their
// own in their place.
struct standard_drivers {
    template <class S, class T>
    static void internal(std::size_t size, char dist, std::ostream& out, const measurement_settings& settings)
    {
        do_int_sort<S, T>(size, dist, out, settings, typename S::inplace());
    }

    template <class S, class T>
    static void external(const char* input, const char* output, std::ostream& out)
    {
        do_ext_sort<S, T>(input, output, out, typename S::inplace());
    }

    template <class S, class T>
    static void file(const char* input, std::optional<std::size_t> prefix, std::ostream& out,
                     const measurement_settings& settings)
    {
        do_file_sort<S, T>(input, prefix, out, settings);
    }
};

}  // namespace harness

// The entry of a benchmark program: checks the command line (the letters of
// types and distributions are the catalogue's)
//   S::name -e<type> -d<distribution> size    (internal mode)
//   S::name -e<type> input output             (external mode)
//   S::name -e<type> -f input [size]          (internal mode over a file)
// writes the run record on `out` and returns the exit status: 0 after a
// complete run, 1 after the usage text (on `err`) or an error line.
// --help, -h or --version as the only argument write their text on `out`.
template <class S, class Drivers = harness::standard_drivers>
int bench_this(char** argb, char** arge, std::ostream& out = std::cout, std::ostream& err = std::cerr)
{
    static_assert(harness::check_sorter<S>());
    const bool inplace = std::is_same<typename S::inplace, velmo::true_type>::value;
    const bool all_types = harness::sorts_all<S>(catalogue::element_type_list());
    const std::string help =
        harness::help_text(S::name, inplace, all_types ? std::string() : harness::sorted_type_names<S>());
    if (const std::optional<int> answered =
            velmo::answer_info_request(static_cast<int>(arge - argb), argb, S::name, help, out, err))
        return *answered;
    int status = 0;
    // External mode: stop requests that arrive after the driver's own hold
    // wait until the record is complete, then act as usual.
    std::optional<velmo::held_signals> record_hold;
    try {
        harness::program_options options;
        if (argb != arge)  // a caller may pass no words at all, not even the program's name
            options.settings.arguments.assign(argb + 1, arge);
        // From here on argb[1 ...] are the words after the options.
        argb += harness::read_options(static_cast<int>(arge - argb), argb, options) - 1;
        harness::accept_threads(S::name, options.threads);
        options.settings.parallel = harness::parallel_program(S::name);
        const long argc = arge - argb;
        // "-f" in the second place reads as no distribution and no input
        // file of the other two forms, so it changes none of their meanings.
        const bool from_file = argc >= 3 && std::strcmp(argb[2], "-f") == 0;
        if (!(argc == 4 || (from_file && argc == 5)))
            throw usage();
        const char* const type_arg = argb[1];
        const char* const second = argb[2];
        const char* const third = argb[3];
        if (type_arg[0] != '-' || type_arg[1] != 'e')
            throw usage();

        const auto write_head = [&out] {
            record_format::write_head(out, velmo::sys_names::buildtime(), velmo::sys_names::compiler());
            record_format::write_line(out, record_format::algorithm_tag, S::name);
        };

        if (from_file) {
            std::optional<harness::size_argument> prefix;
            if (argc == 5 && !(prefix = harness::read_size(arge[-1])))
                throw usage();
            if (options.seed)
                throw harness::option_error("--seed applies to generated inputs only, not to -f");
            write_head();
            record_format::write_line(out, record_format::distribution_tag,
                                      record_format::escaped(record_format::file_distribution_prefix + std::string(third)));
            harness::with_element_type<S>(type_arg[2], out, [&](auto tag) {
                if (prefix)
                    harness::accept_size(*prefix, S::name, err);
                Drivers::template file<S, typename decltype(tag)::type>(
                    third, prefix ? std::optional<std::size_t>(prefix->value) : std::nullopt, out, options.settings);
            });
        } else if (second[0] == '-') {
            if (second[1] != 'd')
                throw usage();
            const std::optional<harness::size_argument> size = harness::read_size(third);
            if (!size)
                throw usage();
            write_head();
            // A letter no distribution has leaves the line open, as it always has.
            record_format::open_line(out, record_format::distribution_tag);
            const char dist = second[2];
            const char* const name = catalogue::distribution_name(dist);
            if (!name)
                throw usage();
            out << name;
            record_format::close_line(out, record_format::distribution_tag);
            harness::with_element_type<S>(type_arg[2], out, [&](auto tag) {
                harness::accept_size(*size, S::name, err);
                if (options.seed)
                    seed_generator(*options.seed);
                harness::prepare<S>();
                Drivers::template internal<S, typename decltype(tag)::type>(size->value, dist, out, options.settings);
            });
        } else {
            if (options.seed)
                throw harness::option_error("--seed applies to internal mode only");
            if (options.settings.events == harness::event_source::simulated)
                throw harness::option_error("--events=simulated applies to internal mode only: external mode sorts "
                                            "once, and its record has no event counts");
            if (options.settings_given)
                throw harness::option_error(
                    "--cache, --stop, --precision, --budget and --events apply to internal mode only");
            record_hold.emplace();
            write_head();
            harness::with_element_type<S>(type_arg[2], out, [&](auto tag) {
                harness::prepare<S>();
                Drivers::template external<S, typename decltype(tag)::type>(second, third, out);
            });
        }
        harness::write_threads_line(out, options.threads);
        record_format::write_end(out);
    } catch (const harness::option_error& e) {
        err << S::name << ": " << e.what() << std::endl;
        harness::write_usage(err, S::name);
        status = 1;
    } catch (usage&) {
        harness::write_usage(err, S::name);
        status = 1;
    } catch (const velmo::exception& e) {
        std::ostringstream text;
        text << e;
        out << record_format::error_lines(text.str()) << std::flush;
        status = 1;
    } catch (const std::exception& e) {
        out << record_format::error_lines(std::string("Caught std::exception: ") + e.what()) << std::flush;
        status = 1;
    }
    // A record that could not be written is a failure, whatever the run did.
    if (!out.flush()) {
        err << S::name << ": cannot write the run record to standard output" << std::endl;
        return 1;
    }
    return status;
}

#endif

