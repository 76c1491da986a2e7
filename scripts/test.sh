#!/usr/bin/env bash
# Sets everything up, runs the whole test suite and, beside it, the Windows
# build: cross-compiled, its probes run under Wine, the agent compared with the
# Linux one (tests/windows/compare_agent.sh), its listen and live modes run
# against the stand-ins (tests/windows/agent_modes.sh), and the release bundle
# made, installed and uninstalled (tests/windows/release_bundle.sh). The Windows part
# is skipped, saying so, where mingw-w64 or Wine cannot be had.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
status=0

# The Windows build compiles beside the test run at the lowest priority: the
# tests mostly wait on browsers, stand-ins and timers, and take the
# processors back whenever they need them. Its output follows the tests'.
winlog=$(mktemp)
trap 'rm -f "$winlog"' EXIT
# The Windows build carries a throw-away release key, whose private half
# signs the release bundle's manifest in tests/windows/release_bundle.sh.
KORVANE_RELEASE_PUBKEY=$(tests/windows/release_bundle.sh key build-windows) \
  nice -n 19 ./scripts/build-windows.sh >"$winlog" 2>&1 &
winbuild=$!

# Four at a time: most of the suite's time is spent waiting, not computing.
(cd build && ctest --output-on-failure -j4 "$@") || status=$?

windows=0
wait "$winbuild" || windows=$?
cat "$winlog"
case $windows in
  0)
    tests/windows/compare_agent.sh build/src/app/korvane-agent \
      build-windows/src/app/korvane-agent.exe || status=1
    tests/windows/agent_modes.sh build-windows/src/app/korvane-agent.exe \
      build/tests/standins/clinic_server/clinic-server-standin \
      build/tests/standins/analyzer/analyzer-sim || status=1
    tests/windows/release_bundle.sh build-windows \
      build-windows/tests/windows/platform_probe.exe || status=1
    ;;
  2) echo "test: the Windows build was skipped: no mingw-w64 cross compiler here" ;;
  *) echo "test: the Windows build or its probes FAILED" >&2; status=1 ;;
esac
exit $status
