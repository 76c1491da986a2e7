#!/usr/bin/env bash
# Runs the Windows agent's network modes under Wine against the Linux
# stand-ins, all on loopback: listen mode takes a result from the analyzer
# simulator over MLLP and posts it through WinHTTP to the clinic server
# stand-in; live mode serves "/api/status" on its console port. Runs in a
# network namespace where only loopback exists when the machine allows one.
# Exits 1 when a check fails, showing the agent's log.
#   tests/windows/agent_modes.sh <korvane-agent.exe> <clinic-server-standin> <analyzer-sim>
# Wine's prefix comes from WINEPREFIX (scripts/build-windows.sh's when unset).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
exe=$(realpath "$1")
clinic=$(realpath "$2")
analyzer=$(realpath "$3")
wine=$(command -v wine || command -v wine64 || { [[ -x /usr/lib/wine/wine64 ]] && echo /usr/lib/wine/wine64; } || true)
if [[ -z $wine ]]; then
  echo "agent-modes: no Wine, the Windows agent's modes were not run"
  exit 0
fi
wineserver=$(command -v wineserver || command -v wineserver64 || { [[ -x /usr/lib/wine/wineserver64 ]] && echo /usr/lib/wine/wineserver64; } || true)
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml,wpcap=" WINEPREFIX=${WINEPREFIX:-$(dirname "$exe")/../../wineprefix}
# Not a desktop session: live mode opens no browser window.
export SESSIONNAME=Services
unset DISPLAY WAYLAND_DISPLAY

if [[ -z ${KORVANE_AGENT_MODES_INSIDE:-} ]]; then
  # Wine's sockets live in its server process: one left by an earlier run
  # would keep them in that run's namespace. End it first.
  if [[ -n $wineserver ]]; then
    "$wineserver" -k 2>/dev/null || true
    timeout 60 "$wineserver" -w 2>/dev/null || true
  fi
  if unshare -n true 2>/dev/null; then
    exec env KORVANE_AGENT_MODES_INSIDE=1 unshare -n "$0" "$exe" "$clinic" "$analyzer"
  fi
fi
ip link set lo up 2>/dev/null || true

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  [[ -z $wineserver ]] || "$wineserver" -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

freePort() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
# waitFor <file> <text>: true once file holds text, false after the deadline.
waitFor() {
  for _ in $(seq 600); do
    grep -qF -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}
failed=0
check() {
  if "${@:2}"; then echo "agent-modes: ok: $1"; else echo "agent-modes: FAIL: $1"; failed=1; fi
}

key=modes-key
"$clinic" --port "$(freePort)" --key "$key" >clinic.out 2>&1 &
pids+=($!)
waitFor clinic.out "listening on " || { cat clinic.out; exit 1; }
server=$(sed -n 's/.*listening on \(http[^ ]*\).*/\1/p' clinic.out)
mllp=$(freePort)
ui=$(freePort)
printf '{"server_url": "%s", "api_key": "%s", "ui_port": %s}\n' "$server" "$key" "$ui" >config.json

"$wine" "$exe" --config config.json --listen "127.0.0.1:$mllp" >listen.out 2>listen.err &
pids+=($!)
check "listen mode listens" waitFor listen.err "MLLP dinleniyor: "
"$analyzer" send 127.0.0.1 "$mllp" "$root/tests/fixtures/hl7/mindray_hematology.hl7" >analyzer.out 2>&1 ||
  cat analyzer.out
check "the analyzer's result reaches the clinic server through WinHTTP" \
  waitFor clinic.out '"sample_id":"S-1042"'
kill "${pids[-1]}" 2>/dev/null || true
((failed == 0)) || { echo "--- agent log"; cat listen.err; echo "--- clinic server"; cat clinic.out; }

"$wine" "$exe" --config config.json >live.out 2>live.err &
pids+=($!)
check "live mode serves its console" waitFor live.err "yerel web UI: http://localhost:$ui"
status=$(python3 -c "import urllib.request, sys; print(urllib.request.urlopen('http://127.0.0.1:$ui/api/status', timeout=60).read().decode())" 2>&1 || true)
check "/api/status answers with the agent's state" grep -qF '"version"' <<<"$status"
((failed == 0)) || { echo "--- /api/status"; echo "$status"; echo "--- agent log"; cat live.err; }
exit $failed
