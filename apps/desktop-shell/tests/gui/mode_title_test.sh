#!/usr/bin/env bash
# With desktop-setup.json {"mode": "local"} the host titles its window
# "Vantorbix - KYD (Local)" at start-up.
set -u
binary=${1:?kyd-desktop path}
export KYD_DESKTOP_USER_DATA=$(mktemp -d)
mkdir -p "$KYD_DESKTOP_USER_DATA/config"
printf '{"mode": "local"}' >"$KYD_DESKTOP_USER_DATA/config/desktop-setup.json"
"$binary" >"$KYD_DESKTOP_USER_DATA/out.log" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null; rm -rf "$KYD_DESKTOP_USER_DATA"' EXIT
for _ in $(seq 1 300); do
  if ! kill -0 $pid 2>/dev/null; then
    echo "kyd-desktop exited early:"; cat "$KYD_DESKTOP_USER_DATA/out.log"; exit 1
  fi
  if [[ -n $(xdotool search --onlyvisible --name '^Vantorbix - KYD \(Local\)$' 2>/dev/null) ]]; then
    echo "found window titled 'Vantorbix - KYD (Local)'"; exit 0
  fi
  sleep 0.1
done
echo "no window titled 'Vantorbix - KYD (Local)' within 30 s"
xdotool search --name '.' getwindowname %@ 2>/dev/null
cat "$KYD_DESKTOP_USER_DATA/out.log"; exit 1
