# Private instances of the services some tests need: a session bus and a virtual display.
# Sourced by scripts/test; each lives under its own runtime directory and is stopped afterwards.

tw_service_pids=()
tw_service_dir=""

tw_start_services() {
  tw_service_dir=$(mktemp -d /tmp/tonewarden-test.XXXXXX)
  export XDG_RUNTIME_DIR="$tw_service_dir/runtime"
  export XDG_CONFIG_HOME="$tw_service_dir/config"
  export XDG_STATE_HOME="$tw_service_dir/state"
  export XDG_DATA_HOME="$tw_service_dir/data"
  mkdir -p "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME" "$XDG_STATE_HOME" "$XDG_DATA_HOME"
  chmod 700 "$XDG_RUNTIME_DIR"

  # Session bus.
  local address
  address=$(dbus-daemon --session --fork --print-address=1 --print-pid=2 2>"$tw_service_dir/dbus.pid" </dev/null | head -n 1)
  if [ -n "$address" ]; then
    export DBUS_SESSION_BUS_ADDRESS="$address"
    tw_service_pids+=("$(cat "$tw_service_dir/dbus.pid")")
  else
    echo "scripts/test: could not start a private session bus" >&2
  fi

  # Virtual display.
  local display=":$((90 + RANDOM % 400))"
  Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >"$tw_service_dir/xvfb.log" 2>&1 &
  tw_service_pids+=("$!")
  local _
  for _ in $(seq 50); do
    [ -S "/tmp/.X11-unix/X${display#:}" ] && break
    sleep 0.1
  done
  export TONEWARDEN_TEST_DISPLAY="$display"
}

tw_stop_services() {
  local pid
  for pid in "${tw_service_pids[@]}"; do
    kill "$pid" 2>/dev/null
  done
  for pid in "${tw_service_pids[@]}"; do
    wait "$pid" 2>/dev/null
  done
  tw_service_pids=()
  [ -n "$tw_service_dir" ] && rm -rf "$tw_service_dir"
  tw_service_dir=""
}
