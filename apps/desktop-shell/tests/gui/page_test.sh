#!/usr/bin/env bash
# Runs the host built with the test page, waits for the page to store its
# observations through the command bridge, compares them with the expected
# lines and checks the final window title set by the page.
set -u
binary=${1:?kyd-desktop-testpage path}
expected=${2:?expected results file}
export KYD_DESKTOP_USER_DATA=$(mktemp -d)
results="$KYD_DESKTOP_USER_DATA/config/page-results.txt"
"$binary" >"$KYD_DESKTOP_USER_DATA/out.log" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null; rm -rf "$KYD_DESKTOP_USER_DATA"' EXIT
for _ in $(seq 1 600); do
  if ! kill -0 $pid 2>/dev/null; then
    echo "host exited early:"; cat "$KYD_DESKTOP_USER_DATA/out.log"; exit 1
  fi
  if [[ -f $results ]] && [[ -n $(xdotool search --name '^KYD page test done$' 2>/dev/null) ]]; then
    diff -u "$expected" "$results" || exit 1
    echo "page results match; window title set by the page"
    # The page now waits in window.confirm: the native dialog carries the
    # product name as its title. Accept it with Return.
    for _ in $(seq 1 300); do
      dialog=$(xdotool search --onlyvisible --name '^Vantorbix - KYD$' 2>/dev/null | head -1)
      [[ -n $dialog ]] && break
      sleep 0.1
    done
    [[ -n $dialog ]] || { echo "no confirm dialog appeared"; exit 1; }
    xdotool windowfocus --sync "$dialog" key Return
    wait $pid
    status=$?
    answer=$(cat "$KYD_DESKTOP_USER_DATA/config/confirm-answer.txt" 2>/dev/null)
    [[ $answer == true ]] || { echo "confirm answered '$answer'"; exit 1; }
    [[ $status -eq 7 ]] || { echo "host exit status $status, expected 7 from process.exit"; exit 1; }
    echo "confirm answered true through the native dialog; process.exit(7) ended the host with 7"
    exit 0
  fi
  sleep 0.1
done
echo "the page did not finish within 60 s"; [[ -f $results ]] && cat "$results"; cat "$KYD_DESKTOP_USER_DATA/out.log"; exit 1
