// Stretchy fences, the radical and integral signs as polylines. Each fence
// is drawn for its opening form and mirrored for the closing one. Sharp
// corners are split into separate strokes: a thick polyline mitres a sharp
// corner into a spike that would leave the shape's box.
#include "math/math_shapes.h"

#include <algorithm>
#include <cmath>
#include <vector>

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

// A quadratic curve from the last point through the pull of ctrl to end.
void add_curve(std::vector<ImVec2>& path, ImVec2 ctrl, ImVec2 end) {
  ImVec2 start = path.back();
  for (int i = 1; i <= kCurveSteps; ++i) {
    float t = static_cast<float>(i) / kCurveSteps, u = 1 - t;
    path.push_back(ImVec2(u * u * start.x + 2 * u * t * ctrl.x + t * t * end.x,
                          u * u * start.y + 2 * u * t * ctrl.y + t * t * end.y));
  }
}

// A path drawn as with a broad pen held level: each segment is its own
// stroke, thick where the path runs down and thin where it runs across.
// Segments overlap a little at their joints so that no seam shows.
void add_pen_path(MathItems& items, const std::vector<ImVec2>& path, float thin, float thick) {
  for (size_t i = 1; i < path.size(); ++i) {
    ImVec2 a = path[i - 1], b = path[i];
    float dx = b.x - a.x, dy = b.y - a.y, len = std::sqrt(dx * dx + dy * dy);
    if (!(len > 0)) continue;
    float down = dy / len, t = thin + (thick - thin) * down * down;
    float ext = std::min(0.25f * t, 0.5f * len) / len;
    add_polyline(items, {ImVec2(a.x - dx * ext, a.y - dy * ext), ImVec2(b.x + dx * ext, b.y + dy * ext)}, t);
  }
}

// The point where the stem's line, extended beyond `from` away from `to`,
// reaches height y: the hooks leave the stem along its own direction.
ImVec2 along_stem(ImVec2 from, ImVec2 to, float y) {
  float k = (from.y - y) / (to.y - from.y);
  return ImVec2(from.x + (from.x - to.x) * k, y);
}

// One stroke: from the top terminal over the top hook, down the slanted
// stem, round the bottom hook to the bottom terminal; point-symmetric.
std::vector<ImVec2> integral_stroke(const IntegralGeometry& g, float centre) {
  const float r = g.hook, s = g.slant;
  const ImVec2 stem_top(centre + s, g.top + 1.25f * r), stem_bottom(centre - s, g.bottom - 1.25f * r);
  std::vector<ImVec2> path{ImVec2(centre + s + g.reach, g.top + 0.55f * r)};
  add_curve(path, ImVec2(path[0].x, g.top), ImVec2(centre + s + 0.6f * r, g.top));
  add_curve(path, along_stem(stem_top, stem_bottom, g.top), stem_top);
  path.push_back(stem_bottom);
  add_curve(path, along_stem(stem_bottom, stem_top, g.bottom), ImVec2(centre - s - 0.6f * r, g.bottom));
  add_curve(path, ImVec2(centre - s - g.reach, g.bottom), ImVec2(centre - s - g.reach, g.bottom - 0.55f * r));
  return path;
}

}  // namespace

std::optional<IntegralSign> stroked_integral(std::string_view symbol) {
  static constexpr struct {
    std::string_view text;
    IntegralSign sign;
  } kSigns[] = {
      {"∫", {1, false}}, {"∬", {2, false}}, {"∭", {3, false}},
      {"∮", {1, true}},  {"∯", {2, true}},  {"∰", {3, true}},
  };
  for (const auto& s : kSigns)
    if (s.text == symbol) return s.sign;
  return std::nullopt;
}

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

IntegralGeometry integral_geometry(IntegralSign sign, float top, float bottom, float size, float thickness) {
  IntegralGeometry g;
  g.sign = sign;
  g.sign.strokes = std::clamp(sign.strokes, 1, 3);
  g.top = top;
  g.bottom = bottom;
  const float height = std::max(bottom - top, 0.0f);
  g.hook = std::min(0.09f * height, 0.17f * size);
  g.slant = std::min(0.07f * height, 0.16f * size);
  g.reach = 1.15f * g.hook;
  g.thick = std::max(1.25f * thickness, 0.085f * size);
  g.thin = std::max(0.6f * thickness, 0.03f * size);
  g.step = g.reach + g.thick + 0.2f * size;
  const float spread = static_cast<float>(g.sign.strokes - 1) * g.step;
  if (sign.ring) {
    g.ring_rx = spread / 2 + 0.22f * size;
    g.ring_ry = 0.22f * size;
  }
  const float arm = g.slant + g.reach + g.thick / 2;  // stem middle to a terminal's outer edge
  const float ring_arm = sign.ring ? g.ring_rx - spread / 2 + g.thick / 2 : 0;
  g.first_stem = std::max(arm, ring_arm);
  g.width = 2 * g.first_stem + spread;
  return g;
}

float IntegralGeometry::clear_right_below(float y) const {
  const float last = first_stem + static_cast<float>(sign.strokes - 1) * step;
  const float stem_top = top + 1.25f * hook, stem_bottom = bottom - 1.25f * hook;
  float x;
  if (y < stem_top || !(stem_bottom > stem_top))
    x = last + slant + reach;
  else if (y <= stem_bottom)
    x = last + slant - 2 * slant * (y - stem_top) / (stem_bottom - stem_top);
  else
    x = last - slant;
  x += thick / 2;
  if (sign.ring && y <= (top + bottom) / 2 + ring_ry) x = std::max(x, width / 2 + ring_rx + thick / 2);
  return x;
}

void add_integral(MathItems& items, const IntegralGeometry& g, float x0) {
  for (int k = 0; k < g.sign.strokes; ++k) {
    std::vector<ImVec2> path = integral_stroke(g, x0 + g.first_stem + static_cast<float>(k) * g.step);
    add_pen_path(items, path, g.thin, g.thick);
  }
  if (!g.sign.ring) return;
  constexpr int kRingSteps = 48;
  Pen ring(items, (g.thin + g.thick) / 2);
  const float cx = x0 + g.width / 2, cy = (g.top + g.bottom) / 2;
  for (int i = 0; i <= kRingSteps; ++i) {
    float a = 6.2831853f * static_cast<float>(i) / kRingSteps;
    ring.to(ImVec2(cx + g.ring_rx * std::cos(a), cy + g.ring_ry * std::sin(a)));
  }
}

void add_polyline(MathItems& items, std::initializer_list<ImVec2> points, float thickness) {
  Pen pen(items, thickness);
  for (ImVec2 p : points) pen.to(p);
}

}  // namespace ko::desktop
