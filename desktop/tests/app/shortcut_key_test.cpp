// The key a shortcut sees for a printable key and the character its layout
// types on it.
#include "app/shortcut_key.h"

#include <gtest/gtest.h>

#include "app/window.h"

namespace ko::desktop {
namespace {

using namespace window_key;

TEST(ShortcutKey, FollowsTheLayoutWhereItTypesWhatAUsKeyboardHasAKeyFor) {
  const struct {
    const char* name;
    int key;
    char32_t layout_char;
    int seen;
    GroupChars groups = {};  // what each group of the layout types on the key
  } cases[] = {
      {"US: the key as it is", 'A', U'a', 'A'},
      {"Dvorak: the key that types k is K", 'V', U'k', kK},
      {"Dvorak: a letter's place that types a mark is that mark, not the letter", 'Z', U';', ';'},
      {"Dvorak: a mark's place that types a letter is that letter", '/', U'z', 'Z'},
      {"French: the key that types a is A", 'Q', U'a', kA},
      {"French: a digit's place that types a mark a US keyboard has no key for stays the digit", '1', U'&', '1'},
      {"German: the key that types z is Z", 'Y', U'z', 'Z'},
      {"a layout that names its keys in capitals", 'Y', U'Z', 'Z'},
      {"German: an accented letter keeps the place", '[', U'ü', '['},
      {"Russian: a Cyrillic letter keeps the place", 'K', U'л', kK},
      {"Greek: a Greek letter keeps the place", 'V', U'ω', kV},
      {"a key whose layout types nothing keeps the place", 'K', 0, kK},
      {"the keypad's digits are not the top row's", kKeypad0 + 1, U'1', kKeypad0 + 1},
      {"a key that does more than type", kEnter, U'a', kEnter},
      {"German and Russian, Russian typing: the German group's z", 'Y', U'н', 'Z', {'z', 0}},
      {"Russian and German: the first group with a Latin letter", 'Y', U'н', 'Z', {0, 'z'}},
      {"Dvorak and Russian, Russian typing: the Dvorak group's k", 'V', U'м', kK, {'k', 0}},
      {"the first of two groups with a letter", 'Q', U'й', kA, {'a', 'q', 0}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shortcut_key(c.key, static_cast<uint32_t>(c.layout_char), c.groups), c.seen) << c.name;
}

}  // namespace
}  // namespace ko::desktop
