#!/usr/bin/env bash
# The never-twice kill test at its full count: the agent killed at every
# moment of an auto tour RUNS times (the suite runs each moment once), with
# the clinic server stand-in offering armed work again. Needs the test tree
# built (scripts/setup.sh, or ninja -C build ministry_never_twice_test).
#
#   bench/never_twice.sh
#
# Settings (environment):
#   BUILD_DIR  build folder, relative to the checkout or absolute (build)
#   RUNS       kills per moment (5; seven moments, so 35 kills)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-build}
[[ $build == /* ]] || build=$root/$build
test_bin=$build/tests/e2e/ministry/ministry_never_twice_test
if [[ ! -x $test_bin ]]; then
  echo "never_twice: $test_bin is missing; build it first" >&2
  exit 2
fi
echo "load average (start): $(cut -d' ' -f1-3 /proc/loadavg)"
start=$(date +%s)
KORVANE_NEVER_TWICE_RUNS=${RUNS:-5} "$test_bin"
echo "never_twice: $(( $(date +%s) - start )) s, load average (end): $(cut -d' ' -f1-3 /proc/loadavg)"
