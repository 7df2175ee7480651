#!/usr/bin/env bash
# Runs a Windows program of the cross build under Wine: in the cache's own
# Wine prefix (created on first use), with the DLL folders of the cache's
# libraries on WINEPATH. The toolchain file makes it ctest's
# CMAKE_CROSSCOMPILING_EMULATOR.
#   QINGHE_WINE_NO_PATH=1  leave WINEPATH alone: a deployed folder must
#                          carry every DLL itself
set -euo pipefail
CACHE=${QINGHE_WINDOWS_CACHE:-$HOME/.cache/qinghe-windows}
export WINEPREFIX=${WINEPREFIX:-$CACHE/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
# Wine as the factory's Chinese Windows: console code page 936 and Chinese
# file names (windows/deps.sh generates the locale).
export LC_ALL=${QINGHE_WINE_LOCALE:-zh_CN.UTF-8}
# No Mono or Gecko: their install dialogs would wait for a click.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
wine64=$(command -v wine64 || echo /usr/lib/wine/wine64)

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  # Two test programs may start at once; one creates the prefix.
  mkdir -p "$CACHE"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      start=$SECONDS
      "$wine64" wineboot -i >/dev/null 2>&1 || true
      wineserver -w || true
      echo "wine-run: created $WINEPREFIX in $((SECONDS - start))s" >&2
    fi
  ) 9>"$CACHE/wineprefix.lock"
fi

if [ "${QINGHE_WINE_NO_PATH:-0}" != 1 ] && [ -f "$CACHE/prefixes.cmake" ]; then
  path=""
  while read -r prefix; do
    [ -d "$prefix/bin" ] && path+="Z:${prefix//\//\\}\\bin;"
  done < <(grep -o '"/[^"]*"' "$CACHE/prefixes.cmake" | tr -d '"')
  export WINEPATH="$path${WINEPATH:-}"
fi
exec "$wine64" "$@"
