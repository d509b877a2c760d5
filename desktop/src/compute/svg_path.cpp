// Path values of the figure text pass (see svg_path.h). Far-reaching
// polylines are clipped by the Liang-Barsky method in exact rational
// arithmetic: in doubles, M-1e20,0 L1e20,0 loses the window's 4000 against
// 1e20 and collapses to a point, and M-1e308,0 L1e308,0 overflows to NaN.
#include "compute/svg_path.h"

#include <gmpxx.h>

#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "compute/svg_text.h"
#include "py/float_text.h"
#include "py/value.h"

namespace ko::desktop {

namespace {

constexpr double kClipTrigger = 3000.0;

// A path read into commands: letters[i] owns args[starts[i] .. starts[i+1]).
struct PathCommands {
  std::vector<char> letters;
  std::vector<size_t> starts;
  std::vector<double> args;
  bool readable = true;  // every number read, finite, and after a command

  size_t arg_end(size_t command) const {
    return command + 1 < starts.size() ? starts[command + 1] : args.size();
  }
};

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

PathCommands read_path(std::string_view d) {
  PathCommands path;
  size_t start = 0;
  bool in_number = false;
  auto end_number = [&](size_t at) {
    if (!in_number) return;
    in_number = false;
    std::optional<double> v = parse_decimal_literal(d.substr(start, at - start));
    if (!path.letters.empty() && v && std::isfinite(*v))
      path.args.push_back(*v);
    else
      path.readable = false;
  };
  auto extend_number = [&](size_t at) {
    if (!in_number) start = at, in_number = true;
  };
  for (size_t i = 0; i < d.size(); ++i) {
    char c = d[i];
    if (c == 'e' || c == 'E') {
      extend_number(i);
    } else if (is_ascii_letter(c)) {
      end_number(i);
      path.letters.push_back(c);
      path.starts.push_back(path.args.size());
    } else if (c == ' ' || c == ',') {
      end_number(i);
    } else if (c == '-' && in_number && d[i - 1] != 'e' && d[i - 1] != 'E') {
      end_number(i);
      extend_number(i);
    } else {
      extend_number(i);
    }
  }
  end_number(d.size());
  return path;
}

// Absolute "M"/"L" pairs only, every number read.
bool is_plain_polyline(const PathCommands& path) {
  if (!path.readable) return false;
  for (size_t c = 0; c < path.letters.size(); ++c) {
    if (path.letters[c] != 'M' && path.letters[c] != 'L') return false;
    if ((path.arg_end(c) - path.starts[c]) % 2 != 0) return false;
  }
  return true;
}

struct Point {
  double x, y;
  bool operator==(const Point&) const = default;
};

bool inside(Point p) {
  return p.x >= kClipLeft && p.x <= kClipRight && p.y >= kClipTop && p.y <= kClipBottom;
}

// Both ends beyond the same edge: every method drops such a segment.
bool wholly_beyond_one_edge(Point a, Point b) {
  return (a.x < kClipLeft && b.x < kClipLeft) || (a.x > kClipRight && b.x > kClipRight) ||
         (a.y < kClipTop && b.y < kClipTop) || (a.y > kClipBottom && b.y > kClipBottom);
}

// Liang-Barsky on exact rationals (every finite double is one), so an end on
// an edge lands on the edge's value itself; the ends are then rounded to the
// nearest doubles.
std::optional<std::pair<Point, Point>> clip_exactly(Point a, Point b) {
  const mpq_class x0(a.x), y0(a.y);
  const mpq_class dx = mpq_class(b.x) - x0, dy = mpq_class(b.y) - y0;
  const mpq_class edges[4][2] = {{-dx, x0 - mpq_class(kClipLeft)},
                                 {dx, mpq_class(kClipRight) - x0},
                                 {-dy, y0 - mpq_class(kClipTop)},
                                 {dy, mpq_class(kClipBottom) - y0}};
  mpq_class t0(0), t1(1);
  for (const auto& [p, q] : edges) {
    int side = sgn(p);
    if (side == 0) {
      if (sgn(q) < 0) return std::nullopt;
      continue;
    }
    mpq_class r = q / p;
    if (side < 0) {
      if (r > t1) return std::nullopt;
      if (r > t0) t0 = r;
    } else {
      if (r < t0) return std::nullopt;
      if (r < t1) t1 = r;
    }
  }
  auto at = [&](const mpq_class& t) {
    return Point{rational_to_double(mpq_class(x0 + t * dx)), rational_to_double(mpq_class(y0 + t * dy))};
  };
  return std::pair{at(t0), at(t1)};
}

std::optional<std::pair<Point, Point>> clip_segment(Point a, Point b) {
  if (inside(a) && inside(b)) return std::pair{a, b};
  if (wholly_beyond_one_edge(a, b)) return std::nullopt;
  return clip_exactly(a, b);
}

void append_point(char letter, Point p, std::string& out) {
  out += letter;
  append_formatted_number(p.x, out);
  out += ',';
  append_formatted_number(p.y, out);
  out += ' ';
}

// Walks the pairs keeping the previous point and a pen: a visible piece
// that starts where the last one ended continues with "L", otherwise it
// starts with "M".
void append_clipped_polyline(const PathCommands& path, std::string& out) {
  const size_t mark = out.size();
  std::optional<Point> previous;
  bool pen_down = false;
  Point last_written{};
  for (size_t c = 0; c < path.letters.size(); ++c) {
    const size_t first = path.starts[c], end = path.arg_end(c);
    for (size_t k = first; k + 1 < end; k += 2) {
      const Point point{path.args[k], path.args[k + 1]};
      const bool segment = previous && (path.letters[c] == 'L' || k > first);
      if (!segment) {
        pen_down = false;
        if (inside(point)) {
          append_point('M', point, out);
          pen_down = true;
          last_written = point;
        }
      } else if (auto piece = clip_segment(*previous, point)) {
        if (!(pen_down && piece->first == last_written)) append_point('M', piece->first, out);
        append_point('L', piece->second, out);
        pen_down = true;
        last_written = piece->second;
      }
      previous = point;
    }
  }
  while (out.size() > mark && out.back() == ' ') out.pop_back();
  if (out.size() == mark) out += "M0,0";
}

}  // namespace

void append_rewritten_path(std::string_view d, std::string& out) {
  const PathCommands path = read_path(d);
  if (!is_plain_polyline(path)) {
    append_rewritten_numbers(d, out);
    return;
  }
  bool far = false;
  for (double v : path.args) far = far || std::fabs(v) > kClipTrigger;
  if (!far) {
    out += d;
    return;
  }
  append_clipped_polyline(path, out);
}

std::string svg_rewrite_path(std::string_view d) {
  std::string out;
  append_rewritten_path(d, out);
  return out;
}

}  // namespace ko::desktop
