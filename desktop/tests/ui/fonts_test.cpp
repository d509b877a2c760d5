// The font families: lookup by family and size, the glyph set and the atlas.
#include <gtest/gtest.h>

#include "ui/font_glyphs.h"
#include "ui/fonts.h"
#include "headless.h"

namespace ko::desktop {
namespace {

TEST(AppFonts, NothingBeforeInstalling) {
  ImGuiContext* ctx = ImGui::CreateContext();
  EXPECT_EQ(app_font("proportional", 14.5f), nullptr);
  ImGui::DestroyContext(ctx);
}

TEST(AppFonts, LookupTakesTheSmallestBakedSizeNotBelowTheAskedOne) {
  testing::HeadlessUi ui;
  const struct { const char* family; float asked; float baked; } rows[] = {
      {"proportional", 14.5f, 14.5f}, {"proportional", 13.3f, 13.5f}, {"proportional", 1.0f, 12.0f},
      {"proportional", 99.0f, 20.0f}, {"bold", 11.5f, 11.5f},          {"bold", 24.0f, 24.0f},
      {"bold", 30.0f, 26.0f},         {"monospace", 15.0f, 17.0f},     {"math", 21.0f, 21.0f},
      {"math-italic", 14.7f, 15.5f},  {"math-bold", 10.85f, 11.0f},
  };
  for (const auto& r : rows) {
    ImFont* f = app_font(r.family, r.asked);
    ASSERT_NE(f, nullptr) << r.family << " " << r.asked;
    EXPECT_FLOAT_EQ(f->FontSize, r.baked) << r.family << " " << r.asked;
  }
  EXPECT_EQ(app_font("Bold", 14.0f), nullptr);
  EXPECT_EQ(app_font("", 14.0f), nullptr);
  EXPECT_NE(app_font("bold", 17.0f), app_font("proportional", 17.0f));
  EXPECT_EQ(ImGui::GetIO().FontDefault, app_font("proportional", 14.5f));
}

TEST(AppFonts, InterfaceSymbolsHaveGlyphs) {
  testing::HeadlessUi ui;
  // The theme switch, separators, the minus sign, Greek and the replacement
  // character for ill-formed text must not fall back to the '?' glyph.
  for (ImWchar c : {0x2600, 0x263E, 0x00B7, 0x2212, 0x03C0, 0x0394, 0x2191, 0x2193, 0x2026, 0xFFFD}) {
    ImFont* f = app_font("proportional", 14.5f);
    const ImFontGlyph* g = f->FindGlyphNoFallback(c);
    EXPECT_NE(g, nullptr) << std::hex << c;
  }
  for (ImWchar c : {0x222B, 0x2211, 0x221A, 0x2202, 0x03B1}) {
    EXPECT_NE(app_font("math", 21.0f)->FindGlyphNoFallback(c), nullptr) << std::hex << c;
    EXPECT_NE(app_font("math-italic", 21.0f)->FindGlyphNoFallback(c), nullptr) << std::hex << c;
  }
}

TEST(AppFonts, WhatKeyboardLayoutsTypeHasGlyphsWhereTypedTextIsDrawn) {
  testing::HeadlessUi ui;
  // Fields and messages (the body size), labels (small), a unit shown
  // beside a value, and the echo of a question (the italic formula family).
  const struct { const char* family; float size; ImWchar c; } rows[] = {
      {"proportional", 14.5f, 0x0444},  // ф, Russian
      {"proportional", 14.5f, 0x0457},  // ї, Ukrainian
      {"proportional", 12.0f, 0x04D9},  // ә, Kazakh
      {"proportional", 14.5f, 0x0142},  // ł, Polish
      {"proportional", 14.5f, 0x0219},  // ș, Romanian
      {"proportional", 14.5f, 0x1EF1},  // ự, Vietnamese
      {"proportional", 14.5f, 0x20AC},  // the euro sign
      {"proportional", 16.0f, 0x011F},  // ğ, Turkish
      {"math-italic", 15.5f, 0x0444},
  };
  for (const auto& r : rows)
    EXPECT_NE(app_font(r.family, r.size)->FindGlyphNoFallback(r.c), nullptr) << r.family << " " << std::hex << r.c;
}

TEST(AppFonts, AtlasStaysWithinTwoThousandPixelsSquare) {
  testing::HeadlessUi ui;
  ImGuiIO& io = ImGui::GetIO();
  EXPECT_TRUE(io.Fonts->IsBuilt());
  EXPECT_LE(io.Fonts->TexWidth, 2048);
  EXPECT_LE(io.Fonts->TexHeight, 2048);
  std::printf("atlas %dx%d, %d fonts\n", io.Fonts->TexWidth, io.Fonts->TexHeight, io.Fonts->Fonts.Size);
}

TEST(AppFonts, ALookupInAnotherContextFindsNothing) {
  testing::HeadlessUi first;
  ImGuiContext* other = ImGui::CreateContext();
  ImGui::SetCurrentContext(other);
  EXPECT_EQ(app_font("bold", 17.0f), nullptr);
  ImGui::DestroyContext(other);
  ImGui::SetCurrentContext(first.context());
  EXPECT_NE(app_font("bold", 17.0f), nullptr);
}

TEST(AppFonts, GlyphsOfTextsSkipWhatTheToolkitCannotHold) {
  ImFontGlyphRangesBuilder b;
  add_text_glyphs(b, "a\xff\xf0\x9f\x98\x80");  // 'a', a stray byte, U+1F600
  EXPECT_TRUE(b.GetBit('a'));
  EXPECT_TRUE(b.GetBit(0xFFFD));
  EXPECT_FALSE(b.GetBit(0xF600));  // not the code point cut to 16 bits
}

}  // namespace
}  // namespace ko::desktop
