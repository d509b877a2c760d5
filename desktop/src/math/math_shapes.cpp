// Stretchy fences and the radical as polylines. Each shape is drawn for its
// opening form and mirrored for the closing one. Sharp corners are split
// into separate strokes: a thick polyline mitres a sharp corner into a
// spike that would leave the shape's box.
#include "math/math_shapes.h"

#include <algorithm>

namespace ko::desktop {

namespace {

constexpr int kCurveSteps = 12;

struct FenceName {
  std::string_view text;
  Fence fence;
};

constexpr FenceName kFences[] = {
    {"(", {FenceShape::Paren, true}},      {")", {FenceShape::Paren, false}},
    {"[", {FenceShape::Bracket, true}},    {"]", {FenceShape::Bracket, false}},
    {"{", {FenceShape::Brace, true}},      {"}", {FenceShape::Brace, false}},
    {"|", {FenceShape::Bar, true}},        {"‖", {FenceShape::DoubleBar, true}},
    {"⟨", {FenceShape::Angle, true}},      {"⟩", {FenceShape::Angle, false}},
    {"⌊", {FenceShape::Floor, true}},      {"⌋", {FenceShape::Floor, false}},
    {"⌈", {FenceShape::Ceil, true}},       {"⌉", {FenceShape::Ceil, false}},
};

// Builds one polyline in the items' point list.
class Pen {
 public:
  Pen(MathItems& items, float thickness) : items_(items), first_(items.points.size()), thickness_(thickness) {}
  ~Pen() {
    size_t count = items_.points.size() - first_;
    if (count >= 2)
      items_.strokes.push_back({thickness_, static_cast<uint32_t>(first_), static_cast<uint32_t>(count)});
    else
      items_.points.resize(first_);
  }
  Pen& to(ImVec2 p) {
    items_.points.push_back(p);
    return *this;
  }
  // A quadratic curve from the last point through the pull of ctrl to end.
  Pen& curve(ImVec2 ctrl, ImVec2 end) {
    ImVec2 start = items_.points.back();
    for (int i = 1; i <= kCurveSteps; ++i) {
      float t = static_cast<float>(i) / kCurveSteps, u = 1 - t;
      items_.points.push_back(ImVec2(u * u * start.x + 2 * u * t * ctrl.x + t * t * end.x,
                                     u * u * start.y + 2 * u * t * ctrl.y + t * t * end.y));
    }
    return *this;
  }

 private:
  MathItems& items_;
  size_t first_;
  float thickness_;
};

void add_opening_fence(MathItems& items, FenceShape shape, float xa, float xb, float top, float bottom,
                       float thickness) {
  float mid = (top + bottom) / 2, xm = (xa + xb) / 2;
  switch (shape) {
    case FenceShape::Paren:
      // the control point lies so far left that the curve's middle touches xa
      Pen(items, thickness).to({xb, top}).curve({2 * xa - xb, mid}, {xb, bottom});
      break;
    case FenceShape::Bracket:
      Pen(items, thickness).to({xb, top}).to({xa, top}).to({xa, bottom}).to({xb, bottom});
      break;
    case FenceShape::Brace: {
      float r = std::min(xb - xa, (bottom - top) / 4);
      Pen(items, thickness).to({xb, top}).curve({xm, top}, {xm, top + r}).to({xm, mid - r}).curve({xm, mid}, {xa, mid});
      Pen(items, thickness).to({xa, mid}).curve({xm, mid}, {xm, mid + r}).to({xm, bottom - r}).curve({xm, bottom}, {xb, bottom});
      break;
    }
    case FenceShape::Bar:
      Pen(items, thickness).to({xm, top}).to({xm, bottom});
      break;
    case FenceShape::DoubleBar: {
      float inset = 0.15f * (xb - xa);
      Pen(items, thickness).to({xa + inset, top}).to({xa + inset, bottom});
      Pen(items, thickness).to({xb - inset, top}).to({xb - inset, bottom});
      break;
    }
    case FenceShape::Angle:
      Pen(items, thickness).to({xb, top}).to({xa, mid});
      Pen(items, thickness).to({xa, mid}).to({xb, bottom});
      break;
    case FenceShape::Floor:
      Pen(items, thickness).to({xa, top}).to({xa, bottom}).to({xb, bottom});
      break;
    case FenceShape::Ceil:
      Pen(items, thickness).to({xb, top}).to({xa, top}).to({xa, bottom});
      break;
  }
}

}  // namespace

std::optional<Fence> stroked_fence(std::string_view text) {
  for (const FenceName& f : kFences)
    if (f.text == text) return f.fence;
  return std::nullopt;
}

float fence_width(FenceShape shape, float size) {
  switch (shape) {
    case FenceShape::Paren: return 0.30f * size;
    case FenceShape::Brace: return 0.36f * size;
    case FenceShape::Angle: return 0.30f * size;
    case FenceShape::Bar: return 0.12f * size;
    case FenceShape::DoubleBar: return 0.30f * size;
    case FenceShape::Bracket:
    case FenceShape::Floor:
    case FenceShape::Ceil: return 0.26f * size;
  }
  return 0.3f * size;
}

void add_fence(MathItems& items, Fence fence, float x0, float width, float top, float bottom, float thickness) {
  // the stroke stays inside the fence's box: its centre line keeps half the thickness away
  float half = thickness / 2;
  float xa = x0 + half, xb = std::max(xa, x0 + width - half);
  size_t first = items.points.size();
  add_opening_fence(items, fence.shape, xa, xb, top + half, bottom - half, thickness);
  if (!fence.opening)
    for (size_t i = first; i < items.points.size(); ++i) items.points[i].x = xa + xb - items.points[i].x;
}

void add_radical(MathItems& items, float bar_x, float bar_end, float top, float bottom, float size,
                 float thickness) {
  float tick_y = bottom - std::min(0.45f * (bottom - top), 0.5f * size);
  ImVec2 foot(bar_x - 0.23f * size, bottom);
  Pen(items, thickness).to({bar_x - 0.55f * size, tick_y + 0.08f * size}).to({bar_x - 0.41f * size, tick_y}).to(foot);
  Pen(items, thickness).to(foot).to({bar_x, top}).to({bar_end, top});
}

void add_polyline(MathItems& items, std::initializer_list<ImVec2> points, float thickness) {
  Pen pen(items, thickness);
  for (ImVec2 p : points) pen.to(p);
}

}  // namespace ko::desktop
