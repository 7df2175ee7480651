#!/usr/bin/env bash
# The Windows suite, on this Debian machine under Wine (headless, Xvfb):
#   1. windows/build.sh: packages, toolchain (cached), qinghe.exe, installer;
#   2. the Windows build of the unit tests under Wine (ctest in build-windows);
#   3. the installer: silent install, the installed program, uninstall;
#   4. the real qinghe.exe under Wine against the Linux test servers: look-up,
#      printing through Windows printing to a cups-pdf queue, self-update
#      through its batch file, a tampered build refused.
# The first run builds the toolchain (one to two hours); later runs take
# minutes. Usage: windows/test.sh [BUILD_DIR]   (default build-windows)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
build=${1:-$root/build-windows}
linux=$root/build   # ./test's build folder: the driver of step 4 is a Linux program
cache=${QINGHE_WINDOWS_CACHE:-$HOME/.cache/qinghe-windows}
start=$SECONDS
say() { echo "windows/test: $*" >&2; }
# Paths below the checkout count as relative for ccache: a fresh clone
# reuses the objects of earlier builds.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1

QINGHE_WINDOWS_BUILD=$build "$here/build.sh"
cmake --build "$build" -j2

# Wine's PostScript driver fails on font collections (.ttc), so 楷体 and
# 宋体 are the single-file Arphic faces in this prefix (Windows has its own).
export WINEPREFIX=${WINEPREFIX:-$cache/wineprefix}
"$here/wine-run.sh" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 楷体 /d 'AR PL KaitiM GB' /f >/dev/null
"$here/wine-run.sh" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 宋体 /d 'AR PL SungtiL GB' /f >/dev/null
wineserver -w

# The Linux test servers, for the unit tests that talk to a database and for
# the program itself.
"$root/scripts/deps.sh"
servers=$build/servers
mkdir -p "$servers"
stop() {
  "$root/scripts/testcups.sh" stop "$servers/testcups" >/dev/null 2>&1 || true
  "$root/scripts/testdb.sh" stop "$servers/testdb" >/dev/null 2>&1 || true
}
trap stop EXIT
"$root/scripts/testdb.sh" start "$servers/testdb" >/dev/null
"$root/scripts/testcups.sh" start "$servers/testcups" >/dev/null

# The Linux build's name server of the tests, for the names of their own
# (tests/support/private_names.sh); the driver of the program's test below
# comes from the same build.
cmake -S "$root" -B "$linux" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$linux" -j2 --target test_name_server test_wine_program

say "unit tests under Wine"
# The database tests find the server by its folder as Windows names it; the
# host names of the tests' own (one with two addresses, the first refusing;
# a name server that fails in each of its ways) are served to them.
(cd "$build" &&
  QINGHE_TEST_DB_DIR=$("$here/wine-run.sh" winepath -w "$servers/testdb" 2>/dev/null | tr -d '\r') \
    QINGHE_TEST_NAME_SERVER_BIN=$linux/tests/test_name_server \
    "$root/tests/support/private_names.sh" ctest --output-on-failure)

say "installer"
"$here/test_installer.sh" "$build"

say "the program under Wine"
QINGHE_WINDOWS_BUILD=$build QINGHE_TEST_DB_DIR=$servers/testdb \
  QINGHE_TEST_CUPS_DIR=$servers/testcups "$linux/tests/windows/test_wine_program"

say "passed in $((SECONDS - start)) s"
