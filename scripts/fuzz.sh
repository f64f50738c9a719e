#!/usr/bin/env bash
# Builds the picture fuzzer with clang-14, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs it for a bounded time.
#   scripts/fuzz.sh [seconds] [extra libFuzzer options...]   (default 60 s)
# Environment: MOZARIO_FUZZ_BUILD (build folder, default build/fuzz),
#              MOZARIO_FUZZ_JOBS (parallel fuzzing processes, default 1),
#              MOZARIO_FUZZ_TARGET (fuzz_picture, the default; fuzz_icocheck:
#              the icon checker of mozario-convert --check and --extract, from
#              the icon, cursor and .icns seeds in fuzz/corpus-icocheck; or
#              fuzz_jpeg2000: the JPEG 2000 decoder of .icns elements, from
#              the seeds in fuzz/corpus-jpeg2000).
# New inputs go to the build folder's corpus, next to the seeds in fuzz/corpus;
# a crash, leak, timeout or out-of-memory input is written to its artifacts
# folder and fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
shift || true
build="${MOZARIO_FUZZ_BUILD:-build/fuzz}"
jobs="${MOZARIO_FUZZ_JOBS:-1}"
target="${MOZARIO_FUZZ_TARGET:-fuzz_picture}"

bash scripts/setup-deps.sh fuzz

# The "fuzz" preset: clang-14, libFuzzer, the sanitizers. clang warns about
# sign conversions that gcc (the CI build) does not; they are not errors there.
cmake --preset fuzz -B "$build"
cmake --build "$build" --target "$target" -j "$(nproc 2>/dev/null || echo 2)"

work="$build/corpus"
artifacts="$build/artifacts"
if [ "$target" != fuzz_picture ]; then
  work="$build/corpus-$target"
  artifacts="$build/artifacts-$target"
fi
mkdir -p "$work" "$artifacts"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:allocator_may_return_null=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$PWD/fuzz/ubsan.supp"
export QT_QPA_PLATFORM=offscreen

# Icon files reach the bounds of the checker and of the loader's icon reader
# only when they are large: 65,535 directory records are 1 MB, a thousand
# entries of 16.7 million pixels each 2 MB, 300,000 .icns elements 2.4 MB. The
# icon checker takes long inputs from the start (-len_control=0); the picture
# fuzzer may grow to the same length, but begins small and lengthens its
# inputs only as a run goes on, so that its runs stay quick.
max_len=(-max_len=3000000)
if [ "$target" = fuzz_icocheck ]; then max_len=(-max_len=3000000 -len_control=0); fi
options=(-max_total_time="$seconds" -timeout=30 -rss_limit_mb=3072 "${max_len[@]}"
         -artifact_prefix="$artifacts/" -print_final_stats=1)
if [ "$jobs" -gt 1 ]; then
  options+=(-fork="$jobs" -ignore_crashes=0)
fi
seeds=()
if [ "$target" = fuzz_picture ]; then seeds=(fuzz/corpus); fi
if [ "$target" = fuzz_icocheck ]; then seeds=(fuzz/corpus-icocheck); fi
if [ "$target" = fuzz_jpeg2000 ]; then seeds=(fuzz/corpus-jpeg2000); fi
"$build/fuzz/$target" "${options[@]}" "$@" "$work" "${seeds[@]}"
