#!/usr/bin/env bash
# Publishing and downloading a build through the program's self-update,
# against the mariadb command-line client on the same rows, for a 3 MB and a
# 30 MB build, on a private MariaDB server started here and removed at the end.
#
#   bench/update_transfer.sh [BUILD-DIR] [REPEATS]
#
# Prints "figure<TAB>ours<TAB>peer<TAB>ratio" lines: throughput in MB/s of the
# build (ratio ours/peer, goal >= 0.8) and peak resident memory in KiB of each
# run (ours: the whole program, Qt included; peer: the mariadb client). The
# last line compares the growth of our peak from 3 MB to 30 MB with the
# client's. The 30 MB download is also timed across a slow link (50 ms each
# way, 4 Mbit/s).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build}
repeats=${2:-5}
cmake --build "$build" -j2 --target update_transfer >/dev/null
tmp=$(mktemp -d /tmp/qinghe-bench.XXXXXX)
cleanup() {
  "$root/scripts/testdb.sh" stop "$tmp/db" >/dev/null 2>&1 || true
  rm -rf "$tmp"
}
trap cleanup EXIT
"$root/scripts/testdb.sh" start "$tmp/db"
mariadb --defaults-file="$tmp/db/client.cnf" <"$root/db/schema/vlk_work.sql"

printf 'figure\tours\tpeer\tratio\n'
declare -A rss
for mb in 3 30; do
  slow=()
  [ "$mb" = 30 ] && slow=(--slow-link)
  out=$("$build/bench/update_transfer" "$tmp/db" "$mb" "$tmp/work" "$repeats" "${slow[@]}")
  printf '%s\n' "$out"
  rss[$mb]=$(printf '%s\n' "$out" | awk -F'\t' '/^peak_rss_KiB_/ {print $2 "\t" $3}')
done
read -r ours3 peer3 <<<"${rss[3]}"
read -r ours30 peer30 <<<"${rss[30]}"
awk -v o3="$ours3" -v o30="$ours30" -v p3="$peer3" -v p30="$peer30" \
  'BEGIN { printf "peak_rss_growth_KiB_3MB_to_30MB\t%.1f\t%.1f\t-\n", o30 - o3, p30 - p3 }'
