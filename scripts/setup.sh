#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test, benchmark and run, for 64-bit
# Linux, 32-bit x86 Linux and the 32-bit Windows cross-build, and fetches the Debian sources of
# the libraries the Windows build compiles itself.
set -euo pipefail
cd "$(dirname "$0")/.."
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO dpkg --add-architecture i386
bash scripts/windows/deb_src.sh
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends \
  build-essential cmake ninja-build pkg-config g++-multilib \
  libgtest-dev libgmock-dev libbenchmark-dev \
  libmpg123-dev libmp3lame-dev libspng-dev libcli11-dev nlohmann-json3-dev \
  clang clang-tidy libclang-rt-14-dev vpx-tools python3 \
  libmpg123-dev:i386 libmp3lame-dev:i386 libspng-dev:i386 \
  libgtest-dev:i386 libgmock-dev:i386 libbenchmark-dev:i386 \
  mingw-w64 g++-mingw-w64-i686 binutils-mingw-w64-i686 libz-mingw-w64-dev \
  wine wine32:i386 dpkg-dev file xz-utils bzip2 \
  libturbojpeg0-dev mate-backgrounds valgrind libyuv-dev
bash scripts/windows/deps.sh fetch build/windows
