#!/usr/bin/env bash
# The popover on a Wayland session without X (Qt's Wayland platform), where it is a window of its
# own: frameless, the panel's width; a menu of its own leaves it open; Escape closes it, and so do
# a second click of the status icon and another window taking the activation, as the popup
# closes on a click outside it elsewhere. Weston runs nested in a virtual display, which gives it
# a seat (its headless backend has none, so nothing there is ever activated) and takes the keys
# pressed on that display; the popover is opened through a stand-in status area. What passes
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
item=$(sed -n 's/^registered //p' "$tw_session_dir/trayhost.log" | head -n 1)
# A click on the status icon, as the status area reports it.
click_icon() {
  /usr/bin/python3 - "$item" <<'PY'
import sys
from gi.repository import Gio, GLib
item = sys.argv[1]
service, path = item[:item.index("/")], item[item.index("/"):]
Gio.bus_get_sync(Gio.BusType.SESSION, None).call_sync(service, path, "org.kde.StatusNotifierItem", "Activate",
    GLib.Variant("(ii)", (0, 0)), None, Gio.DBusCallFlags.NONE, 2000, None)
PY
}
# Keys pressed on the virtual display, which Weston hands to the window it activated: X keycodes,
# "s" before one for Shift held (Tab 23, Space 65, Escape 9).
press_keys() {
  DISPLAY=$tw_session_display /usr/bin/python3 - "$@" <<'PY'
import ctypes, sys
x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
xtest = ctypes.cdll.LoadLibrary("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
display = ctypes.c_void_p(x11.XOpenDisplay(None))
# The display has no window manager: the keys go to the window under the pointer, Weston's.
xtest.XTestFakeMotionEvent(display, -1, 2, 2, ctypes.c_ulong(0))
for key in sys.argv[1:]:
    shift = key.startswith("s")
    code = int(key.lstrip("s"))
    if shift:
        xtest.XTestFakeKeyEvent(display, 50, True, ctypes.c_ulong(0))
    xtest.XTestFakeKeyEvent(display, code, True, ctypes.c_ulong(0))
    # Held a moment, as a hand does: what a key opens (a menu) asks the compositor with the
    # press, which must still be the last key event then.
    xtest.XTestFakeKeyEvent(display, code, False, ctypes.c_ulong(100))
    if shift:
        xtest.XTestFakeKeyEvent(display, 50, False, ctypes.c_ulong(0))
    x11.XSync(display, False)
x11.XCloseDisplay(display)
PY
}
# Clicks the icon and waits for the popover's window, activated; its toplevel's number in popover.
open_popover() {
  local before
  before=$(toplevels | wc -l)
  click_icon || fail "could not click the status item"
  tw_wait_for 50 test "$(toplevels | wc -l)" -gt "$before" || fail "the popover did not open as a window"
  popover=$(toplevels | tail -n 1)
  tw_wait_for 50 grep -q "xdg_toplevel@$popover\.configure(.*array\[4\])" "$log" || fail "the popover window was never activated"
}
closed() { grep -q "xdg_toplevel@$popover\.destroy" "$log"; }

open_popover
closed && fail "the popover closed by itself"
# Frameless: its window is the panel alone, 340 points wide (a title bar and borders add to it).
surface=$(grep -o "xdg_surface@[0-9]*\.get_toplevel(new id xdg_toplevel@$popover)" "$log" | grep -o '^xdg_surface@[0-9]*')
tw_wait_for 30 grep -q "$surface\.set_window_geometry(" "$log" || fail "the popover window has no geometry"
geometry=$(grep -o "$surface\.set_window_geometry([^)]*)" "$log" | tail -n 1)
[[ $geometry == *"(0, 0, 340, "* ]] || fail "the popover window is decorated: $geometry"

# A menu of its own (the sleep timer's, two stops back from its first control): it stays open
# while the menu is, and Escape closes the menu first, then the popover.
popups() { grep -c 'get_popup(new id xdg_popup@' "$log"; }
menus=$(popups)
press_keys s23 s23 65
tw_wait_for 50 test "$(popups)" -gt "$menus" || fail "Space on the sleep timer opened no menu"
menu=$(grep -o 'get_popup(new id xdg_popup@[0-9]*' "$log" | tail -n 1 | grep -o '[0-9]*$')
press_keys 9
tw_wait_for 50 grep -q "xdg_popup@$menu\.destroy" "$log" || fail "Escape did not close the popover's menu"
closed && fail "the popover closed when its own menu opened"
press_keys 9
tw_wait_for 50 closed || fail "Escape did not close the popover"

# A second click of the icon closes it.
open_popover
click_icon || fail "could not click the status item"
tw_wait_for 50 closed || fail "a second click of the icon left the popover open"

open_popover

# Another window takes the activation, as a click on it would.
weston-flower >"$tw_session_dir/flower.log" 2>&1 &
tw_session_keep "$!"
tw_wait_for 50 grep -q "xdg_toplevel@$popover\.configure(0, 0, array\[0\])" "$log" ||
  fail "the popover window never lost the activation"
tw_wait_for 30 grep -q "xdg_toplevel@$popover\.destroy" "$log" ||
  fail "the popover stayed open after another window took the activation"
echo "ok: the frameless popover window kept its own menu open and closed on Escape, on a second click of the icon and when another window took the activation"
