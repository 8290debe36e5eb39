#!/usr/bin/env bash
# Desktop host benchmark: start to first paint and resident memory of
# kyd-desktop beside a minimal WebKitGTK window loading an empty page, both
# measured in the same run on the same (virtual) display.
#   bench/host.sh <kyd-desktop> <kyd-minimal-webview> <kyd-paint-watch> [runs]
# Runs itself under xvfb-run when no DISPLAY is set. Prints markdown rows:
#   | measurement | kyd-desktop | minimal WebKitGTK | ratio |
# First paint: the web view painted (see apps/desktop-shell/tools/paint_watch.cpp);
# UI visible: the page shows content (text, images). Times are medians in ms
# from process start; memory is VmRSS after the page has settled, of the
# program alone and with its WebKit helper processes.
set -euo pipefail
if [[ -z ${DISPLAY:-} ]]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$@"
fi
host=${1:?kyd-desktop path}
baseline=${2:?kyd-minimal-webview path}
watch=${3:?kyd-paint-watch path}
runs=${4:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

now_ns() { date +%s%N; }
median() { sort -n | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : int((a[NR/2]+a[NR/2+1])/2)}'; }
rss_kb() { awk '/^VmRSS/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }
tree_rss_kb() {
  local total pid
  total=$(rss_kb "$1")
  for pid in $(pgrep -P "$1" || true); do total=$((total + $(tree_rss_kb "$pid"))); done
  echo "$total"
}

# one <out> <window name> <mode> <program>: runs the program once and appends
# "paint [content] rss tree-rss" to <out>.
one() {
  local out=$1 name=$2 mode=$3 program=$4 start pid times
  start=$(now_ns)
  "$program" >/dev/null 2>&1 &
  pid=$!
  times=$("$watch" "$name" "$start" "$mode")
  sleep 2  # let the page settle before reading memory
  echo "$times $(rss_kb $pid) $(tree_rss_kb $pid)" >>"$out"
  kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true
}

# Host and baseline alternate, so that load from elsewhere hits both alike.
for ((i = 0; i < runs; i++)); do
  export KYD_DESKTOP_USER_DATA="$work/user-$i"
  one "$work/host" "Vantorbix - KYD" content "$host"
  one "$work/base" "KYD bench baseline" paint "$baseline"
done

h_paint=$(cut -d' ' -f1 "$work/host" | median)
h_ui=$(cut -d' ' -f2 "$work/host" | median)
h_rss=$(cut -d' ' -f3 "$work/host" | median)
h_tree=$(cut -d' ' -f4 "$work/host" | median)
b_paint=$(cut -d' ' -f1 "$work/base" | median)
b_rss=$(cut -d' ' -f2 "$work/base" | median)
b_tree=$(cut -d' ' -f3 "$work/base" | median)
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }

echo "| Desktop host ($runs runs, medians) | kyd-desktop | minimal WebKitGTK, empty page | ratio |"
echo "|---|---|---|---|"
echo "| start to first paint (ms) | $h_paint | $b_paint | $(ratio "$h_paint" "$b_paint") |"
echo "| start to UI visible (ms) | $h_ui | - | $(ratio "$h_ui" "$b_paint") |"
echo "| resident memory, program (MiB) | $((h_rss / 1024)) | $((b_rss / 1024)) | $(ratio "$h_rss" "$b_rss") |"
echo "| resident memory, with WebKit processes (MiB) | $((h_tree / 1024)) | $((b_tree / 1024)) | $(ratio "$h_tree" "$b_tree") |"
