// The input queue: which queued changes one frame may take, and how they are
// written into the toolkit's input.
#include "app/input_queue.h"

#include <imgui.h>

#include <algorithm>

#include "app/window.h"

namespace ko::desktop {

namespace {

constexpr uint32_t kKeyFlags = sizeof(ImGuiIO::KeysDown) / sizeof(bool);
constexpr uint32_t kButtonFlags = sizeof(ImGuiIO::MouseDown) / sizeof(bool);

bool is_modifier(const InputEvent& e) {
  using namespace window_key;
  return e.kind == InputEvent::Kind::Key && e.code >= static_cast<uint32_t>(kLeftShift) &&
         e.code <= static_cast<uint32_t>(kRightSuper);
}

// A change whose meaning depends on the modifiers held as it is seen: a
// key's press, or a button's press or release (a click).
bool acts(const InputEvent& e) {
  return (e.kind == InputEvent::Kind::Key && e.down && !is_modifier(e)) || e.kind == InputEvent::Kind::Button;
}

// What the frame has taken so far, for the rules of take_frame.
struct FrameShare {
  std::vector<InputEvent> events;
  bool has_chars = false, has_changes = false, has_action = false;

  bool changes(const InputEvent& e) const {
    return std::any_of(events.begin(), events.end(),
                       [&](const InputEvent& t) { return t.kind == e.kind && t.code == e.code; });
  }

  // Whether `e` may join this frame. A modifier's change waits for the next
  // frame once the frame holds an action, so Ctrl let go right after the K
  // of Ctrl+K is still down when the K is seen.
  bool admits(const InputEvent& e) const {
    switch (e.kind) {
      case InputEvent::Kind::Focus: return events.empty();
      case InputEvent::Kind::Char: return !has_changes;
      default: return !has_chars && !changes(e) && !(is_modifier(e) && has_action);
    }
  }

  void take(const InputEvent& e) {
    events.push_back(e);
    has_chars = has_chars || e.kind == InputEvent::Kind::Char;
    has_changes = has_changes || e.kind == InputEvent::Kind::Key || e.kind == InputEvent::Kind::Button;
    has_action = has_action || acts(e);
  }
};

// The modifier flags follow the modifier keys' own flags, as the platform
// back end sets them, so they change in the same frame as those keys.
void set_modifiers(ImGuiIO& io) {
  using namespace window_key;
  io.KeyCtrl = io.KeysDown[kLeftControl] || io.KeysDown[kRightControl];
  io.KeyShift = io.KeysDown[kLeftShift] || io.KeysDown[kRightShift];
  io.KeyAlt = io.KeysDown[kLeftAlt] || io.KeysDown[kRightAlt];
  io.KeySuper = io.KeysDown[kLeftSuper] || io.KeysDown[kRightSuper];
}

}  // namespace

InputEvent key_event(int key, bool down) { return {InputEvent::Kind::Key, static_cast<uint32_t>(key), down}; }
InputEvent button_event(int button, bool down) {
  return {InputEvent::Kind::Button, static_cast<uint32_t>(button), down};
}
InputEvent char_event(uint32_t code_point) { return {InputEvent::Kind::Char, code_point, false}; }
InputEvent focus_event(bool focused) { return {InputEvent::Kind::Focus, 0, focused}; }

void InputQueue::push(const InputEvent& event) {
  if (event.kind == InputEvent::Kind::Key && event.code >= kKeyFlags) return;
  if (event.kind == InputEvent::Kind::Button && event.code >= kButtonFlags) return;
  pending_.push_back(event);
}

std::vector<InputEvent> InputQueue::take_frame() {
  FrameShare share;
  while (!pending_.empty() && share.admits(pending_.front())) {
    const InputEvent e = pending_.front();
    share.take(e);
    pending_.pop_front();
    if (e.kind == InputEvent::Kind::Focus) break;  // nothing joins it
  }
  return std::move(share.events);
}

void InputQueue::feed_frame(ImGuiIO& io) {
  for (const InputEvent& e : take_frame()) {
    switch (e.kind) {
      case InputEvent::Kind::Key:
        io.KeysDown[e.code] = e.down;
        set_modifiers(io);
        break;
      case InputEvent::Kind::Button: buttons_[e.code] = e.down; break;
      case InputEvent::Kind::Char: io.AddInputCharacter(e.code); break;
      case InputEvent::Kind::Focus: io.AddFocusEvent(e.down); break;
    }
  }
  static_assert(sizeof(buttons_) == sizeof(io.MouseDown));
  std::copy(std::begin(buttons_), std::end(buttons_), std::begin(io.MouseDown));
}

}  // namespace ko::desktop
