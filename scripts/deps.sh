#!/usr/bin/env bash
# Installs the Debian packages the kit, its tests and benchmarks need; does nothing when all are there.
# --list-missing prints the missing ones, one a line, and installs nothing.
set -euo pipefail
packages=(g++ cmake make pkg-config
  libcurl4-openssl-dev nlohmann-json3-dev libtsl-ordered-map-dev libsqlite3-dev
  libssl-dev libgtest-dev libgmock-dev libbenchmark-dev
  nodejs)  # the HTTP/2 server of the transport tests
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${1:-}" = --list-missing ]; then
  if ((${#missing[@]})); then printf '%s\n' "${missing[@]}"; fi
  exit 0
fi
if ((${#missing[@]})); then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi
