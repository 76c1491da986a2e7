#!/usr/bin/env bash
# Resident memory of the agent idling in live mode on defaults (no
# configuration, console on its default port, no desktop session so no
# browser is opened), sampled once a second from /proc.
#
#   bench/idle_rss.sh [agent binary] [seconds]
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
agent=$(realpath "${1:-$root/build/src/app/korvane-agent}")
secs=${2:-20}
dir=$(mktemp -d)
pid=
cleanup() {
  if [[ -n $pid ]]; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$dir"
}
trap cleanup EXIT

cd "$dir"
env -u DISPLAY -u WAYLAND_DISPLAY "$agent" >"$dir/agent.log" 2>&1 &
pid=$!
peak=0
last=0
for ((i = 0; i < secs; i++)); do
  sleep 1
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "agent ended early:" >&2
    cat "$dir/agent.log" >&2
    exit 1
  fi
  last=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status")
  ((last > peak)) && peak=$last
done
echo "live mode idle after ${secs} s: VmRSS ${last} kB (peak ${peak} kB)"
