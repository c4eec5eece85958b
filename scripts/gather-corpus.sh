#!/bin/sh
# Gathers PDFs and pictures from Debian packages into a corpus folder for the
# corpus tests (tests/editor/test_corpus.cpp):
#
#   scripts/gather-corpus.sh <dir> [package...]
#
# The packages are downloaded with `apt-get download` (checked against the
# archive's signed index) and unpacked with `dpkg-deb -x` into a scratch
# folder: nothing is installed. <dir>/pdf/ receives every PDF, <dir>/pictures/
# every picture; run the tests with KORVANE_CORPUS=<dir>. Without packages a
# small default set is used: the manuals of a plotting program and of a
# vector-graphics language (PDFs made by LaTeX and others, PNG and other
# pictures), a font family's documentation (PDFs) and a terminal emulator's
# icons (XPM, ICO); KORVANE_CORPUS_BIG=1 adds LaTeX's own documentation
# (about 150 PDFs, some of 1,000 pages and more).
set -eu
dir=${1:?usage: $0 <dir> [package...]}
shift
if [ $# -eq 0 ]; then
  set -- gnuplot-doc asymptote-doc tex-gyre xterm
  if [ "${KORVANE_CORPUS_BIG:-0}" = 1 ]; then
    set -- "$@" texlive-latex-recommended-doc
  fi
fi
mkdir -p "$dir/pdf" "$dir/pictures"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT INT TERM
cd "$scratch"
for p in "$@"; do
  apt-get download -q "$p" >/dev/null 2>&1 || { echo "gather-corpus: cannot download $p" >&2; continue; }
done
for deb in *.deb; do
  [ -f "$deb" ] || continue
  name=${deb%%_*}
  mkdir -p "x/$name"
  dpkg-deb -x "$deb" "x/$name"
done
# Flat names prefixed by the package: <package>--<file>.
find x -type f \( -iname '*.pdf' \) | while IFS= read -r f; do
  pkg=$(echo "$f" | cut -d/ -f2)
  cp "$f" "$dir/pdf/$pkg--$(basename "$f")"
done
find x -type f \( -iname '*.png' -o -iname '*.jpg' -o -iname '*.jpeg' -o -iname '*.gif' \
  -o -iname '*.bmp' -o -iname '*.ico' -o -iname '*.xpm' -o -iname '*.ppm' -o -iname '*.pgm' \
  -o -iname '*.tif' -o -iname '*.tiff' -o -iname '*.webp' -o -iname '*.tga' \) | while IFS= read -r f; do
  pkg=$(echo "$f" | cut -d/ -f2)
  cp "$f" "$dir/pictures/$pkg--$(echo "$f" | cut -d/ -f3- | tr / _)"
done
echo "gather-corpus: $(ls "$dir/pdf" | wc -l) PDFs, $(ls "$dir/pictures" | wc -l) pictures in $dir"
