#!/usr/bin/env bash
# Redoes the console pictures of docs/KULLANIM.md from the real page: runs
# the agent (the Linux build, live mode) against the stand-ins, all on
# 127.0.0.1, and has console-shots photograph it in headless Chromium into
# docs/img/ (OUT= to write elsewhere). Run after scripts/setup.sh or
# scripts/test.sh; it builds only the programs it runs.
#
# First a fresh agent with no server set: the setup wizard, empty and then
# filled in with the clinic stand-in's address. Then the same agent
# restarted with two analyzers, one of them the analyzer simulator sending
# results: the panel, the settings and the discovery tab.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
OUT=${OUT:-docs/img}
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
ninja -C "$BUILD_DIR" korvane-agent clinic-server-standin analyzer-sim ministry-standin \
  console-shots

bin=$(cd "$BUILD_DIR" && pwd)
agent=$bin/src/app/korvane-agent
shots=$bin/tests/docs/console-shots
key=klab_live_0123456789abcdef

work=$(mktemp -d)
pids=()
agent_pid=
cleanup() {
  for p in $agent_pid "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Waits until FILE has a line matching the extended regex; prints it.
wait_for() {
  local file=$1 pattern=$2
  for _ in $(seq 600); do
    if grep -E -m1 "$pattern" "$file" 2>/dev/null; then return 0; fi
    sleep 0.1
  done
  echo "docs-screenshots: no \"$pattern\" in $file:" >&2
  cat "$file" >&2
  return 1
}

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

"$bin/tests/standins/clinic_server/clinic-server-standin" --port 0 --key "$key" \
  >"$work/clinic.log" 2>&1 &
pids+=($!)
server=$(wait_for "$work/clinic.log" '^clinic server stand-in listening on ' | awk '{print $NF}')

# The agent's ministry heartbeat opens browsers: they reach only the
# ministry stand-in.
mkdir -p "$work/certs"
"$bin/tests/standins/ministry/ministry-standin" --port 0 --cert-dir "$work/certs" \
  >"$work/ministry.log" 2>&1 &
pids+=($!)
browser_args=$(wait_for "$work/ministry.log" '^export KORVANE_BROWSER_ARGS=' |
  sed -e "s/^export KORVANE_BROWSER_ARGS='//" -e "s/'\$//")

"$bin/tests/standins/analyzer/analyzer-sim" serve 0 --every 3 --results >"$work/analyzer.log" 2>&1 &
pids+=($!)
analyzer_port=$(wait_for "$work/analyzer.log" '^listening on ' | sed 's/.*://')

ui_port=$(free_port)
console=http://127.0.0.1:$ui_port
mkdir -p "$work/agent" "$work/xdg"

# start_agent LOG: the agent in the background, its output in $work/LOG;
# returns once its console listens.
start_agent() {
  local log=$work/$1
  # No desktop (the console is not opened in a browser), no autostart
  # entry (the setup tab shows), browsers headless on the stand-in, and the
  # discovery tab's network scan kept to this machine.
  (cd "$work/agent" && exec env -u DISPLAY -u WAYLAND_DISPLAY -u SESSIONNAME \
    XDG_CONFIG_HOME="$work/xdg" KORVANE_BROWSER_ARGS="$browser_args --headless=new" \
    KORVANE_SCAN_TARGETS=127.0.0.1 \
    "$agent" --config "$work/agent/config.json") >"$log" 2>&1 &
  agent_pid=$!
  wait_for "$log" "yerel web UI: http://localhost:$ui_port" >/dev/null
}

stop_agent() {
  kill "$agent_pid"
  wait "$agent_pid" 2>/dev/null || true
  agent_pid=
}

# A fresh installation: only the console port is set.
printf '{"ui_port": %d}\n' "$ui_port" >"$work/agent/config.json"
start_agent agent-1.log
"$shots" --console "$console" --out "$OUT" --set server="$server" --set key="$key" \
  kurulum-1-sunucu kurulum-2-gorev
stop_agent

# The wizard saved the server; now two analyzers: a LIS one (the
# simulator) and a passive one.
python3 - "$work/agent/config.json" "$analyzer_port" <<'PY'
import json, sys
path, port = sys.argv[1], int(sys.argv[2])
cfg = json.load(open(path))
cfg["interface"] = "lo"  # the passive device's traffic is this machine's own
cfg["devices"] = [
    {"name": "BC-5000", "driver": "mindray-hematology", "ip": "127.0.0.1", "port": port,
     "mode": "lis"},
    {"name": "BS-240", "driver": "mindray-chemistry", "ip": "127.0.0.1", "port": 5200,
     "mode": "passive"},
]
json.dump(cfg, open(path, "w"), indent=2)
PY
start_agent agent-2.log
wait_for "$work/agent-2.log" '\[BC-5000\] gönderildi: ' >/dev/null
"$shots" --console "$console" --out "$OUT" --set ports="$analyzer_port, 5100" \
  panel ayarlar kesif
stop_agent
echo "docs-screenshots: pictures written to $OUT"
