#!/usr/bin/env bash
# A private MariaDB server for the tests and for a demo: its own data folder,
# its own loopback port, its own users with fresh random passwords.
#
#   scripts/testdb.sh start DIR [--no-tls]
#                                 start (or reuse the one already running in DIR);
#                                 it offers TLS with a certificate of a test CA
#                                 made for it, or with --no-tls no TLS at all
#   scripts/testdb.sh stop DIR    shut it down cleanly and remove DIR
#   scripts/testdb.sh restart DIR shut it down (or find it dead) and start it again
#                                 on the same port with the same data and users
#   scripts/testdb.sh halt DIR    shut it down and keep DIR, for a restart later
#   scripts/testdb.sh load DIR    create the program's databases from db/schema/
#                                 where missing (for a demo; tests load their own)
#
# QINGHE_TESTDB_SERVER_OPTIONS, when set at start, adds server options after
# the usual ones (a test's server with settings of a factory's, such as
# --character-set-server=gbk); they are kept in DIR for a restart.
#
# What start leaves in DIR for its users:
#   DIR/port        the TCP port on 127.0.0.1
#   DIR/site.ini    a site settings file (mode 0600) naming this server as the
#                   directory server and as known server 1, with the passwords
#                   of root@127.0.0.1 and vlkadm@127.0.0.1
#   DIR/client.cnf  an option file for the mariadb client (root over the socket,
#                   utf8mb4): mariadb --defaults-file=DIR/client.cnf
#   DIR/tls/        unless --no-tls: ca.pem, the test CA that signed the
#                   server's certificate (issued to 127.0.0.1 and localhost),
#                   and other-ca.pem, a CA that signed nothing of this server
#
# QINGHE_TESTDB_SERVER_OPTIONS adds options of the server's own at start and
# restart (words split on blanks), e.g. --max-user-connections=10000, which
# a server started without it cannot change while it runs.
#
# Works as root with no system service running (the server is started
# directly, never through the service manager) and as an ordinary user.
set -euo pipefail

# Debian keeps the server (mariadbd) in /usr/sbin, which is not on an
# ordinary user's PATH.
PATH="$PATH:/usr/sbin:/sbin"
# Whatever the caller's locale (LANG unset means latin1 to the client), the
# scripts talk utf8mb4 to the server.
charset=(--default-character-set=utf8mb4)

die() {
  echo "testdb: $*" >&2
  exit 1
}

usage="usage: $0 start DIR [--no-tls] | stop|halt|restart|load DIR"
[ $# -eq 2 ] || { [ $# -eq 3 ] && [ "$1" = start ] && [ "$3" = --no-tls ]; } || die "$usage"
cmd=$1
dir=$2
tls=yes
[ "${3:-}" = --no-tls ] && tls=no

server_alive() {
  [ -f "$dir/pid" ] || return 1
  local pid
  pid=$(cat "$dir/pid" 2>/dev/null) || return 1
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null
}

admin() {
  mariadb-admin --no-defaults --socket="$(cat "$dir/socket")" --user=root --connect-timeout=2 "$@"
}

client() {
  mariadb --no-defaults "${charset[@]}" --socket="$(cat "$dir/socket")" --user=root --batch "$@"
}

port_in_use() {
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

random_password() {
  # Letters and digits only: the value goes into an INI file and into SQL
  # without any quoting question.
  local pw
  pw=$(head -c 48 /dev/urandom | base64 -w0 | tr -dc 'A-Za-z0-9')
  echo "${pw:0:24}"
}

# The innodb settings keep the server small and quick to start; the test data
# is tiny and durability after a crash does not matter here.
server_options=(
  --innodb-buffer-pool-size=16M
  --innodb-log-file-size=8M
  --innodb-flush-log-at-trx-commit=2
  --innodb-doublewrite=0
)

# The factory's servers run MySQL, which refuses much that MariaDB lets
# through: the server runs with MySQL's default sql_mode (8.0's; 5.7's adds
# NO_AUTO_CREATE_USER, which only concerns GRANT), so a statement that
# MySQL's strict modes would refuse fails here too.
mysql_sql_mode=ONLY_FULL_GROUP_BY,STRICT_TRANS_TABLES,NO_ZERO_IN_DATE,NO_ZERO_DATE,ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION

# A test CA, the server's certificate signed by it, and a second CA that
# signed nothing here (a client trusting only that one must refuse the
# server). EC keys: quick to make and to use.
make_certificates() {
  local t="$dir/tls"
  mkdir -p "$t"
  local key=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
  (
    cd "$t"
    openssl req -x509 "${key[@]}" -days 3650 -subj "/CN=Qinghe test CA" \
      -keyout ca-key.pem -out ca.pem
    openssl req "${key[@]}" -subj "/CN=127.0.0.1" -keyout server-key.pem -out server.csr
    printf '%s\n' "subjectAltName=IP:127.0.0.1,DNS:localhost" "basicConstraints=CA:FALSE" \
      "keyUsage=digitalSignature" "extendedKeyUsage=serverAuth" >server.ext
    openssl x509 -req -in server.csr -CA ca.pem -CAkey ca-key.pem -CAcreateserial \
      -days 3650 -extfile server.ext -out server.pem
    openssl req -x509 "${key[@]}" -days 3650 -subj "/CN=Another test CA" \
      -keyout other-ca-key.pem -out other-ca.pem
    rm -f server.csr server.ext ca.srl
  ) >"$dir/tls.log" 2>&1 || { cat "$dir/tls.log" >&2; die "making the test certificates failed"; }
  chmod 0600 "$t"/*-key.pem
}

# Shuts the server down cleanly (killing it after 30 s); DIR stays.
shut_down() {
  if server_alive; then
    local pid
    pid=$(cat "$dir/pid")
    admin shutdown >/dev/null 2>&1 || kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 1 300); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
      echo "testdb: server $pid did not stop in 30 s, killing it" >&2
      kill -KILL "$pid" 2>/dev/null || true
    fi
  fi
}

do_stop() {
  shut_down
  if [ -f "$dir/socket" ]; then
    local sockdir
    sockdir=$(dirname "$(cat "$dir/socket")")
    case "$sockdir" in /tmp/qinghe-db.*) rm -rf "$sockdir" ;; esac
  fi
  rm -rf "$dir"
}

# Starts mariadbd on a port; returns 0 when it answers, 2 when the port was
# taken after all (the caller tries another), 1 on any other failure.
launch() {
  local port=$1
  local sock
  sock=$(cat "$dir/socket")
  rm -f "$dir/pid" "$sock"
  : >"$dir/error.log"
  local user_opt=()
  [ "$(id -u)" -eq 0 ] && user_opt=(--user=root)
  # TLS as the folder was made: with its certificates, or none at all.
  local tls_opt=(--skip-ssl)
  [ -f "$dir/tls/server.pem" ] &&
    tls_opt=(--ssl-ca="$dir/tls/ca.pem" --ssl-cert="$dir/tls/server.pem" --ssl-key="$dir/tls/server-key.pem")
  local extra_opt=()
  read -r -a extra_opt <<<"${QINGHE_TESTDB_SERVER_OPTIONS:-}"
  # setsid: the server must outlive the ctest fixture that started it and
  # must not get the terminal's signals.
  local extra_opt=()
  [ -f "$dir/server-options" ] && read -r -a extra_opt <"$dir/server-options"
  setsid mariadbd --no-defaults "${user_opt[@]}" \
    --datadir="$dir/data" --tmpdir="$dir/tmp" \
    --socket="$sock" --pid-file="$dir/pid" --log-error="$dir/error.log" \
    --port="$port" --bind-address=127.0.0.1 --skip-name-resolve \
    --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci \
    --skip-log-bin --max-connections=200 --sql-mode="$mysql_sql_mode" \
    "${tls_opt[@]}" "${server_options[@]}" "${extra_opt[@]}" </dev/null >/dev/null 2>&1 &
  local launched=$!
  for _ in $(seq 1 600); do
    if [ -S "$sock" ] && admin ping >/dev/null 2>&1; then
      return 0
    fi
    if ! kill -0 "$launched" 2>/dev/null; then
      if grep -qi "bind on tcp/ip port\|address already in use" "$dir/error.log"; then
        return 2
      fi
      return 1
    fi
    sleep 0.1
  done
  kill -TERM "$launched" 2>/dev/null || true
  return 1
}

do_start() {
  if server_alive && admin ping >/dev/null 2>&1 && [ -f "$dir/site.ini" ]; then
    exit 0
  fi
  # A half-started or dead server in DIR: start over.
  [ -e "$dir" ] && do_stop
  mkdir -p "$dir/tmp"
  chmod 0700 "$dir"
  dir=$(cd "$dir" && pwd)
  [ -z "${QINGHE_TESTDB_SERVER_OPTIONS:-}" ] ||
    printf '%s\n' "$QINGHE_TESTDB_SERVER_OPTIONS" >"$dir/server-options"

  # A Unix socket path is limited to about 107 bytes.
  local sock="$dir/mysqld.sock"
  if [ ${#sock} -gt 100 ]; then
    sock="$(mktemp -d /tmp/qinghe-db.XXXXXX)/mysqld.sock"
  fi
  echo "$sock" >"$dir/socket"
  [ "$tls" = yes ] && make_certificates

  local user_opt=()
  [ "$(id -u)" -eq 0 ] && user_opt=(--user=root)
  # "normal" root authentication: root@localhost without a password, reached
  # only through the socket inside the private folder. The bootstrap server
  # gets the private temporary folder too: two servers set up at once (ctest
  # starts the plain and the TLS one together) otherwise share /tmp, and one
  # bootstrap was seen to fail on a temporary table file that vanished there.
  if ! mariadb-install-db --no-defaults "${user_opt[@]}" --datadir="$dir/data" \
    --tmpdir="$dir/tmp" \
    --auth-root-authentication-method=normal --skip-test-db "${server_options[@]}" \
    >"$dir/install.log" 2>&1; then
    cat "$dir/install.log" >&2
    die "mariadb-install-db failed"
  fi

  local port rc=1
  for _ in $(seq 1 20); do
    port=$((20000 + RANDOM % 40000))
    port_in_use "$port" && continue
    rc=0
    launch "$port" || rc=$?
    [ "$rc" -eq 2 ] && continue
    break
  done
  if [ "$rc" -ne 0 ]; then
    cat "$dir/error.log" >&2 || true
    die "mariadbd did not start"
  fi

  local root_pw vlk_pw
  root_pw=$(random_password)
  vlk_pw=$(random_password)
  # root over TCP is the application server's login; vlkadm the directory's
  # and the ERP's. Only loopback hosts exist on this server.
  client <<SQL
DELETE FROM mysql.global_priv WHERE NOT (User IN ('root', 'mariadb.sys') AND Host IN ('localhost', '127.0.0.1'));
DELETE FROM mysql.proxies_priv WHERE Proxied_host NOT IN ('localhost', '127.0.0.1');
FLUSH PRIVILEGES;
ALTER USER 'root'@'127.0.0.1' IDENTIFIED BY '$root_pw';
GRANT ALL PRIVILEGES ON *.* TO 'root'@'127.0.0.1' WITH GRANT OPTION;
CREATE USER 'vlkadm'@'127.0.0.1' IDENTIFIED BY '$vlk_pw';
GRANT ALL PRIVILEGES ON \`newcrm\`.* TO 'vlkadm'@'127.0.0.1';
GRANT ALL PRIVILEGES ON \`vlk_wh_info\`.* TO 'vlkadm'@'127.0.0.1';
FLUSH PRIVILEGES;
SQL

  echo "$port" >"$dir/port"
  (
    umask 077
    cat >"$dir/client.cnf" <<EOF
[client]
socket=$sock
user=root
default-character-set=utf8mb4
EOF
    cat >"$dir/site.ini" <<EOF
[directory]
host=127.0.0.1
port=$port
user=vlkadm
password=$vlk_pw

[servers]
known1_listed=127.0.0.1
known1_local=127.0.0.1:$port
known2_listed=localhost
known2_local=127.0.0.1:$port
password=$root_pw

[client]
connect_timeout=3

[update]
public_key=
EOF
  )
  chmod 0600 "$dir/site.ini" "$dir/client.cnf"
}

# For the outage tests: the clients see the server go away and come back at
# the same address.
do_restart() {
  [ -f "$dir/port" ] && [ -d "$dir/data" ] || die "no server folder in $dir"
  shut_down
  local port rc=1
  port=$(cat "$dir/port")
  # The old listening socket may linger for a moment.
  for _ in $(seq 1 50); do
    rc=0
    launch "$port" || rc=$?
    [ "$rc" -eq 2 ] || break
    sleep 0.2
  done
  if [ "$rc" -ne 0 ]; then
    cat "$dir/error.log" >&2 || true
    die "mariadbd did not start again"
  fi
}

do_load() {
  server_alive || die "no server running in $dir"
  local schema
  schema="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/db/schema"
  for f in "$schema"/*.sql; do
    client <"$f" || die "loading $f failed"
  done
}

case "$cmd" in
  start) do_start ;;
  stop) do_stop ;;
  restart) do_restart ;;
  halt) shut_down ;;
  load) do_load ;;
  *) die "usage: $0 start|stop|halt|restart|load DIR" ;;
esac
