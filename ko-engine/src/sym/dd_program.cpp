// The double-double evaluation with a running error bound: each operation's
// value from libqd, and its bound from the operands' bounds through the
// operation's slope over their balls, plus its own rounding.
#include "sym/dd_program.h"

#include <mpfr.h>

#include <algorithm>
#include <cmath>

#include "py/work_cost.h"
#include "sym/shared_nodes.h"

namespace ko::sym {

namespace {

// The rounding of one sum, product, quotient or square root, relative to
// its operands: double-double's is some 2^-104, taken sixteen times larger.
constexpr double kOpUnit = 0x1p-100;
// The error of a library function relative to its value (or, past an
// argument reduction, to 1 + |x|): taken some 1000 times double-double's
// unit, as libqd states no bound of its own.
constexpr double kFuncUnit = 0x1p-94;
// An absolute error added to every value: double-double keeps its low part
// only down to the subnormals, below 2^-969.
constexpr double kFloor = 0x1p-1000;
// Past this a value leaves the room a double-double's products and
// exponentials need.
constexpr double kLargest = 0x1p1000;
// Past this the exponential overflows the doubles, or below its negative
// lies under them.
constexpr double kExpReach = 700;
// Past this a sine's argument reduction holds none of its value.
constexpr double kWideTrig = 0x1p40;
// Below this the sine and the tangent are their Taylor series at once,
// exact to their value's relative rounding (libqd reduces no further).
constexpr double kSmallTrig = 0.09;
// Past this libqd's hyperbolic sine and cosine leave their exponential's
// reciprocal below the double-doubles' range.
constexpr double kHyperbolicReach = 600;
// Past this tanh is within 2^-114 of +-1.
constexpr double kTanhFlat = 40;
// A bound computed in doubles is raised by this part for its own
// roundings.
constexpr double kRaise = 1 + 0x1p-40;
// The largest integer power taken by repeated squaring.
constexpr int64_t kMostPower = int64_t(1) << 20;

// |a| from above.
double mag(const dd_real& a) { return std::fabs(a.x[0]) * (1 + 0x1p-50); }
// |a| from below.
double mag_below(const dd_real& a) { return std::fabs(a.x[0]) * (1 - 0x1p-50); }

// The ball (mid, rad) with rad raised for its roundings and the floor,
// nothing where either left the range a bound can follow.
// (A NaN fails the comparisons; a finite high part of a normalized
// double-double has a finite low part.)
std::optional<DdBall> ball(const dd_real& mid, double rad) {
  const double r = rad * kRaise + kFloor;
  if (!(std::fabs(mid.x[0]) < kLargest) || !(r < INFINITY)) return std::nullopt;
  return DdBall{mid, r};
}

// |x|^n - |x0|^n over the ball of x0 of radius r, for n > 0 (the power
// rising from |x0| to |x0| + r), and for n < 0 (falling to |x0| - r > 0).
double power_change(double x0, double r, int64_t n) {
  const double nd = double(n);
  if (x0 == 0) return n > 0 ? std::pow(r, nd) : INFINITY;
  const double t = r / x0;
  if (n > 0) return std::pow(x0, nd) * std::expm1(nd * std::log1p(t));
  if (t >= 1) return INFINITY;
  return std::pow(x0, nd) * std::expm1(-nd * -std::log1p(-t));
}

// The error in the logarithm of a positive number a of radius r: log(a) -
// log(a - r), which bounds the change on both sides.
double log_change(double a, double r) { return r < a ? -std::log1p(-r / a) : INFINITY; }

// The sum of n balls into `out`; false where it leaves the range.
bool add_balls(const DdBall* v, size_t n, DdBall& out) {
  if (n == 0) {
    out = DdBall{dd_real(0.0), 0};
    return true;
  }
  dd_real acc = v[0].mid;
  double rad = v[0].rad, size = std::fabs(v[0].mid.x[0]);
  for (size_t i = 1; i < n; ++i) {
    acc += v[i].mid;
    rad += v[i].rad;
    size += std::fabs(v[i].mid.x[0]);
  }
  const std::optional<DdBall> r = ball(acc, rad + 2 * kOpUnit * double(n) * size);
  if (!r) return false;
  out = *r;
  return true;
}

// The product of n balls into `out`; false where it leaves the range.
bool mul_balls(const DdBall* v, size_t n, DdBall& out) {
  if (n == 0) {
    out = DdBall{dd_real(1.0), 0};
    return true;
  }
  dd_real acc = v[0].mid;
  double rad = v[0].rad;
  for (size_t i = 1; i < n; ++i) {
    const dd_real p = acc * v[i].mid;
    rad = mag(acc) * v[i].rad + mag(v[i].mid) * rad + rad * v[i].rad + kOpUnit * mag(p);
    acc = p;
  }
  const std::optional<DdBall> r = ball(acc, rad);
  if (!r) return false;
  out = *r;
  return true;
}

// The powers taken as products, each bound by the product's own rule: a
// library power costs more than such a chain of a few products.
constexpr int64_t kProductPowers = 8;

// a^n for an integer n: up to kProductPowers as a chain of products (a
// square by its own rule), beyond by repeated squaring, its rounding
// growing with the squarings; a negative power the reciprocal of the
// positive, its ball clear of 0.
std::optional<DdBall> power_ball(const DdBall& a, int64_t n) {
  if (n == 0) return DdBall{dd_real(1.0), 0};
  if (n == 1) return a;
  if (n == 2) {
    const dd_real p = sqr(a.mid);
    return ball(p, (2 * mag(a.mid) + a.rad) * a.rad + kOpUnit * mag(p));
  }
  if (n > 0 && n <= kProductPowers) {
    DdBall factors[kProductPowers];
    std::fill(factors, factors + n, a);
    DdBall p;
    if (!mul_balls(factors, size_t(n), p)) return std::nullopt;
    return p;
  }
  if (n == -1) {
    const double low = mag_below(a.mid) - a.rad;
    if (!(low > 0)) return std::nullopt;
    const dd_real p = inv(a.mid);
    return ball(p, a.rad / (low * mag_below(a.mid)) + kOpUnit * mag(p));
  }
  if (n < 0 && !(mag_below(a.mid) > a.rad)) return std::nullopt;
  const dd_real p = npwr(a.mid, int(n));
  const double squarings = double(64 - __builtin_clzll(uint64_t(n < 0 ? -n : n)));
  return ball(p, power_change(mag(a.mid), a.rad, n) + kOpUnit * (2 * squarings + 2) * mag(p));
}

std::optional<DdBall> sqrt_ball(const DdBall& a) {
  if (a.mid.x[0] < 0) return std::nullopt;
  const dd_real s = sqrt(a.mid);
  const double root = s.x[0];
  const double change = root > 0 ? std::min(a.rad / root, std::sqrt(a.rad)) : std::sqrt(a.rad);
  return ball(s, change + kOpUnit * mag(s));
}

// a^b = exp(b log a) for a > 0 on its whole ball.
std::optional<DdBall> real_power_ball(const DdBall& a, const DdBall& b) {
  if (!(mag_below(a.mid) > a.rad) || a.mid.x[0] < 0) return std::nullopt;
  const dd_real L = log(a.mid);
  const dd_real t = b.mid * L;
  if (!(std::fabs(t.x[0]) < kExpReach)) return std::nullopt;
  const dd_real r = exp(t);
  const double la = log_change(a.mid.x[0] * (1 - 0x1p-50), a.rad);
  const double moved = mag(b.mid) * la + b.rad * (mag(L) + la);
  return ball(r, mag(r) * (std::expm1(moved) + kFuncUnit * (2 + mag(t))));
}

std::optional<DdBall> exp_ball(const DdBall& a) {
  const double x = a.mid.x[0];
  if (x > kExpReach) return std::nullopt;
  // Below the doubles: 0, within the largest value the ball reaches.
  if (x < -kExpReach) return ball(dd_real(0.0), 2 * std::exp(x + a.rad));
  const dd_real r = exp(a.mid);
  return ball(r, mag(r) * (std::expm1(a.rad) + kFuncUnit * (1 + std::fabs(x))));
}

std::optional<DdBall> log_ball(const DdBall& a) {
  if (!(a.mid.x[0] > 0) || !(mag_below(a.mid) > a.rad)) return std::nullopt;
  const dd_real r = log(a.mid);
  return ball(r, log_change(mag_below(a.mid), a.rad) + kFuncUnit * (1 + mag(r)));
}

// The error of libqd's sine or cosine at x of value v: relative to the
// value below kSmallTrig (a Taylor series at once), else to 1 + |x| (the
// argument reduction).
double trig_error(double x, double v) {
  return std::fabs(x) < kSmallTrig ? kFuncUnit * std::fabs(v) : kFuncUnit * (1 + std::fabs(x));
}

// A reciprocal 1/d of a sine's or cosine's value d of error `err` at an
// argument of radius r: its slope over the ball is at most 1/(|d| - r)^2,
// which a ball reaching a zero of d leaves unbounded.
std::optional<double> reciprocal_slope(double d, double r, double err) {
  const double low = std::fabs(d) - r - err;
  if (!(low > 0) || !(std::fabs(d) > 2 * (r + err))) return std::nullopt;
  return 1 / (low * low);
}

std::optional<DdBall> trig_ball(FuncKind f, const DdBall& a) {
  const double x = a.mid.x[0];
  if (!(std::fabs(x) < kWideTrig)) return std::nullopt;
  const double ec = kFuncUnit * (1 + std::fabs(x));
  if (f == FuncKind::Cos) return ball(cos(a.mid), a.rad + ec);
  if (f == FuncKind::Sin) {
    const dd_real s = sin(a.mid);
    return ball(s, a.rad + trig_error(x, s.x[0]));
  }
  dd_real s, c;
  sincos(a.mid, s, c);
  const double es = trig_error(x, s.x[0]);
  switch (f) {
    case FuncKind::Tan: {
      // The argument's error through the slope 1/cos^2 over its ball; the
      // sine's and the cosine's own through the quotient.
      const std::optional<double> slope = reciprocal_slope(c.x[0], a.rad, ec);
      if (!slope) return std::nullopt;
      const dd_real t = s / c;
      const double cc = std::fabs(c.x[0]);
      return ball(t, a.rad * *slope + (es + mag(t) * ec) / (cc - ec) + kOpUnit * mag(t));
    }
    case FuncKind::Sec: {
      const std::optional<double> slope = reciprocal_slope(c.x[0], a.rad, ec);
      if (!slope) return std::nullopt;
      const dd_real t = inv(c);
      return ball(t, a.rad * *slope + ec * mag(t) / (std::fabs(c.x[0]) - ec) + kOpUnit * mag(t));
    }
    case FuncKind::Csc: {
      const std::optional<double> slope = reciprocal_slope(s.x[0], a.rad, es);
      if (!slope) return std::nullopt;
      const dd_real t = inv(s);
      return ball(t, a.rad * *slope + es * mag(t) / (std::fabs(s.x[0]) - es) + kOpUnit * mag(t));
    }
    case FuncKind::Cot: {
      const std::optional<double> slope = reciprocal_slope(s.x[0], a.rad, es);
      if (!slope) return std::nullopt;
      const dd_real t = c / s;
      const double ss = std::fabs(s.x[0]);
      return ball(t, a.rad * *slope + (ec + mag(t) * es) / (ss - es) + kOpUnit * mag(t));
    }
    default: return std::nullopt;
  }
}

// asin and acos: the slope 1/sqrt(1 - x^2) over the ball, which must stay
// inside (-1, 1).
std::optional<DdBall> arc_ball(FuncKind f, const DdBall& a) {
  const double reach = std::fabs(a.mid.x[0]) + a.rad;
  if (!(reach < 1)) return std::nullopt;
  const double slope = 1 / std::sqrt((1 - reach) * (1 + reach));
  const dd_real r = f == FuncKind::Asin ? asin(a.mid) : acos(a.mid);
  return ball(r, a.rad * slope + kFuncUnit * (mag(r) + slope));
}

std::optional<DdBall> hyperbolic_ball(FuncKind f, const DdBall& a) {
  const double x = std::fabs(a.mid.x[0]);
  if (f == FuncKind::Tanh) {
    if (x > kTanhFlat) return ball(dd_real(a.mid.x[0] > 0 ? 1.0 : -1.0), a.rad + 0x1p-110);
    const dd_real r = tanh(a.mid);
    return ball(r, a.rad + kFuncUnit * mag(r));
  }
  if (!(x < kHyperbolicReach)) return std::nullopt;
  // The slope over the ball, and the exponential's error relative to the
  // value (it grows with the argument, as the exponential's does).
  const double reach = x + a.rad;
  const dd_real r = f == FuncKind::Sinh ? sinh(a.mid) : cosh(a.mid);
  const double slope = f == FuncKind::Sinh ? std::cosh(reach) : std::sinh(reach);
  return ball(r, slope * a.rad + kFuncUnit * (1 + x) * (mag(r) + x));
}

std::optional<DdBall> func_ball(FuncKind f, const DdBall& a) {
  switch (f) {
    case FuncKind::Sin:
    case FuncKind::Cos:
    case FuncKind::Tan:
    case FuncKind::Sec:
    case FuncKind::Csc:
    case FuncKind::Cot: return trig_ball(f, a);
    case FuncKind::Asin:
    case FuncKind::Acos: return arc_ball(f, a);
    case FuncKind::Atan: {
      const dd_real r = atan(a.mid);
      return ball(r, a.rad + kFuncUnit * mag(r));
    }
    case FuncKind::Sinh:
    case FuncKind::Cosh:
    case FuncKind::Tanh: return hyperbolic_ball(f, a);
    case FuncKind::Exp: return exp_ball(a);
    case FuncKind::Log: return log_ball(a);
    case FuncKind::Abs: return DdBall{abs(a.mid), a.rad};
  }
  return std::nullopt;
}

}  // namespace

std::optional<DdBall> dd_ball_of_rational(const mpq_class& q) {
  mpfr_t v;
  mpfr_init2(v, 192);
  mpfr_set_q(v, q.get_mpq_t(), MPFR_RNDN);
  const double hi = mpfr_get_d(v, MPFR_RNDN);
  mpfr_sub_d(v, v, hi, MPFR_RNDN);
  const double lo = mpfr_get_d(v, MPFR_RNDN);
  mpfr_clear(v);
  const double size = std::fabs(hi);
  if (!std::isfinite(hi) || size >= kLargest || (size != 0 && size < 0x1p-960)) return std::nullopt;
  const dd_real mid(hi, lo);
  return DdBall{mid, 0x1p-104 * size};
}

namespace {

// The names (by position, a bit each; all bits past 63) that e uses,
// remembered by node.
uint64_t names_used(const Expr& e, std::span<const std::string> names,
                    std::unordered_map<const void*, uint64_t>& memo) {
  if (e.is_symbol()) {
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == e.name()) return i < 64 ? uint64_t(1) << i : ~uint64_t(0);
    return 0;
  }
  if (sym_is_leaf(e)) return 0;
  if (auto hit = memo.find(e.id()); hit != memo.end()) return hit->second;
  uint64_t used = 0;
  if (e.is_add() || e.is_mul()) {
    for (const Expr& t : e.args()) used |= names_used(t, names, memo);
  } else if (e.is_pow()) {
    used = names_used(e.base(), names, memo) | names_used(e.exponent(), names, memo);
  } else {
    used = names_used(e.arg(), names, memo);
  }
  memo.emplace(e.id(), used);
  return used;
}

}  // namespace

std::optional<DdBall> dd_ball_mul(const DdBall& a, const DdBall& b) {
  const DdBall factors[] = {a, b};
  DdBall p;
  if (!mul_balls(factors, 2, p)) return std::nullopt;
  return p;
}

// A normalized double-double's high part is the nearest double of its
// value, and rounding is monotonic, so the two ends tell it (their own
// rounding taken into err).
std::optional<double> dd_nearest_double(const dd_real& v, double err) {
  const double widened = err + std::ldexp(std::fabs(v.x[0]), -100);
  const dd_real lo = v - widened, hi = v + widened;
  if (lo.x[0] != hi.x[0] || !std::isfinite(lo.x[0])) return std::nullopt;
  return lo.x[0];
}

DdProgram::DdProgram(const Expr& e, std::span<const std::string> names, bool hoist) : hoist_(hoist) {
  Shared shared;
  sym_count_reached(e, shared.reached);
  names_used(e, names, shared.used);
  shared.root = e.id();
  emit(e, names, 0, shared);
  steps_per_run_ = work_dd_program_steps(nodes_, functions_);
}

// A part of e (not e itself) that uses no name is taken once, here; with
// hoisting, one that uses a single name becomes an argument past the
// names, which the caller computes once for each value of that name.
bool DdProgram::emit_apart(const Expr& e, std::span<const std::string> names, Shared& shared) {
  if (sym_is_leaf(e) || e.id() == shared.root) return false;
  const uint64_t used = shared.used.at(e.id());
  if (used == 0) {
    const std::optional<DdBall> c = DdProgram(e, {}).run({});
    ops_.push_back(c ? Op{.code = Code::Const, .value = *c} : Op{.code = Code::Fail});
    nodes_ += 1;
    return true;
  }
  if (!hoist_ || (used & (used - 1)) != 0 || used == ~uint64_t(0)) return false;
  auto it = shared.hoisted.find(e.id());
  if (it == shared.hoisted.end()) {
    it = shared.hoisted.emplace(e.id(), static_cast<uint32_t>(names.size() + hoisted_.size())).first;
    hoisted_.push_back({static_cast<size_t>(__builtin_ctzll(used)), e});
  }
  ops_.push_back({.code = Code::Arg, .count = it->second});
  nodes_ += 1;
  return true;
}

void DdProgram::emit(const Expr& e, std::span<const std::string> names, size_t depth, Shared& shared) {
  stack_size_ = std::max(stack_size_, depth + 1);
  if (emit_apart(e, names, shared)) return;
  const bool kept = !sym_is_leaf(e) && shared.reached[e.id()] > 1;
  if (kept) {
    if (auto it = shared.slot.find(e.id()); it != shared.slot.end()) {
      ops_.push_back({.code = Code::Load, .count = it->second});
      nodes_ += 1;
      return;
    }
  }
  emit_node(e, names, depth, shared);
  if (kept) {
    const auto slot = static_cast<uint32_t>(slots_++);
    shared.slot.emplace(e.id(), slot);
    ops_.push_back({.code = Code::Store, .count = slot});
  }
}

void DdProgram::emit_node(const Expr& e, std::span<const std::string> names, size_t depth, Shared& shared) {
  nodes_ += 1;
  switch (e.kind()) {
    case ExprKind::Rational: {
      const std::optional<DdBall> c = dd_ball_of_rational(e.rational());
      if (!c) break;
      ops_.push_back({.code = Code::Const, .value = *c});
      return;
    }
    case ExprKind::Pi: ops_.push_back({.code = Code::Const, .value = {dd_real::_pi, 0x1p-104}}); return;
    case ExprKind::E: ops_.push_back({.code = Code::Const, .value = {dd_real::_e, 0x1p-104}}); return;
    case ExprKind::Symbol:
      for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == e.name()) {
          ops_.push_back({.code = Code::Arg, .count = static_cast<uint32_t>(i)});
          return;
        }
      break;
    case ExprKind::Add:
    case ExprKind::Mul: {
      const std::span<const Expr> terms = e.args();
      for (size_t i = 0; i < terms.size(); ++i) emit(terms[i], names, depth + i, shared);
      ops_.push_back({.code = e.is_add() ? Code::Add : Code::Mul, .count = static_cast<uint32_t>(terms.size())});
      return;
    }
    case ExprKind::Pow: {
      emit(e.base(), names, depth, shared);
      const Expr& ex = e.exponent();
      if (ex.is_integer() && ex.rational().get_num().fits_slong_p()) {
        const int64_t n = ex.rational().get_num().get_si();
        if (n >= -kMostPower && n <= kMostPower) {
          ops_.push_back({.code = Code::PowInt, .n = n});
          return;
        }
      }
      // A half-integer power p/2 as the p-th power of the square root, which
      // is its value wherever it is real (a negative base is not).
      if (ex.is_rational() && ex.rational().get_den() == 2 && ex.rational().get_num().fits_slong_p()) {
        const int64_t p = ex.rational().get_num().get_si();
        if (p >= -kMostPower && p <= kMostPower) {
          ops_.push_back({.code = Code::Sqrt});
          if (p != 1) ops_.push_back({.code = Code::PowInt, .n = p});
          return;
        }
      }
      functions_ += 2;
      emit(ex, names, depth + 1, shared);
      ops_.push_back({.code = Code::Pow});
      return;
    }
    case ExprKind::Func:
      if (e.func() != FuncKind::Abs) functions_ += 1;
      emit(e.arg(), names, depth, shared);
      ops_.push_back({.code = Code::Func, .func = e.func()});
      return;
    case ExprKind::Zoo:
    case ExprKind::Nan: break;
  }
  ops_.push_back({.code = Code::Fail});
}

std::optional<DdBall> DdProgram::run(std::span<const DdBall> args) const {
  // The working space of this thread, grown to the largest program run on
  // it: a run at each point of a rule must not construct its stack anew.
  static thread_local std::vector<DdBall> space;
  if (space.size() < stack_size_ + slots_) space.resize(stack_size_ + slots_);
  DdBall* stack = space.data();
  DdBall* slots = stack + stack_size_;
  size_t top = 0;
  for (const Op& op : ops_) {
    std::optional<DdBall> r;
    switch (op.code) {
      case Code::Const: stack[top++] = op.value; continue;
      case Code::Arg:
        if (op.count >= args.size()) return std::nullopt;
        stack[top++] = args[op.count];
        continue;
      case Code::Fail: return std::nullopt;
      case Code::Store: slots[op.count] = stack[top - 1]; continue;
      case Code::Load: stack[top++] = slots[op.count]; continue;
      case Code::Add:
      case Code::Mul: {
        top -= op.count;
        DdBall& out = stack[top++];
        if (!(op.code == Code::Add ? add_balls(&out, op.count, out) : mul_balls(&out, op.count, out)))
          return std::nullopt;
        continue;
      }
      case Code::PowInt: r = power_ball(stack[top - 1], op.n); break;
      case Code::Sqrt: r = sqrt_ball(stack[top - 1]); break;
      case Code::Pow:
        top -= 1;
        r = real_power_ball(stack[top - 1], stack[top]);
        break;
      case Code::Func: r = func_ball(op.func, stack[top - 1]); break;
    }
    if (!r) return std::nullopt;
    stack[top - 1] = *r;
  }
  if (top != 1) return std::nullopt;
  return stack[0];
}

}  // namespace ko::sym
