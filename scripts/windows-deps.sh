#!/usr/bin/env bash
# Builds the Windows (MinGW-w64) static libraries that Debian has no Windows package of, from
# Debian's own sources: libpng, libjpeg-turbo and expat from their source packages (apt-get source),
# googletest from the source that libgtest-dev installs in /usr/src/googletest. They are
# installed into build/windows-deps/prefix, which the toolchain file searches; a second run
# with the same source versions rebuilds nothing.
set -euo pipefail
source "$(dirname "$0")/common.sh"

deps="$root/build/windows-deps"
prefix="$deps/prefix"
toolchain="$root/cmake/windows/mingw-w64-x86_64.cmake"

source_version() { apt-cache showsrc "$1" 2>/dev/null | sed -n 's/^Version: //p' | sort -V | tail -n 1; }
png_version=$(source_version libpng1.6)
jpeg_version=$(source_version libjpeg-turbo)
expat_version=$(source_version expat)
gtest_version=$(dpkg-query -W -f='${Version}' googletest)
if [ -z "$png_version" ] || [ -z "$jpeg_version" ] || [ -z "$expat_version" ]; then
  echo "windows-deps: no Debian source entries for libpng1.6 / libjpeg-turbo / expat (run scripts/setup.sh)" >&2
  exit 1
fi
key="png=$png_version jpeg=$jpeg_version expat=$expat_version gtest=$gtest_version compiler=$(x86_64-w64-mingw32-g++-posix -dumpversion)"
if [ -f "$prefix/stamp" ] && [ "$(cat "$prefix/stamp")" = "$key" ]; then
  exit 0
fi

echo "windows-deps: building $key"
rm -rf "$deps"
mkdir -p "$deps/src" "$prefix"
(cd "$deps/src" && apt-get source -qq "libpng1.6=$png_version" "libjpeg-turbo=$jpeg_version" "expat=$expat_version" >/dev/null 2>&1 ||
  apt-get source "libpng1.6=$png_version" "libjpeg-turbo=$jpeg_version" "expat=$expat_version")

# cmake_dep NAME SOURCE TARGET [cmake arguments...]: configures one library and builds the
# one target we link (not the library's tools and tests).
cmake_dep() {
  local name=$1 source=$2 target=$3; shift 3
  cmake -S "$source" -B "$deps/build-$name" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache "$@" >/dev/null
  cmake --build "$deps/build-$name" -j "$jobs" --target "$target" >/dev/null
}
mkdir -p "$prefix/include" "$prefix/lib"

png_source=$(echo "$deps"/src/libpng1.6-*/)
cmake_dep png "$png_source" png_static -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF
cp "$deps/build-png/libpng16.a" "$prefix/lib/"
cp "$png_source"/png.h "$png_source"/pngconf.h "$deps/build-png/pnglibconf.h" "$prefix/include/"

jpeg_source=$(echo "$deps"/src/libjpeg-turbo-*/)
cmake_dep jpeg "$jpeg_source" jpeg-static -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF
cp "$deps/build-jpeg/libjpeg.a" "$prefix/lib/"
# JUCE includes jpeglib.h with JPEG_INTERNALS defined, which asks for the internal header too.
cp "$jpeg_source"/jpeglib.h "$jpeg_source"/jerror.h "$jpeg_source"/jmorecfg.h "$jpeg_source"/jpegint.h \
  "$deps/build-jpeg/jconfig.h" "$prefix/include/"

expat_source=$(echo "$deps"/src/expat-*/)
[ -f "$expat_source/CMakeLists.txt" ] || expat_source="$expat_source/expat"
# Without the document type code: our reader refuses any DOCTYPE, and Debian's patched sources
# test XML_DTD as a number, which expat's CMake build defines empty.
cmake_dep expat "$expat_source" expat -DEXPAT_DTD=OFF -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF \
  -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_PKGCONFIG=OFF
cp "$deps/build-expat/libexpat.a" "$prefix/lib/"
cp "$expat_source"/lib/expat.h "$expat_source"/lib/expat_external.h "$prefix/include/"

cmake_dep gtest /usr/src/googletest all -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON -DCMAKE_INSTALL_LIBDIR=lib
cmake --install "$deps/build-gtest" >/dev/null

echo "$key" > "$prefix/stamp"
