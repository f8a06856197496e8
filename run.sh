#!/usr/bin/env bash
# Builds Kelvaro and starts it in the current desktop session.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --target kelvaro
exec build/ui/kelvaro "$@"
