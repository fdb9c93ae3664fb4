#!/usr/bin/env bash
# Builds everything with warnings as errors and runs every test: optimised with the best pixel
# table of this processor, then again with the scalar table (QDX_CPU_MASK=0) and with the SSE2
# one (QDX_CPU_MASK=1), once under AddressSanitizer and UndefinedBehaviorSanitizer (the thread
# tests also under ThreadSanitizer), once as a 32-bit x86 Linux build; clang-tidy over every
# source; the 32-bit Windows build, its tests run under wine, and its tool's outputs compared
# with the Linux build's. Exits nonzero on any failure or finding.
#
# The work runs as two lanes at once, so that both processors stay busy through the parts that
# use one (configure steps, links, the last tests of a run, wine's start, the libraries'
# configure scripts): the 64-bit lane (optimised, sanitizers) prints as it goes; the other lane
# (Windows, 32-bit Linux, clang-tidy) writes build/ci/other.log, printed when it ends. Every
# phase prints a line "== NAME: N s (at T s)" with its time and the time since the start.
#
#   scripts/test.sh            both lanes, then the comparison of the Windows and Linux tools
#   scripts/test.sh --other    the second lane alone (what the first one starts in the background)
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
# The start of the whole run, shared with the second lane.
export QDX_CI_START=${QDX_CI_START:-$EPOCHSECONDS}
start=$QDX_CI_START

# phase NAME COMMAND...: runs COMMAND and prints how long it took.
phase() {
  local name=$1 t=$EPOCHSECONDS
  shift
  "$@"
  echo "== $name: $((EPOCHSECONDS - t)) s (at $((EPOCHSECONDS - start)) s)"
}
configure() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DQDX_WERROR=ON -DQDX_BUILD_TESTS=ON "$@"
}
# Every test has ten minutes (ctest --timeout, timeout for the thread tests): a hang fails the
# run instead of stalling it.
ctest_run() {
  ctest --test-dir "$1" --timeout 600 --output-on-failure --no-tests=error -j "$jobs"
}
# The Linux suites: each build's tests have a temporary folder of their own (TMPDIR), since the
# lanes run two suites at once and a test may give its file a fixed name there.
tests() {
  mkdir -p "$1/tmp"
  TMPDIR=$PWD/$1/tmp ctest_run "$1"
}
build() {
  local dir=$1
  shift
  configure "$dir" "$@"
  cmake --build "$dir" -j "$jobs"
}
masked_tests() {
  QDX_CPU_MASK=$1 tests build/release
}

# The sanitizer builds optimise lightly and keep line tables only: half the compile time of -O2 -g,
# and their reports still name file and line.
light=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG")
# The thread tests once more under ThreadSanitizer: only their executables are built, and any
# report fails the run.
tsan_tests=(tests/vp6/threads/test_vp6_threads tests/plugin/threads/test_plugin_threads
  tests/vp6enc/threads/test_vp6enc_threads)
tsan_build() {
  configure build/tsan -DQDX_TSAN=ON "${light[@]}" -DQDX_BUILD_BENCH=OFF
  cmake --build build/tsan -j "$jobs" --target ImporterQDX "${tsan_tests[@]##*/}"
}
tsan_run() {
  local t
  mkdir -p build/tsan/tmp
  for t in "${tsan_tests[@]}"; do
    TMPDIR=$PWD/build/tsan/tmp QDX_PLUGIN="$PWD/build/tsan/shell/ImporterQDX.so" \
      TSAN_OPTIONS="halt_on_error=1 exitcode=66" timeout 600 "build/tsan/$t"
  done
}
windows_tests() {
  rm -rf build/windows/wineprefix
  WINEPREFIX=$PWD/build/windows/wineprefix WINEDEBUG=-all wineboot -i >/dev/null 2>&1 || true
  WINEPREFIX=$PWD/build/windows/wineprefix WINEDEBUG=-all ctest_run build/windows/qdx
}

# The second lane: the Windows DLL, the tool and the test suite, cross-built and run under wine
# in a fresh prefix (its libraries' serial configure scripts come first, while the first lane
# compiles); 32-bit x86 Linux with the i386 packages; clang-tidy, whose files spread evenly over
# the processors, last.
other_lane() {
  phase "windows build" env QDX_WINDOWS_TESTS=ON QDX_JOBS="$jobs" \
    bash scripts/windows.sh build/windows
  phase "windows tests (wine)" windows_tests
  phase "linux32 build" build build/linux32 -DCMAKE_TOOLCHAIN_FILE=cmake/i686-linux.cmake \
    -DCMAKE_BUILD_TYPE=Release -DQDX_BUILD_BENCH=OFF
  phase "linux32 tests" tests build/linux32
  phase "clang-tidy" bash scripts/tidy.sh build/tidy
}
if [[ ${1:-} == --other ]]; then
  other_lane
  exit 0
fi

mkdir -p build/ci
other_log=build/ci/other.log
# setsid: the lane leads a process group of its own, so that a failure here stops all of it.
setsid bash "$0" --other >"$other_log" 2>&1 </dev/null &
other=$!
trap 'kill -- -"$other" 2>/dev/null || true' EXIT

phase "release build" build build/release -DCMAKE_BUILD_TYPE=Release -DQDX_BUILD_BENCH=ON
phase "release tests" tests build/release
for mask in 0 1; do
  phase "release tests, QDX_CPU_MASK=$mask" masked_tests "$mask"
done
phase "sanitize build" build build/sanitize "${light[@]}" -DQDX_SANITIZE=ON -DQDX_BUILD_BENCH=OFF
phase "sanitize tests" tests build/sanitize
phase "tsan build" tsan_build
phase "tsan tests" tsan_run

echo "== waiting for the other lane (at $((EPOCHSECONDS - start)) s)"
status=0
wait "$other" || status=$?
trap - EXIT
echo "---- other lane (windows, linux32, clang-tidy): $other_log"
cat "$other_log"
echo "---- end of the other lane"
if [[ $status -ne 0 ]]; then
  echo "test.sh: the other lane failed (exit status $status)" >&2
  exit "$status"
fi

# The Windows tool and plug-in against the Linux build on the project's own clips (seconds).
phase "windows compare" env WINEPREFIX="$PWD/build/windows/wineprefix" WINEDEBUG=-all \
  bash scripts/windows/compare.sh "$PWD/build/release/cli/qdx" "$PWD/build/windows"
# Why the groups skipped there did not run.
grep -h "^skipped on Windows" build/windows/qdx/Testing/Temporary/LastTest.log || true
echo "== test.sh: all done in $((EPOCHSECONDS - start)) s"
