#!/usr/bin/env bash
# Makes a release of the Windows agent in dist/, ready to upload:
#   korvane-agent.exe        stripped, Authenticode-signed
#   korvane-agent.exe.debug  its debugging symbols (for crash analysis; not shipped)
#   manifest.json            the update manifest: "version", "url", "sha256", "signature"
#   korvane-agent-setup-<version>.exe  the per-user installer (NSIS), signed
#
#   scripts/release.sh
#
# Environment (the keys never live in the repository):
#   KORVANE_SIGN_KEY        Base64 of the 64-byte Ed25519 release key; its public
#                           half must be the build's release verification key
#   KORVANE_CODESIGN_CERT   Authenticode certificate file (PEM or DER)
#   KORVANE_CODESIGN_KEY    its private key file (PEM or DER)
#   KORVANE_CODESIGN_PASS   the private key's password (optional)
#   KORVANE_TIMESTAMP_URL   a timestamp server (optional; without one, or when
#                           it cannot be reached, the signatures carry no timestamp)
#   KORVANE_RELEASE_URL     where the executable will be downloaded from, the
#                           manifest's "url" (optional; left empty without it)
#   KORVANE_RELEASE_NOTES   the manifest's "notes" (optional)
#   KORVANE_WINDOWS_BUILD   a Windows build folder to reuse (by default
#                           build-release/, built by scripts/build-windows.sh)
#   KORVANE_DIST            the output folder (dist/)
#   KORVANE_LINUX_AGENT     the Linux agent whose --sign signs the manifest
#                           (build/src/app/korvane-agent, built when missing)
# Installs osslsigncode and NSIS when missing and the package manager may be
# used. Exits 1 on any failure, leaving no half-signed file in dist/.
set -euo pipefail

# Signs the Windows program at $1 in place (also called by the installer
# compiler for the installer and its uninstaller).
codesign() {
  local file=$1 signed="$1.signed" common
  common=(-certs "$KORVANE_CODESIGN_CERT" -key "$KORVANE_CODESIGN_KEY" -h sha256
    -n "korvane Lab Agent")
  [[ -z ${KORVANE_CODESIGN_PASS:-} ]] || common+=(-pass "$KORVANE_CODESIGN_PASS")
  rm -f "$signed"
  if [[ -n ${KORVANE_TIMESTAMP_URL:-} ]] &&
    osslsigncode sign "${common[@]}" -ts "$KORVANE_TIMESTAMP_URL" -in "$file" -out "$signed" >/dev/null 2>&1; then
    :
  else
    [[ -z ${KORVANE_TIMESTAMP_URL:-} ]] ||
      echo "release: timestamp server not reachable, signing $(basename "$file") without a timestamp" >&2
    rm -f "$signed"
    osslsigncode sign "${common[@]}" -in "$file" -out "$signed" >/dev/null
  fi
  chmod --reference="$file" "$signed"
  mv "$signed" "$file"
}
if [[ ${1:-} == --codesign ]]; then
  codesign "$2"
  exit 0
fi
cd "$(dirname "$0")/.."
root=$(pwd)

fail() {
  echo "release: $*" >&2
  exit 1
}
for v in KORVANE_SIGN_KEY KORVANE_CODESIGN_CERT KORVANE_CODESIGN_KEY; do
  [[ -n ${!v:-} ]] || fail "$v is not set"
done
[[ -f $KORVANE_CODESIGN_CERT && -f $KORVANE_CODESIGN_KEY ]] ||
  fail "KORVANE_CODESIGN_CERT and KORVANE_CODESIGN_KEY must name files"

need=()
command -v osslsigncode >/dev/null || need+=(osslsigncode)
command -v makensis >/dev/null || need+=(nsis)
command -v openssl >/dev/null || need+=(openssl)
if ((${#need[@]})); then
  [[ $(id -u) -eq 0 ]] && command -v apt-get >/dev/null || fail "missing ${need[*]}"
  echo "release: installing ${need[*]}"
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${need[@]}" >/dev/null
fi

build=${KORVANE_WINDOWS_BUILD:-$root/build-release}
start=$(date +%s)
KORVANE_WINDOWS_PROBES=0 KORVANE_WINDOWS_BUILD=$build scripts/build-windows.sh korvane-agent
exe=$build/src/app/korvane-agent.exe
[[ -f $exe ]] || fail "$exe was not built"

# The manifest's signature must verify with the key built into the agents.
builtin=$(sed -n 's/^KORVANE_RELEASE_PUBKEY:STRING=//p' "$build/CMakeCache.txt")
pub=$(printf %s "$KORVANE_SIGN_KEY" | tr -d ' \n\r\t' | base64 -d 2>/dev/null | tail -c 32 | base64 -w0)
[[ $pub == "$builtin" ]] ||
  fail "KORVANE_SIGN_KEY's public half is not the build's release key ($builtin)"

dist=${KORVANE_DIST:-$root/dist}
rm -rf "$dist"
mkdir -p "$dist"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
objcopy=x86_64-w64-mingw32-objcopy
"$objcopy" --only-keep-debug "$exe" "$work/korvane-agent.exe.debug"
"$objcopy" --strip-all "$exe" "$work/korvane-agent.exe"
(cd "$work" && "$objcopy" --add-gnu-debuglink=korvane-agent.exe.debug korvane-agent.exe)
codesign "$work/korvane-agent.exe"

wine=$(command -v wine || command -v wine64 || { [[ -x /usr/lib/wine/wine64 ]] && echo /usr/lib/wine/wine64; } || true)
[[ -n $wine ]] || fail "no Wine to ask the executable its --version"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml,wpcap=" WINEPREFIX=${WINEPREFIX:-$build/wineprefix}
version=$(timeout 300 "$wine" "$work/korvane-agent.exe" --version | tr -d '\r')
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+ ]] || fail "the executable's --version said: $version"
# The manifest is signed by the agent's own --sign, in its Linux build: the
# Windows build's Ed25519 (libgcrypt) cannot take a message of more than
# 64 KiB.
linux=${KORVANE_LINUX_AGENT:-$root/build/src/app/korvane-agent}
if [[ -z ${KORVANE_LINUX_AGENT:-} && -f $root/build/build.ninja ]]; then
  ninja -C "$root/build" korvane-agent >/dev/null || fail "the Linux agent was not built"
fi
[[ -x $linux ]] || fail "no Linux agent at $linux for --sign: run scripts/setup.sh first"
signed=$("$linux" --sign "$work/korvane-agent.exe")
sha=$(sed -n 's/^sha256: //p' <<<"$signed")
sig=$(sed -n 's/^signature: //p' <<<"$signed")
[[ ${#sha} == 64 && ${#sig} == 88 ]] || fail "the agent's --sign said: $signed"
[[ $sha == $(sha256sum "$work/korvane-agent.exe" | cut -d' ' -f1) ]] || fail "--sign digest differs"

# Checked once more, outside the agent: the manifest verifies with the
# built-in key.
{ printf '\x30\x2a\x30\x05\x06\x03\x2b\x65\x70\x03\x21\x00'; base64 -d <<<"$builtin"; } >"$work/pub.der"
base64 -d <<<"$sig" >"$work/sig.bin"
openssl pkeyutl -verify -pubin -keyform DER -inkey "$work/pub.der" -rawin \
  -in "$work/korvane-agent.exe" -sigfile "$work/sig.bin" >/dev/null ||
  fail "the manifest's signature does not verify with the build's release key"

url=${KORVANE_RELEASE_URL:-}
[[ -n $url ]] || echo "release: KORVANE_RELEASE_URL not set, the manifest's \"url\" is left empty" >&2
VERSION=$version URL=$url SHA=$sha SIG=$sig NOTES=${KORVANE_RELEASE_NOTES:-} python3 -c '
import json, os
print(json.dumps({"version": os.environ["VERSION"], "url": os.environ["URL"],
                  "sha256": os.environ["SHA"], "signature": os.environ["SIG"],
                  "notes": os.environ["NOTES"]}, ensure_ascii=False, indent=2))' >"$work/manifest.json"

setup=korvane-agent-setup-$version.exe
makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DEXE="$work/korvane-agent.exe" \
  -DCONFIG="$root/packaging/windows/config.json" -DOUTFILE="$work/$setup" \
  -DSIGN="$root/scripts/release.sh --codesign" "$root/packaging/windows/korvane-agent.nsi" >"$work/makensis.log" 2>&1 || {
  cat "$work/makensis.log" >&2
  fail "the installer was not built"
}

mv "$work/korvane-agent.exe" "$work/korvane-agent.exe.debug" "$work/manifest.json" "$work/$setup" "$dist/"
size() { echo "$(($(stat -c %s "$1") / 1024)) KiB"; }
echo "release: $version in $dist ($(($(date +%s) - start))s): korvane-agent.exe $(size "$dist/korvane-agent.exe"), $setup $(size "$dist/$setup")"
