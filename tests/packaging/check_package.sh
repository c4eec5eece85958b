#!/bin/sh
# Inspects the Debian package scripts/package.sh built:
#
#   check_package.sh <folder of the .deb> <version>
#
# Its control fields (name, version, the libraries dpkg-shlibdeps found, the
# fonts and picture plugins it needs, the recommended language data), its
# files (program, language files, .desktop file, metainfo, icon), the
# validity of its .desktop file and metainfo, and the packaged program
# answering --version (without a display). Exits 77 (skipped) when no
# package was built.
set -eu
folder=$1
version=$2

deb=$(ls "$folder"/korvane_*.deb 2>/dev/null | head -n 1 || true)
if [ -z "$deb" ]; then
  echo "no package in $folder: run scripts/package.sh first"
  exit 77
fi
echo "package: $deb"
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = korvane ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', the project's is $version"
depends=$(field Depends)
echo "Depends: $depends"
for needed in libqt6core6 libqt6gui6 libqt6widgets6 libfontconfig1 libc6 \
  fonts-liberation2 fonts-droid-fallback qt6-image-formats-plugins; do
  echo "$depends" | tr ',' '\n' | sed 's/^ *//; s/ .*//' | grep -qx "$needed" ||
    fail "Depends lacks $needed"
done
recommends=$(field Recommends)
for wanted in tesseract-ocr-fra tesseract-ocr-eng; do
  echo "$recommends" | tr ',' '\n' | sed 's/^ *//; s/ .*//' | grep -qx "$wanted" ||
    fail "Recommends lacks $wanted"
done

files=$(dpkg-deb -c "$deb" | awk '{ print $NF }')
for path in ./usr/bin/korvane ./usr/share/korvane/lang/fr.json ./usr/share/korvane/lang/en.json \
  ./usr/share/applications/korvane.desktop \
  ./usr/share/metainfo/org.korvane.korvane.metainfo.xml \
  ./usr/share/icons/hicolor/scalable/apps/korvane.svg; do
  echo "$files" | grep -qx "$path" || fail "the package lacks $path"
done

tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT INT TERM
dpkg-deb -x "$deb" "$tree"
grep -qx 'Exec=korvane %F' "$tree/usr/share/applications/korvane.desktop" ||
  fail "the .desktop file does not pass the files it is given (Exec=korvane %F)"
if command -v desktop-file-validate >/dev/null 2>&1; then
  desktop-file-validate "$tree/usr/share/applications/korvane.desktop" ||
    fail "desktop-file-validate refuses the .desktop file"
fi
if command -v appstreamcli >/dev/null 2>&1; then
  appstreamcli validate --no-net "$tree/usr/share/metainfo/org.korvane.korvane.metainfo.xml" ||
    fail "appstreamcli refuses the metainfo"
fi
grep -q "<release version=\"$version\"" "$tree/usr/share/metainfo/org.korvane.korvane.metainfo.xml" ||
  fail "the metainfo's releases do not list $version"

answer=$(env -u DISPLAY -u WAYLAND_DISPLAY "$tree/usr/bin/korvane" --version 2>&1) ||
  fail "korvane --version failed: $answer"
[ "$answer" = "korvane $version" ] || fail "korvane --version says '$answer'"
# A packaged build reads its language files from the installed folder.
grep -q "/usr/share/korvane/lang" "$tree/usr/bin/korvane" ||
  fail "the program is not a packaged build (no /usr/share/korvane/lang in it)"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "package checked"
