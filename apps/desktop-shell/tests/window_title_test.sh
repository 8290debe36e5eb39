#!/usr/bin/env bash
# Starts the host and waits for a 1280x800 window titled exactly "Vantorbix - KYD".
set -u
binary=${1:?kyd-desktop path}
export KYD_DESKTOP_USER_DATA=$(mktemp -d)
"$binary" >"$KYD_DESKTOP_USER_DATA/out.log" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null; rm -rf "$KYD_DESKTOP_USER_DATA"' EXIT
for _ in $(seq 1 300); do
  if ! kill -0 $pid 2>/dev/null; then
    echo "kyd-desktop exited early:"; cat "$KYD_DESKTOP_USER_DATA/out.log"; exit 1
  fi
  ids=$(xdotool search --onlyvisible --name '^Vantorbix - KYD$' 2>/dev/null)
  if [[ -n "$ids" ]]; then
    geometry=$(xdotool getwindowgeometry $(echo "$ids" | head -1))
    echo "$geometry"
    [[ $geometry == *"Geometry: 1280x800"* ]] || { echo "the main window is not 1280x800"; exit 1; }
    echo "found window: $(xdotool getwindowname $(echo "$ids" | head -1))"
    exit 0
  fi
  sleep 0.1
done
echo "no window titled 'Vantorbix - KYD' within 30 s"; cat "$KYD_DESKTOP_USER_DATA/out.log"; exit 1
