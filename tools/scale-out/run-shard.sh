#!/bin/sh
# One shard of a batch: the pictures of LIST whose line number, counted from 0, leaves INDEX
# when divided by COUNT, through one tintavo-cli (a picture per core of this machine).
#
#   run-shard.sh LIST INDEX COUNT OUTDIR [tintavo-cli options...]
#
# LIST names one picture a line (blank lines and lines starting with # are skipped). The
# results go to OUTDIR under their own names; OUTDIR/status/shard-INDEX.exit receives the tool's
# exit code and OUTDIR/status/shard-INDEX.err its error lines, which collect.sh gathers. Every
# shard with the same LIST and COUNT sees the same numbering, so the shards together take each
# picture once. Exits with the tool's code (0 also for an empty shard). TINTAVO_CLI names the
# tool (default: tintavo-cli on the PATH).
set -eu
[ $# -ge 4 ] || { echo "usage: run-shard.sh LIST INDEX COUNT OUTDIR [options...]" >&2; exit 2; }
list=$1 index=$2 count=$3 outdir=$4
shift 4
cli=${TINTAVO_CLI:-tintavo-cli}
case "$index$count" in *[!0-9]*) echo "run-shard: INDEX and COUNT are whole numbers" >&2; exit 2 ;; esac
[ "$count" -gt 0 ] && [ "$index" -lt "$count" ] ||
    { echo "run-shard: INDEX must lie in 0..COUNT-1" >&2; exit 2; }
[ -r "$list" ] || { echo "run-shard: cannot read the list $list" >&2; exit 2; }

mkdir -p "$outdir/status"
status=$outdir/status/shard-$index
shard=$(mktemp "${TMPDIR:-/tmp}/tintavo-shard-XXXXXX")
trap 'rm -f "$shard"' EXIT
grep -v '^[[:space:]]*\(#\|$\)' "$list" | awk -v i="$index" -v n="$count" '(NR - 1) % n == i' >"$shard"

code=0
if [ -s "$shard" ]; then
    # File names go through xargs one a line, spaces included; one xargs run is one process
    # unless the list is longer than a command line, and xargs answers 123 when any run failed.
    tr '\n' '\0' <"$shard" | xargs -0 "$cli" "$@" --out-dir "$outdir" 2>"$status.err" || code=$?
    [ "$code" -eq 123 ] && code=1
else
    : >"$status.err"
fi
echo "$code" >"$status.exit"
exit "$code"
