// The key a shortcut sees: a printable key renamed by the character its
// layout types, or the Latin letter another group of the layout types. The
// window's codes for the printable keys are the ASCII codes of what a US
// keyboard types on them, capitals for the letters.
#include "app/shortcut_key.h"

#include <string_view>

#include "app/window.h"

namespace ko::desktop {

namespace {

bool is_latin_letter(uint32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The US key that types `c`, or nothing (0).
int us_key_of(uint32_t c) {
  if (c >= 'a' && c <= 'z') return static_cast<int>(c - 'a' + 'A');
  constexpr std::string_view kUsKeys = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ`-=[]\\,;'./";
  if (c != 0 && c < 0x80 && kUsKeys.find(static_cast<char>(c)) != kUsKeys.npos) return static_cast<int>(c);
  return 0;
}

}  // namespace

int shortcut_key(int key, uint32_t layout_char, const GroupChars& group_chars) {
  if (key < window_key::kSpace || key > window_key::kWorld2) return key;
  if (int us = us_key_of(layout_char)) return us;
  for (uint32_t c : group_chars)
    if (is_latin_letter(c)) return us_key_of(c);
  return key;
}

}  // namespace ko::desktop
