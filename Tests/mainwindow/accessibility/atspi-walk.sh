#!/usr/bin/env bash
# Tonewarden on the simulated audio system, on a virtual display and session bus of its own
# (the walk presses keys on that display) with a stand-in status area, with the accessibility
# bus running and Qt's bridge on as a screen reader turns it on; atspi-walk.py then walks every
# page of the main window and the popover by keyboard as a screen reader hears them.
#   atspi-walk.sh TONEWARDEN_BINARY TRAYHOST_BINARY
set -uo pipefail

program=${1:?the tonewarden binary}
trayhost=${2:?the trayhost binary}
here=$(cd "$(dirname "$0")" && pwd)
launcher=/usr/libexec/at-spi-bus-launcher

# shellcheck source=Tests/Support/desktop-session.sh
source "$here/../../Support/desktop-session.sh"
tw_need Xvfb dbus-daemon
if [ ! -x "$launcher" ] || ! /usr/bin/python3 -c 'import pyatspi' 2>/dev/null; then
  echo "skipped: at-spi2-core or python3-pyatspi is not installed (scripts/setup installs them)"
  exit 77
fi

tw_session_start_display
export DISPLAY=$tw_session_display
tw_session_start_bus

"$launcher" --launch-immediately >"$tw_session_dir/launcher.log" 2>&1 &
tw_session_keep "$!"
tw_session_start_status_area "$trayhost"
TONEWARDEN_AUDIO=simulated QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb TONEWARDEN_LOG=stderr \
  "$program" >"$tw_session_dir/program.log" 2>&1 &
program_pid=$!
tw_session_keep "$program_pid"

/usr/bin/python3 "$here/atspi-walk.py" "$program_pid"
status=$?
[ "$status" -eq 1 ] && tail -n 20 "$tw_session_dir/program.log" >&2
exit "$status"
