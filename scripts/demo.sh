#!/usr/bin/env bash
# The kit at work end to end: installs what is missing, builds and installs the kit into ./dist,
# builds the local customer-data server and the example host (against ./dist, as an application
# would), starts the server on a free port and runs the host twice against one keychain folder:
# the second run shows, before any request, what the first run stored. Exits with the host's
# status (2 when the initialisation failed, for example with a wrong token).
# Each step prints one line with the seconds since the start; build output goes to
# build/demo.log, whose last lines are shown when a step fails.
#
#   bash scripts/demo.sh [--token TOKEN] [--keychain-dir DIR] [--verbose]
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS

# The one token the local server accepts; any other shows the initialisation failure.
server_token=kestrune-demo-token
token=$server_token
keychain=""
verbose=()
while (($#)); do
  case "$1" in
    --token) token="${2:?--token needs a value}"; shift 2 ;;
    --keychain-dir) keychain="${2:?--keychain-dir needs a value}"; shift 2 ;;
    --verbose) verbose=(--verbose); shift ;;
    *) echo "usage: bash scripts/demo.sh [--token TOKEN] [--keychain-dir DIR] [--verbose]" >&2; exit 64 ;;
  esac
done

# Steps: the missing Debian packages (when there are), three builds, the server, two runs.
mapfile -t missing < <(bash scripts/deps.sh --list-missing)
steps=$((6 + (${#missing[@]} ? 1 : 0)))
step=0
say() { printf '== [%4ds] %s\n' $((SECONDS - start)) "$*"; }
begin() { step=$((step + 1)); say "$* (step $step of $steps)"; }
mkdir -p build
log="$PWD/build/demo.log"
: >"$log"
# Runs a command of the current step with its output in the log; on failure shows the log's end.
logged() {
  local status=0
  "$@" >>"$log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    say "failed (status $status): $*" >&2
    echo "== the last lines of $log:" >&2
    tail -n 40 "$log" >&2
    exit 1
  fi
}

if ((${#missing[@]})); then
  begin "installing the Debian packages ${missing[*]}"
  logged bash scripts/deps.sh
fi
begin "building the kit into ./dist (minutes the first time; output in build/demo.log)"
logged bash scripts/install.sh
begin "building the local server"
logged cmake --build build -j"$(nproc)" --target local-cdp-server
begin "building the example host against ./dist"
logged cmake -S examples/host -B build-host -DCMAKE_PREFIX_PATH="$PWD/dist"
logged cmake --build build-host -j"$(nproc)"

work="$(mktemp -d)"
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then kill -TERM "$server_pid" 2>/dev/null || true; fi
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
keychain="${keychain:-$work/keychain}"

# The server's first line names its port; the rest is one line per request, shown indented.
begin "starting the local server"
mkfifo "$work/server.out"
build/examples/local-cdp-server/local-cdp-server --ca-file "$work/ca.pem" --max-seconds 900 \
  "$server_token" >"$work/server.out" &
server_pid=$!
exec {server_out}<"$work/server.out"
if ! read -r ready <&"$server_out"; then
  echo "the local server did not start" >&2
  exit 1
fi
say "local server: $ready"
pattern='^listening on https://127\.0\.0\.1:([0-9]+) for ([^/]+)/'
if ! [[ $ready =~ $pattern ]]; then
  echo "unexpected first line from the local server" >&2
  exit 1
fi
port="${BASH_REMATCH[1]}"
token_host="${BASH_REMATCH[2]}"
sed -u 's/^/    server | /' <&"$server_out" &
exec {server_out}<&-

host=(build-host/kestrune-example-host "${verbose[@]}" --keychain-dir "$keychain"
  --map-host "$token_host=127.0.0.1:$port" --ca-file "$work/ca.pem" "$token")

begin "first run of the example host (keychain folder $keychain)"
set +e
"${host[@]}" | tee "$work/first.txt"
status=${PIPESTATUS[0]}
if [ "$status" -eq 0 ]; then
  begin "second run, same keychain folder"
  "${host[@]}" | tee "$work/second.txt"
  status=${PIPESTATUS[0]}
fi
set -e

if [ "$status" -eq 0 ]; then
  stored="$(sed -n 's/^stored after the flow: //p' "$work/first.txt")"
  found="$(sed -n 's/^stored before any request: //p' "$work/second.txt")"
  if [ -z "$stored" ] || [ "$stored" != "$found" ]; then
    echo "== the second run did not find what the first stored" >&2
    status=1
  fi
fi

kill -TERM "$server_pid"
wait "$server_pid" || true
server_pid=""
wait
if [ "$status" -eq 0 ]; then
  echo "== demo finished: every step ended as expected"
else
  echo "== demo failed: the host ended with status $status" >&2
fi
exit "$status"
