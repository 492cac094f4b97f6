#!/usr/bin/env bash
# Checks the shipped package as a consumer sees it:
#  1. libkestrune.so exports only the exported classes and the public platform API;
#  2. installed into a temporary prefix, it serves a small host built once through
#     find_package(Kestrune) and once through pkg-config, and that host runs.
# Uses the build in ./build (or the folder given as the first argument), building what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
if [ ! -f "$build/CMakeCache.txt" ]; then
  bash scripts/deps.sh
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j"$(nproc)" --target kestrune

library="$(find "$build" -maxdepth 1 -name 'libkestrune.so.*.*' | head -n 1)"
[ -n "$library" ] || { echo "no libkestrune.so in $build" >&2; exit 1; }

# Our own symbols are the KRSDK classes and kestrune::platform, with their vtables and type info.
allowed='^((vtable|typeinfo|typeinfo name) for )?(KRSDK[A-Za-z0-9_]*|kestrune::platform::)'
exported="$(nm -D --defined-only "$library" | awk '{ $1 = ""; $2 = ""; sub(/^  /, ""); print }' \
  | c++filt)"
unexpected="$(grep -Ev "$allowed" <<<"$exported" || true)"
if [ -n "$unexpected" ]; then
  echo "libkestrune.so exports symbols outside the public API:" >&2
  echo "$unexpected" >&2
  exit 1
fi
for needed in 'KRSDKKRUser::KRSDKKRUser' 'KRSDKPermissions::getAllKeys' \
              'kestrune::platform::MainRunLoop::main'; do
  grep -q "^$needed" <<<"$exported" || { echo "libkestrune.so lacks $needed" >&2; exit 1; }
done
echo "exports: $(wc -l <<<"$exported") symbols, all public"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

# Through the CMake package.
cmake -S scripts/consumer -B "$work/with-cmake" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/with-cmake" >/dev/null
XDG_DATA_HOME="$work/data" "$work/with-cmake/kestrune_consumer"

# Through pkg-config.
export PKG_CONFIG_PATH="$(dirname "$(find "$prefix" -name kestrune.pc | head -n 1)")"
read -r -a flags <<<"$(pkg-config --cflags --libs kestrune)"
libdir="$(pkg-config --variable=libdir kestrune)"
c++ -std=c++20 -Wall -Wextra -Wpedantic -Werror -o "$work/consumer-pc" \
  scripts/consumer/main.cpp "${flags[@]}" -Wl,-rpath,"$libdir"
XDG_DATA_HOME="$work/data" "$work/consumer-pc"
echo "package: installed, built with find_package and with pkg-config, and ran"
