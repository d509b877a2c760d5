// The window's keyboard and mouse-button input on its way to the toolkit.
// The toolkit keeps a key or a button only as a held flag that it compares
// from frame to frame, so a press and its release read in one batch of
// window events (a quick tap while the program was busy, a remote desktop
// or an on-screen keyboard delivering in bursts) would leave the flag as it
// was before any frame saw it. The queue keeps every change and every typed
// character in the order they came and hands each frame a share the toolkit
// can see in full:
// - a key or button changes at most once a frame;
// - typed characters never share a frame with a key or button change, so
//   text typed before a key lands before the key acts on it, and text typed
//   after it lands after;
// - a modifier key pressed or let go after a key's press or a click waits
//   for the next frame, so the press is seen with the modifiers held as it
//   was made;
// - a change of window focus has a frame of its own (the toolkit lets go of
//   every key in the frame after the window lost focus).
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

struct ImGuiIO;

namespace ko::desktop {

struct InputEvent {
  enum class Kind : uint8_t { Key, Button, Char, Focus };
  Kind kind = Kind::Key;
  // The key code (the window's, see window_key), the mouse button
  // (0 left, 1 right, 2 middle, up to 4) or the character's code point.
  uint32_t code = 0;
  bool down = false;  // a press (Key, Button); the window gained focus (Focus)

  bool operator==(const InputEvent&) const = default;
};

InputEvent key_event(int key, bool down);
InputEvent button_event(int button, bool down);
InputEvent char_event(uint32_t code_point);
InputEvent focus_event(bool focused);

class InputQueue {
 public:
  // Keys and buttons the toolkit has no flag for are dropped.
  void push(const InputEvent& event);
  bool empty() const { return pending_.empty(); }

  // Takes the next frame's share off the front of the queue (empty when the
  // queue is).
  std::vector<InputEvent> take_frame();

  // Takes the next frame's share and writes it into the toolkit's input:
  // key flags and the modifier flags they imply, typed characters, focus,
  // and the mouse buttons as delivered so far. Runs after the platform back
  // end's own NewFrame (which writes the buttons it reads from the window)
  // and before the toolkit's NewFrame.
  void feed_frame(ImGuiIO& io);

 private:
  std::deque<InputEvent> pending_;
  bool buttons_[5] = {};  // as the toolkit has been told
};

}  // namespace ko::desktop
