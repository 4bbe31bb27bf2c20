#ifndef TOOLS_SWEEP_MEASURE_SLURM_SCRIPTS_H
#define TOOLS_SWEEP_MEASURE_SLURM_SCRIPTS_H

// The two scripts of a sweep as a Slurm job array: each task measures one
// shard of the plan into a database of its own in `dir_path`, and the merge
// job, started when every task has ended, merges the shards' databases into
// `db` once all of them succeeded, or names the tasks that failed.

#include <string>
#include <vector>

namespace sweep {

// What each task measures: its shard of the plan (`sweep run --shard I/N`),
// or its round of a history (`sweep history --round I`).
enum class task_share { shard, round };

// A task of `tasks`: runs `words` (a `sweep run`, or a `sweep history`,
// without its share and database) on its share, and leaves its exit status
// for the merge job.
std::string tasks_script(const std::vector<std::string>& words, const std::string& dir_path, int tasks,
                         task_share share = task_share::shard);

// The merge job; `self` is the sweep executable.
std::string merge_script(const std::string& self, const std::string& db, const std::string& dir_path, int tasks);

}  // namespace sweep

#endif
