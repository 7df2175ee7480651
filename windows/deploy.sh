#!/usr/bin/env bash
# Copies the DLLs an installation of the program needs next to its
# executable, from the cache that windows/toolchain.sh filled:
#   windows/deploy.sh DEST [--tests]
#   windows/deploy.sh --list       what DEST gets: "NAME SOURCE" a line
# Nothing of the MinGW runtime is needed: it is linked in statically.
# --tests adds what only the test programs load (Qt6Test.dll).
#
# The list is also the program's runtime: the cross build compiles it, with
# the cache folder (library and Debian version) of each file, into
# qinghe.exe, and a copy that updates itself refuses a published build whose
# runtime differs (it replaces only qinghe.exe).
set -euo pipefail
dest=${1:?usage: deploy.sh DEST [--tests] | deploy.sh --list}
CACHE=${QINGHE_WINDOWS_CACHE:-$HOME/.cache/qinghe-windows}
prefix_of() {
  grep -o "\"/[^\"]*/$1-[^\"/]*\"" "$CACHE/prefixes.cmake" | tr -d '"'
}
qt=$(prefix_of qt)
mariadb=$(prefix_of libmariadb)
openssl=$(prefix_of openssl)

# NAME (below DEST) and SOURCE. The platform plugin is mandatory; the style
# plugin gives the native look (without it Qt falls back to the Windows 95
# style).
files=(
  Qt6Core.dll "$qt/bin/Qt6Core.dll"
  Qt6Gui.dll "$qt/bin/Qt6Gui.dll"
  Qt6Widgets.dll "$qt/bin/Qt6Widgets.dll"
  Qt6PrintSupport.dll "$qt/bin/Qt6PrintSupport.dll"
  libmariadb.dll "$mariadb/bin/libmariadb.dll"
  libcrypto-3-x64.dll "$openssl/bin/libcrypto-3-x64.dll"
  libssl-3-x64.dll "$openssl/bin/libssl-3-x64.dll"
  platforms/qwindows.dll "$qt/plugins/platforms/qwindows.dll"
  styles/qwindowsvistastyle.dll "$qt/plugins/styles/qwindowsvistastyle.dll"
)
[ "${2:-}" = --tests ] && files+=(Qt6Test.dll "$qt/bin/Qt6Test.dll")
# Qt's own Chinese texts (确定, 取消, the file and printer dialogs), which the
# program loads from translations/ beside itself. The cross-built Qt has no
# translations of its own; the file is the same on every system, so the
# host's Debian package (qt6-translations-l10n) serves.
qm=""
for f in "$qt/translations/qtbase_zh_CN.qm" /usr/share/qt6/translations/qtbase_zh_CN.qm; do
  if [ -f "$f" ]; then qm=$f; break; fi
done
[ -n "$qm" ] || { echo "deploy: no qtbase_zh_CN.qm (install qt6-translations-l10n)" >&2; exit 1; }
files+=(translations/qtbase_zh_CN.qm "$qm")

for ((i = 0; i < ${#files[@]}; i += 2)); do
  name=${files[i]} source=${files[i + 1]}
  if [ "$dest" = --list ]; then
    echo "$name $source"
  else
    mkdir -p "$dest/$(dirname "$name")"
    cp "$source" "$dest/$name"
  fi
done
