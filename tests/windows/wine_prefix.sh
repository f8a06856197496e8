#!/usr/bin/env bash
# Starts or stops the wine of a Windows build folder's tests: BUILD_DIR/PREFIX (wineprefix unless
# named), made on the first start (about 20 s) and kept between runs.
#   wine_prefix.sh BUILD_DIR start [PREFIX [DISPLAY]]
#                                    the wine server and wine's own services, started with their
#                                    output going nowhere (a wine process that starts them hands
#                                    them its standard output, and a caller reading that pipe,
#                                    as ctest does, would wait for them for ever), then the test
#                                    viewer registered as the program that opens .bmp and .png.
#                                    Without DISPLAY no window can open in the prefix; with it,
#                                    wine's desktop is on that X display for as long as the
#                                    server runs (a desktop started without one stays without)
#   wine_prefix.sh BUILD_DIR stop [PREFIX]
#                                    ends that wine server and everything running in the prefix
set -euo pipefail
build=$(cd "$1" && pwd)
export WINEPREFIX=$build/${3:-wineprefix} WINEDEBUG=-all
# No Mono or Gecko installer when the prefix is made; no window on a desktop that may be there,
# and no menu entries on this machine for the prefix's shortcuts.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY
if [[ -n ${4:-} ]]; then export DISPLAY=$4; fi
case $2 in
  start)
    mkdir -p "$WINEPREFIX"  # the server starts in it; wine fills it on its first start
    wineserver -p </dev/null >/dev/null 2>&1
    wine cmd /c exit </dev/null >/dev/null 2>&1
    # Associations are read under HKEY_CLASSES_ROOT only.
    recorder="Z:${build//\//\\}\\tests\\windows\\open_recorder.exe"
    reg=$build/open_recorder.reg
    {
      printf 'REGEDIT4\r\n\r\n'
      for ext in bmp png; do printf '[HKEY_CLASSES_ROOT\\.%s]\r\n@="kelvaro.testpicture"\r\n\r\n' "$ext"; done
      printf '[HKEY_CLASSES_ROOT\\kelvaro.testpicture\\shell\\open\\command]\r\n'
      printf '@="\\"%s\\" \\"%%1\\""\r\n' "${recorder//\\/\\\\}"
    } >"$reg"
    wine reg import "Z:${reg//\//\\}" </dev/null >/dev/null 2>&1
    ;;
  stop)
    wineserver -k </dev/null >/dev/null 2>&1 || true
    ;;
  *)
    echo "usage: wine_prefix.sh BUILD_DIR start|stop" >&2
    exit 2
    ;;
esac
