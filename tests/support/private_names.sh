#!/usr/bin/env bash
# Runs a command with host names of the tests' own, in a private mount
# namespace of the command (which needs root; without it the command runs as
# it is and the tests that need the names say they skipped):
#  - a hosts file that adds qinghe-two-addresses.test, with 127.0.0.2 (where
#    nothing listens, so a connect is refused) and 127.0.0.1; passed on in
#    QINGHE_TEST_TWO_ADDRESS_HOST;
#  - a resolv.conf whose only name server is the tests' own
#    (test_name_server, named by QINGHE_TEST_NAME_SERVER_BIN) on a loopback
#    address of this run, serving the zone qinghe.test (see
#    tests/support/test_names.h); its address is passed on in
#    QINGHE_TEST_NAME_SERVER. The server ends with the command.
set -euo pipefail
name=qinghe-two-addresses.test
if [ "$(id -u)" -ne 0 ] || ! command -v unshare >/dev/null 2>&1 ||
  ! unshare --mount true 2>/dev/null; then
  exec "$@"
fi
tmp=$(mktemp -d /tmp/qinghe-names.XXXXXX)
chmod 0755 "$tmp"
{ cat /etc/hosts; echo "127.0.0.2 $name"; echo "127.0.0.1 $name"; } >"$tmp/hosts"
export QINGHE_TEST_TWO_ADDRESS_HOST=$name

# The name server listens on an address of this run's own, taken from the
# process number (which the command keeps), so that runs side by side do not
# meet; a taken one is passed over.
resolv=
bin=${QINGHE_TEST_NAME_SERVER_BIN:-}
if [ -n "$bin" ] && [ -x "$bin" ]; then
  mkfifo "$tmp/ready"
  for try in 0 1 2 3 4; do
    addr=127.53.$(((($$ >> 8) + try * 37) % 256)).$((($$ % 254) + 1))
    "$bin" "$addr" $$ >"$tmp/ready" &
    line=
    read -r -t 10 line <"$tmp/ready" || true
    if [ "$line" = ready ]; then
      resolv=$addr
      break
    fi
  done
  [ -n "$resolv" ] || echo "private_names: the name server of the tests did not start" >&2
fi
if [ -n "$resolv" ]; then
  printf 'nameserver %s\n' "$resolv" >"$tmp/resolv.conf"
  export QINGHE_TEST_NAME_SERVER=$resolv
else
  cp /etc/resolv.conf "$tmp/resolv.conf" 2>/dev/null || : >"$tmp/resolv.conf"
fi
chmod 0644 "$tmp/hosts" "$tmp/resolv.conf"
# shellcheck disable=SC2016
exec unshare --mount -- sh -c 'mount --bind "$0/hosts" /etc/hosts &&
  mount --bind "$0/resolv.conf" /etc/resolv.conf && rm -rf "$0" && exec "$@"' "$tmp" "$@"
