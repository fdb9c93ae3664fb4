#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test, benchmark and run.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends \
  build-essential cmake ninja-build pkg-config g++-multilib \
  libgtest-dev libgmock-dev libbenchmark-dev \
  libmpg123-dev libmp3lame-dev libspng-dev libcli11-dev nlohmann-json3-dev \
  clang clang-tidy libclang-rt-14-dev vpx-tools python3 dpkg-dev
