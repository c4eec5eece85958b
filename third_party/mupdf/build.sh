#!/bin/sh
# Builds MuPDF's static libraries (and mutool) from Debian's own source
# package, with Debian's patches, into a folder of the build tree.
#
#   build.sh <work-dir> <cc> <cxx> <extra-cflags> [targets]
#
# cc and cxx: the compilers of the project's build (the engine has a few C++
# files, and the instrumented builds pass flags only clang knows).
# targets: what to make, "libs tools" by default (tools gives mutool, which
# the benchmarks use as a baseline).
#
# The source package is fetched with `apt-get source` through the source list
# beside this script and a private apt state under <work-dir>/apt, so the
# system's apt configuration is untouched; apt checks the package against the
# archive's signed index. Every step leaves a stamp: a rebuild of the project
# does not fetch or compile the engine again.
#
# Build choices, as Debian builds it where it matters: the system's libraries
# (USE_SYSTEM_LIBS=yes), no ICC colour management, no JavaScript. Only the
# base-14 fonts are built in, made from fonts-urw-base35 as Debian does; the
# other built-in fonts are left out (TOFU switches).
set -eu

WORK=$1
CC_FOR_MUPDF=$2
CXX_FOR_MUPDF=$3
EXTRA_CFLAGS=${4:-}
TARGETS=${5:-libs tools}
VERSION=1.25.1+ds1
HERE=$(cd "$(dirname "$0")" && pwd)

mkdir -p "$WORK"
cd "$WORK"
SRC="$WORK/mupdf-1.25.1+ds1"

# A change of our patches means a fresh source tree.
PATCHES_ID=$(cat "$HERE"/patches/*.patch | cksum)
if [ ! -f "$WORK/.fetched" ] || [ "$(cat "$WORK/.fetched")" != "$PATCHES_ID" ]; then
  rm -rf "$WORK/apt" "$SRC" "$WORK"/mupdf_*
  mkdir -p "$WORK/apt/lists/partial" "$WORK/apt/cache/archives/partial"
  APT="-o Dir::Etc::SourceList=$HERE/sources.list -o Dir::Etc::SourceParts=/dev/null
       -o Dir::State::Lists=$WORK/apt/lists -o Dir::Cache=$WORK/apt/cache
       -o APT::Sandbox::User=$(id -un) -o Debug::NoLocking=1"
  # shellcheck disable=SC2086
  apt-get -q $APT update
  # shellcheck disable=SC2086
  apt-get -q $APT source --download-only "mupdf=$VERSION-6+deb13u1" ||
    apt-get -q $APT source --download-only mupdf
  # Unpacking with dpkg-source verifies the checksums apt fetched and applies
  # Debian's patches.
  dpkg-source -x mupdf_*.dsc "$SRC"
  # Our own fixes on top of Debian's, each explained at the head of its file.
  for p in "$HERE"/patches/*.patch; do
    patch -s -d "$SRC" -p1 < "$p"
  done
  rm -f "$WORK/.prepared"
  echo "$PATCHES_ID" > "$WORK/.fetched"
fi

if [ ! -f "$WORK/.prepared" ]; then
  cd "$SRC"
  # Base-14 fonts as compact CFF, from the system's URW fonts (Debian's own recipe).
  URW=/usr/share/fonts/type1/urw-base35
  mkdir -p resources/fonts/urw/input
  for f in "$URW"/NimbusMonoPS-*.t1 "$URW"/NimbusRoman-*.t1 "$URW"/NimbusSans-*.t1 \
           "$URW"/StandardSymbolsPS.t1; do
    ln -sf "$f" resources/fonts/urw/input/
  done
  ln -sf "$URW/D050000L.t1" resources/fonts/urw/input/Dingbats.t1
  (cd resources/fonts/urw && PATH="$PATH:/usr/libexec/afdko" sh ./tocff.sh >/dev/null 2>&1 &&
     mv D050000L.cff Dingbats.cff)
  # Character maps for CJK text, generated as Debian does.
  mkdir -p source/pdf/cmaps
  sh scripts/runcmapdump.sh >/dev/null
  touch "$WORK/.prepared"
fi

cd "$SRC"
JOBS=$(nproc 2>/dev/null || echo 2)
# shellcheck disable=SC2086
make -s -j"$JOBS" build=release $TARGETS \
  CC="$CC_FOR_MUPDF" CXX="$CXX_FOR_MUPDF" \
  HAVE_X11=no HAVE_GLUT=no HAVE_LIBCRYPTO=no HAVE_CURL=no \
  USE_SYSTEM_LIBS=yes USE_SYSTEM_MUJS=yes USE_SYSTEM_LCMS2=yes \
  XCFLAGS="-DTOFU -DTOFU_CJK -DFZ_ENABLE_JS=0 -DFZ_ENABLE_ICC=0 -fPIC $EXTRA_CFLAGS" \
  XLDFLAGS="$EXTRA_CFLAGS" SYS_MUJS_LIBS= SYS_LCMS2_LIBS=
