#!/usr/bin/env bash
# Starts a built program as ./run does, after its build:
#   scripts/start.sh BUILD_DIR [ARGS...]
# Without site settings of the user's own (QINGHE_SITE_CONFIG) it starts the
# demo factory first (scripts/demo.sh) and stops, saying why and what to do,
# when the demo cannot start: a program without its demo has no database
# and no printer, and would only mislead. The end-to-end test of an ordinary
# user's ./run starts the program through this script.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:?usage: start.sh BUILD_DIR [ARGS...]}
shift

# The process that runs this program file, if one of this account's does
# (also when the file has been built anew under it since).
running_program() {
  local exe proc target
  exe=$(readlink -f "$1") || return 1
  for proc in /proc/[0-9]*; do
    target=$(readlink "$proc/exe" 2>/dev/null) || continue
    if [ "$target" = "$exe" ] || [ "$target" = "$exe (deleted)" ]; then
      echo "${proc#/proc/}"
      return 0
    fi
  done
  return 1
}

if [ -z "${QINGHE_SITE_CONFIG:-}" ]; then
  # The demo signs the program file before it starts it, which cannot be
  # done while the program of an earlier ./run still runs from it.
  if pid=$(running_program "$build/app/qinghe"); then
    cat >&2 <<EOF2
run: 青禾 of this build is still running (process $pid, $build/app/qinghe).
     Close its window (or end it: kill $pid), then ./run again; the demo and
     its data stay as they are.
EOF2
    exit 1
  fi
  if ! demo_env=$("$here/scripts/demo.sh" start "$build"); then
    cat >&2 <<'EOF2'
run: the demo factory did not start (the lines above say why), so the program is not
     started: without it there is no database and no printer to try it with.
     To start the demo afresh:   ./run --stop; ./run
     To use your site's servers: QINGHE_SITE_CONFIG=/path/to/site.ini ./run
EOF2
    exit 1
  fi
  eval "$demo_env"
  export QINGHE_SITE_CONFIG
  if [ -n "${CUPS_SERVER:-}" ]; then export CUPS_SERVER; fi
fi
# Publishing (--admin) runs the demo's stripped copy of this build: the
# published build is what every desk downloads.
program=$build/app/qinghe
if [ -n "${QINGHE_DEMO_PUBLISH:-}" ]; then
  for a in "$@"; do
    case $a in -admin | --admin) program=$QINGHE_DEMO_PUBLISH ;; esac
  done
fi
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "run: no display; starting on Qt's offscreen platform (see README: xvfb-run)" >&2
  export QT_QPA_PLATFORM=offscreen
fi
exec "$program" "$@"
