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
# When the queues cannot work here (cups-pdf's backend only runs as root),
# DIR/unavailable says why and start still succeeds; the tests that need the
# queues skip with that reason.
#
# Nothing system-wide is started or changed, except one file the cups-pdf
# backend can only read from its fixed folder: /etc/cups/cups-pdf-<id>.conf,
# which points its output into DIR and is removed by stop.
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
  rm -f "$pdfconf"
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

if [ "$(id -u)" -ne 0 ]; then
  echo "the cups-pdf backend runs only as root (it is installed 0700 root), and this is uid $(id -u)" \
    >"$dir/unavailable"
  echo "testcups: $(cat "$dir/unavailable"); printing tests through CUPS will skip" >&2
  exit 0
fi
for need in cupsd lpadmin lpstat; do
  command -v "$need" >/dev/null 2>&1 || PATH="$PATH:/usr/sbin"
done
if [ ! -x /usr/lib/cups/backend/cups-pdf ]; then
  echo "testcups: no cups-pdf backend (package printer-driver-cups-pdf)" >&2
  exit 1
fi
ppd=/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd
[ -f "$ppd" ] || ppd=$(find /usr/share/ppd/cups-pdf -name '*.ppd' | head -n1)

# A free port on the loopback, derived from DIR so parallel builds differ.
port=$(( 20000 + $(printf '%s' "$dir" | cksum | cut -d' ' -f1) % 20000 ))
for _ in $(seq 200); do
  port_free "$port" && break
  port=$(( port + 1 ))
done

cat >"$dir/etc/cupsd.conf" <<EOF
LogLevel info
MaxLogSize 0
Listen 127.0.0.1:$port
ServerName 127.0.0.1
ServerAlias *
Browsing No
BrowseLocalProtocols none
WebInterface No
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
User lp
Group lp
SystemGroup root
EOF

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

setsid /usr/sbin/cupsd -f -c "$dir/etc/cupsd.conf" -s "$dir/etc/cups-files.conf" \
  >"$dir/log/cupsd.out" 2>&1 </dev/null &
echo $! >"$pidfile"

server="127.0.0.1:$port"
for _ in $(seq 100); do
  if lpstat -h "$server" -r 2>/dev/null | grep -q "is running"; then break; fi
  if ! kill -0 "$(cat "$pidfile")" 2>/dev/null; then
    echo "testcups: cupsd ended at start:" >&2
    cat "$dir/log/cupsd.out" "$dir/log/error_log" >&2 2>/dev/null || true
    exit 1
  fi
  sleep 0.1
done
if ! lpstat -h "$server" -r 2>/dev/null | grep -q "is running"; then
  echo "testcups: cupsd does not answer on $server" >&2
  stop_server
  exit 1
fi

# The queue turns the job into PostScript for the backend, which turns it back
# into PDF with Ghostscript. Rendered with pdftocairo, Latin text stays text
# on the way (the tests read it back); the other renderers leave only glyphs.
for q in qinghe-pdf qinghe-pdf-2; do
  lpadmin -h "$server" -p "$q" -E -v "cups-pdf:/$id" -P "$ppd" \
    -o pdftops-renderer-default=pdftocairo 2>>"$dir/log/lpadmin.err"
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
