#!/usr/bin/env bash
# Benchmark driver: prints one table and rewrites the given markdown file.
#   bench/run.sh <stage dir> <output.md>
set -euo pipefail
stage=${1:?stage folder}
out=${2:?output file}
api="$stage/resources/sidecar/api/bin/kyd-api"

now_ns() { date +%s%N; }

# Median of N runs of a command, in milliseconds.
median_ms() {
  local n=$1; shift
  local times=() i t0
  for ((i = 0; i < n; i++)); do
    t0=$(now_ns); "$@" >/dev/null 2>&1; times+=($(( ($(now_ns) - t0) / 1000 )))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {printf "%.1f", a[int((NR+1)/2)]/1000}'
}

api_start_to_health() {
  local port data pid
  data=$(mktemp -d)
  port=$(node -e 'const s=require("net").createServer().listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})')
  "$api" serve --port "$port" --sqlite-path "$data/kyd.sqlite" >/dev/null 2>&1 &
  pid=$!
  until curl -sf "http://127.0.0.1:$port/health" >/dev/null; do sleep 0.005; done
  kill $pid; wait $pid 2>/dev/null || true
  rm -rf "$data"
}

node_bare=$(median_ms 7 node -e '')
api_start=$(median_ms 7 api_start_to_health)

table="| benchmark | median | baseline | ratio |
|---|---|---|---|
| kyd-api start to healthy /health (sqlite) | ${api_start} ms | node -e '' ${node_bare} ms | $(awk -v a="$api_start" -v b="$node_bare" 'BEGIN{printf "%.2f", a/b}') |"

echo "$table"
{
  echo "# Benchmarks"
  echo
  echo "Written by \`./kyd bench\` on $(date -u +%Y-%m-%d), $(nproc) cores. Medians of 7 runs."
  echo
  echo "$table"
} >"$out"
