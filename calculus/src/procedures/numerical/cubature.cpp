// The one-dimensional Gauss-Legendre rule on an interval, the product rules
// built by nesting it, the order-raising loop of the multiple integrals and
// their check measure.
#include "procedures/numerical/cubature.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <functional>
#include <span>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "handwritten/calculus/calculus.h"
#include "mp/mpf.h"
#include "mp/node_within.h"
#include "mp/tanh_sinh_nodes.h"
#include "handwritten/registry.h"
#include "procedures/helpers.h"
#include "procedures/steps.h"
#include "py/containers.h"
#include "py/numeric.h"
#include "py/ops.h"
#include "py/work_budget.h"
#include "sym/compile.h"
#include "sym/eval.h"

namespace ko::calculus {

namespace {

using steps::hw;
using steps::unpack;

// Closures read the positional arguments they need; a missing one is None.
PyObj arg_or_none(PyArgs args, size_t i) { return i < args.size() ? args[i] : PyObj::none(); }

// ---- Integrands over plain doubles --------------------------------------------
//
// The product rules call their integrands thousands of times per order. The
// closures they are built from are Function values of the types below: when
// every piece of an integrand is one of them or a function compiled for
// doubles, and the limits are Floats, a rule evaluates it over plain doubles
// with the same arithmetic in the same order, the same errors and the same
// work steps as calling the values.

using Native = std::function<Result<double>(std::span<const double>)>;
using NativeRef = sym::FnRef<Result<double>(std::span<const double>)>;

std::optional<Native> native_of(const PyObj& fn);

// An order of the rules read apart: the points of each part and how many
// equal parts of the interval they are applied on.
struct Order {
  PyObj n;
  int64_t pieces = 1;
};

Order order_of(const PyObj& order) {
  if (order.is(Kind::Tuple)) {
    const std::vector<PyObj>& parts = items_of(order);
    if (parts.size() == 2 && parts[1].is(Kind::Int) && parts[1].as_int() >= 1) return {parts[0], parts[1].as_int()};
  }
  return {order, 1};
}

// An order the double path takes: an integer, plain or composite.
bool native_order(const PyObj& order) { return order_of(order).n.is(Kind::Int); }

// An interval a rule maps its nodes onto: its ends as doubles, and how far
// the numbers typed for them lie from those doubles (0 where an end is its
// double). The middle and half width take those shifts, so that a rule over
// [1, 1.000000000001] as typed spans 1e-12, not the 1.0000889e-12 between
// its doubles; the nodes stay doubles within [a, b].
struct RuleInterval {
  double a, b;
  double shift_a = 0, shift_b = 0;
  bool typed() const { return shift_a != 0 || shift_b != 0; }
  double mid() const { return typed() ? (a + b) / 2 + (shift_a + shift_b) / 2 : (a + b) / 2; }
  double half() const { return typed() ? (b - a) / 2 + (shift_b - shift_a) / 2 : (b - a) / 2; }
};

// The typed number of an end less its double, rounded once; 0 for none.
double typed_shift(const PyObj& end, double x) {
  const mpq_class* typed = typed_rational_of(end);
  if (!typed || !std::isfinite(x)) return 0;
  Result<mpq_class> exact = fraction_from_float(x);
  if (!exact.ok()) return 0;
  return rational_to_double(*typed - *exact);
}

// [a, b] between two number values, shifted to their typed numbers.
Result<RuleInterval> rule_interval(const PyObj& a, const PyObj& b) {
  KO_TRY(double lo, py_to_float(a));
  KO_TRY(double hi, py_to_float(b));
  return RuleInterval{lo, hi, typed_shift(a, lo), typed_shift(b, hi)};
}

// The edge i of `pieces` equal parts of [a, b]; the last one is b itself.
Result<double> native_edge(double a, double b, int64_t i, int64_t pieces) {
  if (i == pieces) return b;
  KO_CHECK(py_work_steps(4));  // b - a, * i, / pieces, a +
  return a + (b - a) * double(i) / double(pieces);
}

Result<double> native_integrate_one(NativeRef f, const RuleInterval& span, const PyObj& n) {
  KO_CHECK(py_work_steps(4));  // a + b, / 2, b - a, / 2
  const double a = span.a, b = span.b;
  const double mid = span.mid(), half = span.half();
  KO_TRY(PyObj rule, gl_rule(n));
  const std::vector<PyObj>& pairs = items_of(rule);
  std::vector<double> terms;
  terms.reserve(pairs.size());
  for (const PyObj& pair : pairs) {
    const std::vector<PyObj>& xw = items_of(pair);
    KO_CHECK(py_work_steps(2));  // half * x, mid + offset
    const double at = node_within(mid + half * xw[0].as_float(), a, b);
    KO_TRY(double value, f(std::span<const double>(&at, 1)));
    KO_CHECK(py_work_tick());  // w * value
    terms.push_back(xw[1].as_float() * value);
  }
  KO_CHECK(py_work_tick());  // half * sum
  return half * fsum_doubles(terms);
}

// gl_integrate over doubles; the steps are those its operators count.
Result<double> native_integrate(NativeRef f, const RuleInterval& span, const PyObj& order) {
  const Order o = order_of(order);
  if (o.pieces == 1) return native_integrate_one(f, span, o.n);
  const double a = span.a, b = span.b;
  std::vector<double> parts;
  parts.reserve(size_t(o.pieces));
  for (int64_t i = 0; i < o.pieces; ++i) {
    KO_TRY(double lo, native_edge(a, b, i, o.pieces));
    KO_TRY(double hi, native_edge(a, b, i + 1, o.pieces));
    // The outer parts end at the typed numbers, the inner ones at doubles.
    const RuleInterval part_span{lo, hi, i == 0 ? span.shift_a : 0.0, i + 1 == o.pieces ? span.shift_b : 0.0};
    KO_TRY(double part, native_integrate_one(f, part_span, o.n));
    parts.push_back(part);
  }
  return fsum_doubles(parts);
}

// What the closures of one product rule over a box share.
struct BoxRule {
  PyObj f;
  PyObj y0, y1, z0, z1;
  PyObj n;
  bool native_limits() const {
    return y0.is(Kind::Float) && y1.is(Kind::Float) && z0.is(Kind::Float) && z1.is(Kind::Float) && native_order(n);
  }
};

// Anything -> c.
struct ConstFn {
  PyObj c;
  PyResult operator()(PyArgs) const { return c; }
};

// abs(f(first `arity` arguments)).
struct AbsFn {
  PyObj f;
  size_t arity;
  PyResult operator()(PyArgs args) const {
    std::vector<PyObj> xs;
    for (size_t i = 0; i < arity; ++i) xs.push_back(arg_or_none(args, i));
    KO_TRY(PyObj v, py_call(f, xs));
    return py_abs(v);
  }
};

// f(args...) ** 2.
struct SquareFn {
  PyObj f;
  PyResult operator()(PyArgs args) const {
    KO_TRY(PyObj v, py_call(f, args));
    return py_mul(v, v);
  }
};

// z -> f(x, y, z).
struct AtXyzFn {
  PyObj f, x, y;
  PyResult operator()(PyArgs args) const {
    const PyObj xyz[] = {x, y, arg_or_none(args, 0)};
    return py_call(f, xyz);
  }
};

// y -> the integral over z of f(x, y, z), for one outer node x.
struct TripleInnerFn {
  BoxRule rule;
  PyObj x;
  PyResult operator()(PyArgs args) const {
    PyObj g = f_at_xyz_fn(rule.f, x, arg_or_none(args, 0));
    return gl_integrate(g, rule.z0, rule.z1, rule.n);
  }
};

// x -> the integral over y of the inner integral in z.
struct TripleMidFn {
  BoxRule rule;
  PyResult operator()(PyArgs args) const {
    PyObj inner = py_function_new(TripleInnerFn{rule, arg_or_none(args, 0)});
    return gl_integrate(inner, rule.y0, rule.y1, rule.n);
  }
};

// x -> the order-n rule in y over [lo(x), hi(x)] of f(x, y).
struct InnerBetweenFn {
  PyObj f, lo, hi, n;
  PyResult operator()(PyArgs args) const {
    PyObj x = arg_or_none(args, 0);
    PyObj inner = apply_post_fn(f, x);
    KO_TRY(PyObj lower, py_call(lo, PyArgs(&x, 1)));
    KO_TRY(PyObj upper, py_call(hi, PyArgs(&x, 1)));
    return gl_integrate(inner, lower, upper, n);
  }
};

// How far the number typed for a constant limit (a rectangle's c or d)
// lies from its double; 0 for a limit that is a formula in x, whose values
// are the doubles they are.
double constant_limit_shift(const PyObj& fn) {
  if (!fn.is(Kind::Function)) return 0;
  const ConstFn* k = fn.payload<FunctionObj>().fn.target<ConstFn>();
  return k && k->c.is(Kind::Float) ? typed_shift(k->c, k->c.as_float()) : 0;
}

Native native_between(const InnerBetweenFn& k) {
  std::optional<Native> f = native_of(k.f), lo = native_of(k.lo), hi = native_of(k.hi);
  if (!f || !lo || !hi || !native_order(k.n)) return nullptr;
  return [f = std::move(*f), lo = std::move(*lo), hi = std::move(*hi), n = k.n, shift_lo = constant_limit_shift(k.lo),
          shift_hi = constant_limit_shift(k.hi)](std::span<const double> xs) -> Result<double> {
    KO_TRY(double lower, lo(xs));
    KO_TRY(double upper, hi(xs));
    const double x = xs[0];
    auto at_y = [&](std::span<const double> ys) {
      const double xy[] = {x, ys[0]};
      return f(xy);
    };
    return native_integrate(at_y, RuleInterval{lower, upper, shift_lo, shift_hi}, n);
  };
}

Native native_triple(const BoxRule& rule, std::optional<double> x_fixed) {
  std::optional<Native> f = native_of(rule.f);
  if (!f || !rule.native_limits()) return nullptr;
  Result<RuleInterval> ys = rule_interval(rule.y0, rule.y1), zs = rule_interval(rule.z0, rule.z1);
  if (!ys.ok() || !zs.ok()) return nullptr;
  // y -> the integral over z at (x, y).
  auto inner = [f = *f, z = *zs, n = rule.n](double x, double y) -> Result<double> {
    auto at_z = [&](std::span<const double> zs) {
      const double xyz[] = {x, y, zs[0]};
      return f(xyz);
    };
    return native_integrate(at_z, z, n);
  };
  if (x_fixed) return [inner, x = *x_fixed](std::span<const double> ys) { return inner(x, ys[0]); };
  return [inner, y = *ys, n = rule.n](std::span<const double> xs) -> Result<double> {
    const double x = xs[0];
    auto at_y = [&](std::span<const double> ys) { return inner(x, ys[0]); };
    return native_integrate(at_y, y, n);
  };
}

std::optional<Native> native_of(const PyObj& fn) {
  if (!fn.is(Kind::Function)) return std::nullopt;
  if (std::optional<sym::CompiledF64> compiled = sym::CompiledF64::of(fn))
    return Native([c = *compiled](std::span<const double> xs) { return c(xs); });
  const PyCallable& call = fn.payload<FunctionObj>().fn;
  if (const ConstFn* k = call.target<ConstFn>()) {
    if (!k->c.is(Kind::Float)) return std::nullopt;
    return Native([v = k->c.as_float()](std::span<const double>) -> Result<double> { return v; });
  }
  if (const AbsFn* k = call.target<AbsFn>()) {
    std::optional<Native> f = native_of(k->f);
    if (!f) return std::nullopt;
    return Native([f = std::move(*f)](std::span<const double> xs) -> Result<double> {
      KO_TRY(double v, f(xs));
      return std::fabs(v);
    });
  }
  if (const SquareFn* k = call.target<SquareFn>()) {
    std::optional<Native> f = native_of(k->f);
    if (!f) return std::nullopt;
    return Native([f = std::move(*f)](std::span<const double> xs) -> Result<double> {
      KO_TRY(double v, f(xs));
      KO_CHECK(py_work_tick());  // v * v
      return v * v;
    });
  }
  if (const AtXyzFn* k = call.target<AtXyzFn>()) {
    std::optional<Native> f = native_of(k->f);
    if (!f || !k->x.is(Kind::Float) || !k->y.is(Kind::Float)) return std::nullopt;
    return Native([f = std::move(*f), x = k->x.as_float(), y = k->y.as_float()](std::span<const double> zs) {
      const double xyz[] = {x, y, zs[0]};
      return f(xyz);
    });
  }
  Native found;
  if (const InnerBetweenFn* k = call.target<InnerBetweenFn>()) found = native_between(*k);
  if (const TripleMidFn* k = call.target<TripleMidFn>()) found = native_triple(k->rule, std::nullopt);
  if (const TripleInnerFn* k = call.target<TripleInnerFn>())
    if (k->x.is(Kind::Float)) found = native_triple(k->rule, k->x.as_float());
  if (!found) return std::nullopt;
  return found;
}

PyErr err_square_below_doubles() {
  return PyErr::value("the integral did not settle numerically (its integrand is too small for double precision)");
}

PyErr err_beyond_doubles() {
  return PyErr::value("the integral did not settle numerically (its integrand is too large for double precision)");
}

// A rule's value that overflowed the doubles: an infinity, or the NaN that
// fsum makes of infinities (a rule's integrand is a finite double at every
// node, or an error).
bool overflowed(const PyObj& v) { return v.is(Kind::Float) && !std::isfinite(v.as_float()); }

}  // namespace

PyResult sum_of_terms(std::vector<PyObj> terms) {
  const bool wide = std::any_of(terms.begin(), terms.end(), [](const PyObj& t) { return t.is(Kind::Mpf); });
  PyObj list = py_list_new(std::move(terms));
  if (wide) return steps::mpmath("fsum", {list});
  return py_fsum(list);
}

PyObj composite_order(const PyObj& n, int64_t pieces) {
  return py_tuple_new({n, PyObj::integer(pieces)});
}

namespace {

// The middle and half width of [a, b] as the rule maps its nodes: in big
// floats (whose arithmetic takes a number's typed value) or in doubles,
// where they take the ends' typed numbers as rule_interval does.
Result<std::pair<PyObj, PyObj>> middle_and_half(const PyObj& a, const PyObj& b) {
  const bool typed = typed_rational_of(a) || typed_rational_of(b);
  if (typed && mp_get_prec() <= 53) {
    KO_CHECK(py_work_steps(4));  // a + b, / 2, b - a, / 2
    KO_TRY(RuleInterval span, rule_interval(a, b));
    return std::make_pair(PyObj::flt(span.mid()), PyObj::flt(span.half()));
  }
  const PyObj two = PyObj::integer(2);
  KO_TRY(PyObj sum_ab, py_add(a, b));
  KO_TRY(PyObj mid, py_truediv(sum_ab, two));
  KO_TRY(PyObj span, py_sub(b, a));
  KO_TRY(PyObj half, py_truediv(span, two));
  return std::make_pair(std::move(mid), std::move(half));
}

PyResult gl_integrate_one(const PyObj& fn, const PyObj& a, const PyObj& b, const PyObj& n) {
  KO_TRY(auto mid_half, middle_and_half(a, b));
  const PyObj &mid = mid_half.first, &half = mid_half.second;
  // In big floats (a working precision above 53 bits, as the rules near the
  // ends of the doubles run) the nodes and weights keep their own bits:
  // rounded to doubles they move the value by about 1e-16 of itself, its
  // last digit.
  KO_TRY(PyObj rule, mp_get_prec() > 53 ? gauss_legendre_nodes_at(n, mp_get_prec()) : gl_rule(n));
  const ValueNodeBounds bounds(a, b);
  const std::vector<PyObj>& pairs = items_of(rule);
  std::vector<PyObj> terms;
  terms.reserve(pairs.size());
  for (const PyObj& pair : pairs) {
    KO_TRY(std::vector<PyObj> xw, unpack(pair, 2));
    KO_TRY(PyObj offset, py_mul(half, xw[0]));
    KO_TRY(PyObj sum, py_add(mid, offset));
    const PyObj at = bounds.keep(std::move(sum));
    KO_TRY(PyObj value, py_call(fn, PyArgs(&at, 1)));
    KO_TRY(PyObj term, py_mul(xw[1], value));
    terms.push_back(std::move(term));
  }
  KO_TRY(PyObj sum, sum_of_terms(std::move(terms)));
  return py_mul(half, sum);
}

// The edge i of `pieces` equal parts of [a, b], as native_edge forms it.
PyResult edge(const PyObj& a, const PyObj& b, int64_t i, int64_t pieces) {
  if (i == pieces) return b;
  KO_TRY(PyObj span, py_sub(b, a));
  KO_TRY(PyObj scaled, py_mul(span, PyObj::flt(double(i))));
  KO_TRY(PyObj offset, py_truediv(scaled, PyObj::flt(double(pieces))));
  return py_add(a, offset);
}

// The sum of the n-point rule over the equal parts of [a, b].
PyResult composite_integrate(const PyObj& fn, const PyObj& a, const PyObj& b, const Order& o) {
  std::vector<PyObj> parts;
  parts.reserve(size_t(o.pieces));
  for (int64_t i = 0; i < o.pieces; ++i) {
    KO_TRY(PyObj lo, edge(a, b, i, o.pieces));
    KO_TRY(PyObj hi, edge(a, b, i + 1, o.pieces));
    KO_TRY(PyObj part, gl_integrate_one(fn, lo, hi, o.n));
    parts.push_back(std::move(part));
  }
  return sum_of_terms(std::move(parts));
}

}  // namespace

PyResult gl_integrate(const PyObj& fn, const PyObj& a, const PyObj& b, const PyObj& n) {
  if (a.is(Kind::Float) && b.is(Kind::Float) && native_order(n)) {
    if (std::optional<Native> f = native_of(fn)) {
      KO_TRY(RuleInterval span, rule_interval(a, b));
      KO_TRY(double value, native_integrate(*f, span, n));
      return PyObj::flt(value);
    }
  }
  const Order o = order_of(n);
  if (o.pieces > 1) return composite_integrate(fn, a, b, o);
  return gl_integrate_one(fn, a, b, o.n);
}

PyResult gl_rule3(const PyObj& f, const PyObj& box, const PyObj& n) {
  KO_TRY(std::vector<PyObj> sides, unpack(box, 3));
  KO_TRY(std::vector<PyObj> xs, unpack(sides[0], 2));
  KO_TRY(std::vector<PyObj> ys, unpack(sides[1], 2));
  KO_TRY(std::vector<PyObj> zs, unpack(sides[2], 2));
  BoxRule rule{f, ys[0], ys[1], zs[0], zs[1], n};
  return gl_integrate(py_function_new(TripleMidFn{rule}), xs[0], xs[1], n);
}

namespace {

// The rule along the axes from prefix.size() on, the earlier coordinates
// fixed at `prefix`; along the last axis of a box, f_at_xyz_fn, which the
// double path takes natively.
PyResult rule_from_axis(const PyObj& f, const std::vector<std::pair<PyObj, PyObj>>& sides,
                        const std::vector<PyObj>& orders, const std::vector<PyObj>& prefix) {
  const size_t axis = prefix.size();
  PyObj inner;
  if (axis + 1 == sides.size() && sides.size() == 3) {
    inner = f_at_xyz_fn(f, prefix[0], prefix[1]);
  } else {
    inner = py_function_new([f, &sides, &orders, prefix](PyArgs args) -> PyResult {
      std::vector<PyObj> at = prefix;
      at.push_back(arg_or_none(args, 0));
      if (at.size() == sides.size()) return py_call(f, at);
      return rule_from_axis(f, sides, orders, at);
    });
  }
  return gl_integrate(inner, sides[axis].first, sides[axis].second, orders[axis]);
}

}  // namespace

PyResult gl_rule_by_axis(const PyObj& f, const std::vector<std::pair<PyObj, PyObj>>& sides,
                         const std::vector<PyObj>& orders) {
  if (sides.empty() || sides.size() != orders.size()) return PyErr::value("unpack");
  return rule_from_axis(f, sides, orders, {});
}

PyResult gl_rule2(const PyObj& f, const PyObj& a, const PyObj& b, const PyObj& lo, const PyObj& hi,
                  const PyObj& n) {
  return gl_integrate(py_function_new(InnerBetweenFn{f, lo, hi, n}), a, b, n);
}

PyResult gl_rule2_settled(const PyObj& f, const PyObj& a, const PyObj& b, const PyObj& lo, const PyObj& hi,
                          double scale) {
  PyObj rule = py_function_new([f, a, b, lo, hi](PyArgs args) -> PyResult {
    return gl_rule2(f, a, b, lo, hi, arg_or_none(args, 0));
  });
  const PyObj orders = py_tuple_new({PyObj::integer(64), PyObj::integer(128)});
  return settled_check_reference(rule, with_subdivisions(orders, {2, 4}), scale);
}

PyResult settled_check_reference(const PyObj& rule, const PyObj& orders, double scale) {
  KO_TRY(std::vector<PyObj> levels, py_iterate(orders));
  std::optional<double> previous;
  for (const PyObj& order : levels) {
    KO_TRY(PyObj q, py_call(rule, PyArgs(&order, 1)));
    KO_TRY(double value, py_to_float(q));
    if (previous && std::fabs(value - *previous) <= 1e-12 * std::max(std::fabs(value), 0.001 * scale)) return q;
    previous = value;
  }
  return hw::err_unverified();
}

PyObj with_subdivisions(const PyObj& orders, std::initializer_list<int64_t> pieces) {
  if (!orders.is(Kind::Tuple) || items_of(orders).empty()) return orders;
  std::vector<PyObj> levels = items_of(orders);
  const PyObj last = levels.back();
  for (int64_t parts : pieces) levels.push_back(composite_order(last, parts));
  return py_tuple_new(std::move(levels));
}

namespace {

// The rule of f^2 at the orders, each computed once, when first needed.
class SquareRules {
 public:
  SquareRules(PyObj rule, PyObj orders, size_t count) : rule_(std::move(rule)), orders_(std::move(orders)), done_(count) {}

  // The rule's value, compared as it comes: big floats keep the digits of
  // an f^2 that doubles hold only as a subnormal.
  PyResult at(size_t i) {
    if (!done_[i]) {
      KO_TRY(PyObj n, py_getitem(orders_, PyObj::integer(int64_t(i))));
      KO_TRY(PyObj v, py_call(rule_, PyArgs(&n, 1)));
      done_[i] = std::move(v);
    }
    return *done_[i];
  }

  // Orders i - 1 and i agree on the integral of f^2.
  Result<bool> agree(size_t i) {
    KO_TRY(PyObj before, at(i - 1));
    KO_TRY(PyObj after, at(i));
    // Doubles that hold f^2 only as an infinity past the largest double
    // cannot tell whether it settled.
    if (overflowed(before) || overflowed(after)) return err_beyond_doubles();
    KO_TRY(PyObj step, py_sub(after, before));
    KO_TRY(PyObj difference, py_abs(step));
    KO_TRY(PyObj b, py_abs(before));
    KO_TRY(PyObj a, py_abs(after));
    const PyObj sizes[] = {b, a};
    KO_TRY(PyObj larger, py_min_max(sizes, true));
    KO_TRY(PyObj bound, py_mul(PyObj::flt(kSquareSettling), larger));
    KO_TRY(bool agreed, py_le(difference, bound));
    if (agreed) return true;
    // Doubles that hold f^2 only as subnormals cannot tell whether it settled.
    KO_TRY(double d, py_to_float(larger));
    if (larger.is(Kind::Float) && d < kSmallestJudgedSquare) return err_square_below_doubles();
    return false;
  }

 private:
  // f^2 below this keeps fewer than about 30 bits in a double's rule.
  static constexpr double kSmallestJudgedSquare = 0x1p-1000;
  PyObj rule_;
  PyObj orders_;
  std::vector<std::optional<PyObj>> done_;
};

// The work the composite levels may spend before the integral is taken for
// one that does not settle: about half a second, so that a request with its
// check stays within about a second, and well inside the engine's ceiling.
constexpr uint64_t kSubdivisionWork = 13'000'000;

// The part of the work left that the orders past a first agreement may
// take to close its last digits: the roads after a settling that leaves
// them open still have the rest.
constexpr double kClosingShareOfWorkLeft = 0.25;

// The orders of `later` from `next` on, after the first agreement (`agreed`,
// its Tuple, and `agreed_gap`, with `previous` the value of its order),
// until two successive ones agree within 2^-kSettledDigitsBits of the
// value: that order's Tuple (value, scale), `gap` its difference. The
// first agreement where none do, or an order lies further off than it did,
// or the orders' work runs out (within kClosingShareOfWorkLeft of what is
// left, or kSubdivisionWork).
PyResult closing_last_digits(const PyObj& value_rule, const std::vector<PyObj>& later, size_t next, PyObj previous,
                             const PyObj& agreed, double agreed_gap, double* gap) {
  auto first_agreement = [&]() -> PyResult {
    if (gap) *gap = agreed_gap;
    return agreed;
  };
  const WorkBudget& budget = work_budget();
  const uint64_t left = budget.limit > budget.counter ? budget.limit - budget.counter : 0;
  KO_TRY(PyObj scale, py_getitem(agreed, PyObj::integer(1)));
  WorkLimitGuard bounded(std::min(kSubdivisionWork, uint64_t(double(left) * kClosingShareOfWorkLeft)));
  for (size_t i = next; i < later.size(); ++i) {
    PyResult current = py_call(value_rule, PyArgs(&later[i], 1));
    if (!current.ok() || overflowed(*current)) return first_agreement();
    Result<double> now = py_to_float(*current), before = py_to_float(previous);
    if (!now.ok() || !before.ok()) return first_agreement();
    const double difference = std::fabs(*now - *before);
    if (difference <= std::ldexp(std::fabs(*now), -kSettledDigitsBits)) {
      if (gap) *gap = difference;
      return py_tuple_new({std::move(*current), scale});
    }
    if (!(difference <= agreed_gap)) return first_agreement();
    previous = std::move(*current);
  }
  return first_agreement();
}

// The loop of cubature_until_settled; with a square rule, two orders agree
// only when the rules of f^2 agree as well. The composite levels run within
// kSubdivisionWork steps; past them the integral has not settled. Where
// `every_digit`, a first agreement that leaves the last digits open goes on
// to closing_last_digits.
PyResult settle(const PyObj& value_rule, const PyObj& scale_rule, const PyObj* square_rule, const PyObj& orders,
              double floor, double* gap, UnsettledEstimate* unsettled, bool every_digit) {
  KO_TRY(PyObj first, py_getitem(orders, PyObj::integer(0)));
  KO_TRY(PyObj s, py_call(scale_rule, PyArgs(&first, 1)));
  if (overflowed(s)) return err_beyond_doubles();
  const PyObj s_or_floor[] = {s, PyObj::flt(floor)};
  KO_TRY(PyObj scale, py_min_max(s_or_floor, true));
  KO_TRY(PyObj previous, py_call(value_rule, PyArgs(&first, 1)));
  KO_TRY(PyObj rest, py_slice(orders, 1, std::nullopt));
  KO_TRY(std::vector<PyObj> later, py_iterate(rest));
  SquareRules squares(square_rule ? *square_rule : PyObj::none(), orders, later.size() + 1);
  std::optional<WorkLimitGuard> subdividing;
  const uint64_t outer_limit = work_budget().limit;
  // A level stopped by the subdivision's bound, not by the engine's ceiling.
  auto out_of_subdivision_work = [&](const PyErr& e) {
    return subdividing && e == err_work_limit() && work_budget().counter <= outer_limit;
  };
  for (size_t i = 0; i < later.size(); ++i) {
    if (!subdividing && order_of(later[i]).pieces > 1) subdividing.emplace(kSubdivisionWork);
    PyResult level = py_call(value_rule, PyArgs(&later[i], 1));
    if (!level.ok() && out_of_subdivision_work(level.err())) return err_not_settled();
    KO_TRY(PyObj current, std::move(level));
    if (overflowed(current) || overflowed(previous)) return err_beyond_doubles();
    KO_TRY(PyObj step, py_sub(current, previous));
    KO_TRY(PyObj difference, py_abs(step));
    KO_TRY(PyObj tolerance, py_mul(PyObj::flt(1e-12), scale));
    KO_TRY(bool settled, py_le(difference, tolerance));
    if (settled && square_rule) {
      Result<bool> agreed = squares.agree(i + 1);
      if (!agreed.ok() && out_of_subdivision_work(agreed.err())) return err_not_settled();
      KO_TRY(settled, std::move(agreed));
    }
    if (settled) {
      Result<double> g = py_to_float(difference);
      const double settled_gap = g.ok() ? *g : INFINITY;
      if (gap) *gap = settled_gap;
      Result<double> v = py_to_float(current);
      const bool open = v.ok() && !(settled_gap <= std::ldexp(std::fabs(*v), -kSettledDigitsBits));
      PyObj agreed = py_tuple_new({current, std::move(scale)});
      if (!every_digit || !open) return agreed;
      return closing_last_digits(value_rule, later, i + 1, std::move(current), agreed, settled_gap, gap);
    }
    if (unsettled) {
      Result<double> v = py_to_float(current), d = py_to_float(difference);
      *unsettled = {v.ok() ? *v : NAN, d.ok() ? *d : INFINITY};
    }
    previous = std::move(current);
  }
  return err_not_settled();
}

}  // namespace

PyErr err_not_settled() {
  return PyErr::value("the integral did not settle numerically (singular or strongly oscillating integrand)");
}

bool is_not_settled(const PyErr& e) { return e == err_not_settled(); }

bool is_square_below_doubles(const PyErr& e) { return e == err_square_below_doubles(); }

bool is_beyond_doubles(const PyErr& e) { return e == err_beyond_doubles(); }

PyResult cubature_until_settled(const PyObj& value_rule, const PyObj& scale_rule, const PyObj& orders, double floor,
                                double* gap, UnsettledEstimate* unsettled) {
  return settle(value_rule, scale_rule, nullptr, orders, floor, gap, unsettled, false);
}

PyResult cubature_until_settled_in_square(const PyObj& value_rule, const PyObj& scale_rule, const PyObj& square_rule,
                                          const PyObj& orders, double floor, double* gap, UnsettledEstimate* unsettled) {
  return settle(value_rule, scale_rule, &square_rule, orders, floor, gap, unsettled, false);
}

PyResult cubature_settled_in_every_digit(const PyObj& value_rule, const PyObj& scale_rule, const PyObj* square_rule,
                                         const PyObj& orders, double floor, double* gap,
                                         UnsettledEstimate* unsettled) {
  return settle(value_rule, scale_rule, square_rule, orders, floor, gap, unsettled, true);
}

namespace {

// The work the refinement of a rectangle's or a box's rules may take:
// about a fifth of a second, some hundreds of cells.
constexpr uint64_t kRefinementWork = 6'000'000;
// The count of cells from which the errors must halve as the cells double.
constexpr size_t kFirstCheckedCells = 16;
// The most axes a refinement's cells have: a rectangle's two, a box's three.
constexpr size_t kMostAxes = 3;

using Nodes = std::vector<std::pair<double, double>>;

// The nodes and weights of the n-point rule on [-1, 1], as doubles.
Result<Nodes> rule_doubles(int64_t n) {
  KO_TRY(PyObj rule, gl_rule(PyObj::integer(n)));
  Nodes out;
  for (const PyObj& pair : items_of(rule)) {
    const std::vector<PyObj>& xw = items_of(pair);
    out.emplace_back(xw[0].as_float(), xw[1].as_float());
  }
  return out;
}

// A point, or a step, of a refinement's cells: one coordinate per axis.
using Point = std::array<double, kMostAxes>;

// A cell of the refinement: its sides (lo to hi along each axis), its
// value and the rule of |f| (its size) by the cell's rule, and the error
// the error's rules tell along each axis (0 along an axis it does not
// have).
struct Cell {
  Point lo{}, hi{};
  double value = 0, size = 0;
  Point error_along{};
  double error() const { return *std::max_element(error_along.begin(), error_along.end()); }
};

// The box's ends as doubles and how far the numbers typed for them lie from
// those (typed_shift): a cell's edge on the box's edge takes its offset, so
// that the cell's middle and half width are the typed ones there (a side
// 1e-12 wide as typed spans 1e-12, not the 1.0000889e-12 of its doubles);
// an edge inside the box is the double it is.
struct TypedEnds {
  Point lo{}, hi{}, shift_lo{}, shift_hi{};
  RuleInterval along(const Cell& c, size_t i) const {
    return RuleInterval{c.lo[i], c.hi[i], c.lo[i] == lo[i] ? shift_lo[i] : 0.0, c.hi[i] == hi[i] ? shift_hi[i] : 0.0};
  }
};

class Refinement {
 public:
  Refinement(Native f, size_t axes, Nodes fine, Nodes coarse, TypedEnds ends)
      : f_(std::move(f)), axes_(axes), fine_(std::move(fine)), coarse_(std::move(coarse)), ends_(ends) {}

  // The product rule over the cell of the node sets along each axis, and
  // the rule of |f| beside it; the first axis outermost.
  Result<std::pair<double, double>> rule(const Cell& c, const std::array<const Nodes*, kMostAxes>& along) {
    KO_CHECK(py_work_steps(4 * axes_));  // the half-width and the middle of each side
    Point half{}, mid{};
    size_t count = 1;
    for (size_t i = 0; i < axes_; ++i) {
      const RuleInterval side = ends_.along(c, i);
      half[i] = side.half();
      mid[i] = side.mid();
      count *= along[i]->size();
    }
    std::vector<double> terms, sizes;
    terms.reserve(count);
    sizes.reserve(count);
    std::array<size_t, kMostAxes> at{};
    for (size_t k = 0; k < count; ++k) {
      // Each coordinate (a product and a sum), the weights' product, the term.
      KO_CHECK(py_work_steps(3 * axes_));
      Point xs{};
      double weight = 1;
      for (size_t i = 0; i < axes_; ++i) {
        const auto& [t, w] = (*along[i])[at[i]];
        xs[i] = node_within(mid[i] + half[i] * t, c.lo[i], c.hi[i]);
        weight = i == 0 ? w : weight * w;
      }
      KO_TRY(double v, f_(std::span<const double>(xs.data(), axes_)));
      if (!std::isfinite(v)) return PyErr::value("the integrand has no finite value at a node");
      terms.push_back(weight * v);
      sizes.push_back(weight * std::fabs(v));
      // The next node: the last axis fastest.
      for (size_t i = axes_; i-- > 0;) {
        if (++at[i] < along[i]->size()) break;
        at[i] = 0;
      }
    }
    double volume = half[0];
    for (size_t i = 1; i < axes_; ++i) volume *= half[i];
    return std::pair{volume * fsum_doubles(terms), volume * fsum_doubles(sizes)};
  }

  Status evaluate(Cell& c) {
    std::array<const Nodes*, kMostAxes> along{};
    along.fill(&fine_);
    KO_TRY(auto fine, rule(c, along));
    // Differences within the rounding of the sums tell no error.
    const double rounding = 64 * DBL_EPSILON * fine.second;
    c.value = fine.first;
    c.size = fine.second;
    for (size_t i = 0; i < axes_; ++i) {
      along[i] = &coarse_;
      KO_TRY(auto coarse, rule(c, along));
      along[i] = &fine_;
      c.error_along[i] = std::max(0.0, std::fabs(fine.first - coarse.first) - rounding);
    }
    return {};
  }

 private:
  Native f_;
  size_t axes_;
  Nodes fine_, coarse_;
  TypedEnds ends_;
};

// The steps 2^-k of the rectangle's width along which f is looked at from
// a corner, and the depth of the cells toward a corner or a side at most.
constexpr int kFeatureSteps = 64;
// Bits below the integrand's largest value looked at past which a change
// tells nothing; and past which its values may be the rounding of an
// integrand that loses some bits in doubles (e^x - 1 - x).
constexpr int kQuietBits = 55;
constexpr int kNoiseBits = 40;
// The first step at which a change of f's slope tells a feature, and how
// far past what a function smooth on the rectangle's scale changes it
// must lie: such a function's slope over 2^-k of the width settles to
// within about 2^-k of its size, a feature 2^-k wide changes it by a part
// of its own size.
constexpr int kFeatureFirstStep = 12;

// How many times the cells at `origin` (a corner of the rectangle or box)
// are to be halved toward it along `step` before the refinement starts: f
// at origin + 2^-k step, k = 1 to kFeatureSteps, and the slope of each
// step, 2^k times its change; where that slope changes at some step from
// kFeatureFirstStep on by more than 2^(kFeatureFirstStep - k) of its
// largest (1 - 1/(1 + x^2 + y^2) at the corner of [0, 1e7]^2, whose slope
// grows until the steps are 1e-7 of the width), down to the step past
// which f changes by nothing its values hold; no time otherwise. A feature
// so narrow beside the rectangle lies between the nodes of every rule,
// whose errors then agree that it is not there. The feature is narrow
// where f changes over some step from kFeatureFirstStep on by more than
// twice what it changed over the step before, above the noise, between
// points the doubles tell apart (near 1 they stop at 2^-53): it changes
// most at some scale on the way in (1 - 1/(1 + x^2 + y^2), whose changes
// grow until the steps are 1e-7 of the width), where a point at which f is
// not smooth changes it less at every finer step (sqrt(x), x^(4/3) at 0).
struct Feature {
  int depth = 0;
  bool narrow = false;
};

Result<Feature> feature_depth(NativeRef f, size_t axes, const Point& origin, const Point& step) {
  std::vector<double> values;
  double largest = 0;
  // The last step whose point, and every one's before it, the doubles tell
  // from the one before and from the origin along every axis it moves
  // along.
  int told = 0;
  Point before = origin;
  for (int k = 1; k <= kFeatureSteps; ++k) {
    Point at{};
    for (size_t i = 0; i < axes; ++i) at[i] = origin[i] + std::ldexp(step[i], -k);
    bool moved = true;
    for (size_t i = 0; i < axes; ++i) moved = moved && (step[i] == 0 || (at[i] != before[i] && at[i] != origin[i]));
    if (moved && told == k - 1) told = k;
    before = at;
    // A point where f has no value (a removable one, the middle of a
    // square on its diagonal) tells nothing of a feature.
    Result<double> v = f(std::span<const double>(at.data(), axes));
    if (!v.ok() && work_exhausted()) return v.err();
    if (!v.ok() || !std::isfinite(*v)) return Feature{};
    values.push_back(*v);
    largest = std::max(largest, std::fabs(*v));
  }
  const double quiet = std::ldexp(largest, -kQuietBits), noise = std::ldexp(largest, -kNoiseBits);
  // The change over step k + 1 and its slope, for k from 1; a slope holds
  // the noise of two values, 2^(k + 2) times.
  std::vector<double> change, slope;
  double steepest = 0;
  for (size_t i = 0; i + 1 < values.size(); ++i) {
    change.push_back(std::fabs(values[i + 1] - values[i]));
    slope.push_back(std::ldexp(change.back(), int(i) + 2));
    steepest = std::max(steepest, slope.back());
  }
  bool feature = false, narrow = false;
  int depth = 0;
  for (size_t i = 0; i + 1 < change.size(); ++i) {
    const int k = int(i) + 1;
    if (change[i] > quiet) depth = k + 2;
    if (k < kFeatureFirstStep) continue;
    const double moved = std::fabs(slope[i + 1] - slope[i]);
    feature = feature || (moved > std::ldexp(steepest, kFeatureFirstStep - k) && moved > std::ldexp(8 * noise, k + 3));
    narrow = narrow || (k + 2 <= told && change[i + 1] > 2 * change[i] && change[i + 1] > 8 * noise);
  }
  if (!feature) return Feature{};
  return Feature{std::min(depth, kFeatureSteps), narrow};
}

// The corners of a cell of `axes` axes, numbered so that the first axis
// changes slowest: corner c lies on the high side of axis i where bit
// (axes - 1 - i) of c is set.
bool on_high_side(size_t corner, size_t axis, size_t axes) { return (corner >> (axes - 1 - axis)) & 1; }

Point corner_of(const Cell& c, size_t corner, size_t axes) {
  Point at{};
  for (size_t i = 0; i < axes; ++i) at[i] = on_high_side(corner, i, axes) ? c.hi[i] : c.lo[i];
  return at;
}

// A piece of the boundary of a rectangle or box that its first cells may
// be split toward: a side of a rectangle or a face of a box across one
// axis, a corner of a rectangle or an edge of a box across two, a corner
// of a box across three; its axes, ascending, and its side of each.
struct BoundaryPiece {
  std::array<size_t, kMostAxes> axis{};
  std::array<bool, kMostAxes> high{};
  size_t across = 1;
  // Whether the piece lies on `other` (a side it is an end of).
  bool on(const BoundaryPiece& other) const {
    for (size_t k = 0; k < other.across; ++k) {
      bool found = false;
      for (size_t m = 0; m < across; ++m) found = found || (axis[m] == other.axis[k] && high[m] == other.high[k]);
      if (!found) return false;
    }
    return true;
  }
  // Whether the corner of a cell of `axes` axes lies on the piece.
  bool has_corner(size_t corner, size_t axes) const {
    for (size_t k = 0; k < across; ++k)
      if (on_high_side(corner, axis[k], axes) != high[k]) return false;
    return true;
  }
};

// The pieces of the boundary of a rectangle or box, in the order they are
// split toward: the sides or faces, the low ones first; then the pieces
// across two axes, then three, their axes in turn and the first of them
// changing slowest.
std::vector<BoundaryPiece> boundary_pieces(size_t axes) {
  std::vector<BoundaryPiece> pieces;
  for (bool high : {false, true})
    for (size_t i = 0; i < axes; ++i) {
      BoundaryPiece p;
      p.axis[0] = i;
      p.high[0] = high;
      pieces.push_back(p);
    }
  for (size_t across = 2; across <= axes; ++across)
    for (size_t mask = 0; mask < (size_t(1) << axes); ++mask) {
      // The sets of `across` axes, in the order of their axes.
      BoundaryPiece p;
      p.across = 0;
      for (size_t i = 0; i < axes; ++i)
        if ((mask >> (axes - 1 - i)) & 1) p.axis[p.across++] = i;
      if (p.across != across) continue;
      for (size_t sides = 0; sides < (size_t(1) << across); ++sides) {
        for (size_t k = 0; k < across; ++k) p.high[k] = (sides >> (across - 1 - k)) & 1;
        pieces.push_back(p);
      }
    }
  return pieces;
}

// The most cells the refinement starts from: a feature at each corner
// and along each side, each some 60 halvings deep.
constexpr size_t kMostFirstCells = 320;
// What a first cell costs to make: its copy, about a dozen doubles.
constexpr uint64_t kCellMadeSteps = 4;

// A cell made on the way to the first cells, charged as it is made: false
// once the cells pass kMostFirstCells, so that halvings toward every face
// of a box (each multiplying the cells on the faces before it) stop there
// rather than after millions of cells.
Result<bool> made_cells(size_t count, size_t made) {
  if (count > kMostFirstCells) return false;
  KO_CHECK(py_work_steps(kCellMadeSteps * made));
  return true;
}

// Every cell on the side of `axis` at `at` halved across it `depth` times
// toward it; false where the cells pass kMostFirstCells.
Result<bool> halve_toward_side(std::vector<Cell>& cells, double at, size_t axis, int depth) {
  for (int k = 0; k < depth; ++k) {
    std::vector<Cell> next;
    for (size_t i = 0; i < cells.size(); ++i) {
      const Cell& c = cells[i];
      const double lo = c.lo[axis], hi = c.hi[axis], mid = (lo + hi) / 2;
      if ((lo != at && hi != at) || !(lo < mid && mid < hi)) {
        next.push_back(c);
        continue;
      }
      // The cells so far, this one's two halves and those still to come.
      KO_TRY(bool within, made_cells(next.size() + 2 + (cells.size() - i - 1), 2));
      if (!within) return false;
      Cell first = c, second = c;
      first.hi[axis] = mid;
      second.lo[axis] = mid;
      next.insert(next.end(), {first, second});
    }
    cells = std::move(next);
  }
  return true;
}

// The cells on a piece across two or three axes (a rectangle's corner, a
// box's edge or corner) split into halves across each of them `depth`
// times toward it, the parts of each in its place at the end, the first
// axis changing fastest; false where the cells pass kMostFirstCells.
Result<bool> split_toward(std::vector<Cell>& cells, const Cell& whole, const BoundaryPiece& piece, int depth) {
  auto on_piece = [&](const Cell& c) {
    for (size_t k = 0; k < piece.across; ++k) {
      const size_t i = piece.axis[k];
      if ((piece.high[k] ? c.hi[i] : c.lo[i]) != (piece.high[k] ? whole.hi[i] : whole.lo[i])) return false;
    }
    return true;
  };
  for (int level = 0; level < depth; ++level) {
    std::vector<Cell> on, off;
    for (const Cell& c : cells) (on_piece(c) ? on : off).push_back(c);
    if (on.empty()) return true;
    const size_t parts_each = size_t(1) << piece.across;
    KO_TRY(bool within, made_cells(off.size() + on.size() * parts_each, on.size() * parts_each));
    if (!within) return false;
    std::vector<Cell> parts;
    for (const Cell& c : on) {
      Point mid{};
      for (size_t k = 0; k < piece.across; ++k) {
        const size_t i = piece.axis[k];
        mid[i] = (c.lo[i] + c.hi[i]) / 2;
        if (!(c.lo[i] < mid[i] && mid[i] < c.hi[i])) return true;
      }
      for (size_t part = 0; part < parts_each; ++part) {
        Cell p = c;
        for (size_t k = 0; k < piece.across; ++k) {
          const size_t i = piece.axis[k];
          ((part >> k) & 1 ? p.lo[i] : p.hi[i]) = mid[i];
        }
        p.value = p.size = 0;
        p.error_along = {};
        parts.push_back(p);
      }
    }
    off.insert(off.end(), parts.begin(), parts.end());
    cells = std::move(off);
  }
  return true;
}

// The cells of the rectangle or box before the refinement looks at their
// errors, split toward the features too narrow for the rules
// (feature_depth) that f has on a piece of its boundary from each corner
// on it, along the diagonal across the piece's axes: toward a side (a
// face of a box), halved across it (1/(1 + x^2/(1 + y^2)) along x = 0 of
// [0, 1e6] x [0, 1]); else toward a corner of a rectangle, or an edge or
// corner of a box, on no piece split toward before, into halves across
// each of its axes. In a box, whose cells cost the cube of their nodes,
// and where such a split makes three or seven more cells a level, only
// toward a narrow feature (a dip along an edge, 1 - 1/(1 + x^2 + y^2)
// over [0, 1e7]^2 x [0, 1]); a line or point where f is not smooth at any
// scale (sqrt(x + y + z) at the origin, sqrt(x) y z along the edges of
// x = 0) the nodes of every cell see, and the refinement's own cells close
// in on it. Nothing where the cells pass kMostFirstCells.
Result<std::optional<std::vector<Cell>>> first_cells(NativeRef f, const Cell& whole, size_t axes) {
  const std::vector<BoundaryPiece> pieces = boundary_pieces(axes);
  // Per corner, the feature along the diagonal across each set of axes
  // (by its mask) that a piece through the corner has.
  const size_t corners = size_t(1) << axes;
  auto mask_of = [&](const BoundaryPiece& p) {
    size_t mask = 0;
    for (size_t k = 0; k < p.across; ++k) mask |= size_t(1) << p.axis[k];
    return mask;
  };
  std::vector<std::vector<std::optional<Feature>>> features(corners,
                                                            std::vector<std::optional<Feature>>(corners));
  for (size_t c = 0; c < corners; ++c) {
    const Point origin = corner_of(whole, c, axes);
    for (const BoundaryPiece& piece : pieces) {
      const size_t mask = mask_of(piece);
      if (!piece.has_corner(c, axes) || features[c][mask]) continue;
      Point step{};
      for (size_t k = 0; k < piece.across; ++k) {
        const size_t i = piece.axis[k];
        step[i] = piece.high[k] ? whole.lo[i] - whole.hi[i] : whole.hi[i] - whole.lo[i];
      }
      KO_TRY(Feature found, feature_depth(f, axes, origin, step));
      features[c][mask] = found;
    }
  }
  std::vector<Cell> cells{whole};
  std::vector<BoundaryPiece> split;
  for (const BoundaryPiece& piece : pieces) {
    int least = kFeatureSteps, most = 0;
    bool narrow = true;
    for (size_t c = 0; c < corners; ++c) {
      if (!piece.has_corner(c, axes)) continue;
      const Feature& found = *features[c][mask_of(piece)];
      least = std::min(least, found.depth);
      most = std::max(most, found.depth);
      narrow = narrow && found.narrow;
    }
    const bool toward = least > 0 && (axes == 2 || piece.across == 1 || narrow);
    if (piece.across == 1) {
      if (toward) split.push_back(piece);
      KO_TRY(bool within, halve_toward_side(cells, piece.high[0] ? whole.hi[piece.axis[0]] : whole.lo[piece.axis[0]],
                                            piece.axis[0], most * toward));
      if (!within) return std::optional<std::vector<Cell>>();
      continue;
    }
    if (std::any_of(split.begin(), split.end(), [&](const BoundaryPiece& s) { return piece.on(s); })) continue;
    if (toward) split.push_back(piece);
    KO_TRY(bool within, split_toward(cells, whole, piece, most * toward));
    if (!within) return std::optional<std::vector<Cell>>();
  }
  if (cells.size() > kMostFirstCells) return std::optional<std::vector<Cell>>();
  return std::optional<std::vector<Cell>>(std::move(cells));
}

// The pieces of `whole` that the cuts along each axis split it into, the
// first axis outermost; the whole where there are none.
std::vector<Cell> cut_cells(const Cell& whole, size_t axes, const std::vector<std::vector<double>>& cuts) {
  std::vector<Cell> cells{whole};
  for (size_t axis = 0; axis < axes; ++axis) {
    std::vector<double> edges{whole.lo[axis]};
    if (axis < cuts.size())
      for (double c : cuts[axis])
        if (edges.back() < c && c < whole.hi[axis]) edges.push_back(c);
    edges.push_back(whole.hi[axis]);
    std::vector<Cell> next;
    for (const Cell& cell : cells)
      for (size_t j = 0; j + 1 < edges.size(); ++j) {
        Cell piece = cell;
        piece.lo[axis] = edges[j];
        piece.hi[axis] = edges[j + 1];
        next.push_back(piece);
      }
    cells = std::move(next);
  }
  return cells;
}

// The box of `bounds` (lo, hi per axis, as Floats) as a cell; nothing where
// it has too few or too many axes, or a side that is not a Float.
std::optional<Cell> cell_of_bounds(const std::vector<PyObj>& bounds) {
  const size_t axes = bounds.size() / 2;
  if (bounds.size() % 2 != 0 || axes < 2 || axes > kMostAxes) return std::nullopt;
  Cell whole;
  for (size_t i = 0; i < axes; ++i) {
    if (!bounds[2 * i].is(Kind::Float) || !bounds[2 * i + 1].is(Kind::Float)) return std::nullopt;
    whole.lo[i] = bounds[2 * i].as_float();
    whole.hi[i] = bounds[2 * i + 1].as_float();
  }
  return whole;
}

// The typed ends of the box `whole` of `bounds` (cell_of_bounds).
TypedEnds typed_ends_of(const std::vector<PyObj>& bounds, const Cell& whole) {
  TypedEnds ends;
  for (size_t i = 0; 2 * i + 1 < bounds.size() && i < kMostAxes; ++i) {
    ends.lo[i] = whole.lo[i];
    ends.hi[i] = whole.hi[i];
    ends.shift_lo[i] = typed_shift(bounds[2 * i], whole.lo[i]);
    ends.shift_hi[i] = typed_shift(bounds[2 * i + 1], whole.hi[i]);
  }
  return ends;
}

}  // namespace

Result<std::optional<std::pair<double, double>>> refined_rule(const PyObj& f, const std::vector<PyObj>& bounds,
                                                             double relative, RefinementOrders orders,
                                                             const std::vector<std::vector<double>>& cuts) {
  using Refined = std::optional<std::pair<double, double>>;
  const size_t axes = bounds.size() / 2;
  const std::optional<Cell> box = cell_of_bounds(bounds);
  if (!box) return Refined();
  const Cell& whole = *box;
  std::optional<Native> native = native_of(f);
  if (!native) return Refined();
  KO_TRY(Nodes fine, rule_doubles(orders.cell));
  KO_TRY(Nodes coarse, rule_doubles(orders.error));
  WorkLimitGuard bounded(kRefinementWork);
  std::vector<Cell> cells;
  const std::vector<Cell> pieces = cut_cells(whole, axes, cuts);
  for (const Cell& piece : pieces) {
    Result<std::optional<std::vector<Cell>>> first = first_cells(*native, piece, axes);
    if (!first.ok() || !*first) return Refined();
    cells.insert(cells.end(), (*first)->begin(), (*first)->end());
  }
  if (cells.size() > kMostFirstCells * pieces.size()) return Refined();
  Refinement refinement(std::move(*native), axes, std::move(fine), std::move(coarse), typed_ends_of(bounds, whole));
  for (Cell& cell : cells)
    if (!refinement.evaluate(cell).ok()) return Refined();
  auto by_error = [](const Cell& p, const Cell& q) { return p.error() < q.error(); };
  std::make_heap(cells.begin(), cells.end(), by_error);
  // The errors at a count of cells (from kFirstCheckedCells on), and the
  // count at which they are looked at again: where doubling the cells does
  // not halve them, they are the integrand's own rounding (e^x - 1 - x in
  // doubles), which no cell resolves.
  size_t checked_at = std::max(cells.size(), kFirstCheckedCells);
  double checked_error = INFINITY;
  while (true) {
    double total = 0, value = 0;
    for (const Cell& cell : cells) {
      total += cell.error();
      value += cell.value;
    }
    if (total <= relative * std::fabs(value)) break;
    if (cells.size() >= checked_at) {
      if (total > checked_error / 2) return Refined();
      checked_at = 2 * cells.size();
      checked_error = total;
    }
    std::pop_heap(cells.begin(), cells.end(), by_error);
    Cell worst = cells.back();
    cells.pop_back();
    // Halved along the axis whose error is largest, the first of equals.
    const size_t axis = size_t(std::max_element(worst.error_along.begin(), worst.error_along.begin() + axes) -
                               worst.error_along.begin());
    Cell low = worst, high = worst;
    low.hi[axis] = high.lo[axis] = (worst.lo[axis] + worst.hi[axis]) / 2;
    // A cell no double splits any further ends the refinement short of tol.
    if (!(worst.lo[axis] < low.hi[axis] && low.hi[axis] < worst.hi[axis])) return Refined();
    for (Cell* half : {&low, &high}) {
      if (!refinement.evaluate(*half).ok()) return Refined();
      cells.push_back(*half);
      std::push_heap(cells.begin(), cells.end(), by_error);
    }
  }
  std::vector<double> values, sizes;
  for (const Cell& cell : cells) {
    values.push_back(cell.value);
    sizes.push_back(cell.size);
  }
  return Refined(std::pair{fsum_doubles(values), fsum_doubles(sizes)});
}

namespace {

// A node of a one-dimensional rule on [-1, 1] held by its distance q from
// the nearer end (side -1: the low end, +1: the high end; 0: the middle),
// so that a node a hair from an end is placed there exactly.
struct EndNode {
  double q;
  int side;
  double w;
};
using EndRule = std::vector<EndNode>;

// Weights below this part of the interval's are left out: f is bounded on
// the closed box, and what they hold lies below the integral's last digits.
constexpr int kTailBits = 64;
// The steps 2^-m of the tanh-sinh lattices tried, from the first; the
// product's nodes per step, at most (beyond them a finer step costs more
// than the work allows); and the work the steps may take together.
constexpr int kFirstTanhSinhStep = 1;
constexpr int kLastTanhSinhStep = 6;
constexpr size_t kMostTanhSinhNodes = 200'000;
constexpr uint64_t kTanhSinhWork = 6'000'000;

// The abscissae and weights come from the engine's lists in big floats,
// each rounded once to a double: weights formed in doubles carry a bias of
// some 1e-16 that the product's sums keep, a unit in the value's last place.
constexpr uint64_t kNodeBits = 53;

// The tanh-sinh rule of step 2^-m on [-1, 1] (m >= 1): on the lattice
// t = k 2^-m, or where `shifted` on the lattice halfway between its nodes,
// which shares none of them. The engine's level d holds the odd multiples
// of 2^-d (level 1 every multiple of 1/2 from 1/2 on), without the middle.
Result<EndRule> tanh_sinh_rule(int m, bool shifted) {
  const double h = std::ldexp(1.0, -m), tail = std::ldexp(1.0, -kTailBits);
  EndRule rule;
  auto add_level = [&](uint64_t d) -> Status {
    KO_TRY(std::shared_ptr<const TanhSinhNodeList> nodes, tanh_sinh_nodes(d, kNodeBits));
    for (const TanhSinhNode& n : *nodes) {
      const BigFloat& x = mpf_of(n.x);
      BigFloat q(x.prec());
      mpfr_ui_sub(q.get(), 1, x.get(), MPFR_RNDN);
      const double w = h * mpf_to_f64(mpf_of(n.w));
      if (w < tail) break;
      rule.push_back({mpf_to_f64(q), -1, w});
      rule.push_back({mpf_to_f64(q), 1, w});
    }
    return {};
  };
  if (shifted) {
    KO_CHECK(add_level(uint64_t(m) + 1));
    return rule;
  }
  rule.push_back({1.0, 0, h * 1.5707963267948966});
  for (int d = 1; d <= m; ++d) KO_CHECK(add_level(uint64_t(d)));
  return rule;
}

// The place of node n on the side, measured from its typed ends.
double end_node_at(const EndNode& n, const RuleInterval& side) {
  const double lo = side.a, hi = side.b, half = side.half();
  const double middle = side.typed() ? side.mid() : lo + half;
  const double at = n.side < 0 ? lo + (side.shift_a + half * n.q) : n.side > 0 ? hi - (half * n.q - side.shift_b) : middle;
  return node_within(at, lo, hi);
}

// The product of `rule` along every axis over the cell, and the same rule
// of |f|: the first axis outermost.
Result<std::pair<double, double>> end_rule_product(NativeRef f, const Cell& c, size_t axes, const EndRule& rule,
                                                   const TypedEnds& ends) {
  KO_CHECK(py_work_steps(4 * axes));  // the half-width and the middle of each side
  std::array<std::vector<double>, kMostAxes> at;
  size_t count = 1;
  for (size_t i = 0; i < axes; ++i) {
    KO_CHECK(py_work_steps(2 * rule.size()));  // each node's place
    for (const EndNode& n : rule) at[i].push_back(end_node_at(n, ends.along(c, i)));
    count *= rule.size();
  }
  std::vector<double> terms, sizes;
  terms.reserve(count);
  sizes.reserve(count);
  std::array<size_t, kMostAxes> k{};
  for (size_t j = 0; j < count; ++j) {
    KO_CHECK(py_work_steps(2 * axes));  // the weights' product, the term
    Point xs{};
    double weight = 1;
    for (size_t i = 0; i < axes; ++i) {
      xs[i] = at[i][k[i]];
      weight = i == 0 ? rule[k[i]].w : weight * rule[k[i]].w;
    }
    KO_TRY(double v, f(std::span<const double>(xs.data(), axes)));
    if (!std::isfinite(v)) return PyErr::value("the integrand has no finite value at a node");
    terms.push_back(weight * v);
    sizes.push_back(weight * std::fabs(v));
    for (size_t i = axes; i-- > 0;) {
      if (++k[i] < rule.size()) break;
      k[i] = 0;
    }
  }
  double volume = ends.along(c, 0).half();
  for (size_t i = 1; i < axes; ++i) volume *= ends.along(c, i).half();
  return std::pair{volume * fsum_doubles(terms), volume * fsum_doubles(sizes)};
}

// The product rules of step 2^-m summed over the cells.
Result<std::pair<double, double>> end_rule_over(NativeRef f, const std::vector<Cell>& cells, size_t axes, int m,
                                                bool shifted, const TypedEnds& ends) {
  KO_TRY(const EndRule rule, tanh_sinh_rule(m, shifted));
  std::vector<double> values, sizes;
  for (const Cell& c : cells) {
    KO_TRY(auto part, end_rule_product(f, c, axes, rule, ends));
    values.push_back(part.first);
    sizes.push_back(part.second);
  }
  return std::pair{fsum_doubles(values), fsum_doubles(sizes)};
}

// The nodes of the product of the rule of step 2^-m over `cells`.
Result<size_t> end_rule_nodes(int m, size_t axes, size_t cells) {
  KO_TRY(const EndRule rule, tanh_sinh_rule(m, false));
  const size_t per_axis = rule.size();
  size_t count = cells;
  for (size_t i = 0; i < axes; ++i) count *= per_axis;
  return count;
}

}  // namespace

Result<std::optional<std::pair<double, double>>> tanh_sinh_product(const PyObj& f, const std::vector<PyObj>& bounds,
                                                                   const std::vector<std::vector<double>>& cuts,
                                                                   bool shifted) {
  using Settled = std::optional<std::pair<double, double>>;
  const size_t axes = bounds.size() / 2;
  const std::optional<Cell> box = cell_of_bounds(bounds);
  if (!box) return Settled();
  const Cell& whole = *box;
  std::optional<Native> native = native_of(f);
  if (!native) return Settled();
  const std::vector<Cell> pieces = cut_cells(whole, axes, cuts);
  const TypedEnds ends = typed_ends_of(bounds, whole);
  const uint64_t outer_limit = work_budget().limit;
  WorkLimitGuard bounded(kTanhSinhWork);
  std::optional<std::pair<double, double>> before;
  for (int m = kFirstTanhSinhStep; m <= kLastTanhSinhStep; ++m) {
    KO_TRY(size_t nodes, end_rule_nodes(m, axes, pieces.size()));
    if (nodes > kMostTanhSinhNodes) break;
    Result<std::pair<double, double>> now = end_rule_over(*native, pieces, axes, m, shifted, ends);
    if (!now.ok()) {
      // Past the request's work, its refusal; else the steps did not settle
      // (out of this rule's work, or a node where f has no value: the middle
      // of x^2/sqrt(x^2 + y^2) over [-1, 1]^2, where no Gauss node lies).
      if (now.err() == err_work_limit() && work_budget().counter > outer_limit) return now.err();
      return Settled();
    }
    const auto [value, size] = *now;
    if (!std::isfinite(value) || !std::isfinite(size)) return Settled();
    if (before && std::fabs(value - before->first) <= 1e-12 * std::max(size, before->second)) return Settled(*now);
    before = *now;
  }
  return Settled();
}

PyObj abs2_fn(const PyObj& f) { return py_function_new(AbsFn{f, 2}); }

PyObj abs3_fn(const PyObj& f) { return py_function_new(AbsFn{f, 3}); }

PyObj square_fn(const PyObj& f) { return py_function_new(SquareFn{f}); }

PyObj const_fn(const PyObj& c) { return py_function_new(ConstFn{c}); }

PyObj f_at_xyz_fn(const PyObj& f, const PyObj& x, const PyObj& y) { return py_function_new(AtXyzFn{f, x, y}); }

PyResult compile_double(const PyObj& expr, const PyObj& names) {
  return hw("calculus:_compile", {expr, names}, {{"use_mp", PyObj::boolean(false)}});
}

PyResult cubature_residual(const PyObj& got, const PyObj& expected, const PyObj& scale, const PyObj& tol) {
  KO_TRY(PyObj g, py_float(got));
  KO_TRY(PyObj e, py_float(expected));
  KO_TRY(PyObj e_size, py_abs(e));
  KO_TRY(PyObj scaled, py_mul(PyObj::flt(0.001), scale));
  const PyObj candidates[] = {e_size, scaled, PyObj::flt(1e-300)};
  KO_TRY(PyObj den, py_min_max(candidates, true));
  KO_TRY(PyObj diff, py_sub(g, e));
  KO_TRY(PyObj dist, py_abs(diff));
  KO_TRY(PyObj q, py_truediv(dist, den));
  // A NaN would otherwise lose every comparison below and read as agreement.
  if (!py_eq(q, q)) return PyObj::flt(1.0);
  KO_TRY(PyObj excess, py_sub(q, tol));
  const PyObj last[] = {PyObj::flt(0.0), excess};
  return py_min_max(last, true);
}

}  // namespace ko::calculus
