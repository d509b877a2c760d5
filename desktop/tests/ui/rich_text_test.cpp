// Rich-text layout: words wrap at the width, and a word wider than a whole
// line (a pasted run of a megabyte) is cut between characters onto lines of
// its own, every piece within the width and nothing lost.
#include "ui/rich_text.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <string>

#include "headless.h"

namespace ko::desktop {
namespace {

float ink(const PlacedRun& p) {
  std::string_view t = p.text;
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  return t.empty() ? 0.0f : p.font->CalcTextSizeA(p.size, FLT_MAX, 0.0f, t.data(), t.data() + t.size()).x;
}

TEST(RichText, AWordWiderThanALineTakesLinesOfItsOwn) {
  testing::HeadlessUi ui;
  constexpr float kWrap = 300.0f;
  for (size_t n : {size_t(60), size_t(5000), size_t(1) << 20}) {
    const std::string word(n, 'x');
    const std::string tail = word + " end";
    const TextRun runs[] = {{"Your question: "}, {tail}};
    const RichLayout layout = rich_layout(app_font_lookup(), runs, kWrap);
    std::string second;
    float last_y = -1.0f;
    size_t lines = 0;
    for (const PlacedRun& p : layout.pieces) {
      EXPECT_LE(p.x + ink(p), kWrap + 0.01f) << n;
      if (p.y != last_y) ++lines, last_y = p.y;
      if (p.run == 1) second += p.text;
    }
    EXPECT_EQ(second, tail) << "every character placed once, in order";
    EXPECT_EQ(layout.pieces.front().text, "Your ");
    EXPECT_EQ(layout.pieces.back().text, "end");
    EXPECT_GE(lines, n / 60) << "lines of at most a line's characters";
    EXPECT_LE(layout.width, kWrap + 0.01f);
  }
}

}  // namespace
}  // namespace ko::desktop
