#!/usr/bin/env bash
# The popover on a Wayland session without X (Qt's Wayland platform), where it is an ordinary
# window: it must close once another window takes the activation, as the popup closes on a click
# outside it elsewhere. Weston runs nested in a virtual display, which gives it a seat (its
# headless backend has none, so nothing there is ever activated); the popover is opened through a
# stand-in status area, and another client's window then takes the activation. What passes
# between the program and the compositor (WAYLAND_DEBUG) tells what happened.
#   popover-on-wayland.sh TONEWARDEN_BINARY TRAYHOST_BINARY
set -uo pipefail

program=${1:?the tonewarden binary}
trayhost=${2:?the trayhost binary}
here=$(cd "$(dirname "$0")" && pwd)

# shellcheck source=Tests/Support/desktop-session.sh
source "$here/../../Support/desktop-session.sh"
tw_need Xvfb weston weston-flower dbus-daemon
if ! /usr/bin/python3 -c 'from gi.repository import Gio' 2>/dev/null; then
  echo "skipped: python3-gi is not installed (scripts/setup installs python3-pyatspi, which brings it)"
  exit 77
fi
log="$tw_session_dir/program.log"

fail() {
  echo "FAIL: $*"
  grep -v -e '^\[' "$log" 2>/dev/null | tail -n 10
  exit 1
}

tw_session_start_display 1100x800x24 || fail "no virtual display"
tw_session_start_bus
DISPLAY=$tw_session_display weston --backend=x11-backend.so --use-pixman --width=1000 --height=700 \
  --socket=tonewarden-test --idle-time=0 --log="$tw_session_dir/weston.log" >/dev/null 2>&1 &
tw_session_keep "$!"
tw_wait_for 100 test -S "$XDG_RUNTIME_DIR/tonewarden-test" ||
  fail "weston did not start: $(tail -n 5 "$tw_session_dir/weston.log")"
export WAYLAND_DISPLAY=tonewarden-test XDG_SESSION_TYPE=wayland
unset DISPLAY

QT_QPA_PLATFORM=offscreen tw_session_start_status_area "$trayhost" || fail "the stand-in status area did not start"
WAYLAND_DEBUG=client QT_QPA_PLATFORM=wayland TONEWARDEN_AUDIO=simulated TONEWARDEN_LOG=stderr "$program" >"$log" 2>&1 &
tw_session_keep "$!"
tw_wait_for 100 grep -q "^registered " "$tw_session_dir/trayhost.log" || fail "no status item"
# The main window is mapped and has the activation (its one state, "activated").
tw_wait_for 100 grep -q 'xdg_toplevel@[0-9]*\.configure(.*array\[4\])' "$log" || fail "the main window was never activated"

toplevels() { grep -o 'get_toplevel(new id xdg_toplevel@[0-9]*)' "$log" | grep -o '[0-9]*)$' | tr -d ')'; }
before=$(toplevels | wc -l)
/usr/bin/python3 - "$(sed -n 's/^registered //p' "$tw_session_dir/trayhost.log" | head -n 1)" <<'PY' || fail "could not click the status item"
import sys
from gi.repository import Gio, GLib
item = sys.argv[1]
service, path = item[:item.index("/")], item[item.index("/"):]
Gio.bus_get_sync(Gio.BusType.SESSION, None).call_sync(service, path, "org.kde.StatusNotifierItem", "Activate",
    GLib.Variant("(ii)", (0, 0)), None, Gio.DBusCallFlags.NONE, 2000, None)
PY
tw_wait_for 50 test "$(toplevels | wc -l)" -gt "$before" || fail "the popover did not open as a window"
popover=$(toplevels | tail -n 1)
tw_wait_for 50 grep -q "xdg_toplevel@$popover\.configure(.*array\[4\])" "$log" || fail "the popover window was never activated"
grep -q "xdg_toplevel@$popover\.destroy" "$log" && fail "the popover closed by itself"

# Another window takes the activation, as a click on it would.
weston-flower >"$tw_session_dir/flower.log" 2>&1 &
tw_session_keep "$!"
tw_wait_for 50 grep -q "xdg_toplevel@$popover\.configure(0, 0, array\[0\])" "$log" ||
  fail "the popover window never lost the activation"
tw_wait_for 30 grep -q "xdg_toplevel@$popover\.destroy" "$log" ||
  fail "the popover stayed open after another window took the activation"
echo "ok: the popover window closed when another window took the activation"
