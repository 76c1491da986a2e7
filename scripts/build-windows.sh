#!/usr/bin/env bash
# Cross-compiles the Windows build into build-windows/ with Debian's
# mingw-w64 (posix threads, static runtime) and, when Wine is at hand,
# runs a first check under it. Installs the cross compiler and Wine when
# they are missing and the package manager may be used.
#   scripts/build-windows.sh [ninja targets...]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${KORVANE_WINDOWS_BUILD:-$root/build-windows}

need=()
command -v x86_64-w64-mingw32-g++-posix >/dev/null || need+=(g++-mingw-w64-x86-64-posix)
findWine() { command -v wine || command -v wine64 || { [[ -x /usr/lib/wine/wine64 ]] && echo /usr/lib/wine/wine64; } || true; }
[[ -n $(findWine) ]] || need+=(wine64)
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

cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKORVANE_TESTS=OFF -DKORVANE_BENCH=OFF >/dev/null
start=$(date +%s)
ninja -C "$build" -j"${KORVANE_JOBS:-2}" "$@"
echo "build-windows: built in $(($(date +%s) - start))s"

wine=$(findWine)
if [[ -z $wine ]]; then
  echo "build-windows: no Wine, the Windows programs were not run"
  exit 0
fi
# No Mono or Gecko installers: they would be fetched from the network.
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEPREFIX=${WINEPREFIX:-$build/wineprefix}
# Windows programs run in a network namespace of their own where only
# loopback exists, when the machine allows one.
runWine() {
  if unshare -n true 2>/dev/null; then
    unshare -n sh -c 'ip link set lo up 2>/dev/null || true; exec "$@"' sh timeout 300 "$wine" "$@"
  else
    timeout 300 "$wine" "$@"
  fi
}
if [[ -x $build/tests/windows/platform_probe.exe ]]; then
  runWine "$build/tests/windows/platform_probe.exe"
fi
