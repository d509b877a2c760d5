// The groups of the keyboard's layout through the X keyboard extension, kept
// apart from the window code because the X headers define common words
// (None, Bool, Status) as macros. The client keeps the keyboard's map and
// reads it anew after a change, as it does for the toolkit's key names, so a
// layout set while the program runs is seen at the next key.
#include "app/layout_groups.h"

#include <X11/XKBlib.h>

// The toolkit's X connection, from its native-access interface. Declared
// here rather than through glfw3native.h, whose X11 part also includes the
// RandR extension's headers, which nothing else here needs.
extern "C" Display* glfwGetX11Display(void);

namespace ko::desktop {

static_assert(XkbNumKbdGroups == GroupChars().size());

GroupChars layout_group_chars(int scancode) {
  GroupChars out{};
  Display* display = glfwGetX11Display();
  if (display == nullptr || scancode < 8 || scancode > 255) return out;
  for (int group = 0; group < XkbNumKbdGroups; ++group) {
    // A group past the key's own groups gives NoSymbol. Keysyms 0x20 to
    // 0x7E are the Basic Latin characters of the same codes.
    const KeySym sym = XkbKeycodeToKeysym(display, static_cast<KeyCode>(scancode), group, 0);
    if (sym >= 0x20 && sym <= 0x7E) out[static_cast<size_t>(group)] = static_cast<uint32_t>(sym);
  }
  return out;
}

}  // namespace ko::desktop
