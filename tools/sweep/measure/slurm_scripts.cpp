// The scripts of `sweep submit`.

#include "tools/sweep/measure/slurm_scripts.h"

#include "tools/sweep/model/shell_words.h"

namespace sweep {

// Returns the script's text; the task number is left as a shell variable, as the tasks of the
// array share one script. With 8 tasks, task 3 runs `words` with --shard "3/8" and the database
// shard-3.db, or with --round "3". The old status file is removed before the measuring starts, so
// a task that is killed midway leaves none, which the merge script reports as a failure.
std::string tasks_script(const std::vector<std::string>& words, const std::string& dir_path, int tasks,
                         task_share share)
{
    // Quoted here once, since the path is pasted into the script as shell text; a space in it
    // would otherwise split the word.
    const std::string dir = shell_quote(dir_path), n = std::to_string(tasks);
    const bool round = share == task_share::round;
    return "#!/bin/sh\n"
           "# One task of a sweep's job array: measures its " + std::string(round ? "round of the history" : "shard of the plan") + " into a\n"
           "# database of its own, then leaves its exit status, with the array's job\n"
           "# id, for the merge job. Written by sweep submit; submitted with --array=1-" + n + ".\n"
           "set -u\n"
           "job=${SLURM_ARRAY_JOB_ID:?not a task of a Slurm job array}\n"
           "task=${SLURM_ARRAY_TASK_ID:?not a task of a Slurm job array}\n"
           "status=" + dir + "/task-$task.status\n"
           "rm -f \"$status\"\n" +
           shell_join(words) + (round ? " --round \"$task\" " : " --shard \"$task/" + n + "\" ") + dir + "/shard-\"$task\".db\n"
           "code=$?\n"
           "echo \"$job $code\" >\"$status\"\n"
           "exit \"$code\"\n";
}

// The script makes two passes over the tasks 1 to `tasks`. The first checks each status: from
// "4711 0" it takes 4711 to compare with the array's job id and 0 as the exit status, and a
// missing file reads as empty and so fails the comparison. The second, reached when none failed,
// gathers the databases that exist as positional parameters, which keeps paths with spaces whole.
// The job id must be saved from $1 before that, because `set --` discards it. A failing merge ends
// the script with status 1.
std::string merge_script(const std::string& self, const std::string& db, const std::string& dir_path, int tasks)
{
    const std::string dir = shell_quote(dir_path), n = std::to_string(tasks);
    return "#!/bin/sh\n"
           "# The merge job of a sweep's job array, started when every task has ended\n"
           "# (its argument: the array's job id). Merges the shards' databases into the\n"
           "# target when every task succeeded; otherwise names the tasks that failed\n"
           "# and merges nothing. A task's status counts only with the array's job id:\n"
           "# one left by an earlier submission says nothing of this one's task.\n"
           "# Written by sweep submit.\n"
           "set -u\n"
           "dir=" + dir + "\n"
           "job=${1:?needs the job id of the array of tasks}\n"
           "failed=\n"
           "i=1\n"
           "while [ \"$i\" -le " + n + " ]; do\n"
           "  status=$(cat \"$dir/task-$i.status\" 2>/dev/null)\n"
           "  if [ \"${status%% *}\" != \"$job\" ]; then\n"
           "    failed=\"$failed task $i (no exit status: cancelled, out of time, or its node failed);\"\n"
           "  elif [ \"${status#* }\" != 0 ]; then\n"
           "    failed=\"$failed task $i (exit status ${status#* });\"\n"
           "  fi\n"
           "  i=$((i + 1))\n"
           "done\n"
           "if [ -n \"$failed\" ]; then\n"
           "  echo \"sweep submit: not merged, these tasks of " + n + " failed:$failed\" >&2\n"
           "  echo \"sweep submit: their output: $dir/slurm-${job}_TASK.out; what they stored is kept,\" >&2\n"
           "  echo \"sweep submit: and submitting the same command again measures only what is missing\" >&2\n"
           "  exit 1\n"
           "fi\n"
           "set --\n"
           "i=1\n"
           "while [ \"$i\" -le " + n + " ]; do\n"
           "  [ -f \"$dir/shard-$i.db\" ] && set -- \"$@\" \"$dir/shard-$i.db\"\n"
           "  i=$((i + 1))\n"
           "done\n" +
           shell_join({self, "merge", db}) + " \"$@\" || exit 1\n"
           "echo \"sweep submit: merged " + n + " tasks into \"" + shell_quote(db) + "\n";
}

}  // namespace sweep
