#!/usr/bin/env bash
# A private CUPS server for the printing tests, with PDF queues of the
# printer-driver-cups-pdf kind.
#
#   testcups.sh start DIR   start cupsd on a free loopback port with its own
#                           configuration, spool and logs under DIR; add the
#                           queues "qinghe-pdf" and "qinghe-pdf-2"
#   testcups.sh stop DIR    stop that cupsd and remove what start put outside DIR
#
# After start, DIR holds:
#   cups_server   the value tests export as CUPS_SERVER (127.0.0.1:PORT)
#   queues        the queue names, one a line
#   out/          where the queues write their PDF files (one per job)
#   log/          cupsd's and cups-pdf's logs
# As root the queues are of the printer-driver-cups-pdf kind: the job goes
# through CUPS's filters to PostScript and cups-pdf makes a PDF of it again.
# cups-pdf's backend only runs as root, so for an ordinary user (the demo of
# ./run) cupsd runs as that user with a small backend of ours that keeps the
# PDF the program sent, one file per job. When neither can work here,
# DIR/unavailable says why and start still succeeds; the tests that need the
# queues skip with that reason.
#
# Nothing system-wide is started or changed, except, as root, one file the
# cups-pdf backend can only read from its fixed folder:
# /etc/cups/cups-pdf-<id>.conf, which points its output into DIR and is
# removed by stop.
set -euo pipefail

cmd=${1:-}
dir=${2:-}
if [ -z "$cmd" ] || [ -z "$dir" ]; then
  echo "usage: $0 start|stop DIR" >&2
  exit 2
fi
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)

# One backend configuration per DIR, so two builds never share an output folder.
id="qinghe-$(printf '%s' "$dir" | md5sum | cut -c1-10)"
pdfconf="/etc/cups/cups-pdf-$id.conf"
pidfile="$dir/cupsd.pid"

stop_server() {
  if [ -f "$pidfile" ]; then
    pid=$(cat "$pidfile")
    if kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
      for _ in $(seq 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
      done
      kill -0 "$pid" 2>/dev/null && kill -9 "$pid" 2>/dev/null || true
    fi
    rm -f "$pidfile"
  fi
  rm -f "$pdfconf" 2>/dev/null || true
}

port_free() {
  ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

case "$cmd" in
  stop)
    stop_server
    exit 0
    ;;
  start) ;;
  *)
    echo "usage: $0 start|stop DIR" >&2
    exit 2
    ;;
esac

stop_server
# Emptied, not removed and made again: DIR may be a folder made safely in a
# shared temporary folder, whose name must not be given up even for a moment.
find "$dir" -mindepth 1 -maxdepth 1 -exec rm -rf {} +
mkdir -p "$dir"/{etc/ppd,etc/ssl,spool/tmp,cache,state,log,out,pdfspool}

PATH="$PATH:/usr/sbin"
root=yes
[ "$(id -u)" -eq 0 ] || root=no
if [ $root = yes ]; then
  if [ ! -x /usr/lib/cups/backend/cups-pdf ]; then
    echo "testcups: no cups-pdf backend (package printer-driver-cups-pdf)" >&2
    exit 1
  fi
  ppd=/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd
  [ -f "$ppd" ] || ppd=$(find /usr/share/ppd/cups-pdf -name '*.ppd' | head -n1)
else
  # cupsd finds its helpers below ServerBin: CUPS's own, and our backend.
  mkdir -p "$dir/lib/backend"
  for sub in filter daemon cgi-bin notifier monitor driver; do
    [ -e "/usr/lib/cups/$sub" ] && ln -s "/usr/lib/cups/$sub" "$dir/lib/$sub"
  done
  cat >"$dir/lib/backend/qinghe-pdf" <<'BACKEND'
#!/bin/sh
# Keeps each job as it came: DEVICE_URI names the folder.
[ $# -eq 0 ] && { echo 'file qinghe-pdf "Unknown" "Qinghe PDF folder"'; exit 0; }
out=${DEVICE_URI#qinghe-pdf:}
tmp="$out/.job-$1.part"
if [ -n "${6:-}" ]; then cat -- "$6" >"$tmp"; else cat >"$tmp"; fi || exit 1
mv -f "$tmp" "$out/job-$1.pdf"
BACKEND
  chmod 0755 "$dir/lib/backend/qinghe-pdf"
fi

# A free port on the loopback, derived from DIR so parallel builds differ.
port=$(( 20000 + $(printf '%s' "$dir" | cksum | cut -d' ' -f1) % 20000 ))
for _ in $(seq 200); do
  port_free "$port" && break
  port=$(( port + 1 ))
done

# Its web pages too (on the loopback only): the program's printer set-up note
# sends the operator to http://127.0.0.1:PORT/printers/ to keep a queue's
# settings, and the demo's printer is this server's.
cat >"$dir/etc/cupsd.conf" <<EOF
LogLevel info
MaxLogSize 0
Listen 127.0.0.1:$port
ServerName 127.0.0.1
ServerAlias *
Browsing No
BrowseLocalProtocols none
WebInterface Yes
DefaultEncryption Never
DefaultAuthType None
PreserveJobFiles No
PreserveJobHistory Yes
MaxJobs 0
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
    Allow all
  </Limit>
</Policy>
EOF

cat >"$dir/etc/cups-files.conf" <<EOF
ServerRoot $dir/etc
RequestRoot $dir/spool
TempDir $dir/spool/tmp
CacheDir $dir/cache
StateDir $dir/state
ServerKeychain $dir/etc/ssl
AccessLog $dir/log/access_log
ErrorLog $dir/log/error_log
PageLog $dir/log/page_log
Printcap $dir/printcap
FileDevice No
EOF
if [ $root = yes ]; then
  printf 'User lp\nGroup lp\nSystemGroup root\n' >>"$dir/etc/cups-files.conf"
else
  printf 'ServerBin %s\nUser %s\nGroup %s\nSystemGroup %s\n' "$dir/lib" "$(id -un)" \
    "$(id -gn)" "$(id -gn)" >>"$dir/etc/cups-files.conf"
fi

if [ $root = yes ]; then
  # The backend's own settings: output into DIR/out, one file per job named
  # after the job number.
  cat >"$pdfconf" <<EOF
Out $dir/out
AnonDirName $dir/out
Spool $dir/pdfspool
Log $dir/log
LogType 3
Label 2
Grp root
UserUMask 0022
AnonUMask 0022
EOF

  # Filters run as lp: they must reach the spool.
  chmod 0755 "$dir" "$dir"/etc "$dir"/spool "$dir"/log
  chgrp lp "$dir/spool" "$dir/spool/tmp" 2>/dev/null || true
  chmod 0770 "$dir/spool/tmp"
  # A folder above DIR that lp cannot enter (a home folder closed to others)
  # makes every job "print" as a blank page with "Filter failed": refuse it.
  if ! runuser -u lp -- test -x "$dir/spool" 2>/dev/null; then
    echo "testcups: the user lp, which runs the print filters, cannot enter $dir (a folder above it is closed to others); choose a DIR it can reach" >&2
    rm -f "$pdfconf"
    exit 1
  fi
fi

setsid /usr/sbin/cupsd -f -c "$dir/etc/cupsd.conf" -s "$dir/etc/cups-files.conf" \
  >"$dir/log/cupsd.out" 2>&1 </dev/null &
echo $! >"$pidfile"

server="127.0.0.1:$port"
for _ in $(seq 100); do
  if LC_ALL=C lpstat -h "$server" -r 2>/dev/null | grep -q "is running"; then break; fi
  if ! kill -0 "$(cat "$pidfile")" 2>/dev/null; then
    echo "testcups: cupsd ended at start:" >&2
    cat "$dir/log/cupsd.out" "$dir/log/error_log" >&2 2>/dev/null || true
    exit 1
  fi
  sleep 0.1
done
if ! LC_ALL=C lpstat -h "$server" -r 2>/dev/null | grep -q "is running"; then
  echo "testcups: cupsd does not answer on $server" >&2
  stop_server
  exit 1
fi

for q in qinghe-pdf qinghe-pdf-2; do
  if [ $root = yes ]; then
    # The queue turns the job into PostScript for the backend, which turns it
    # back into PDF with Ghostscript. Rendered with pdftocairo, Latin text
    # stays text on the way (the tests read it back); the other renderers
    # leave only glyphs.
    lpadmin -h "$server" -p "$q" -E -v "cups-pdf:/$id" -P "$ppd" \
      -o pdftops-renderer-default=pdftocairo 2>>"$dir/log/lpadmin.err"
  else
    # No filters: the backend keeps the PDF the program sent.
    lpadmin -h "$server" -p "$q" -E -v "qinghe-pdf:$dir/out" -m raw 2>>"$dir/log/lpadmin.err"
  fi
  echo "$q" >>"$dir/queues"
done
lpadmin -h "$server" -d qinghe-pdf 2>>"$dir/log/lpadmin.err"
if ! lpstat -h "$server" -p qinghe-pdf >/dev/null 2>&1; then
  echo "testcups: the queue was not added:" >&2
  cat "$dir/log/lpadmin.err" "$dir/log/error_log" >&2 2>/dev/null || true
  stop_server
  exit 1
fi
echo "$server" >"$dir/cups_server"
echo "testcups: cupsd on $server, queues $(tr '\n' ' ' <"$dir/queues")-> $dir/out"
