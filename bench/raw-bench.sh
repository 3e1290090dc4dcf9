#!/usr/bin/env bash
# bench/raw-bench.sh [BUILD_DIR] [RAW] [ROUNDS]: tintavo-cli's keep of a camera RAW to a JPEG
# against LibRaw's own `dcraw_emu -w -q 3 -T` on the same file (the same processing, written as
# a TIFF), in one run: the time as a ratio (hyperfine, medians), and the peak memory as a ratio
# (GNU time's maximum resident set). LibRaw's own work is the floor of both. The RAW defaults to
# the Canon EOS 30D file of rawtran-doc. Needs hyperfine, time and libraw-bin; `make raw-bench`
# builds what it runs and calls it.
set -euo pipefail

build=${1:-build}
raw=${2:-/usr/share/doc/rawtran/IMG_5952.CR2}
rounds=${3:-5}
cli=$build/tools/cli/tintavo-cli
for tool in hyperfine dcraw_emu /usr/bin/time "$cli"; do
    command -v "$tool" >/dev/null || { echo "raw-bench: $tool is missing" >&2; exit 1; }
done
[ -r "$raw" ] || { echo "raw-bench: $raw cannot be read (install rawtran-doc)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/tintavo-raw-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')," \
    "load $(cut -d' ' -f1-3 /proc/loadavg) at the start"
echo "RAW: $raw ($(stat -c %s "$raw") bytes)"

keep="$cli --cc 200,40,30 --thresholds 40 $raw -o $work/out.jpg"
reference="dcraw_emu -w -q 3 -T -Z $work/ref.tiff $raw"
hyperfine --style none --warmup 1 --runs "$rounds" --export-json "$work/times.json" \
    -n tintavo-cli "$keep" -n dcraw_emu "$reference" >/dev/null
median() { grep -A12 "\"command\": \"$1\"" "$work/times.json" | grep -m1 '"median"' |
    sed -E 's/.*"median": *([0-9.eE+-]+).*/\1/'; }
peak() { /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F: '/Maximum resident/ { print $2 + 0 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

ours=$(median tintavo-cli)
theirs=$(median dcraw_emu)
# shellcheck disable=SC2086
our_peak=$(peak $keep)
# shellcheck disable=SC2086
their_peak=$(peak $reference)
printf 'time   tintavo-cli %.3f s, dcraw_emu %.3f s: ratio %s (target at most 1.1)\n' \
    "$ours" "$theirs" "$(ratio "$ours" "$theirs")"
printf 'peak   tintavo-cli %d KiB, dcraw_emu %d KiB: ratio %s (target at most 1.2)\n' \
    "$our_peak" "$their_peak" "$(ratio "$our_peak" "$their_peak")"
echo "Load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
