#!/usr/bin/env bash
# Installs the Debian 12 packages that the Windows cross build needs: the
# MinGW-w64 compilers, the host Qt tools the cross Qt reuses, Wine and Xvfb to
# run the results here, NSIS for the installer. Also makes Debian's source
# packages reachable (deb-src), because windows/toolchain.sh builds every
# library from them. Idempotent: asks dpkg first, apt-get only what is missing.
set -euo pipefail

packages=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools
  binutils-mingw-w64-x86-64
  nsis wine64 wine xvfb xauth imagemagick
  # Wine loads these with dlopen (recommends only, and we skip recommends):
  # X rendering, CUPS printers, Wine's own fonts.
  fonts-wine libcups2 libxrender1 libxcursor1 libxi6 libxrandr2
  libxinerama1 libxcomposite1 libgl1
  dpkg-dev cmake ninja-build make pkgconf perl python3
  # libsodium's Debian source has no generated configure script.
  autoconf automake libtool
  # The cross Qt reuses the host's moc/rcc/uic (QT_HOST_PATH=/usr); they
  # find themselves through the Qt6 CMake packages of qt6-base-dev.
  qt6-base-dev-tools qt6-base-dev
  # Qt's Chinese texts (qtbase_zh_CN.qm), shipped beside qinghe.exe.
  qt6-translations-l10n
  # qinghe-sign for this host (windows/build.sh), which signs qinghe.exe.
  g++ libmariadb-dev libzip-dev libsodium-dev
  # Header-only and test-framework sources copied into the cross prefixes.
  nlohmann-json3-dev googletest
  # Fonts Wine falls back to for Chinese text, and the private print server
  # of the smoke check.
  fonts-arphic-ukai fonts-arphic-uming cups cups-client
  # The Windows tests: a Chinese locale for Wine (its code pages and file
  # names), the operator's clicks and keys on the virtual display, the
  # printed PDF read back.
  locales xdotool poppler-utils
  # Chinese faces as single TrueType files: Wine's PostScript driver fails
  # on font collections (.ttc) such as AR PL UKai; windows/test.sh maps 楷体
  # and 宋体 to these in its Wine prefix.
  fonts-arphic-gkai00mp fonts-arphic-gbsn00lp
)

# Not root: sudo, which says itself when it is missing or refused.
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
export DEBIAN_FRONTEND=noninteractive

# Source packages of the same suites as the binary ones; apt-get update only
# when this entry is new (otherwise the lists already know the sources).
srcfile=/etc/apt/sources.list.d/qinghe-deb-src.sources
updated=0
if [ ! -f "$srcfile" ]; then
  echo "windows/deps: adding $srcfile" >&2
  $SUDO tee "$srcfile" >/dev/null <<'SRC'
# Debian source packages for the Qinghe Windows toolchain (windows/toolchain.sh).
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  $SUDO apt-get update -q >&2
  updated=1
fi

# One dpkg query for all: a package it does not list as installed is missing.
mapfile -t installed < <(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null |
  awk '/ ok installed$/ {print $1}')
missing=()
for p in "${packages[@]}"; do
  [[ " ${installed[*]} " == *" $p "* ]] || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "windows/deps: installing ${missing[*]}" >&2
  if ! $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}" >&2; then
    [ "$updated" -eq 1 ] && exit 1
    $SUDO apt-get update -q >&2
    $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}" >&2
  fi
fi

# Wine takes the Windows code pages (936 for the console, as on the factory's
# Chinese Windows) and the encoding of Unix file names from the locale; with
# zh_CN.UTF-8 missing it falls back to ASCII names.
if ! locale -a 2>/dev/null | grep -qix 'zh_CN.utf8'; then
  echo "windows/deps: generating the zh_CN.UTF-8 locale" >&2
  $SUDO localedef -i zh_CN -f UTF-8 zh_CN.UTF-8
fi
# A locale whose language has no ANSI code page of its own: Wine then runs
# with the code pages at 65001, as Windows does with "use Unicode UTF-8" on
# (the restart script's test under a UTF-8 code page).
if ! locale -a 2>/dev/null | grep -qix 'hi_IN.utf8'; then
  echo "windows/deps: generating the hi_IN.UTF-8 locale" >&2
  $SUDO localedef -i hi_IN -f UTF-8 hi_IN.UTF-8
fi
