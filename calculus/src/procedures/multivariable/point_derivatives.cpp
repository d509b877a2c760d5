// Derivatives of f(x, y) or f(x, y, z) at a point: one partial derivative,
// the gradient and its length, the directional derivative, the tangent plane
// and the Laplacian, at the point and along the direction as typed (0.3, not
// its double). Each derivative is exact (symbolic) and evaluated at the
// point; where an output combines several of them (the gradient's length, a
// dot product over |u|, the plane's constant, the Laplacian's sum) the
// combination is formed in balls and settled, since its terms may cancel
// and its rounding is to be the only one; a value that exact arithmetic
// finds 0 at the typed point is 0. The checks recompute every partial
// derivative from the input text alone: single ones with mp_partial_at,
// combinations by Taylor jets in balls along the axes.
#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "handwritten/calculus/calculus.h"
#include "mp/mpf.h"
#include "procedures/beyond_doubles.h"
#include "procedures/check.h"
#include "procedures/helpers.h"
#include "procedures/mp_partial.h"
#include "procedures/multivariable/ball_partials.h"
#include "procedures/multivariable/multivariable.h"
#include "procedures/poly_helpers.h"
#include "procedures/stable_sum.h"
#include "procedures/steps.h"
#include "py/containers.h"
#include "py/methods.h"
#include "py/numeric.h"
#include "py/ops.h"
#include "py/pyfmt.h"
#include "py/pymath.h"

namespace ko::calculus {

using namespace steps;

namespace {

// A List of `count` Ints: `order` at position i, 0 elsewhere.
PyObj orders_at(size_t count, size_t i, int64_t order) {
  std::vector<PyObj> orders;
  orders.reserve(count);
  for (size_t j = 0; j < count; ++j) orders.push_back(PyObj::integer(j == i ? order : 0));
  return py_list_new(std::move(orders));
}

// The exactly rounded sum of the squares of the items, each square rounded
// to a double first: zero also when every square underflows.
PyResult sum_of_squares(const std::vector<PyObj>& items) {
  std::vector<PyObj> squares;
  squares.reserve(items.size());
  for (const PyObj& c : items) {
    KO_TRY(PyObj sq, py_mul(c, c));
    squares.push_back(std::move(sq));
  }
  return py_fsum(py_list_new(std::move(squares)));
}

// The Euclidean length of a sequence of numbers: sqrt of the exactly rounded
// sum of the squares. Where squares overflow or fall below the normal range
// the plain sum is wrong (an infinite length, or one with few correct
// digits), so the items are scaled by the largest of them first.
PyResult euclidean_length(const PyObj& values) {
  KO_TRY(std::vector<PyObj> items, py_iterate(values));
  KO_TRY(PyObj plain, sum_of_squares(items));
  KO_TRY(double s, py_to_float(plain));
  if (std::isfinite(s) && (s >= DBL_MIN || s == 0.0)) {
    bool all_zero = true;
    for (const PyObj& c : items) all_zero = all_zero && py_eq(c, PyObj::integer(0));
    if (s != 0.0 || all_zero) return call_math("sqrt", plain);
  }
  std::vector<PyObj> sizes;
  sizes.reserve(items.size());
  for (const PyObj& c : items) {
    KO_TRY(PyObj a, py_abs(c));
    sizes.push_back(std::move(a));
  }
  const PyObj size_list[] = {py_list_new(std::move(sizes))};
  KO_TRY(PyObj largest, py_min_max(size_list, true));
  KO_TRY(double m, py_to_float(largest));
  if (!std::isfinite(m) || m == 0.0) return call_math("sqrt", plain);
  std::vector<PyObj> scaled;
  scaled.reserve(items.size());
  for (const PyObj& c : items) {
    KO_TRY(PyObj q, py_truediv(c, largest));
    scaled.push_back(std::move(q));
  }
  KO_TRY(PyObj unit_sum, sum_of_squares(scaled));
  KO_TRY(PyObj root, call_math("sqrt", unit_sum));
  return py_mul(largest, root);
}

// Value "the direction vector must not be zero" when the squares of u sum to
// zero in doubles.
Status require_nonzero_direction(const PyObj& u) {
  KO_TRY(std::vector<PyObj> items, py_iterate(u));
  KO_TRY(PyObj s, sum_of_squares(items));
  if (py_eq(s, PyObj::integer(0))) return PyErr::value("the direction vector must not be zero");
  return {};
}

// The first-order partial derivative in each of the point's variables,
// recomputed from the text: a List of Floats in the order of the names.
PyResult recomputed_gradient(const PyObj& inputs) {
  KO_TRY(PyObj p0, item(inputs, "p"));
  KO_TRY(PyObj names, parse_point(p0));
  const size_t n = items_of(names).size();
  std::vector<PyObj> expected;
  expected.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    KO_TRY(PyObj f, item(inputs, "f"));
    KO_TRY(PyObj p, item(inputs, "p"));
    KO_TRY(PyObj d, mp_partial_at(f, names, p, orders_at(n, i, 1)));
    KO_TRY(PyObj v, py_float(d));
    expected.push_back(std::move(v));
  }
  return py_list_new(std::move(expected));
}

// The text parsed again over the point's names, with the point as balls read
// it: what a check's jets start from.
struct TextAtPoint {
  PyObj e;
  BallPoint at;
};

Result<TextAtPoint> text_at_point(const PyObj& inputs, const PyObj& names) {
  KO_TRY(PyObj f, item(inputs, "f"));
  KO_TRY(PyObj p, item(inputs, "p"));
  KO_TRY(PyObj e, parse(f, names));
  KO_TRY(BallPoint at, ball_point(names, p));
  return TextAtPoint{std::move(e), std::move(at)};
}

// f parsed over the point's names, its exact first partial derivatives and
// their values at the point (a List of Floats in the order of the names; a
// value beyond the doubles infinite, for the combinations formed in balls).
struct GradientParts {
  PyObj names;
  PyObj e;
  std::vector<PyObj> partials;
  PyObj g;
};

// The values of the exact partial derivatives at the point, in g.
Status evaluate_gradient(GradientParts& parts, const PyObj& p) {
  std::vector<PyObj> components;
  components.reserve(parts.partials.size());
  for (const PyObj& d : parts.partials) {
    KO_TRY(PyObj v, at_point_settled_or_beyond(d, parts.names, p));
    components.push_back(std::move(v));
  }
  parts.g = py_list_new(std::move(components));
  return {};
}

// With `values` false, the parts before the values (g None), for a caller
// that may find them another way; with it true, each derivative is
// evaluated as it is taken, so the first that cannot be ends the call
// before the next is taken.
Result<GradientParts> gradient_parts(const PyObj& f, const PyObj& p, bool values = true) {
  KO_TRY(PyObj names, parse_point(p));
  KO_TRY(PyObj e, parse(f, names));
  KO_CHECK(defined_at_point(e, names, p));
  KO_TRY(PyObj table, sym_table());
  GradientParts parts{names, e, {}, PyObj::none()};
  std::vector<PyObj> components;
  for (const PyObj& name : items_of(names)) {
    KO_TRY(PyObj s, py_getitem(table, name));
    KO_TRY(PyObj d, sympy("diff", {e, s}));
    if (values) {
      KO_TRY(PyObj v, at_point_settled_or_beyond(d, names, p));
      components.push_back(std::move(v));
    }
    parts.partials.push_back(std::move(d));
  }
  if (values) parts.g = py_list_new(std::move(components));
  return parts;
}

}  // namespace

// ---- Partial derivative ----------------------------------------------------------

PyResult partial_derivative(PyArgs args) {
  const PyObj& f = args[0];
  const PyObj& var = args[1];
  const PyObj& p = args[2];
  KO_TRY(PyObj names, parse_point(p));
  KO_TRY(PyObj known, py_contains(names, var));
  if (!py_truth(known)) {
    KO_TRY(PyObj joined, method(py_str_new(", "), "join", {names}));
    KO_TRY(PyObj text, py_format(joined, ""));
    return PyErr::value("the variable must be one of " + str_of(text));
  }
  KO_TRY(PyObj e, parse(f, names));
  // f itself must be defined at the point, even where the derivative is.
  KO_CHECK(defined_at_point(e, names, p));
  KO_TRY(PyObj table, sym_table());
  KO_TRY(PyObj s, py_getitem(table, var));
  KO_TRY(PyObj d, sympy("diff", {e, s}));
  KO_TRY(PyObj v, at_point_shown(d, names, p));
  return dict({{"partial", std::move(v)}});
}

PyResult residual_partial_derivative(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(PyObj got, item(outputs, "partial"));
  KO_TRY(PyObj ftext, item(inputs, "f"));
  KO_TRY(PyObj p, item(inputs, "p"));
  KO_TRY(PyObj names, parse_point(p));
  KO_TRY(PyObj var, item(inputs, "var"));
  KO_TRY(PyObj order_names, parse_point(p));
  std::vector<PyObj> order;
  for (const PyObj& name : items_of(order_names)) order.push_back(PyObj::integer(py_eq(name, var) ? 1 : 0));
  KO_TRY(PyObj d, mp_partial_at(ftext, names, p, py_list_new(std::move(order))));
  KO_TRY(PyObj expected, py_float(d));
  return settled_residual(got, expected, 1e-11);
}

// ---- Gradient --------------------------------------------------------------------

namespace {

// The Euclidean length of a vector of balls, sqrt(v . v) taken as
// exp(log(v . v) / 2): an exact 0 where every item is one; Imprecise where
// the ball of v . v holds 0 and other values.
BallValue ball_norm(std::span<const Ball> v, uint64_t p) {
  std::vector<Ball> squares;
  squares.reserve(v.size());
  for (const Ball& b : v) squares.push_back(ball_mul(b, b, p));
  const Ball sum = ball_total(squares, p);
  if (ball_sign(sum) == BallSign::Zero) return sum;
  if (ball_sign(sum) != BallSign::Positive) return sym::BallIssue::Imprecise;
  std::optional<Ball> log = ball_apply(BallFn::Log, sum, p);
  if (!log) return sym::BallIssue::Imprecise;
  std::optional<Ball> root = ball_apply(BallFn::Exp, ball_div_ui(*log, 2, p), p);
  if (!root) return sym::BallIssue::Imprecise;
  return std::move(*root);
}

// [g_1, ..., g_n, |g|] in balls at p bits from the exact partial
// derivatives at the point, a component known to be 0 as an exact 0.
BallValues gradient_balls(const GradientParts& parts, const BallPoint& at, const KnownZeros& zero, uint64_t p) {
  BallValues v = ball_values_at(parts.partials, at, p);
  if (!v.ok()) return v;
  std::vector<Ball> g = std::move(v).value();
  for (size_t i = 0; i < g.size(); ++i) g[i] = zero_or(zero, i, std::move(g[i]), p);
  BallValue length = ball_norm(g, p);
  if (!length.ok()) return length.issue();
  g.push_back(std::move(length).value());
  return g;
}

// The gradient and its length where they settle together to normal doubles,
// or to 0 that the first balls or exact arithmetic show: the common case,
// the length that of the exact gradient rounded once. Nothing otherwise (a
// component beyond or below the normal doubles, one the balls cannot take),
// for the gradient to be formed component by component.
std::optional<PyObj> gradient_at_once(const GradientParts& parts, const PyObj& p) {
  Result<BallPoint> at = ball_point(parts.names, p);
  if (!at.ok()) return std::nullopt;
  const size_t n = parts.partials.size();
  sym::EvalResult<SettledValues, sym::BallIssue> v = settle_knowing_zeros(
      [&](uint64_t bits, const KnownZeros& zero) { return gradient_balls(parts, *at, zero, bits); },
      [&](size_t i) { return i < n && exactly_zero_at(parts.partials[i], parts.names, p); });
  if (!v.ok()) return std::nullopt;
  std::vector<PyObj> shown;
  bool all_zero = true;
  for (size_t i = 0; i <= n; ++i) {
    const double d = v.value().values[i] + 0.0;
    const bool zero = d == 0 && (i < n ? v.value().zero[i] : all_zero);
    if (!std::isfinite(d) || (std::fabs(d) < DBL_MIN && !zero)) return std::nullopt;
    all_zero = all_zero && zero;
    shown.push_back(PyObj::flt(d));
  }
  PyObj magnitude = shown.back();
  shown.pop_back();
  return dict({{"gradient", py_list_new(std::move(shown))}, {"magnitude", std::move(magnitude)}});
}

// The partial derivatives as outputs: a component beyond the doubles (past
// the largest, or below the smallest normal one and not 0) as its settled
// value, for the answer to refuse or note in words.
Result<std::vector<PyObj>> shown_gradient(const GradientParts& parts, const PyObj& p) {
  std::vector<PyObj> shown;
  for (size_t i = 0; i < parts.partials.size(); ++i) {
    const PyObj& c = items_of(parts.g)[i];
    const double v = c.as_float();
    if (std::isinf(v)) {
      KO_TRY(PyObj big, at_point_shown(parts.partials[i], parts.names, p));
      shown.push_back(std::move(big));
    } else {
      KO_TRY(PyObj small, shown_at_point(c, parts.partials[i], parts.names, p));
      shown.push_back(std::move(small));
    }
  }
  return shown;
}

// sqrt of the sum of the squares in big floats, for components beyond the
// doubles.
PyResult big_length(const std::vector<PyObj>& items) {
  constexpr uint64_t kBits = 128;
  BigFloat sum = BigFloat::from_si(0, kBits), square(kBits);
  for (const PyObj& c : items) {
    const std::optional<BigFloat> v = to_bigfloat(c);
    if (!v) return PyErr::type("a number is required");
    mpfr_sqr(square.get(), v->get(), MPFR_RNDN);
    mpfr_add(sum.get(), sum.get(), square.get(), MPFR_RNDN);
  }
  mpfr_sqrt(sum.get(), sum.get(), MPFR_RNDN);
  return output_value(sum);
}

}  // namespace

PyResult gradient_of(const PyObj& f, const PyObj& p) {
  KO_TRY(GradientParts parts, gradient_parts(f, p, false));
  if (std::optional<PyObj> at_once = gradient_at_once(parts, p)) return *at_once;
  KO_CHECK(evaluate_gradient(parts, p));
  KO_TRY(std::vector<PyObj> shown, shown_gradient(parts, p));
  const bool in_doubles = std::none_of(shown.begin(), shown.end(), is_beyond_doubles);
  PyObj g = py_list_new(shown);
  PyObj magnitude;
  if (in_doubles) {
    KO_TRY(magnitude, euclidean_length(g));
  }
  // A length past the doubles (components of 8.2e307 and 1.6e308) is taken
  // in big floats too.
  if (!in_doubles || !std::isfinite(magnitude.as_float())) {
    KO_TRY(magnitude, big_length(shown));
  }
  return dict({{"gradient", std::move(g)}, {"magnitude", std::move(magnitude)}});
}

PyResult gradient(PyArgs args) { return gradient_of(args[0], args[1]); }

PyResult residual_gradient(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(PyObj expected, recomputed_gradient(inputs));
  KO_TRY(PyObj got, item(outputs, "gradient"));
  KO_TRY(PyObj r1, settled_vector_residual(got, expected, 1e-11));
  KO_TRY(PyObj m, euclidean_length(expected));
  KO_TRY(PyObj got_m, item(outputs, "magnitude"));
  KO_TRY(PyObj r2, settled_residual(got_m, m, 1e-11));
  return max_or_zero(py_tuple_new({std::move(r1), std::move(r2)}));
}

// ---- Directional derivative ------------------------------------------------------

namespace {

// |u| from the components as typed, at p bits.
BallValue ball_length(std::span<const TypedNumber> u, uint64_t p) {
  std::vector<Ball> balls;
  balls.reserve(u.size());
  for (const TypedNumber& c : u) balls.push_back(c.ball(p));
  return ball_norm(balls, p);
}

// g . u / |u| at p bits for the partial derivatives g at the point, u as
// typed: formed in balls, where the products may cancel and the rounding of
// g, u or |u| to doubles would decide the digits shown.
BallValue ball_along(std::span<const Ball> g, std::span<const TypedNumber> u, uint64_t p) {
  std::vector<Ball> products;
  for (size_t i = 0; i < g.size() && i < u.size(); ++i) products.push_back(ball_mul(g[i], u[i].ball(p), p));
  BallValue length = ball_length(u, p);
  if (!length.ok()) return length;
  std::optional<Ball> per_length = ball_recip(length.value(), p);
  if (!per_length) return sym::BallIssue::Imprecise;
  return ball_mul(ball_total(products, p), *per_length, p);
}

// g . u / |u| for the exact partial derivatives g at the point, settled.
PyResult settled_along(const GradientParts& parts, const PyObj& p, std::span<const TypedNumber> u) {
  KO_TRY(BallPoint at, ball_point(parts.names, p));
  auto attempt = [&](uint64_t bits) -> BallValue {
    BallValues g = ball_values_at(parts.partials, at, bits);
    if (!g.ok()) return g.issue();
    return ball_along(g.value(), u, bits);
  };
  // g . u in exact arithmetic at the point and u as typed: 0 where the
  // products cancel exactly (sin(xy) at (1, 1) along (1, -1)).
  auto exact_zero = [&] {
    std::vector<PyObj> products;
    for (size_t i = 0; i < parts.partials.size() && i < u.size(); ++i) {
      Result<PyObj> ui = exact_rational(u[i].value());
      if (!ui.ok()) return false;
      Result<PyObj> product = py_mul(parts.partials[i], *ui);
      if (!product.ok()) return false;
      products.push_back(std::move(*product));
    }
    Result<PyObj> dot = symbolic_sum(products);
    return dot.ok() && exactly_zero_at(*dot, parts.names, p);
  };
  return settle_output(attempt, exact_zero, "the directional derivative");
}

}  // namespace

PyResult directional_derivative(PyArgs args) {
  const PyObj& f = args[0];
  const PyObj& p = args[1];
  const PyObj& u = args[2];
  KO_TRY(PyObj len_u, py_len(u));
  KO_TRY(PyObj len_p, py_len(p));
  if (!py_eq(len_u, len_p)) return PyErr::value("the direction needs as many components as the point");
  // The squares are doubles, so a direction whose squares all underflow
  // counts as zero too.
  KO_CHECK(require_nonzero_direction(u));
  KO_TRY(std::vector<TypedNumber> direction, typed_numbers_of(u));
  KO_TRY(GradientParts parts, gradient_parts(f, p));
  KO_TRY(PyObj value, settled_along(parts, p, direction));
  return dict({{"directional_derivative", std::move(value)}});
}

PyResult residual_directional_derivative(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(PyObj u, item(inputs, "u"));
  KO_TRY(std::vector<TypedNumber> direction, typed_numbers_of(u));
  KO_TRY(PyObj p, item(inputs, "p"));
  KO_TRY(PyObj names, parse_point(p));
  KO_TRY(TextAtPoint f, text_at_point(inputs, names));
  const size_t n = f.at.names.size();
  auto attempt = [&](uint64_t bits) -> BallValue {
    std::vector<Ball> g;
    for (size_t i = 0; i < n; ++i) {
      BallValue gi = ball_text_partial(f.e, f.at, first_order(n, i), bits);
      if (!gi.ok()) return gi;
      g.push_back(std::move(gi).value());
    }
    return ball_along(g, direction, bits);
  };
  KO_TRY(PyObj expected, settle_for_check(attempt));
  KO_TRY(PyObj got, item(outputs, "directional_derivative"));
  return settled_residual(got, expected, 1e-11);
}

// ---- Tangent plane ---------------------------------------------------------------

namespace {

// c = z0 - fx * x0 - fy * y0 from balls of the three values and the point
// as typed: near the plane through the origin the products cancel z0.
Ball plane_constant(const Ball& z0, const Ball& fx, const Ball& fy, const BallPoint& at, uint64_t p) {
  Ball c = ball_sub(z0, ball_mul(fx, at.coordinate(0, p), p), p);
  return ball_sub(c, ball_mul(fy, at.coordinate(1, p), p), p);
}

// f at (p[0], p[1]), read over ("x", "y"), as an output.
PyResult height_at(const PyObj& f, const PyObj& x0, const PyObj& y0) {
  KO_TRY(PyObj names, names_xy());
  KO_TRY(PyObj e, parse(f, names));
  return at_point_shown(e, names, py_tuple_new({x0, y0}));
}

const char* const kPlaneConstant = "the constant term c";

// c = f - f_x x - f_y y as an expression, to be taken at the point.
PyResult plane_constant_expr(const GradientParts& parts) {
  KO_TRY(PyObj x, sym_x());
  KO_TRY(PyObj y, sym_y());
  KO_TRY(PyObj along_x, py_mul(parts.partials[0], x));
  KO_TRY(PyObj along_y, py_mul(parts.partials[1], y));
  KO_TRY(PyObj c, py_sub(parts.e, along_x));
  return py_sub(c, along_y);
}

// [z0, fx, fy, c] in balls at p bits from f and its exact partial
// derivatives at the point, a value known to be 0 as an exact 0.
BallValues plane_balls(const GradientParts& parts, const BallPoint& at, const KnownZeros& zero, uint64_t p) {
  const PyObj terms[] = {parts.e, parts.partials[0], parts.partials[1]};
  BallValues v = ball_values_at(terms, at, p);
  if (!v.ok()) return v;
  std::vector<Ball> b = std::move(v).value();
  for (size_t i = 0; i < 3; ++i) b[i] = zero_or(zero, i, std::move(b[i]), p);
  Ball c = plane_constant(b[0], b[1], b[2], at, p);
  b.push_back(zero_or(zero, 3, std::move(c), p));
  return b;
}

// Whether value i of [z0, fx, fy, c] is 0 at the point as typed.
bool plane_value_zero(const GradientParts& parts, const PyObj& p, size_t i) {
  if (i < 3) return exactly_zero_at(i == 0 ? parts.e : parts.partials[i - 1], parts.names, p);
  Result<PyObj> c = plane_constant_expr(parts);
  return c.ok() && exactly_zero_at(*c, parts.names, p);
}

// The outputs of the plane where its four values settle together to normal
// doubles, or to 0 that the first balls or exact arithmetic show: the
// common case, at the cost of the three values alone. Nothing otherwise (a
// value beyond or below the normal doubles, a value the balls cannot take),
// for the plane to be formed value by value.
std::optional<PyObj> plane_at_once(const GradientParts& parts, const PyObj& p) {
  Result<BallPoint> at = ball_point(parts.names, p);
  if (!at.ok()) return std::nullopt;
  sym::EvalResult<SettledValues, sym::BallIssue> v =
      settle_knowing_zeros([&](uint64_t bits, const KnownZeros& zero) { return plane_balls(parts, *at, zero, bits); },
                           [&](size_t i) { return plane_value_zero(parts, p, i); });
  if (!v.ok()) return std::nullopt;
  std::vector<PyObj> shown;
  for (size_t i = 0; i < 4; ++i) {
    const double d = v.value().values[i] + 0.0;
    const bool zero = d == 0 && v.value().zero[i];
    if (!std::isfinite(d) || (std::fabs(d) < DBL_MIN && !zero)) return std::nullopt;
    shown.push_back(PyObj::flt(d));
  }
  return dict({{"z0", shown[0]}, {"fx", shown[1]}, {"fy", shown[2]}, {"c", shown[3]}});
}

PyResult settled_plane_constant(const GradientParts& parts, const PyObj& p) {
  KO_TRY(BallPoint at, ball_point(parts.names, p));
  auto attempt = [&](uint64_t bits) -> BallValue {
    BallValues v = plane_balls(parts, at, {}, bits);
    if (!v.ok()) return v.issue();
    return std::move(v).value()[3];
  };
  // c in exact arithmetic at the point as typed: 0 where its terms cancel
  // exactly (the plane of (x - 0.3)^2 at x = 0.3).
  return settle_output(attempt, [&] { return plane_value_zero(parts, p, 3); }, kPlaneConstant);
}

// c recomputed from the text: f and its slopes along the axes by jets.
PyResult recomputed_plane_constant(const PyObj& inputs) {
  KO_TRY(PyObj names, names_xy());
  KO_TRY(TextAtPoint f, text_at_point(inputs, names));
  auto attempt = [&](uint64_t bits) -> BallValue {
    BallValue z0 = ball_text_partial(f.e, f.at, std::array<uint64_t, 2>{0, 0}, bits);
    if (!z0.ok()) return z0;
    BallValue fx = ball_text_partial(f.e, f.at, first_order(2, 0), bits);
    if (!fx.ok()) return fx;
    BallValue fy = ball_text_partial(f.e, f.at, first_order(2, 1), bits);
    if (!fy.ok()) return fy;
    return plane_constant(z0.value(), fx.value(), fy.value(), f.at, bits);
  };
  return settle_for_check(attempt);
}

// The check's reference of c: z0 - fx x0 - fy y0 of settled values in
// doubles, within the check's tolerance where its terms do not cancel, else
// recomputed in balls from the text: the plane of exp(x) cos(y) at (40, 1)
// has terms near 1e17 for a c of 5e16 less. A value that underflowed to 0
// may have hidden up to the smallest double times its coordinate (e^-745
// sin(1) times 745 is most of c there), so c must dwarf that too.
PyResult reference_plane_constant(const PyObj& z0, const PyObj& fx, const PyObj& fy, const PyObj& x0,
                                  const PyObj& y0, const PyObj& inputs) {
  KO_TRY(double z, output_double(z0));
  KO_TRY(double a, output_double(fx));
  KO_TRY(double b, output_double(fy));
  KO_TRY(double x, py_to_float(x0));
  KO_TRY(double y, py_to_float(y0));
  const double along_x = a * x, along_y = b * y;
  const double hidden = 0x1p-1074 * (1 + std::fabs(x) + std::fabs(y));
  if (std::optional<double> c = stable_sum(z - along_x - along_y, {z, along_x, along_y}))
    if (hidden <= 1e-13 * std::fabs(*c)) return PyObj::flt(*c);
  return recomputed_plane_constant(inputs);
}

}  // namespace

PyResult tangent_plane(PyArgs args) {
  const PyObj& f = args[0];
  const PyObj& p = args[1];
  KO_TRY(GradientParts parts, gradient_parts(f, p, false));
  KO_TRY(PyObj n, py_len(p));
  if (!py_eq(n, PyObj::integer(2))) return PyErr::value("a tangent plane needs a surface z = f(x, y) and a point (x, y)");
  if (std::optional<PyObj> plane = plane_at_once(parts, p)) return *plane;
  KO_CHECK(evaluate_gradient(parts, p));
  KO_TRY(PyObj x0, py_getitem(p, PyObj::integer(0)));
  KO_TRY(PyObj y0, py_getitem(p, PyObj::integer(1)));
  KO_TRY(PyObj z0, height_at(f, x0, y0));
  KO_TRY(std::vector<PyObj> g, shown_gradient(parts, p));
  KO_TRY(PyObj c, settled_plane_constant(parts, p));
  return dict({{"z0", std::move(z0)}, {"fx", std::move(g[0])}, {"fy", std::move(g[1])}, {"c", std::move(c)}});
}

PyResult residual_tangent_plane(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(PyObj p, item(inputs, "p"));
  KO_TRY(PyObj f, item(inputs, "f"));
  KO_TRY(PyObj names, names_xy());
  const PyObj along_x = py_tuple_new({PyObj::integer(1), PyObj::integer(0)});
  const PyObj along_y = py_tuple_new({PyObj::integer(0), PyObj::integer(1)});
  KO_TRY(PyObj dx, mp_partial_at(f, names, p, along_x));
  KO_TRY(PyObj fx, py_float(dx));
  KO_TRY(PyObj dy, mp_partial_at(f, names, p, along_y));
  KO_TRY(PyObj fy, py_float(dy));
  KO_TRY(PyObj x0, py_getitem(p, PyObj::integer(0)));
  KO_TRY(PyObj y0, py_getitem(p, PyObj::integer(1)));
  KO_TRY(PyObj z0, height_at(f, x0, y0));
  KO_TRY(PyObj c, reference_plane_constant(z0, fx, fy, x0, y0, inputs));

  KO_TRY(PyObj got_fx, item(outputs, "fx"));
  KO_TRY(PyObj r1, settled_residual(got_fx, fx, 1e-11));
  KO_TRY(PyObj got_fy, item(outputs, "fy"));
  KO_TRY(PyObj r2, settled_residual(got_fy, fy, 1e-11));
  KO_TRY(PyObj got_z0, item(outputs, "z0"));
  KO_TRY(PyObj r3, settled_residual(got_z0, z0, 1e-12));
  KO_TRY(PyObj got_c, item(outputs, "c"));
  KO_TRY(PyObj r4, settled_residual(got_c, c, 1e-11));
  return max_or_zero(py_tuple_new({std::move(r1), std::move(r2), std::move(r3), std::move(r4)}));
}

// ---- Laplacian -------------------------------------------------------------------

PyResult laplacian(PyArgs args) {
  const PyObj& f = args[0];
  const PyObj& p = args[1];
  KO_TRY(PyObj names, parse_point(p));
  KO_TRY(PyObj e, parse(f, names));
  KO_CHECK(defined_at_point(e, names, p));
  KO_TRY(PyObj table, sym_table());
  std::vector<PyObj> seconds;
  seconds.reserve(items_of(names).size());
  for (const PyObj& name : items_of(names)) {
    KO_TRY(PyObj s, py_getitem(table, name));
    KO_TRY(PyObj d2, sympy("diff", {e, s, PyObj::integer(2)}));
    KO_CHECK(defined_at_point(d2, names, p));
    seconds.push_back(std::move(d2));
  }
  // The second derivatives may be far larger than their sum: the sum is
  // formed symbolically, where identical terms cancel exactly, and settled in
  // balls at the point.
  KO_TRY(PyObj total, symbolic_sum(seconds));
  KO_TRY(BallPoint at, ball_point(names, p));
  KO_TRY(PyObj sum, settled_value(total, at, "the Laplacian"));
  return dict({{"laplacian", std::move(sum)}});
}

PyResult residual_laplacian(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(PyObj got, item(outputs, "laplacian"));
  KO_TRY(PyObj p, item(inputs, "p"));
  KO_TRY(PyObj names, parse_point(p));
  KO_TRY(TextAtPoint f, text_at_point(inputs, names));
  const size_t n = f.at.names.size();
  auto attempt = [&](uint64_t bits) -> BallValue {
    std::vector<Ball> terms;
    for (size_t i = 0; i < n; ++i) {
      std::vector<uint64_t> twice(n, 0);
      twice[i] = 2;
      BallValue d2 = ball_text_partial(f.e, f.at, twice, bits);
      if (!d2.ok()) return d2;
      terms.push_back(std::move(d2).value());
    }
    return ball_total(terms, bits);
  };
  KO_TRY(PyObj expected, settle_for_check(attempt));
  return settled_residual(got, expected, 1e-10);
}

}  // namespace ko::calculus
