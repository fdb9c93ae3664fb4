#!/usr/bin/env bash
# The Windows build's libraries, compiled from Debian's own source packages for
# i686-w64-mingw32: libmpg123 (the plug-in), lame, spng and GoogleTest (the tool and the tests).
#
#   deps.sh fetch DIR   downloads and unpacks the sources into DIR/deps/src (needs the deb-src
#                       entries of scripts/windows/deb_src.sh)
#   deps.sh build DIR   builds static libraries into DIR/deps/prefix (fetching first if needed)
#
# Both steps are cached: a package whose stamp file exists is not fetched or built again.
set -euo pipefail
step=${1:?usage: deps.sh fetch|build DIR}
dir=$(mkdir -p "${2:?usage: deps.sh fetch|build DIR}" && cd "$2" && pwd)
src=$dir/deps/src
prefix=$dir/deps/prefix
host=i686-w64-mingw32
jobs=${QDX_JOBS:-$(nproc)}
packages="mpg123 lame libspng googletest"
# Every 32-bit x86 build computes floating point in SSE2 registers, not on the x87 unit.
cflags="-O2 -msse2 -mfpmath=sse"

# The value of a .dsc field (the first line after "Field:" up to the next unindented line).
dsc_files() {  # dsc -> "sha256 size name" lines of the Checksums-Sha256 field
  awk '/^Checksums-Sha256:/ {on = 1; next} /^[^ ]/ {on = 0} on && NF == 3 {print}' "$1"
}

fetch_one() {
  local pkg=$1
  [ -f "$src/$pkg.stamp" ] && return 0
  mkdir -p "$src/download"
  # apt-get source can answer nonzero when an upstream signature file listed in the .dsc is
  # not on the mirror even though everything else arrived; the checksums below decide.
  (cd "$src/download" && apt-get source --download-only -q "$pkg" >"$src/$pkg.log" 2>&1) || true
  local dsc
  dsc=$(ls "$src/download/${pkg}"_*.dsc 2>/dev/null | sort -V | tail -n 1)
  [ -n "$dsc" ] || { echo "deps: no source package for $pkg (see $src/$pkg.log)" >&2; exit 1; }
  local orig="" debian="" sum size name
  while read -r sum size name; do
    case $name in
      *.asc) continue ;;  # upstream signature: optional, and not needed to unpack
    esac
    local f=$src/download/$name
    [ -f "$f" ] || { echo "deps: $name missing after apt-get source" >&2; exit 1; }
    [ "$(stat -c %s "$f")" = "$size" ] || { echo "deps: $name has the wrong size" >&2; exit 1; }
    echo "$sum  $f" | sha256sum -c --quiet - || { echo "deps: $name checksum mismatch" >&2; exit 1; }
    case $name in
      *.orig.tar.*) orig=$f ;;
      *.debian.tar.*) debian=$f ;;
    esac
  done < <(dsc_files "$dsc")
  [ -n "$orig" ] && [ -n "$debian" ] || { echo "deps: $dsc is not a 3.0 (quilt) source" >&2; exit 1; }
  # Unpack as dpkg-source would: the upstream tree, the debian/ folder, then its patch series.
  rm -rf "$src/$pkg"
  mkdir -p "$src/$pkg"
  tar -xf "$orig" -C "$src/$pkg" --strip-components=1
  tar -xf "$debian" -C "$src/$pkg"
  if [ -f "$src/$pkg/debian/patches/series" ]; then
    local patch
    while read -r patch _; do
      case $patch in '' | '#'*) continue ;; esac
      patch -d "$src/$pkg" -p1 -s -N <"$src/$pkg/debian/patches/$patch"
    done <"$src/$pkg/debian/patches/series"
  fi
  echo "$(basename "$dsc")" >"$src/$pkg.stamp"
}

build_mpg123() {
  local b=$dir/deps/build/mpg123
  rm -rf "$b" && mkdir -p "$b"
  (cd "$b" && "$src/mpg123/configure" --host=$host --prefix="$prefix" --enable-static \
    --disable-shared --disable-modules --with-audio=dummy --enable-network=no \
    CFLAGS="$cflags" >config.out 2>&1 &&
    make -j "$jobs" src/libmpg123/libmpg123.la >make.out 2>&1 &&
    make install-libLTLIBRARIES install-pkgconfigDATA install-includeHEADERS install-nodist_includeHEADERS \
      lib_LTLIBRARIES=src/libmpg123/libmpg123.la pkgconfig_DATA=libmpg123.pc nodist_include_HEADERS=src/libmpg123/mpg123.h >>make.out 2>&1)
  # The static library needs the path functions of shlwapi.
  sed -i 's/^Libs: .*/& -lshlwapi/' "$prefix/lib/pkgconfig/libmpg123.pc"
}

build_lame() {
  local b=$dir/deps/build/lame
  rm -rf "$b" && mkdir -p "$b"
  (cd "$b" && "$src/lame/configure" --host=$host --prefix="$prefix" --enable-static \
    --disable-shared --disable-frontend --disable-decoder --disable-analyzer-hooks \
    CFLAGS="$cflags" >config.out 2>&1 &&
    make -j "$jobs" -C libmp3lame >make.out 2>&1 && make -C libmp3lame install >>make.out 2>&1 &&
    make -C include install >>make.out 2>&1)
  mkdir -p "$prefix/lib/pkgconfig"
  cat >"$prefix/lib/pkgconfig/lame.pc" <<PC
prefix=$prefix
Name: lame
Description: MP3 encoding library
Version: 3.100
Libs: -L\${prefix}/lib -lmp3lame
Cflags: -I\${prefix}/include
PC
}

build_libspng() {
  # One C file; zlib comes from Debian's mingw zlib package.
  local b=$dir/deps/build/libspng
  rm -rf "$b" && mkdir -p "$b" "$prefix/lib/pkgconfig" "$prefix/include"
  $host-gcc-posix $cflags -DSPNG_STATIC -c "$src/libspng/spng/spng.c" -o "$b/spng.o"
  $host-ar rcs "$prefix/lib/libspng.a" "$b/spng.o"
  cp "$src/libspng/spng/spng.h" "$prefix/include/"
  cat >"$prefix/lib/pkgconfig/spng.pc" <<PC
prefix=$prefix
Name: spng
Description: PNG decoding and encoding
Version: 0.7.3
Libs: -L\${prefix}/lib -lspng -lz
Cflags: -I\${prefix}/include -DSPNG_STATIC
PC
}

build_googletest() {
  local b=$dir/deps/build/googletest
  rm -rf "$b"
  cmake -S "$src/googletest" -B "$b" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$(cd "$(dirname "$0")/../.." && pwd)/cmake/i686-w64-mingw32.cmake" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON \
    >"$b.config.out" 2>&1
  cmake --build "$b" -j "$jobs" >"$b.make.out" 2>&1
  cmake --install "$b" >>"$b.make.out" 2>&1
}

for pkg in $packages; do fetch_one "$pkg"; done
[ "$step" = fetch ] && exit 0
[ "$step" = build ] || { echo "deps: unknown step $step" >&2; exit 2; }
mkdir -p "$prefix/include" "$dir/deps/build"
# The header-only libraries come from the build machine's Debian packages.
ln -sfn /usr/include/CLI "$prefix/include/CLI"
ln -sfn /usr/include/nlohmann "$prefix/include/nlohmann"
for pkg in $packages; do
  stamp=$prefix/$pkg.stamp
  if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$(cat "$src/$pkg.stamp")" ]; then
    echo "deps: building $pkg" >&2
    if ! "build_$pkg"; then
      echo "deps: $pkg failed; logs in $dir/deps/build" >&2
      exit 1
    fi
    cp "$src/$pkg.stamp" "$stamp"
  fi
done
