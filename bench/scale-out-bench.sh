#!/usr/bin/env bash
# bench/scale-out-bench.sh [BUILD_DIR] [PICTURES] [ROUNDS]: the throughput of one machine on a
# batch, the figure docs/scale-out.md plans with.
#
# A batch of PICTURES (default 8) generated 20-megapixel photograph-like JPEGs goes through
#   floor     GNU parallel, one `djpeg | cjpeg -quality 90 -baseline` per picture and core
#   batch     one tintavo-cli --out-dir (a picture per core)
#   parallel  GNU parallel --sshlogin :, one tintavo-cli per picture and core
#   shard     tools/scale-out/run-shard.sh as one shard of one
# and each is printed as pictures and megapixels per second, and as a ratio to the floor's
# throughput measured in the same round (the median of ROUNDS rounds, default 3). Needs
# hyperfine, djpeg, cjpeg, rdjpgcom and parallel; `make cli-bench` builds what it runs.
set -euo pipefail

build=${1:-build}
pictures=${2:-8}
rounds=${3:-3}
cli=$(realpath "$build/tools/cli/tintavo-cli")
maker=$build/bench/tintavo-make-photo
root=$(cd "$(dirname "$0")/.." && pwd)
for tool in hyperfine djpeg cjpeg rdjpgcom parallel "$cli" "$maker"; do
    command -v "$tool" >/dev/null || { echo "scale-out-bench: $tool is missing" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tintavo-scale-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
"$maker" "$work/photo.jpg"
mkdir "$work/in" "$work/out"
for i in $(seq "$pictures"); do cp "$work/photo.jpg" "$work/in/photo$i.jpg"; done
ls "$work"/in/*.jpg >"$work/list.txt"
megapixels=$(rdjpgcom -verbose "$work/photo.jpg" |
    sed -n 's/^JPEG image is \([0-9]*\)w \* \([0-9]*\)h.*/\1 \2/p' | awk '{ printf "%.2f", $1 * $2 / 1e6 }')
cores=$(nproc)
keep="--cc 200,40,30 --thresholds 40"
echo "Machine: $cores cores, $(awk '/MemTotal/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo)," \
    "load $(cut -d' ' -f1-3 /proc/loadavg) at the start; $pictures pictures of $megapixels MP"

median_of() { sort -g | awk '{ v[NR] = $1 } END { printf "%.3f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
: >"$work/rounds"
for round in $(seq "$rounds"); do
    hyperfine --style none --warmup 1 --runs 3 --export-csv "$work/round.csv" \
        -n floor "parallel --will-cite -j $cores 'djpeg {} | cjpeg -quality 90 -baseline > $work/out/{/}' :::: $work/list.txt" \
        -n batch "$cli $keep --out-dir $work/out $work/in/*.jpg" \
        -n parallel "parallel --will-cite --sshlogin $cores/: $cli $keep {} -o $work/out/{/} :::: $work/list.txt" \
        -n shard "TINTAVO_CLI=$cli $root/tools/scale-out/run-shard.sh $work/list.txt 0 1 $work/out $keep" \
        >"$work/hyperfine.txt" 2>&1 || { cat "$work/hyperfine.txt" >&2; exit 1; }
    median() { awk -F, -v name="$1" '$1 == name { print $4 }' "$work/round.csv"; }
    echo "$(median floor) $(median batch) $(median parallel) $(median shard)" >>"$work/rounds"
done
column() { awk -v c="$1" '{ print $c }' "$work/rounds" | median_of; }
floor=$(column 1)
printf '\n%-10s %10s %12s %10s %16s\n' "run" "seconds" "pictures/s" "MP/s" "throughput/floor"
n=1
for name in floor batch parallel shard; do
    # The ratio of throughputs is the floor's time over this one's, each from its own round.
    ratio=$(awk -v c="$n" '{ print $1 / $c }' "$work/rounds" | median_of)
    seconds=$(column "$n")
    awk -v name="$name" -v s="$seconds" -v p="$pictures" -v mp="$megapixels" -v r="$ratio" \
        'BEGIN { printf "%-10s %10.2f %12.2f %10.1f %16.2f\n", name, s, p / s, p * mp / s, r }'
    n=$((n + 1))
done
echo "Load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
