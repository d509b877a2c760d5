// The formula typesetter: a formula tree becomes positioned glyph runs and
// strokes in points, which the painter draws at any place on screen.
//
// The layout reads fonts through a lookup (family and size to a font), so the
// window passes its own font set and a headless caller passes fonts it built
// itself. Glyphs a font lacks are listed, never silently replaced.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "imgui.h"
#include "json/json.h"

namespace ko::desktop {

// Font families the typesetter asks for: upright formula text, one-letter
// identifiers, and running text.
inline constexpr std::string_view kMathFamily = "math";
inline constexpr std::string_view kMathItalicFamily = "math-italic";
inline constexpr std::string_view kProportionalFamily = "proportional";

// The font of a family for a size (any baked size; glyphs are scaled to the
// size asked for). Null when the family is not installed.
using MathFonts = std::function<ImFont*(std::string_view family, float size)>;

struct MathStyle {
  float size = 21.0f;       // font size of the formula, points
  float base_size = 21.0f;  // sets the weight of rules and strokes
  // running text: limits of every large operator and of lim beside it, not
  // under/over, and integral signs only somewhat taller than the text
  bool limits_beside = false;
};

// One run of glyphs in one font, its left end on its baseline at (x, y)
// relative to the layout's left end on its baseline (y grows downwards).
struct MathGlyphRun {
  ImFont* font = nullptr;
  float size = 0;
  float x = 0, y = 0;
  std::string text;  // UTF-8 without control characters
};

// A polyline of `count` points starting at `first` in MathItems::points.
struct MathStroke {
  float thickness = 1;
  uint32_t first = 0, count = 0;
};

struct MathItems {
  std::vector<MathGlyphRun> runs;
  std::vector<MathStroke> strokes;
  std::vector<ImVec2> points;  // relative to the layout's left end on its baseline
};

struct MathLayout {
  MathItems items;
  float width = 0, ascent = 0, descent = 0;  // points; height = ascent + descent
  float size = 0;                            // the style's size it was laid out at
  ImU32 ink = 0;                             // the colour it was laid out for
  std::vector<char32_t> missing;  // code points the chosen fonts lack, first seen first
  bool malformed = false;         // a node was not of the formula grammar (and was skipped)
};

// A space at least this wide (in em) separates the pieces of a formula: a
// long equation may break there, and an integral's integrand ends there.
inline constexpr double kWideSpaceEm = 0.99;

// Whether a node is a space node ["s", em] of at least kWideSpaceEm.
bool math_is_wide_space(const JsonValue& node);

// Lays a formula tree out. Any tree is safe: nodes outside the grammar are
// skipped and flag `malformed`, nesting deeper than the tree check allows
// is cut off, and a size that is not a positive number gives an empty layout.
MathLayout math_layout(const MathFonts& fonts, ImU32 ink, const JsonValue& node, const MathStyle& style);

// Paints laid-out items with their left end at x and their baseline at
// baseline_y, in the ink colour.
void math_paint(ImDrawList* painter, float x, float baseline_y, const MathItems& items, ImU32 ink);

}  // namespace ko::desktop
