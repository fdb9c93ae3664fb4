#!/usr/bin/env bash
# Reads the project's own clips with the Windows tool and plug-in under wine and with the Linux
# build, and fails unless they agree: file information and every frame byte for byte, audio
# within 1e-6 of full scale (libmpg123 takes other code paths on other processors). Then, under
# wine only: a clip and outputs with non-ASCII names, and audio written to a pipe (whole, and
# "Broken pipe" with status 4 when the reader stops early).
#
#   compare.sh LINUX_QDX WINDOWS_DIR     (WINDOWS_DIR holds qdx.exe and ImporterQDX.dll)
#
# WINEPREFIX and WINEDEBUG are taken from the environment.
set -euo pipefail
linux=${1:?usage: compare.sh LINUX_QDX WINDOWS_DIR}
win_dir=${2:?usage: compare.sh LINUX_QDX WINDOWS_DIR}
win() { wine "$win_dir/qdx.exe" "$@"; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "compare: $*" >&2; exit 1; }

# Two clips: the demo (VP6 with alpha, stereo 44.1 kHz MP3) and its pictures encoded again with
# Huffman tokens, profile 0, another quantiser and another audio bitrate.
"$linux" demo -q -o "$work/demo" >/dev/null
"$linux" encode -q "$work/demo/source.y4m" --audio "$work/demo/source_chord.wav" \
  --audio-bitrate 64 --huffman --profile 0 --quantizer 30 -o "$work/huffman.qdx"
clips=("$work/demo/demo.qdx" "$work/huffman.qdx")

# Interleaved float samples of two WAV files agree within the tolerance, headers byte for byte.
same_audio() {
  python3 - "$1" "$2" <<'EOF'
import struct, sys
def split(path):
    b = open(path, 'rb').read()
    i = 12
    while i + 8 <= len(b):
        n = struct.unpack('<I', b[i + 4:i + 8])[0]
        if b[i:i + 4] == b'data':
            return b[:i + 8], b[i + 8:i + 8 + n]
        i += 8 + n + (n & 1)
    sys.exit(path + ': no data chunk')
ha, da = split(sys.argv[1])
hb, db = split(sys.argv[2])
if ha != hb or len(da) != len(db):
    sys.exit('the WAV headers or lengths differ')
fa = struct.unpack('<%df' % (len(da) // 4), da)
fb = struct.unpack('<%df' % (len(db) // 4), db)
worst = max((abs(x - y) for x, y in zip(fa, fb)), default=0.0)
print('%d samples, largest difference %.3g' % (len(fa), worst))
sys.exit(0 if worst <= 1e-6 else 'audio differs by %.3g' % worst)
EOF
}

for clip in "${clips[@]}"; do
  name=$(basename "$clip" .qdx)
  out=$work/out-$name
  mkdir -p "$out/linux" "$out/windows"
  "$linux" info --json "$clip" >"$out/linux/info.json"
  win info --json "$clip" >"$out/windows/info.json"
  cmp -s "$out/linux/info.json" "$out/windows/info.json" || fail "$name: file information differs"
  "$linux" frames -q --format bgra "$clip" -o "$out/linux/frames"
  win frames -q --format bgra "$clip" -o "$out/windows/frames"
  diff -r -q "$out/linux/frames" "$out/windows/frames" >/dev/null || fail "$name: frames differ"
  "$linux" audio -q "$clip" -o "$out/linux/audio.wav"
  win audio -q "$clip" -o "$out/windows/audio.wav"
  echo "compare: $name: information and $(ls "$out/linux/frames" | wc -l) frames equal, audio:" \
    "$(same_audio "$out/linux/audio.wav" "$out/windows/audio.wav")"
done

# Non-ASCII names for the clip and the outputs, through the UTF-16 calls.
clip=${clips[0]}
odd=$work/"clé été 日本"
mkdir -p "$odd"
cp "$clip" "$odd/clip ñ.qdx"
win info --json "$odd/clip ñ.qdx" >/dev/null || fail "a non-ASCII clip name does not open"
win frame -q --time 1 "$odd/clip ñ.qdx" -o "$odd/image ü.png"
"$linux" frame -q --time 1 "$clip" -o "$work/image.png"
cmp -s "$work/image.png" "$odd/image ü.png" || fail "the frame written to a non-ASCII name differs"
win audio -q "$odd/clip ñ.qdx" -o "$odd/sound ö.wav"
cmp -s "$work/out-demo/windows/audio.wav" "$odd/sound ö.wav" ||
  fail "the audio written to a non-ASCII name differs"
echo "compare: non-ASCII clip and output names: the same bytes"


# Standard output into a pipe: whole; and a reader that stops early is a broken pipe.
win audio -q "$clip" -o - | cat >"$work/piped.wav"
cmp -s "$work/out-demo/windows/audio.wav" "$work/piped.wav" || fail "audio through a pipe differs"
set +o pipefail
status=$( (win audio -q "$clip" -o - 2>"$work/stderr"; echo $? >"$work/status") | head -c 100 |
  wc -c)
set -o pipefail
[ "$status" = 100 ] && [ "$(cat "$work/status")" = 4 ] &&
  grep -q "standard output: cannot be written: Broken pipe" "$work/stderr" ||
  fail "a closed pipe gave status $(cat "$work/status"): $(cat "$work/stderr")"
echo "compare: audio through a pipe: the same bytes; a reader that stops early: Broken pipe, status 4"
