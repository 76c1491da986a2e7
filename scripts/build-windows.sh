#!/usr/bin/env bash
# Cross-compiles the Windows build into build-windows/ with Debian's
# mingw-w64 (posix threads, static runtime) and, when Wine is at hand,
# runs the Windows probes under it (tests/windows). Installs the cross
# compiler, Debian's mingw libgcrypt and Wine when they are missing and the
# package manager may be used.
# The build is the release build (optimised, with line tables for the
# separate debugging-symbols file scripts/release.sh keeps), so that the
# tests run what is shipped.
#   scripts/build-windows.sh [ninja targets...]
# Environment: KORVANE_WINDOWS_BUILD the build folder (build-windows/);
# KORVANE_RELEASE_PUBKEY the release verification key to build in (the
# project's when unset at the first configure); KORVANE_WINDOWS_PROBES=0
# builds without running the probes.
# Exits 2 when no cross compiler can be had, 1 when the build or a probe
# fails.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${KORVANE_WINDOWS_BUILD:-$root/build-windows}

need=()
command -v x86_64-w64-mingw32-g++-posix >/dev/null || need+=(g++-mingw-w64-x86-64-posix)
findWine() { command -v wine || command -v wine64 || { [[ -x /usr/lib/wine/wine64 ]] && echo /usr/lib/wine/wine64; } || true; }
[[ -n $(findWine) ]] || need+=(wine64)
[[ -f /usr/x86_64-w64-mingw32/lib/libgcrypt.a ]] || need+=(libgcrypt-mingw-w64-dev)
command -v cmake >/dev/null || need+=(cmake)
command -v ninja >/dev/null || need+=(ninja-build)
if ((${#need[@]})); then
  if [[ $(id -u) -eq 0 ]] && command -v apt-get >/dev/null; then
    echo "build-windows: installing ${need[*]}"
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${need[@]}" >/dev/null
  else
    echo "build-windows: missing ${need[*]} and cannot install them here" >&2
  fi
fi
if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
  echo "build-windows: no mingw-w64 cross compiler (g++-mingw-w64-x86-64-posix)" >&2
  exit 2
fi

mkdir -p "$build"
key=()
[[ -z ${KORVANE_RELEASE_PUBKEY:-} ]] || key=(-DKORVANE_RELEASE_PUBKEY="$KORVANE_RELEASE_PUBKEY")
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -g1 -DNDEBUG" "${key[@]}" \
  -DKORVANE_TESTS=OFF -DKORVANE_BENCH=OFF >"$build/configure.log" 2>&1 || {
  cat "$build/configure.log" >&2
  exit 1
}
start=$(date +%s)
ninja -C "$build" -j"${KORVANE_JOBS:-2}" "$@"
echo "build-windows: built in $(($(date +%s) - start))s"

[[ ${KORVANE_WINDOWS_PROBES:-1} != 0 ]] || exit 0
wine=$(findWine)
if [[ -z $wine ]]; then
  echo "build-windows: no Wine, the Windows programs were not run"
  exit 0
fi
# No Mono or Gecko installers: they would be fetched from the network. No
# Wine-made capture library either: the probe checks the agent on a
# computer without Npcap.
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml,wpcap=" WINEPREFIX=${WINEPREFIX:-$build/wineprefix}
# The probes run in a network namespace of its own where only loopback
# exists (when the machine allows one), beside loopback HTTP servers for
# the WinHTTP checks (one of them redirecting to another port). Both run in the one namespace: Wine's sockets live in
# its server process, which outlives a probe for a moment.
probe=$build/tests/windows/platform_probe.exe
[[ -x $probe ]] || exit 0
# A Wine server left by an earlier run (or kept alive by a program of it
# that never ended) would keep the probes' sockets in that run's namespace:
# end it and whatever still runs in this build's prefix.
wineserver=$(command -v wineserver || command -v wineserver64 || { [[ -x /usr/lib/wine/wineserver64 ]] && echo /usr/lib/wine/wineserver64; } || true)
if [[ -n $wineserver ]]; then
  "$wineserver" -k 2>/dev/null || true
  timeout 60 "$wineserver" -w 2>/dev/null || true
fi
www=$(mktemp -d)
trap 'rm -rf "$www"' EXIT
printf merhaba >"$www/probe.txt"
run_probe='
  ip link set lo up 2>/dev/null || true
  port=$(python3 -c "import socket; s=socket.socket(); s.bind((\"127.0.0.1\", 0)); print(s.getsockname()[1])")
  python3 -m http.server --bind 127.0.0.1 --directory "$1" "$port" >/dev/null 2>&1 &
  server=$!
  python3 "$5" >"$1/redirect.url" 2>/dev/null &
  redirect=$!
  for _ in $(seq 100); do python3 -c "import socket; socket.create_connection((\"127.0.0.1\", $port), 1)" 2>/dev/null && [ -s "$1/redirect.url" ] && break; sleep 0.1; done
  KORVANE_PROBE_HTTP=http://127.0.0.1:$port/ KORVANE_PROBE_REDIRECT=$(cat "$1/redirect.url") timeout 300 "$2" "$3"
  rc=$?
  kill $server $redirect
  if [ -x "$4" ]; then timeout 300 "$2" "$4" || rc=1; fi
  exit $rc'
modules=$build/tests/windows/module_probe.exe
redirects=$root/tests/windows/redirect_server.py
if unshare -n true 2>/dev/null; then
  unshare -n sh -c "$run_probe" sh "$www" "$wine" "$probe" "$modules" "$redirects"
else
  sh -c "$run_probe" sh "$www" "$wine" "$probe" "$modules" "$redirects"
fi
