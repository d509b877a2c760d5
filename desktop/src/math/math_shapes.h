// Shapes the typesetter strokes instead of taking from a font, so that they
// can take any height: stretchy fences, the radical sign and integral signs.
#pragma once

#include <optional>
#include <string_view>

#include "math/math_layout.h"

namespace ko::desktop {

enum class FenceShape { Paren, Bracket, Brace, Bar, DoubleBar, Angle, Floor, Ceil };

struct Fence {
  FenceShape shape;
  bool opening;  // opens to the right, as "(" does
};

// The stroked fence a fence text names; none for a text that is drawn as a glyph.
std::optional<Fence> stroked_fence(std::string_view text);

// Width of a stroked fence at a font size, points.
float fence_width(FenceShape shape, float size);

// Adds a fence within x0..x0+width and top..bottom (y grows downwards).
void add_fence(MathItems& items, Fence fence, float x0, float width, float top, float bottom, float thickness);

// Adds the radical sign whose bar starts at bar_x and runs on to bar_end at
// height top, with the sign reaching down to bottom; size scales its tick.
void add_radical(MathItems& items, float bar_x, float bar_end, float top, float bottom, float size,
                 float thickness);

// An integral sign of one to three strokes, with or without a ring across
// them (the contour integrals), spanning top..bottom (y grows downwards).
struct IntegralSign {
  int strokes = 1;
  bool ring = false;
};

// The integral sign a symbol text names; none for a symbol set as a glyph.
std::optional<IntegralSign> stroked_integral(std::string_view symbol);

// Where the parts of a stroked integral sign lie, relative to the sign's
// left end (x) and the baseline (y, growing downwards).
struct IntegralGeometry {
  IntegralSign sign;
  float top = 0, bottom = 0;
  float first_stem = 0;  // x of the first stroke's stem middle
  float slant = 0;       // half the stem's horizontal run
  float hook = 0;        // radius of the hooks at the stem's ends
  float reach = 0;       // horizontal distance from a stem end to its terminal
  float step = 0;        // distance between the stems of a multiple integral
  float thin = 0, thick = 0;  // stroke thickness across and along the stem
  float ring_rx = 0, ring_ry = 0;  // radii of the contour ring, when there is one
  float width = 0;       // of the whole sign's ink, strokes and ring included

  // The least x right of all ink at heights y and below.
  float clear_right_below(float y) const;
};

IntegralGeometry integral_geometry(IntegralSign sign, float top, float bottom, float size, float thickness);

// Adds the sign with its left end at x0.
void add_integral(MathItems& items, const IntegralGeometry& g, float x0);

// Adds a straight or bent line through the points.
void add_polyline(MathItems& items, std::initializer_list<ImVec2> points, float thickness);

}  // namespace ko::desktop
