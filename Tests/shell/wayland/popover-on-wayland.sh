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

for tool in Xvfb weston weston-flower dbus-daemon; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "skipped: $tool is not installed (scripts/setup installs it)"
    exit 77
  fi
done
if ! /usr/bin/python3 -c 'from gi.repository import Gio' 2>/dev/null; then
  echo "skipped: python3-gi is not installed (scripts/setup installs python3-pyatspi, which brings it)"
  exit 77
fi

scratch=$(mktemp -d /tmp/tonewarden-wayland.XXXXXX)
pids=()
cleanup() {
  local index
  for ((index = ${#pids[@]} - 1; index >= 0; index--)); do
    kill "${pids[index]}" 2>/dev/null
    wait "${pids[index]}" 2>/dev/null
  done
  rm -rf "$scratch"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  grep -v -e '^\[' "$scratch/program.log" | tail -n 10
  exit 1
}

# Waits up to $1 tenths of a second for the command that follows to succeed.
wait_for() {
  local tenths=$1 _
  shift
  for _ in $(seq "$tenths"); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

display=":$((500 + RANDOM % 400))"
Xvfb "$display" -screen 0 1100x800x24 -nolisten tcp >"$scratch/xvfb.log" 2>&1 &
pids+=("$!")
wait_for 50 test -S "/tmp/.X11-unix/X${display#:}" || fail "no virtual display"

export XDG_RUNTIME_DIR="$scratch/runtime"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
DISPLAY=$display weston --backend=x11-backend.so --use-pixman --width=1000 --height=700 --socket=tonewarden-test \
  --idle-time=0 --log="$scratch/weston.log" >/dev/null 2>&1 &
pids+=("$!")
wait_for 100 test -S "$XDG_RUNTIME_DIR/tonewarden-test" || fail "weston did not start: $(tail -n 5 "$scratch/weston.log")"
unset DISPLAY
export WAYLAND_DISPLAY=tonewarden-test XDG_SESSION_TYPE=wayland

address=$(dbus-daemon --session --fork --print-address=1 --print-pid=2 2>"$scratch/dbus.pid" </dev/null | head -n 1)
pids+=("$(cat "$scratch/dbus.pid")")
export DBUS_SESSION_BUS_ADDRESS=$address
export XDG_CONFIG_HOME="$scratch/config" XDG_STATE_HOME="$scratch/state" XDG_CACHE_HOME="$scratch/cache"
export TMPDIR="$scratch/tmp" HOME="$scratch/home"
mkdir -p "$XDG_CONFIG_HOME/tonewarden" "$XDG_STATE_HOME" "$XDG_CACHE_HOME" "$TMPDIR" "$HOME"
echo '{"tonewarden.onboardingCompleted": true}' >"$XDG_CONFIG_HOME/tonewarden/defaults.json"

QT_QPA_PLATFORM=offscreen "$trayhost" >"$scratch/trayhost.log" 2>&1 &
pids+=("$!")
wait_for 50 grep -q "trayhost ready" "$scratch/trayhost.log" || fail "the stand-in status area did not start"
WAYLAND_DEBUG=client QT_QPA_PLATFORM=wayland TONEWARDEN_AUDIO=simulated TONEWARDEN_LOG=stderr \
  "$program" >"$scratch/program.log" 2>&1 &
pids+=("$!")
wait_for 100 grep -q "^registered " "$scratch/trayhost.log" || fail "no status item"
# The main window is mapped and has the activation.
wait_for 100 grep -q 'xdg_toplevel@[0-9]*\.configure(.*array\[4\])' "$scratch/program.log" ||
  fail "the main window was never activated"

toplevels() { grep -o 'get_toplevel(new id xdg_toplevel@[0-9]*)' "$scratch/program.log" | grep -o '[0-9]*)$' | tr -d ')'; }
before=$(toplevels | wc -l)
/usr/bin/python3 - "$(sed -n 's/^registered //p' "$scratch/trayhost.log" | head -n 1)" <<'PY' || fail "could not click the status item"
import sys
from gi.repository import Gio, GLib
item = sys.argv[1]
service, path = item[:item.index("/")], item[item.index("/"):]
Gio.bus_get_sync(Gio.BusType.SESSION, None).call_sync(service, path, "org.kde.StatusNotifierItem", "Activate",
    GLib.Variant("(ii)", (0, 0)), None, Gio.DBusCallFlags.NONE, 2000, None)
PY
wait_for 50 test "$(toplevels | wc -l)" -gt "$before" || fail "the popover did not open as a window"
popover=$(toplevels | tail -n 1)
wait_for 50 grep -q "xdg_toplevel@$popover\.configure(.*array\[4\])" "$scratch/program.log" ||
  fail "the popover window was never activated"
grep -q "xdg_toplevel@$popover\.destroy" "$scratch/program.log" && fail "the popover closed by itself"

# Another window takes the activation, as a click on it would.
weston-flower >"$scratch/flower.log" 2>&1 &
pids+=("$!")
wait_for 50 grep -q "xdg_toplevel@$popover\.configure(0, 0, array\[0\])" "$scratch/program.log" ||
  fail "the popover window never lost the activation"
wait_for 30 grep -q "xdg_toplevel@$popover\.destroy" "$scratch/program.log" ||
  fail "the popover stayed open after another window took the activation"
echo "ok: the popover window closed when another window took the activation"
