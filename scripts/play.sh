#!/bin/sh
# Builds the engine and the sample game and plays it.
#
#   scripts/install-deps.sh && scripts/play.sh
#
# With a display (DISPLAY or WAYLAND_DISPLAY set) the game opens its window.
# Without one it runs headless: SDL's offscreen video (OpenGL through EGL),
# SDL's dummy audio, driven by sample/play.script, and the screenshots it
# takes go to build/screenshots/. The game's modal dialogs (the save
# comment) are GTK windows: a headless run shows them on a private virtual X
# display (Xvfb) where the play script answers them; the game window stays
# off screen. Set BUILD_DIR to build elsewhere.
set -e
cd "$(dirname "$0")/.."
top=$(pwd)
build=${BUILD_DIR:-build}

launcher=
if command -v ccache >/dev/null 2>&1; then
  launcher="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache"
fi
generator=
if [ ! -f "$build/CMakeCache.txt" ] && command -v ninja >/dev/null 2>&1; then
  generator="-G Ninja"
fi
# shellcheck disable=SC2086 # optional words
cmake -S . -B "$build" $generator -DCMAKE_BUILD_TYPE=Release $launcher >/dev/null

if ! cmake --build "$build" --target help | grep -q '^sample_game[: ]'; then
  echo "play: this tree has no sample_game target yet: the sample game cannot be built" >&2
  exit 1
fi
# kplog reads the log the game writes (kplog dump build/bin/kp7365-zidir.log).
cmake --build "$build" --target kp7365_program kp7365_product sample_game kplog

program="$top/$build/bin/kp7365.zidir"
if [ -n "$DISPLAY" ] || [ -n "$WAYLAND_DISPLAY" ]; then
  exec "$program" "$@"
fi

shots="$top/$build/screenshots"
rm -rf "$shots"
mkdir -p "$shots"
echo "play: no display: playing sample/play.script headless"

# A private virtual X display for the dialogs; the server picks a free
# display number itself and is stopped when the run ends.
xdir=
server=
stop_server() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    # The server can miss a lone signal (one that comes as it goes to sleep):
    # it is asked again after two seconds and ended after five.
    (
      sleep 2
      kill "$server"
      sleep 3
      kill -9 "$server"
    ) >/dev/null 2>&1 &
    watchdog=$!
    wait "$server" 2>/dev/null || true
    kill "$watchdog" 2>/dev/null || true
    server=
  fi
  if [ -n "$xdir" ]; then
    rm -rf "$xdir"
    xdir=
  fi
}
trap stop_server EXIT
trap 'stop_server; exit 130' INT TERM
display=
if command -v Xvfb >/dev/null 2>&1; then
  xdir=$(mktemp -d)
  mkfifo "$xdir/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$xdir/display" 2>"$xdir/log" &
  server=$!
  read -r number < "$xdir/display" || number=
  if [ -n "$number" ]; then
    display=":$number"
  else
    echo "play: the virtual X display did not start:" >&2
    cat "$xdir/log" >&2
    stop_server
  fi
else
  echo "play: Xvfb is not installed (scripts/install-deps.sh installs it): dialogs cannot" \
    "show, and saving, which asks for a comment in one, will stop the run" >&2
fi

status=0
env ${display:+DISPLAY=$display} SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy \
  KP_AUTOPLAY="$top/sample/play.script" KP_AUTOPLAY_SCREENSHOTS="$shots" \
  "$program" "$@" || status=$?
stop_server
echo "play: screenshots in $build/screenshots/:"
ls "$shots"
if [ -s "$shots/message-boxes.txt" ]; then
  echo "play: message boxes came up (answered with their default):"
  cat "$shots/message-boxes.txt"
fi
if [ -s "$shots/dialogs.txt" ]; then
  echo "play: dialogs answered with their default button:"
  cat "$shots/dialogs.txt"
fi
if [ "$status" -ne 0 ]; then
  echo "play: the game ended with status $status" >&2
fi
exit "$status"
