#!/bin/sh
# Gathers the shards of a batch run by run-shard.sh: one line per shard that failed or never
# reported, then every error line with its shard, then a count.
#
#   collect.sh OUTDIR COUNT
#
# Exits 0 when all COUNT shards reported exit code 0, 1 otherwise.
set -eu
[ $# -eq 2 ] || { echo "usage: collect.sh OUTDIR COUNT" >&2; exit 2; }
outdir=$1 count=$2
failed=0 missing=0 index=0
while [ "$index" -lt "$count" ]; do
    status=$outdir/status/shard-$index
    if [ ! -f "$status.exit" ]; then
        echo "shard $index: no report (not run, or stopped before the end)"
        missing=$((missing + 1))
    elif [ "$(cat "$status.exit")" != 0 ]; then
        echo "shard $index: exit code $(cat "$status.exit")"
        failed=$((failed + 1))
    fi
    if [ -s "$status.err" ]; then
        sed "s/^/shard $index: /" "$status.err"
    fi
    index=$((index + 1))
done
echo "$count shards: $((count - failed - missing)) succeeded, $failed failed, $missing missing"
[ "$failed" -eq 0 ] && [ "$missing" -eq 0 ]
