#!/usr/bin/env bash
# Installs the build under a scratch prefix, as a package does, and checks
# the layout, then starts the installed program as a new user would from the
# desktop's menu: with no tables yet, it creates the empty book.
#   tst_install.sh BUILD_DIR
set -euo pipefail
build="$1"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix="$scratch/usr"
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "FAIL: $*" >&2; exit 1; }
for f in bin/rendalix bin/rendalix-setup bin/Rendalix_Sichern \
         share/rendalix/help/Ze-Rendalix.html \
         share/applications/org.example.rendalix.desktop \
         share/metainfo/org.example.rendalix.metainfo.xml \
         share/icons/hicolor/scalable/apps/org.example.rendalix.svg; do
  [ -e "$prefix/$f" ] || fail "$f is not installed"
done
for size in 16 22 24 32 48 64 128 256; do
  png="$prefix/share/icons/hicolor/${size}x${size}/apps/org.example.rendalix.png"
  [ -s "$png" ] || fail "icon $size missing"
  file "$png" | grep -q "PNG image data, $size x $size" || fail "icon $size is no ${size}x$size PNG"
done
grep -q '^Exec=rendalix$' "$prefix/share/applications/org.example.rendalix.desktop" || fail "Exec"
version=$(sed -n 's/^project(Rendalix VERSION \([0-9.]*\).*/\1/p' "$(dirname "$0")/../../CMakeLists.txt")
grep -q "<release version=\"$version\"" "$prefix/share/metainfo/org.example.rendalix.metainfo.xml" ||
  fail "AppStream release is not $version"

# A new user with no data: the menu entry's command, found on the PATH.
home="$scratch/home"
mkdir -p "$home" "$scratch/runtime"
chmod 700 "$scratch/runtime"
set +e
env -i PATH="$prefix/bin:/usr/bin:/bin" HOME="$home" XDG_RUNTIME_DIR="$scratch/runtime" \
    LANG=de_DE.UTF-8 QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 \
    timeout -s TERM 8 rendalix >"$scratch/out" 2>&1
code=$?
set -e
[ $code -eq 124 ] || { cat "$scratch/out" >&2; fail "the program ended by itself ($code) instead of showing its window"; }
for t in rendalix.db Name.db Mwst.DB; do
  [ -s "$home/.local/share/Rendalix/Ze-Rendalix/$t" ] || fail "the first start did not create $t"
done
echo "installed layout and first start: ok"
