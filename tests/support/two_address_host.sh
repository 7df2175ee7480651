#!/usr/bin/env bash
# Runs a command with a host name that has two addresses: 127.0.0.2 first,
# where nothing listens (a connect is refused), then 127.0.0.1. The hosts
# file changes only in a private mount namespace of the command, which needs
# root; without it the command runs as it is and the test that needs the
# name says it skipped. The name is passed on in QINGHE_TEST_TWO_ADDRESS_HOST.
set -euo pipefail
name=qinghe-two-addresses.test
if [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null 2>&1 &&
  unshare --mount true 2>/dev/null; then
  hosts=$(mktemp /tmp/qinghe-hosts.XXXXXX)
  { cat /etc/hosts; echo "127.0.0.2 $name"; echo "127.0.0.1 $name"; } >"$hosts"
  chmod 0644 "$hosts"
  export QINGHE_TEST_TWO_ADDRESS_HOST=$name
  # shellcheck disable=SC2016
  exec unshare --mount -- sh -c 'mount --bind "$0" /etc/hosts && rm -f "$0" && exec "$@"' \
    "$hosts" "$@"
fi
exec "$@"
