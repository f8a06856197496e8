#!/usr/bin/env bash
# Each program imports only DLLs that Windows itself ships: no C++ runtime, winpthreads, zlib or
# libpng DLL, which a user's Windows would not have.
# Usage: import_tables.sh OBJDUMP PROGRAM.exe...
set -euo pipefail
objdump=$1
shift
# Windows' own DLLs that a program of ours may use (names compared without case).
allowed="kernel32.dll msvcrt.dll user32.dll gdi32.dll shell32.dll advapi32.dll comctl32.dll
ole32.dll oleaut32.dll shlwapi.dll comdlg32.dll uxtheme.dll ntdll.dll bcrypt.dll ws2_32.dll"
status=0
for exe in "$@"; do
  dlls=$("$objdump" -p "$exe" | sed -n 's/^\tDLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
  if [[ -z $dlls ]]; then
    echo "FAIL $exe: no import table read"
    status=1
  fi
  for dll in $dlls; do
    if [[ " ${allowed//$'\n'/ } " != *" $dll "* ]]; then
      echo "FAIL $(basename "$exe") imports $dll, which Windows does not ship"
      status=1
    fi
  done
  echo "$(basename "$exe") imports:" $dlls
done
exit $status
