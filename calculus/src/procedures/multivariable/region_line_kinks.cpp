// A region cut along the lines where its integrand kinks, and its smooth
// subregions summed over the unit square (see region_line_kinks.h).
//
// A line L = 0 with L = c0 + c1 x + c2 y is linear in y, so over an
// x-slice its sign on the region's vertical segment at x lies between its
// signs on the two ends of the segment: L(x, g1(x)) and L(x, g2(x)). The
// slices are therefore cut where those functions of x change sign (where
// the line meets a curve) and where two lines' heights h = -(c0 + c1 x)/c2
// meet; on each slice a line crosses the inside exactly where its signs at
// the curves differ, and the lines crossing it keep their order.
#include "procedures/multivariable/region_line_kinks.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "mp/ball.h"
#include "procedures/multivariable/linear_kinks.h"
#include "procedures/multivariable/strip_kinks.h"
#include "procedures/poly_helpers.h"
#include "py/ops.h"
#include "py/sym_bridge.h"
#include "sym/expr.h"
#include "sym/subs_expand.h"
#include "sym/values.h"

namespace ko::calculus {

namespace {

using sym::Expr;

// The most subregions the region is cut into: each adds the integrand once
// more to what the rules evaluate.
constexpr size_t kMostSubregions = 64;

Expr rational(mpq_class q) {
  q.canonicalize();
  return sym::sym_rational(std::move(q));
}

// c0 + c1 x + c2 y.
Expr line_expr(const KinkLine& l) {
  return sym::sym_canonical_sum({rational(l[0]), sym::sym_canonical_product({rational(l[1]), sym::sym_symbol("x")}),
                                 sym::sym_canonical_product({rational(l[2]), sym::sym_symbol("y")})});
}

// The height y = h(x) of a line that is no vertical one (c2 != 0).
Expr height_of(const KinkLine& l) {
  return sym::sym_canonical_sum(
      {rational(-l[0] / l[2]), sym::sym_canonical_product({rational(-l[1] / l[2]), sym::sym_symbol("x")})});
}

bool definite(BallSign s) { return s == BallSign::Positive || s == BallSign::Negative; }

int sign_int(BallSign s) { return s == BallSign::Positive ? 1 : s == BallSign::Negative ? -1 : 0; }

// The functions of x whose zeros cut [a, b], in order: for each line i,
// L_i on the lower curve (2 i) and on the upper (2 i + 1); then, for each
// pair of lines that both have heights, the difference of their heights.
struct SliceFunctions {
  std::vector<Expr> gs;
  std::vector<std::pair<size_t, size_t>> pairs;  // the lines of gs[2 n + k]
};

SliceFunctions slice_functions(const std::vector<KinkLine>& lines, const Expr& g1, const Expr& g2) {
  SliceFunctions out;
  for (const KinkLine& l : lines) {
    const Expr L = line_expr(l);
    for (const Expr& g : {g1, g2}) {
      const sym::SubsPair on_curve[] = {{"y", g}};
      out.gs.push_back(sym::sym_subs(L, on_curve));
    }
  }
  for (size_t i = 0; i < lines.size(); ++i)
    for (size_t j = i + 1; j < lines.size(); ++j)
      if (lines[i][2] != 0 && lines[j][2] != 0) {
        out.gs.push_back(sym::sym_sub(height_of(lines[i]), height_of(lines[j])));
        out.pairs.emplace_back(i, j);
      }
  return out;
}

// The sign of h_i - h_j over a slice.
BallSign height_order(const SliceFunctions& fs, const std::vector<BallSign>& signs, size_t n, size_t i, size_t j) {
  for (size_t k = 0; k < fs.pairs.size(); ++k) {
    if (fs.pairs[k] == std::pair{i, j}) return signs[2 * n + k];
    if (fs.pairs[k] == std::pair{j, i}) {
      const BallSign s = signs[2 * n + k];
      return s == BallSign::Positive ? BallSign::Negative : s == BallSign::Negative ? BallSign::Positive : s;
    }
  }
  return BallSign::Unknown;
}

// A subregion of an x-slice: between the curves or line heights lo and hi,
// each line's sign all over it.
struct Subregion {
  Expr lo, hi;
  std::vector<int> signs;
};

PyErr err_crossing_unplaced() {
  return PyErr::value(
      "the integral did not settle numerically: the integrand is kinked along a line inside the region whose "
      "crossings with the curves cannot all be placed");
}

PyErr err_too_many_subregions() {
  return PyErr::value(
      "the integral did not settle numerically: the integrand is kinked along too many lines inside the region to be "
      "cut at each");
}

// The subregions of one slice, from the lower curve up; nothing where a
// sign they need is not held over the slice.
std::optional<std::vector<Subregion>> slice_subregions(const std::vector<KinkLine>& lines, const SliceFunctions& fs,
                                                       const std::vector<BallSign>& signs, const Expr& g1,
                                                       const Expr& g2) {
  const size_t n = lines.size();
  std::vector<size_t> crossing;
  std::vector<int> below(n), above(n);
  for (size_t i = 0; i < n; ++i) {
    const BallSign at_lower = signs[2 * i], at_upper = signs[2 * i + 1];
    if ((!definite(at_lower) && at_lower != BallSign::Zero) || (!definite(at_upper) && at_upper != BallSign::Zero))
      return std::nullopt;
    // A line that is a curve takes the sign it has at the other curve.
    below[i] = sign_int(at_lower != BallSign::Zero ? at_lower : at_upper);
    above[i] = sign_int(at_upper != BallSign::Zero ? at_upper : at_lower);
    if (below[i] * above[i] < 0) crossing.push_back(i);
  }
  bool ordered = true;
  std::sort(crossing.begin(), crossing.end(), [&](size_t i, size_t j) {
    const BallSign s = height_order(fs, signs, n, i, j);
    if (!definite(s)) ordered = false;
    return s == BallSign::Negative;
  });
  if (!ordered) return std::nullopt;
  std::vector<Expr> bounds = {g1};
  for (size_t i : crossing) bounds.push_back(height_of(lines[i]));
  bounds.push_back(g2);
  std::vector<Subregion> out;
  for (size_t k = 0; k + 1 < bounds.size(); ++k) {
    Subregion s{bounds[k], bounds[k + 1], below};
    for (size_t r = 0; r < k; ++r) s.signs[crossing[r]] = above[crossing[r]];
    out.push_back(std::move(s));
  }
  return out;
}

// The subregion's integrand over [0, 1]^2 times the slice's width: f with
// its bars written by its signs, y = lo + (hi - lo) y on the slice [p, q],
// moved onto [0, 1] in x, its kinks along x = c cut away where it has any.
PyResult subregion_on_unit_square(const PyObj& f, const std::vector<KinkLine>& lines, const Subregion& s,
                                  const mpq_class& p, const mpq_class& q) {
  const Expr written = sym::expr_of(signs_written_on_piece(f, lines, s.signs));
  const Expr width = sym::sym_sub(s.hi, s.lo);
  const sym::SubsPair along[] = {
      {"y", sym::sym_canonical_sum({s.lo, sym::sym_canonical_product({width, sym::sym_symbol("y")})})}};
  const PyObj on_strip = sym::value_from_sym(sym::sym_canonical_product({sym::sym_subs(written, along), width}));
  KO_TRY(PyObj lo, sym_value_from_rational(p));
  KO_TRY(PyObj hi, sym_value_from_rational(q));
  KO_TRY(std::optional<PyObj> cut, strip_cut_at_kinks(on_strip, lo, hi));
  if (cut) return std::move(*cut);
  KO_TRY(PyObj moved, moved_onto_unit(on_strip, sym_symbol_value("x"), p, q));
  KO_TRY(PyObj scale, sym_value_from_rational(q - p));
  return py_mul(scale, moved);
}

}  // namespace

namespace {

// Lines x = c alone cross no inside askew: the strip's own cut takes them.
bool any_askew(const std::optional<std::vector<KinkLine>>& lines) {
  return lines && std::any_of(lines->begin(), lines->end(), [](const KinkLine& l) { return l[2] != 0; });
}

}  // namespace

bool kinked_along_askew_lines(const PyObj& f) { return any_askew(kink_lines(f)); }

Result<std::optional<PyObj>> region_cut_at_line_kinks(const PyObj& f, const PyObj& g1, const PyObj& g2, const PyObj& a,
                                                      const PyObj& b) {
  using Cut = std::optional<PyObj>;
  const std::optional<std::vector<KinkLine>> lines = kink_lines(f);
  if (!any_askew(lines) || !g1.is(Kind::Expr) || !g2.is(Kind::Expr)) return Cut();
  const Expr& lower = sym::expr_of(g1);
  const Expr& upper = sym::expr_of(g2);
  const SliceFunctions fs = slice_functions(*lines, lower, upper);
  // Where a curve is no polynomial, a line meets it at a double near the
  // true place; the subregion between the curve and the line is there
  // as wide as the misplacement, so the area misplaced, and the value's
  // error, is its square: far below the doubles.
  KO_TRY(std::optional<SignedSlices> slices, slices_between_zeros(fs.gs, a, b));
  if (!slices) return Cut();
  std::vector<std::vector<Subregion>> cut;
  bool crossed = false;
  size_t subregions = 0;
  for (const std::vector<BallSign>& signs : slices->signs) {
    std::optional<std::vector<Subregion>> parts = slice_subregions(*lines, fs, signs, lower, upper);
    if (!parts) return err_crossing_unplaced();
    crossed = crossed || parts->size() > 1;
    subregions += parts->size();
    cut.push_back(std::move(*parts));
  }
  if (!crossed) return Cut();
  if (subregions > kMostSubregions) return err_too_many_subregions();
  PyObj sum = PyObj::integer(0);
  for (size_t k = 0; k < cut.size(); ++k)
    for (const Subregion& s : cut[k]) {
      KO_TRY(PyObj moved, subregion_on_unit_square(f, *lines, s, slices->ends[k], slices->ends[k + 1]));
      KO_TRY(sum, py_add(sum, moved));
    }
  return Cut(std::move(sum));
}

}  // namespace ko::calculus
