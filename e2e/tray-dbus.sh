#!/usr/bin/env bash
# The real app's tray over D-Bus: the item is exported on a private session bus, a badge update
# sent by the page changes the tooltip read back over D-Bus, Activate brings the hidden main window
# back, and the menu's "Quit QELT" ends the process with status 0. Registration with a tray host
# is covered by shell_gtk_tests (TraySni), which brings its own watcher.
# Usage: e2e/tray-dbus.sh [path/to/qelt-desktop]   (runs itself under Xvfb and a private bus)
set -euo pipefail
APP=$(realpath "${1:-$(dirname "$0")/../build/qelt-desktop}")
if [ -z "${TRAY_E2E_INNER:-}" ]; then
  TRAY_E2E_INNER=1 exec xvfb-run -a dbus-run-session -- "$0" "$APP" 2> >(grep -v 'fd limit\|a11y\|atspi\|SpiRegistry' >&2)
fi

WORK=$(mktemp -d)
PIDS=()
cleanup() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "ok - $*"; }

call() { gdbus call --session --timeout 10 "$@"; }
names() { call --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus --method org.freedesktop.DBus.ListNames; }
item_name() {
  for _ in $(seq 100); do
    local name
    name=$(names | grep -o "org.kde.StatusNotifierItem-$1-[0-9]*" | head -1 || true)
    [ -n "$name" ] && { echo "$name"; return; }
    sleep 0.1
  done
  fail "no StatusNotifierItem for process $1"
}
tooltip() {
  call --dest "$1" --object-path /StatusNotifierItem --method org.freedesktop.DBus.Properties.Get \
    org.kde.StatusNotifierItem ToolTip | sed -E "s/^\(<\('', @a\(iiay\) \[\], '(.*)', ''\)>,\)$/\1/"
}
pixmap_sum() {
  call --dest "$1" --object-path /StatusNotifierItem --method org.freedesktop.DBus.Properties.Get \
    org.kde.StatusNotifierItem IconPixmap | md5sum | cut -d' ' -f1
}
wait_for() {  # wait_for <description> <command...>: polls until the command succeeds
  local what=$1; shift
  for _ in $(seq 100); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  fail "$what"
}
main_visible() { xdotool search --onlyvisible --name '^QELT$' >/dev/null; }
main_hidden() { ! main_visible; }

# 1. Under WebDriver: a page-originated update_tray_badge reaches the tray.
PORT=$((20000 + RANDOM % 20000))
WebKitWebDriver --port=$PORT >"$WORK/driver.log" 2>&1 &
PIDS+=($!)
wait_for "WebKitWebDriver did not start" curl -sf "http://127.0.0.1:$PORT/status"
CAPS=$(jq -n --arg bin "$APP" --arg data "$WORK/data-wd" \
  '{capabilities:{alwaysMatch:{browserName:"qelt-desktop","webkitgtk:browserOptions":{binary:$bin,args:["--automation","--data-dir",$data]}}}}')
SESSION=$(curl -sf -H 'Content-Type: application/json' -d "$CAPS" "http://127.0.0.1:$PORT/session" | jq -r .value.sessionId)
[ -n "$SESSION" ] && [ "$SESSION" != null ] || fail "no WebDriver session"
APP_PID=$(pgrep -n -f -- "--data-dir $WORK/data-wd") || fail "app not started"
NAME=$(item_name "$APP_PID")
step "item exported as $NAME"
[ "$(tooltip "$NAME")" = "QELT" ] || fail "initial tooltip is $(tooltip "$NAME")"
PLAIN=$(pixmap_sum "$NAME")
invoke() {
  local script="const done = arguments[arguments.length - 1];
    window.__QELT__.invoke($1, $2).then(() => done('ok'), (e) => done('error: ' + e));"
  curl -sf -H 'Content-Type: application/json' -d "$(jq -n --arg s "$script" '{script:$s,args:[]}')" \
    "http://127.0.0.1:$PORT/session/$SESSION/execute/async" | jq -r .value
}
[ "$(invoke "'update_tray_badge'" '{unreadMessages: 3, unreadNotifications: 1}')" = ok ] || fail "update_tray_badge"
wait_for "tooltip not updated" test "$(tooltip "$NAME")" = "QELT - 3 messages, 1 notifications"
[ "$(pixmap_sum "$NAME")" != "$PLAIN" ] || fail "the badge did not change IconPixmap"
step "update_tray_badge from the page sets the tooltip and the badged icon read over D-Bus"
[ "$(invoke "'update_tray_badge'" '{unreadMessages: 0, unreadNotifications: 0}')" = ok ] || fail "update_tray_badge"
wait_for "tooltip not reset" test "$(tooltip "$NAME")" = "QELT"
[ "$(pixmap_sum "$NAME")" = "$PLAIN" ] || fail "counts (0, 0) did not bring the plain icon back"
step "counts (0, 0) reset the tooltip and the icon"
wait_for "main window never shown" main_visible
[ "$(invoke "'minimize_to_tray'" '{}')" = ok ] || fail "minimize_to_tray"
wait_for "main window not hidden" main_hidden
call --dest "$NAME" --object-path /StatusNotifierItem --method org.kde.StatusNotifierItem.Activate 0 0 >/dev/null
wait_for "Activate did not show the main window" main_visible
step "Activate shows the hidden main window"
curl -sf -X DELETE "http://127.0.0.1:$PORT/session/$SESSION" >/dev/null || true

# 2. Run directly, to see the exit status: "Quit QELT" ends the process with status 0.
"$APP" --data-dir "$WORK/data" >"$WORK/app.log" 2>&1 &
APP_PID=$!
PIDS+=($APP_PID)
NAME=$(item_name "$APP_PID")
wait_for "main window never shown" main_visible
LAYOUT=$(call --dest "$NAME" --object-path /MenuBar --method com.canonical.dbusmenu.GetLayout 0 'int32 -1' '@as []')
QUIT_ID=$(grep -oE "<\(([0-9]+), \{'label': <'Quit QELT'>" <<<"$LAYOUT" | grep -oE '[0-9]+' | head -1)
[ -n "$QUIT_ID" ] || fail "no Quit QELT item in $LAYOUT"
call --dest "$NAME" --object-path /MenuBar --method com.canonical.dbusmenu.Event "$QUIT_ID" clicked '<0>' 0 >/dev/null
for _ in $(seq 100); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.1; done
kill -0 "$APP_PID" 2>/dev/null && fail "Quit QELT did not end the process"
set +e; wait "$APP_PID"; STATUS=$?; set -e
[ "$STATUS" = 0 ] || fail "Quit QELT ended with status $STATUS"
step "Quit QELT ends the process with status 0"
echo "tray-dbus: all passed"
