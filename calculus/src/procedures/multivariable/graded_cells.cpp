// Cells graded toward a point where the integrand is not smooth, for a
// check's reference: the parts of the box about the point, their layers of
// cells, and each cell's rules at rising orders.
#include "procedures/multivariable/graded_cells.h"

#include <algorithm>
#include <array>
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

// The orders of each cell's rules, a rectangle's and a box's, in turn:
// the reference is the first after the lowest that agrees with the one
// before it. A box's cell costs the cube of its order; the third runs only
// where the first two do not agree (a base much steeper along one axis
// than another, x^2 + 4 y^2 + 9 z^2).
using CellOrders = std::array<int64_t, 3>;
constexpr CellOrders kRectangleOrders{10, 14, 18};
constexpr CellOrders kBoxOrders{7, 10, 13};
// The share of the parts below which a layer ends the grading, far below
// the check's tolerance: the box left at the point is then taken whole.
constexpr double kLeftShare = 0x1p-50;
// The layers at most within the part's shortest side, where a share that
// falls by 2^-2 a layer at the least passes kLeftShare within 25, and
// between it and its longest.
constexpr int kMostLayers = 40;
constexpr int kMostWideLayers = 64;
// How near two orders' sums must lie, of the larger of the value and a
// thousandth of the parts: a hundredth of the check's tolerance, which a
// reference that near never turns.
constexpr double kAgreement = 1e-11;
// The most nodes a higher order's rules over the cells may take, some
// tenth of the work ceiling: past that the check judges on the road's
// map.
constexpr double kMostNodes = 1.5e6;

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
  Grading(const PyObj& F, int64_t first) : F_(F), first_(first) {}

  // A part's cells, layer by layer toward the point, each between two
  // distances from it a factor 2 apart: from its longest side in, past its
  // shortest, until a layer holds less than kLeftShare of the parts so far
  // (by the first order's rules); then the box left at the point. A cell of
  // a layer lies about as far from the point as it is wide, however long
  // the part's sides are beside each other.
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
      if (inner < least && layer_size <= kLeftShare * fsum_doubles(sizes_)) break;
    }
    KO_TRY(double rest, add(*cell_of(part, on_point, 0, inner, inner)));
    (void)rest;
    return {};
  }

  // The sum of the cells' rules of order n, and of the sizes of the first
  // order's.
  Result<double> sum_at(int64_t n) const {
    if (n == first_) return fsum_doubles(values_);
    if (double(cells_.size()) * std::pow(double(n), double(cells_.front().size())) > kMostNodes)
      return PyErr::value("too many nodes");
    std::vector<double> values;
    for (const Sides& cell : cells_) {
      KO_TRY(double v, cell_rule(F_, cell, n));
      values.push_back(v);
    }
    return fsum_doubles(values);
  }
  double size() const { return fsum_doubles(sizes_); }

 private:
  // The cell kept, with its first order's rule; the size of that returned.
  Result<double> add(const Sides& cell) {
    KO_TRY(double v, cell_rule(F_, cell, first_));
    cells_.push_back(cell);
    values_.push_back(v);
    sizes_.push_back(std::fabs(v));
    return std::fabs(v);
  }

  PyObj F_;
  int64_t first_;
  std::vector<Sides> cells_;
  std::vector<double> values_, sizes_;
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
  const CellOrders& orders = n == 3 ? kBoxOrders : kRectangleOrders;
  Grading grading(F, orders[0]);
  for (const Part& part : parts_about(sides, point))
    if (!grading.part(part, point.axes, point_axes).ok()) return std::nullopt;
  const double size = grading.size();
  Result<double> before = grading.sum_at(orders[0]);
  for (size_t k = 1; k < orders.size() && before.ok(); ++k) {
    Result<double> value = grading.sum_at(orders[k]);
    if (!value.ok() || !std::isfinite(*value) || !std::isfinite(size)) return std::nullopt;
    if (std::fabs(*value - *before) <= kAgreement * std::max(std::fabs(*value), 1e-3 * size))
      return std::pair{*value, size};
    before = std::move(value);
  }
  return std::nullopt;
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
