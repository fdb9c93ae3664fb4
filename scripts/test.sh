#!/usr/bin/env bash
# Builds everything with warnings as errors and runs every test: optimised with the best pixel
# table of this processor, then again with the scalar table (QDX_CPU_MASK=0) and with the SSE2
# one (QDX_CPU_MASK=1), once under AddressSanitizer and UndefinedBehaviorSanitizer (the thread
# tests also under ThreadSanitizer), once as a 32-bit x86 Linux build; then clang-tidy over every
# source; then the 32-bit Windows build, its tests run under wine, and its tool's outputs compared
# with the Linux build's. Exits nonzero on any failure or finding.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
# Every test has ten minutes (ctest --timeout, timeout for the thread tests): a hang fails the
# run instead of stalling it.
run() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DQDX_WERROR=ON -DQDX_BUILD_TESTS=ON "$@"
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --timeout 600 --output-on-failure --no-tests=error -j "$jobs"
}
run build/release -DCMAKE_BUILD_TYPE=Release -DQDX_BUILD_BENCH=ON
for mask in 0 1; do
  QDX_CPU_MASK=$mask ctest --test-dir build/release --timeout 600 --output-on-failure --no-tests=error -j "$jobs"
done
# The sanitizer builds optimise lightly and keep line tables only: half the compile time of -O2 -g,
# and their reports still name file and line.
light=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG")
run build/sanitize "${light[@]}" -DQDX_SANITIZE=ON -DQDX_BUILD_BENCH=OFF
# The thread tests once more under ThreadSanitizer: only their executables are built, and any
# report fails the run.
tsan_tests=(tests/vp6/threads/test_vp6_threads tests/plugin/threads/test_plugin_threads
  tests/vp6enc/threads/test_vp6enc_threads)
cmake -S . -B build/tsan -G Ninja -DQDX_WERROR=ON -DQDX_BUILD_TESTS=ON -DQDX_TSAN=ON \
  "${light[@]}" -DQDX_BUILD_BENCH=OFF
cmake --build build/tsan -j "$jobs" --target ImporterQDX "${tsan_tests[@]##*/}"
for t in "${tsan_tests[@]}"; do
  QDX_PLUGIN="$PWD/build/tsan/shell/ImporterQDX.so" TSAN_OPTIONS="halt_on_error=1 exitcode=66" \
    timeout 600 "build/tsan/$t"
done
bash scripts/tidy.sh build/tidy
# 32-bit x86 Linux with the i386 packages.
run build/linux32 -DCMAKE_TOOLCHAIN_FILE=cmake/i686-linux.cmake -DCMAKE_BUILD_TYPE=Release \
  -DQDX_BUILD_BENCH=OFF
# The Windows DLL, the tool and the test suite, cross-built and run under wine in a fresh prefix.
QDX_WINDOWS_TESTS=ON QDX_JOBS=$jobs bash scripts/windows.sh build/windows
rm -rf build/windows/wineprefix
WINEPREFIX=$PWD/build/windows/wineprefix WINEDEBUG=-all wineboot -i >/dev/null 2>&1 || true
WINEPREFIX=$PWD/build/windows/wineprefix WINEDEBUG=-all \
  ctest --test-dir build/windows/qdx --timeout 600 --output-on-failure --no-tests=error -j "$jobs"
# The Windows tool and plug-in against the Linux build on the project's own clips (seconds).
WINEPREFIX=$PWD/build/windows/wineprefix WINEDEBUG=-all \
  bash scripts/windows/compare.sh "$PWD/build/release/cli/qdx" "$PWD/build/windows"
# Why the groups skipped there did not run.
grep -h "^skipped on Windows" build/windows/qdx/Testing/Temporary/LastTest.log || true
