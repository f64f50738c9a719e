#!/usr/bin/env bash
# Installs what is missing, builds the program and opens its window.
# Any arguments are passed on to the program (e.g. a picture to open).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup-deps.sh build
cmake --preset app
cmake --build --preset app -j "$(nproc 2>/dev/null || echo 2)" --target mozario
exec build/app/app/mozario "$@"
