#!/usr/bin/env bash
# Screens under a virtual X server: a capability opened from the command
# line, a question typed into the ask box, and a search with Ctrl+K each end
# on the worked answer of the definite integral: the "Answer" heading in the
# success colour, no error colour, and the same value row in all of them;
# the question and the search once more with every click and key made while
# the program is stopped, as input that piles up while it is busy. It prints
# how long the answer took after Enter.
# Usage: screens_window_test.sh PROGRAM   (exit 77 = skipped)
# With KESTRO_WINDOW_SHOTS=DIR it keeps the five screenshots there.
set -u
prog=$1
source "$(dirname "$0")/window_lib.sh"
enter_xvfb "${2:-}"
rows=$scratch

success=128A5E
error=B43A2A
# The heading's column of the central panel (left of any figure) and the
# panel below the top bar.
heading_x=310 heading_w=80 top=46 bottom=860

# The top of the success-coloured heading below the top bar, or nothing.
heading_y() { first_row "$success" "$heading_w" $((bottom - top)) "$heading_x" "$top"; }

answer_shown() {
  local y; y=$(heading_y)
  [ -n "$y" ] && [ "$(count "$success" "$heading_w" $((bottom - top)) "$heading_x" "$top")" -ge 30 ] &&
    [ "$(count "$error" 1000 $((bottom - top)) 300 "$top")" -eq 0 ]
}

# Keeps the value row under the heading (name, " = ", value) as $1.png,
# and checks that it holds the accent (the name) and the text colour (the value).
keep_value_row() {
  local y; y=$(( $(heading_y) + top ))
  convert "$shot" -crop "380x40+$((x0 + 316))+$((y0 + y + 22))" +repage "$rows/$1.png"
  [ "$(count E0306F 380 40 316 $((y + 22)))" -ge 10 ] || fail "$1: no accent-coloured name in the value row"
  [ "$(count 1D1B26 380 40 316 $((y + 22)))" -ge 10 ] || fail "$1: no value in the value row"
  [ -n "${KESTRO_WINDOW_SHOTS:-}" ] && cp "$shot" "$KESTRO_WINDOW_SHOTS/$1.png"
  return 0
}

same_row() {
  local diff; diff=$(compare -metric AE "$rows/open.png" "$rows/$1.png" null: 2>&1)
  [ "$diff" = "0" ] || fail "$1: the value row differs from the opened page's ($diff pixels)"
}

# Waits up to 10 s for the answer after `t0`; prints the time.
wait_answer() {
  what="$1: no answer within 10 s" wait_ms=10000 wait_for answer_shown
  echo "$1: answer after $(( $(now_ms) - t0 )) ms"
}

# 1. From the command line.
t0=$(now_ms)
start --theme light --open calculus/definite_integral
wait_answer open
keep_value_row open
stop

# 2. A question typed into the ask box, then Enter.
start --theme light
sleep 1
click 500 22
xdotool type --delay 10 "Evaluate the integral of x^2 from 0 to 3."
t0=$(now_ms)
tap Return
wait_answer ask
keep_value_row ask
same_row ask
stop

# 3. Ctrl+K, the words, Enter: the highlighted hit opens and computes.
start --theme light
sleep 1
xdotool mousemove --sync $((x0 + 700)) $((y0 + 400))
tap ctrl+k
xdotool type --delay 10 "definite integral"
sleep 0.3
t0=$(now_ms)
tap Return
wait_answer search
keep_value_row search
same_row search

# 4. The same two once more in this window while the program is stopped:
# every click, character and key tap (each pressed and released at once)
# waits in the window system until it runs again, and must then reach the
# screens in order. The product word leads back to the start view first.
while_stopped() {
  kill -STOP "$pid"
  "$@"
  sleep 0.3
  kill -CONT "$pid"
}
answer_gone() { [ -z "$(heading_y)" ]; }
home() {
  click 40 22
  what="$1: the start view after the product word" wait_for answer_gone
}
ask_stopped() {
  xdotool mousemove --sync $((x0 + 500)) $((y0 + 22)) click 1
  xdotool type --delay 10 "Evaluate the integral of x^2 from 0 to 3."
  xdotool key Return
}
search_stopped() {  # Ctrl+A: the words replace the last search's
  xdotool key ctrl+k ctrl+a
  xdotool type --delay 10 "definite integral"
  xdotool key Return
}
for step in ask search; do
  home "stopped-$step"
  t0=$(now_ms)
  while_stopped "${step}_stopped"
  wait_answer "stopped-$step"
  keep_value_row "stopped-$step"
  same_row "stopped-$step"
done
stop
echo "screens window test passed"
