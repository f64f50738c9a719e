#!/usr/bin/env bash
# Performance benchmark of mozario-convert and the window, run by hand:
#   bench/run.sh [runs]        (default 5 runs per measurement; the median is reported)
# Builds a release build in build/bench, makes the input pictures once in
# build/bench/inputs (tiles of the photographs in python3-skimage's data folder,
# enlarged, with grain, by vips), and measures side by side, as whole processes,
# wall time and peak resident memory (/usr/bin/time -f %M):
#   24-MP JPEG -> icon   tool, djpeg (the floor: one full decode), bare Qt decode,
#                        vipsthumbnail --linear, ImageMagick in linear light
#   100-MP PNG -> icon   tool, a bare libpng row decode (the floor), bare Qt decode,
#                        vipsthumbnail --linear
#   32x32 PNG -> icon    tool, ImageMagick's convert (and the bare decode, vipsthumbnail)
#   the window           mozario IN under the offscreen platform, until it is idle
#   60 x 6-MP JPEGs      one mozario-convert run, xargs -P <cores> djpeg (the floor),
#                        xargs -P <cores> vipsthumbnail --linear, xargs -P <cores> mozario-convert
#   one and two cores    the tool under taskset -c 0 and taskset -c 0,1 (the 24-MP JPEG,
#                        the 100-MP PNG and the 60 JPEGs), against the same on all cores
# and prints each against its peer, then runs the Google Benchmark micro
# benchmarks (encoder, shrink, conversion after the decode).
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-5}
build=${MOZARIO_BENCH_BUILD:-build/bench}
inputs="$build/inputs"
out="$(pwd)/$build/out"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
cores=$(nproc)

bash scripts/setup-deps.sh bench
cmake --preset bench -B "$build" >/dev/null
cmake --build "$build" --target mozario mozario-convert mozario-bench-decode mozario-bench-pngdecode \
  mozario-bench-micro >/dev/null
tool="$build/tools/convert/mozario-convert"
window="$build/app/mozario"
decode="$build/bench/mozario-bench-decode"
pngdecode="$build/bench/mozario-bench-pngdecode"
micro="$build/bench/mozario-bench-micro"
magick=/usr/bin/convert
gnutime=/usr/bin/time

# ---------------------------------------------------------------- inputs
# Made once. Every picture is cut from real photographs (python3-skimage's data
# folder), each enlarged to a 2000x2000 tile, laid out in a grid and given a
# camera-like grain (Gaussian, sigma 8 levels), so that the decoders see the
# entropy of a photograph rather than smooth gradients.
photos_dir=$(dirname "$(dpkg -L python3-skimage | grep '/skimage/data/astronaut.png$')")
inputs_kind="photo-tiles-1"
if [ "$(cat "$inputs/kind" 2>/dev/null)" != "$inputs_kind" ]; then
  rm -rf "$inputs"
  mkdir -p "$inputs/batch" "$inputs/work"
  work="$inputs/work"
  i=0
  tiles=()
  for photo in astronaut.png coffee.png chelsea.png rocket.jpg motorcycle_left.png \
               hubble_deep_field.jpg retina.jpg ihc.png; do
    vips thumbnail "$photos_dir/$photo" "$work/t$i.v" 2000 --height 2000 --crop centre
    tiles+=("$work/t$i.v")
    i=$((i + 1))
  done
  # grain IN OUT WIDTH HEIGHT
  grain() {
    vips gaussnoise "$work/noise.v" "$3" "$4" --sigma 8 --mean 0
    vips add "$1" "$work/noise.v" "$work/sum.v"
    vips cast "$work/sum.v" "$2" uchar   # clips to 0..255
    rm -f "$work/noise.v" "$work/sum.v"
  }
  # 24 MP: 3x2 tiles, 6000x4000, JPEG quality 90.
  vips arrayjoin "${tiles[*]:0:6}" "$work/m24.v" --across 3
  grain "$work/m24.v" "$work/g24.v" 6000 4000
  vips copy "$work/g24.v" "$inputs/photo-24mp.jpg[Q=90]"
  # 100 MP: 5x5 tiles, 10000x10000 PNG (vips streams it; ImageMagick's default
  # resource limits refuse this size).
  order=(0 1 2 3 4 5 6 7 1 0 3 2 5 4 7 6 2 3 0 1 6 7 4 5 0)
  grid=""
  for k in "${order[@]}"; do grid+="${tiles[$k]} "; done
  vips arrayjoin "$grid" "$work/m100.v" --across 5
  grain "$work/m100.v" "$work/g100.v" 10000 10000
  vips copy "$work/g100.v" "$inputs/large-100mp.png"
  # 60 JPEGs of 3000x2000 (6 MP), quality 90: crops of the 100-MP mosaic at
  # 60 different places.
  for ((n = 0; n < 60; n++)); do
    x=$(((n * 1237) % 7001))
    y=$(((n * 733) % 8001))
    vips crop "$work/g100.v" "$inputs/batch/$(printf 'photo-%02d.jpg' "$n")[Q=90]" "$x" "$y" 3000 2000
  done
  # 32x32: the cat photo, shrunk.
  vips thumbnail "$photos_dir/chelsea.png" "$inputs/small-32.png" 32 --height 32 --crop centre
  rm -rf "$work"
  echo "$inputs_kind" >"$inputs/kind"
fi
batch=("$inputs"/batch/photo-*.jpg)
per_process=$(((${#batch[@]} + cores - 1) / cores))

# ---------------------------------------------------------------- measuring
# One run of a command: prints "<nanoseconds> <peak KiB>".
measure() {
  local memfile start end
  memfile=$(mktemp)
  start=$(date +%s%N)
  "$gnutime" -f %M -o "$memfile" "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; rm -f "$memfile"; echo "0 0"; return; }
  end=$(date +%s%N)
  echo "$((end - start)) $(tail -n 1 "$memfile")"
  rm -f "$memfile"
}

# CPU ticks (user + system, all threads) of a process.
cpu_ticks() {
  awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat" 2>/dev/null || echo gone
}

# One run of the window: starts `mozario [PICTURE]`, waits until the process
# has used no CPU for 0.5 s (start-up and the picture's load are done and the
# event loop waits), then ends it with SIGTERM (a command started in the background by a
# script ignores SIGINT). Prints "<nanoseconds until idle>
# <peak KiB>". The window has no way to quit by itself; its peak memory is
# what is measured, and it is reached before the process goes idle.
measure_window() {
  local memfile start end timepid child last now still=0 settled
  memfile=$(mktemp)
  start=$(date +%s%N)
  "$gnutime" -f %M -o "$memfile" "$window" "$@" >/dev/null 2>&1 &
  timepid=$!
  child=""
  for ((w = 0; w < 500; w++)); do
    child=$(pgrep -P "$timepid" || true)
    if [ -n "$child" ] && [ "$(readlink "/proc/$child/exe" 2>/dev/null)" = "$(readlink -f "$window")" ]; then break; fi
    child=""
    sleep 0.01
  done
  if [ -z "$child" ]; then
    echo "failed: the window did not start" >&2
    wait "$timepid" || true
    rm -f "$memfile"
    echo "0 0"
    return
  fi
  last=$(cpu_ticks "$child")
  settled=$(date +%s%N)
  for ((w = 0; w < 1200 && still < 5; w++)); do
    sleep 0.1
    now=$(cpu_ticks "$child")
    if [ "$now" = "$last" ]; then
      still=$((still + 1))
    else
      still=0
      last=$now
      settled=$(date +%s%N)
    fi
    [ "$now" = gone ] && break
  done
  kill -TERM "$child" 2>/dev/null || true
  wait "$timepid" 2>/dev/null || true
  end=$settled
  echo "$((end - start)) $(tail -n 1 "$memfile")"
  rm -f "$memfile"
}

# The median of the numbers on stdin.
median() {
  sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) exit; printf "%.6f\n", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# The commands measured, by name.
run_kind() {
  local input=$1 kind=$2
  case $kind in
    tool) measure "$tool" --force -o "$out/tool.ico" "$input" ;;
    decode) measure "$decode" "$input" ;;
    djpeg) measure djpeg -outfile /dev/null "$input" ;;
    pngdecode) measure "$pngdecode" "$input" ;;
    tool-1core) measure taskset -c 0 "$tool" --force -o "$out/tool.ico" "$input" ;;
    tool-2core) measure taskset -c 0,1 "$tool" --force -o "$out/tool.ico" "$input" ;;
    vips) measure vipsthumbnail --linear -s '32x32!' -o "$out/vips.png" "$input" ;;
    magick) measure "$magick" "$input" -resize '32x32!' "$out/magick.ico" ;;
    magick-linear) measure "$magick" "$input" -colorspace RGB -resize '32x32!' -colorspace sRGB "$out/magick.ico" ;;
    window) measure_window "$input" ;;
    window-empty) measure_window ;;
    batch-tool) measure "$tool" --force "${batch[@]}" ;;
    batch-tool-1core) measure taskset -c 0 "$tool" --force "${batch[@]}" ;;
    batch-tool-2core) measure taskset -c 0,1 "$tool" --force "${batch[@]}" ;;
    batch-xargs-djpeg)
      measure bash -c 'printf "%s\n" "${@:2}" | xargs -P "$1" -n 1 djpeg -outfile /dev/null' \
        _ "$cores" "${batch[@]}" ;;
    batch-xargs-vips)
      measure bash -c 'printf "%s\n" "${@:3}" | xargs -P "$1" -n "$2" vipsthumbnail --linear -s "32x32!" -o "'"$out"'/batch_%s.png"' \
        _ "$cores" "$per_process" "${batch[@]}" ;;
    batch-xargs-tool)
      measure bash -c 'printf "%s\n" "${@:3}" | xargs -P "$1" -n 1 "$2" --force' \
        _ "$cores" "$(pwd)/$tool" "${batch[@]}" ;;
  esac
}

declare -A median_ms=() median_mib=() times_ns=() steal_percent=()

# The machine's CPU ticks: "<busy> <steal>", busy counting the stolen ones
# (the time a virtual machine's processors wait for the host, which its
# other guests hold).
cpu_ticks_all() {
  awk '/^cpu / { print $2 + $3 + $4 + $7 + $8 + $9, $9; exit }' /proc/stat
}

# compare ROW INPUT KIND... : runs the kinds in turn, `runs` times, in the
# opposite order every second turn (so that a change in the machine's load,
# and whatever one command leaves behind for the next, falls on all of them
# alike), and keeps the medians as median_ms[ROW/KIND] and
# median_mib[ROW/KIND], and each turn's time in times_ns[ROW/KIND].
compare() {
  local row=$1 input=$2
  shift 2
  local -A times=() mems=()
  local kind ns kib
  local -a kinds=("$@") reversed=()
  local busy0 steal0 busy1 steal1
  read -r busy0 steal0 < <(cpu_ticks_all)
  for ((k = ${#kinds[@]} - 1; k >= 0; k--)); do reversed+=("${kinds[$k]}"); done
  for ((i = 0; i < runs; i++)); do
    local -a order=("${kinds[@]}")
    if ((i % 2 == 1)); then order=("${reversed[@]}"); fi
    for kind in "${order[@]}"; do
      read -r ns kib < <(run_kind "$input" "$kind")
      times[$kind]+="$ns "
      mems[$kind]+="$kib "
    done
  done
  read -r busy1 steal1 < <(cpu_ticks_all)
  steal_percent[$row]=$(awk -v b=$((busy1 - busy0)) -v s=$((steal1 - steal0)) 'BEGIN { printf "%.0f", (b > 0 ? 100 * s / b : 0) }')
  for kind in "$@"; do
    times_ns[$row/$kind]=${times[$kind]}
    median_ms[$row/$kind]=$(printf '%s\n' ${times[$kind]} | median | awk '{ printf "%.1f", $1 / 1e6 }')
    median_mib[$row/$kind]=$(printf '%s\n' ${mems[$kind]} | median | awk '{ printf "%.1f", $1 / 1024 }')
  done
}

# The median of the turns' ratios of KIND's time to PEER's in ROW: each run
# against its peer's run in the same turn, so that the machine's speed, which
# here changes from one minute to the next, is the same on both sides of
# each ratio.
paired_ratio() {
  local row=$1 kind=$2 peer=$3
  paste <(printf '%s\n' ${times_ns[$row/$kind]}) <(printf '%s\n' ${times_ns[$row/$peer]}) |
    awk '$2 > 0 { printf "%.6f\n", $1 / $2 }' | median
}

# steal ROW...: the share of the machine's busy CPU time that the host took
# away while the rows were measured.
steal() {
  local row text=""
  for row in "$@"; do text+="${text:+, }${steal_percent[$row]} %"; done
  echo "  (steal time while measured: $text of the busy CPU time)"
}

# line ROW KIND LABEL [PEER_KIND]: one line of the table, with the time
# ratio against the peer (the median of the turns' ratios) and the ratio of
# the peak memories' medians.
line() {
  local row=$1 kind=$2 label=$3 peer=${4:-}
  local ratio=""
  if [ -n "$peer" ]; then ratio=$(paired_ratio "$row" "$kind" "$peer"); fi
  awk -v label="$label" -v ms="${median_ms[$row/$kind]}" -v mib="${median_mib[$row/$kind]}" \
      -v ratio="$ratio" -v pmib="${peer:+${median_mib[$row/$peer]}}" -v peer="$peer" 'BEGIN {
    if (peer != "" && ratio != "")
      printf "  %-44s %9.1f ms %8.1f MiB   tool/%s: %5.2fx time %6.2fx memory\n", label, ms, mib, peer, ratio, (pmib > 0 ? mib / pmib : 0)
    else
      printf "  %-44s %9.1f ms %8.1f MiB\n", label, ms, mib
  }'
}

mkdir -p "$out"
echo "machine: $cores cores, $(awk '/MemTotal/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo), $(uname -sr)"
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "runs per measurement: $runs (median); wall time and peak resident memory of whole processes;"
echo "time ratios: the median of each turn's ratio (a command and its peer run in the same turn)"
echo

photo="$inputs/photo-24mp.jpg"
large="$inputs/large-100mp.png"
small="$inputs/small-32.png"

compare photo "$photo" tool djpeg decode vips magick-linear
echo "24-MP photo JPEG (6000x4000) -> icon        [target: <= 1.2x djpeg, <= 40 MB]"
steal photo
line photo tool "mozario-convert"
line photo djpeg "djpeg -outfile /dev/null (full decode)"
line photo decode "bare Qt decode (mozario-bench-decode)"
line photo vips "vipsthumbnail --linear"
line photo magick-linear "ImageMagick convert, linear light"
line photo tool "mozario-convert against djpeg" djpeg
line photo tool "mozario-convert against decode" decode
line photo tool "mozario-convert against vipsthumbnail" vips
line photo tool "mozario-convert against ImageMagick" magick-linear
echo

compare large "$large" tool pngdecode decode vips
echo "100-MP PNG (10000x10000) -> icon            [target: <= 1.05x bare libpng decode, <= 64 MB]"
steal large
line large tool "mozario-convert"
line large pngdecode "bare libpng rows (mozario-bench-pngdecode)"
line large decode "bare Qt decode (mozario-bench-decode)"
line large vips "vipsthumbnail --linear"
line large tool "mozario-convert against libpng rows" pngdecode
line large tool "mozario-convert against decode" decode
line large tool "mozario-convert against vipsthumbnail" vips
echo

compare window-photo "$photo" window
compare window-large "$large" window
compare window-empty "" window-empty
echo "the window (mozario PICTURE, offscreen), until idle   [target: <= 70 MB / <= 100 MB]"
steal window-photo window-large window-empty
line window-photo window "with the 24-MP JPEG"
line window-large window "with the 100-MP PNG"
line window-empty window-empty "without a picture"
echo

compare batch "" batch-tool batch-xargs-djpeg batch-xargs-vips batch-xargs-tool
echo "60 JPEGs of 3000x2000 (6 MP)                [target: one run <= 1.1x xargs djpeg, <= 64 MB]"
steal batch
line batch batch-tool "mozario-convert, one run (-j $cores)"
line batch batch-xargs-djpeg "xargs -P $cores -n 1 djpeg -outfile /dev/null"
line batch batch-xargs-vips "xargs -P $cores -n $per_process vipsthumbnail --linear"
line batch batch-xargs-tool "xargs -P $cores -n 1 mozario-convert"
line batch batch-tool "one run against xargs djpeg" batch-xargs-djpeg
line batch batch-tool "one run against xargs vipsthumbnail" batch-xargs-vips
line batch batch-tool "one run against xargs mozario-convert" batch-xargs-tool
echo

compare small "$small" tool magick decode vips
echo "32x32 PNG -> icon                           [target: <= 1.3x ImageMagick]"
steal small
line small tool "mozario-convert"
line small magick "ImageMagick convert"
line small decode "bare Qt decode (mozario-bench-decode)"
line small vips "vipsthumbnail --linear"
line small tool "mozario-convert against ImageMagick" magick
line small tool "mozario-convert against decode" decode
echo

compare cores-photo "$photo" tool tool-2core tool-1core
compare cores-large "$large" tool tool-2core tool-1core
compare cores-batch "" batch-tool batch-tool-2core batch-tool-1core
echo "one and two cores (taskset)                 [target: two cores no slower than one]"
steal cores-photo cores-large cores-batch
line cores-photo tool "24-MP JPEG, all $cores cores"
line cores-photo tool-2core "24-MP JPEG, taskset -c 0,1"
line cores-photo tool-1core "24-MP JPEG, taskset -c 0"
line cores-photo tool-2core "24-MP JPEG, two cores against one" tool-1core
line cores-large tool "100-MP PNG, all $cores cores"
line cores-large tool-2core "100-MP PNG, taskset -c 0,1"
line cores-large tool-1core "100-MP PNG, taskset -c 0"
line cores-large tool-2core "100-MP PNG, two cores against one" tool-1core
line cores-batch batch-tool "60 JPEGs, all $cores cores"
line cores-batch batch-tool-2core "60 JPEGs, taskset -c 0,1"
line cores-batch batch-tool-1core "60 JPEGs, taskset -c 0"
line cores-batch batch-tool-2core "60 JPEGs, two cores against one" batch-tool-1core
echo

echo "memory of xargs rows: the largest single process (what /usr/bin/time reports for a process tree)"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
"$micro" --benchmark_repetitions="$runs" --benchmark_report_aggregates_only=true
