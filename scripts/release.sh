#!/usr/bin/env bash
# Makes a release in one go, both halves with the same version stamp and both
# signed with the site's key:
#   - the Debian package, built in build-release/ with Debian's hardening
#     flags; its qinghe is signed for LINUX64 after it is stripped, and the
#     same file is left in build-release/publish/ for an administrator to
#     publish (build-release/publish/qinghe --admin);
#   - where this machine holds the Windows toolchain (windows/toolchain.sh has
#     built ~/.cache/qinghe-windows), the Windows installer from
#     windows/build.sh, whose qinghe.exe is signed for WIN32.
# Each signature is checked against the key's public half. Both go into the
# release folder (releases/ of the checkout), where the packages of earlier
# stamps stay, beside SHA256SUMS of every package there and its signature by
# the same key, SHA256SUMS.sig. The same commit and stamp give the same .deb.
#
#   scripts/release.sh [--key SECRET-KEY-FILE] "YYYY-MM-DD hh:nn:ss"
#
# The key is the file `qinghe-sign keygen` wrote (or QINGHE_SIGN_KEY names
# it); it is read, never copied. QINGHE_RELEASE_DIR and QINGHE_WINDOWS_BUILD
# choose other build folders, QINGHE_RELEASES another release folder.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
say() { echo "release: $*" >&2; }
usage() {
  echo "usage: scripts/release.sh [--key SECRET-KEY-FILE] \"YYYY-MM-DD hh:nn:ss\"" >&2
  exit 2
}

key=${QINGHE_SIGN_KEY:-}
stamp=
while [ $# -gt 0 ]; do
  case $1 in
    --key) [ $# -ge 2 ] || usage; key=$2; shift 2 ;;
    -h | --help) usage ;;
    -*) usage ;;
    *) [ -z "$stamp" ] || usage; stamp=$1; shift ;;
  esac
done
[ -n "$stamp" ] || usage
if ! [[ $stamp =~ ^[0-9]{4}-(0[1-9]|1[0-2])-(0[1-9]|[12][0-9]|3[01])\ ([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]$ ]]; then
  say "the stamp \"$stamp\" is not of the form YYYY-MM-DD hh:nn:ss"
  exit 2
fi
if [ -z "$key" ]; then
  say "no signing key: --key SECRET-KEY-FILE or QINGHE_SIGN_KEY (qinghe-sign keygen makes one)"
  exit 2
fi
[ -r "$key" ] || { say "cannot read the key file $key"; exit 2; }
key=$(cd "$(dirname "$key")" && pwd)/$(basename "$key")
# A libsodium Ed25519 secret key ends with its public half: the hex that goes
# into every site file's [update] public_key.
secret_hex=$(tr -d '[:space:]' <"$key")
if ! [[ $secret_hex =~ ^[0-9a-fA-F]{128}$ ]]; then
  say "$key is not a key made by qinghe-sign keygen"
  exit 2
fi
public=${secret_hex:64:64}
digits=$(sed -E 's/^([0-9]+)-([0-9]+)-([0-9]+) ([0-9]+):([0-9]+):([0-9]+)$/\1\2\3.\4\5\6/' <<<"$stamp")

"$root/scripts/deps.sh"
# Paths below the checkout count as relative for ccache, as in ./test.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
JOBS=${JOBS:-2}

# -- The Debian package.
build=${QINGHE_RELEASE_DIR:-$root/build-release}
say "Linux build ($build)"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DAPP_VERSION="$stamp" \
  -DQINGHE_TESTS=OFF -DQINGHE_BENCH=OFF >/dev/null
cmake --build "$build" -j"$JOBS"
carried=$("$build/app/qinghe" --version)
[ "$carried" = "qinghe $stamp (LINUX64)" ] || { say "the build says \"$carried\""; exit 1; }
say "Debian package, signed with $key"
(cd "$build" && QINGHE_SIGN_KEY=$key cpack -G DEB >"$build/cpack.log" 2>&1) ||
  { cat "$build/cpack.log" >&2; say "cpack failed"; exit 1; }
deb=$build/qinghe_${digits}_amd64.deb
[ -f "$deb" ] || { say "no $deb"; exit 1; }
check=$(mktemp -d)
trap 'rm -rf "$check"' EXIT
dpkg-deb -x "$deb" "$check/deb"
"$build/update/qinghe-sign" verify "$public" "$check/deb/usr/bin/qinghe" >/dev/null ||
  { say "the packaged qinghe does not verify with $public"; exit 1; }
# The build an administrator publishes into the database (qinghe --admin) is
# the packaged one, stripped and signed: every desk downloads it, and the
# symbols would make it more than ten times larger.
publish=$build/publish/qinghe
mkdir -p "$build/publish"
cp -f "$check/deb/usr/bin/qinghe" "$publish.new"
mv -f "$publish.new" "$publish"

# -- The Windows installer, where the toolchain is here.
cache=${QINGHE_WINDOWS_CACHE:-$HOME/.cache/qinghe-windows}
setup=
if [ -f "$cache/prefixes.cmake" ] && compgen -G "$cache/qt-*/.qinghe-stamp" >/dev/null; then
  # A folder of its own, as build-release/ is: a build folder keeps the stamp
  # it was made with, and windows/test.sh would otherwise test the release.
  windows_build=${QINGHE_WINDOWS_BUILD:-$root/build-release-windows}
  say "Windows installer ($windows_build)"
  APP_VERSION="$stamp" QINGHE_SIGN_KEY="$key" QINGHE_WINDOWS_BUILD="$windows_build" \
    "$root/windows/build.sh"
  setup=$windows_build/qinghe-setup-$digits.exe
  [ -f "$setup" ] || { say "no $setup"; exit 1; }
  "$windows_build/host/update/qinghe-sign" verify "$public" "$windows_build/dist/qinghe.exe" \
    --target-os WIN32 --version "$stamp" >/dev/null ||
    { say "the installer's qinghe.exe does not verify with $public"; exit 1; }
  windows="$setup ($(du -h "$setup" | cut -f1); qinghe.exe signed for WIN32)"
else
  windows="not made: no Windows toolchain in $cache (windows/toolchain.sh builds it, 1 to 2 hours)"
fi

# -- The release folder: every stamp's packages, their checksums, signed.
releases=${QINGHE_RELEASES:-$root/releases}
# shellcheck source=scripts/release_files.sh
. "$root/scripts/release_files.sh"
release_files "$releases" "$key" "$build/update/qinghe-sign" "$deb" ${setup:+"$setup"} ||
  { say "could not write the release folder $releases"; exit 1; }
"$build/update/qinghe-sign" verify-file "$public" "$releases/SHA256SUMS" >/dev/null ||
  { say "SHA256SUMS does not verify with $public"; exit 1; }

cat <<EOF
release $stamp, signed with $key
  public key:        $public
  Debian package:    $deb ($(du -h "$deb" | cut -f1); /usr/bin/qinghe signed for LINUX64)
  to publish:        $publish --admin ($(stat -c %s "$publish") bytes, stripped and signed; or the
                     installed package's qinghe --admin, the same file)
  Windows installer: $windows
  release folder:    $releases (every stamp's packages; SHA256SUMS signed in SHA256SUMS.sig)
EOF
