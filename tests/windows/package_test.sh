#!/usr/bin/env bash
# The Windows packages as the README makes them, from the build folder:
#   the zip (cd BUILD_DIR && cpack): both programs, the readme and the copyright in one folder;
#     kelvaro-render taken from it runs and writes what the build's does.
#   the installer (cmake --build BUILD_DIR --target installer), run silently: the files under
#     Program Files, the Start-menu shortcut and the entry in the installed programs; the
#     installed programs run; the uninstaller, run silently, takes all of it away again.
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
top=kelvaro-$version-win64
expected="$top/ $top/README.txt $top/copyright.txt $top/kelvaro-render.exe $top/kelvaro.exe "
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

# The installer. No menu entries on this desktop for the prefix's shortcuts.
export WINEDLLOVERRIDES="winemenubuilder.exe=d"
setup=$build/kelvaro-$version-win64-setup.exe
rm -f "$setup"
cmake --build "$build" --target installer >/dev/null
drive=$WINEPREFIX/drive_c
folder="$drive/Program Files/Kelvaro"
shortcut="$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/Kelvaro.lnk"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Kelvaro'
# What the installer may touch, listed before and after the round trip.
footprint() {
  find "$drive/Program Files" "$drive/ProgramData/Microsoft/Windows/Start Menu" | sort
  wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /reg:64 \
    </dev/null 2>/dev/null | tr -d '\r' | grep -v '^$' || true
}
footprint >"$work/before"
if [[ -e $folder ]]; then
  echo "FAIL: $folder is there before the installer ran"
  exit 1
fi
wine "$setup" /S </dev/null >/dev/null 2>&1
for f in kelvaro.exe kelvaro-render.exe README.txt copyright.txt uninstall.exe; do
  if [[ ! -f "$folder/$f" ]]; then
    echo "FAIL: the installer did not install $f"
    exit 1
  fi
done
if [[ ! -f $shortcut ]]; then
  echo "FAIL: no Start-menu shortcut"
  exit 1
fi
# The shortcut starts the window in a folder every user may write to (its strings are UTF-16).
if ! tr -d '\0' <"$shortcut" | grep -aqi 'C:\\users\\Public\\Pictures'; then
  echo "FAIL: the shortcut does not start the window in the shared Pictures folder"
  exit 1
fi
entry=$(wine reg query "$key" /reg:64 </dev/null 2>/dev/null | tr -d '\r')
for value in "DisplayName    REG_SZ    Kelvaro" "DisplayVersion    REG_SZ    $version" \
  "UninstallString    REG_SZ    \"C:\\Program Files\\Kelvaro\\uninstall.exe\""; do
  if [[ $entry != *"$value"* ]]; then
    echo "FAIL: the installed programs' entry lacks \"$value\": $entry"
    exit 1
  fi
done
said=$(wine "$folder/kelvaro.exe" --version </dev/null 2>&1 | tr -d '\r')
if [[ $said != "kelvaro $version" ]]; then
  echo "FAIL: the installed kelvaro.exe says: $said"
  exit 1
fi
(cd "$work" && wine "$folder/kelvaro-render.exe" --size 90x60 -o installed.bmp >/dev/null </dev/null)
cmp "$work/installed.bmp" "$work/built.bmp"
# The uninstaller runs on from a copy of itself in the temporary folder, so its end is waited for.
wine "$folder/uninstall.exe" /S </dev/null >/dev/null 2>&1
for _ in $(seq 1 300); do
  [[ -e $folder ]] || break
  sleep 0.1
done
footprint >"$work/after"
if ! diff "$work/before" "$work/after"; then
  echo "FAIL: the uninstaller left the above behind"
  exit 1
fi
echo "ok: $(basename "$setup"): installed, run and removed silently"
