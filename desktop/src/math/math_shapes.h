// Shapes the typesetter strokes instead of taking from a font, so that they
// can take any height: stretchy fences and the radical sign.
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

// Adds a straight or bent line through the points.
void add_polyline(MathItems& items, std::initializer_list<ImVec2> points, float thickness);

}  // namespace ko::desktop
