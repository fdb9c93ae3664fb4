#!/usr/bin/env bash
# Runs clang-tidy-14 with the checks of .clang-tidy over every project source listed in a build
# dir's compile_commands.json and exits nonzero on any finding.
#
#   scripts/tidy.sh [BUILD_DIR] [FILE...]
#
# BUILD_DIR defaults to build/tidy-db; a new one is configured (not built) with clang, the
# fuzz targets included, so that every source has an entry; an existing one is configured
# again so that its database lists the sources added since. FILEs
# limit the run to those sources. TIDY_JOBS sets the parallelism (default: nproc, at most 6).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

build=${1:-build/tidy-db}
[[ $# -gt 0 ]] && shift
case $build in /*) ;; *) build=$root/$build ;; esac

tidy=clang-tidy-14
command -v "$tidy" >/dev/null || { echo "tidy.sh: $tidy not found" >&2; exit 2; }

if [[ ! -f $build/CMakeCache.txt ]]; then
  cc=clang-14 cxx=clang++-14
  command -v "$cxx" >/dev/null || { cc=cc; cxx=c++; }
  CC=$cc CXX=$cxx cmake -S "$root" -B "$build" -G Ninja -DQDX_BUILD_FUZZ=ON \
    -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
else
  # Each folder globs its sources at configure time: configure again so that files added since
  # are in the database.
  cmake -S "$root" -B "$build" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
fi

jobs=${TIDY_JOBS:-$(nproc)}
[[ -z ${TIDY_JOBS:-} && $jobs -gt 6 ]] && jobs=6

# Compiler warnings are the compiler's business (the build has -Werror); here they would turn
# into errors that no check filter can hide, so only the checks' findings count.
# WarningsAsErrors in .clang-tidy makes any finding fail clang-tidy; the count below is kept
# as a second guard.
args=(-p "$build" -quiet -extra-arg=-Wno-error)

# Every project source of the database, the build dirs excluded.
mapfile -t files < <(python3 - "$build/compile_commands.json" "$root" "$@" <<'EOF'
import json, os, sys
db, root, wanted = sys.argv[1], sys.argv[2], [os.path.abspath(f) for f in sys.argv[3:]]
files = sorted({os.path.normpath(os.path.join(e['directory'], e['file'])) for e in json.load(open(db))})
files = [f for f in files if f.startswith(root + '/') and not f.startswith(root + '/build/')]
if wanted:
    missing = [w for w in wanted if w not in files]
    for m in missing:
        print('tidy.sh: not in the compile database: ' + m, file=sys.stderr)
    files = [f for f in files if f in wanted]
print('\n'.join(files))
EOF
)
[[ ${#files[@]} -gt 0 && -n ${files[0]} ]] || { echo "tidy.sh: no sources to check" >&2; exit 2; }
echo "tidy.sh: ${#files[@]} sources, $jobs jobs" >&2

log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
if command -v run-clang-tidy-14 >/dev/null; then
  # run-clang-tidy takes regular expressions; anchor each path so that no other file matches.
  mapfile -t patterns < <(printf '%s\n' "${files[@]}" | sed 's/[.[\*^$()+?{|]/\\&/g; s/^/^/; s/$/$/')
  run-clang-tidy-14 -clang-tidy-binary "$(command -v "$tidy")" -j "$jobs" "${args[@]}" \
    "${patterns[@]}" >"$log" 2>&1 || status=$?
else
  printf '%s\n' "${files[@]}" | xargs -P "$jobs" -n 4 "$tidy" "${args[@]}" "-warnings-as-errors=*" >"$log" 2>&1 || status=$?
fi

sed -i 's/\x1b\[[0-9;]*m//g' "$log"  # clang-tidy colours its output even into a pipe
# Keep the findings and their notes, drop the per-file progress and "N warnings generated".
grep -v -E '^(Running|[0-9]+ warnings? (and [0-9]+ errors? )?generated|Suppressed [0-9]+ warnings|Use -header-filter|\S*clang-tidy-14 |Enabled checks:)' "$log" | grep -v '^$' || true
findings=$(grep -c -E '(error|warning): .*\[[a-zA-Z0-9.,-]+\]$' "$log" || true)
if [[ $status -ne 0 || $findings -ne 0 ]]; then
  echo "tidy.sh: $findings findings (clang-tidy exit status $status)" >&2
  exit 1
fi
echo "tidy.sh: clean" >&2
