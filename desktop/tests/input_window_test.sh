#!/usr/bin/env bash
# Input under a virtual X server, in one window on the start view:
# 1. a line of 112 characters typed in one burst into the ask box is shown
#    within a second of the typing's end, every character in order (read
#    back through the clipboard);
# 2. a burst typed, the theme switch clicked, and the pointer moved on to
#    the "Derivative at a point" link 0.1 s later: the theme switches and
#    the link is not opened;
# 3. with the program stopped, a click on that link and then one on the
#    theme switch: once it runs again, the link's page opens (its worked
#    answer shows) and the theme switches once;
# 4. in a new window, "alpha beta gamma delta" typed into the ask box, then
#    a press, two moves and the release sent in one go, from the space
#    before "beta" to the one after "gamma", then Q: the ask box holds
#    "alpha Q delta" (the drag selected the two words);
# 5. the start view's scrollbar grab pressed, moved and released in one go:
#    the grab has moved down;
# 6. keys sent with no gap between them, as a remote desktop or a busy
#    moment delivers them (the same key's release and next press then share
#    a time stamp): in the ask box holding "alpha beta gamma delta" with the
#    caret at the end, five Backspaces, five Lefts and X give
#    "alpha beta gXamma " (the blank after "gamma" kept); on the page of
#    triple_integral_box, with x0, x1 and y0 set to 10, 11 and 12, three
#    Tabs from field f reach y0 (the field that then holds the keyboard
#    focus is read back through the clipboard);
# 7. keys held down, repeated by the X server at its own pace (Xvfb's: 660
#    ms, then 25 a second): on the page of derivative_at_point, Ctrl+Enter
#    held for 2 s starts one computation (counted in the lines
#    KESTRO_LOG_JOBS writes); Ctrl+K held for a second, Ctrl let go 0.15 s
#    before K, focuses the search box and types no "k" there; BackSpace
#    held for 1.5 s in the ask box removes at least 10 characters; on a
#    German layout AltGr+Q held for 1.5 s in the ask box types at least 10
#    "@" (AltGr is the right Alt to the window: a level shift, not a
#    shortcut); Super+a held for 1.5 s types nothing;
# 8. shortcuts by the letter the layout puts on a key, the keys sent by
#    character: on the page of triple_integral_box, with text in the
#    clipboard, Ctrl+K on a Dvorak layout in the formula field f focuses the
#    search box ("taylor" typed then lands there) and f keeps its text; on
#    a French layout in the ask box, Ctrl+A selects all and Ctrl+Q does not;
#    on a German one, Ctrl+Y undoes nothing and Ctrl+Z undoes;
# 9. letters of other scripts: on a Russian layout, Ctrl with the key that
#    types л (K's place) focuses the search box, and "фыва" and "олдж"
#    typed there are drawn apart (as replacement marks, they look alike); on a
#    German and Russian layout, ф typed with the Russian group and Ctrl
#    with the key printed Z on a German keyboard, pressed while the Russian
#    group types н there, undoes the ф.
# It prints how long the burst took to show, how many of the keys sent at
# once acted, what the held keys did and what the shortcuts did.
# Usage: input_window_test.sh PROGRAM   (exit 77 = skipped)
# With KESTRO_WINDOW_SHOTS=DIR it keeps the screen after each step there.
set -u
prog=$1
source "$(dirname "$0")/window_lib.sh"
enter_xvfb "${2:-}" xclip setxkbmap
burst=$scratch

line="Find the derivative of x^3 - 2x at x = 2, then the integral of x^2 from 0 to 3, and the limit of Sin(x)/x at 0 ?"
[ "${#line}" -eq 112 ] || fail "the line has ${#line} characters"
# Window points: the ask box, the theme switch, the link on the start view.
ask_x=500 ask_y=22 theme_x=1204 theme_y=22 link_x=387 link_y=330
light_accent=E0306F dark_accent=FF5C93 light_success=128A5E

# The text of the field that has the keyboard focus, through the clipboard.
focused_text() {
  tap ctrl+a
  tap ctrl+c
  xclip -selection clipboard -o 2>/dev/null
}
keep_shot() { [ -n "${KESTRO_WINDOW_SHOTS:-}" ] && cp "$shot" "$KESTRO_WINDOW_SHOTS/$1.png"; return 0; }
accent_word() { [ "$(count "$1" 100 46 0 0)" -ge 20 ]; }  # the product word in colour $1
is_dark() { accent_word "$dark_accent"; }
is_light() { accent_word "$light_accent"; }
# The start view: its capability links, in either theme's accent, fill the
# left card (a capability page has its header there).
start_view() { [ "$(near "$light_accent" 264 190 316 235)" -ge 1000 ]; }
page_answered() { [ "$(count "$light_success" 80 400 310 300)" -ge 30 ]; }

# The right end of the dark text in the ask box of screenshot $1 (light theme).
text_end() {
  convert "$1" -crop "960x22+$((x0 + 95))+$((y0 + 11))" +repage -colorspace gray -negate -threshold 50% \
    -format '%@' info: | awk -F'[x+]' '{print $1 + $3}'
}

start --theme light
sleep 1

# 1. The burst. Screenshots are taken for 2 s from the typing's end and read
# afterwards; the line is shown in the first whose text reaches as far as
# the last's (a character less ends it at least a narrow glyph earlier),
# which must have been started within 1 s (a screenshot takes a few tenths
# of a second, more on a busy machine; the line used to take seconds).
click "$ask_x" "$ask_y"
sleep 0.3
import -window root "$shot"
hint_end=$(text_end "$shot")
xdotool type --delay 0 "$line"
t0=$(now_ms)
n=0
while [ $(( $(now_ms) - t0 )) -lt 2000 ]; do
  t1=$(( $(now_ms) - t0 ))
  import -window root "$burst/$n.png"
  echo "$t1 $(( $(now_ms) - t0 ))" > "$burst/$n.ms"
  n=$((n + 1))
done
last_end=$(text_end "$burst/$((n - 1)).png")
[ "$last_end" -gt $((hint_end * 3 / 2)) ] ||
  fail "burst: 2 s after the typing the line is not shown (the text ends at $last_end, the hint at $hint_end)"
for ((i = 0; i < n; i++)); do [ "$(text_end "$burst/$i.png")" -ge $((last_end - 3)) ] && break; done
read -r shot_start shot_end < "$burst/$i.ms"
echo "burst: shown in screenshot $((i + 1)), taken $shot_start to $shot_end ms after the typing's end"
cp "$burst/$i.png" "$shot"; keep_shot burst
[ "$shot_start" -le 1000 ] || fail "burst: the first screenshot that shows the line was started $shot_start ms after the typing"
copied=$(focused_text)
[ "$copied" = "$line" ] || fail "burst: the ask box holds: $copied"

# 2. A burst, the theme switch, the pointer on to the link.
click "$ask_x" "$ask_y"
xdotool type --delay 0 "$line"
click "$theme_x" "$theme_y"
sleep 0.1
move_to "$link_x" "$link_y"
what="burst and theme click: no dark theme" wait_for is_dark
sleep 1
import -window root "$shot"; keep_shot theme-after-burst
start_view || fail "burst and theme click: the start view is gone (the link was opened)"

# 3. Two clicks while the program is stopped.
kill -STOP "$pid"
move_to "$link_x" "$link_y"
xdotool click 1
move_to "$theme_x" "$theme_y"
xdotool click 1
sleep 0.3
kill -CONT "$pid"
page_and_light() { page_answered && is_light; }
what="stopped clicks: the link's page in the light theme not shown" wait_for page_and_light
keep_shot stopped-clicks
sleep 1
import -window root "$shot"
is_light || fail "stopped clicks: the theme switched again"
stop

# Sends a press at window point $1,$2, moves half way and on to $3,$4 and
# the release in one command, as a remote desktop or a busy moment delivers
# a drag.
drag_at_once() {
  xdotool mousemove $((x0 + $1)) $((y0 + $2)) mousedown 1 mousemove $((x0 + ($1 + $3) / 2)) $((y0 + ($2 + $4) / 2)) \
    mousemove $((x0 + $3)) $((y0 + $4)) mouseup 1
}

# 4. A drag over two words of the ask box.
start --theme light
sleep 1
click "$ask_x" "$ask_y"
xdotool type --delay 0 "alpha beta gamma delta"
sleep 0.3
drag_at_once 143 22 223 22
sleep 0.3
import -window root "$shot"; keep_shot drag-selection
xdotool type Q
sleep 0.3
copied=$(focused_text)
[ "$copied" = "alpha Q delta" ] || fail "drag: the ask box holds: $copied"

# 5. The start view's scrollbar grab (light theme, the pointer elsewhere)
# pulled 100 down.
grab=E0DEE8 rest_x=1250 rest_y=700
grab_top() { first_row "$grab" 8 800 1309 46; }
move_to "$rest_x" "$rest_y"
sleep 0.3
import -window root "$shot"
top_before=$(grab_top)
[ -n "$top_before" ] || fail "scrollbar: no grab on the start view"
drag_at_once 1312 200 1312 300
move_to "$rest_x" "$rest_y"
sleep 0.3
import -window root "$shot"; keep_shot scrollbar-drag
top_after=$(grab_top)
[ -n "$top_after" ] && [ "$top_after" -ge $((top_before + 50)) ] ||
  fail "scrollbar: the grab's top went from row $top_before to ${top_after:-nowhere}"

# 6. Keys with no gap between them. In the ask box, the text typed anew:
# the Backspaces that acted are the characters gone, the Lefts that acted
# the characters after X.
click "$ask_x" "$ask_y"
tap ctrl+a
xdotool type "alpha beta gamma delta"
tap End
xdotool key --delay 0 BackSpace BackSpace BackSpace BackSpace BackSpace
xdotool key --delay 0 Left Left Left Left Left
xdotool type X
sleep 0.3
copied=$(focused_text)
rest=${copied#*X}
keys_acted="Backspaces $((23 - ${#copied}))/5, Lefts ${#rest}/5"
stop
# The form's field f, then x0, x1 and y0 (its left column, then its right)
# with the values they are given.
f_x=556 f_y=432
start --theme light --open calculus/triple_integral_box
box_answered() { [ "$(count "$light_success" 80 200 310 650)" -ge 30 ]; }  # its answer's heading
what="the page of triple_integral_box: no answer" wait_for box_answered
for field in "1040 432 10" "556 494 11" "1040 494 12"; do
  read -r x y value <<< "$field"
  click "$x" "$y"
  tap ctrl+a
  xdotool type "$value"
done
click "$f_x" "$f_y"
xdotool key --delay 0 Tab Tab Tab
sleep 0.3
import -window root "$shot"; keep_shot tabs-at-once
focused=$(focused_text)
case "$focused" in 1[0-2]) tabs=$((focused - 9)) ;; "x*y*z") tabs=0 ;; *) tabs="?" ;; esac
echo "keys at once: $keys_acted, Tabs $tabs/3"
[ "$copied" = "alpha beta gXamma " ] || fail "keys at once: the ask box holds: $copied"
[ "$focused" = 12 ] || fail "keys at once: three Tabs from f reach the field holding: $focused"
stop

# 7. Keys held down.
export KESTRO_LOG_JOBS=1
computations() { grep -c "^compute started" "$err_file"; }
start --theme light --open calculus/derivative_at_point
what="the page of derivative_at_point: no answer" wait_for page_answered
before=$(computations)
xdotool keydown ctrl+Return
sleep 2
xdotool keyup ctrl+Return
sleep 1
held_computations=$(( $(computations) - before ))
xdotool keydown ctrl+k
sleep 1
xdotool keyup ctrl
sleep 0.15
xdotool keyup k
xdotool type taylor
sleep 0.3
import -window root "$shot"; keep_shot held-keys
searched=$(focused_text)
word="alpha beta gamma delta alpha beta gamma delta alpha beta gamma delta"
click "$ask_x" "$ask_y"
xdotool type "$word"
xdotool keydown BackSpace
sleep 1.5
xdotool keyup BackSpace
sleep 0.3
copied=$(focused_text)
removed=$(( ${#word} - ${#copied} ))
tap ctrl+a
tap BackSpace
setxkbmap de
xdotool keydown ISO_Level3_Shift
xdotool keydown q
sleep 1.5
xdotool keyup q
xdotool keyup ISO_Level3_Shift
setxkbmap us
sleep 0.3
typed=$(focused_text)
ats=${typed//[^@]/}
xdotool type x
xdotool keydown super+a
sleep 1.5
xdotool keyup super+a
sleep 0.3
import -window root "$shot"; keep_shot super-held
after_super=$(focused_text)
echo "held keys: Ctrl+Enter for 2 s computed $held_computations time(s), BackSpace for 1.5 s removed $removed," \
  "AltGr+Q for 1.5 s typed ${#ats} @, Super+a for 1.5 s typed $(( ${#after_super} - 1 ))"
[ "$held_computations" -eq 1 ] || fail "held keys: Ctrl+Enter held for 2 s computed $held_computations times"
[ "$searched" = taylor ] || fail "held keys: after Ctrl+K held and \"taylor\" the search box holds: $searched"
[ "$removed" -ge 10 ] || fail "held keys: BackSpace held for 1.5 s removed $removed characters"
[ "${#ats}" -ge 10 ] && [ "$typed" = "$ats" ] || fail "held keys: AltGr+Q held for 1.5 s typed: $typed"
[ "$after_super" = x ] || fail "held keys: after x and Super+a held for 1.5 s the ask box holds: $after_super"
stop

# 8. Shortcuts on other layouts; xdotool finds the key that types each
# character on the layout set. The program reads the layout when it reads
# a key, so the layout is set back only once it has had time to read them.
unset KESTRO_LOG_JOBS
start --theme light --open calculus/triple_integral_box
what="the page of triple_integral_box: no answer" wait_for box_answered
printf PASTED | xclip -selection clipboard >/dev/null 2>&1
click "$f_x" "$f_y"
setxkbmap us -variant dvorak
xdotool key ctrl+k
xdotool type taylor
sleep 0.3
setxkbmap us
import -window root "$shot"; keep_shot dvorak-ctrl-k
searched=$(focused_text)
click "$f_x" "$f_y"
formula=$(focused_text)
click "$ask_x" "$ask_y"
xdotool type alpha
setxkbmap fr
xdotool key ctrl+a
xdotool type b
xdotool key ctrl+q
xdotool type c
sleep 0.3
setxkbmap us
french=$(focused_text)
xdotool type alpha
setxkbmap de
xdotool key ctrl+y ctrl+z
sleep 0.3
setxkbmap us
import -window root "$shot"; keep_shot german-undo
german=$(focused_text)
echo "shortcuts: Dvorak Ctrl+K and taylor: search box \"$searched\", f \"$formula\";" \
  "French alpha Ctrl+A b Ctrl+Q c: \"$french\"; German alpha Ctrl+Y Ctrl+Z: \"$german\""
[ "$searched" = taylor ] || fail "Dvorak: after Ctrl+K and \"taylor\" the search box holds: $searched"
[ "$formula" = "x*y*z" ] || fail "Dvorak: after Ctrl+K and \"taylor\" the field f holds: $formula"
[ "$french" = bc ] || fail "French: alpha, Ctrl+A, b, Ctrl+Q, c leave in the ask box: $french"
[ "$german" = alph ] || fail "German: alpha, Ctrl+Y, Ctrl+Z leave in the ask box: $german"
stop

# 9. Other scripts. The search box's text is cut out of the screen for two
# words of as many letters: every missing glyph is drawn as the same mark.
# xdotool presses a key of another group with that group locked.
search_text() { convert "$shot" -crop "250x20+$((x0 + 20))+$((y0 + 59))" +repage "$scratch/$1.png"; }
start --theme light
click "$ask_x" "$ask_y"
setxkbmap ru
xdotool key ctrl+Cyrillic_el
xdotool type фыва
sleep 0.3
import -window root "$shot"; keep_shot russian-search; search_text first
xdotool key ctrl+Cyrillic_ef
xdotool type олдж
sleep 0.3
import -window root "$shot"; search_text second
setxkbmap us
searched=$(focused_text)
drawn_apart=$(compare -metric AE "$scratch/first.png" "$scratch/second.png" null: 2>&1)
click "$ask_x" "$ask_y"
xdotool type alpha
setxkbmap de,ru
xdotool key Cyrillic_ef
xdotool key ctrl+Cyrillic_en
sleep 0.3
setxkbmap us
import -window root "$shot"; keep_shot german-russian-undo
two_groups=$(focused_text)
echo "other scripts: Russian Ctrl+K: search box \"$searched\" ($drawn_apart pixels differ from фыва's);" \
  "German and Russian alpha ф Ctrl+Z: \"$two_groups\""
[ "$searched" = олдж ] || fail "Russian: after Ctrl+K, фыва, Ctrl+A and олдж the search box holds: $searched"
[ "$drawn_apart" -ge 50 ] 2>/dev/null || fail "Russian: фыва and олдж are drawn alike ($drawn_apart pixels differ)"
[ "$two_groups" = alpha ] || fail "German and Russian: alpha, ф, Ctrl+Z leave in the ask box: $two_groups"
stop
echo "input window test passed"
