#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need.
# Idempotent and quick when everything is already there: it asks dpkg first
# and only calls apt-get for what is missing.
set -euo pipefail

packages=(
  build-essential cmake ccache pkg-config
  qt6-base-dev qt6-base-dev-tools libxcb1-dev qt6-qpa-plugins qt6-translations-l10n libgl-dev
  libmariadb-dev libssl-dev mariadb-server mariadb-client openssl libicu-dev
  libzip-dev nlohmann-json3-dev libsodium-dev
  fonts-arphic-ukai fonts-arphic-uming fonts-liberation2 fontconfig
  googletest libgtest-dev libgmock-dev librapidcheck-dev
  cups cups-client cups-bsd printer-driver-cups-pdf
  xvfb xauth x11-apps x11-utils xdotool imagemagick poppler-utils
  dpkg-dev lintian desktop-file-utils appstream
)
# Without their recommendations, which would pull in a mail server and more:
# hardening-check (devscripts) for the package test; a window manager
# (openbox) for the Windows program's close test under Wine.
lean_packages=(devscripts openbox)

# Optional, never needed by ./test or CI: the compiler and runtime of the
# libFuzzer targets (QINGHE_FUZZ=ON). Installed only with: scripts/deps.sh --fuzz
fuzz_packages=(clang libclang-rt-14-dev)
if [ "${1:-}" = "--fuzz" ]; then
  packages+=("${fuzz_packages[@]}")
fi

not_installed() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || echo "$p"
  done
}
mapfile -t missing < <(not_installed "${packages[@]}")
mapfile -t lean_missing < <(not_installed "${lean_packages[@]}")

if [ ${#missing[@]} -eq 0 ] && [ ${#lean_missing[@]} -eq 0 ]; then
  exit 0
fi

echo "deps: installing ${missing[*]} ${lean_missing[*]}" >&2
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then SUDO="sudo"; else
    echo "deps: missing packages and not root: apt-get install -y ${missing[*]} ${lean_missing[*]}" >&2
    exit 2
  fi
fi
export DEBIAN_FRONTEND=noninteractive
# Services must not be started by the package scripts: tests start private
# servers of their own.
apt_install() { # [apt-get options] packages...
  $SUDO apt-get install -y -q "$@" >&2 ||
    { $SUDO apt-get update -q >&2 && $SUDO apt-get install -y -q "$@" >&2; }
}
[ ${#missing[@]} -eq 0 ] || apt_install "${missing[@]}"
[ ${#lean_missing[@]} -eq 0 ] || apt_install --no-install-recommends "${lean_missing[@]}"
