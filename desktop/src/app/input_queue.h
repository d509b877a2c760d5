// The window's keyboard, pointer and focus input on its way to the toolkit.
// The toolkit keeps a key or a button only as a held flag that it compares
// from frame to frame, and the pointer only as one position a frame, so a
// press and its release read in one batch of window events (a quick tap
// while the program was busy, a remote desktop or an on-screen keyboard
// delivering in bursts) would leave the flag as it was before any frame saw
// it, and a click waiting behind them would act wherever the pointer had
// gone since. The queue keeps every change, every typed character and every
// pointer move in the order they came, and hands each frame a share the
// toolkit can see in full:
// - typed characters, the keys that only type them and Shift go together
//   (the toolkit reads such a key's flag only in shortcuts), so a burst of
//   text, capitals included, lands in one frame;
// - an action (a click, or the press of a key that is no modifier and does
//   more than type, such as Enter, Backspace, an arrow or Ctrl+K) waits for
//   a frame without typed characters, whose text it may act on; a button,
//   or a key that does more than type and is no modifier, changes at most
//   once a frame;
// - characters typed after an action skip the frame after the action's: the
//   toolkit moves the keyboard focus a key asks for (Ctrl+K, Tab) in that
//   frame, and a text field drops the characters of the frame it becomes
//   active in;
// - a modifier key pressed or let go after an action waits for the next
//   frame, so the action is seen with the modifiers held as it was made;
//   Ctrl, Alt and Super also wait after typed characters, which the toolkit
//   drops in a frame that ends with Ctrl held;
// - a button change is seen at the place it was made: each frame takes the
//   pointer's moves only up to its first button change, and the pointer's
//   position as of its share replaces the live one while input is queued;
// - moves made with a button held (a drag: selecting text, pulling a
//   scrollbar's grab) have a frame before the next button change, so the
//   toolkit sees the button held at the last of them before it sees the
//   release; one frame takes them all, as a frame at the display's pace
//   does: a text selection and a scrollbar's grab follow where the pointer
//   is, not the way it went there, and a frame for each move would fall
//   behind a pointer that reports its moves faster than frames are drawn;
// - a change of window focus has a frame of its own (the toolkit lets go of
//   every key in the frame after the window lost focus);
// - a press of a key that is still down is a release and then a press, so
//   that the toolkit sees each press once, in order. The window system
//   sends such presses for a key held down (its repeats), and one that
//   takes a release followed at once by a press of the same key for the
//   start of a repeat drops that release, so that taps sent at once arrive
//   as one press and its repeats. Text editing thus acts at each of the
//   system's repeats, at the pace and after the delay the user set there;
//   the toolkit repeats a held flag on its own only until the first of
//   them (each restarts the hold, and the system's pace is quicker than the
//   toolkit's delay), so the two never add up. Such a press is marked as a
//   repeat, and an action made once per press (Enter's Compute, Ctrl+K)
//   asks key_pressed_fresh, so a held key makes it once however long it is
//   held. A modifier's repeats change nothing: it is held all along;
// - a key pressed as a shortcut, with Ctrl, Alt or Super held, types
//   nothing, pressed or repeated: the window system sends the characters
//   of a key pressed with Super, and a repeat's once the modifier was let
//   go first, which would land in the field the shortcut focused. A key
//   that typed as it was pressed with Alt alone held was shifted to another
//   level (the window system types nothing with Alt, and reports AltGr,
//   which types "@" or "{" on many layouts, as an Alt key) and goes on
//   typing at each repeat, as a plain letter does;
// - a printable key reaches the toolkit under the name of the character
//   the keyboard's layout types on it, or the Latin letter another group
//   of the layout types there (see shortcut_key), so that the
//   toolkit's shortcuts (Ctrl+A, C, V, X, Y, Z) and the program's (Ctrl+K)
//   follow the layout, which may change while the program runs; a key
//   keeps the name it was pressed under until it is let go.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "app/shortcut_key.h"

struct ImGuiIO;

namespace ko::desktop {

// A position of the pointer in window coordinates.
struct PointerPlace {
  float x = 0.0f, y = 0.0f;
  bool operator==(const PointerPlace&) const = default;
};

struct InputEvent {
  enum class Kind : uint8_t { Key, Button, Char, Focus, Move };
  Kind kind = Kind::Key;
  // The key code (the window's, see window_key), the mouse button
  // (0 left, 1 right, 2 middle, up to 4) or the character's code point.
  uint32_t code = 0;
  bool down = false;  // a press (Key, Button); the window gained focus (Focus)
  // A press of a key already held (Key): the window system's repeat, as the
  // queue marks it.
  bool repeat = false;
  // Where the pointer went (Move) or where a button change was made
  // (Button: the last move queued before it, none before the first move).
  std::optional<PointerPlace> place;
  // The character the keyboard's layout types on the key without a
  // modifier, 0 for none, and what each of the layout's groups types there
  // (Key, as the window reads them; the queue hands the key on under its
  // shortcut name, see shortcut_key, and these as 0).
  uint32_t layout_char = 0;
  GroupChars group_chars{};

  bool operator==(const InputEvent&) const = default;
};

InputEvent key_event(int key, bool down, uint32_t layout_char = 0, const GroupChars& group_chars = {});
InputEvent button_event(int button, bool down);
InputEvent char_event(uint32_t code_point);
InputEvent focus_event(bool focused);
InputEvent move_event(float x, float y);

// A queued event; whether it is a key that only types (a printable key or
// a keypad digit or operator, pressed or let go while no Ctrl, Alt or Super
// is held): the toolkit reads such a key's flag only in shortcuts; and
// whether it is a move made while a button was held.
struct QueuedInput {
  InputEvent event;
  bool quiet = false;
  bool dragged = false;
};

class InputQueue {
 public:
  // Keys and buttons the toolkit has no flag for are dropped; a key is
  // queued under its shortcut name; a button change takes the place of the
  // last move queued; a press of a key held is queued as its release and
  // the press marked as a repeat (a modifier's is dropped), and the
  // characters of a key pressed as a shortcut are dropped.
  void push(const InputEvent& event);
  bool empty() const { return pending_.empty(); }

  // Takes the next frame's share off the front of the queue (empty when the
  // queue is).
  std::vector<InputEvent> take_frame();

  // Takes the next frame's share and writes it into the toolkit's input:
  // key flags and the modifier flags they imply, typed characters, focus,
  // the mouse buttons as delivered so far, and the pointer's position as of
  // the share when it moved or clicked in it or input is still queued (else
  // the back end's live reading stays); which presses in it are repeats is
  // kept for key_pressed_fresh. Runs after the platform back end's own
  // NewFrame (which writes the buttons and position it reads from the
  // window) and before the toolkit's NewFrame.
  void feed_frame(ImGuiIO& io);

 private:
  bool command_held() const;
  bool only_alt_held() const;  // of Ctrl, Alt and Super
  bool button_held() const;

  std::deque<QueuedInput> pending_;
  // Keys by the window's code (their place on the keyboard), as pushed.
  std::bitset<512> keys_held_;
  std::array<uint16_t, 512> pressed_as_{};  // the toolkit's key flag a key held sets (its shortcut name)
  std::bitset<512> shortcut_presses_;       // of the keys held, those pressed with Ctrl, Alt or Super held
  bool drops_chars_ = false;                // the characters of the last push are dropped
  std::optional<uint32_t> last_press_;      // the key of the last push, a first press (or its characters)
  bool buttons_held_[5] = {};               // as pushed
  std::optional<PointerPlace> last_move_;   // as pushed
  std::optional<PointerPlace> fed_place_;   // as of the last share taken
  bool last_share_acted_ = false;
  bool buttons_[5] = {};                    // as the toolkit has been told
};

// Whether the toolkit sees `key` pressed in the current frame by a press of
// its own, not by the window system's repeat of a held key: an action made
// once per press asks this, where text editing goes by the toolkit's
// reading, which counts each repeat. A frame not fed by a queue has no
// repeats.
bool key_pressed_fresh(int key);

}  // namespace ko::desktop
