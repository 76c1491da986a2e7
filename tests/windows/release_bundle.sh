#!/usr/bin/env bash
# Makes the release bundle with scripts/release.sh from the Windows test
# build, signed with a throw-away Authenticode certificate made here and the
# build's test release key, and checks it as a clinic computer would take
# it: both signatures, then under Wine a silent install (the agent's own
# --install run against a stand-in schtasks), the installed agent's -h, an
# upgrade over a changed configuration, and an uninstall that keeps the
# configuration, the outbox and the ledgers. Exits 1 when a check fails.
#   tests/windows/release_bundle.sh key <windows build>
#       prints the test release key's public half for the build (the key is
#       made once and kept in the build folder)
#   tests/windows/release_bundle.sh <windows build> <platform_probe.exe>
# Wine's prefix comes from WINEPREFIX (the build's when unset).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
if [[ ${1:-} == key ]]; then
  mkdir -p "$2"
  pem=$2/test-release-key.pem
  [[ -f $pem ]] || openssl genpkey -algorithm ED25519 -out "$pem" 2>/dev/null
  openssl pkey -in "$pem" -pubout -outform DER | tail -c 32 | base64 -w0
  exit 0
fi
build=$(realpath "$1")
probe=$(realpath "$2")
wine=$(command -v wine || command -v wine64 || { [[ -x /usr/lib/wine/wine64 ]] && echo /usr/lib/wine/wine64; } || true)
wineserver=$(command -v wineserver || command -v wineserver64 || { [[ -x /usr/lib/wine/wineserver64 ]] && echo /usr/lib/wine/wineserver64; } || true)
if [[ -z $wine ]]; then
  echo "release-bundle: no Wine, the release bundle was not checked"
  exit 0
fi
pem=$build/test-release-key.pem
builtin=$(sed -n 's/^KORVANE_RELEASE_PUBKEY:STRING=//p' "$build/CMakeCache.txt")
if [[ ! -f $pem || $(openssl pkey -in "$pem" -pubout -outform DER | tail -c 32 | base64 -w0) != "$builtin" ]]; then
  echo "release-bundle: the build does not carry the test release key: configure it with" \
    "KORVANE_RELEASE_PUBKEY=\$($0 key $1)" >&2
  exit 1
fi
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml,wpcap=" WINEPREFIX=${WINEPREFIX:-$build/wineprefix}

work=$(mktemp -d)
cleanup() {
  [[ -z $wineserver ]] || "$wineserver" -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
failed=0
check() {
  if "${@:2}"; then echo "release-bundle: ok: $1"; else echo "release-bundle: FAIL: $1"; failed=1; fi
}
windowsPath() { echo "Z:${1//\//\\}"; }

# The throw-away certificate and the release key's private half.
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/codesign.key" -out "$work/codesign.crt" \
  -days 2 -subj "/CN=korvane test release" -addext "extendedKeyUsage=codeSigning" 2>/dev/null
signKey=$({
  openssl pkey -in "$pem" -outform DER | tail -c 32
  openssl pkey -in "$pem" -pubout -outform DER | tail -c 32
} | base64 -w0)
dist=$work/dist
start=$(date +%s)
KORVANE_WINDOWS_BUILD=$build KORVANE_DIST=$dist KORVANE_SIGN_KEY=$signKey \
  KORVANE_CODESIGN_CERT=$work/codesign.crt KORVANE_CODESIGN_KEY=$work/codesign.key \
  KORVANE_RELEASE_URL=http://127.0.0.1/indir/korvane-agent.exe "$root/scripts/release.sh"
echo "release-bundle: scripts/release.sh took $(($(date +%s) - start))s"
setup=$(ls "$dist"/korvane-agent-setup-*.exe)

verifies() { osslsigncode verify -CAfile "$work/codesign.crt" -in "$1" >"$work/verify.out" 2>&1 || { cat "$work/verify.out"; false; }; }
check "the executable's Authenticode signature verifies with the certificate" verifies "$dist/korvane-agent.exe"
check "the installer's Authenticode signature verifies with the certificate" verifies "$setup"
manifestVerifies() {
  local field
  field() { python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])' "$dist/manifest.json" "$1"; }
  [[ $(field sha256) == $(sha256sum "$dist/korvane-agent.exe" | cut -d' ' -f1) ]] || return 1
  { printf '\x30\x2a\x30\x05\x06\x03\x2b\x65\x70\x03\x21\x00'; base64 -d <<<"$builtin"; } >"$work/pub.der"
  field signature | base64 -d >"$work/sig.bin"
  openssl pkeyutl -verify -pubin -keyform DER -inkey "$work/pub.der" -rawin \
    -in "$dist/korvane-agent.exe" -sigfile "$work/sig.bin" >/dev/null
}
check "the manifest's sha256 and signature verify with the build's release key" manifestVerifies
sections() { x86_64-w64-mingw32-objdump -h "$1" | awk '{print $2}'; }
check "the executable is stripped and names its symbols file" \
  bash -c '! grep -qx .debug_info <<<"$1" && grep -qx .gnu_debuglink <<<"$1"' _ "$(sections "$dist/korvane-agent.exe")"
check "the symbols file holds the line tables" grep -qx .debug_line <<<"$(sections "$dist/korvane-agent.exe.debug")"

# A stand-in schtasks ahead of Wine's on the PATH: it notes its arguments.
tools=$work/tools
mkdir -p "$tools"
cp "$probe" "$tools/schtasks.exe"
export WINEPATH=$(windowsPath "$tools") KORVANE_FAKE_LOG=$(windowsPath "$work/calls.txt") KORVANE_FAKE_EXIT=0
# The installer's own per-user folder (a path with blanks); Wine names the
# user's folder after the Unix user.
user=$(id -un)
target="C:\\users\\$user\\AppData\\Local\\Programs\\korvane Lab Agent"
inst="$WINEPREFIX/drive_c/users/$user/AppData/Local/Programs/korvane Lab Agent"
rm -rf "$inst"
settle() { [[ -z $wineserver ]] || timeout 300 "$wineserver" -w || true; }
calls() { cat "$work/calls.txt" 2>/dev/null; rm -f "$work/calls.txt"; }
has() { [[ $1 == *"$2"* ]]; }

timeout 300 "$wine" "$setup" /S || true
settle
check "the installer places the executable" cmp -s "$dist/korvane-agent.exe" "$inst/korvane-agent.exe"
check "the first install places a configuration" cmp -s "$root/packaging/windows/config.json" "$inst/config.json"
check "the uninstaller is signed" verifies "$inst/uninstall.exe"
installed=$(calls)
check "the install step made the logon task through schtasks" has "$installed" \
  "$(printf '/Create\n/TN\nKorvaneLabAgent\n/TR\nwscript.exe "%s\\run-agent-hidden.vbs"\n/SC\nONLOGON\n/RL\nHIGHEST\n/F\n' "$target")"
check "the install step started the task" has "$installed" $'/Run\n/TN\nKorvaneLabAgent\n--'
check "the restart loop is written" grep -qF 'agent.new.exe' "$inst/run-agent.bat"
helpRc=0
timeout 120 "$wine" "$inst/korvane-agent.exe" -h >"$work/help.out" 2>"$work/help.err" || helpRc=$?
check "the installed agent answers -h" bash -c '[[ $1 == 0 ]] && grep -qF -- "-install" "$2"' _ "$helpRc" "$work/help.err"

# The clinic's data meanwhile: a changed configuration, a queued result, a ledger.
printf '{"server_url": "http://127.0.0.1:1", "api_key": "klinik"}\n' >"$inst/config.json"
mkdir -p "$inst/outbox"
printf '{}' >"$inst/outbox/sonuc-1.json"
printf '[]' >"$inst/ministry-profile-pending-results.json"
cp "$inst/config.json" "$work/config.kept"
timeout 300 "$wine" "$setup" /S || true
settle
check "an upgrade keeps the configuration" cmp -s "$work/config.kept" "$inst/config.json"
check "an upgrade places the executable again" cmp -s "$dist/korvane-agent.exe" "$inst/korvane-agent.exe"
check "an upgrade runs the install step again" has "$(calls)" $'/Create\n/TN\nKorvaneLabAgent\n'

timeout 300 "$wine" "$inst/uninstall.exe" /S || true
settle
removed=$(calls)
check "the uninstaller ends and deletes the task" has "$removed" \
  $'/End\n/TN\nKorvaneLabAgent\n--\n/Delete\n/TN\nKorvaneLabAgent\n/F\n--'
gone() { for f in "$@"; do [[ ! -e "$inst/$f" ]] || { echo "still there: $f"; return 1; }; done; }
check "the uninstaller removes the program's files" \
  gone korvane-agent.exe agent.old.exe uninstall.exe run-agent.bat run-agent-hidden.vbs
check "the configuration, the outbox and the ledgers stay" \
  bash -c 'cmp -s "$1" "$2/config.json" && [[ -f "$2/outbox/sonuc-1.json" && -f "$2/ministry-profile-pending-results.json" ]]' \
  _ "$work/config.kept" "$inst"
rm -rf "$inst"
echo "release-bundle: korvane-agent.exe $(stat -c %s "$dist/korvane-agent.exe") bytes, $(basename "$setup") $(stat -c %s "$setup") bytes"
exit $failed
