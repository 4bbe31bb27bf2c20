// External mode of each benchmark program on data files of any length.

#include <unistd.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "Sorters/corvane/corvane.h"
#include "Sorters/harness/external_mode.h"
#include "Sorters/ostrine/ostrine.h"
#include "Sorters/pellatra/pellatra.h"
#include "Sorters/tamberel/tamberel.h"
#include "fuzz/check_support.h"

namespace fuzz_checks {

namespace {

// Writes the input bytes to a scratch file, has one program's external-mode driver sort it, and
// checks the record, the files left behind and the sorted elements. `file_run` takes the program
// and element type from the first byte, `sort_file_with` turns the program number into a sorter
// type, and `sort_file` does the work. Runs share two fixed file names, so each starts by removing
// an old output.
bool is_inplace(velmo::true_type) { return true; }
bool is_inplace(velmo::false_type) { return false; }

bool encloses(const std::string& line, const std::string& open, const std::string& close)
{
    // The strict comparison demands at least one character between the tags and keeps the two from
    // overlapping in a short line.
    return line.size() > open.size() + close.size() && line.compare(0, open.size(), open) == 0 &&
           line.compare(line.size() - close.size(), close.size(), close) == 0;
}

// The driver's lines: the count, the time, the page faults and an empty line.
void require_record(const std::string& record, std::size_t n, const std::string& who)
{
    std::vector<std::string> lines;
    std::istringstream in(record);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // getline gives the same lines with or without a final newline, so that is tested separately.
    // The line count comes first because `back` needs a non-empty record.
    const bool ok = lines.size() == 4 && record.back() == '\n' &&
                    lines[0] == "\t\t<size>" + std::to_string(n) + "</size>" &&
                    encloses(lines[1], "\t\t<time unit=\"s\">", "</time>") &&
                    encloses(lines[2], "\t\t<pagefaults>", "</pagefaults>") && lines[3].empty();
    if (!ok)
        fail(who + ": unexpected record lines:\n" + record);
}

template <class S, class T> void sort_file(const std::uint8_t* data, std::size_t size)
{
    // An earlier run that threw may have left its output, which would defeat the `exists` checks
    // below.
    const std::string in = scratch_dir() + "/in", out = scratch_dir() + "/out";
    ::unlink(out.c_str());
    write_file(in, data, size);
    const std::string before(reinterpret_cast<const char*>(data), size);
    const std::string who = std::string(S::name) + " on a file of " + std::to_string(size) + " bytes of " +
                            type_name<T>();
    // Twenty bytes of 8-byte elements give n = 2 and bytes = 16; the last 4 bytes belong to no
    // element.
    const std::size_t n = size / sizeof(T), bytes = n * sizeof(T);
    std::ostringstream record;

    if (n == 0) {
        bool refused = false;
        try {
            do_ext_sort<S, T>(in.c_str(), out.c_str(), record, typename S::inplace());
        } catch (const velmo::mapping_exception&) {
            refused = true;  // a zero-length region cannot be mapped
        }
        // A refusal must leave no trace: no record lines, an unchanged input and no output file.
        if (!refused || !record.str().empty() || read_file(in) != before || exists(out))
            fail(who + ": a file without a whole element was not refused cleanly");
        return;
    }

    do_ext_sort<S, T>(in.c_str(), out.c_str(), record, typename S::inplace());
    require_record(record.str(), n, who);
    const std::string after = read_file(in);
    // Compares only the tail from `bytes` on, since an in-place sort rewrites what comes before
    // it.
    if (after.size() != size || after.compare(bytes, std::string::npos, before, bytes, std::string::npos) != 0)
        fail(who + ": the input file changed its length or the bytes after its last element");

    // Taken from the original bytes, because the file may already hold the sorted array.
    const std::vector<T> input = elements_of<T>(data, size);
    if (is_inplace(typename S::inplace())) {
        require(!exists(out), "an in-place sort made an output file");
        const std::vector<T> result = elements_of<T>(reinterpret_cast<const std::uint8_t*>(after.data()), bytes);
        sort_reference<T>(input.data(), n).require_match(result.data(), who);
    } else {
        const std::string sorted = read_file(out);
        const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        // Rounds up to whole pages: with 4096-byte pages, 16 bytes of elements make a 4096-byte
        // file whose remaining 4080 bytes must be zero.
        if (sorted.size() != (bytes + page - 1) / page * page ||
            sorted.find_first_not_of('\0', bytes) != std::string::npos)
            fail(who + ": the output file is not the array followed by zero bytes up to a page boundary");
        const std::vector<T> result = elements_of<T>(reinterpret_cast<const std::uint8_t*>(sorted.data()), bytes);
        sort_reference<T>(input.data(), n).require_match(result.data(), who);
        ::unlink(out.c_str());
    }
    ::unlink(in.c_str());
}

template <class T> void sort_file_with(int program, const std::uint8_t* data, std::size_t size)
{
    // The program number is a run-time value but the sorter is a template argument, so each case
    // instantiates its own `sort_file`.
    switch (program) {
    case 0: return sort_file<tamberel_sorter, T>(data, size);
    case 1: return sort_file<ostrine_sorter, T>(data, size);
    case 2: return sort_file<pellatra_sorter, T>(data, size);
    default: return sort_file<corvane_sorter, T>(data, size);
    }
}

}  // namespace

void file_run(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return;
    // The remainder picks the program and the quotient the type: byte 7 gives program 3, corvane,
    // and 7 / 4 % 3 = 1, element.
    const int program = data[0] % 4;
    switch (data[0] / 4 % 3) {
    case 0: return sort_file_with<int>(program, data + 1, size - 1);
    case 1: return sort_file_with<element>(program, data + 1, size - 1);
    default: return sort_file_with<record>(program, data + 1, size - 1);
    }
}

}  // namespace fuzz_checks
