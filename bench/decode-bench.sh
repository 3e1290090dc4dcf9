#!/usr/bin/env bash
# bench/decode-bench.sh [BUILD_DIR] [ROUNDS]: the readers beyond JPEG against each format's own
# decoder, whole processes, on a generated 20-megapixel photograph-like picture.
#
# Each figure is tintavo-decode's time as a ratio to the reference measured in the same round:
# dwebp (WebP), heif-convert to y4m, which writes the decoded planes without a colour
# conversion (HEIC, AVIF), djxl (JPEG XL), pngtopnm (PNG, a plain libpng decode) and tiff2rgba
# (TIFF), each writing to a file in memory. The figure is the median of the rounds' ratios.
# FORMATS="heic tif" measures only those.
set -euo pipefail

build=${1:-build}
rounds=${2:-3}
decode=$build/bench/tintavo-decode
maker=$build/bench/tintavo-make-photo
for tool in hyperfine djpeg pnmtopng pngtopnm cwebp dwebp heif-enc heif-convert cjxl djxl \
    pnmtotiff tiff2rgba "$decode" "$maker"; do
    command -v "$tool" >/dev/null || { echo "decode-bench: $tool is missing" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/dev/shm}/tintavo-decode-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
formats=${FORMATS:-png webp heic avif tif jxl}
"$maker" "$work/photo.jpg"
djpeg "$work/photo.jpg" >"$work/photo.ppm"
pnmtopng "$work/photo.ppm" >"$work/photo.png"
for format in $formats; do
    case $format in
    webp) cwebp -quiet -q 90 "$work/photo.ppm" -o "$work/photo.webp" ;;
    heic) heif-enc -q 90 "$work/photo.png" -o "$work/photo.heic" >/dev/null ;;
    avif) heif-enc -A -q 90 -p speed=8 "$work/photo.png" -o "$work/photo.avif" >/dev/null ;;
    jxl) cjxl -d 1 -e 3 "$work/photo.png" "$work/photo.jxl" 2>/dev/null ;;
    tif) pnmtotiff -lzw "$work/photo.ppm" >"$work/photo.tif" 2>/dev/null ;;
    esac
done
echo "Machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg) at the start"

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
median_of() { sort -g | awk '{ v[NR] = $1 } END { printf "%.2f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
mean_of() { awk -F, -v n="$1" '$1 == n { print $2 }' "$work/round.csv"; }
for format in $formats; do
    in=$work/photo.$format
    case $format in
    png) reference="pngtopnm $in > $work/ref.ppm" ;;
    webp) reference="dwebp -quiet $in -ppm -o $work/ref.ppm" ;;
    heic | avif) reference="heif-convert $in $work/ref.y4m" ;;
    tif) reference="tiff2rgba -c none $in $work/ref.tif" ;;
    jxl) reference="djxl $in $work/ref.ppm" ;;
    esac
    : >"$work/ratios"
    for round in $(seq "$rounds"); do
        hyperfine --style none --warmup 1 --runs 3 --export-csv "$work/round.csv" \
            -n reference "$reference" -n tintavo "$decode $in" >/dev/null
        ratio "$(mean_of tintavo)" "$(mean_of reference)" >>"$work/ratios"
        echo >>"$work/ratios"
    done
    printf '%-5s tintavo-decode / %-40s %s\n' "$format" "${reference%% *}" "$(median_of <"$work/ratios")"
done
