#!/usr/bin/env bash
# Checks the Windows plug-in with objdump: a 32-bit x86 PE DLL whose only export is the
# undecorated xImportEntry and whose imports are system DLLs only (no C or C++ runtime or
# threading DLL of the compiler).
set -euo pipefail
dll=${1:?usage: check_dll.sh ImporterQDX.dll}
dump=$(i686-w64-mingw32-objdump -p "$dll")
fail() { echo "check_dll: $dll: $*" >&2; exit 1; }
grep -q "file format pei-i386" <<<"$dump" || fail "not a 32-bit x86 PE image"
chars=$(awk '/^Characteristics/ {print $2; exit}' <<<"$dump")
[ -n "$chars" ] && (( chars & 0x2000 )) || fail "not a DLL (characteristics ${chars:-missing})"
grep -q "^Magic[[:space:]]*010b" <<<"$dump" || fail "not a PE32 (32-bit) optional header"
exports=$(awk '/^\[Ordinal\/Name Pointer\] Table/ {on = 1; next} on && /^[[:space:]]*\[/ {print $NF; next} on {on = 0}' <<<"$dump")
[ "$exports" = "xImportEntry" ] || fail "exports are '$(tr '\n' ' ' <<<"$exports")', not xImportEntry alone"
allowed=" kernel32.dll msvcrt.dll shlwapi.dll user32.dll advapi32.dll ws2_32.dll ntdll.dll "
while read -r name; do
  lower=$(tr 'A-Z' 'a-z' <<<"$name")
  case $allowed in *" $lower "*) ;; *) fail "imports $name, which is not a system DLL" ;; esac
done < <(awk '/DLL Name:/ {print $3}' <<<"$dump")
echo "check_dll: $dll: PE32 i386 DLL, one export (xImportEntry), imports: $(awk '/DLL Name:/ {printf "%s ", $3}' <<<"$dump")"
