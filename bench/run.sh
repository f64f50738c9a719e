#!/usr/bin/env bash
# Performance benchmark of mozario-convert, run by hand:
#   bench/run.sh [runs]        (default 5 runs per measurement; the median is reported)
# Builds a release build in build/bench, generates the input pictures in
# build/bench/inputs, and measures side by side, for each input:
#   tool    mozario-convert --force -o OUT.ico IN
#   decode  mozario-bench-decode IN   (Qt's image reader alone, same allocation limit)
#   magick  /usr/bin/convert IN -resize 32x32! OUT.ico
# as wall time (median) and peak resident memory, then runs the Google Benchmark
# micro benchmarks (encoder, shrink, conversion after the decode).
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-5}
build=${MOZARIO_BENCH_BUILD:-build/bench}
inputs="$build/inputs"
out="$build/out"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

bash scripts/setup-deps.sh bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMOZARIO_BUILD_TESTS=OFF -DMOZARIO_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target mozario-convert mozario-bench-decode mozario-bench-micro mozario-bench-make-picture >/dev/null
tool="$build/tools/convert/mozario-convert"
decode="$build/bench/mozario-bench-decode"
micro="$build/bench/mozario-bench-micro"
make_picture="$build/bench/mozario-bench-make-picture"
magick=/usr/bin/convert
gnutime=/usr/bin/time

mkdir -p "$inputs" "$out"
# Inputs, made once: a photo-like 24-megapixel JPEG (fractal plasma with grain,
# by ImageMagick), a 100-megapixel PNG (soft blobs with grain, by a small Qt
# program: ImageMagick's default limits refuse that size) and a 32x32 PNG.
if [ ! -s "$inputs/photo-24mp.jpg" ]; then
  "$magick" -seed 1 -size 1500x1000 plasma:fractal -resize '6000x4000!' -attenuate 0.3 +noise Gaussian \
    -quality 90 "$inputs/photo-24mp.jpg"
fi
if [ ! -s "$inputs/large-100mp.png" ]; then
  "$make_picture" 10000 10000 "$inputs/large-100mp.png" 2
fi
if [ ! -s "$inputs/small-32.png" ]; then
  "$magick" -seed 3 -size 32x32 plasma:fractal "$inputs/small-32.png"
fi

# One run: prints "<nanoseconds> <peak KiB>".
measure() {
  local memfile
  memfile=$(mktemp)
  local start end
  start=$(date +%s%N)
  "$gnutime" -f %M -o "$memfile" "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; rm -f "$memfile"; echo "0 0"; return; }
  end=$(date +%s%N)
  echo "$((end - start)) $(tail -n 1 "$memfile")"
  rm -f "$memfile"
}

# The median of the numbers on stdin.
median() {
  sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}

echo "machine: $(nproc) cores, $(awk '/MemTotal/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo), $(uname -sr)"
echo "runs per measurement: $runs (median)"
echo
printf '%-18s %6s | %9s %9s %9s | %8s %8s | %9s %9s %9s | %7s\n' \
  input MP tool_ms decode_ms magick_ms tool/dec tool/mag tool_MiB dec_MiB mag_MiB mem/pic
for input in "$inputs/photo-24mp.jpg" "$inputs/large-100mp.png" "$inputs/small-32.png"; do
  name=$(basename "$input")
  size=$("$decode" "$input")
  w=${size%x*}
  h=${size#*x}
  # The three are run in turn, so that a change in the machine's load falls on
  # all of them alike.
  declare -A times=() mems=() t=() m=()
  for ((i = 0; i < runs; i++)); do
    for kind in tool decode magick; do
      case $kind in
        tool) read -r ns kib < <(measure "$tool" --force -o "$out/tool.ico" "$input") ;;
        decode) read -r ns kib < <(measure "$decode" "$input") ;;
        magick) read -r ns kib < <(measure "$magick" "$input" -resize '32x32!' "$out/magick.ico") ;;
      esac
      times[$kind]+="$ns "
      mems[$kind]+="$kib "
    done
  done
  for kind in tool decode magick; do
    t[$kind]=$(printf '%s\n' ${times[$kind]} | median)
    m[$kind]=$(printf '%s\n' ${mems[$kind]} | median)
  done
  # The decoded picture as the program holds it: 4 bytes a pixel.
  picture_kib=$((w * h * 4 / 1024))
  awk -v name="$name" -v w="$w" -v h="$h" -v tt="${t[tool]}" -v td="${t[decode]}" -v tm="${t[magick]}" \
      -v mt="${m[tool]}" -v md="${m[decode]}" -v mm="${m[magick]}" -v pk="$picture_kib" 'BEGIN {
    printf "%-18s %6.1f | %9.1f %9.1f %9.1f | %8.2f %8.2f | %9.1f %9.1f %9.1f | %7.2f\n",
      name, w * h / 1e6, tt / 1e6, td / 1e6, tm / 1e6, (td ? tt / td : 0), (tm ? tt / tm : 0),
      mt / 1024, md / 1024, mm / 1024, (pk ? mt / pk : 0)
  }'
  unset times mems t m
done
echo
echo "tool/dec, tool/mag: wall-time ratios; mem/pic: the tool's peak memory / the decoded picture (4 bytes a pixel)"
echo
"$micro" --benchmark_repetitions="$runs" --benchmark_report_aggregates_only=true
