#!/usr/bin/env bash
# Long texts under a virtual X server: after a short question, after a
# pasted question of 1,000,001 characters and after a result whose
# explanation spells out a derivative of thousands of characters, a click
# on the theme switch must be drawn about as soon as after the short
# question (within 3 times that delay and 2 s more). Each case starts the
# program anew and prints its delay.
# Usage: long_text_window_test.sh PROGRAM   (exit 77 = skipped)
# With KESTRO_WINDOW_SHOTS=DIR it keeps the screens before each click there.
set -u
prog=$1
source "$(dirname "$0")/window_lib.sh"
enter_xvfb "${2:-}" xclip
texts=$scratch

success=128A5E
error=B43A2A
dark_accent=FF5C93
# The ask box, the theme switch, and the page's fields f, n and a with the
# spinner's place right of Reset (window points of the 1320 x 860 window).
ask_x=500 ask_y=22 theme_x=1204 theme_y=22
f_x=556 n_x=1040 fields_y=427 a_y=490

is_dark() { [ "$(count "$dark_accent" 100 46 0 0)" -ge 20 ]; }
# The error-coloured message of the no-reading card below its title.
card_message() { [ "$(near "$error" 900 150 310 60)" -ge 100 ]; }
answer_shown() { [ "$(count "$success" 80 400 310 300)" -ge 30 ]; }
not_spinning() { [ "$(near E0306F 40 40 522 515)" -lt 5 ]; }

# Keeps the screen as $1.png when asked, clicks the theme switch and prints
# how long the dark theme took to show; sets `delay`.
click_theme() {
  [ -n "${KESTRO_WINDOW_SHOTS:-}" ] && import -window root "$KESTRO_WINDOW_SHOTS/$1.png"
  local t0; t0=$(now_ms)
  click "$theme_x" "$theme_y"
  what="$1: the theme click was not drawn within 120 s" wait_ms=120000 wait_for is_dark
  delay=$(( $(now_ms) - t0 ))
  echo "$1: the theme click was drawn after $delay ms"
}

# Pastes the file $1 into the field at window point $2,$3 over its text.
paste_into() {
  xclip -selection clipboard -i "$1"
  click "$2" "$3"
  tap ctrl+a
  tap ctrl+v
}

ask() {  # $1 = file holding the question
  start --theme light
  sleep 1
  paste_into "$1" "$ask_x" "$ask_y"
  tap Return
}

printf 'How heavy is the moon?' > "$texts/short"
python3 -c 'import sys; sys.stdout.write("x+" * 500000 + "1")' > "$texts/long"
printf 'tan(tan(tan(tan(tan(tan(tan(tan(x))))))))' > "$texts/tan"

# 1. The baseline: a short question no capability reads.
ask "$texts/short"
what="short: no card" wait_for card_message
click_theme short
baseline=$delay
stop
bound=$(( 3 * baseline + 2000 ))

# 2. A pasted question of 1,000,001 characters.
ask "$texts/long"
what="long question: no card" wait_ms=20000 wait_for card_message
click_theme long-question
[ "$delay" -le "$bound" ] || fail "after the long question the click took $delay ms (bound $bound ms)"
stop

# 3. The eighth iterate of tan, differentiated three times at 0.5.
start --theme light --open calculus/nth_derivative_at_point
what="worked example: no answer" wait_ms=20000 wait_for answer_shown
paste_into "$texts/tan" "$f_x" "$fields_y"
click "$n_x" "$fields_y"; tap ctrl+a; xdotool type 3
click "$f_x" "$a_y"; tap ctrl+a; xdotool type 0.5
tap Return
sleep 1
what="long explanation: still computing after 60 s" wait_ms=60000 wait_for not_spinning
what="long explanation: no answer" wait_for answer_shown
click_theme long-explanation
[ "$delay" -le "$bound" ] || fail "after the long explanation the click took $delay ms (bound $bound ms)"
stop
echo "long text window test passed"
