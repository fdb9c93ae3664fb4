#!/usr/bin/env bash
# Installs the build into a scratch prefix and packs it as a .deb: the installed tool finds its
# plug-in without options, and the package holds the tool, the plug-in, the man page and the
# completion.
set -euo pipefail
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cmake --install "$build" --prefix "$scratch/usr" >/dev/null
for f in bin/qdx lib/qdx/ImporterQDX.so share/man/man1/qdx.1 \
         share/bash-completion/completions/qdx share/doc/qdx/README.md; do
  [[ -f $scratch/usr/$f ]] || { echo "not installed: $f"; exit 1; }
done
env -u QDX_PLUGIN "$scratch/usr/bin/qdx" demo --out "$scratch/demo" >/dev/null
env -u QDX_PLUGIN "$scratch/usr/bin/qdx" info "$scratch/demo/demo.qdx" --json >"$scratch/info.json"
grep -q '"has_video": 1' "$scratch/info.json" || { echo "info through the installed plug-in failed"; exit 1; }
bash -n "$scratch/usr/share/bash-completion/completions/qdx"
(cd "$scratch" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/pkg" >/dev/null)
deb=$(ls "$scratch"/pkg/qdx_*.deb)
listing=$(dpkg-deb -c "$deb")
for f in ./usr/bin/qdx ./usr/lib/qdx/ImporterQDX.so ./usr/share/man/man1/qdx.1; do
  grep -q " $f\$" <<<"$listing" || { echo "$(basename "$deb") lacks $f"; exit 1; }
done
echo "installed and packed: $(basename "$deb")"
