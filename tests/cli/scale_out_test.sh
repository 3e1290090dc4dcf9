#!/usr/bin/env bash
# The recipes of docs/scale-out.md on this machine alone: the shards of an indexed job
# (tools/scale-out/run-shard.sh and collect.sh) take every picture once and gather the exit
# codes and error lines, and GNU parallel with --sshlogin : runs the tool with --transferfile
# and --return as it would on other machines (skipped without parallel).
#   scale_out_test.sh TINTAVO_CLI SOURCE_DIR
set -euo pipefail
cli=$1
source_dir=$2
tools=$source_dir/tools/scale-out
work=$(mktemp -d "${TMPDIR:-/tmp}/tintavo-scale-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() { echo "FAIL: $*"; exit 1; }

# Seven good pictures, one with a space in its name, and one that is no picture.
mkdir in
for i in 1 2 3 4 5 6; do cp "$source_dir/tests/data/engine/small-photo.jpg" "in/p$i.jpg"; done
cp "$source_dir/tests/data/engine/small-photo.jpg" "in/with space.jpg"
echo "not a picture" >in/broken.jpg
ls in/* >list.txt
printf '# a comment\n\n' >>list.txt

echo "# an indexed job of three shards"
export TINTAVO_CLI="$cli"
for index in 0 1 2; do
    "$tools/run-shard.sh" list.txt "$index" 3 out --cc 200,40,30 --thresholds 40 || true
done
for name in p1 p2 p3 p4 p5 p6 "with space"; do
    [ -s "out/$name.jpg" ] || fail "no result for $name"
done
[ ! -e out/broken.jpg ] || fail "a result for the broken file"
status=0
"$tools/collect.sh" out 3 >collected.txt || status=$?
cat collected.txt
[ "$status" -eq 1 ] || fail "collect.sh answered $status for a failed shard"
grep -q "^shard [0-2]: exit code 1$" collected.txt || fail "the failed shard is not named"
grep -q "^shard [0-2]: tintavo-cli: in/broken.jpg: " collected.txt || fail "no error line for broken.jpg"
grep -q "^3 shards: 2 succeeded, 1 failed, 0 missing$" collected.txt || fail "wrong count"
# A shard that never ran is missing.
rm out/status/shard-2.*
{ "$tools/collect.sh" out 3 || true; } | grep -q "^shard 2: no report" || fail "a missing shard is not named"
"$tools/run-shard.sh" list.txt 3 3 out >/dev/null 2>&1 && fail "an index out of range was taken"
# Bad options reach the shard's exit code as the tool's own 2.
status=0
"$tools/run-shard.sh" list.txt 0 3 bad --no-such-option || status=$?
[ "$status" -eq 2 ] && [ "$(cat bad/status/shard-0.exit)" = 2 ] || fail "bad options gave $status"

# A count that is no number is refused in one line of the script's own.
status=0
"$tools/collect.sh" out "" 2>collected.txt || status=$?
[ "$status" -eq 2 ] && [ "$(wc -l <collected.txt)" -eq 1 ] || fail "collect.sh took an empty count: $status"

echo "# list entries that look like options, one name in two shards, a rerun stopped"
cp in/p1.jpg ./--help && cp in/p1.jpg ./-o && cp in/p1.jpg ./- && mkdir a b &&
    cp in/p1.jpg a/x.jpg && cp in/p2.jpg b/x.jpg
printf -- '--help\n-o\n-\n' >odd.txt
"$tools/run-shard.sh" odd.txt 0 1 odd --cc 200,40,30 --thresholds 40 || fail "the odd names' shard failed"
[ -s odd/--help.jpg ] && [ -s odd/-o.jpg ] && [ -s odd/-.jpg ] || fail "list entries were taken for options"
# A list longer than a command line takes several runs of the tool: one name at both ends of
# it is still refused the second time, over the whole shard.
long=$(printf 'd%.0s' $(seq 200))
{ echo a/x.jpg; for i in $(seq 800); do echo "$long/missing-$i.jpg"; done; echo b/x.jpg; } >long.txt
status=0
"$tools/run-shard.sh" long.txt 0 1 long --cc 200,40,30 --thresholds 40 2>/dev/null || status=$?
[ "$status" -eq 1 ] && [ -s long/x.jpg ] || fail "the long shard answered $status"
grep -q "^run-shard: b/x.jpg: its result would replace that of a/x.jpg" long/status/shard-0.err ||
    fail "one name twice in a long shard is not named"
printf 'a/x.jpg\nb/x.jpg\n' >clash.txt
for index in 0 1; do
    "$tools/run-shard.sh" clash.txt "$index" 2 clash --cc 200,40,30 --thresholds 40 ||
        fail "clash shard $index failed on its own"
done
status=0
"$tools/collect.sh" clash 2 >collected.txt || status=$?
cat collected.txt
[ "$status" -eq 1 ] || fail "collect.sh answered $status for two shards writing x.jpg"
grep -q "^shard 0: a/x.jpg has the result name of shard 1's b/x.jpg" collected.txt &&
    grep -q "^shard 1: b/x.jpg has the result name of shard 0's a/x.jpg" collected.txt &&
    grep -q "^2 shards: 0 succeeded, 2 failed, 0 missing$" collected.txt || fail "the clash is not named"
# A shard stopped by SIGTERM in a rerun leaves no report, not the earlier run's.
printf '#!/bin/sh\nkill -TERM "$(cat shard.pid)"\n' >stop-shard.sh && chmod +x stop-shard.sh
status=0
TINTAVO_CLI=$PWD/stop-shard.sh sh -c 'echo $$ >shard.pid && exec "$0" "$@"' \
    "$tools/run-shard.sh" odd.txt 0 1 odd --cc 200,40,30 --thresholds 40 || status=$?
[ "$status" -eq 143 ] || fail "the stopped shard answered $status"
{ "$tools/collect.sh" odd 1 || true; } | grep -q "^shard 0: no report" || fail "a stopped rerun counts as done"

if ! command -v parallel >/dev/null; then
    echo "scale-out: GNU parallel is missing, its part skipped"
    echo "PASS: scale-out (shards only)"
    exit 0
fi
echo "# GNU parallel on this machine as the only login"
status=0
# As docs/scale-out.md writes it, with this machine as the only login and the tool named.
parallel --will-cite --sshlogin : --transferfile {} --return 'par/{/.}.jpg' --cleanup \
    --joblog jobs.tsv --tagstring {} \
    "mkdir -p par && $cli --cc 200,40,30 --thresholds 40 {} -o par/{/.}.jpg" \
    :::: <(grep -v '^#' list.txt | grep .) 2>errors.txt || status=$?
[ "$status" -eq 1 ] || fail "parallel answered $status (the number of failed jobs is 1)"
for name in p1 p2 p3 p4 p5 p6 "with space"; do
    [ -s "par/$name.jpg" ] || fail "no result for $name"
    cmp -s "par/$name.jpg" "out/$name.jpg" || fail "$name differs from the shard's result"
done
[ ! -e par/broken.jpg ] || fail "a partial result for the broken file"
[ -s in/p1.jpg ] || fail "--cleanup took the input away on this machine"
# The job log: one line per picture, exit code in column 7; the broken one failed.
[ "$(awk -F'\t' 'NR > 1' jobs.tsv | wc -l)" -eq 8 ] || fail "the job log does not hold 8 jobs"
[ "$(awk -F'\t' 'NR > 1 && $7 != 0' jobs.tsv | wc -l)" -eq 1 ] || fail "not exactly one failed job"
awk -F'\t' 'NR > 1 && $7 != 0' jobs.tsv | grep -q "in/broken.jpg" || fail "the failed job is not broken.jpg"
grep -q "in/broken.jpg.*tintavo-cli: in/broken.jpg: " errors.txt || fail "no tagged error line"
echo "PASS: scale-out"
