// The typesetter on small trees: every node's box holds what it paints,
// scripts and limits go where they belong at their sizes (primes, "lim"
// and integral signs as print sets them), rows space their operators,
// glyphs a font lacks are reported, and no tree breaks it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "json/json.h"
#include "math/math_layout.h"
#include "math_test_fonts.h"
#include "math_test_trees.h"
#include "py/unicode.h"

namespace ko::desktop {
namespace {

using mathtest::Bounds;
using mathtest::nested_groups;
using mathtest::parse;
using mathtest::painted_bounds;
using mathtest::test_fonts;
using mathtest::test_math_fonts;
using mathtest::TestFonts;

constexpr float kSize = 21.0f;

MathLayout lay(const char* tree, float size = kSize, bool beside = false) {
  return math_layout(test_math_fonts(), IM_COL32(20, 20, 20, 255), parse(tree), MathStyle{size, size, beside});
}

const MathGlyphRun* run_of(const MathLayout& l, std::string_view text) {
  for (const MathGlyphRun& r : l.items.runs)
    if (r.text == text) return &r;
  ADD_FAILURE() << "no run " << text;
  static const MathGlyphRun none{};
  return &none;
}

std::vector<const MathGlyphRun*> runs_of(const MathLayout& l, std::string_view text) {
  std::vector<const MathGlyphRun*> out;
  for (const MathGlyphRun& r : l.items.runs)
    if (r.text == text) out.push_back(&r);
  return out;
}

float height(const MathLayout& l) { return l.ascent + l.descent; }

// The ink of a run's glyphs relative to the layout's baseline (y grows downwards).
struct Ink {
  float top = std::numeric_limits<float>::max(), bottom = -std::numeric_limits<float>::max();
};

Ink ink_of(const MathGlyphRun& run) {
  Ink ink;
  const float scale = run.size / run.font->FontSize;
  for (size_t pos = 0; pos < run.text.size();) {
    const ImFontGlyph* g = run.font->FindGlyph(static_cast<ImWchar>(unicode::decode_at(run.text, pos)));
    if (!g || !g->Visible) continue;
    ink.top = std::min(ink.top, run.y + (g->Y0 - run.font->Ascent) * scale);
    ink.bottom = std::max(ink.bottom, run.y + (g->Y1 - run.font->Ascent) * scale);
  }
  return ink;
}

float advance(const MathGlyphRun& run) {
  return run.font->CalcTextSizeA(run.size, FLT_MAX, 0, run.text.data(), run.text.data() + run.text.size()).x;
}

// Vertical extent of all stroke points (y grows downwards).
std::pair<float, float> stroke_extent(const MathLayout& l) {
  float top = std::numeric_limits<float>::max(), bottom = -top;
  for (ImVec2 p : l.items.points) {
    top = std::min(top, p.y);
    bottom = std::max(bottom, p.y);
  }
  return {top, bottom};
}

// One tree of each tag and the combinations the catalogue writes.
const char* const kTrees[] = {
    R"J(["i", "x"])J",
    R"J(["i", "sin"])J",
    R"J(["n", "3.14"])J",
    R"J(["t", "for all x"])J",
    R"J(["g", [["i", "a"], ["o", "+"], ["i", "b"], ["o", "="], ["n", "1"]]])J",
    R"J(["^", ["i", "x"], ["n", "2"]])J",
    R"J(["_", ["i", "a"], ["i", "n"]])J",
    R"J(["^_", ["i", "x"], ["n", "2"], ["i", "k"]])J",
    R"J(["L", "∑", ["g", [["i", "n"], ["o", "="], ["n", "1"]]], ["i", "N"]])J",
    R"J(["g", [["L", "∫", ["i", "a"], ["i", "b"]], ["i", "f"], ["r", "("], ["i", "x"], ["r", ")"],
               ["s", 0.17], ["i", "d"], ["i", "x"]]])J",
    R"J(["L", "∏", null, null])J",
    R"J(["g", [["L", "∮", ["i", "C"], null], ["f", ["f", ["n", "1"], ["i", "x"]], ["i", "y"]], ["i", "d"], ["i", "s"]]])J",
    R"J(["g", [["L", "∭", ["_", ["i", "x"], ["n", "0"]], ["n", "1"]], ["i", "f"]]])J",
    R"J(["L", "∬", ["g", [["i", "a"], ["i", "b"], ["i", "c"], ["i", "d"]]], ["q", ["f", ["i", "a"], ["i", "b"]]]])J",
    R"J(["g", [["_", ["i", "lim"], ["g", [["i", "x"], ["o", "→"], ["n", "∞"]]]], ["i", "f"]]])J",
    R"J(["g", [["^", ["i", "s"], ["o", "″"]], ["r", "("], ["i", "t"], ["r", ")"]]])J",
    R"J(["^_", ["i", "f"], ["o", "′"], ["i", "x"]])J",
    R"J(["f", ["i", "a"], ["n", "2"]])J",
    R"J(["f", ["f", ["n", "1"], ["i", "x"]], ["q", ["i", "y"]]])J",
    R"J(["d", "(", ["f", ["i", "a"], ["i", "b"]], ")"])J",
    R"J(["d", "{", ["i", "x"], "}"])J",
    R"J(["d", "⟨", ["i", "u"], "⟩"])J",
    R"J(["d", "‖", ["i", "v"], "‖"])J",
    R"J(["d", "[", ["i", "x"], "]"])J",
    R"J(["d", "⌊", ["i", "x"], "⌋"])J",
    R"J(["d", "|", ["i", "x"], ""])J",
    R"J(["q", ["f", ["n", "1"], ["i", "n"]]])J",
    R"J(["a", "→", ["i", "F"]])J",
    R"J(["a", "¯", ["i", "x"]])J",
    R"J(["m", "1", "x", "x²"])J",
    R"J(["m", "a", "b", "c", "d"])J",
    R"J(["g", [["i", "x"], ["p", ","], ["k", "if"], ["i", "x"], ["o", "≥"], ["n", "0"]]])J",
};

TEST(MathLayout, EveryTreeFitsItsPaintInItsBox) {
  for (const char* tree : kTrees) {
    MathLayout l = lay(tree);
    EXPECT_FALSE(l.malformed) << tree;
    EXPECT_TRUE(l.missing.empty()) << tree << " lacks U+" << std::hex << (l.missing.empty() ? 0u : +l.missing[0]);
    ASSERT_TRUE(std::isfinite(l.width) && std::isfinite(l.ascent) && std::isfinite(l.descent)) << tree;
    EXPECT_GT(l.width, 0) << tree;
    EXPECT_GT(height(l), 0) << tree;
    const float x = 100, baseline = 300;
    Bounds b = painted_bounds([&](ImDrawList* list) { math_paint(list, x, baseline, l.items, l.ink); });
    ASSERT_FALSE(b.empty()) << tree;
    // the widgets clip 2 points outside the box: nothing may be cut off
    EXPECT_GE(b.x0, x - 2) << tree;
    EXPECT_LE(b.x1, x + l.width + 2) << tree;
    EXPECT_GE(b.y0, baseline - l.ascent - 2) << tree;
    EXPECT_LE(b.y1, baseline + l.descent + 2) << tree;
  }
}

TEST(MathLayout, ScriptsAreSmallerAndRaisedOrLowered) {
  MathLayout base = lay(R"J(["i", "x"])J");
  MathLayout sup = lay(R"J(["^", ["i", "x"], ["n", "2"]])J");
  EXPECT_FLOAT_EQ(run_of(sup, "2")->size, 0.7f * kSize);
  EXPECT_LT(run_of(sup, "2")->y, -0.3f * kSize);
  EXPECT_GT(sup.ascent, base.ascent);
  EXPECT_GT(sup.width, base.width);

  MathLayout sub = lay(R"J(["_", ["i", "x"], ["i", "k"]])J");
  EXPECT_GT(run_of(sub, "k")->y, 0.1f * kSize);
  EXPECT_GT(sub.descent, base.descent);

  MathLayout both = lay(R"J(["^_", ["i", "x"], ["n", "2"], ["i", "k"]])J");
  EXPECT_LT(run_of(both, "2")->y, 0);
  EXPECT_GT(run_of(both, "k")->y, 0);
  EXPECT_FLOAT_EQ(run_of(both, "2")->x, run_of(both, "k")->x);

  // the script size never drops below 8, nor rises above the base's
  EXPECT_FLOAT_EQ(run_of(lay(R"J(["^", ["i", "x"], ["n", "2"]])J", 10), "2")->size, 8);
  EXPECT_FLOAT_EQ(run_of(lay(R"J(["^", ["i", "x"], ["n", "2"]])J", 6), "2")->size, 6);
}

TEST(MathLayout, FractionsStackTheirPartsOverARule) {
  MathLayout num = lay(R"J(["i", "a"])J", 0.8f * kSize);
  MathLayout den = lay(R"J(["n", "2"])J", 0.8f * kSize);
  MathLayout f = lay(R"J(["f", ["i", "a"], ["n", "2"]])J");
  EXPECT_GT(height(f), height(num) + height(den));
  EXPECT_FLOAT_EQ(run_of(f, "a")->size, 0.8f * kSize);
  ASSERT_EQ(f.items.strokes.size(), 1u);
  float rule_y = f.items.points[f.items.strokes[0].first].y;
  EXPECT_LT(rule_y, 0);  // on the math axis, above the baseline
  EXPECT_LT(run_of(f, "a")->y + num.descent, rule_y);
  EXPECT_GT(run_of(f, "2")->y - den.ascent, rule_y);
  // the rule spans the wider part
  EXPECT_GE(f.width, std::max(num.width, den.width));
}

TEST(MathLayout, RowsSpaceOperatorsPunctuationAndText) {
  auto w = [](const char* tree) { return lay(tree).width; };
  const float a = w(R"J(["i", "a"])J"), b = w(R"J(["i", "b"])J"), plus = w(R"J(["o", "+"])J"),
              eq = w(R"J(["o", "="])J"), minus = w(R"J(["o", "−"])J"), comma = w(R"J(["p", ","])J"),
              kw = w(R"J(["k", "if"])J"), text = w(R"J(["t", "and"])J");
  const struct { const char* tree; float expected; } rows[] = {
      {R"J(["g", [["i", "a"], ["o", "+"], ["i", "b"]]])J", a + plus + b + 2 * 0.22f * kSize},
      {R"J(["g", [["i", "a"], ["o", "="], ["i", "b"]]])J", a + eq + b + 2 * 0.28f * kSize},
      // first in a row: a sign, no space
      {R"J(["g", [["o", "−"], ["i", "a"]]])J", minus + a},
      {R"J(["g", [["o", "="], ["i", "a"]]])J", eq + a},
      // after a relation the minus is a sign
      {R"J(["g", [["i", "a"], ["o", "="], ["o", "−"], ["i", "b"]]])J", a + eq + minus + b + 2 * 0.28f * kSize},
      {R"J(["g", [["i", "a"], ["p", ","], ["i", "b"]]])J", a + comma + b + 0.17f * kSize},
      {R"J(["g", [["k", "if"], ["i", "a"]]])J", kw + a + 0.17f * kSize},
      // a keyword after a symbol stands apart from it on both sides, once after punctuation
      {R"J(["g", [["i", "a"], ["k", "if"], ["i", "b"]]])J", a + kw + b + 2 * 0.17f * kSize},
      {R"J(["g", [["i", "a"], ["p", ","], ["k", "if"], ["i", "b"]]])J", a + comma + kw + b + 2 * 0.17f * kSize},
      {R"J(["g", [["i", "a"], ["o", "="], ["k", "if"]]])J", a + eq + kw + 2 * 0.28f * kSize},
      {R"J(["g", [["i", "a"], ["t", "and"], ["i", "b"]]])J", a + text + b + 2 * 0.28f * kSize},
      {R"J(["g", [["i", "a"], ["s", 0.5], ["i", "b"]]])J", a + b + 0.5f * kSize},
      // an explicit space stands instead of the automatic one beside it
      {R"J(["g", [["i", "a"], ["s", 0.1], ["o", "+"], ["i", "b"]]])J", a + plus + b + (0.1f + 0.22f) * kSize},
      {R"J(["g", []])J", 0},
  };
  for (const auto& r : rows) EXPECT_NEAR(w(r.tree), r.expected, 1e-3) << r.tree;

  EXPECT_LT(w(R"J(["g", [["i", "a"]]])J"), w(R"J(["g", [["i", "a"], ["i", "b"]]])J"));
  EXPECT_LT(w(R"J(["g", [["i", "a"], ["i", "b"]]])J"), w(R"J(["g", [["i", "a"], ["i", "b"], ["i", "c"]]])J"));
}

TEST(MathLayout, OneLetterIdentifiersAreItalic) {
  const TestFonts& f = test_fonts();
  const struct { const char* tree; const char* text; ImFont* font; } rows[] = {
      {R"J(["i", "x"])J", "x", f.italic},      {R"J(["i", "α"])J", "α", f.italic},
      {R"J(["i", "sin"])J", "sin", f.serif},   {R"J(["i", "2"])J", "2", f.serif},
      {R"J(["n", "2"])J", "2", f.serif},       {R"J(["k", "if"])J", "if", f.serif},
      {R"J(["t", "if"])J", "if", f.sans},
  };
  for (const auto& r : rows) EXPECT_EQ(run_of(lay(r.tree), r.text)->font, r.font) << r.tree;
}

TEST(MathLayout, LimitsGoUnderSumsAndBesideIntegrals) {
  const char* sum = R"J(["L", "∑", ["i", "a"], ["i", "a"]])J";
  for (bool beside : {false, true}) {
    MathLayout l = lay(sum, kSize, beside);
    const MathGlyphRun* sym = run_of(l, "∑");
    EXPECT_FLOAT_EQ(sym->size, 1.5f * kSize);
    auto lim = runs_of(l, "a");
    ASSERT_EQ(lim.size(), 2u);
    float sym_width = lay(R"J(["L", "∑", null, null])J").width;
    if (beside) {
      EXPECT_GE(lim[0]->x, sym->x + sym_width) << "upper beside";
      EXPECT_GE(lim[1]->x, sym->x + sym_width) << "lower beside";
    } else {
      EXPECT_GT(lim[0]->x, sym->x) << "upper centred over";
      EXPECT_LT(lim[0]->x, sym->x + sym_width);
      EXPECT_FLOAT_EQ(lim[0]->x, lim[1]->x);
      EXPECT_LT(lim[0]->y, sym->y - 0.5f * kSize) << "upper above";
      EXPECT_GT(lim[1]->y, sym->y + 0.3f * kSize) << "lower below";
    }
  }
  // an integral's limits stand beside its ends, the lower one further left
  // as the sign slants, each within the sign's height
  MathLayout l = lay(R"J(["L", "∫", ["i", "a"], ["i", "b"]])J");
  auto [top, bottom] = stroke_extent(l);
  float sign_width = lay(R"J(["L", "∫", null, null])J").width;
  const MathGlyphRun* upper = run_of(l, "b");
  const MathGlyphRun* lower = run_of(l, "a");
  EXPECT_GE(upper->x, sign_width);
  EXPECT_LT(lower->x, upper->x);
  EXPECT_GT(lower->x, 0.3f * sign_width);
  Ink up = ink_of(*upper), lo = ink_of(*lower);
  EXPECT_NEAR(up.top, top, 0.15f * kSize) << "upper limit level with the top";
  EXPECT_NEAR(lo.bottom, bottom, 0.15f * kSize) << "lower limit level with the foot";
}

// Where the typesetter departs from plain scripts, as print does: primes
// at the base's size, "lim" with its limit underneath, integral signs as
// tall as their integrand.
TEST(MathLayout, PrimesKeepTheBaseSizeAndStandRaised) {
  const struct { const char* tree; const char* base; const char* primes; float size; float least_share; } rows[] = {
      {R"J(["^", ["i", "s"], ["o", "′"]])J", "s", "′", kSize, 0.3f},
      {R"J(["^", ["i", "s"], ["o", "″"]])J", "s", "″", kSize, 0.3f},
      {R"J(["^", ["i", "x"], ["o", "′"]])J", "x", "′", 13.2f, 0.3f},
      {R"J(["^", ["i", "f"], ["o", "′"]])J", "f", "′", kSize, 0.2f},
      {R"J(["^", ["i", "f"], ["o", "″"]])J", "f", "″", 13.2f, 0.2f},
      {R"J(["^_", ["i", "f"], ["o", "′"], ["i", "x"]])J", "f", "′", kSize, 0.2f},
  };
  for (const auto& r : rows) {
    MathLayout l = lay(r.tree, r.size);
    const MathGlyphRun* base = run_of(l, r.base);
    const MathGlyphRun* prime = run_of(l, r.primes);
    EXPECT_FLOAT_EQ(prime->size, r.size) << r.tree;
    Ink b = ink_of(*base), p = ink_of(*prime);
    EXPECT_GE(p.bottom - p.top, r.least_share * (b.bottom - b.top)) << r.tree << " prime ink too small";
    EXPECT_LT(p.bottom, b.top / 2) << r.tree << " prime not raised";
    EXPECT_LE(p.top, b.top + 0.02f * r.size) << r.tree << " prime below the base's top";
    EXPECT_GT(prime->x, base->x) << r.tree;
  }
  // a prime is no ordinary superscript: a digit still is one
  EXPECT_FLOAT_EQ(run_of(lay(R"J(["^", ["i", "s"], ["n", "2"]])J"), "2")->size, 0.7f * kSize);
}

TEST(MathLayout, LimGoesCentredOverItsLimitInADisplayFormula) {
  const struct { const char* tree; const char* var; const char* arrow; const char* to; } rows[] = {
      {R"J(["_", ["i", "lim"], ["g", [["i", "h"], ["o", "→"], ["n", "0"]]]])J", "h", "→", "0"},
      {R"J(["_", ["i", "lim"], ["g", [["i", "x"], ["o", "→"], ["n", "∞"]]]])J", "x", "→", "∞"},
      {R"J(["_", ["i", "lim"], ["g", [["i", "n"], ["o", "→"], ["i", "a"]]]])J", "n", "→", "a"},
  };
  for (const auto& r : rows) {
    MathLayout l = lay(r.tree);
    const MathGlyphRun* lim = run_of(l, "lim");
    const MathGlyphRun *var = run_of(l, r.var), *arrow = run_of(l, r.arrow), *to = run_of(l, r.to);
    EXPECT_FLOAT_EQ(var->size, 0.7f * kSize) << r.tree;
    EXPECT_FLOAT_EQ(to->size, 0.7f * kSize) << r.tree;
    EXPECT_GE(arrow->size, 0.8f * kSize) << r.tree << " arrow too small to read";
    EXPECT_LE(arrow->size, kSize) << r.tree;
    for (const MathGlyphRun* part : {var, arrow, to})
      EXPECT_GT(ink_of(*part).top, ink_of(*lim).bottom + 0.05f * kSize) << r.tree << " limit not below";
    float lim_centre = lim->x + advance(*lim) / 2;
    float limit_centre = (var->x + to->x + advance(*to)) / 2;
    EXPECT_NEAR(limit_centre, lim_centre, 0.05f * kSize) << r.tree << " limit not centred";
    // the formula's box holds the limit underneath
    EXPECT_GE(l.descent, ink_of(*var).bottom) << r.tree;
  }
  // running text (limits beside): the old placement to the right
  MathLayout inline_lim = lay(rows[0].tree, kSize, true);
  EXPECT_GE(run_of(inline_lim, "h")->x, advance(*run_of(inline_lim, "lim")));
}

TEST(MathLayout, IntegralSignsSpanTheirIntegrand) {
  const char* integrands[] = {
      R"J(["g", [["i", "f"], ["r", "("], ["i", "x"], ["r", ")"], ["s", 0.17], ["i", "d"], ["i", "x"]]])J",
      R"J(["q", ["g", [["n", "1"], ["o", "+"], ["^", ["g", [["^", ["i", "f"], ["o", "′"]], ["r", "("], ["i", "x"],
               ["r", ")"]]], ["n", "2"]]]]])J",
      R"J(["f", ["f", ["n", "1"], ["i", "x"]], ["f", ["i", "a"], ["q", ["i", "b"]]]])J",
      R"J(["d", "(", ["f", ["f", ["f", ["n", "1"], ["i", "x"]], ["i", "y"]], ["n", "2"]], ")"])J",
  };
  const float text_height = height(lay(R"J(["g", [["i", "f"], ["r", "("], ["i", "x"], ["r", ")"]]])J"));
  for (const char* integrand : integrands) {
    MathLayout body = lay(integrand);
    for (const char* sign : {"∫", "∬", "∭", "∮"}) {
      std::string tree = std::string(R"J(["g", [["L", ")J") + sign + R"J(", ["i", "a"], ["i", "b"]], )J" +
                         integrand + R"J(, ["o", "="], ["n", "1"]]])J";
      MathLayout l = lay(tree.c_str());
      auto [top, bottom] = stroke_extent(l);
      EXPECT_GE(bottom - top, 2 * text_height) << tree << " no taller than the text";
      EXPECT_LT(top, -body.ascent) << tree << " integrand above the sign";
      EXPECT_GT(bottom, body.descent) << tree << " integrand below the sign";
    }
  }
  // what follows a relation is not the integrand
  MathLayout short_sign = lay(R"J(["g", [["L", "∫", null, null], ["i", "x"], ["o", "="], ["f", ["f", ["n", "1"],
      ["i", "x"]], ["f", ["i", "a"], ["i", "b"]]]]])J");
  MathLayout alone = lay(R"J(["L", "∫", null, null])J");
  EXPECT_FLOAT_EQ(stroke_extent(short_sign).first, stroke_extent(alone).first);
  // in running text (limits beside) the sign is smaller, still above the text
  auto [top, bottom] = stroke_extent(lay(R"J(["L", "∫", null, null])J", kSize, true));
  EXPECT_LT(bottom - top, stroke_extent(alone).second - stroke_extent(alone).first);
  EXPECT_GT(bottom - top, text_height);
}

TEST(MathLayout, FencesAndRadicalsAreStrokedToTheirContent) {
  MathLayout content = lay(R"J(["f", ["f", ["i", "a"], ["i", "b"]], ["i", "c"]])J");
  MathLayout fenced = lay(R"J(["d", "(", ["f", ["f", ["i", "a"], ["i", "b"]], ["i", "c"]], ")"])J");
  EXPECT_TRUE(fenced.items.runs.size() == content.items.runs.size()) << "fences are not glyphs";
  auto [top, bottom] = stroke_extent(fenced);
  EXPECT_LE(top, -content.ascent);
  EXPECT_GE(bottom, content.descent);
  EXPECT_GT(fenced.width, content.width + 0.5f * kSize);

  // a lone letter still gets a fence about as tall as a plain parenthesis
  auto [xtop, xbottom] = stroke_extent(lay(R"J(["d", "(", ["i", "x"], ")"])J"));
  EXPECT_GE(xbottom - xtop, 0.7f * kSize);

  MathLayout one = lay(R"J(["d", "(", ["i", "x"], ""])J");
  MathLayout two = lay(R"J(["d", "(", ["i", "x"], ")"])J");
  EXPECT_EQ(2 * one.items.strokes.size(), two.items.strokes.size());
  EXPECT_LT(one.width, two.width);
  // a fence text that is no stretchy shape is set as a glyph
  EXPECT_EQ(run_of(lay(R"J(["d", "/", ["i", "x"], ""])J"), "/")->size, kSize);

  MathLayout x = lay(R"J(["i", "x"])J");
  MathLayout root = lay(R"J(["q", ["i", "x"]])J");
  auto [rtop, rbottom] = stroke_extent(root);
  EXPECT_LT(rtop, -x.ascent);
  EXPECT_GT(rbottom, x.descent);
  EXPECT_GT(root.width, x.width + 0.5f * kSize);
}

TEST(MathLayout, AccentsSitCentredAboveTheirNode) {
  MathLayout f = lay(R"J(["i", "F"])J");
  MathLayout l = lay(R"J(["a", "→", ["i", "F"]])J");
  EXPECT_GT(l.ascent, f.ascent + 0.1f * kSize);
  const MathGlyphRun* arrow = run_of(l, "→");
  const MathGlyphRun* letter = run_of(l, "F");
  float arrow_w = math_layout(test_math_fonts(), 0, parse(R"J(["n", "→"])J"), MathStyle{arrow->size, 21, false}).width;
  EXPECT_NEAR(arrow->x + arrow_w / 2, letter->x + f.width / 2, 0.01f);
  EXPECT_LT(arrow->y, letter->y);
}

TEST(MathLayout, TextBlocksStackInAColumnOrATwoByTwoGrid) {
  MathLayout col = lay(R"J(["m", "1", "22", "333"])J");
  ASSERT_EQ(col.items.runs.size(), 3u);
  const auto& r = col.items.runs;
  EXPECT_LT(r[0].y, r[1].y);
  EXPECT_LT(r[1].y, r[2].y);
  EXPECT_GT(r[0].x, r[1].x);  // centred: the narrower text starts further right
  EXPECT_GT(r[1].x, r[2].x);

  MathLayout grid = lay(R"J(["m", "a", "b", "c", "d"])J");
  ASSERT_EQ(grid.items.runs.size(), 4u);
  const auto& g = grid.items.runs;
  EXPECT_FLOAT_EQ(g[0].y, g[1].y);
  EXPECT_FLOAT_EQ(g[2].y, g[3].y);
  EXPECT_LT(g[0].y, g[2].y);
  EXPECT_LT(g[0].x, g[1].x);
  EXPECT_NEAR(g[0].x, g[2].x, 1.0f);
  EXPECT_NEAR(g[1].x, g[3].x, 1.0f);
}

TEST(MathLayout, GlyphsTheFontLacksAreListed) {
  const struct { const char* tree; std::vector<char32_t> missing; } rows[] = {
      {R"J(["i", "𝑥"])J", {U'𝑥'}},  // beyond 16-bit glyph codes
      {R"J(["o", "⨏"])J", {U'⨏'}},   // no such glyph in the face
      {R"J(["g", [["t", "a\tb\n"], ["n", "2\t"]]])J", {U'\t', U'\n'}},
      {R"J(["g", [["i", "x"], ["o", "="], ["n", "1"]]])J", {}},
  };
  for (const auto& r : rows) {
    MathLayout l = lay(r.tree);
    EXPECT_EQ(l.missing, r.missing) << r.tree;
    for (const MathGlyphRun& run : l.items.runs)
      for (char c : run.text) EXPECT_GE(static_cast<unsigned char>(c), 0x20) << r.tree;
  }
  // a family the lookup does not have: every glyph of it is lacking
  MathFonts no_italic = [](std::string_view family, float size) {
    return family == kMathItalicFamily ? nullptr : test_math_fonts()(family, size);
  };
  MathLayout l = math_layout(no_italic, 0, parse(R"J(["g", [["i", "x"], ["i", "ab"]]])J"), MathStyle{});
  EXPECT_EQ(l.missing, std::vector<char32_t>{U'x'});
  EXPECT_FALSE(math_layout(nullptr, 0, parse(R"J(["i", "x"])J"), MathStyle{}).missing.empty());
}

TEST(MathLayout, AnyTreeOrSizeIsSafe) {
  const char* bad[] = {
      R"J(["i"])J",          R"J(["i", 1])J",        R"J(["x", "1"])J",
      R"J([])J",             R"J("x")J",             R"J(["f", ["n", "1"]])J",
      R"J(["g", [5, ["i", "x"]]])J", R"J(["m", "a", "b", "c", "d", "e"])J", R"J(["L", "∫", "a", null])J",
      R"J(["s"])J",          R"J(["d", "(", "x", ")"])J",
  };
  for (const char* tree : bad) {
    MathLayout l = lay(tree);
    EXPECT_TRUE(l.malformed) << tree;
    EXPECT_TRUE(std::isfinite(l.width) && std::isfinite(l.ascent) && std::isfinite(l.descent)) << tree;
  }
  // well-formed parts beside a malformed one are still laid out
  EXPECT_EQ(lay(R"J(["g", [["i", "x"], ["q"]]])J").items.runs.size(), 1u);

  // as deep as the tree check accepts, and far deeper, without recursing without bound
  const MathFonts fonts = test_math_fonts();
  EXPECT_FALSE(math_layout(fonts, 0, nested_groups(32), MathStyle{}).malformed);
  EXPECT_TRUE(math_layout(fonts, 0, nested_groups(33), MathStyle{}).malformed);
  MathLayout deep = math_layout(fonts, 0, nested_groups(10000), MathStyle{});
  EXPECT_TRUE(deep.malformed);
  EXPECT_EQ(deep.width, 0);

  EXPECT_NEAR(lay(R"J(["s", 1e300])J").width, 16 * kSize, 1e-3);
  EXPECT_NEAR(lay(R"J(["g", [["s", -1e300], ["i", "x"]]])J").width, 0, 1e-3);

  for (float size : {0.0f, -1.0f, std::nanf(""), std::numeric_limits<float>::infinity()}) {
    MathLayout l = lay(R"J(["i", "x"])J", size);
    EXPECT_EQ(l.width, 0) << size;
    EXPECT_TRUE(l.items.runs.empty()) << size;
  }
  math_paint(nullptr, 0, 0, lay(R"J(["i", "x"])J").items, 0);
}

}  // namespace
}  // namespace ko::desktop
