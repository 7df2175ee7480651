#!/usr/bin/env bash
# Smoke check of the Windows toolchain (windows/toolchain.sh --check):
#  1. builds this folder with the project's toolchain file, the way the
#     program finds its libraries;
#  2. runs smoke_libs under Wine through ctest (the toolchain's emulator);
#  3. copies smoke_gui with exactly the DLLs windows/deploy.sh ships into a
#     folder, runs it from there under Xvfb (no WINEPATH), and takes a
#     screenshot: $CACHE/smoke/smoke_gui.png;
#  4. with --cups, runs it once more against a private CUPS server
#     (scripts/testcups.sh) to see which printers Wine and Qt list.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
CACHE=${QINGHE_WINDOWS_CACHE:-$HOME/.cache/qinghe-windows}
out=$CACHE/smoke
build=$out/build
app=$out/app

log() { echo "smoke: $*" >&2; }

start=$SECONDS
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$repo/windows/mingw-w64-x86_64.cmake" >"$out.configure.log" 2>&1 ||
  { tail -n 30 "$out.configure.log" >&2; exit 1; }
nice -n 10 cmake --build "$build" -j 2 >"$out.build.log" 2>&1 ||
  { tail -n 30 "$out.build.log" >&2; exit 1; }
log "built in $((SECONDS - start))s"

# The Wine prefix is created on first use; say how long that takes.
"$repo/windows/wine-run.sh" cmd /c exit 0 >/dev/null 2>&1 || true

ctest --test-dir "$build" --output-on-failure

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
  cat "$output"
}

run_gui "$out/smoke_gui.png" "$out/smoke_gui.out"
log "screenshot: $out/smoke_gui.png"

if [ "${1:-}" = --cups ]; then
  cups=$out/cups
  "$repo/scripts/testcups.sh" start "$cups"
  trap '"$repo/scripts/testcups.sh" stop "$cups"' EXIT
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
