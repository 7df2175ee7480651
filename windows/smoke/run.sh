#!/usr/bin/env bash
# Smoke check of the Windows toolchain (windows/toolchain.sh --check):
#  1. builds this folder with the project's toolchain file, finding the
#     libraries the way the program's own CMakeLists.txt does;
#  2. with --db, starts a private MariaDB (scripts/testdb.sh) for smoke_libs
#     to log in to over TCP (mysql_native_password), and over TLS with its
#     test CA;
#  3. runs smoke_libs under Wine through ctest (the toolchain's emulator);
#  4. copies smoke_gui with exactly the DLLs windows/deploy.sh ships into a
#     folder, runs it from there under Xvfb (no WINEPATH), and takes a
#     screenshot: $CACHE/smoke/smoke_gui.png;
#  5. with --cups, runs the GUI once more against a private CUPS server
#     (scripts/testcups.sh) to see which printers Wine and Qt list.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
CACHE=${QINGHE_WINDOWS_CACHE:-$HOME/.cache/qinghe-windows}
out=$CACHE/smoke
build=$out/build
app=$out/app

log() { echo "smoke: $*" >&2; }

with_db=0 with_cups=0
for arg in "$@"; do
  case $arg in
    --db) with_db=1 ;;
    --cups) with_cups=1 ;;
    *) echo "usage: $0 [--db] [--cups]" >&2; exit 2 ;;
  esac
done
cleanup=()
trap 'for c in "${cleanup[@]}"; do eval "$c"; done' EXIT

mkdir -p "$out"
start=$SECONDS
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$repo/windows/mingw-w64-x86_64.cmake" >"$out/configure.log" 2>&1 ||
  { tail -n 30 "$out/configure.log" >&2; exit 1; }
nice -n 10 cmake --build "$build" -j 2 >"$out/build.log" 2>&1 ||
  { tail -n 30 "$out/build.log" >&2; exit 1; }
log "built in $((SECONDS - start))s"

# The Wine prefix is created on first use; wine-run.sh says how long it took.
"$repo/windows/wine-run.sh" cmd /c exit 0 >/dev/null || true

if [ $with_db -eq 1 ]; then
  "$repo/scripts/testdb.sh" start "$out/db" >/dev/null
  cleanup+=('"$repo/scripts/testdb.sh" stop "$out/db"')
  # The directory login of site.ini: a plain mysql_native_password user.
  db_user=$(sed -n '/^\[directory\]/,/^\[/s/^user=//p' "$out/db/site.ini")
  db_pw=$(sed -n '/^\[directory\]/,/^\[/s/^password=//p' "$out/db/site.ini")
  export QINGHE_SMOKE_DB="127.0.0.1:$(cat "$out/db/port"):$db_user:$db_pw"
  # The server's test CA and a foreign one, as Windows paths (Wine's Z: is /).
  winpath() { local p; p=$(cd "$(dirname "$1")" && pwd)/$(basename "$1"); echo "Z:${p//\//\\}"; }
  QINGHE_SMOKE_CA=$(winpath "$out/db/tls/ca.pem")
  QINGHE_SMOKE_OTHER_CA=$(winpath "$out/db/tls/other-ca.pem")
  export QINGHE_SMOKE_CA QINGHE_SMOKE_OTHER_CA
fi

rc=0
ctest --test-dir "$build" --output-on-failure -V >"$out/ctest.log" 2>&1 || rc=$?
grep -E '^[0-9]+: \[ +(RUN|OK|FAILED|SKIPPED|PASSED) |logged in|client_info|TLS cipher|refused|Failure|tests passed' \
  "$out/ctest.log" >&2 || true
[ $rc -eq 0 ] || { log "smoke_libs failed under Wine: $out/ctest.log"; exit 1; }

rm -rf "$app"
"$repo/windows/deploy.sh" "$app"
cp "$build/smoke_gui.exe" "$app/"

# Runs the GUI under a fresh Xvfb, waits until it has shown its window,
# screenshots the whole screen into $1; its output goes to $2.
run_gui() {
  local png=$1 output=$2
  QINGHE_WINE_NO_PATH=1 xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
    "$1" "$2" 20 >"$3" 2>&1 &
    pid=$!
    for _ in $(seq 90); do grep -q "^shown" "$3" && break; sleep 1; done
    sleep 3
    import -window root "$4"
    wait "$pid"' _ "$repo/windows/wine-run.sh" "$app/smoke_gui.exe" "$output" "$png"
  cat "$output" >&2
}

run_gui "$out/smoke_gui.png" "$out/smoke_gui.out"
log "screenshot: $out/smoke_gui.png"

if [ $with_cups -eq 1 ]; then
  cups=$out/cups
  "$repo/scripts/testcups.sh" start "$cups"
  cleanup+=('"$repo/scripts/testcups.sh" stop "$cups"')
  if [ -f "$cups/cups_server" ]; then
    export CUPS_SERVER
    CUPS_SERVER=$(cat "$cups/cups_server")
    log "CUPS_SERVER=$CUPS_SERVER queues: $(paste -sd' ' "$cups/queues")"
    # Wine reads the printer list when its prefix starts: stop a running one.
    WINEPREFIX=$CACHE/wineprefix wineserver -k 2>/dev/null || true
    run_gui "$out/smoke_gui_cups.png" "$out/smoke_gui_cups.out"
  else
    log "no CUPS server: $(cat "$cups/unavailable" 2>/dev/null)"
  fi
fi
