#!/usr/bin/env bash
# Drives the real host through WebKitWebDriver (automation is allowed only
# with KYD_DESKTOP_AUTOMATION=1): the session starts the binary, the page is
# served from kyd://app/, the page's bridge answers a command, a deep link of
# the embedded UI answers index.html, and a fetch() from the page reaches a
# loopback HTTP server as the Local API would.
set -u
binary=${1:?kyd-desktop path}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
export KYD_DESKTOP_AUTOMATION=1
export KYD_DESKTOP_USER_DATA=$work/user
free_port() { node -e 'const s=require("net").createServer().listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})'; }
# http <method> <url> [json body]: the reply body (node's fetch; no curl needed).
http() {
  node -e 'const [m, u, b] = process.argv.slice(1);
    fetch(u, { method: m, headers: { "Content-Type": "application/json" }, body: b })
      .then((r) => r.text()).then((t) => process.stdout.write(t), () => process.exit(1));' "$@"
}
json_get() { node -e 'let d="";process.stdin.on("data",c=>d+=c).on("end",()=>{const v=JSON.parse(d);console.log(eval("v"+process.argv[1]))})' "$1"; }

node "$here/cors_server.mjs" >"$work/api.port" &
api=$!
wd_port=$(free_port)
WebKitWebDriver --port="$wd_port" >"$work/driver.log" 2>&1 &
wd=$!
trap 'kill $wd $api 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
base=http://127.0.0.1:$wd_port
for _ in $(seq 1 100); do http GET "$base/status" >/dev/null && [[ -s $work/api.port ]] && break; sleep 0.1; done
api_port=$(cat "$work/api.port")

fail() { echo "FAIL: $*"; cat "$work/driver.log"; exit 1; }
post() { http POST "$base$1" "$2"; }

session=$(post /session "{\"capabilities\":{\"alwaysMatch\":{\"webkitgtk:browserOptions\":{\"binary\":\"$binary\",\"args\":[]}}}}")
sid=$(echo "$session" | json_get '.value.sessionId') || fail "no session: $session"
[[ $(echo "$session" | json_get '.value.capabilities.browserName') == kyd-desktop ]] || fail "browser name: $session"

url=$(http GET "$base/session/$sid/url" | json_get '.value')
[[ $url == kyd://app/ ]] || fail "start page is $url"

run_async() {
  post "/session/$sid/execute/async" "{\"script\":$(node -e 'console.log(JSON.stringify(process.argv[1]))' "$1"),\"args\":[]}" | json_get '.value'
}
info=$(run_async 'const done = arguments[arguments.length - 1];
  window.__KYD_IPC__.invoke("get_app_info", {}).then((v) => done(JSON.stringify(v)), (e) => done("error " + e));')
[[ $info == '{"name":"Vantorbix - KYD","version":"0.1.8","edition":"desktop_shell"}' ]] || fail "get_app_info: $info"

reply=$(run_async "const done = arguments[arguments.length - 1];
  fetch('http://127.0.0.1:$api_port/health').then((r) => r.text()).then(done, (e) => done('error ' + e));")
[[ $reply == "{\"ok\":true,\"origin\":\"kyd://app\",\"path\":\"/health\"}" ]] || fail "fetch to the loopback server: $reply"

# The embedded web UI answers a client-side route with its index.html.
same=$(run_async 'const done = arguments[arguments.length - 1];
  Promise.all(["/reports/trial-balance", "/index.html"].map((p) => fetch(p).then((r) => r.text())))
    .then(([a, b]) => done(a === b && /<html/i.test(a) ? "same" : "different"), (e) => done("error " + e));')
[[ $same == same ]] || fail "deep link of the embedded UI: $same"

title=$(http GET "$base/session/$sid/title" | json_get '.value')
echo "automation session ok; page title: $title"
http DELETE "$base/session/$sid" >/dev/null || true
exit 0
