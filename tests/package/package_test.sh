#!/usr/bin/env bash
# The Debian package, from a built build folder: cpack makes kelvaro_VERSION_ARCH.deb with its
# library dependencies from the binaries, section graphics and a description; lintian finds no
# error in it; apt-get installs it on this machine; the installed kelvaro-render renders and
# kelvaro --version answers from PATH; the launcher, icons, AppStream file and manual pages are
# where the desktop and man look for them; and removing the package leaves nothing behind.
# Needs root (or sudo); refuses to run when a kelvaro package is installed already.
# Usage: package_test.sh BUILD_DIR
set -euo pipefail
build=$(realpath "$1")
work=$(mktemp -d)
installed=
sudo=()
if [[ $(id -u) -ne 0 ]]; then sudo=(sudo); fi
apt=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 -y -qq)
cleanup() {
  set +e
  [[ -n $installed ]] && "${apt[@]}" purge kelvaro >/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "package: FAILED: $*" >&2
  exit 1
}
# shellcheck source=tests/package/install_checks.sh
source "$(dirname "$0")/install_checks.sh"

if dpkg-query -W -f='${Status}' kelvaro 2>/dev/null | grep -q 'installed'; then
  fail "a kelvaro package is installed already; remove it first (apt-get purge kelvaro)"
fi

# The package.
version=$(grep -m1 '^CMAKE_PROJECT_VERSION:' "$build/CMakeCache.txt" | cut -d= -f2)
arch=$(dpkg --print-architecture)
(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) ||
  fail "cpack: $(cat "$work/cpack.log")"
deb=$work/out/kelvaro_${version}_$arch.deb
[[ -f $deb ]] || fail "no $(basename "$deb"): $(ls "$work/out")"
field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Section) == graphics ]] || fail "section $(field Section)"
for library in libqt6widgets6 libpng16-16 libc6; do
  [[ $(field Depends) == *"$library ("* ]] || fail "Depends lacks $library: $(field Depends)"
done
[[ $(field Description | wc -l) -ge 4 ]] || fail "no long description: $(field Description)"

# lintian: no errors; the warnings it prints stay in the log.
lintian --fail-on error --no-tag-display-limit "$deb" >"$work/lintian.log" 2>&1 ||
  fail "lintian: $(cat "$work/lintian.log")"
grep '^[EW]: ' "$work/lintian.log" || true

# What the package will place, and which of those paths this machine has before.
dpkg-deb -c "$deb" | awk '{ print substr($0, index($0, "./") + 1) }' | sed 's|/$||' |
  grep -v '^$' >"$work/paths"
while read -r path; do
  [[ -e $path ]] && echo "$path"
done <"$work/paths" >"$work/before"

installed=yes
"${apt[@]}" install "$deb" >"$work/apt.log" 2>&1 || fail "apt-get install: $(cat "$work/apt.log")"
dpkg -L kelvaro >"$work/listed" || fail "dpkg does not know kelvaro"
for program in kelvaro kelvaro-render; do
  [[ $(command -v "$program") == /usr/bin/$program ]] || fail "$program is not /usr/bin/$program"
done
mkdir "$work/run"
(cd "$work/run" && kelvaro-render -o start.bmp >/dev/null) || fail "kelvaro-render failed"
[[ $(stat -c %s "$work/run/start.bmp") -eq $((1152 * 768 * 3 + 54)) ]] ||
  fail "kelvaro-render wrote no complete file"
[[ $(env -u DISPLAY -u WAYLAND_DISPLAY kelvaro --version) == "kelvaro $version" ]] ||
  fail "kelvaro --version did not answer"
check_launcher /usr/share/applications/org.kelvaro.kelvaro.desktop /usr/bin/kelvaro
check_metainfo /usr/share/metainfo/org.kelvaro.kelvaro.metainfo.xml
check_icons /usr/share/icons/hicolor
for program in kelvaro kelvaro-render; do
  [[ $(man -w "$program") == /usr/share/man/man1/$program.1.gz ]] ||
    fail "man finds $program at $(man -w "$program" 2>&1)"
  check_man_page "/usr/share/man/man1/$program.1.gz" "/usr/bin/$program"
done

# Removed, it leaves only what was there before.
"${apt[@]}" purge kelvaro >"$work/apt.log" 2>&1 || fail "apt-get purge: $(cat "$work/apt.log")"
installed=
! dpkg-query -W -f='${Status}' kelvaro 2>/dev/null | grep -q 'installed' ||
  fail "kelvaro is still installed"
while read -r path; do
  if [[ -e $path ]] && ! grep -qxF "$path" "$work/before"; then fail "$path is left behind"; fi
done <"$work/paths"
echo "package: passed ($(grep -c . "$work/listed") paths installed and removed)"
