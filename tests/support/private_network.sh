#!/usr/bin/env bash
# Runs a command in a network of the tests' own, then through
# private_names.sh (whose names point into it). It needs root, unshare, ip
# and veth links; without them the command runs through private_names.sh as
# it is, and the tests that need the network say they skipped.
#
# The command's network namespace has loopback and one end of a veth pair,
# qh-near: 10.53.0.2/24 and 2001:db8:53::2/64. The other end, qh-far, is in
# a namespace of its own (the far side, another computer as it were):
# 10.53.0.6/24 and 2001:db8:53::6/64, where a test's server listens; the
# command enters it through the file named in QINGHE_TEST_FAR_NETWORK.
# 10.53.0.3 and 2001:db8:53::3 are dead: their neighbour entries name a link
# address that no one has, so what is sent to them leaves and is lost, as
# on a network that drops it (nothing refuses, nothing says unreachable).
# 10.53.0.3 lies nearer to 10.53.0.2 than 10.53.0.6 does, so the resolver's
# rules put it first of the two (longest matching prefix).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
names=$here/private_names.sh

if [ -z "${QINGHE_PRIVATE_NETWORK_INSIDE:-}" ]; then
  if [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null 2>&1 &&
    command -v ip >/dev/null 2>&1 && command -v nsenter >/dev/null 2>&1 &&
    unshare --net --mount true 2>/dev/null; then
    exec env QINGHE_PRIVATE_NETWORK_INSIDE=1 unshare --net --mount -- "$0" "$@"
  fi
  exec "$names" "$@"
fi
unset QINGHE_PRIVATE_NETWORK_INSIDE

set_up() {
  ip link set lo up
  touch "$tmp/far"
  unshare --net="$tmp/far" true
  ip link add qh-near type veth peer name qh-far netns "$tmp/far"
  ip link set qh-near up
  ip addr add 10.53.0.2/24 dev qh-near
  ip addr add 2001:db8:53::2/64 dev qh-near nodad
  nsenter --net="$tmp/far" sh -ec '
    ip link set lo up
    ip link set qh-far up
    ip addr add 10.53.0.6/24 dev qh-far
    ip addr add 2001:db8:53::6/64 dev qh-far nodad'
  local nobody=02:00:00:00:00:35
  ip neigh add 10.53.0.3 lladdr $nobody dev qh-near nud permanent
  ip neigh add 2001:db8:53::3 lladdr $nobody dev qh-near nud permanent
}

tmp=$(mktemp -d /tmp/qinghe-network.XXXXXX)
if (set_up) 2>"$tmp/errors"; then
  # The far side stays while the command holds it open (descriptor 7);
  # its file and folder go now.
  exec 7<"$tmp/far"
  export QINGHE_TEST_FAR_NETWORK=/proc/self/fd/7
else
  echo "private_network: no network of the tests' own: $(tr '\n' ' ' <"$tmp/errors")" >&2
fi
umount -l "$tmp/far" 2>/dev/null || true
rm -rf "$tmp"
exec "$names" "$@"
