// The key a shortcut sees: a printable key renamed by the character its
// layout types. The window's codes for the printable keys are the ASCII
// codes of what a US keyboard types on them, capitals for the letters.
#include "app/shortcut_key.h"

#include <string_view>

#include "app/window.h"

namespace ko::desktop {

int shortcut_key(int key, uint32_t layout_char) {
  if (key < window_key::kSpace || key > window_key::kWorld2) return key;
  if (layout_char >= 'a' && layout_char <= 'z') return static_cast<int>(layout_char - 'a' + 'A');
  constexpr std::string_view kUsKeys = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ`-=[]\\,;'./";
  if (layout_char != 0 && layout_char < 0x80 && kUsKeys.find(static_cast<char>(layout_char)) != kUsKeys.npos)
    return static_cast<int>(layout_char);
  return key;
}

}  // namespace ko::desktop
