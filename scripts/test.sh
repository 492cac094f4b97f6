#!/usr/bin/env bash
# Installs what is missing, builds the kit and its tests, and runs every test.
# KESTRUNE_SANITIZE=address,undefined or thread builds and runs them under a sanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
sanitize="${KESTRUNE_SANITIZE:-}"
build="build${sanitize:+-${sanitize//,/-}}"
# Benchmarks mean nothing under a sanitizer; leave them out of those builds.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRUNE_SANITIZE="$sanitize" \
  -DKESTRUNE_BUILD_BENCH="$([ -n "$sanitize" ] && echo OFF || echo ON)" >/dev/null
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
