#!/usr/bin/env bash
# bench/format-bench.sh [BUILD_DIR] [ROUNDS]: tintavo-cli's keep and JPEG export on each picture
# format at 20 megapixels, as a ratio to that format's reference tools doing the same decode and
# JPEG export in the same run:
#   HEIC, AVIF     heif-convert -q 90 IN OUT.jpg
#   WebP           dwebp -ppm IN -o - | cjpeg -quality 90
#   JPEG XL        djxl IN OUT.ppm, then cjpeg -quality 90 (djxl writes no pipe)
#   PNG, TIFF      the library's plain decode (tintavo-plain-decode: libpng, libtiff) | cjpeg
#   JPEG           djpeg | cjpeg -quality 90, the row that ties this to bench/cli-bench.sh
# The inputs are made from one generated photograph by the formats' own encoders (heif-enc,
# cwebp, cjxl, ppm2tiff); the PNG by the export's own writer. A format tintavo-cli cannot read
# yet is reported as such and the others go on. Needs hyperfine, libjpeg-turbo-progs,
# libheif-examples, webp, libjxl-tools and libtiff-tools; `make format-bench` builds what it
# runs and calls it.
set -euo pipefail

build=${1:-build}
rounds=${2:-3}
cli=$build/tools/cli/tintavo-cli
maker=$build/bench/tintavo-make-photo
plain=$build/bench/tintavo-plain-decode
for tool in hyperfine djpeg cjpeg heif-enc heif-convert cwebp dwebp cjxl djxl ppm2tiff \
    "$cli" "$maker" "$plain"; do
    command -v "$tool" >/dev/null || { echo "format-bench: $tool is missing" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tintavo-format-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')," \
    "load $(cut -d' ' -f1-3 /proc/loadavg) at the start"

echo "Making the inputs (20 megapixels)..."
"$maker" "$work/photo.jpg"
djpeg -pnm "$work/photo.jpg" >"$work/photo.ppm"
heif-enc -q 90 "$work/photo.jpg" -o "$work/photo.heic" >/dev/null
heif-enc -A -q 90 -p speed=8 "$work/photo.jpg" -o "$work/photo.avif" >/dev/null
cwebp -quiet -q 90 "$work/photo.ppm" -o "$work/photo.webp"
cjxl "$work/photo.ppm" "$work/photo.jxl" -d 1 >/dev/null 2>&1
"$maker" "$work/photo.png"
ppm2tiff -c zip "$work/photo.ppm" "$work/photo.tif"

keep="--cc 200,40,30 --thresholds 40"
reference() {
    local in=$work/photo.$1
    case $1 in
    heic | avif) echo "heif-convert -q 90 $in $work/ref.jpg >/dev/null" ;;
    webp) echo "dwebp -quiet -ppm $in -o - | cjpeg -quality 90 > $work/ref.jpg" ;;
    jxl) echo "djxl $in $work/ref.ppm >/dev/null 2>&1 && cjpeg -quality 90 $work/ref.ppm > $work/ref.jpg" ;;
    png | tif) echo "$plain $in | cjpeg -quality 90 > $work/ref.jpg" ;;
    jpg) echo "djpeg $in | cjpeg -quality 90 > $work/ref.jpg" ;;
    esac
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
median_of() { sort -g | awk '{ v[NR] = $1 } END { printf "%.2f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
target() {
    case $1 in
    heic | avif) echo "at most 1.0" ;;
    *) echo "at most 0.75" ;;
    esac
}

printf '\n%-8s %10s %8s %8s  %s\n' "format" "reference" "elapsed" "cpu" "target (elapsed)"
for format in heic avif webp jxl png tif jpg; do
    in=$work/photo.$format
    if ! "$cli" $keep "$in" -o "$work/check.jpg" 2>"$work/err.txt"; then
        # The reference alone, so that the row still says what there is to match.
        hyperfine --style none --runs 3 --export-csv "$work/round.csv" \
            -n reference "$(reference "$format")" >/dev/null 2>&1
        printf '%-8s %7.0f ms  tintavo-cli cannot read it yet (%s)\n' "$format" \
            "$(awk -F, '$1 == "reference" { print $4 * 1000 }' "$work/round.csv")" \
            "$(head -1 "$work/err.txt" | sed 's/.*: //')"
        continue
    fi
    : >"$work/ratios"
    # Rounds of a few runs of both commands, one after the other, so that each ratio compares
    # runs made under the same load; the figure is the median of the rounds' ratios.
    for round in $(seq "$rounds"); do
        hyperfine --style none --warmup 1 --runs 3 --export-csv "$work/round.csv" \
            -n reference "$(reference "$format")" \
            -n keep "$cli $keep $in -o $work/keep.jpg" >"$work/hyperfine.txt" 2>&1 ||
            { cat "$work/hyperfine.txt" >&2; exit 1; }
        median() { awk -F, -v name="$1" '$1 == name { print $4 }' "$work/round.csv"; }
        cpu() { awk -F, -v name="$1" '$1 == name { print $5 + $6 }' "$work/round.csv"; }
        echo "$(median reference) $(ratio "$(median keep)" "$(median reference)")" \
            "$(ratio "$(cpu keep)" "$(cpu reference)")" >>"$work/ratios"
    done
    column() { awk -v c="$1" '{ print $c }' "$work/ratios" | median_of; }
    printf '%-8s %7.0f ms %8s %8s  %s\n' "$format" \
        "$(awk -v f="$(column 1)" 'BEGIN { print f * 1000 }')" "$(column 2)" "$(column 3)" \
        "$(target "$format")"
done
echo "Load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
