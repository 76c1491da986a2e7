#!/bin/sh
# Builds the HL7 fuzz harness with clang in its own build directory and runs
# it for the given number of seconds (default 60) from a seed corpus made of
# the HL7 fixtures, raw and MLLP-framed.
#   tests/fuzz/run.sh [seconds] [extra libFuzzer flags...]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
secs=${1:-60}
[ $# -gt 0 ] && shift
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
work=${FUZZ_WORK_DIR:-$build/work}

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$build" hl7_fuzz

mkdir -p "$work/corpus" "$work/seeds" "$work/artifacts"
for f in "$root"/tests/fixtures/hl7/*.hl7; do
  name=$(basename "$f" .hl7)
  cp "$f" "$work/seeds/$name"
  { printf '\013'; cat "$f"; printf '\034\r'; } >"$work/seeds/$name.framed"
done

exec "$build/hl7_fuzz" "$work/corpus" "$work/seeds" \
  -max_total_time="$secs" -max_len=8192 -artifact_prefix="$work/artifacts/" \
  -print_final_stats=1 "$@"
