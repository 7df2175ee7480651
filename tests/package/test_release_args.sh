#!/usr/bin/env bash
# scripts/release.sh refuses, before it builds anything, what cannot make a
# release: a stamp of another form, no signing key, a file that is no key.
#
#   test_release_args.sh SOURCE_DIR
set -uo pipefail

release=$(cd "${1:?source dir}" && pwd)/scripts/release.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
printf '%0128x\n' 7 >"$work/good.key"
printf 'not a key\n' >"$work/bad.key"

# name | expected exit code | text expected on stderr | arguments (tab-separated)
while IFS='|' read -r name rc says args; do
  IFS=$'\t' read -r -a argv <<<"$args"
  out=$(env -u QINGHE_SIGN_KEY "$release" "${argv[@]}" 2>&1)
  got=$?
  if [ "$got" -ne "$rc" ] || ! grep -qF -- "$says" <<<"$out"; then
    echo "FAIL: $name: rc $got (wanted $rc): $out" >&2
    failures=$((failures + 1))
  else
    echo "ok: $name"
  fi
done <<EOF2
no_arguments|2|usage: scripts/release.sh|
date_only|2|is not of the form|--key	$work/good.key	2024-05-01
no_seconds|2|is not of the form|--key	$work/good.key	2024-05-01 08:00
month_13|2|is not of the form|--key	$work/good.key	2024-13-01 08:00:00
two_stamps|2|usage: scripts/release.sh|--key	$work/good.key	2024-05-01 08:00:00	2024-05-02 08:00:00
unknown_option|2|usage: scripts/release.sh|--sign	$work/good.key	2024-05-01 08:00:00
no_key|2|no signing key|2024-05-01 08:00:00
missing_key_file|2|cannot read the key file|--key	$work/none.key	2024-05-01 08:00:00
not_a_key|2|is not a key made by qinghe-sign keygen|--key	$work/bad.key	2024-05-01 08:00:00
EOF2
[ $failures -eq 0 ] && echo "test_release_args: all good"
exit $((failures > 0))
