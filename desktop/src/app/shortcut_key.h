// Which key a shortcut sees. The window names a key by its place on a US
// keyboard, while users know a shortcut by the letter their layout puts on
// the key: Ctrl+Z undoes on a German keyboard, where that letter sits
// where a US keyboard has Y, and the key that types k on a Dvorak keyboard
// (a US keyboard's V) asks for the search box, not for a paste. A layout
// of several groups (German and Russian) keeps the letters of its Latin
// group for shortcuts while another group is typing.
#pragma once

#include <array>
#include <cstdint>

namespace ko::desktop {

// What each group of the keyboard's layout types on a key without a
// modifier, in the layout's order, where that is a Basic Latin character;
// 0 where a group types another character or none, or the layout has no
// such group (a layout has at most four).
using GroupChars = std::array<uint32_t, 4>;

// The key a shortcut sees for the window's printable key `key` (a window
// key code) on which the current layout types `layout_char` without a
// modifier (0 when it types none), and the layout's groups `group_chars`:
// - the key a US keyboard has for that character when it is a Latin letter
//   (either case), a digit or one of the punctuation marks a US keyboard
//   has keys for (` - = [ ] \ , ; ' .  /);
// - where it types something else (a Cyrillic or Greek letter, an accented
//   one, a dead key), the US key of the Latin letter the first group that
//   has one on this key types there;
// - `key` itself otherwise: for every key that does more than type, for
//   the keypad, and where no group types a Latin letter on the key (a
//   layout of Russian alone), whose users expect their shortcuts where a
//   US keyboard has them.
int shortcut_key(int key, uint32_t layout_char, const GroupChars& group_chars = {});

}  // namespace ko::desktop
