#!/usr/bin/env bash
# Copies the DLLs a Windows installation of the program needs next to its
# executable, from the cache that windows/toolchain.sh filled:
#   windows/deploy.sh DEST [--tests]
# Nothing of the MinGW runtime is needed: it is linked in statically.
# --tests adds what only the test programs load (Qt6Test.dll).
set -euo pipefail
dest=${1:?usage: deploy.sh DEST [--tests]}
CACHE=${QINGHE_WINDOWS_CACHE:-$HOME/.cache/qinghe-windows}
prefix_of() {
  grep -o "\"/[^\"]*/$1-[^\"/]*\"" "$CACHE/prefixes.cmake" | tr -d '"'
}
qt=$(prefix_of qt)
mariadb=$(prefix_of libmariadb)

dlls=(
  "$qt/bin/Qt6Core.dll" "$qt/bin/Qt6Gui.dll" "$qt/bin/Qt6Widgets.dll"
  "$qt/bin/Qt6PrintSupport.dll" "$mariadb/bin/libmariadb.dll"
)
[ "${2:-}" = --tests ] && dlls+=("$qt/bin/Qt6Test.dll")
mkdir -p "$dest/platforms" "$dest/styles"
cp "${dlls[@]}" "$dest/"
# The platform plugin is mandatory; the style plugin gives the native look
# (without it Qt falls back to the Windows 95 style).
cp "$qt/plugins/platforms/qwindows.dll" "$dest/platforms/"
cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$dest/styles/"
# Qt's own Chinese texts (确定, 取消, the file and printer dialogs), which the
# program loads from translations/ beside itself. The cross-built Qt has no
# translations of its own; the file is the same on every system, so the
# host's Debian package (qt6-translations-l10n) serves.
mkdir -p "$dest/translations"
qm=""
for f in "$qt/translations/qtbase_zh_CN.qm" /usr/share/qt6/translations/qtbase_zh_CN.qm; do
  if [ -f "$f" ]; then qm=$f; break; fi
done
[ -n "$qm" ] || { echo "deploy: no qtbase_zh_CN.qm (install qt6-translations-l10n)" >&2; exit 1; }
cp "$qm" "$dest/translations/"
