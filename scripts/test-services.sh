# Private instances of the services some tests need: a session bus, a virtual display, and a
# PipeWire server with WirePlumber, pipewire-pulse (most desktop applications play through the
# PulseAudio protocol) and two null sinks. Sourced by scripts/test; they live under
# their own runtime, state and config directories and are stopped afterwards.

tw_service_pids=()
tw_service_dir=""

# Says which service did not come up, with the end of its log (the service directory goes when
# the services are stopped).
tw_service_failed() {
  local what=$1 log=${2:-}
  echo "scripts/test: $what did not come up" >&2
  if [ -n "$log" ] && [ -s "$log" ]; then
    echo "--- last lines of $(basename "$log"):" >&2
    tail -n 20 "$log" >&2
  fi
}

# Starts every service whose program is installed. Returns non-zero, naming it, when one of them
# is installed but does not come up: the tests that need it would only skip. A program that is
# not installed is left out with a warning, and the tests that need it skip.
tw_start_services() {
  local failed=0
  tw_service_dir=$(mktemp -d /tmp/tonewarden-test.XXXXXX)
  # Tests that act on the services' processes (pause the session manager) find them here and
  # touch no other.
  export TONEWARDEN_TEST_SERVICES="$tw_service_dir"
  export XDG_RUNTIME_DIR="$tw_service_dir/runtime"
  export XDG_CONFIG_HOME="$tw_service_dir/config"
  export XDG_STATE_HOME="$tw_service_dir/state"
  export XDG_DATA_HOME="$tw_service_dir/data"
  mkdir -p "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME" "$XDG_STATE_HOME" "$XDG_DATA_HOME"
  chmod 700 "$XDG_RUNTIME_DIR"

  # Session bus.
  local address
  if ! command -v dbus-daemon >/dev/null 2>&1; then
    echo "scripts/test: no dbus-daemon; the tests that need a session bus will skip" >&2
  else
    address=$(dbus-daemon --session --fork --print-address=1 --print-pid=2 2>"$tw_service_dir/dbus.pid" </dev/null | head -n 1)
    if [ -n "$address" ]; then
      export DBUS_SESSION_BUS_ADDRESS="$address"
      tw_service_pids+=("$(cat "$tw_service_dir/dbus.pid")")
    else
      tw_service_failed "the private session bus" "$tw_service_dir/dbus.pid"
      failed=1
    fi
  fi

  # Virtual display.
  if ! command -v Xvfb >/dev/null 2>&1; then
    echo "scripts/test: no Xvfb; the tests that need a display will skip" >&2
  else
    local display=":$((90 + RANDOM % 400))"
    Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >"$tw_service_dir/xvfb.log" 2>&1 &
    tw_service_pids+=("$!")
    local _
    for _ in $(seq 50); do
      [ -S "/tmp/.X11-unix/X${display#:}" ] && break
      sleep 0.1
    done
    if [ -S "/tmp/.X11-unix/X${display#:}" ]; then
      export TONEWARDEN_TEST_DISPLAY="$display"
    else
      tw_service_failed "the virtual display $display" "$tw_service_dir/xvfb.log"
      failed=1
    fi
  fi

  tw_start_pipewire || failed=1
  return "$failed"
}

# Tests that need PipeWire find it through TONEWARDEN_TEST_PIPEWIRE=1 and skip without it. Tests
# that restart the server run the script named by TONEWARDEN_TEST_PIPEWIRE_RESTART.
tw_start_pipewire() {
  unset PIPEWIRE_REMOTE PIPEWIRE_RUNTIME_DIR PULSE_SERVER
  if ! command -v pipewire >/dev/null 2>&1 || ! command -v wireplumber >/dev/null 2>&1; then
    echo "scripts/test: no pipewire/wireplumber; the PipeWire tests will skip" >&2
    return 0
  fi
  if tw_run_pipewire; then
    export TONEWARDEN_TEST_PIPEWIRE=1
    local restart="$tw_service_dir/restart-pipewire"
    printf '#!/bin/bash\nsource %q\ntw_service_dir=%q\ntw_restart_pipewire\n' \
      "$(realpath "${BASH_SOURCE[0]}")" "$tw_service_dir" >"$restart"
    chmod +x "$restart"
    export TONEWARDEN_TEST_PIPEWIRE_RESTART="$restart"
    return 0
  fi
  return 1
}

# WirePlumber 0.4.13's suspend-node.lua crashes WirePlumber when a node is removed within five
# seconds of going idle (its timer sends a command to the gone node): tests that unplug an
# output would lose the session manager, and with it the default metadata, five seconds later.
# Its private copy (WirePlumber reads $XDG_CONFIG_HOME/wireplumber/scripts first) drops a node's
# timer with the node, as later WirePlumber releases do.
tw_mend_suspend_node() {
  local script=/usr/share/wireplumber/scripts/suspend-node.lua
  [ -f "$script" ] && ! grep -q object-removed "$script" || return 0
  mkdir -p "$XDG_CONFIG_HOME/wireplumber/scripts"
  sed 's/^om:activate()$/om:connect("object-removed", function (om, node)\
  local id = node["bound-id"]\
  if sources[id] then\
    sources[id]:destroy()\
    sources[id] = nil\
  end\
end)\
\
om:activate()/' "$script" >"$XDG_CONFIG_HOME/wireplumber/scripts/suspend-node.lua"
}

# Starts PipeWire, WirePlumber and pipewire-pulse (their process IDs in pid files, so a restart
# from a test is stopped too) and the two null sinks; true once WirePlumber has published a
# default sink. PulseAudio clients reach the server through $XDG_RUNTIME_DIR/pulse/native.
# TONEWARDEN_TEST_PIPEWIRE_DEBUG and TONEWARDEN_TEST_WIREPLUMBER_DEBUG, when set, are the server's
# and the session manager's own log levels (as PIPEWIRE_DEBUG and WIREPLUMBER_DEBUG take them),
# written to their logs in the service directory; the tests' own clients keep their level.
tw_run_pipewire() {
  tw_mend_suspend_node
  env ${TONEWARDEN_TEST_PIPEWIRE_DEBUG:+"PIPEWIRE_DEBUG=$TONEWARDEN_TEST_PIPEWIRE_DEBUG"} \
    pipewire >>"$tw_service_dir/pipewire.log" 2>&1 &
  echo $! >"$tw_service_dir/pipewire.pid"
  local i
  for i in $(seq 100); do
    [ -S "$XDG_RUNTIME_DIR/pipewire-0" ] && break
    sleep 0.05
  done
  if [ ! -S "$XDG_RUNTIME_DIR/pipewire-0" ]; then
    tw_service_failed "the private PipeWire" "$tw_service_dir/pipewire.log"
    return 1
  fi
  env ${TONEWARDEN_TEST_WIREPLUMBER_DEBUG:+"WIREPLUMBER_DEBUG=$TONEWARDEN_TEST_WIREPLUMBER_DEBUG"} \
    wireplumber >>"$tw_service_dir/wireplumber.log" 2>&1 &
  echo $! >"$tw_service_dir/wireplumber.pid"
  if command -v pipewire-pulse >/dev/null 2>&1; then
    pipewire-pulse >>"$tw_service_dir/pipewire-pulse.log" 2>&1 &
    echo $! >"$tw_service_dir/pipewire-pulse.pid"
  fi
  # The sinks keep their volume on their monitor, so tests can hear a volume change.
  local sink
  for sink in tonewarden-test-a tonewarden-test-b; do
    pw-cli create-node adapter "{ factory.name=support.null-audio-sink node.name=$sink node.description=$sink
      media.class=Audio/Sink object.linger=true audio.position=[ FL FR ] monitor.channel-volumes=true }" \
      >>"$tw_service_dir/pipewire.log" 2>&1
  done
  # A is the default output, on every start: after a restart the session manager may choose B,
  # made last, if it had not stored the choice of A before it went.
  for i in $(seq 100); do
    pw-metadata 0 default.audio.sink 2>/dev/null | grep -q tonewarden-test && break
    sleep 0.05
  done
  if [ "$i" -lt 100 ] && ! pw-metadata 0 default.audio.sink 2>/dev/null | grep -q tonewarden-test-a; then
    pw-metadata 0 default.configured.audio.sink '{ "name": "tonewarden-test-a" }' Spa:String:JSON \
      >>"$tw_service_dir/pipewire.log" 2>&1
    for i in $(seq 100); do
      pw-metadata 0 default.audio.sink 2>/dev/null | grep -q tonewarden-test-a && break
      sleep 0.05
    done
  fi
  if [ "$i" -ge 100 ]; then
    tw_service_failed "the private WirePlumber (no default output published)" "$tw_service_dir/wireplumber.log"
    return 1
  fi
  # pipewire-pulse answers once its socket is there.
  if [ -f "$tw_service_dir/pipewire-pulse.pid" ]; then
    for i in $(seq 100); do
      [ -S "$XDG_RUNTIME_DIR/pulse/native" ] && return 0
      sleep 0.05
    done
    tw_service_failed "the private pipewire-pulse" "$tw_service_dir/pipewire-pulse.log"
    return 1
  fi
  return 0
}

# Stops pipewire-pulse and WirePlumber, then PipeWire, each waited for.
tw_stop_pipewire() {
  local name pid i
  for name in pipewire-pulse wireplumber pipewire; do
    pid=$(cat "$tw_service_dir/$name.pid" 2>/dev/null) || continue
    kill "$pid" 2>/dev/null
    for i in $(seq 100); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.02
    done
    rm -f "$tw_service_dir/$name.pid"
  done
}

# The server goes away and comes back, as after an update or a crash of the user's session.
tw_restart_pipewire() {
  unset PIPEWIRE_REMOTE PIPEWIRE_RUNTIME_DIR PULSE_SERVER
  tw_stop_pipewire
  tw_run_pipewire
}

tw_stop_services() {
  local pid
  [ -n "$tw_service_dir" ] && tw_stop_pipewire
  # In reverse order of starting: WirePlumber before PipeWire, both before the bus.
  local index
  for ((index = ${#tw_service_pids[@]} - 1; index >= 0; index--)); do
    kill "${tw_service_pids[index]}" 2>/dev/null
  done
  for pid in "${tw_service_pids[@]}"; do
    wait "$pid" 2>/dev/null
  done
  tw_service_pids=()
  unset TONEWARDEN_TEST_PIPEWIRE TONEWARDEN_TEST_PIPEWIRE_RESTART TONEWARDEN_TEST_SERVICES
  [ -n "$tw_service_dir" ] && rm -rf "$tw_service_dir"
  tw_service_dir=""
}
