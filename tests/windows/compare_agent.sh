#!/usr/bin/env bash
# Runs the Windows agent under Wine beside the Linux agent and compares what
# they print: the -h text, and for every HL7 fixture of tests/fixtures the
# --replay <fixture> --dry-run payload, exit status and log lines (their
# time stamps aside), both in the Istanbul time zone. The Windows console ends lines with CR LF; lines are
# compared without it. Exits 1 on the first difference, showing it.
#   tests/windows/compare_agent.sh <linux korvane-agent> <korvane-agent.exe>
# Wine's prefix comes from WINEPREFIX (scripts/build-windows.sh's when unset).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
linux=$(realpath "$1")
windows=$(realpath "$2")
wine=$(command -v wine || command -v wine64 || { [[ -x /usr/lib/wine/wine64 ]] && echo /usr/lib/wine/wine64; } || true)
if [[ -z $wine ]]; then
  echo "compare-agent: no Wine, the Windows agent was not compared"
  exit 0
fi
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml,wpcap=" WINEPREFIX=${WINEPREFIX:-$(dirname "$windows")/../../wineprefix}
# A zone east of UTC, set the way some tool sets leave it: the payloads'
# "measured_at" must name the same moment and offset on both (Wine maps the
# variable to the Windows zone; the Windows agent must not read it itself).
export TZ=Europe/Istanbul

# Both run in an empty folder of their own: no config.json of the caller's
# is read by either.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# The text a run printed on `stream` (out or err), CR before LF dropped and,
# for the log, the "2006/01/02 15:04:05 " stamp cut off.
normalize() {
  sed -e 's/\r$//' "$1" | if [[ $2 == err ]]; then sed -E 's#^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ##'; else cat; fi
}

failed=0
# compare <what> <args...>: runs both agents with args and compares.
compare() {
  local what=$1
  shift
  local lrc=0 wrc=0
  "$linux" "$@" >linux.out 2>linux.err || lrc=$?
  local wargs=()
  for a in "$@"; do
    if [[ $a == /* ]]; then wargs+=("Z:${a//\//\\}"); else wargs+=("$a"); fi
  done
  timeout 120 "$wine" "$windows" "${wargs[@]}" >windows.out 2>windows.err || wrc=$?
  local same=1
  [[ $lrc == "$wrc" ]] || { echo "compare-agent: $what: exit status $lrc on Linux, $wrc on Windows"; same=0; }
  for s in out err; do
    if ! diff -u --label "linux $s" --label "windows $s" <(normalize linux.$s $s) <(normalize windows.$s $s); then
      echo "compare-agent: $what: std$s differs"
      same=0
    fi
  done
  if ((same)); then echo "compare-agent: $what: same (exit $lrc)"; else failed=1; fi
}

compare "-h" -h
shopt -s nullglob
fixtures=("$root"/tests/fixtures/hl7/*.hl7)
((${#fixtures[@]})) || { echo "compare-agent: no HL7 fixtures in tests/fixtures/hl7" >&2; exit 1; }
for f in "${fixtures[@]}"; do
  compare "--replay $(basename "$f") --dry-run" --replay "$f" --dry-run
done
exit $failed
