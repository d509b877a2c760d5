// The input queue: how keys, buttons, typed characters and focus changes
// that arrived together are shared out over frames, what the toolkit sees of
// them frame by frame, and the ask box and Ctrl+K fed whole bursts of input
// before a single frame.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cctype>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/input_queue.h"
#include "app_fixture.h"

namespace ko::desktop {
namespace {

using testing::Fixture;
using testing::HeadlessUi;
using namespace window_key;

InputEvent down(int key) { return key_event(key, true); }
InputEvent up(int key) { return key_event(key, false); }
InputEvent ch(char c) { return char_event(static_cast<unsigned char>(c)); }

}  // namespace

// Failures name the events: "K257+" is key 257 pressed, "B0-" the left
// button released, "'a'" a character, "F-" the focus lost.
void PrintTo(const InputEvent& e, std::ostream* os) {
  static constexpr const char* kTags[] = {"K", "B", "'", "F"};
  *os << kTags[static_cast<int>(e.kind)];
  if (e.kind == InputEvent::Kind::Char) *os << static_cast<char>(e.code) << "'";
  else *os << (e.kind == InputEvent::Kind::Focus ? "" : std::to_string(e.code)) << (e.down ? "+" : "-");
}

namespace {

using Frames = std::vector<std::vector<InputEvent>>;

Frames all_frames(InputQueue& queue) {
  Frames frames;
  while (!queue.empty()) frames.push_back(queue.take_frame());
  return frames;
}

TEST(InputQueue, SharesArrivalsOutOverFramesInOrder) {
  const InputEvent press = button_event(0, true), release = button_event(0, false);
  const InputEvent lost = focus_event(false), gained = focus_event(true);
  const struct {
    const char* name;
    std::vector<InputEvent> arrived;
    Frames frames;
  } cases[] = {
      {"a tap: the press, then the release", {down(kEnter), up(kEnter)}, {{down(kEnter)}, {up(kEnter)}}},
      {"a chord: Ctrl goes down with K and up with it",
       {down(kLeftControl), down(kK), up(kK), up(kLeftControl)},
       {{down(kLeftControl), down(kK)}, {up(kK), up(kLeftControl)}}},
      {"a chord let go of Ctrl first: Ctrl stays down in the frame of the press",
       {down(kLeftControl), down(kK), up(kLeftControl), up(kK)},
       {{down(kLeftControl), down(kK)}, {up(kLeftControl), up(kK)}}},
      {"Shift pressed while the button is down", {press, down(kLeftShift), release},
       {{press}, {down(kLeftShift), release}}},
      {"a modifier may follow a key's release", {up('A'), down(kLeftShift), down('B')},
       {{up('A'), down(kLeftShift), down('B')}}},
      {"a key pressed twice", {down(kBackspace), up(kBackspace), down(kBackspace), up(kBackspace)},
       {{down(kBackspace)}, {up(kBackspace)}, {down(kBackspace)}, {up(kBackspace)}}},
      {"typing: each character apart from the key changes around it",
       {down('A'), ch('a'), up('A'), down('B'), ch('b'), up('B')},
       {{down('A')}, {ch('a')}, {up('A'), down('B')}, {ch('b')}, {up('B')}}},
      {"characters alone share one frame", {ch('a'), ch('b'), ch('c')}, {{ch('a'), ch('b'), ch('c')}}},
      {"text, then Enter", {ch('x'), ch('y'), down(kEnter), up(kEnter)},
       {{ch('x'), ch('y')}, {down(kEnter)}, {up(kEnter)}}},
      {"a click, then typing", {press, release, ch('x')}, {{press}, {release}, {ch('x')}}},
      {"a key and a button change in one frame", {down(kEnter), press, up(kEnter), release},
       {{down(kEnter), press}, {up(kEnter), release}}},
      {"focus changes stand alone", {down(kEnter), lost, up(kEnter), gained, ch('x')},
       {{down(kEnter)}, {lost}, {up(kEnter)}, {gained}, {ch('x')}}},
      {"keys and buttons the toolkit has no flag for are dropped",
       {key_event(-1, true), key_event(512, true), button_event(5, true), ch('x')}, {{ch('x')}}},
  };
  for (const auto& c : cases) {
    InputQueue queue;
    for (const InputEvent& e : c.arrived) queue.push(e);
    EXPECT_EQ(all_frames(queue), c.frames) << c.name;
  }
  InputQueue queue;
  EXPECT_TRUE(queue.take_frame().empty()) << "an empty queue gives an empty share";
}

// What one frame shows of a key, of Ctrl and of the left button.
struct Seen {
  bool pressed, down, released, ctrl;
  bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Seen& s) {
  return os << "{pressed " << s.pressed << ", down " << s.down << ", released " << s.released << ", ctrl "
            << s.ctrl << "}";
}

// Feeds each burst of input into headless frames until the queue is empty,
// then the next burst; what each frame shows of `key` (a key code, or -1
// for the left mouse button).
std::vector<Seen> watch(const std::vector<std::vector<InputEvent>>& bursts, int key) {
  HeadlessUi ui;
  ImGuiIO& io = ImGui::GetIO();
  InputQueue queue;
  std::vector<Seen> seen;
  for (const std::vector<InputEvent>& burst : bursts) {
    for (const InputEvent& e : burst) queue.push(e);
    while (!queue.empty()) {
      queue.feed_frame(io);
      ui.frame([&] {
        if (key < 0)
          seen.push_back({ImGui::IsMouseClicked(0), ImGui::IsMouseDown(0), ImGui::IsMouseReleased(0), io.KeyCtrl});
        else
          seen.push_back(
              {ImGui::IsKeyPressed(key, false), ImGui::IsKeyDown(key), ImGui::IsKeyReleased(key), io.KeyCtrl});
      });
    }
  }
  return seen;
}

TEST(InputQueue, TheToolkitSeesATapBeforeOneFrameAsAPressThenARelease) {
  const Seen pressed{true, true, false, false}, released{false, false, true, false};
  const Seen pressed_ctrl{true, true, false, true}, ctrl{false, false, false, true}, idle{false, false, false, false};
  const struct {
    const char* name;
    std::vector<std::vector<InputEvent>> bursts;  // each read by the window in one go
    int watched;
    std::vector<Seen> frames;
  } cases[] = {
      {"Enter", {{down(kEnter), up(kEnter)}}, kEnter, {pressed, released}},
      {"Ctrl+K: Ctrl is down in the frame K is pressed",
       {{down(kRightControl), down(kK), up(kK), up(kRightControl)}}, kK, {pressed_ctrl, released}},
      {"Ctrl+K with Ctrl read first and let go before K",
       {{down(kLeftControl)}, {down(kK), up(kLeftControl), up(kK)}}, kK, {ctrl, pressed_ctrl, released}},
      {"a click", {{button_event(0, true), button_event(0, false)}}, -1, {pressed, released}},
      {"Enter pressed as the window lost focus",
       {{down(kEnter), focus_event(false), up(kEnter)}}, kEnter, {pressed, idle, idle}},
  };
  for (const auto& c : cases) EXPECT_EQ(watch(c.bursts, c.watched), c.frames) << c.name;
}

// The events of typing `script` on a keyboard: '\b' is a tap of Backspace,
// '\n' a tap of Enter, any other character its key's press, the character
// and the release.
void type_script(InputQueue& queue, std::string_view script) {
  for (char c : script) {
    const int key = c == '\b' ? kBackspace : c == '\n' ? kEnter : std::toupper(static_cast<unsigned char>(c));
    queue.push(down(key));
    if (c != '\b' && c != '\n') queue.push(ch(c));
    queue.push(up(key));
  }
}

// Runs the application's frames until the queue is empty, and two more.
void frames_until_fed(Fixture& fx, AppState& state, InputQueue& queue) {
  for (int after = 0; after < 2; after += queue.empty() ? 1 : 0) {
    queue.feed_frame(ImGui::GetIO());
    fx.frame(state);
  }
}

TEST(InputQueue, TheAskBoxTakesAClickTypingAndEnterThatCameBeforeOneFrame) {
  const struct {
    std::string_view script;
    const char* text;
    bool asked;
  } cases[] = {
      {"Evaluate the integral of x^2 from 0 to 3.\n", "Evaluate the integral of x^2 from 0 to 3.", true},
      {"abd\bc\n", "abc", true},  // Backspace takes the character typed before it
      {"q\b\bz", "z", false},
  };
  for (const auto& c : cases) {
    Fixture fx;
    AppState state;
    fx.frame(state);
    ImGui::GetIO().MousePos = ImVec2(500, 22);  // over the ask box
    InputQueue queue;
    queue.push(button_event(0, true));
    queue.push(button_event(0, false));
    type_script(queue, c.script);
    frames_until_fed(fx, state, queue);
    EXPECT_EQ(state.ask_text, c.text) << c.script;
    EXPECT_EQ(state.ask_counter, c.asked ? 1u : 0u) << c.script;
    EXPECT_EQ(fx.workers.size(), c.asked ? 1u : 0u) << c.script;
  }
}

TEST(InputQueue, CtrlKTypingAndEnterInOneBurstOpenTheHit) {
  Fixture fx;
  AppState state;
  fx.frame(state);
  InputQueue queue;
  // Ctrl read on its own, then K with Ctrl let go first, the words and Enter.
  queue.push(down(kLeftControl));
  frames_until_fed(fx, state, queue);
  for (const InputEvent& e : {down(kK), up(kLeftControl), up(kK)}) queue.push(e);
  type_script(queue, "definite integral\n");
  frames_until_fed(fx, state, queue);
  EXPECT_EQ(state.search_text, "definite integral");
  ASSERT_NE(state.page(), nullptr) << "Enter opened the highlighted hit";
  EXPECT_EQ(state.page()->key, "definite_integral");
  EXPECT_EQ(fx.workers.size(), 1u) << "its worked example computes";
}

}  // namespace
}  // namespace ko::desktop
