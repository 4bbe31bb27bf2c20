#!/usr/bin/env bash
# std-sort's record against fresh_inputs_bench, by turns, warm and flushed:
# each record's median beside the standalone loop's with the record's group
# size, their ratio, the record's wall time and its batches line.
#   bench/fresh_inputs_side_by_side.sh RELEASE_BIN BENCH_BIN CPU REPEATS SIZE...
#   bench/fresh_inputs_side_by_side.sh build/release/bin build/bench/bin 14 6 10 100 1000
set -euo pipefail
if [ $# -lt 5 ]; then
    sed -n 2,5p "$0" >&2
    exit 1
fi
release=$1 benches=$2 cpu=$3 repeats=$4
shift 4
for n in "$@"; do
    for cache in warm flushed; do
        for _ in $(seq "$repeats"); do
            start=$(date +%s.%N)
            record=$(taskset -c "$cpu" "$release/std-sort" --cache="$cache" -ei -du "$n" 2>/dev/null)
            end=$(date +%s.%N)
            median=$(grep -o '<time unit="s">[^<]*' <<<"$record" | sed 's/.*>//')
            group=$(grep -o 'group="[0-9]*"' <<<"$record" | grep -o '[0-9]*' || echo 1)
            batches=$(grep -o '<batches[^/]*' <<<"$record" | sed 's/<batches //; s/<$//')
            loop=$(taskset -c "$cpu" "$benches/fresh_inputs_bench" std-sort "$n" "$cache" "$group" |
                   sed 's/.*median \([^ ]*\) s.*/\1/')
            awk -v n="$n" -v c="$cache" -v t="$median" -v l="$loop" -v s="$start" -v e="$end" -v b="$batches" \
                'BEGIN { printf "%s %s: record %.4g s, loop %.4g s, ratio %.3f, wall %.2f s [%s]\n", n, c, t, l, t / l, e - s, b }'
        done
    done
done
