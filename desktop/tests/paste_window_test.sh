#!/usr/bin/env bash
# Characters beyond the 16-bit plane under a virtual X server, on the page
# of triple_integral_box: a mathematical italic x (U+1D465) and an emoji
# (U+1F600), put on the clipboard with xclip and pasted with Ctrl+V into
# the search box and into the formula field f, read back unchanged through
# the clipboard (Ctrl+A, Ctrl+C). Typing them is checked without a window
# (app/text_field_test.cpp): xdotool types a character the layout lacks by
# binding it to a spare key only around the press, and a program that reads
# the press after the binding was undone sees no character.
# Usage: paste_window_test.sh PROGRAM   (exit 77 = skipped)
# With KESTRO_WINDOW_SHOTS=DIR it keeps the screen after each step there.
set -u
prog=$1
source "$(dirname "$0")/window_lib.sh"
enter_xvfb "${2:-}" xclip

text=$'\U0001D465^2 + 1 \U0001F600'
f_x=556 f_y=432 light_success=128A5E

# The text of the field that has the keyboard focus, through the clipboard.
focused_text() {
  tap ctrl+a
  tap ctrl+c
  xclip -selection clipboard -o 2>/dev/null
}
keep_shot() { [ -n "${KESTRO_WINDOW_SHOTS:-}" ] && import -window root "$KESTRO_WINDOW_SHOTS/$1.png"; return 0; }
box_answered() { [ "$(count "$light_success" 80 200 310 650)" -ge 30 ]; }  # its answer's heading

# Pastes the text over what the focused field holds.
paste_text() {
  printf '%s' "$text" | xclip -selection clipboard -i
  tap ctrl+a
  tap ctrl+v
  sleep 0.3
}

start --theme light --open calculus/triple_integral_box
what="the page of triple_integral_box: no answer" wait_for box_answered

tap ctrl+k
paste_text
keep_shot paste-search
searched=$(focused_text)

click "$f_x" "$f_y"
paste_text
keep_shot paste-formula
pasted=$(focused_text)

echo "search box after the paste: \"$searched\"; f after the paste: \"$pasted\""
[ "$searched" = "$text" ] || fail "the search box holds: $searched"
[ "$pasted" = "$text" ] || fail "f holds after the paste: $pasted"
stop
echo "paste window test passed"
