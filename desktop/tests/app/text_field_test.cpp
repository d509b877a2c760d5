// Text fields keep every character typed or pasted, also those the toolkit
// cannot hold (beyond the 16-bit plane, and private-use ones): the texts'
// way through stand-ins and back, the search box and a formula field under
// pasting, typing and copying back in headless frames, the squares the
// stand-ins are drawn as, and an engine message naming a pasted character.
#include <gtest/gtest.h>
#include <imgui.h>

#include <string>
#include <string_view>

#include "app/actions.h"
#include "app/input_queue.h"
#include "py/unicode.h"
#include "ui/draw_log.h"
#include "ui/fonts.h"
#include "ui/stand_ins.h"
#include "app_fixture.h"
#include "screen_helpers.h"

namespace ko::desktop {
namespace {

using namespace testing;

constexpr std::string_view kTexts[] = {
    "x^2 + 1",                   // ASCII
    "\u03b1\u00b7\u03b2 \u2212 3\u2026",  // within the 16-bit plane
    "\U0001D465^2 + 1",          // a mathematical italic x
    "\U0001F600",                // an emoji
    "a\U0001D465 \U0001F600\uE000b\U0001D465",  // mixed, a private-use character among them
};

bool beyond_16_bits(std::string_view text) {
  return text.find_first_of("\xF0\xF1\xF2\xF3\xF4") != std::string_view::npos;
}

TEST(StandIns, TextsComeBackAsTheyWere) {
  for (std::string_view text : kTexts) {
    const std::string held = to_field_text(text);
    EXPECT_FALSE(beyond_16_bits(held)) << text;
    EXPECT_EQ(held == text, !has_chars_needing_stand_ins(text)) << text;
    EXPECT_EQ(from_field_text(held), text);
    EXPECT_EQ(to_field_text(text), held) << "a character keeps its stand-in";
  }
  const std::string ill_formed = "\xFF\U0001D465\xC0";
  EXPECT_EQ(from_field_text(to_field_text(ill_formed)), ill_formed) << "ill-formed bytes are kept as they are";
}

// Puts the text into the field that has the keyboard focus, over what it
// holds: pasted with Ctrl+V, or typed through the window's input queue one
// character at a time.
void enter_text(Fixture& fx, AppState& state, std::string_view text, bool paste) {
  fx.press(state, window_key::kA, true);
  if (paste) {
    ImGui::SetClipboardText(std::string(text).c_str());
    fx.press(state, window_key::kV, true);
    return;
  }
  InputQueue queue;
  for (size_t pos = 0; pos < text.size();) queue.push(char_event(unicode::decode_at(text, pos)));
  while (!queue.empty()) {
    queue.feed_frame(ImGui::GetIO());
    fx.frame(state);
  }
}

// What Ctrl+A, Ctrl+C in the focused field put on the clipboard.
std::string copied_back(Fixture& fx, AppState& state) {
  ImGui::SetClipboardText("");
  fx.press(state, window_key::kA, true);
  fx.press(state, window_key::kC, true);
  return ImGui::GetClipboardText();
}

TEST(TextFields, KeepWhatIsPastedOrTypedAndCopyItBack) {
  for (bool paste : {true, false}) {
    for (bool search : {true, false}) {
      for (std::string_view text : kTexts) {
        SCOPED_TRACE(std::string(paste ? "pasted into " : "typed into ") + (search ? "the search box: " : "f: ") +
                     std::string(text));
        Fixture fx;
        tall_display();
        DrawLog log;
        AppState state;
        show_page(state, synthetic_page({row("f", "1", "text")}));
        fx.frame(state);
        if (search) fx.press(state, window_key::kK, true);
        else fx.click(state, log.item("value:f")->centre());
        enter_text(fx, state, text, paste);
        EXPECT_EQ(search ? state.search_text : state.page()->inputs[0].value, text);
        EXPECT_EQ(copied_back(fx, state), text);
      }
    }
  }
}

TEST(TextFields, StandInsAreDrawnAsSquares) {
  HeadlessUi ui;
  for (ImFont* font : ImGui::GetIO().Fonts->Fonts) {
    const ImFontGlyph* square = font->FindGlyphNoFallback(0x25A1);
    ASSERT_NE(square, nullptr);
    for (char32_t c : {kFirstStandIn, kLastStandIn})
      EXPECT_EQ(font->FindGlyphNoFallback(static_cast<ImWchar>(c)), square) << unicode::code_point_name(c);
  }
}

TEST(TextFields, AMessageNamesThePastedCharacter) {
  Fixture fx;
  tall_display();
  DrawLog log;
  AppState state;
  app_open_capability(state, fx.ctx, "calculus", "derivative_at_point", false);
  fx.frame(state);
  fx.click(state, log.item("value:f")->centre());
  enter_text(fx, state, "\U0001D465^2 + 1", true);
  app_start_compute(state, fx.ctx);
  fx.run_worker();
  log.clear();
  fx.frame(state);
  EXPECT_NE(log.text_containing("U+1D465"), nullptr) << log.all_text();
  EXPECT_EQ(log.text_containing("U+FFFD"), nullptr) << log.all_text();
}

}  // namespace
}  // namespace ko::desktop
