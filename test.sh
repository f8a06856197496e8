#!/usr/bin/env bash
# Builds Kelvaro and runs every test suite.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh --test
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVARO_WERROR=ON
cmake --build build
ctest --test-dir build --output-on-failure -j2
