#ifndef TOOLS_SWEEP_MEASURE_SLURM_SCRIPTS_H
#define TOOLS_SWEEP_MEASURE_SLURM_SCRIPTS_H

// The two scripts of a sweep as a Slurm job array: each task measures one
// shard of the plan into a database of its own in `dir_path`, and the merge
// job, started when every task has ended, merges the shards' databases into
// `db` once all of them succeeded, or names the tasks that failed.

#include <string>
#include <vector>

namespace sweep {

// A task of `tasks`: runs `words` (a `sweep run` without its shard and
// database) on its shard, and leaves its exit status for the merge job.
std::string tasks_script(const std::vector<std::string>& words, const std::string& dir_path, int tasks);

// The merge job; `self` is the sweep executable.
std::string merge_script(const std::string& self, const std::string& db, const std::string& dir_path, int tasks);

}  // namespace sweep

#endif
