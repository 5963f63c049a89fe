#!/usr/bin/env bash
# Tonewarden on the simulated audio system, on a virtual display and session bus of its own
# (the walk presses keys on that display) with a stand-in status area, with the accessibility
# bus running and Qt's bridge on as a screen reader turns it on; atspi-walk.py then walks the
# mixer page and the popover by keyboard as a screen reader hears them.
#   atspi-walk.sh TONEWARDEN_BINARY TRAYHOST_BINARY
set -uo pipefail

program=${1:?the tonewarden binary}
trayhost=${2:?the trayhost binary}
here=$(cd "$(dirname "$0")" && pwd)
launcher=/usr/libexec/at-spi-bus-launcher

if ! command -v Xvfb >/dev/null 2>&1 || ! command -v dbus-daemon >/dev/null 2>&1; then
  echo "skipped: Xvfb or dbus-daemon is not installed (scripts/setup installs them)"
  exit 77
fi
if [ ! -x "$launcher" ] || ! /usr/bin/python3 -c 'import pyatspi' 2>/dev/null; then
  echo "skipped: at-spi2-core or python3-pyatspi is not installed (scripts/setup installs them)"
  exit 77
fi

scratch=$(mktemp -d /tmp/tonewarden-atspi.XXXXXX)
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

display=":$((500 + RANDOM % 400))"
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >"$scratch/xvfb.log" 2>&1 &
pids+=("$!")
for _ in $(seq 50); do
  [ -S "/tmp/.X11-unix/X${display#:}" ] && break
  sleep 0.1
done
export DISPLAY=$display
address=$(dbus-daemon --session --fork --print-address=1 --print-pid=2 2>"$scratch/dbus.pid" </dev/null | head -n 1)
pids+=("$(cat "$scratch/dbus.pid")")
export DBUS_SESSION_BUS_ADDRESS=$address
export XDG_RUNTIME_DIR="$scratch/runtime"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export XDG_CONFIG_HOME="$scratch/config" XDG_STATE_HOME="$scratch/state" XDG_CACHE_HOME="$scratch/cache"
export TMPDIR="$scratch/tmp" HOME="$scratch/home"
mkdir -p "$XDG_CONFIG_HOME/tonewarden" "$XDG_STATE_HOME" "$XDG_CACHE_HOME" "$TMPDIR" "$HOME"
echo '{"tonewarden.onboardingCompleted": true}' >"$XDG_CONFIG_HOME/tonewarden/defaults.json"

"$launcher" --launch-immediately >"$scratch/launcher.log" 2>&1 &
pids+=("$!")
# The status area is there before the program looks for one.
"$trayhost" >"$scratch/trayhost.log" 2>&1 &
pids+=("$!")
for _ in $(seq 50); do
  grep -q "trayhost ready" "$scratch/trayhost.log" && break
  sleep 0.1
done
TONEWARDEN_AUDIO=simulated QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb TONEWARDEN_LOG=stderr \
  "$program" >"$scratch/program.log" 2>&1 &
program_pid=$!
pids+=("$program_pid")

/usr/bin/python3 "$here/atspi-walk.py" Mixer "$program_pid"
status=$?
[ "$status" -eq 1 ] && tail -n 20 "$scratch/program.log" >&2
exit "$status"
