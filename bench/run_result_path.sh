#!/usr/bin/env bash
# The result-path benchmarks in one command: configures and builds a Release
# tree, generates the ORU corpus once if it is missing, and runs
# corpus_bench, parse_bench and listen_load, printing the load average
# between them (figures from a busy machine are not comparable).
#
#   bench/run_result_path.sh
#
# Settings (environment):
#   BUILD_DIR      build folder, relative to the checkout or absolute (build-bench)
#   CORPUS         corpus file ($TMPDIR or /tmp, korvane-oru-10000.mllp)
#   JOBS           ninja jobs (2)
#   PASSES         corpus_bench passes (5)
#   CHUNK          corpus_bench read size in bytes (262144: listen mode's reads)
#   CORPUS_CPU     core corpus_bench pins itself to (the one it starts on)
#   MIN_TIME       parse_bench --benchmark_min_time, seconds (1)
#   MESSAGES       listen_load --messages (100000)
#   POST_MESSAGES  listen_load --post-messages (1000)
#   LONG           listen_load --long (1000000; 0 skips the long run)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-build-bench}
[[ $build == /* ]] || build=$root/$build
corpus=${CORPUS:-${TMPDIR:-/tmp}/korvane-oru-10000.mllp}
generator=$root/../shared/tools/generate_oru.py

loadavg() { echo "load average ($1): $(cut -d' ' -f1-3 /proc/loadavg)"; }

loadavg "start"
echo "commit $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown), $(nproc) cores"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVANE_TESTS=OFF \
  -DKORVANE_BENCH=ON >/dev/null
ninja -C "$build" -j"${JOBS:-2}" corpus_bench parse_bench listen_load korvane-agent

if [[ ! -r $corpus ]]; then
  echo "generating $corpus"
  mkdir -p "$(dirname "$corpus")"
  tmp=$corpus.tmp-$$
  trap 'rm -f "$tmp"' EXIT
  python3 "$generator" --n 10000 --corpus "$tmp"
  mv "$tmp" "$corpus"
  trap - EXIT
fi

echo
echo "== corpus_bench"
cpu_args=()
[[ -n ${CORPUS_CPU:-} ]] && cpu_args=(--cpu "$CORPUS_CPU")
"$build/bench/corpus/corpus_bench" --corpus "$corpus" --passes "${PASSES:-5}" \
  --chunk "${CHUNK:-262144}" "${cpu_args[@]}"

echo
echo "== parse_bench"
loadavg "before parse_bench"
"$build/bench/parse/parse_bench" --benchmark_min_time="${MIN_TIME:-1}"

echo
echo "== listen_load"
loadavg "before listen_load"
"$build/bench/listen/listen_load" --corpus "$corpus" --messages "${MESSAGES:-100000}" \
  --post-messages "${POST_MESSAGES:-1000}" --long "${LONG:-1000000}"

echo
loadavg "end"

echo
echo "== live mode, idle"
"$root/bench/idle_rss.sh" "$build/src/app/korvane-agent" 20
