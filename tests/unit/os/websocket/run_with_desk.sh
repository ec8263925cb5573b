#!/usr/bin/env bash
# Runs a Windows test program of the desktop link (under wine) against the Linux desk program
# over loopback:
#
#   run_with_desk.sh <vorelix_desk> <command that runs the test program...>
#
# Starts two desks on 127.0.0.1 with the tests' session token: one that serves, reading its
# commands from a named pipe and printing what it receives to a file, and one that refuses every
# upgrade with 404. desk_process.h lists the environment that names them to the test program.
# Exits 77 (skipped) when the desk program is not built; it comes from the asan preset.
set -euo pipefail

desk=$1
shift
if [[ ! -x $desk ]]; then
  echo "skipped: the Linux desk program $desk is not built (build the asan preset first)"
  exit 77
fi

readonly token=00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFF
work=$(mktemp -d)
pids=()
cleanup() {
  # The serving desk stops at "quit": wine's server may hold the pipe open after the test
  # program ended, so the desk would not see its end. The other stops at the signal.
  { echo quit >&3; } 2>/dev/null || true
  exec 3>&- || true
  if ((${#pids[@]})); then
    kill "${pids[@]:1}" 2>/dev/null || true
    for pid in "${pids[@]}"; do
      for _ in $(seq 100); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.05
      done
    done
    kill -KILL "${pids[@]}" 2>/dev/null || true
    wait "${pids[@]}" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

mkfifo "$work/commands"
"$desk" --token "$token" <"$work/commands" >"$work/desk.out" 2>"$work/desk.err" &
pids+=($!)
# Held open to the end, so that the desk never reads the end of its commands between tests.
exec 3>"$work/commands"
"$desk" --token "$token" --refuse 404 </dev/null >"$work/refusing.out" 2>"$work/refusing.err" &
pids+=($!)

# The port from "desk: listening on 127.0.0.1:<port>".
port_of() {
  local log=$1 line
  for _ in $(seq 200); do
    if line=$(grep -m1 'listening on' "$log"); then
      echo "${line##*:}"
      return 0
    fi
    sleep 0.05
  done
  echo "the desk did not start: $(cat "$log")" >&2
  return 1
}

# Wine reaches the host's files through drive Z:.
windows_path() {
  local path=${1//\//\\}
  echo "Z:$path"
}

VORELIX_DESK_PORT=$(port_of "$work/desk.err")
VORELIX_REFUSING_DESK_PORT=$(port_of "$work/refusing.err")
VORELIX_DESK_COMMANDS=$(windows_path "$work/commands")
VORELIX_DESK_OUTPUT=$(windows_path "$work/desk.out")
export VORELIX_DESK_PORT VORELIX_REFUSING_DESK_PORT VORELIX_DESK_COMMANDS VORELIX_DESK_OUTPUT

status=0
"$@" || status=$?
if ((status != 0)); then
  echo "--- the desk's diagnostics:"
  cat "$work/desk.err"
fi
exit "$status"
