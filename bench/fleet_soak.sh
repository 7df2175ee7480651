# The soak of bench/fleet (bench/fleet --soak MINUTES), sourced by it: its
# helpers and variables (out, db, port, sql, start_desk, desk_pid, ...) are
# bench/fleet's.
#
# The ERP database gets a server of its own, so that it can be paused alone.
# Every desk takes a random operator step every 3 s. Faults come one at a
# time, 20 to 60 s apart, each kind once in every five, in a random order:
#   restart    the application server killed (SIGKILL) and started again
#   full       max_connections lowered to half the fleet for 100 s, then raised
#   erp_pause  the ERP's server stopped (SIGSTOP) for 15 s, then continued
#   publish    the next build published: first a good one, then one that dies
#              at every start
#   reopen     a few desks closed and started again (as operators do; that is
#              when a desk takes a published build)
# Before the faults begin, machines lacks some of the ERP's machines, and
# every reopened desk registers what is missing again. At the end every desk
# is closed and started once more, and the checks are printed.

soak_reopen() {
  local d=$1
  stop_desk "$d"
  local pid
  pid=$(desk_pid "$d")
  wait_until 20 bash -c "! kill -0 $pid 2>/dev/null" || kill -KILL "$pid" 2>/dev/null || true
  start_desk "$(basename "$d")" QINGHE_FLEET_ACTIONS_MS=3000
}

soak_publish() {
  local name=$1 program=$2 version=$3
  mkdir -p "$out/desks/$name"
  cp "$program" "$out/desks/$name/qinghe"
  start_desk "$name" -- --admin
  local ok=0
  wait_until 120 bash -c "[ -n \"\$(mariadb --defaults-file='$db/client.cnf' --batch --skip-column-names -e \"select 1 from vlk_work.desktop_app_files where part_no=0 and app_ver='$version'\")\" ]" &&
    ok=1
  stop_desk "$out/desks/$name"
  echo "$ok"
}

run_soak() {
  say "soak: $desks desks for $soak minutes"
  # -- The ERP on a server of its own.
  erp_db=$out/erp-db
  "$root/scripts/testdb.sh" start "$erp_db" >/dev/null
  local erp_port erp_pass
  erp_port=$(cat "$erp_db/port")
  erp_pass=$(sed -n '/^\[directory\]/,/^\[/{s/^password=//p}' "$erp_db/site.ini")
  {
    cat "$root"/db/schema/vlk_work.sql "$root"/db/schema/newcrm.sql "$root"/db/schema/vlk_wh_info.sql
    echo "SET @port = $erp_port, @erp_user = 'vlkadm', @erp_password = '$erp_pass';"
    cat "$root/resources/demo/sample.sql"
  } | mariadb --defaults-file="$erp_db/client.cnf" --default-character-set=utf8mb4 --batch
  sql -e "UPDATE vlk_work.global_cfg SET SVal='$erp_port' WHERE SKey='ERPDB.PORT';
          UPDATE vlk_work.global_cfg SET SVal='$erp_pass' WHERE SKey='ERPDB.PASSWORD'"
  # Machines the ERP lists and machines lacks: registered by the desks that
  # start together.
  sql -e "DELETE FROM vlk_work.machines WHERE machine_num IN ('BF101', 'BF102', 'BF201', 'BF305')"
  sql -e "SET GLOBAL max_connections=$((2 * desks + 60))"

  local fleet=() i
  for i in $(seq 1 "$desks"); do
    fleet+=("$out/desks/soak-$i")
    start_desk "soak-$i" QINGHE_FLEET_ACTIONS_MS=3000
  done
  wait_until $((60 + desks)) all_connected "${fleet[@]}" ||
    say "only $(connected_count "${fleet[@]}") of $desks desks connected"
  sleep 30
  # Memory after the start and the first steps, per desk process.
  local d
  for d in "${fleet[@]}"; do echo "$(desk_pid "$d") $(rss_kib "$(desk_pid "$d")")"; done \
    >"$out/soak-rss-start"

  local end=$(($(date +%s) + soak * 60)) faults=0 published=0 log=$out/soak-faults order=()
  : >"$log"
  while [ "$(date +%s)" -lt "$end" ]; do
    sleep $((20 + RANDOM % 41))
    [ "$(date +%s)" -lt "$end" ] || break
    # Each kind once in every five faults, in a random order: a short soak
    # meets them all.
    [ ${#order[@]} -gt 0 ] || mapfile -t order < <(printf '%s\n' restart full erp_pause publish reopen | shuf)
    local fault=${order[0]}
    order=("${order[@]:1}")
    faults=$((faults + 1))
    echo "$(now_ms) $fault" >>"$log"
    say "soak: fault $faults: $fault"
    case $fault in
      restart)
        kill -KILL "$(cat "$db/pid")" 2>/dev/null || true
        sleep 3
        "$root/scripts/testdb.sh" restart "$db" >/dev/null
        server_pid=$(cat "$db/pid")
        sql -e "SET GLOBAL max_connections=$((2 * desks + 60)); SET GLOBAL userstat=1"
        ;;
      full)
        # Room for half the fleet (the server takes no fewer than 10: other
        # programs' connections make up the rest), and every desk's
        # connection dropped: each comes back at its next statement or
        # keep-alive, and half of them find the server full. A session of
        # ours stays open throughout: the full server would refuse a new one.
        local room=$(((desks + 1) / 2)) fill kills fillers_ids
        fill=$((room < 10 ? 10 - room : 0))
        for _ in $(seq 1 "$fill"); do
          mariadb --no-defaults -h127.0.0.1 -P"$port" -uvlkadm -p"$erp_pw" --skip-ssl \
            -e 'select sleep(100000)' >/dev/null 2>&1 &
        done
        sleep 2
        kills=$(sql -e "select concat('KILL ', id, ';') from information_schema.processlist
                        where user='root' and host like '127.0.0.1:%'")
        fillers_ids=$(sql -e "select concat('KILL ', id, ';') from information_schema.processlist
                              where user='vlkadm' and info like 'select sleep%'")
        exec 3> >(sql --force >>"$out/soak-admin.log" 2>&1)
        echo "SET GLOBAL max_connections=$((fill + room)); $kills" >&3
        # Long enough for every desk's keep-alive to find its connection
        # gone (a connection idle for 60 s is probed at the next 30 s tick).
        sleep 100
        # The fillers' server threads sleep on after their clients go: ended
        # from here.
        echo "$fillers_ids SET GLOBAL max_connections=$((2 * desks + 60));" >&3
        exec 3>&-
        sleep 1
        ;;
      erp_pause)
        kill -STOP "$(cat "$erp_db/pid")"
        sleep 15
        kill -CONT "$(cat "$erp_db/pid")"
        ;;
      publish)
        if [ "$published" -eq 0 ]; then
          [ "$(soak_publish publish-good "$out/fleet_desk_newer" "2099-01-01 00:00:00")" = 1 ] &&
            published=1
        elif [ "$published" -eq 1 ]; then
          [ "$(soak_publish publish-broken "$out/fleet_desk_broken" "2099-02-01 00:00:00")" = 1 ] &&
            published=2
        fi
        echo "$(now_ms) published $published" >>"$log"
        ;;
      reopen)
        for _ in 1 2 3; do soak_reopen "${fleet[RANDOM % desks]}"; done
        ;;
    esac
  done

  # -- The end: every desk closed and started once more.
  for d in "${fleet[@]}"; do echo "$(desk_pid "$d") $(rss_kib "$(desk_pid "$d")")"; done \
    >"$out/soak-rss-end"
  say "soak: every desk closed and started again"
  for d in "${fleet[@]}"; do soak_reopen "$d"; done
  sleep 60
  local good=0 v pid
  for d in "${fleet[@]}"; do
    pid=$(desk_pid "$d")
    v=$(awk -F'\t' '$2 == "start" { v = $4 } END { print v }' "$d/report")
    if alive "$pid" && grep -qP '\tconnected$' <(tail -n 50 "$d/report") &&
      [ "$v" != "2099-02-01 00:00:00" ] &&
      "$build/update/qinghe-sign" verify "$(cat "$out/signing.pub")" "$d/qinghe" --version "$v" \
        >/dev/null 2>&1; then
      good=$((good + 1))
    fi
  done
  figure soak_desks "$desks"
  figure soak_minutes "$soak"
  figure soak_faults "$faults"
  figure soak_fault_list "$(awk '$2 != "published" { print $2 }' "$log" | sort | uniq -c | awk '{ printf "%s%s x%s", s, $2, $1; s = ", " }')"
  figure soak_desks_on_good_build "$good"
  figure soak_desks_ran_broken_build "$(cat "${fleet[@]/%//report}" | grep -c 'died at start' || true)"
  figure soak_duplicate_rows "$(sql -e "select (select count(*) from (select machine_num from vlk_work.machines group by machine_num having count(*) > 1) a) + (select count(*) from (select 1 from vlk_work.db_dict group by table_name, cast(field_name as binary) having count(*) > 1) b)")"
  figure soak_machines_registered "$(sql -e "select count(*) from vlk_work.machines where machine_num in ('BF101', 'BF102', 'BF201', 'BF305')")"
  figure soak_held_ms_max "$(cat "${fleet[@]/%//report}" | awk -F'\t' '$2 == "held" && $3 > m { m = $3 } END { print m + 0 }')"
  figure soak_held_ms_bound "$(((10 + 1) * 1000))"
  # The boxes of failures, not the entry checks' answers to an operator.
  figure soak_failure_boxes_max_per_desk "$(for d in "${fleet[@]}"; do
    awk -F'\t' '$2 == "box" && $3 == "error" && $4 !~ /没填|没选/' "$d/report" | wc -l
  done | sort -n | tail -1)"
  figure soak_desks_told_server_full "$(grep -l '连接数已满' "${fleet[@]/%//report}" 2>/dev/null | wc -l)"
  figure soak_actions "$(cat "${fleet[@]/%//report}" | grep -cP '\taction\t' || true)"
  figure soak_desk_rss_growth_pct_max "$(awk 'NR == FNR { a[$1] = $2; next } ($1 in a) && a[$1] > 0 { g = ($2 - a[$1]) * 100 / a[$1]; if (g > m) m = g; n++ } END { printf "%.1f (%d desks without a restart)", m, n }' "$out/soak-rss-start" "$out/soak-rss-end")"
}
