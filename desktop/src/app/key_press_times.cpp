// Key presses the X server stamps with one time, given times one after
// another as Xlib reads them from the server (before the window toolkit
// sees them).
#include "app/key_press_times.h"

#include <X11/Xlib.h>
#include <X11/Xlibint.h>  // XESetWireToEvent, xEvent: the display's converters from the wire

#include <cstdint>

// GLFW's X11 back end names its display here; declared weak (rather than
// through GLFW's native header, which needs the XRandR headers) so that a
// GLFW built for another window system links too, and has none.
extern "C" __attribute__((weak)) Display* glfwGetX11Display(void);

namespace ko::desktop {

namespace {

using WireToEvent = Bool (*)(Display*, XEvent*, xEvent*);

// Both are touched only while Xlib holds the display's lock: in the
// conversion below, and as it is put in place.
WireToEvent& plain_conversion() {
  static WireToEvent convert = nullptr;
  return convert;
}
Time* last_press_times() {
  static Time times[256] = {};  // by key code; 0 before the key's first press
  return times;
}

// Whether server time `t` is not later than `before` (times wrap at 2^32 ms).
bool not_later(Time t, Time before) {
  const uint32_t ahead = static_cast<uint32_t>(t - before);
  return ahead == 0 || ahead >= (uint32_t{1} << 31);
}

Bool convert_key_press(Display* display, XEvent* event, xEvent* wire) {
  const Bool kept = plain_conversion()(display, event, wire);
  if (!kept || event->type != KeyPress || event->xkey.send_event) return kept;
  Time& last = last_press_times()[event->xkey.keycode & 0xff];
  if (last != 0 && not_later(event->xkey.time, last)) event->xkey.time = last + 1;
  last = event->xkey.time;
  return kept;
}

}  // namespace

void keep_key_presses_apart() {
  Display* display = glfwGetX11Display ? glfwGetX11Display() : nullptr;
  if (display == nullptr || plain_conversion() != nullptr) return;
  // Held across the swap, the lock keeps a thread that reads events from
  // converting a press before the plain conversion is known.
  XLockDisplay(display);
  plain_conversion() = XESetWireToEvent(display, KeyPress, convert_key_press);
  XUnlockDisplay(display);
}

}  // namespace ko::desktop
