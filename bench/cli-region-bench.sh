#!/usr/bin/env bash
# bench/cli-region-bench.sh [BUILD_DIR] [ROUNDS]: tintavo-cli's region modes and refined edge,
# whole processes on the benchmarks' generated 20-megapixel photograph. Each is given as what
# it costs above the plain streamed keep of the same picked colour, in decodes (`djpeg`)
# measured in the same round: (run - plain keep) / decode. The subject region runs the model the
# build fetched (skipped without it), and its peak memory is reported. Needs hyperfine and djpeg.
set -euo pipefail

build=${1:-build}
rounds=${2:-3}
cli=$build/tools/cli/tintavo-cli
maker=$build/bench/tintavo-make-photo
for tool in hyperfine djpeg "$cli" "$maker"; do
    command -v "$tool" >/dev/null || { echo "cli-region-bench: $tool is missing" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tintavo-region-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
photo=$work/photo.jpg
"$maker" "$photo"
echo "Machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg) at the start"

pick="--pick 2000,1500 --model hue"
names=(keep connected near refine-1 refine-2 refine-3 refine-8 refine-64 connected-refine-8)
model=$build/share/tintavo/models/u2netp.onnx
commands=(
    "$cli $pick $photo -o $work/out.jpg"
    "$cli $pick --region connected $photo -o $work/out.jpg"
    "$cli $pick --region near --near 800 $photo -o $work/out.jpg"
    "$cli $pick --edge-refine 1 $photo -o $work/out.jpg"
    "$cli $pick --edge-refine 2 $photo -o $work/out.jpg"
    "$cli $pick --edge-refine 3 $photo -o $work/out.jpg"
    "$cli $pick --edge-refine 8 $photo -o $work/out.jpg"
    "$cli $pick --edge-refine 64 $photo -o $work/out.jpg"
    "$cli $pick --region connected --edge-refine 8 $photo -o $work/out.jpg"
)
if [ -f "$model" ]; then
    names+=(subject subject-refine-8)
    commands+=(
        "$cli $pick --region subject $photo -o $work/out.jpg"
        "$cli $pick --region subject --edge-refine 8 $photo -o $work/out.jpg"
    )
fi
# The hard case: a texture where the kept colour is everywhere in small pieces (a quarter of the
# picture kept, in tens of thousands of pieces): the desktop backgrounds' photograph of wood,
# doubled to 20 megapixels with a fixed grain added, its grey kept at tolerance 40. Its figures
# are above the plain keep of the same colour on the same picture; left out where the
# photograph or netpbm is missing.
wood=/usr/share/backgrounds/mate/nature/Wood.jpg
texture=$work/texture.jpg
if [ -r "$wood" ] && command -v pgmnoise >/dev/null && command -v cjpeg >/dev/null; then
    jpegtopnm "$wood" 2>/dev/null | pamscale 2 >"$work/wood.ppm"
    pgmnoise -randomseed=1 5120 3840 | pamfunc -multiplier=0.3 | pgmtoppm white >"$work/grain.ppm"
    pamarith -add "$work/wood.ppm" "$work/grain.ppm" | pamfunc -subtractor=38 |
        cjpeg -quality 92 >"$texture"
    rm "$work/wood.ppm" "$work/grain.ppm"
    grain="--pick 2902,1900 --thresholds 40"
    names+=(texture-keep texture-connected texture-refine-1 texture-refine-3 texture-refine-8
        texture-refine-64)
    commands+=(
        "$cli $grain $texture -o $work/out.jpg"
        "$cli $grain --region connected $texture -o $work/out.jpg"
        "$cli $grain --edge-refine 1 $texture -o $work/out.jpg"
        "$cli $grain --edge-refine 3 $texture -o $work/out.jpg"
        "$cli $grain --edge-refine 8 $texture -o $work/out.jpg"
        "$cli $grain --edge-refine 64 $texture -o $work/out.jpg"
    )
else
    echo "cli-region-bench: no $wood or netpbm: the textured case is left out"
fi

args=(-n decode "djpeg $photo > /dev/null")
for i in "${!names[@]}"; do
    args+=(-n "${names[$i]}" "${commands[$i]}")
done
[ -r "$texture" ] && args+=(-n texture-decode "djpeg $texture > /dev/null")

median_of() { sort -g | awk '{ v[NR] = $1 } END { printf "%.2f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
: >"$work/ratios"
for round in $(seq "$rounds"); do
    hyperfine --style none --warmup 1 --runs 3 --export-csv "$work/round.csv" "${args[@]}" \
        >"$work/hyperfine.txt" 2>&1 || { cat "$work/hyperfine.txt" >&2; exit 1; }
    # name, elapsed / decode, (elapsed - keep) / decode, decode seconds, and the same in
    # processor time (user + system, all threads): steadier on a machine shared with others
    # (the textured case's against its own decode and plain keep)
    awk -F, 'NR > 1 { t[$1] = $4; c[$1] = $5 + $6; n[++k] = $1 }
        END { for (i = 1; i <= k; ++i) { p = n[i] ~ /^texture/ ? "texture-" : ""
              d = p "decode"; e = p "keep"
              print n[i], t[n[i]] / t[d], (t[n[i]] - t[e]) / t[d], t["decode"],
              (c[n[i]] - c[e]) / c[d] } }' \
        "$work/round.csv" >>"$work/ratios"
done

figure() { awk -v n="$1" -v c="$2" '$1 == n { print $c }' "$work/ratios" | median_of; }
printf '\nMedian over %s rounds: one decode %.0f ms; load at the end %s\n\n' "$rounds" \
    "$(awk '{ print $4 * 1000 }' "$work/ratios" | median_of)" "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-20s %14s %22s %18s\n' run "elapsed/decode" "above keep, in decodes" "cpu above keep"
for name in "${names[@]}"; do
    printf '%-20s %14s %22s %18s\n' "$name" "$(figure "$name" 2)" "$(figure "$name" 3)" \
        "$(figure "$name" 5)"
done
if [ -f "$model" ] && [ -x /usr/bin/time ]; then
    for flags in "" "--region subject"; do
        /usr/bin/time -f "%M" -o "$work/peak" $cli $pick $flags "$photo" -o "$work/out.jpg"
        printf 'peak memory %-18s %6.0f MB\n' "${flags:-(plain keep)}" "$(awk '{ print $1 / 1024 }' "$work/peak")"
    done
fi
