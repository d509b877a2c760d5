// The input queue: which queued changes one frame may take, and how they are
// written into the toolkit's input.
#include "app/input_queue.h"

#include <imgui.h>

#include <algorithm>
#include <iterator>
#include <utility>

#include "app/shortcut_key.h"
#include "app/text_field.h"
#include "app/window.h"

namespace ko::desktop {

namespace {

using Kind = InputEvent::Kind;

constexpr uint32_t kKeyFlags = sizeof(ImGuiIO::KeysDown) / sizeof(bool);
constexpr uint32_t kButtonFlags = sizeof(ImGuiIO::MouseDown) / sizeof(bool);

bool within(uint32_t code, int first, int last) {
  return code >= static_cast<uint32_t>(first) && code <= static_cast<uint32_t>(last);
}

bool is_modifier(const InputEvent& e) {
  return e.kind == Kind::Key && within(e.code, window_key::kLeftShift, window_key::kRightSuper);
}

// Ctrl, Alt and Super, either side: the modifiers that make a key a command.
bool is_command_modifier(uint32_t code) {
  using namespace window_key;
  return within(code, kLeftControl, kLeftSuper) || within(code, kRightControl, kRightSuper);
}

// A printable key, or a keypad digit or operator.
bool types_only(uint32_t code) {
  using namespace window_key;
  return within(code, kSpace, kWorld2) ||
         (within(code, kKeypad0, kKeypadEqual) && code != static_cast<uint32_t>(kKeypadEnter));
}

// A change whose meaning depends on the modifiers held and the text typed
// as it is seen: the press of a key that is no modifier and does more than
// type, or a button's press or release (a click).
bool acts(const QueuedInput& q) {
  const InputEvent& e = q.event;
  return (e.kind == Kind::Key && e.down && !q.quiet && !is_modifier(e)) || e.kind == Kind::Button;
}

// What the frame has taken so far, for the rules of take_frame.
struct FrameShare {
  bool after_action = false;  // the frame before took an action
  std::vector<InputEvent> events;
  bool has_chars = false, has_action = false, has_button = false, has_drag = false;

  bool changes(const InputEvent& e) const {
    return std::any_of(events.begin(), events.end(),
                       [&](const InputEvent& t) { return t.kind == e.kind && t.code == e.code; });
  }

  // Whether `q` may join this frame (the rules atop input_queue.h).
  bool admits(const QueuedInput& q) const {
    const InputEvent& e = q.event;
    switch (e.kind) {
      case Kind::Focus: return events.empty();
      case Kind::Move: return !has_button;
      case Kind::Char: return !has_action && !after_action;
      case Kind::Button:
        if (has_drag) return false;  // the drag is seen before the button changes
        break;
      default: break;
    }
    if (q.quiet) return !has_action;
    if (is_modifier(e)) return !has_action && !(has_chars && is_command_modifier(e.code));
    return !changes(e) && !(has_chars && acts(q));
  }

  void take(const QueuedInput& q) {
    events.push_back(q.event);
    has_chars = has_chars || q.event.kind == Kind::Char;
    has_action = has_action || acts(q);
    has_button = has_button || q.event.kind == Kind::Button;
    has_drag = has_drag || q.dragged;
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

// The keys whose press in the last share fed was a repeat, and the frame of
// the toolkit context that share was fed into.
struct FedRepeats {
  const ImGuiContext* context = nullptr;
  int frame = -1;
  std::bitset<kKeyFlags> keys;
};

FedRepeats& fed_repeats() {
  static FedRepeats fed;
  return fed;
}

}  // namespace

InputEvent key_event(int key, bool down, uint32_t layout_char, const GroupChars& group_chars) {
  return {Kind::Key, static_cast<uint32_t>(key), down, false, {}, layout_char, group_chars};
}
InputEvent button_event(int button, bool down) {
  return {Kind::Button, static_cast<uint32_t>(button), down, false, {}};
}
InputEvent char_event(uint32_t code_point) { return {Kind::Char, code_point, false, false, {}}; }
InputEvent focus_event(bool focused) { return {Kind::Focus, 0, focused, false, {}}; }
InputEvent move_event(float x, float y) { return {Kind::Move, 0, false, false, PointerPlace{x, y}}; }

bool InputQueue::command_held() const {
  for (int key = window_key::kLeftShift; key <= window_key::kRightSuper; ++key)
    if (keys_held_[key] && is_command_modifier(key)) return true;
  return false;
}

bool InputQueue::only_alt_held() const {
  using namespace window_key;
  return command_held() && !keys_held_[kLeftControl] && !keys_held_[kRightControl] && !keys_held_[kLeftSuper] &&
         !keys_held_[kRightSuper];
}

bool InputQueue::button_held() const {
  return std::find(std::begin(buttons_held_), std::end(buttons_held_), true) != std::end(buttons_held_);
}

void InputQueue::push(const InputEvent& event) {
  QueuedInput q{event, false};
  const bool drops_chars = std::exchange(drops_chars_, false);
  const std::optional<uint32_t> last_press = std::exchange(last_press_, std::nullopt);
  switch (event.kind) {
    case Kind::Key: {
      static_assert(decltype(keys_held_)().size() == kKeyFlags);
      const uint32_t key = event.code;  // the key's place, by which its presses are kept
      if (key >= kKeyFlags) return;
      const bool repeat = event.down && keys_held_[key];  // see the header
      if (repeat && is_modifier(event)) return;
      // A key held keeps the name it was pressed under, so that its repeats
      // and its release reach the same flag when the layout changed since.
      if (!keys_held_[key]) pressed_as_[key] = static_cast<uint16_t>(shortcut_key(key, event.layout_char, event.group_chars));
      q.event = key_event(pressed_as_[key], event.down);
      q.quiet = types_only(q.event.code) && !command_held();
      if (repeat) pending_.push_back({key_event(pressed_as_[key], false), q.quiet});
      else shortcut_presses_[key] = event.down && command_held();
      q.event.repeat = repeat;
      keys_held_[key] = event.down;
      // The characters of a shortcut's press are dropped at once, but for a
      // press with Alt alone held, which the characters may show to be a
      // level shift (below).
      drops_chars_ = shortcut_presses_[key] && (repeat || !only_alt_held());
      if (event.down && !repeat) last_press_ = key;
      break;
    }
    case Kind::Char:
      // The characters of one key's press follow it at once.
      if (drops_chars) {
        drops_chars_ = true;
        return;
      }
      // A key that typed as it was pressed with Alt alone held was shifted
      // to another level, not pressed as a shortcut: the window system
      // sends no character for a key pressed with Alt, and the key that
      // shifts to the third level (AltGr) reaches the window as an Alt key.
      if (last_press) shortcut_presses_[*last_press] = false;
      last_press_ = last_press;
      break;
    case Kind::Button:
      if (event.code >= kButtonFlags) return;
      q.event.place = last_move_;
      buttons_held_[event.code] = event.down;
      break;
    case Kind::Move:
      last_move_ = event.place;
      q.dragged = button_held();
      // Moves in a row always land in one frame, where only the last counts.
      if (!pending_.empty() && pending_.back().event.kind == Kind::Move) {
        pending_.back() = q;
        return;
      }
      break;
    default: break;
  }
  pending_.push_back(q);
}

std::vector<InputEvent> InputQueue::take_frame() {
  FrameShare share;
  share.after_action = last_share_acted_;
  while (!pending_.empty() && share.admits(pending_.front())) {
    const QueuedInput q = pending_.front();
    share.take(q);
    pending_.pop_front();
    if (q.event.kind == Kind::Focus) break;  // nothing joins it
  }
  last_share_acted_ = share.has_action;
  return std::move(share.events);
}

void InputQueue::feed_frame(ImGuiIO& io) {
  bool pointed = false;  // the share moved the pointer or changed a button
  FedRepeats& fed = fed_repeats();
  fed.context = ImGui::GetCurrentContext();
  fed.frame = ImGui::GetFrameCount() + 1;  // the toolkit's NewFrame counts it
  fed.keys.reset();
  for (const InputEvent& e : take_frame()) {
    switch (e.kind) {
      case Kind::Key:
        io.KeysDown[e.code] = e.down;
        fed.keys[e.code] = e.repeat;
        set_modifiers(io);
        break;
      case Kind::Button: buttons_[e.code] = e.down; break;
      case Kind::Char: add_typed_character(io, e.code); break;
      case Kind::Focus: io.AddFocusEvent(e.down); break;
      case Kind::Move: break;
    }
    if (e.kind == Kind::Move || e.kind == Kind::Button) {
      pointed = true;
      if (e.place) fed_place_ = e.place;
    }
  }
  static_assert(sizeof(buttons_) == sizeof(io.MouseDown));
  std::copy(std::begin(buttons_), std::end(buttons_), std::begin(io.MouseDown));
  // The back end's reading is where the pointer is now, past what is queued.
  if (fed_place_ && (pointed || !pending_.empty())) io.MousePos = ImVec2(fed_place_->x, fed_place_->y);
}

bool key_pressed_fresh(int key) {
  if (!ImGui::IsKeyPressed(key, false)) return false;
  const FedRepeats& fed = fed_repeats();
  const bool fed_now = fed.context == ImGui::GetCurrentContext() && fed.frame == ImGui::GetFrameCount();
  return !(fed_now && fed.keys[static_cast<size_t>(key)]);
}

}  // namespace ko::desktop
