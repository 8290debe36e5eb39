#!/usr/bin/env bash
# Runs the host built with the test page, waits for the page to store its
# observations through the command bridge, compares them with the expected
# lines and checks the final window title set by the page.
set -u
binary=${1:?kyd-desktop-testpage path}
expected=${2:?expected results file}
export KYD_DESKTOP_USER_DATA=$(mktemp -d)
results="$KYD_DESKTOP_USER_DATA/config/page-results.txt"
# A default handler for web addresses that records what it was given, so the
# external opener can be checked.
export XDG_DATA_HOME=$KYD_DESKTOP_USER_DATA/xdg-data XDG_CONFIG_HOME=$KYD_DESKTOP_USER_DATA/xdg-config
mkdir -p "$XDG_DATA_HOME/applications" "$XDG_CONFIG_HOME"
printf '#!/bin/sh\nprintf "%%s\\n" "$1" >>"%s/opened.txt"\n' "$KYD_DESKTOP_USER_DATA" >"$KYD_DESKTOP_USER_DATA/record-url.sh"
chmod +x "$KYD_DESKTOP_USER_DATA/record-url.sh"
printf '[Desktop Entry]\nType=Application\nName=KYD opener test\nExec=%s %%u\nMimeType=x-scheme-handler/https;x-scheme-handler/http;\n' \
  "$KYD_DESKTOP_USER_DATA/record-url.sh" >"$XDG_DATA_HOME/applications/kyd-opener-test.desktop"
printf '[Default Applications]\nx-scheme-handler/https=kyd-opener-test.desktop\nx-scheme-handler/http=kyd-opener-test.desktop\n' \
  >"$XDG_CONFIG_HOME/mimeapps.list"
# A stand-in setup script run by /bin/sh as the Node.js runtime: it answers
# with the operation and the request it was given, and a password member
# that the host removes.
stand_in=$KYD_DESKTOP_USER_DATA/stand-in
mkdir -p "$stand_in/api"
printf '%s\n' 'request=$(cat)' \
  'printf "{\"ok\":true,\"databases\":[\"kyd\"],\"password\":\"pw\",\"request\":\"%s %s\"}" "$1" "$(printf %s "$request" | sed "s/\"/\\\\\"/g")"' \
  >"$stand_in/desktop-db-setup.mjs"
export KYD_NODE_PATH=/bin/sh KYD_DESKTOP_DB_SETUP_SCRIPT=$stand_in/desktop-db-setup.mjs KYD_API_PACKAGE=$stand_in/api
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
    for _ in $(seq 1 100); do [[ -s $KYD_DESKTOP_USER_DATA/opened.txt ]] && break; sleep 0.1; done
    opened=$(cat "$KYD_DESKTOP_USER_DATA/opened.txt" 2>/dev/null)
    [[ $opened == "https://example.com/kyd-opener-test?x=1" ]] || { echo "opener handed over '$opened'"; exit 1; }
    echo "the external link went to the default handler"
    # The SQLite file dialogs (GTK's own file chooser under Xvfb): a path
    # typed into the location field, a new name typed over the suggested one,
    # then Escape.
    dialog_window() {
      local w
      for _ in $(seq 1 300); do
        w=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1)
        # Keys sent before the chooser has settled can land in its search field.
        [[ -n $w ]] && { sleep 1; echo "$w"; return 0; }
        sleep 0.1
      done
      return 1
    }
    # Return until the dialog has gone: the first one may only close the
    # location field's completion.
    accept_dialog() {
      for _ in 1 2 3 4 5; do
        xdotool windowfocus --sync "$2" key Return 2>/dev/null || return 0
        for _ in $(seq 1 20); do
          xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | grep -qx "$2" || return 0
          sleep 0.1
        done
      done
      return 1
    }
    # Types the text into the dialog's location (open) or name (save) field and
    # accepts it. On a loaded machine the first keys can still land elsewhere
    # (the search field), so a dialog that stays open gets the text again.
    enter_in_dialog() {
      local w attempt
      w=$(dialog_window "$1") || { echo "no \"$1\" dialog appeared"; return 1; }
      for attempt in 1 2 3; do
        xdotool windowfocus --sync "$w" key "$2"
        sleep 0.3
        xdotool windowfocus --sync "$w" key ctrl+a type --delay 20 "$3"
        sleep 0.3
        accept_dialog "$1" "$w" && return 0
        echo "the \"$1\" dialog is still open after attempt $attempt"
      done
      echo "the \"$1\" dialog did not accept $3"; return 1
    }
    books=$KYD_DESKTOP_USER_DATA/books
    mkdir -p "$books" && : >"$books/Old Books.DB"
    enter_in_dialog 'Select SQLite database' ctrl+l "$books/Old Books.DB" || exit 1
    enter_in_dialog 'Create SQLite database' ctrl+a "$books/new.db.bak" || exit 1
    w=$(dialog_window 'Select SQLite database') || { echo "no second open dialog appeared"; exit 1; }
    xdotool windowfocus --sync "$w" key Escape
    for _ in $(seq 1 100); do [[ -s $KYD_DESKTOP_USER_DATA/config/dialog-results.txt ]] && break; sleep 0.1; done
    printf 'open => ok "%s"\nsave => ok "%s"\nopen cancelled => ok null\n' "$books/Old Books.DB" "$books/new.db.bak.sqlite" |
      diff -u - "$KYD_DESKTOP_USER_DATA/config/dialog-results.txt" || exit 1
    echo "the SQLite dialogs answered a chosen file, a new file with its ending and null when cancelled"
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
