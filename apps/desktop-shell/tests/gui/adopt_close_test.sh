#!/usr/bin/env bash
# A Local API left running by an earlier run (started here by the real
# staged starter script, with the environment the host gives it) is adopted
# by a new host process at start; an exit asked for by the page leaves it
# running; a close request of the window ends the server's whole process
# tree and deletes sidecar-pid.txt.
set -u
binary=${1:?kyd-desktop-testpage path}
close_request=${2:?kyd-close-request path}
sidecar=${KYD_TEST_SIDECAR_DIR:-${3:?staged resources/sidecar folder}}
if [[ ! -f $sidecar/run-sqlite-sidecar.mjs || ! -x $sidecar/api/bin/kyd-api ]] ||
   ! grep -q startLocalApi "$sidecar/api/dist/index.js" 2>/dev/null; then
  echo "SKIP: no staged starter scripts and kyd-api in $sidecar (run ./kyd build)"; exit 77
fi
export KYD_DESKTOP_USER_DATA=$(mktemp -d)
data=$KYD_DESKTOP_USER_DATA
mkdir -p "$data/config"
printf '{\n  "driver": "sqlite",\n  "sqlitePath": "%s/kyd.sqlite"\n}' "$data" >"$data/config/local-db.json"
host=
tree_of() {  # the live processes of the server's group and their descendants
  ps -eo pid=,ppid=,pgid=,stat= | awk -v root="$1" '
    { pid[NR]=$1; ppid[NR]=$2; pgid[NR]=$3; stat[NR]=$4 }
    END { in_tree[root]=1; for (i in pid) if (pgid[i]==root) in_tree[pid[i]]=1
          do { changed=0; for (i in pid) if (in_tree[ppid[i]] && !in_tree[pid[i]]) { in_tree[pid[i]]=1; changed=1 } } while (changed)
          for (i in pid) if (in_tree[pid[i]] && stat[i] !~ /^Z/) print pid[i] }'
}
cleanup() {
  [[ -n $host ]] && kill "$host" 2>/dev/null
  [[ -n ${server:-} ]] && kill -9 -- "-$server" 2>/dev/null
  rm -rf "$data"
}
trap cleanup EXIT

(cd "$sidecar" && KYD_API_PACKAGE=$sidecar/api KYD_DESKTOP_LOCAL=1 SQL_MIGRATIONS_DIR=$sidecar/migrations-sqlite \
  KYD_SIDECAR_SQL_MIGRATIONS_DIR=$sidecar/migrations-sqlite node run-sqlite-sidecar.mjs) >"$data/starter.log" 2>&1 ||
  { echo "the starter failed:"; cat "$data/starter.log"; exit 1; }
server=$(tr -d ' \n' <"$data/sidecar-pid.txt")
url=http://127.0.0.1:$(tr -d ' \n' <"$data/sidecar-port.txt")
[[ -n $(tree_of "$server") ]] || { echo "no server process $server"; exit 1; }
echo "Local API $server running at $url"

# An exit asked for by the page ends the host without the close-time stop.
: >"$data/config/exit-after-adopt.txt"
"$binary" >"$data/out.log" 2>&1
status=$?
[[ $status -eq 3 ]] || { echo "host exit status $status, expected 3 from process.exit"; cat "$data/out.log"; exit 1; }
[[ $(cat "$data/config/adopted.txt") == "$url" ]] || { echo "the first host did not adopt $url"; exit 1; }
[[ -n $(tree_of "$server") && -e $data/sidecar-pid.txt ]] || { echo "process.exit stopped the Local API"; exit 1; }
echo "process.exit(3) from the page left the Local API running"
rm -f "$data/config/exit-after-adopt.txt" "$data/config/adopted.txt"

"$binary" >"$data/out.log" 2>&1 &
host=$!
for _ in $(seq 1 600); do
  kill -0 "$host" 2>/dev/null || { echo "host exited early:"; cat "$data/out.log"; exit 1; }
  window=$(xdotool search --name '^KYD page adopted$' 2>/dev/null | head -1)
  [[ -n $window ]] && break
  sleep 0.1
done
[[ -n $window ]] || { echo "the page did not report an adopted Local API"; cat "$data/out.log"; exit 1; }
adopted=$(cat "$data/config/adopted.txt")
[[ $adopted == "$url" ]] || { echo "adopted '$adopted', expected '$url'"; exit 1; }
echo "the new host adopted $adopted at start"

"$close_request" "$window"
wait "$host"
status=$?
host=
[[ $status -eq 0 ]] || { echo "host exit status $status"; cat "$data/out.log"; exit 1; }
left=$(tree_of "$server")
[[ -z $left ]] || { echo "processes of the server's tree left: $left"; exit 1; }
[[ ! -e $data/sidecar-pid.txt ]] || { echo "sidecar-pid.txt is still there"; exit 1; }
server=
echo "closing the window ended the server's process tree and deleted sidecar-pid.txt"
