#!/bin/sh
# One shard of a batch: the pictures of LIST whose line number, counted from 0, leaves INDEX
# when divided by COUNT, through one tintavo-cli (a picture per core of this machine).
#
#   run-shard.sh LIST INDEX COUNT OUTDIR [tintavo-cli options...]
#
# LIST names one picture a line (blank lines and lines starting with # are skipped); every line
# is a file, even "-" or one that starts with "-". The results go to OUTDIR under their own names
# (a picture whose result name an earlier picture of the shard has is refused, not run);
# OUTDIR/status/shard-INDEX.exit receives the tool's exit code, OUTDIR/status/shard-INDEX.err its
# error lines and OUTDIR/status/shard-INDEX.names the shard's pictures, which collect.sh gathers
# (two shards' pictures of one name would write one result). A shard removes its earlier report
# when it starts. Every shard with the same LIST and COUNT sees the same numbering, so the shards
# together take each picture once. Exits with the tool's code (0 also for an empty shard), 1 at
# least when a picture was refused.
# TINTAVO_CLI names the tool (default: tintavo-cli on the PATH).
set -eu
[ $# -ge 4 ] || { echo "usage: run-shard.sh LIST INDEX COUNT OUTDIR [options...]" >&2; exit 2; }
list=$1 index=$2 count=$3 outdir=$4
shift 4
cli=${TINTAVO_CLI:-tintavo-cli}
for number in "$index" "$count"; do
    case $number in '' | *[!0-9]* | ??????????* | 0?*)
        echo "run-shard: INDEX and COUNT are whole numbers" >&2; exit 2 ;;
    esac
done
[ "$count" -gt 0 ] && [ "$index" -lt "$count" ] ||
    { echo "run-shard: INDEX must lie in 0..COUNT-1" >&2; exit 2; }
[ -r "$list" ] || { echo "run-shard: cannot read the list $list" >&2; exit 2; }

mkdir -p "$outdir/status"
status=$outdir/status/shard-$index
# An earlier run's report must not stand for this one: stopped halfway, it has none.
rm -f "$status.exit" "$status.err" "$status.names"
shard=$(mktemp "${TMPDIR:-/tmp}/tintavo-shard-XXXXXX")
runs=$(mktemp "${TMPDIR:-/tmp}/tintavo-shard-XXXXXX")
trap 'rm -f "$shard" "$runs"' EXIT
grep -v '^[[:space:]]*\(#\|$\)' "$list" | awk -v i="$index" -v n="$count" '(NR - 1) % n == i' >"$shard"
cp "$shard" "$status.names"
# The names go to the tool in as many runs as the command line's length needs, and a run sees
# only its own names: a result name is checked here, over the whole shard, before any run. A
# picture whose result name (its file name without the last extension) an earlier one has is
# refused; every other is passed as a file, "./" put before a name that starts with "-" (a
# lone "-" would be standard input).
: >"$status.err"
refused=$status.err awk '
    {
        stem = $0
        sub(/.*\//, "", stem)
        if (stem !~ /^\.[^.]*$/) sub(/\.[^.]*$/, "", stem)
        if (stem in first) {
            print "run-shard: " $0 ": its result would replace that of " first[stem] \
                ", an earlier picture of the shard" >ENVIRON["refused"]
            next
        }
        first[stem] = $0
        print (substr($0, 1, 1) == "-" ? "./" : "") $0
    }' "$shard" >"$runs"

# The tool's exit code is kept in a file of its own while it runs, so that a shard stopped
# halfway leaves no .exit file and collect.sh reports it missing.
if [ -s "$status.err" ]; then echo 1; else echo 0; fi >"$status.running"
if [ -s "$runs" ]; then
    # File names go through xargs one a line, spaces included, after "--" so that none is taken
    # for an option: one run of the tool unless the list is longer than a command line; the
    # highest exit code of the runs is kept.
    tr '\n' '\0' <"$runs" | xargs -0 sh -c '
        code_file=$1
        shift
        "$@"
        code=$?
        [ "$code" -le "$(cat "$code_file")" ] || echo "$code" >"$code_file"' \
        sh "$status.running" "$cli" "$@" --out-dir "$outdir" -- 2>>"$status.err" || true
fi
code=$(cat "$status.running")
mv "$status.running" "$status.exit"
exit "$code"
