#ifndef VELMO_PROCESSORS_H
#define VELMO_PROCESSORS_H

// The processors this process may run on: its affinity, which `taskset`, a
// container's CPU set or a batch system may narrow below the processors
// online. Thread counts, machine descriptions and load judgements count these.

#include <optional>
#include <string>
#include <vector>

namespace velmo {

// The processor numbers of this process's affinity, in increasing order;
// empty when the system does not say.
std::vector<int> allowed_processors();

// How many processors this process may run on; the processors online when
// the affinity cannot be read, and at least 1.
int allowed_processor_count();

// How many threads a parallel sorter sorts on: the count a benchmark
// program's --threads set, or else one for each processor the process may
// run on. Set it before the first parallel sort: the sorters read it once.
int sort_thread_count();
void set_sort_thread_count(int threads);

// A processor set in the kernel's list form, ranges joined by commas:
// "0-3,8,10-11". `processors` must be in increasing order.
std::string processor_list_text(const std::vector<int>& processors);

// The processors of a list in that form ("9-11", "0,2,4-5"), sorted and
// without repeats; absent when the text is not such a list or is empty.
std::optional<std::vector<int>> parse_processor_list(const std::string& text);

// Restricts this process, and every process it starts from now on, to
// `processors`; throws system_exception when the system refuses (a processor
// that does not exist or lies outside the allowed set).
void run_only_on(const std::vector<int>& processors);

}  // namespace velmo

#endif
