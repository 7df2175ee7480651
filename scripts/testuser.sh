#!/usr/bin/env bash
# The ordinary account the end-to-end tests run ./run's demo and program
# under, as a newcomer without root would: a system account "qinghe-test"
# with its own home (0700), no login shell, no sudo, not in the qinghe group.
# Made once, as root; prints the account's name and home.
set -euo pipefail
user=qinghe-test
home=/var/lib/$user
PATH="$PATH:/usr/sbin:/sbin"
if ! id -u "$user" >/dev/null 2>&1; then
  useradd --system --user-group --create-home --home-dir "$home" --shell /usr/sbin/nologin \
    --comment "Qinghe tests, an ordinary user" "$user"
fi
home=$(getent passwd "$user" | cut -d: -f6)
chmod 0700 "$home"
echo "$user $home"
