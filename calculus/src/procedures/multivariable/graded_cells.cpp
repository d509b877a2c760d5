// Cells graded toward a point where the integrand is not smooth, for a
// check's reference: the parts of the box about the point, their layers of
// cells, each cell's rules of two orders and the rule of |F|.
#include "procedures/multivariable/graded_cells.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "procedures/multivariable/digits_probe.h"
#include "procedures/numerical/cubature.h"
#include "py/containers.h"
#include "py/value.h"

namespace ko::calculus {

namespace {

// The orders of each cell's rules, a rectangle's and a box's: the
// reference is the higher, where the lower agrees with it. A box's cell
// costs the cube of its order.
struct CellOrders {
  int64_t low, high;
};
constexpr CellOrders kRectangleOrders{10, 14};
constexpr CellOrders kBoxOrders{8, 11};
// The share of the parts below which a layer ends the grading, far below
// the check's tolerance: the box left at the point is then taken whole.
constexpr double kLeftShare = 0x1p-50;
// The layers at most within the part's shortest side, where a share that
// falls by 2^-2 a layer at the least passes kLeftShare within 25, and
// between it and its longest.
constexpr int kMostLayers = 40;
constexpr int kMostWideLayers = 64;
constexpr double kAgreement = 1e-12;

using Sides = std::vector<std::pair<double, double>>;

// The order-n rule of g over the cell.
Result<double> cell_rule(const PyObj& g, const Sides& cell, int64_t n) {
  const PyObj order = PyObj::integer(n);
  auto side = [&](size_t i) { return py_tuple_new({PyObj::flt(cell[i].first), PyObj::flt(cell[i].second)}); };
  if (cell.size() == 3) {
    KO_TRY(PyObj v, gl_rule3(g, py_tuple_new({side(0), side(1), side(2)}), order));
    return py_to_float(v);
  }
  KO_TRY(PyObj v, gl_rule2(g, PyObj::flt(cell[0].first), PyObj::flt(cell[0].second),
                           const_fn(PyObj::flt(cell[1].first)), const_fn(PyObj::flt(cell[1].second)), order));
  return py_to_float(v);
}

// The rules over the cells taken so far: of F at both orders, and the
// size of each cell's lower one (the parts' size, as the cells tell it).
struct CellSums {
  std::vector<double> low, high, size;
};

// A part of the box about the point: along each of the point's axes from
// the point to one end of its side (`from`, `to`), along the others the
// whole side.
struct Part {
  Sides ends;
};

// The cell of a part between the distances `inner` and `outer` from the
// point along the axes of `outer_axes` (a mask over the point's axes), and
// within `inner` of it along the point's other axes, each cut off at the
// part's end; nothing where an axis of the mask ends within `inner`.
std::optional<Sides> cell_of(const Part& part, const std::vector<bool>& on_point, size_t outer_axes, double inner,
                             double outer) {
  Sides cell;
  size_t bit = 0;
  for (size_t i = 0; i < part.ends.size(); ++i) {
    const auto [from, to] = part.ends[i];
    if (!on_point[i]) {
      cell.emplace_back(from, to);
      continue;
    }
    const double length = std::fabs(to - from), toward = to > from ? 1.0 : -1.0;
    const bool out = (outer_axes >> bit++) & 1;
    if (out && length <= inner) return std::nullopt;
    const double a = from + toward * (out ? inner : 0.0), b = from + toward * std::min(out ? outer : inner, length);
    cell.emplace_back(std::min(a, b), std::max(a, b));
  }
  return cell;
}

// The least and the largest length of a part along the point's axes.
std::pair<double, double> lengths_of(const Part& part, const std::vector<bool>& on_point) {
  double least = INFINITY, most = 0;
  for (size_t i = 0; i < part.ends.size(); ++i) {
    if (!on_point[i]) continue;
    const double length = std::fabs(part.ends[i].second - part.ends[i].first);
    least = std::min(least, length);
    most = std::max(most, length);
  }
  return {least, most};
}

// The parts of the box about the point, each side that reaches past it.
std::vector<Part> parts_about(const Sides& sides, const RootPoint& point) {
  std::vector<Part> parts = {Part{}};
  for (size_t i = 0; i < sides.size(); ++i) {
    std::vector<Part> next;
    for (const Part& p : parts) {
      if (!point.axes[i]) {
        Part q = p;
        q.ends.push_back(sides[i]);
        next.push_back(std::move(q));
        continue;
      }
      const double at = point.at[i].get_d();
      for (const double end : {sides[i].first, sides[i].second}) {
        if (end == at) continue;
        Part q = p;
        q.ends.emplace_back(at, end);
        next.push_back(std::move(q));
      }
    }
    parts = std::move(next);
  }
  return parts;
}

class Grading {
 public:
  Grading(const PyObj& F, size_t axes) : F_(F), orders_(axes == 3 ? kBoxOrders : kRectangleOrders) {}

  // The rules over one cell added to the sums; the size of its value
  // returned.
  Result<double> add(const Sides& cell) {
    KO_TRY(double low, cell_rule(F_, cell, orders_.low));
    KO_TRY(double high, cell_rule(F_, cell, orders_.high));
    sums_.low.push_back(low);
    sums_.high.push_back(high);
    sums_.size.push_back(std::fabs(low));
    return std::fabs(low);
  }

  // A part's layers toward the point, each between two distances from it
  // a factor 2 apart: from its longest side in, past its shortest, until
  // a layer holds less than kLeftShare of the parts so far; then the box
  // left at the point. A cell of a layer lies about as far from the point
  // as it is wide, however long the part's sides are beside each other.
  Status part(const Part& part, const std::vector<bool>& on_point, size_t point_axes) {
    const auto [least, most] = lengths_of(part, on_point);
    double inner = least;
    while (inner < most) inner *= 2;
    for (int layer = 0; layer < kMostLayers + kMostWideLayers; ++layer) {
      const double outer = inner;
      inner = outer / 2;
      double layer_size = 0;
      for (size_t mask = 1; mask < (size_t(1) << point_axes); ++mask) {
        const std::optional<Sides> cell = cell_of(part, on_point, mask, inner, outer);
        if (!cell) continue;
        KO_TRY(double size, add(*cell));
        layer_size += size;
      }
      if (inner < least && layer_size <= kLeftShare * fsum_doubles(sums_.size)) break;
    }
    KO_TRY(double rest, add(*cell_of(part, on_point, 0, inner, inner)));
    (void)rest;
    return {};
  }

  const CellSums& sums() const { return sums_; }

 private:
  PyObj F_;
  CellOrders orders_;
  CellSums sums_;
};

}  // namespace

std::optional<std::pair<double, double>> graded_toward_point(const PyObj& F, const std::vector<PyObj>& bounds,
                                                             const RootPoint& point) {
  const size_t n = bounds.size() / 2;
  if ((n != 2 && n != 3) || point.axes.size() != n || point.at.size() != n) return std::nullopt;
  Sides sides;
  for (size_t i = 0; i < n; ++i) {
    Result<double> lo = py_to_float(bounds[2 * i]), hi = py_to_float(bounds[2 * i + 1]);
    if (!lo.ok() || !hi.ok()) return std::nullopt;
    sides.emplace_back(*lo, *hi);
  }
  const size_t point_axes = size_t(std::count(point.axes.begin(), point.axes.end(), true));
  if (point_axes == 0) return std::nullopt;
  Grading grading(F, n);
  for (const Part& part : parts_about(sides, point))
    if (!grading.part(part, point.axes, point_axes).ok()) return std::nullopt;
  const CellSums& sums = grading.sums();
  const double low = fsum_doubles(sums.low), high = fsum_doubles(sums.high), size = fsum_doubles(sums.size);
  if (!std::isfinite(high) || !std::isfinite(size)) return std::nullopt;
  if (!(std::fabs(high - low) <= kAgreement * std::max(std::fabs(high), 1e-3 * size))) return std::nullopt;
  return std::pair{high, size};
}

Result<std::optional<PyObj>> graded_residual(const PyObj& e, const PyObj& names, const std::vector<PyObj>& bounds,
                                             const RootPoint& point, const PyObj& got) {
  KO_TRY(PyObj F, compile_holding_digits(e, names, bounds));
  const std::optional<std::pair<double, double>> reference = graded_toward_point(F, bounds, point);
  if (!reference) return std::optional<PyObj>();
  KO_TRY(PyObj residual, cubature_residual(got, PyObj::flt(reference->first), PyObj::flt(reference->second), 1e-10));
  return std::optional<PyObj>(std::move(residual));
}

}  // namespace ko::calculus
