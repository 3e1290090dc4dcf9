#!/bin/sh
# Gathers the shards of a batch run by run-shard.sh: one line per shard that failed or never
# reported, then every error line with its shard, then a count.
#
#   collect.sh OUTDIR COUNT
#
# A result is named after its picture's name alone, so two shards given pictures of one name
# (in/a/x.jpg and in/b/x.jpg) write one result and one of the two is lost: each such picture is
# named with its shard, and both shards count as failed.
# Exits 0 when all COUNT shards reported exit code 0 and no two wrote one name, 1 otherwise, 2
# for a COUNT that is no whole number from 1.
set -eu
[ $# -eq 2 ] || { echo "usage: collect.sh OUTDIR COUNT" >&2; exit 2; }
outdir=$1 count=$2
case $count in '' | *[!0-9]* | ??????????* | 0*)
    echo "collect.sh: COUNT is a whole number from 1, not '$count'" >&2; exit 2 ;;
esac

# "shard I: PICTURE ..." for every picture whose result name another shard's picture has too.
clashes=$(
    index=0
    while [ "$index" -lt "$count" ]; do
        names=$outdir/status/shard-$index.names
        [ ! -f "$names" ] || awk -v i="$index" '{ print i "/" $0 }' "$names"
        index=$((index + 1))
    done | awk '
        {
            shard = substr($0, 1, index($0, "/") - 1)
            picture = substr($0, index($0, "/") + 1)
            # The name the tool gives the result: the file name without its last extension.
            stem = picture
            sub(/.*\//, "", stem)
            if (stem !~ /^\.[^.]*$/) sub(/\.[^.]*$/, "", stem)
            if (!(stem in first)) {
                first[stem] = picture
                owner[stem] = shard
            } else if (owner[stem] != shard) {
                print "shard " owner[stem] ": " first[stem] " has the result name of shard " shard "'"'"'s " picture "; one result is lost"
                print "shard " shard ": " picture " has the result name of shard " owner[stem] "'"'"'s " first[stem] "; one result is lost"
            }
        }'
)

failed=0 missing=0 index=0
while [ "$index" -lt "$count" ]; do
    status=$outdir/status/shard-$index
    clash=$(printf '%s\n' "$clashes" | grep "^shard $index: " || true)
    if [ ! -f "$status.exit" ]; then
        echo "shard $index: no report (not run, or stopped before the end)"
        missing=$((missing + 1))
    elif [ "$(cat "$status.exit")" != 0 ]; then
        echo "shard $index: exit code $(cat "$status.exit")"
        failed=$((failed + 1))
    elif [ -n "$clash" ]; then
        failed=$((failed + 1))
    fi
    [ -z "$clash" ] || printf '%s\n' "$clash"
    if [ -s "$status.err" ]; then
        sed "s/^/shard $index: /" "$status.err"
    fi
    index=$((index + 1))
done
echo "$count shards: $((count - failed - missing)) succeeded, $failed failed, $missing missing"
[ "$failed" -eq 0 ] && [ "$missing" -eq 0 ]
