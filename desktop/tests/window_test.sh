#!/usr/bin/env bash
# Window test: runs the program under a virtual X server and checks what the
# user sees: title, class, size and icon of the window, the light and dark
# palettes and the accent of the product word in its pixels, the theme switch
# and the About window under clicks, the idle processor use; and the failure
# line without a display. Every wait polls with a time limit.
# Usage: window_test.sh PROGRAM   (exit 77 = skipped)
# With KESTRO_WINDOW_SHOTS=DIR it keeps screenshots of the About window and
# the dark theme there.
set -u
prog=$1
source "$(dirname "$0")/window_lib.sh"

if [ "${2:-}" != "--inner" ]; then
  require_tools
  # Without a display: the failure line, exit code 1, and no hang.
  err=$(env -u DISPLAY -u WAYLAND_DISPLAY timeout 20 "$prog" 2>&1 >/dev/null)
  code=$?
  [ "$code" -eq 1 ] || fail "without a display the exit code is $code, not 1"
  case "$err" in
    "Kestro could not open its window: "?*) echo "no display: $err" ;;
    *) fail "without a display the message is: $err" ;;
  esac
  rerun_under_xvfb
fi
begin_shots

is_palette() {  # central colour, side colour, accent
  [ "$(pixel 800 400)" = "$1" ] && [ "$(pixel 150 400)" = "$2" ] && [ "$(count "$3" 100 46 0 0)" -ge 20 ]
}
about_shown() { [ "$(count "$1" 540 200 390 330)" -ge 20000 ]; }

# Light by default: window properties and pixels.
start
echo "window mapped after $mapped_ms ms"
[ "$mapped_ms" -le 5000 ] || fail "mapping took $mapped_ms ms"
xprop -id "$win" WM_CLASS | grep -q '= "kestro-calculus", "kestro-calculus"$' || fail "class: $(xprop -id "$win" WM_CLASS)"
xprop -id "$win" _NET_WM_NAME | grep -q '= "Kestro Calculus"$' || fail "title: $(xprop -id "$win" _NET_WM_NAME)"
size=$(xwininfo -id "$win" | awk '/^  Width/ {w=$2} /^  Height/ {h=$2} END {print w "x" h}')
[ "$size" = "1320x860" ] || fail "size $size"
xprop -id "$win" WM_NORMAL_HINTS | grep -q "program specified minimum size: 760 by 520" ||
  fail "minimum size: $(xprop -id "$win" WM_NORMAL_HINTS)"
icon=$(xprop -id "$win" -len 16 -notype -f _NET_WM_ICON 32c _NET_WM_ICON)
case "$icon" in "_NET_WM_ICON = 256, 256"*) ;; *) fail "icon: $icon" ;; esac
what="light palette with the accent product word" wait_for is_palette F5F4F8 EEECF3 E0306F

# Idle: under 1 % of a processor over 3 s once the start-up work is done.
sleep 2
ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
hz=$(getconf CLK_TCK)
t1=$(ticks); sleep 3; t2=$(ticks)
echo "idle: $((t2 - t1)) ticks of $((3 * hz)) in 3 s"
[ $((t2 - t1)) -le $((3 * hz / 100)) ] || fail "idle processor use $((t2 - t1)) ticks in 3 s"

# The theme switch turns the window dark; About opens its window.
click 1204 22
what="dark palette after the theme switch" wait_for is_palette 121117 17161D FF5C93
click 1135 22
what="About window" wait_for about_shown 1D1C25
[ -n "${KESTRO_WINDOW_SHOTS:-}" ] && cp "$shot" "$KESTRO_WINDOW_SHOTS/about.png"
stop

# Dark from the command line; "Dark" is no theme.
start --theme dark
what="dark palette with --theme dark" wait_for is_palette 121117 17161D FF5C93
[ -n "${KESTRO_WINDOW_SHOTS:-}" ] && cp "$shot" "$KESTRO_WINDOW_SHOTS/dark.png"
stop
start --theme Dark
what="light palette with --theme Dark" wait_for is_palette F5F4F8 EEECF3 E0306F
stop
echo "window test passed"
