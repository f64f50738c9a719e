#!/usr/bin/env bash
# Installs every Debian package that building, running and testing mozario needs.
# Idempotent: installs only what is missing, and refreshes the package lists only then.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-image-formats-plugins qt6-svg-dev qt6-translations-l10n
  libqt6svg6 qt6-qpa-plugins
  libstb-dev libgtest-dev libgmock-dev libbenchmark-dev
  fonts-noto-cjk
  # tests
  icoutils python3-pil imagemagick xvfb xdotool xclip x11-utils
  desktop-file-utils appstream
  clang-14 libclang-rt-14-dev
  time  # bench/run.sh: peak memory
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup-deps: all packages present"
  exit 0
fi

echo "setup-deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
