#!/usr/bin/env bash
# Builds the fuzz targets (clang, AddressSanitizer and UndefinedBehaviorSanitizer) and runs
# each for N seconds (default 60): scripts/fuzz.sh [SECONDS] [TARGET...]
# Targets: vp6_decode container_scan plugin. FUZZ_JOBS=n runs n fuzzing processes per target.
# New inputs go to build/fuzz/work/TARGET (seeded from fuzz/corpus/TARGET), crashes to
# build/fuzz/artifacts/TARGET. Exits nonzero when any target found a crash, leak or timeout.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(vp6_decode container_scan plugin)
jobs=${FUZZ_JOBS:-1}
root=$(pwd)
build=$root/build/fuzz

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DQDX_BUILD_FUZZ=ON -DQDX_SANITIZE=ON \
  -DQDX_BUILD_TESTS=OFF -DQDX_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target ImporterQDX fuzz_make_seeds \
  $(printf 'fuzz_%s ' "${targets[@]}")

status=0
for t in "${targets[@]}"; do
  work="$build/work/$t"
  art="$build/artifacts/$t"
  mkdir -p "$work" "$art"
  cp -n "$root"/fuzz/corpus/"$t"/* "$work"/ 2>/dev/null || true
  echo "== $t: ${seconds}s, $jobs job(s)"
  args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536
        -artifact_prefix="$art/" -print_final_stats=1)
  for d in "$root"/fuzz/"$t"/*.dict; do
    [ -f "$d" ] && args+=(-dict="$d")
  done
  if [ "$jobs" -gt 1 ]; then
    args+=(-jobs="$jobs" -workers="$jobs")
  fi
  # Parallel jobs write their logs (fuzz-N.log) into the working directory: the build dir.
  if ! (cd "$build" && "$build/fuzz/$t/fuzz_$t" "${args[@]}" "$work" > "$build/fuzz-$t.log" 2>&1); then
    status=1
  fi
  if ls "$art"/{crash,leak,timeout,oom}-* >/dev/null 2>&1; then
    echo "   findings in $art:"; ls "$art"
    status=1
  fi
  grep -E '^(stat::number_of_executed_units|stat::new_units_added)' "$build/fuzz-$t.log" || true
done
exit $status
