#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
#   scripts/test.sh              the normal build (warnings are errors)
#   scripts/test.sh --sanitize   the same under AddressSanitizer + UndefinedBehaviorSanitizer
set -euo pipefail
cd "$(dirname "$0")/.."

kind=release
if [ "${1:-}" = "--sanitize" ]; then kind=asan; fi

bash scripts/setup-deps.sh

jobs=$(nproc 2>/dev/null || echo 2)
build="build/$kind"
options=(-G Ninja -DMOZARIO_WERROR=ON -DMOZARIO_BUILD_TESTS=ON)
if [ "$kind" = asan ]; then
  options+=(-DCMAKE_BUILD_TYPE=Debug -DMOZARIO_SANITIZE=ON)
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1"
  export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
else
  options+=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
fi

cmake -S . -B "$build" "${options[@]}"
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure --timeout 600 -j "$jobs"
