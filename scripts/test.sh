#!/usr/bin/env bash
# Installs what is missing, builds the kit and its tests, and runs every test.
# KESTRUNE_SANITIZE=address,undefined or thread builds and runs them under a sanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
sanitize="${KESTRUNE_SANITIZE:-}"
build="build${sanitize:+-${sanitize//,/-}}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRUNE_SANITIZE="$sanitize" >/dev/null
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
