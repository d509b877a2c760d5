# Shared by the window tests (sourced): starting the program under the
# virtual X server, screenshots and their pixels, polling, clicks and keys.
# The caller sets `prog` first.

fail() { echo "FAIL: $*"; exit 1; }
now_ms() { date +%s%3N; }

# Exits with 77 (skipped) when an X tool, or a further tool named, is missing.
require_tools() {
  for tool in xvfb-run xdotool xprop xwininfo import convert "$@"; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "window test skipped: $tool is not installed (scripts/deps.sh test installs it)"
      exit 77
    fi
  done
}

# Runs the calling script again inside a virtual X server, marked by
# --inner. -noreset: the server otherwise resets each time its last client
# leaves, and a program started during that reset cannot open its display.
rerun_under_xvfb() {
  exec xvfb-run -a -s "-screen 0 1400x900x24 -nolisten tcp -noreset" "$0" "$prog" --inner
}

# The start of a test script: outside the virtual X server, checks for the
# X tools and the further tools named, and runs the script again inside it;
# inside (the script's second argument, $1 here, is --inner) begins the
# screenshots.
enter_xvfb() {
  if [ "$1" != "--inner" ]; then
    require_tools "${@:2}"
    rerun_under_xvfb
  fi
  begin_shots
}

# The screenshot file, a scratch folder for further files and the programs
# started; all go when the script ends.
begin_shots() {
  shot=$(mktemp --suffix=.png)
  scratch=$(mktemp -d)
  pids=()
  trap cleanup EXIT
}
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  rm -rf "$shot" "$scratch" "${err_file:-}"
}

# Starts the program with its arguments; sets pid, win (window id) and x0/y0
# (the window's position on the screen); fails when no window is mapped in time.
# A program that could not reach the virtual server at all is started once
# more: the server may still be settling after the previous program left.
start() {
  start_once "$@" && return 0
  grep -q "could not open its window" "$err_file" || fail "the program ended before its window was mapped"
  echo "note: the display was not ready ($(cat "$err_file")); starting again"
  sleep 0.5
  start_once "$@" || fail "the program ended before its window was mapped: $(cat "$err_file")"
}

# One start; false when the program ends before its window is mapped.
start_once() {
  local t0; t0=$(now_ms)
  err_file=${err_file:-$(mktemp)}
  "$prog" "$@" 2>"$err_file" & pid=$!
  pids+=("$pid")
  win=""
  while [ -z "$win" ]; do
    [ $(( $(now_ms) - t0 )) -lt 10000 ] || fail "no window within 10 s for: $*"
    kill -0 "$pid" 2>/dev/null || return 1
    win=$(xdotool search --onlyvisible --classname kestro-calculus 2>/dev/null | head -1)
    [ -n "$win" ] || sleep 0.02
  done
  mapped_ms=$(( $(now_ms) - t0 ))
  x0=$(xwininfo -id "$win" | awk '/Absolute upper-left X/ {print $4}')
  y0=$(xwininfo -id "$win" | awk '/Absolute upper-left Y/ {print $4}')
}

stop() { kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; }

# Colour (RRGGBB) of window pixel x,y in the last screenshot.
pixel() { convert "$shot" -crop "1x1+$((x0 + $1))+$((y0 + $2))" -format '%[hex:p{0,0}]' info: | cut -c1-6; }

# The window rectangle w x h + x + y ($2..$5) as a mask: white where the
# pixel is exactly colour $1, black elsewhere; the further arguments end
# the command (an output).
mask() {
  convert "$shot" -crop "$2x$3+$((x0 + $4))+$((y0 + $5))" +repage -fill black +opaque "#$1" -fill white \
    -opaque "#$1" "${@:6}"
}

# Pixels of exactly colour $1 in the window rectangle w x h + x + y.
count() { mask "$1" "$2" "$3" "$4" "$5" -format '%[fx:round(mean*w*h)]' info:; }

# Pixels within 15 % of colour $1 in the window rectangle w x h + x + y:
# thin text and the spinner's arc are mostly blended with their ground.
near() {
  convert "$shot" -crop "$2x$3+$((x0 + $4))+$((y0 + $5))" +repage -fuzz 15% -fill black +opaque "#$1" \
    -fill white -opaque "#$1" -format '%[fx:round(mean*w*h)]' info:
}

# The top row (in the rectangle) of the pixels of exactly colour $1, or
# nothing when there are none.
first_row() {
  [ "$(count "$@")" -gt 0 ] || return 0
  mask "$1" "$2" "$3" "$4" "$5" -format '%@' info: | sed 's/.*+//'
}

# Polls screenshots until `$@` succeeds; fails after wait_ms (5 s unless
# set) with $what.
wait_for() {
  local t0; t0=$(now_ms)
  until import -window root "$shot" 2>/dev/null && "$@"; do
    [ $(( $(now_ms) - t0 )) -lt "${wait_ms:-5000}" ] || fail "$what"
    sleep 0.05
  done
}

# Moves the pointer to window point x,y and waits until it is there; a
# move to where it already is makes no motion, which xdotool's --sync would
# wait for forever, and is skipped.
move_to() {
  local x=$((x0 + $1)) y=$((y0 + $2)) at
  at=$(xdotool getmouselocation --shell | awk -F= '/^[XY]=/ {printf "%s ", $2}')
  [ "$at" = "$x $y " ] || xdotool mousemove --sync "$x" "$y"
}

# Clicks window point x,y: the pointer rests a moment first, as a hand's
# would, so that the toolkit sees it hover before the press.
click() {
  move_to "$1" "$2"
  sleep 0.2
  xdotool mousedown 1
  sleep 0.05
  xdotool mouseup 1
}

# Presses a key (or chord) and holds it for a moment, as a hand would.
tap() {
  xdotool keydown "$1"
  sleep 0.08
  xdotool keyup "$1"
}
