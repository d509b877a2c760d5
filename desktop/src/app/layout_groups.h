// What every group of the keyboard's layout types on a key, read from the
// window system: the window toolkit names a key by its current group alone.
#pragma once

#include "app/shortcut_key.h"

namespace ko::desktop {

// The Basic Latin character each group of the current layout types on the
// key with the window system's code `scancode` at its first level, in the
// layout's order (see GroupChars); all 0 without an X display.
GroupChars layout_group_chars(int scancode);

}  // namespace ko::desktop
