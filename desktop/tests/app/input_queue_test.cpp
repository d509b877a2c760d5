// The input queue: how keys, buttons, typed characters, pointer moves and
// focus changes that arrived together are shared out over frames, what the
// toolkit sees of them frame by frame (the pointer's place included), and
// the ask box, Ctrl+K, the theme switch, a link and the start view's
// scrollbar fed whole bursts of input (clicks, typing, drags) before a
// single frame, and a capability page fed a held Ctrl+Enter.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cctype>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/actions.h"
#include "app/input_queue.h"
#include "app_fixture.h"
#include "ui/draw_log.h"

namespace ko::desktop {
namespace {

using testing::Fixture;
using testing::HeadlessUi;
using namespace window_key;

InputEvent down(int key) { return key_event(key, true); }
InputEvent up(int key) { return key_event(key, false); }
// A press of a key held, as the queue marks it.
InputEvent again(int key) {
  InputEvent e = down(key);
  e.repeat = true;
  return e;
}
InputEvent ch(char c) { return char_event(static_cast<unsigned char>(c)); }
// A key's press or release as the window reads it, with the character the
// layout then types on the key.
InputEvent key_typing(int key, bool down, char32_t layout_char) {
  return key_event(key, down, static_cast<uint32_t>(layout_char));
}
InputEvent move(float x, float y) { return move_event(x, y); }
// A button change as queued after a move to x, y.
InputEvent button_at(bool down, float x, float y) {
  InputEvent e = button_event(0, down);
  e.place = PointerPlace{x, y};
  return e;
}

// The events of typing `script` on a keyboard: '\b' is a tap of Backspace,
// '\n' a tap of Enter, a capital letter Shift held around its key, any other
// character its key's press, the character and the release.
std::vector<InputEvent> typing(std::string_view script) {
  std::vector<InputEvent> events;
  for (char c : script) {
    const bool capital = std::isupper(static_cast<unsigned char>(c)) != 0;
    const int key = c == '\b' ? kBackspace : c == '\n' ? kEnter : std::toupper(static_cast<unsigned char>(c));
    if (capital) events.push_back(down(kLeftShift));
    events.push_back(down(key));
    if (c != '\b' && c != '\n') events.push_back(ch(c));
    events.push_back(up(key));
    if (capital) events.push_back(up(kLeftShift));
  }
  return events;
}

std::vector<InputEvent> joined(std::initializer_list<std::vector<InputEvent>> parts) {
  std::vector<InputEvent> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

}  // namespace

// Failures name the events: "K257+" is key 257 pressed, "B0-@3,4" the left
// button released at 3, 4, "'a'" a character, "F-" the focus lost, "M3,4"
// the pointer moved to 3, 4.
void PrintTo(const InputEvent& e, std::ostream* os) {
  static constexpr const char* kTags[] = {"K", "B", "'", "F", "M"};
  *os << kTags[static_cast<int>(e.kind)];
  if (e.kind == InputEvent::Kind::Char) *os << static_cast<char>(e.code) << "'";
  else if (e.kind != InputEvent::Kind::Move)
    *os << (e.kind == InputEvent::Kind::Focus ? "" : std::to_string(e.code)) << (e.down ? "+" : "-");
  if (e.place) *os << (e.kind == InputEvent::Kind::Move ? "" : "@") << e.place->x << "," << e.place->y;
}
void PrintTo(const PointerPlace& p, std::ostream* os) { *os << p.x << "," << p.y; }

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
      {"presses of a key still down (the window system's repeats, and taps it took for them): "
       "each a release, then the press marked as a repeat",
       {down(kBackspace), down(kBackspace), down(kBackspace), up(kBackspace)},
       {{down(kBackspace)}, {up(kBackspace)}, {again(kBackspace)}, {up(kBackspace)}, {again(kBackspace)},
        {up(kBackspace)}}},
      {"a shortcut's key held on after its Ctrl is let go: its repeat types nothing, a key pressed after it "
       "types",
       {down(kLeftControl), down(kK), up(kLeftControl), down(kK), ch('k'), up(kK), down('J'), ch('j'), up('J')},
       {{down(kLeftControl), down(kK)}, {up(kLeftControl), up(kK), again(kK), up(kK), down('J')},
        {ch('j'), up('J')}}},
      {"a key that typed with AltGr (the right Alt) held: a level shift, not a shortcut, so its repeats type too",
       {down(kRightAlt), down('Q'), ch('@'), down('Q'), ch('@'), down('Q'), ch('@'), up('Q'), up(kRightAlt)},
       {{down(kRightAlt), down('Q')}, {}, {ch('@'), up('Q')}, {again('Q')}, {}, {ch('@'), up('Q')}, {again('Q')}, {},
        {ch('@'), up('Q')}, {up(kRightAlt)}}},
      {"a shortcut with the right Alt held types nothing at its repeats, as with the left",
       {down(kRightAlt), down(kK), down(kK), ch('k'), up(kK), up(kRightAlt)},
       {{down(kRightAlt), down(kK)}, {up(kK)}, {again(kK)}, {up(kK), up(kRightAlt)}}},
      {"a key pressed with Super held types nothing, pressed or repeated",
       {down(kLeftSuper), down('A'), ch('a'), down('A'), ch('a'), up('A'), up(kLeftSuper)},
       {{down(kLeftSuper), down('A')}, {up('A')}, {again('A')}, {up('A'), up(kLeftSuper)}}},
      {"Dvorak: Ctrl and the key that types k there (a US keyboard's V) reach the toolkit as Ctrl+K",
       {down(kLeftControl), key_typing('V', true, 'k'), key_typing('V', false, 'k'), up(kLeftControl)},
       {{down(kLeftControl), down(kK)}, {up(kK), up(kLeftControl)}}},
      {"a key held while the layout changes (French, then US) repeats and is let go as it was pressed",
       {key_typing('Q', true, 'a'), ch('a'), key_typing('Q', true, 'q'), ch('q'), key_typing('Q', false, 'q')},
       {{down('A'), ch('a'), up('A'), again('A'), ch('q'), up('A')}}},
      {"a modifier's repeats change nothing", {down(kLeftShift), down(kLeftShift), down('A'), ch('A'), up('A'),
                                                down(kLeftShift), up(kLeftShift)},
       {typing("A")}},
      {"typing, capitals and their Shift included, lands in one frame", typing("Hi, Ann 2+2"),
       {typing("Hi, Ann 2+2")}},
      {"keypad digits type; keypad Enter acts",
       {down(kKeypad0), ch('0'), up(kKeypad0), down(kKeypadEnter), up(kKeypadEnter)},
       {{down(kKeypad0), ch('0'), up(kKeypad0)}, {down(kKeypadEnter)}, {up(kKeypadEnter)}}},
      {"characters alone share one frame", {ch('a'), ch('b'), ch('c')}, {{ch('a'), ch('b'), ch('c')}}},
      {"text, then Enter: Enter waits a frame", joined({typing("xy"), typing("\n")}),
       {typing("xy"), {down(kEnter)}, {up(kEnter)}}},
      {"text typed after an action skips the next frame",
       {down(kBackspace), down('X'), ch('x'), up(kBackspace), up('X')},
       {{down(kBackspace)}, {down('X')}, {ch('x'), up(kBackspace), up('X')}}},
      {"Ctrl waits after text (the toolkit drops text in a frame that ends with Ctrl held)",
       joined({typing("ab"), {down(kLeftControl), down(kA), up(kA), up(kLeftControl)}, typing("c")}),
       {typing("ab"), {down(kLeftControl), down(kA)}, {up(kA), up(kLeftControl), down('C')}, {ch('c'), up('C')}}},
      {"a click, then typing: a frame passes before the text", {press, release, ch('x')},
       {{press}, {release}, {}, {ch('x')}}},
      {"moves join a frame until a button changes in it; a button change takes the last move's place",
       {move(1, 2), press, move(3, 4), move(5, 6), release, move(7, 8)},
       {{move(1, 2), button_at(true, 1, 2)}, {move(5, 6)}, {button_at(false, 5, 6)}, {move(7, 8)}}},
      {"a drag that arrived at once, then a character: the moves with the button held have a frame "
       "before the release",
       {move(143, 22), press, move(183, 22), move(223, 22), release, ch('Q')},
       {{move(143, 22), button_at(true, 143, 22)}, {move(223, 22)}, {button_at(false, 223, 22)}, {}, {ch('Q')}}},
      {"a click after a burst: its own frames, at its own place, before the later move",
       joined({{move(500, 22)}, typing("ab"), {move(1204, 22), press, release, move(387, 330)}}),
       {joined({{move(500, 22)}, typing("ab"), {move(1204, 22)}}), {button_at(true, 1204, 22)},
        {button_at(false, 1204, 22)}, {move(387, 330)}}},
      {"two clicks at two places: each once, at its place, in order",
       {move(387, 330), press, release, move(1204, 22), press, release},
       {{move(387, 330), button_at(true, 387, 330)}, {button_at(false, 387, 330)},
        {move(1204, 22), button_at(true, 1204, 22)}, {button_at(false, 1204, 22)}}},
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

// What one frame shows of a key, of Ctrl and of the left button: pressed
// as text editing reads it, and pressed afresh as an action made once per
// press does (the same for the button).
struct Seen {
  bool pressed, down, released, ctrl, fresh;
  bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Seen& s) {
  return os << "{pressed " << s.pressed << ", down " << s.down << ", released " << s.released << ", ctrl "
            << s.ctrl << ", fresh " << s.fresh << "}";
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
          seen.push_back({ImGui::IsMouseClicked(0), ImGui::IsMouseDown(0), ImGui::IsMouseReleased(0), io.KeyCtrl,
                          ImGui::IsMouseClicked(0)});
        else
          seen.push_back({ImGui::IsKeyPressed(key, false), ImGui::IsKeyDown(key), ImGui::IsKeyReleased(key),
                          io.KeyCtrl, key_pressed_fresh(key)});
      });
    }
  }
  return seen;
}

TEST(InputQueue, TheToolkitSeesATapBeforeOneFrameAsAPressThenARelease) {
  const Seen pressed{true, true, false, false, true}, held{false, true, false, false, false};
  const Seen released{false, false, true, false, false}, idle{false, false, false, false, false};
  const Seen pressed_ctrl{true, true, false, true, true}, ctrl{false, false, false, true, false};
  const Seen repeated{true, true, false, false, false}, repeated_ctrl{true, true, false, true, false};
  const Seen released_ctrl{false, false, true, true, false};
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
      {"a drag", {{button_event(0, true), move(3, 4), button_event(0, false)}}, -1, {pressed, held, released}},
      {"Backspace held down, then two of the window system's repeats, the last read with the release",
       {{down(kBackspace)}, {down(kBackspace)}, {down(kBackspace), up(kBackspace)}}, kBackspace,
       {pressed, released, repeated, released, repeated, released}},
      {"Ctrl held, Enter pressed, then two of the window system's repeats: one fresh press, repeats after it",
       {{down(kLeftControl)}, {down(kEnter)}, {down(kEnter)}, {down(kEnter)}, {up(kEnter), up(kLeftControl)}},
       kEnter, {ctrl, pressed_ctrl, released_ctrl, repeated_ctrl, released_ctrl, repeated_ctrl, released}},
      {"Enter pressed as the window lost focus",
       {{down(kEnter), focus_event(false), up(kEnter)}}, kEnter, {pressed, idle, idle}},
  };
  for (const auto& c : cases) EXPECT_EQ(watch(c.bursts, c.watched), c.frames) << c.name;
}

void type_script(InputQueue& queue, std::string_view script) {
  for (const InputEvent& e : typing(script)) queue.push(e);
}

// Where the toolkit sees the pointer in each frame fed until the queue is
// empty, and in one frame more, when the window's back end reads it live at
// `live` before each.
std::vector<PointerPlace> places_seen(const std::vector<InputEvent>& arrived, PointerPlace live) {
  HeadlessUi ui;
  ImGuiIO& io = ImGui::GetIO();
  InputQueue queue;
  for (const InputEvent& e : arrived) queue.push(e);
  std::vector<PointerPlace> seen;
  for (bool drained = false; !drained;) {
    drained = queue.empty();
    io.MousePos = ImVec2(live.x, live.y);
    queue.feed_frame(io);
    seen.push_back({io.MousePos.x, io.MousePos.y});
  }
  return seen;
}

// Runs the application's frames until the queue is empty, and two more;
// with `live`, the window's back end reads the pointer there before each.
void frames_until_fed(Fixture& fx, AppState& state, InputQueue& queue, std::optional<ImVec2> live = {}) {
  for (int after = 0; after < 2; after += queue.empty() ? 1 : 0) {
    if (live) ImGui::GetIO().MousePos = *live;
    queue.feed_frame(ImGui::GetIO());
    fx.frame(state);
  }
}

TEST(InputQueue, TheToolkitSeesThePointerWhereTheQueuedInputWasMade) {
  const PointerPlace live{99, 99}, at{5, 6}, then{7, 8};
  const InputEvent press = button_event(0, true), release = button_event(0, false);
  const struct {
    const char* name;
    std::vector<InputEvent> arrived;
    std::vector<PointerPlace> frames;
  } cases[] = {
      {"a move, then nothing queued: the live reading", {move(5, 6)}, {at, live}},
      {"a click: at its place in both of its frames, whatever the live reading",
       {move(5, 6), press, release}, {at, at, live}},
      {"text with a click queued behind it: the place as of the text",
       {move(5, 6), ch('x'), press, move(7, 8), release}, {at, at, then, then, live}},
      {"text alone in a frame while a click waits: the place as of the text",
       {move(5, 6), press, ch('x'), release}, {at, at, at, at, live}},
      {"a drag: at the press's place, then at the last move while the button is held and at the release",
       {move(5, 6), press, move(6, 6), move(7, 8), release}, {at, then, then, live}},
      {"a click before any move: the live reading", {press, release}, {live, live, live}},
      {"keys alone: the live reading", {down(kEnter), up(kEnter)}, {live, live, live}},
  };
  for (const auto& c : cases) EXPECT_EQ(places_seen(c.arrived, live), c.frames) << c.name;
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

// Ctrl+Enter held on a capability page, the window system's repeats read
// one at a time as they come: one computation for the one press.
TEST(InputQueue, CtrlEnterHeldOnAPageComputesOnce) {
  Fixture fx;
  AppState state;
  app_open_capability(state, fx.ctx, "calculus", "derivative_at_point", false);
  InputQueue queue;
  for (const InputEvent& e : {down(kLeftControl), down(kEnter), down(kEnter), down(kEnter), down(kEnter),
                              up(kEnter), up(kLeftControl)}) {
    queue.push(e);
    frames_until_fed(fx, state, queue);
  }
  EXPECT_EQ(fx.workers.size(), 1u);
}

// Clicks and typing that all came before one frame, on the start view: the
// ask box, the product word (back to the start view) and the link of a
// capability (opens its page, which computes its worked example).
TEST(InputQueue, ClicksInABurstActWhereTheyWereMade) {
  constexpr std::string_view kLine =
      "Find the derivative of x^3 - 2x at x = 2, then the integral of x^2 from 0 to 3, and the limit of "
      "Sin(x)/x at 0 ?";
  Fixture places_fx;
  AppState places_state;
  DrawLog log;
  places_fx.frame(places_state);
  const ImVec2 ask(500, 22), home = log.item("Kestro")->centre(), link = log.item("Derivative at a point")->centre();
  const auto click_at = [](ImVec2 at) {
    return std::vector<InputEvent>{move(at.x, at.y), button_event(0, true), button_event(0, false)};
  };
  const struct {
    const char* name;
    std::vector<InputEvent> arrived;
    ImVec2 live;  // where the pointer is when the frames run
    std::string_view ask_text;
    std::string_view page;  // the key of the page open at the end, or empty
    size_t computes;
  } cases[] = {
      {"a line typed, the link clicked, the pointer gone on to the product word",
       joined({click_at(ask), typing(kLine), click_at(link), {move(home.x, home.y)}}), home, kLine,
       "derivative_at_point", 1},
      {"the link clicked, then the product word", joined({click_at(link), click_at(home)}), home, "", "", 1},
  };
  for (const auto& c : cases) {
    Fixture fx;
    AppState state;
    fx.frame(state);
    InputQueue queue;
    for (const InputEvent& e : c.arrived) queue.push(e);
    frames_until_fed(fx, state, queue, c.live);
    EXPECT_EQ(state.ask_text, c.ask_text) << c.name;
    EXPECT_EQ(state.page() ? state.page()->key : "", c.page) << c.name;
    EXPECT_EQ(fx.workers.size(), c.computes) << c.name;
  }
}

// A press, the moves and the release that all came before one frame act as
// the drag they were: the ask box selects the words dragged over, and the
// start view's scrollbar follows its grab.
TEST(InputQueue, ADragInOneBurstSelectsTextAndPullsAScrollbar) {
  const auto drag = [](float x, float y, float to_x, float to_y) {
    return std::vector<InputEvent>{move(x, y), button_event(0, true), move((x + to_x) / 2, (y + to_y) / 2),
                                   move(to_x, to_y), button_event(0, false)};
  };
  {
    Fixture fx;
    AppState state;
    fx.frame(state);
    InputQueue queue;
    const std::vector<InputEvent> click{move(500, 22), button_event(0, true), button_event(0, false)};
    for (const InputEvent& e : joined({click, typing("alpha beta gamma delta")})) queue.push(e);
    frames_until_fed(fx, state, queue);
    // From the space before "beta" to the one after "gamma".
    for (const InputEvent& e : joined({drag(143, 22, 223, 22), typing("Q")})) queue.push(e);
    frames_until_fed(fx, state, queue, ImVec2(223, 22));
    EXPECT_EQ(state.ask_text, "alpha Q delta");
  }
  {
    Fixture fx;
    AppState state;
    DrawLog log;
    fx.frame(state);
    const float link_y = log.item("Derivative at a point")->centre().y;
    InputQueue queue;
    for (const InputEvent& e : drag(1312, 200, 1312, 300)) queue.push(e);  // the grab, 100 down
    frames_until_fed(fx, state, queue, ImVec2(1312, 300));
    log.clear();
    fx.frame(state);
    ASSERT_NE(log.item("Derivative at a point"), nullptr);
    EXPECT_LT(log.item("Derivative at a point")->centre().y, link_y - 100) << "the view scrolled down";
  }
}

}  // namespace
}  // namespace ko::desktop
