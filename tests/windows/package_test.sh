#!/usr/bin/env bash
# The Windows zip as the README makes it (cd BUILD_DIR && cpack): the program, the readme and the
# copyright in one folder, and the program taken from it runs and writes what the build's does.
# Usage: package_test.sh BUILD_DIR (with its wine prefix started)
set -euo pipefail
build=$(cd "$1" && pwd)
export WINEPREFIX=$build/wineprefix WINEDEBUG=-all
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
zip=$build/kelvaro-$version-win64.zip
rm -f "$zip"
(cd "$build" && cpack >/dev/null)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
listed=$(unzip -Z1 "$zip" | sort | tr '\n' ' ')
expected="kelvaro-$version-win64/ kelvaro-$version-win64/README.txt kelvaro-$version-win64/copyright.txt kelvaro-$version-win64/kelvaro-render.exe "
if [[ $listed != "$expected" && $listed != "${expected#kelvaro-$version-win64/ }" ]]; then
  echo "FAIL: the zip holds: $listed"
  exit 1
fi
unzip -q "$zip" -d "$work"
exe=$work/kelvaro-$version-win64/kelvaro-render.exe
said=$(cd "$work" && wine "$exe" --version </dev/null 2>&1 | tr -d '\r')
if [[ $said != "kelvaro-render $version" ]]; then
  echo "FAIL: the zipped program says: $said"
  exit 1
fi
(cd "$work" && wine "$exe" --size 90x60 -o zipped.bmp >/dev/null </dev/null &&
  wine "$build/cli/kelvaro-render.exe" --size 90x60 -o built.bmp >/dev/null </dev/null)
cmp "$work/zipped.bmp" "$work/built.bmp"
echo "ok: $(basename "$zip"): $listed"
