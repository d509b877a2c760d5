// Which key a shortcut sees. The window names a key by its place on a US
// keyboard, while users know a shortcut by the letter their layout puts on
// the key: Ctrl+Z undoes on a German keyboard, where that letter sits
// where a US keyboard has Y, and the key that types k on a Dvorak keyboard
// (a US keyboard's V) asks for the search box, not for a paste.
#pragma once

#include <cstdint>

namespace ko::desktop {

// The key a shortcut sees for the window's printable key `key` (a window
// key code) on which the current layout types `layout_char` without a
// modifier (0 when it types none): the key a US keyboard has for that
// character when it is a Latin letter (either case), a digit or one of the
// punctuation marks a US keyboard has keys for (` - = [ ] \ , ; ' .  /);
// `key` itself otherwise: for every key that does more than type, for the
// keypad, and where the layout types something else on the key (a Cyrillic
// or Greek letter, an accented one, a dead key), whose users expect their
// shortcuts where a US keyboard has them.
int shortcut_key(int key, uint32_t layout_char);

}  // namespace ko::desktop
