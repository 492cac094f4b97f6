#!/usr/bin/env bash
# Installs what is missing, builds libkestrune.so and installs it with its headers, CMake package
# and pkg-config file into ./dist (or the prefix given as the first argument).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
prefix="${1:-$PWD/dist}"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
cmake --build build -j"$(nproc)" --target kestrune
cmake --install build
echo "installed into $prefix"
