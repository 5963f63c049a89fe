#!/usr/bin/env bash
# The program as a user installs it, started from where it was installed.
#   installed-program.sh install BUILD_DIR   cmake --install into a scratch DESTDIR under a prefix
#                                            of its own, then the program on a virtual X display
#   installed-program.sh deb BUILD_DIR       the Debian package CPack makes, unpacked into a scratch
#                                            root, then the program on a headless Wayland compositor
#                                            with no X display at all
# Both check the desktop entry, icon and metainfo the way desktops read them, and run the installed
# binary on the simulated audio system with private settings, bus and temporary folder until it has
# painted its popover and main window; then it must quit cleanly on SIGTERM.
set -euo pipefail

mode=${1:?install or deb}
build=$(cd "${2:?build directory}" && pwd)
app_id=app.tonewarden.host

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# shellcheck source=Tests/Support/desktop-session.sh
source "$(dirname "$0")/../Support/desktop-session.sh"
scratch=$tw_session_dir

desktop_value() { # file key
  sed -n "s/^$2=//p" "$1" | head -n 1
}

# The files a desktop reads, where it looks for them, in the form it expects.
check_tree() { # root prefix
  local share="$1$2/share"
  local binary="$1$2/bin/tonewarden"
  local entry="$share/applications/$app_id.desktop"
  local icon="$share/icons/hicolor/scalable/apps/$app_id.svg"
  local metainfo="$share/metainfo/$app_id.metainfo.xml"
  local file
  for file in "$binary" "$entry" "$icon" "$metainfo"; do
    [ -f "$file" ] || fail "not installed: ${file#"$1"}"
  done
  [ -x "$binary" ] || fail "the program is not executable"

  desktop-file-validate "$entry" || fail "desktop-file-validate rejects the desktop entry"
  appstreamcli validate --no-net "$metainfo" || fail "appstreamcli rejects the metainfo"

  local exec
  exec=$(desktop_value "$entry" Exec)
  [ "$exec" = tonewarden ] || fail "Exec=$exec: the entry must start the program by name"
  [ "$(desktop_value "$entry" Icon)" = "$app_id" ] || fail "Icon= does not name the installed icon"
  [ "$(desktop_value "$entry" Categories)" = "AudioVideo;Audio;Mixer;" ] || fail "unexpected Categories="
  grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" \
    || fail "the metainfo does not point at the desktop entry"
  grep -q '<svg' "$icon" || fail "the icon is not an SVG"

  # The symbolic icons, made the way desktops recolour them: GTK fills the paths of an icon whose
  # name ends in -symbolic with the text colour; Plasma puts its colour scheme in place of the
  # style sheet with this id and colours what carries ColorScheme-Text with currentColor. What a
  # host that does neither shows must not be black (invisible on a dark bar).
  local symbolic
  for symbolic in "$app_id-symbolic" "$app_id-whisper-symbolic"; do
    file="$share/icons/hicolor/symbolic/apps/$symbolic.svg"
    [ -f "$file" ] || fail "not installed: ${file#"$1"}"
    grep -q '<style id="current-color-scheme"' "$file" || fail "$symbolic: no colour-scheme style sheet"
    grep -q 'class="ColorScheme-Text' "$file" || fail "$symbolic: nothing carries ColorScheme-Text"
    grep -q 'fill:currentColor' "$file" || fail "$symbolic: not filled with currentColor"
    if grep -Eiq '(fill|color) *[:=] *"?(#0{3}\b|#0{6}\b|black\b)' "$file"; then
      fail "$symbolic: drawn black"
    fi
  done

  # Nothing may lead back into the build tree.
  if readelf -d "$binary" | grep -Eq 'RPATH|RUNPATH'; then
    fail "the installed program keeps a run path: $(readelf -d "$binary" | grep -E 'RPATH|RUNPATH')"
  fi
}

# Starts the installed program in the background with private settings, temporary folder (its
# single-instance socket) and session bus, on the simulated audio system.
start_program() { # binary log
  export HOME="$scratch/home"
  export XDG_CONFIG_HOME="$scratch/config" XDG_STATE_HOME="$scratch/state" XDG_CACHE_HOME="$scratch/cache"
  export TMPDIR="$scratch/tmp"
  export TONEWARDEN_AUDIO=simulated TONEWARDEN_SCREENSHOT_DIR="$scratch/shots"
  export LC_ALL=C.UTF-8 TONEWARDEN_LOG=stderr
  mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_STATE_HOME" "$XDG_CACHE_HOME" "$TMPDIR"
  local address
  address=$(dbus-daemon --session --fork --print-address=1 --print-pid=2 2>"$scratch/dbus.pid" </dev/null | head -n 1)
  tw_session_keep "$(cat "$scratch/dbus.pid")"
  export DBUS_SESSION_BUS_ADDRESS="$address"
  unset QT_QPA_PLATFORM
  "$1" >"$2" 2>&1 &
  program=$!
  tw_session_keep "$program"
}

# The program is up on the expected Qt platform once it has painted both screenshots.
expect_running() { # log platform
  if ! tw_wait_for 300 test -s "$scratch/shots/mainwindow.png" -a -s "$scratch/shots/popover.png"; then
    grep -v '^\[' "$1" | tail -n 60 >&2 # without the Wayland protocol lines
    fail "the installed program did not paint its windows within 30 s"
  fi
  kill -0 "$program" 2>/dev/null || fail "the installed program is gone"
  grep -q "Tonewarden starting on $2\$" "$1" || fail "not started on $2: $(grep 'Tonewarden starting' "$1")"
}

# SIGTERM ends it normally.
quit_program() { # log
  kill -TERM "$program"
  local status=0
  wait "$program" || status=$?
  if [ "$status" -ne 0 ]; then
    grep -v '^\[' "$1" | tail -n 40 >&2
    fail "the installed program ended with status $status on SIGTERM"
  fi
}

case "$mode" in
install)
  tw_need desktop-file-validate appstreamcli readelf Xvfb xwininfo dbus-daemon
  root="$scratch/root"
  prefix="/opt/tonewarden-test-$$-$RANDOM" # a prefix of its own, seen nowhere but under DESTDIR
  DESTDIR="$root" cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" || {
    cat "$scratch/install.log" >&2
    fail "cmake --install failed"
  }
  check_tree "$root" "$prefix"
  # DESTDIR is honoured: nothing went to the prefix itself, and only the program's own files went.
  [ ! -e "$prefix" ] || fail "installed outside DESTDIR into $prefix"
  files=$(cd "$root$prefix" && find . -type f | sort | tr '\n' ' ')
  expected="./bin/tonewarden ./share/applications/$app_id.desktop ./share/icons/hicolor/scalable/apps/$app_id.svg ./share/icons/hicolor/symbolic/apps/$app_id-symbolic.svg ./share/icons/hicolor/symbolic/apps/$app_id-whisper-symbolic.svg ./share/metainfo/$app_id.metainfo.xml "
  [ "$files" = "$expected" ] || fail "installed files: $files"

  tw_session_start_display || fail "no virtual display"
  display=$tw_session_display
  unset WAYLAND_DISPLAY XDG_SESSION_TYPE
  export DISPLAY="$display" XDG_RUNTIME_DIR="$scratch/runtime"
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  start_program "$root$prefix/bin/tonewarden" "$scratch/program.log"
  expect_running "$scratch/program.log" xcb
  # The launcher groups the windows under the entry by their class.
  class=$(desktop_value "$root$prefix/share/applications/$app_id.desktop" StartupWMClass)
  xwininfo -root -tree -display "$display" | grep -F "(\"tonewarden\" \"$class\")" >/dev/null ||
    fail "no window of class \"$class\": $(xwininfo -root -tree -display "$display" | grep -o '("[^)]*")' | sort -u | tr '\n' ' ')"
  quit_program "$scratch/program.log"
  ;;
deb)
  tw_need desktop-file-validate appstreamcli readelf dpkg-deb dpkg-shlibdeps weston dbus-daemon
  cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/package" >"$scratch/cpack.log" 2>&1 || {
    cat "$scratch/cpack.log" >&2
    fail "cpack failed"
  }
  deb=$(ls "$scratch"/package/tonewarden_*.deb)
  [ "$(dpkg-deb -f "$deb" Package)" = tonewarden ] || fail "package name"
  depends=$(dpkg-deb -f "$deb" Depends)
  # From the linked libraries (dpkg-shlibdeps), then the run-time packages named in the build.
  for package in libc6 libqt6widgets6 libqt6svg6 libqt6dbus6 libpipewire-0.3-0 libcanberra0 libsystemd0 \
    wireplumber qt6-wayland adwaita-icon-theme sound-theme-freedesktop hicolor-icon-theme; do
    grep -Eq "(^|, )$package( |,|$)" <<<"$depends" || fail "Depends lacks $package: $depends"
  done
  files=$(dpkg-deb -c "$deb" | awk '{ print $NF }' | grep -v '/$' | sort | tr '\n' ' ')
  expected="./usr/bin/tonewarden ./usr/share/applications/$app_id.desktop ./usr/share/icons/hicolor/scalable/apps/$app_id.svg ./usr/share/icons/hicolor/symbolic/apps/$app_id-symbolic.svg ./usr/share/icons/hicolor/symbolic/apps/$app_id-whisper-symbolic.svg ./usr/share/metainfo/$app_id.metainfo.xml "
  [ "$files" = "$expected" ] || fail "package contents: $files"

  root="$scratch/root"
  dpkg-deb -x "$deb" "$root"
  check_tree "$root" /usr
  if readelf -S "$root/usr/bin/tonewarden" | grep -q '\.symtab'; then
    fail "the packaged program is not stripped"
  fi

  # A Wayland session without XWayland: no DISPLAY, so Qt's Wayland plugin is the only way in.
  export XDG_RUNTIME_DIR="$scratch/runtime"
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  weston --backend=headless-backend.so --socket=tonewarden-test --idle-time=0 \
    --log="$scratch/weston.log" >/dev/null 2>&1 &
  tw_session_keep "$!"
  tw_wait_for 100 test -S "$XDG_RUNTIME_DIR/tonewarden-test" || fail "weston did not start: $(cat "$scratch/weston.log")"
  unset DISPLAY
  export WAYLAND_DISPLAY=tonewarden-test XDG_SESSION_TYPE=wayland
  # The protocol log shows the app_id the compositor matches against the desktop entry.
  export WAYLAND_DEBUG=client
  start_program "$root/usr/bin/tonewarden" "$scratch/program.log"
  expect_running "$scratch/program.log" wayland
  grep -q "set_app_id(\"$app_id\")" "$scratch/program.log" ||
    fail "no window with app_id $app_id: $(grep -o 'set_app_id([^)]*)' "$scratch/program.log" | sort -u)"
  quit_program "$scratch/program.log"
  ;;
*)
  fail "unknown mode $mode"
  ;;
esac
echo "ok: $mode"
