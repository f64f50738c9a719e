#!/usr/bin/env bash
# Installs the Debian packages that mozario needs for one purpose:
#   scripts/setup-deps.sh build   building and running the program (the default)
#   scripts/setup-deps.sh test    the above, and every tool the tests use
#   scripts/setup-deps.sh fuzz    the above, and clang with libFuzzer
#   scripts/setup-deps.sh bench   the build, and the peers and inputs of bench/run.sh
#   scripts/setup-deps.sh package the build, and what makes and checks the Debian package
# Idempotent: installs only what is missing, and refreshes the package lists only then.
set -euo pipefail

build_packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-image-formats-plugins qt6-svg-dev qt6-translations-l10n
  libqt6svg6 qt6-qpa-plugins
  libstb-dev
  libjpeg62-turbo-dev libpng-dev zlib1g-dev   # the streaming readers of large JPEG and PNG files
  libheif-dev libjxl-dev   # HEIC/HEIF/AVIF and JPEG XL (their decoders come as their dependencies)
  libopenjp2-7-dev         # JPEG 2000, the elements of old .icns files
  libtiff-dev              # to route the warnings of the libtiff that Qt's TIFF reader uses
  fonts-noto-cjk
)
test_packages=(
  libgtest-dev libgmock-dev
  qt6-base-private-dev   # the window system's input queue, for input that arrives while a picture loads
  icoutils python3-pil imagemagick xvfb xdotool xclip x11-utils
  icnsutils chromium   # outside readers of the .icns files and of the favicon set (a real browser)
  desktop-file-utils appstream
  libheif-examples libavif-bin libjxl-tools   # HEIC, AVIF and JPEG XL fixtures
  libopenjp2-tools                            # opj_compress: the JPEG 2000 fixtures
  colord-data icc-profiles-free               # colour profiles for the colour-managed fixtures
  clang-14 libclang-rt-14-dev   # the sanitizer suite's leak checks and the fuzzer
  dpkg-dev file lintian   # the package test: dpkg-shlibdeps (which CPack runs on what file finds) and lintian
  man-db bash-completion libglib2.0-bin   # the manual pages, the completion, gio's MIME types
  librsvg2-bin   # rsvg-convert: an outside rendering of the SVG entries drawn at each size
  x11-apps libxcursor1   # xcursorgen and libXcursor: outside writer and reader of the X cursors
  libgdk-pixbuf-2.0-0 libgtk-3-0   # gdk-pixbuf's ICO loader and GTK's X cursors: outside readers for --check
  aapt   # aapt2 compile: the Android build's reader of the android folder's res
)
fuzz_packages=(
  clang-14 libclang-rt-14-dev
)
package_packages=(
  dpkg-dev file   # dpkg-shlibdeps and dpkg-buildflags; CPack finds the binaries with file
  lintian
)
bench_packages=(
  libbenchmark-dev imagemagick
  time   # peak memory
  libvips-tools   # a peer: vipsthumbnail --linear
  python3-skimage   # photographs for the inputs (its data folder)
  libjpeg-turbo-progs   # djpeg: the floor of a JPEG conversion, one full decode
)

purpose="${1:-build}"
case "$purpose" in
  build) packages=("${build_packages[@]}") ;;
  test)  packages=("${build_packages[@]}" "${test_packages[@]}") ;;
  fuzz)  packages=("${build_packages[@]}" "${fuzz_packages[@]}") ;;
  bench) packages=("${build_packages[@]}" "${bench_packages[@]}") ;;
  package) packages=("${build_packages[@]}" "${package_packages[@]}") ;;
  *) echo "setup-deps: unknown purpose '$purpose' (build, test, fuzz, bench or package)" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup-deps: all packages for '$purpose' present"
  exit 0
fi

echo "setup-deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get -o DPkg::Lock::Timeout=600 update -qq
$SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
