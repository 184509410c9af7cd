#!/usr/bin/env bash
# Runs the real editor on a real X server (Xvfb) under a window manager
# (openbox) and drives it from outside as a person would, with synthetic keys
# and the window manager's own close request:
#   1. types a title into the title list, moves to the source view with Tab,
#      selects and copies it, and reads the clipboard: the entry's source;
#   2. moves the window and closes it through the window manager: exit code 0,
#      and the settings file written on the way out holds the new rectangle;
#   3. starts again, kills the service, answers the lost-link message box with
#      Return: exit code 1.
# Usage: desktop_test.sh <folder of Scrivano, Dicorum, scrivano-cli> <sample.qds>
# Exits with 77 (skipped) when Xvfb or one of the X tools is not installed.
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 <bin folder> <sample.qds>" >&2
  exit 2
fi
bin="$(cd "$1" && pwd -P)"
sample="$2"
here="$(cd "$(dirname "$0")" && pwd)"
guard=30 # seconds; only a guard against a hang, never the means of waiting

for tool in Xvfb openbox xdotool xclip wmctrl xwd; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed (scripts/install-deps installs it)"
    exit 77
  fi
done

tmp="$(mktemp -d)"
started=()  # pids of the desktop's processes, killed on the way out
scrivano_pid=""  # the editor while it runs (not yet waited for)
run="$tmp/run"

# Every service of this run: the Dicorum processes on this run's link folder.
service_pids() {
  local environ pid
  for environ in /proc/[0-9]*/environ; do
    pid="${environ#/proc/}"
    pid="${pid%/environ}"
    [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$bin/Dicorum" ] || continue
    if tr '\0' '\n' <"$environ" 2>/dev/null | grep -qxF "XDG_RUNTIME_DIR=$run"; then
      echo "$pid"
    fi
  done
}

cleanup() {
  local pid i
  if [ -n "$scrivano_pid" ]; then
    kill -KILL "$scrivano_pid" 2>/dev/null || true
    wait "$scrivano_pid" 2>/dev/null || true
  fi
  for pid in $(service_pids); do kill -KILL "$pid" 2>/dev/null || true; done
  for ((i = ${#started[@]} - 1; i >= 0; i--)); do
    kill -KILL "${started[i]}" 2>/dev/null || true
    wait "${started[i]}" 2>/dev/null || true
  done
  rm -rf "$tmp"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  if [ -n "${DISPLAY:-}" ]; then
    # A picture of the screen beside the test's working folder (view: xwud -in FILE).
    xwd -root -silent -out "$PWD/desktop_test-failure.xwd" 2>/dev/null &&
      echo "screen: $PWD/desktop_test-failure.xwd" >&2
  fi
  for log in "$tmp"/*.log "$tmp/data"/*.log; do
    [ -s "$log" ] && { echo "--- $log" >&2; cat "$log" >&2; }
  done
  exit 1
}

# wait_for <what> <command...>: runs the command until it succeeds.
wait_for() {
  local what="$1"
  shift
  local deadline=$((SECONDS + guard))
  until "$@"; do
    ((SECONDS < deadline)) || fail "no $what after ${guard}s"
    sleep 0.1
  done
}

# The clipboard's text, empty when nobody owns it.
clipboard() { xclip -o -selection clipboard 2>/dev/null || true; }

# clipboard_has <text>: copies the focused widget's whole text and looks for <text>.
clipboard_has() {
  xdotool key --clearmodifiers ctrl+a ctrl+c
  clipboard | grep -qF "$1"
}

# --- The desktop: a private X server and a window manager -------------------

mkdir -m 0700 "$run" "$tmp/home" "$tmp/config" "$tmp/data"
export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/config" XDG_RUNTIME_DIR="$run"
export XDG_CACHE_HOME="$tmp/home/.cache" DICORUM_DATA="$tmp/data"
export QT_QPA_PLATFORM=xcb
# Under LeakSanitizer (a sanitizer build), a leak of the system's D-Bus library is not ours.
LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$here/lsan.supp"
export LSAN_OPTIONS
unset WAYLAND_DISPLAY SESSION_MANAGER

: >"$tmp/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$tmp/display" >"$tmp/xvfb.log" 2>&1 &
started+=($!)
wait_for "display number from Xvfb" grep -qx '[0-9][0-9]*' "$tmp/display"
DISPLAY=":$(cat "$tmp/display")"
export DISPLAY

openbox --sm-disable >"$tmp/openbox.log" 2>&1 &
started+=($!)
wait_for "window manager" wmctrl -m >/dev/null 2>&1

# --- The dictionary ----------------------------------------------------------

"$bin/scrivano-cli" compile "$sample" >"$tmp/compile.log" 2>&1 ||
  fail "scrivano-cli compile $sample"
[ -f "$DICORUM_DATA/Dic/sample.dic" ] || fail "compiling left no Dic/sample.dic"

# start_editor: starts Scrivano and sets scrivano_pid and window to its main window.
start_editor() {
  "$bin/Scrivano" >>"$tmp/scrivano.log" 2>&1 &
  scrivano_pid=$!
  window="$(timeout "$guard" xdotool search --sync --onlyvisible --pid "$scrivano_pid" \
    --name '^Scrivano ' | head -n1)" || true
  [ -n "$window" ] || fail "no main window \"Scrivano <version>\" after ${guard}s"
  xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true
  wait_for "keyboard focus in the main window" focused "$window"
}

focused() { [ "$(xdotool getwindowfocus)" = "$1" ]; }

# editor_running: the editor has not ended (a zombie has).
editor_running() {
  local state
  state="$(ps -o stat= -p "$scrivano_pid")" || return 1
  [[ "$state" != Z* ]]
}

# wait_editor: waits for the editor to end and sets code to its exit code.
wait_editor() {
  local deadline=$((SECONDS + guard))
  while editor_running; do
    ((SECONDS < deadline)) || fail "Scrivano still runs ${guard}s later"
    sleep 0.1
  done
  code=0
  wait "$scrivano_pid" || code=$?
  scrivano_pid=""
}

# --- 1. A title typed, the source view copied --------------------------------

start_editor
xdotool type --delay 50 apple
# The keys have reached the title list's edit once it copies exactly them.
wait_for "\"apple\" in the title list's edit" clipboard_has apple
[ "$(clipboard)" = apple ] || fail "the title list's edit copied \"$(clipboard)\""
# By now the entry is shown: the edit's change seeks and shows it before the
# editor answers the clipboard request. The tab stops after the title list are
# then the Delete button (the one word button enabled on a found, unchanged
# entry) and the source view; the entry view above it is not a tab stop.
xdotool key Tab Tab
wait_for "source of \"apple\" copied from the source view" clipboard_has "apple pie"
clipboard | grep -qF "яблоко" || fail "source view copied without the Cyrillic: $(clipboard)"
echo "ok: the source view of \"apple\" copies $(clipboard | head -c 80)"

# --- 2. Closed through the window manager ------------------------------------

# Moved and resized as a person drags it: the settings must hold the new size
# exactly, and a place between the frame's corner (asked for) and the client
# area's corner (X11 leaves to the toolkit which of the two a window reports).
xdotool windowmove --sync "$window" 140 60 windowsize --sync "$window" 680 600
eval "$(xdotool getwindowgeometry --shell "$window")" # X Y WIDTH HEIGHT of the client area
settings="$XDG_CONFIG_HOME/Fennick/Scrivano.conf"
# The window writes its rectangle whenever it moves; only the closing writes it now.
rm -f "$settings"
wmctrl -i -c "$window"
wait_editor
[ "$code" = 0 ] || fail "closing the window: exit code $code, expected 0"
[ -f "$settings" ] || fail "no $settings after closing"
stored() { sed -n '/^\[MainWindow\]/,/^\[/s/^'"$1"'=\(-\?[0-9]\+\)$/\1/p' "$settings"; }
left="$(stored Left)" top="$(stored Top)" right="$(stored Right)" bottom="$(stored Bottom)"
rect="Left=$left Top=$top Right=$right Bottom=$bottom"
[[ -n "$left" && -n "$top" && -n "$right" && -n "$bottom" ]] ||
  fail "no MainWindow rectangle in $settings: $(cat "$settings")"
((right - left == WIDTH && bottom - top == HEIGHT)) ||
  fail "MainWindow $rect, expected a size of ${WIDTH}x$HEIGHT"
((left >= 140 && left <= X && top >= 60 && top <= Y)) ||
  fail "MainWindow $rect, expected Left in 140..$X and Top in 60..$Y"
echo "ok: closed with code 0; MainWindow $rect (client area ${WIDTH}x$HEIGHT at $X,$Y)"

# --- 3. The service killed: the lost-link box, then exit code 1 --------------

start_editor
services="$(service_pids)"
[ -n "$services" ] || fail "no Dicorum runs for the editor"
# shellcheck disable=SC2086 # one pid per word
kill -KILL $services
box="$(timeout "$guard" xdotool search --sync --onlyvisible --pid "$scrivano_pid" \
  --name '^Scrivano$' | head -n1)" || true
[ -n "$box" ] || fail "no message box \"Scrivano\" ${guard}s after the service was killed"
xdotool windowactivate --sync "$box" >/dev/null 2>&1 || true
wait_for "keyboard focus in the message box" focused "$box"
# Return closes the box once the box takes keys (keys that come before it is
# active in the editor are dropped); the editor ends as soon as it is closed.
answer_box() {
  xdotool key Return
  ! editor_running
}
wait_for "end of the editor after Return in the message box" answer_box
wait_editor
[ "$code" = 1 ] || fail "after the lost link: exit code $code, expected 1"
echo "ok: lost link shown, exit code 1"
