#!/usr/bin/env bash
# The local demo factory that ./run starts when no site settings of the
# user's own are given: a private MariaDB server loaded with the schema and a
# sample factory, a site settings file pointing at it, a demo signing key
# pair (so publishing and updating work), and, when this computer has no
# printer, a private CUPS server with a PDF queue.
#
#   scripts/demo.sh start BUILD_DIR   start or reuse; prints the environment
#                                     the program needs as shell assignments
#   scripts/demo.sh stop              stop the servers and remove the demo data
#   scripts/demo.sh status
#
# Everything lives in $QINGHE_DEMO_DIR, default ~/.local/share/qinghe-demo,
# except the private CUPS server's folder: its filters run as the user lp,
# which cannot enter a home folder closed to others (root's always is), and
# a job it cannot read prints as a blank page. That folder is made afresh
# with mktemp under /var/tmp and its path kept in $QINGHE_DEMO_DIR/cups-dir.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
demo=${QINGHE_DEMO_DIR:-${XDG_DATA_HOME:-$HOME/.local/share}/qinghe-demo}
db="$demo/db"
cups=""
[ -f "$demo/cups-dir" ] && cups=$(cat "$demo/cups-dir")

say() { echo "demo: $*" >&2; }

have_printer() {
  # A printer of the user's own CUPS, if any answers.
  lpstat -e 2>/dev/null | grep -q .
}

load_sample() {
  local port erp_pw
  port=$(cat "$db/port")
  erp_pw=$(sed -n '/^\[directory\]/,/^\[/{s/^password=//p}' "$db/site.ini")
  {
    cat "$here"/db/schema/vlk_work.sql "$here"/db/schema/newcrm.sql "$here"/db/schema/vlk_wh_info.sql
    echo "SET @port = $port, @erp_user = 'vlkadm', @erp_password = '$erp_pw';"
    cat "$here/resources/demo/sample.sql"
  } | mariadb --defaults-file="$db/client.cnf" --default-character-set=utf8mb4 --batch
  touch "$db/.sample-loaded"
}

write_site() {
  local pub
  pub=$(cat "$demo/signing.pub")
  (
    umask 077
    sed -e "s/^public_key=.*/public_key=$pub/" -e "s/^connect_timeout=.*/connect_timeout=10/" \
      "$db/site.ini" >"$demo/site.ini.new"
    mv "$demo/site.ini.new" "$demo/site.ini"
  )
  chmod 0600 "$demo/site.ini"
}

# The recorded CUPS folder is still ours: a real folder (no link), owned by
# this user, not writable by others.
own_cups_dir() {
  [ -n "$cups" ] && [ -d "$cups" ] && [ ! -L "$cups" ] && [ -O "$cups" ] &&
    [ -z "$(find "$cups" -maxdepth 0 -perm /022)" ]
}

new_cups_dir() {
  if [ -n "$cups" ] && own_cups_dir; then
    "$here/scripts/testcups.sh" stop "$cups" >/dev/null 2>&1 || true
    rm -rf "$cups"
  fi
  local base=/var/tmp
  [ -d "$base" ] && [ -w "$base" ] || base=/tmp
  cups=$(mktemp -d "$base/qinghe-demo-cups.XXXXXX")
  echo "$cups" >"$demo/cups-dir"
}

do_start() {
  local build=$1
  mkdir -p "$demo"
  chmod 0700 "$demo"
  if [ -f "$db/pid" ] && kill -0 "$(cat "$db/pid")" 2>/dev/null; then
    say "reusing the demo database server on 127.0.0.1:$(cat "$db/port")"
  else
    say "starting a private MariaDB server for the demo factory ..."
  fi
  "$here/scripts/testdb.sh" start "$db"
  [ -f "$db/.sample-loaded" ] || { say "loading the schema and the sample factory"; load_sample; }

  if [ ! -f "$demo/signing.key" ]; then
    "$build/update/qinghe-sign" keygen "$demo/signing.key" >"$demo/signing.pub"
    say "made the demo signing key pair $demo/signing.key (public key in signing.pub)"
  fi
  write_site
  # The demo copy is signed like a release, so --admin can publish it.
  "$build/update/qinghe-sign" sign "$demo/signing.key" "$build/app/qinghe" >/dev/null
  # What --admin runs and so publishes: the same program stripped as a
  # release strips it (which drops the signature's trailer), signed again.
  # Every desk downloads the published build; this build's symbols would
  # make it more than ten times larger.
  local publish="$demo/publish"
  mkdir -p "$publish"
  strip --remove-section=.comment --remove-section=.note -o "$publish/qinghe.new" \
    "$build/app/qinghe"
  "$build/update/qinghe-sign" sign "$demo/signing.key" "$publish/qinghe.new" >/dev/null
  mv -f "$publish/qinghe.new" "$publish/qinghe"

  local cups_server=""
  if ! have_printer; then
    if ! own_cups_dir || [ ! -f "$cups/cups_server" ] ||
      ! lpstat -h "$(cat "$cups/cups_server")" -r >/dev/null 2>&1; then
      say "no printer installed: starting a private CUPS server with a PDF queue"
      new_cups_dir
      "$here/scripts/testcups.sh" start "$cups" >"$demo/cups.log" 2>&1 ||
        say "the private CUPS server did not start (see $demo/cups.log)"
    fi
    if [ -f "$cups/cups_server" ] && [ ! -f "$cups/unavailable" ]; then
      cups_server=$(cat "$cups/cups_server")
    elif [ -f "$cups/unavailable" ]; then
      say "no demo printer: $(cat "$cups/unavailable")"
    fi
  fi

  echo "QINGHE_SITE_CONFIG='$demo/site.ini'"
  echo "QINGHE_DEMO_PUBLISH='$publish/qinghe'"
  [ -n "$cups_server" ] && echo "CUPS_SERVER='$cups_server'"
  cat >&2 <<INFO
demo: started
  database      127.0.0.1:$(cat "$db/port") (data in $db)
  site settings $demo/site.ini
  signing key   $demo/signing.key
  --admin runs  $publish/qinghe ($(stat -c %s "$publish/qinghe") bytes, stripped and signed: the build it publishes)
$( [ -n "$cups_server" ] && echo "  printer       queue qinghe-pdf on $cups_server; PDFs go to $cups/out/" )
  run log       ${XDG_DATA_HOME:-$HOME/.local/share}/澜岳实业有限公司/青禾/running.log
  try           type 12, 101, 201 or 305 after "包覆机台号 BF" and press Enter;
                on "倒筒内标签" type 5 after "倒筒机台号 DT"
  stop it       ./run --stop (removes the demo's data and the queue's PDFs)
INFO
}

do_stop() {
  if own_cups_dir; then
    "$here/scripts/testcups.sh" stop "$cups" >/dev/null 2>&1 || true
    rm -rf "$cups"
  fi
  [ -d "$db" ] && "$here/scripts/testdb.sh" stop "$db"
  rm -rf "$demo"
  say "stopped and removed $demo"
}

case "${1:-}" in
  start) do_start "${2:?build dir}" ;;
  stop) do_stop ;;
  status)
    if [ -f "$db/pid" ] && kill -0 "$(cat "$db/pid")" 2>/dev/null; then
      echo "demo database running on 127.0.0.1:$(cat "$db/port")"
    else
      echo "demo not running"
    fi
    ;;
  *) echo "usage: $0 start BUILD_DIR | stop | status" >&2; exit 2 ;;
esac
