# A desktop session of its own for the tests that start the real program and talk to it as a user's
# desktop does (a screen reader over AT-SPI, a Wayland compositor): a scratch directory with the
# program's private runtime, config, state and cache directories (first start already done), a
# virtual display, a session bus and a stand-in status area, all stopped and removed on exit.
# Sourced; the caller checks for the tools it needs first (tw_need).

tw_session_pids=()
tw_session_dir=$(mktemp -d /tmp/tonewarden-session.XXXXXX)

tw_session_end() {
  local index
  for ((index = ${#tw_session_pids[@]} - 1; index >= 0; index--)); do
    kill "${tw_session_pids[index]}" 2>/dev/null || true
    wait "${tw_session_pids[index]}" 2>/dev/null || true
  done
  rm -rf "$tw_session_dir"
}
trap tw_session_end EXIT

# Exits as skipped (77) unless every tool named is installed.
tw_need() {
  local tool
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "skipped: $tool is not installed (scripts/setup installs it)"
      exit 77
    fi
  done
}

# Stops the process with this ID when the session ends (after those started later).
tw_session_keep() {
  tw_session_pids+=("$1")
}

# Waits up to $1 tenths of a second for the command that follows to succeed.
tw_wait_for() {
  local tenths=$1 _
  shift
  for _ in $(seq "$tenths"); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

# A virtual display of the given size; its name in tw_session_display. False when it does not come.
tw_session_start_display() {
  tw_session_display=":$((500 + RANDOM % 400))"
  Xvfb "$tw_session_display" -screen 0 "${1:-1280x800x24}" -nolisten tcp >"$tw_session_dir/xvfb.log" 2>&1 &
  tw_session_keep "$!"
  tw_wait_for 50 test -S "/tmp/.X11-unix/X${tw_session_display#:}"
}

# The session bus and the program's private directories.
tw_session_start_bus() {
  local address
  address=$(dbus-daemon --session --fork --print-address=1 --print-pid=2 2>"$tw_session_dir/dbus.pid" </dev/null | head -n 1)
  tw_session_keep "$(cat "$tw_session_dir/dbus.pid")"
  export DBUS_SESSION_BUS_ADDRESS=$address
  export XDG_RUNTIME_DIR="$tw_session_dir/runtime"
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  export XDG_CONFIG_HOME="$tw_session_dir/config" XDG_STATE_HOME="$tw_session_dir/state" XDG_CACHE_HOME="$tw_session_dir/cache"
  export TMPDIR="$tw_session_dir/tmp" HOME="$tw_session_dir/home"
  mkdir -p "$XDG_CONFIG_HOME/tonewarden" "$XDG_STATE_HOME" "$XDG_CACHE_HOME" "$TMPDIR" "$HOME"
  echo '{"tonewarden.onboardingCompleted": true}' >"$XDG_CONFIG_HOME/tonewarden/defaults.json"
}

# The stand-in status area (trayhost), there before the program looks for one; true once it is.
tw_session_start_status_area() {
  "$1" >"$tw_session_dir/trayhost.log" 2>&1 &
  tw_session_keep "$!"
  tw_wait_for 50 grep -q "trayhost ready" "$tw_session_dir/trayhost.log"
}
