#!/usr/bin/env bash
# Builds the 32-bit Windows plug-in ImporterQDX.dll and the tool qdx.exe with the mingw-w64 cross
# compilers into DIR (default build/windows), first cross-building the libraries they need from
# Debian's sources (cached in DIR/deps). QDX_WINDOWS_TESTS=ON also builds the test suite.
# The last two lines printed are the paths of the DLL and the tool; beside them
# qdx-<version>-win32.zip holds both with the README.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$(mkdir -p "${1:-build/windows}" && cd "${1:-build/windows}" && pwd)
jobs=${QDX_JOBS:-$(nproc)}
QDX_JOBS=$jobs bash scripts/windows/deps.sh build "$dir"
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$dir/qdx" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/i686-w64-mingw32.cmake" \
  -DQDX_WINDOWS_DEPS="$dir/deps/prefix" -DCMAKE_BUILD_TYPE=Release -DQDX_WERROR=ON \
  -DQDX_BUILD_TESTS="${QDX_WINDOWS_TESTS:-OFF}" -DQDX_BUILD_BENCH=OFF \
  -DCMAKE_CROSSCOMPILING_EMULATOR=wine \
  "${launcher[@]}" >"$dir/configure.log" || { cat "$dir/configure.log"; exit 1; }
cmake --build "$dir/qdx" -j "$jobs"
cp "$dir/qdx/shell/ImporterQDX.dll" "$dir/qdx/cli/qdx.exe" "$dir/"
# The zip users download: the plug-in, the tool and the README.
version=$(sed -n 's/^project(qdx VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
cp README.md "$dir/README.md"
(cd "$dir" && rm -f "qdx-$version-win32.zip" &&
  cmake -E tar cf "qdx-$version-win32.zip" --format=zip ImporterQDX.dll qdx.exe README.md)
echo "$dir/qdx-$version-win32.zip" >&2
echo "$dir/ImporterQDX.dll"
echo "$dir/qdx.exe"
