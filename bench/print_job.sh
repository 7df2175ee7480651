#!/usr/bin/env bash
# The print-job benchmark: our print of one machine's 312 labels (and of ten
# machines', 3120) to PDF against the gLabels peer doing the same 312 labels,
# timed in the same run in interleaved rounds; and one preview repaint.
#
#   bench/print_job.sh [ROUNDS]        (default 5 rounds)
#   PEER_3120=1 bench/print_job.sh     also time the peer on 3120 labels
#                                      (about 17 s and 1.4 GiB a round)
#   PEER_3120_ROUNDS=N                 ... in the first N rounds only
#   PEER_DIR=DIR                       the gLabels peer (default
#                                      ../shared/bench/peer-glabels beside
#                                      the checkout)
#
# Whole processes are timed on both sides, from start to the PDF written, and
# the median of the rounds is reported. Output: comment lines starting with
# "#", then one line per figure: figure<TAB>ours<TAB>peer<TAB>ratio, with "-"
# where a side has no figure. Ratio is ours / peer.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

rounds=${1:-5}
build=${QINGHE_BUILD_DIR:-build}
# The gLabels peer lives beside the checkout (../shared/bench/peer-glabels);
# PEER_DIR names another place.
peer=${PEER_DIR:-$(cd .. && pwd)/shared/bench/peer-glabels}
if [ ! -x "$peer/run.sh" ]; then
  echo "print_job.sh: no gLabels peer at $peer (set PEER_DIR)" >&2
  exit 1
fi
out=${BENCH_OUT:-$build/bench-out}
mkdir -p "$out"
out=$(cd "$out" && pwd)
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

if [ ! -x "$build/bench/print_job" ] || [ ! -x "$build/bench/preview_repaint" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j2 --target print_job preview_repaint >/dev/null

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
# The median of the numbers in a file, one a line; "-" for none.
median() { awk 'NF { print $1 }' "$1" | sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else print v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "-" || b == "-" || b == 0) print "-"; else printf "%.3f", a / b }'; }
field() { awk -F'\t' -v k="$1" '$1 == k { print $2 }'; }

# The peer installs gLabels on its first run (as root); keep that out of the
# timings.
OUT="$out/peer-312.pdf" "$peer/run.sh" >"$out/peer-warmup.log" 2>&1 || {
  echo "print_job.sh: the peer failed:" >&2
  cat "$out/peer-warmup.log" >&2
  exit 1
}
if [ "${PEER_3120:-0}" = 1 ]; then
  "$peer/gen_csv.sh" 10 >"$out/labels-3120.csv"
fi
"$build/bench/print_job" --out "$out/ours-312.pdf" >/dev/null 2>&1

: >"$out/ours312.s"; : >"$out/ours3120.s"; : >"$out/peer312.s"; : >"$out/peer3120.s"
: >"$out/ours312.job"; : >"$out/ours3120.job"
for r in $(seq "$rounds"); do
  t0=$(now)
  "$build/bench/print_job" --machines 1 --out "$out/ours-312.pdf" >"$out/ours312.txt" 2>/dev/null
  t1=$(now)
  elapsed "$t0" "$t1" >>"$out/ours312.s"; echo >>"$out/ours312.s"
  field first_job_ms <"$out/ours312.txt" >>"$out/ours312.job"

  t0=$(now)
  OUT="$out/peer-312.pdf" "$peer/run.sh" >/dev/null 2>&1
  t1=$(now)
  elapsed "$t0" "$t1" >>"$out/peer312.s"; echo >>"$out/peer312.s"

  t0=$(now)
  "$build/bench/print_job" --machines 10 --out "$out/ours-3120.pdf" >"$out/ours3120.txt" 2>/dev/null
  t1=$(now)
  elapsed "$t0" "$t1" >>"$out/ours3120.s"; echo >>"$out/ours3120.s"
  field first_job_ms <"$out/ours3120.txt" >>"$out/ours3120.job"

  if [ "${PEER_3120:-0}" = 1 ] && [ "$r" -le "${PEER_3120_ROUNDS:-$rounds}" ]; then
    t0=$(now)
    "$peer/run.sh" "$out/labels-3120.csv" "$out/peer-3120.pdf" >/dev/null 2>&1
    t1=$(now)
    elapsed "$t0" "$t1" >>"$out/peer3120.s"; echo >>"$out/peer3120.s"
  fi
done

pages312=$(pdfinfo "$out/ours-312.pdf" | awk '/^Pages:/ { print $2 }')
pages3120=$(pdfinfo "$out/ours-3120.pdf" | awk '/^Pages:/ { print $2 }')
if [ "$pages312" != 39 ] || [ "$pages3120" != 390 ]; then
  echo "print_job.sh: our PDFs have $pages312 and $pages3120 pages, expected 39 and 390" >&2
  exit 1
fi

# Jobs inside one process: the first one cold (it also loads the fonts and
# the printer support, as the first print after the program starts), the
# others as every later "打印" runs.
"$build/bench/print_job" --machines 1 --rounds 5 --out "$out/ours-312.pdf" >"$out/warm312.txt" 2>/dev/null
"$build/bench/print_job" --machines 10 --rounds 5 --out "$out/ours-3120.pdf" >"$out/warm3120.txt" 2>/dev/null
w312=$(field job_ms <"$out/warm312.txt")
w3120=$(field job_ms <"$out/warm3120.txt")

o312=$(median "$out/ours312.s")
p312=$(median "$out/peer312.s")
o3120=$(median "$out/ours3120.s")
p3120=$(median "$out/peer3120.s")
j312=$(median "$out/ours312.job")
j3120=$(median "$out/ours3120.job")
"$build/bench/preview_repaint" --rounds 500 >"$out/preview.txt" 2>/dev/null
repaint=$(field repaint_ms <"$out/preview.txt")
paint=$(field paint_ms <"$out/preview.txt")
size=$(field preview_size <"$out/preview.txt")

per() { awk -v t="$1" -v n="$2" 'BEGIN { if (t == "-") print "-"; else printf "%.3f", t * 1000 / n }'; }
marginal() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "-" || b == "-") print "-"; else printf "%.3f", (b - a) * 1000 / 2808 }'; }

echo "# print job: 2 x 4 labels on 100 x 25 mm, every line and the quality mark, PDF at 300 dpi"
echo "# $rounds interleaved rounds, medians; whole processes in seconds unless named _ms"
echo "# preview: $size pixels, 8 labels; $(nproc) cores; $(date -u +%Y-%m-%dT%H:%MZ)"
printf 'figure\tours\tpeer\tratio\n'
printf 'print_312_labels_s\t%s\t%s\t%s\n' "$o312" "$p312" "$(ratio "$o312" "$p312")"
printf 'print_3120_labels_s\t%s\t%s\t%s\n' "$o3120" "$p3120" "$(ratio "$o3120" "$p3120")"
printf 'per_label_ms_312\t%s\t%s\t%s\n' "$(per "$o312" 312)" "$(per "$p312" 312)" \
  "$(ratio "$o312" "$p312")"
printf 'per_label_ms_3120\t%s\t%s\t%s\n' "$(per "$o3120" 3120)" "$(per "$p3120" 3120)" \
  "$(ratio "$o3120" "$p3120")"
printf 'marginal_per_label_ms\t%s\t%s\t%s\n' "$(marginal "$o312" "$o3120")" \
  "$(marginal "$p312" "$p3120")" "-"
printf 'growth_3120_over_312\t%s\t%s\t-\n' "$(ratio "$o3120" "$o312")" "$(ratio "$p3120" "$p312")"
# The job alone as "打印" runs it inside the program, against the peer's
# whole run: the first print after start (cold) and any later one (warm).
secs() { awk -v j="$1" 'BEGIN { if (j == "-" || j == "") print "-"; else printf "%.3f", j / 1000 }'; }
for f in "312 $j312 cold" "3120 $j3120 cold" "312 $w312 warm" "3120 $w3120 warm"; do
  set -- $f
  peer_s=$p312
  [ "$1" = 3120 ] && peer_s=$p3120
  printf 'print_%s_job_%s_s\t%s\t%s\t%s\n' "$1" "$3" "$(secs "$2")" "$peer_s" \
    "$(ratio "$(secs "$2")" "$peer_s")"
done
printf 'job_growth_3120_over_312_warm\t%s\t-\t-\n' "$(ratio "$w3120" "$w312")"
printf 'per_label_us_warm\t%s\t-\t-\n' "$(awk -v t="$w3120" 'BEGIN { printf "%.1f", t * 1000 / 3120 }')"
printf 'preview_repaint_ms\t%s\t-\t-\n' "$repaint"
printf 'preview_paint_ms\t%s\t-\t-\n' "$paint"
