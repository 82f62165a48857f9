#!/usr/bin/env bash
# Runs a command on a display of its own: a fresh Xvfb (software OpenGL through Mesa) on a
# free display number, with openbox as window manager, whose atoms JUCE's windows need.
# Both are stopped when the command ends. Listing a gtest executable's tests needs no display.
set -u

for arg in "$@"; do
  if [ "$arg" = "--gtest_list_tests" ]; then exec "$@"; fi
done

work=$(mktemp -d)
xvfb_pid=""
wm_pid=""
cleanup() {
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# -displayfd: the server picks a free display and writes its number to the descriptor.
# -noreset: the server keeps its state when the last client goes (JUCE reconnects).
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1280x1024x24 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 1 200); do
  [ -s "$work/display" ] && break
  sleep 0.05
done
if [ ! -s "$work/display" ]; then
  echo "with_display: Xvfb did not start" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$(head -n1 "$work/display")"

openbox --sm-disable --startup "touch $work/wm-ready" >"$work/openbox.log" 2>&1 &
wm_pid=$!
for _ in $(seq 1 200); do
  [ -e "$work/wm-ready" ] && break
  sleep 0.05
done
if [ ! -e "$work/wm-ready" ]; then
  echo "with_display: openbox did not start" >&2
  cat "$work/openbox.log" >&2
  exit 1
fi

export LIBGL_ALWAYS_SOFTWARE=1
"$@"
status=$?
exit "$status"
