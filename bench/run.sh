#!/usr/bin/env bash
# Benchmark driver: prints one table and rewrites the given markdown file.
#   bench/run.sh <stage dir> <output.md>
#
# Rows:
#  - kyd-api started directly, until /health answers (sqlite);
#  - each starter script (sqlite, json, mysql) launched the way the desktop
#    host launches it, until it exits 0 with a healthy server, on a database
#    that already exists, and once more for sqlite on a fresh database (with
#    the first migration); all beside a bare `node -e ''` measured in the
#    same run;
#  - the idle server's resident memory beside an idle Node.js process.
# MySQL runs against a private MariaDB server started here (skipped when
# mariadbd is not installed).
set -euo pipefail
stage=${1:?stage folder}
out=${2:?output file}
stage=$(cd "$stage" && pwd)
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
sidecar="$stage/resources/sidecar"
api="$sidecar/api/bin/kyd-api"
runs=7

work=$(mktemp -d)
mariadb_dir="$work/mariadb"
cleanup() {
  local f pid
  for f in "$work"/*/sidecar-pid.txt; do
    [[ -f $f ]] || continue
    pid=$(cat "$f")
    kill "$pid" 2>/dev/null || true
  done
  [[ -f $mariadb_dir/pid ]] && "$root/tools/mariadb-test-server.sh" stop "$mariadb_dir" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

now_ns() { date +%s%N; }

# Median of a list of microsecond values, printed in milliseconds.
median_of() {
  printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {printf "%.1f", a[int((NR+1)/2)]/1000}'
}

# Median of N runs of a command, in milliseconds.
median_ms() {
  local n=$1; shift
  local times=() i t0
  for ((i = 0; i < n; i++)); do
    t0=$(now_ns); "$@" >/dev/null 2>&1; times+=($(( ($(now_ns) - t0) / 1000 )))
  done
  median_of "${times[@]}"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN{ if (b > 0) printf "%.2f", a/b; else print "n/a" }'; }

# True while the process runs (an exited server may stay a zombie until init reaps it).
running() {
  local state
  state=$(awk '{sub(/.*\) /, ""); print $1}' "/proc/$1/stat" 2>/dev/null) || return 1
  [[ -n $state && $state != Z ]]
}

# Stops the server named in <user data>/sidecar-pid.txt and waits until it is gone.
stop_sidecar() {
  local ud=$1 pid i
  [[ -f $ud/sidecar-pid.txt ]] || return 0
  pid=$(cat "$ud/sidecar-pid.txt")
  kill "$pid" 2>/dev/null || true
  for ((i = 0; i < 1000; i++)); do running "$pid" || break; sleep 0.01; done
  rm -f "$ud/sidecar-pid.txt"
}

api_start_to_health() {
  local data pid
  data=$(mktemp -d -p "$work")
  "$api" serve --port 0 --port-file "$data/port" --sqlite-path "$data/kyd.sqlite" >/dev/null 2>&1 &
  pid=$!
  until [[ -s $data/port ]]; do sleep 0.002; done
  until curl -sf "http://127.0.0.1:$(cat "$data/port")/health" >/dev/null; do sleep 0.002; done
  kill $pid; wait $pid 2>/dev/null || true
  rm -rf "$data"
}

# Runs a starter script as the host does; fails when it does not exit 0.
run_starter() {
  local driver=$1 ud=$2 migrations=$3
  (cd "$sidecar" && env KYD_DESKTOP_USER_DATA="$ud" KYD_API_PACKAGE="$sidecar/api" KYD_DESKTOP_LOCAL=1 \
    SQL_MIGRATIONS_DIR="$sidecar/$migrations" KYD_SIDECAR_SQL_MIGRATIONS_DIR="$sidecar/$migrations" \
    node "$sidecar/run-$driver-sidecar.mjs" </dev/null >/dev/null 2>"$ud/starter-stderr.txt") || {
    echo "run-$driver-sidecar.mjs failed:" >&2
    cat "$ud/starter-stderr.txt" >&2
    return 1
  }
}

# Median time of the starter script for a driver, in ms. With "fresh" every
# run gets a new user-data folder (the database is created and migrated);
# otherwise the database is created once, before the timed runs.
starter_ms() {
  local driver=$1 local_db=$2 migrations=$3 fresh=${4:-} times=() i t0 ud
  ud="$work/$driver-${fresh:-existing}"
  if [[ -z $fresh ]]; then
    mkdir -p "$ud/config"; printf '%s' "$local_db" >"$ud/config/local-db.json"
    run_starter "$driver" "$ud" "$migrations"; stop_sidecar "$ud"
  fi
  for ((i = 0; i < runs; i++)); do
    if [[ -n $fresh ]]; then
      rm -rf "$ud"; mkdir -p "$ud/config"; printf '%s' "$local_db" >"$ud/config/local-db.json"
    fi
    t0=$(now_ns)
    run_starter "$driver" "$ud" "$migrations"
    times+=($(( ($(now_ns) - t0) / 1000 )))
    stop_sidecar "$ud"
  done
  median_of "${times[@]}"
}

rss_kib() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status"; }

idle_rss() {
  local ud="$work/rss" pid kib
  mkdir -p "$ud/config"; printf '{"driver":"sqlite"}' >"$ud/config/local-db.json"
  run_starter sqlite "$ud" migrations-sqlite
  pid=$(cat "$ud/sidecar-pid.txt")
  curl -sf "http://127.0.0.1:$(cat "$ud/sidecar-port.txt")/health" >/dev/null
  sleep 1
  kib=$(rss_kib "$pid")
  stop_sidecar "$ud"
  echo "$kib"
}

node_idle_rss() {
  local pid kib
  node -e 'setInterval(() => {}, 1000)' &
  pid=$!
  sleep 1
  kib=$(rss_kib "$pid")
  kill "$pid"; wait "$pid" 2>/dev/null || true
  echo "$kib"
}

node_bare=$(median_ms $runs node -e '')
api_start=$(median_ms $runs api_start_to_health)
sqlite_start=$(starter_ms sqlite '{"driver":"sqlite"}' migrations-sqlite)
sqlite_fresh=$(starter_ms sqlite '{"driver":"sqlite"}' migrations-sqlite fresh)
json_start=$(starter_ms json '{"driver":"json"}' migrations-sqlite)

mysql_row="| run-mysql-sidecar.mjs to exit 0 with a healthy server (existing database) | n/a (no mariadbd) | node -e '' ${node_bare} ms | n/a |"
if command -v mariadbd >/dev/null && "$root/tools/mariadb-test-server.sh" start "$mariadb_dir" >/dev/null 2>&1; then
  read -r mhost mport muser mpassword msocket <"$mariadb_dir/info"
  mariadb --no-defaults --socket="$msocket" -uroot -e 'CREATE DATABASE IF NOT EXISTS kyd_bench'
  mysql_start=$(starter_ms mysql \
    "{\"driver\":\"mysql\",\"host\":\"$mhost\",\"port\":$mport,\"user\":\"$muser\",\"password\":\"$mpassword\",\"database\":\"kyd_bench\"}" sql)
  mysql_row="| run-mysql-sidecar.mjs to exit 0 with a healthy server (existing database) | ${mysql_start} ms | node -e '' ${node_bare} ms | $(ratio "$mysql_start" "$node_bare") |"
fi

api_rss=$(idle_rss)
node_rss=$(node_idle_rss)
mib() { awk -v k="$1" 'BEGIN{printf "%.1f", k/1024}'; }

table="| benchmark | median | baseline | ratio |
|---|---|---|---|
| kyd-api start to healthy /health (sqlite) | ${api_start} ms | node -e '' ${node_bare} ms | $(ratio "$api_start" "$node_bare") |
| run-sqlite-sidecar.mjs to exit 0 with a healthy server (existing database) | ${sqlite_start} ms | node -e '' ${node_bare} ms | $(ratio "$sqlite_start" "$node_bare") |
| run-sqlite-sidecar.mjs to exit 0 with a healthy server (fresh database, first migration) | ${sqlite_fresh} ms | node -e '' ${node_bare} ms | $(ratio "$sqlite_fresh" "$node_bare") |
| run-json-sidecar.mjs to exit 0 with a healthy server (existing store) | ${json_start} ms | node -e '' ${node_bare} ms | $(ratio "$json_start" "$node_bare") |
${mysql_row}
| kyd-api resident memory when idle (sqlite) | $(mib "$api_rss") MiB | idle node $(mib "$node_rss") MiB | $(ratio "$api_rss" "$node_rss") |"

echo "$table"
{
  echo "# Benchmarks"
  echo
  echo "Written by \`./kyd bench\` on $(date -u +%Y-%m-%d), $(nproc) cores. Medians of $runs runs."
  echo
  echo "A starter script row is the time from launching \`node run-<driver>-sidecar.mjs\` (as the desktop host"
  echo "launches it) until it exits 0, with the server running detached, answering /health, and"
  echo "sidecar-port.txt and sidecar-pid.txt written. The baseline is a bare Node.js start in the same run."
  echo
  echo "$table"
} >"$out"
