// Key presses the X server stamps with one time. The window toolkit (GLFW on
// X11 with an input method) keeps a key's press only when its time stamp is
// later than that key's last press, so that a press an input method hands
// back is not seen twice; a release and the next press of the same key sent
// at once (a remote desktop, a busy moment, an automation tool) can share a
// millisecond, and those presses were lost whole: five Backspaces sent in
// one go removed two or three characters.
#pragma once

namespace ko::desktop {

// From now on each press of a key that comes from the X server carries a
// time later than that key's last press: one millisecond on where it would
// not be. Presses another client sent as events of its own, and those an
// input method hands back (which never pass the display's reading from the
// server), keep their times. Does nothing when the window toolkit has no X
// display (another window system, or none yet).
void keep_key_presses_apart();

}  // namespace ko::desktop
