#!/usr/bin/env bash
# Builds the Debian package of mozario and prints its path:
#   scripts/package.sh      -> build/package/package/mozario_VERSION_ARCH.deb
# Installs what is missing, builds the programs with Debian's build flags
# (dpkg-buildflags, all hardening on), packs them with CPack's DEB generator
# (dist/package.cmake) and checks the package with lintian.
# Install it with: sudo apt-get install ./build/package/package/mozario_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup-deps.sh package >&2

build="${MOZARIO_PACKAGE_BUILD:-build/package}"
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
ldflags="$(dpkg-buildflags --get LDFLAGS)"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMOZARIO_BUILD_TESTS=OFF \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >&2
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" >&2

rm -f "$build"/package/mozario_*.deb
cpack -G DEB --config "$build/CPackConfig.cmake" >&2
deb=$(find "$build/package" -maxdepth 1 -name 'mozario_*.deb' -print)
if [ "$(printf '%s\n' "$deb" | grep -c .)" -ne 1 ]; then
  echo "package: cpack made no single mozario_*.deb in $build/package" >&2
  exit 1
fi
lintian --fail-on error,warning "$deb" >&2
echo "$deb"
