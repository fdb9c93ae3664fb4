#!/usr/bin/env bash
# Adds source-package entries that mirror the machine's own binary apt sources (the same URIs,
# suites and components, for this release only), so that `apt-get source` finds the libraries
# the Windows build compiles. Writes nothing when the entries are already there.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
out=/etc/apt/sources.list.d/qdx-deb-src.sources
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
[ -n "$codename" ] || { echo "deb_src: no release codename in /etc/os-release" >&2; exit 1; }

# Prints one "URIs|Suites|Components|Signed-By" line per enabled binary entry.
binary_entries() {
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && [ "$f" != "$out" ] || continue
    awk 'function flush() {
           if (types ~ /(^| )deb( |$)/ && enabled != "no" && uris != "")
             print uris "|" suites "|" comps "|" signed
           types = uris = suites = comps = signed = enabled = ""
         }
         /^[ \t]*$/ { flush(); next }
         /^#/ { next }
         { key = $1; sub(/:$/, "", key); $1 = ""; sub(/^ +/, "")
           if (key == "Types") types = $0; else if (key == "URIs") uris = $0
           else if (key == "Suites") suites = $0; else if (key == "Components") comps = $0
           else if (key == "Signed-By") signed = $0; else if (key == "Enabled") enabled = $0 }
         END { flush() }' "$f"
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    awk '$1 == "deb" {
           signed = ""; i = 2
           if ($2 ~ /^\[/) {
             while (i <= NF) { if ($i ~ /^signed-by=/) { signed = $i; sub(/^signed-by=/, "", signed); sub(/\]$/, "", signed) }
                               if ($i ~ /\]$/) { i++; break } i++ }
           }
           uri = $i; suite = $(i + 1); comps = ""
           for (j = i + 2; j <= NF; j++) comps = comps (comps == "" ? "" : " ") $j
           print uri "|" suite "|" comps "|" signed
         }' "$f"
  done
}

entries=""
while IFS='|' read -r uris suites comps signed; do
  keep=""
  for s in $suites; do
    case $s in "$codename" | "$codename"-*) keep="$keep${keep:+ }$s" ;; esac
  done
  [ -n "$keep" ] || continue
  stanza="Types: deb-src
URIs: $uris
Suites: $keep
Components: ${comps:-main}"
  [ -n "$signed" ] && stanza="$stanza
Signed-By: $signed"
  case $entries in *"$stanza"*) continue ;; esac
  entries="$entries${entries:+

}$stanza"
done < <(binary_entries)

[ -n "$entries" ] || { echo "deb_src: no binary apt source for $codename found" >&2; exit 1; }
if [ -f "$out" ] && [ "$(cat "$out")" = "$entries" ]; then exit 0; fi
printf '%s\n' "$entries" | $SUDO tee "$out" >/dev/null
