// The rounding scale of an expression at a point, carried node by node in
// doubles: a sum gathers its terms' scales and a rounding of their sizes, a
// product its factors' scales times the other factors, a function its
// argument's scale times its slope.
#include "procedures/numerical/rounding_scale.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "py/work_budget.h"

namespace ko::calculus::numerical {

namespace {

using sym::Expr;
using sym::ExprKind;
using sym::FuncKind;

// Nodes walked before the bound gives up (the balls then judge).
constexpr uint64_t kMaxNodes = 4096;
// Bits of its own that an inner node's double must hold for the slopes and
// quotients taken from it to be its own to a few per cent.
constexpr int kInnerHeldBits = 8;

struct Walk {
  std::string_view var;
  double x;
  uint64_t nodes = 0;
};

using Scaled = std::optional<RoundingScale>;

Scaled checked(double value, double scale) {
  if (!std::isfinite(value) || !std::isfinite(scale)) return std::nullopt;
  return RoundingScale{value, scale};
}

// A function's value and the size of its slope at u; nothing off its
// domain or at an infinite slope.
struct ValueSlope {
  double value, slope;
};
std::optional<ValueSlope> func_at(FuncKind k, double u) {
  switch (k) {
    case FuncKind::Sin: return ValueSlope{std::sin(u), std::fabs(std::cos(u))};
    case FuncKind::Cos: return ValueSlope{std::cos(u), std::fabs(std::sin(u))};
    case FuncKind::Tan: {
      const double t = std::tan(u);
      return ValueSlope{t, 1 + t * t};
    }
    case FuncKind::Sec: {
      const double s = 1 / std::cos(u);
      return ValueSlope{s, std::fabs(s * std::tan(u))};
    }
    case FuncKind::Csc: {
      const double c = 1 / std::sin(u);
      return ValueSlope{c, std::fabs(c / std::tan(u))};
    }
    case FuncKind::Cot: {
      const double c = 1 / std::tan(u);
      return ValueSlope{c, 1 + c * c};
    }
    case FuncKind::Asin:
    case FuncKind::Acos:
      if (!(std::fabs(u) < 1)) return std::nullopt;
      return ValueSlope{k == FuncKind::Asin ? std::asin(u) : std::acos(u), 1 / std::sqrt((1 - u) * (1 + u))};
    case FuncKind::Atan: return ValueSlope{std::atan(u), 1 / (1 + u * u)};
    case FuncKind::Sinh: return ValueSlope{std::sinh(u), std::cosh(u)};
    case FuncKind::Cosh: return ValueSlope{std::cosh(u), std::fabs(std::sinh(u))};
    case FuncKind::Tanh: {
      const double t = std::tanh(u);
      return ValueSlope{t, 1 - t * t};
    }
    case FuncKind::Exp: {
      const double e = std::exp(u);
      return ValueSlope{e, e};
    }
    case FuncKind::Log:
      if (!(u > 0)) return std::nullopt;
      return ValueSlope{std::log(u), 1 / u};
    case FuncKind::Abs: return ValueSlope{std::fabs(u), 1};
  }
  return std::nullopt;
}

Scaled scale_of(const Expr& e, Walk& w, bool whole);

Scaled sum_scale(const Expr& e, Walk& w) {
  double value = 0, scale = 0, sizes = 0;
  for (const Expr& t : e.args()) {
    Scaled s = scale_of(t, w, false);
    if (!s) return std::nullopt;
    value += s->value;
    scale += s->scale;
    sizes += std::fabs(s->value);
  }
  // Each partial sum is rounded once, none larger than the sizes.
  return checked(value, scale + double(e.nargs() - 1) * sizes);
}

Scaled product_scale(const Expr& e, Walk& w) {
  std::vector<RoundingScale> factors;
  for (const Expr& f : e.args()) {
    Scaled s = scale_of(f, w, false);
    if (!s) return std::nullopt;
    factors.push_back(*s);
  }
  double value = 1, scale = 0;
  for (size_t i = 0; i < factors.size(); ++i) {
    double others = factors[i].scale;
    for (size_t j = 0; j < factors.size(); ++j)
      if (j != i) others *= std::fabs(factors[j].value);
    value *= factors[i].value;
    scale += others;
  }
  return checked(value, scale + double(factors.size() - 1) * std::fabs(value));
}

Scaled power_scale(const Expr& e, Walk& w) {
  Scaled b = scale_of(e.base(), w, false);
  Scaled k = scale_of(e.exponent(), w, false);
  if (!b || !k) return std::nullopt;
  const double value = std::pow(b->value, k->value);
  if (e.exponent().is_integer()) {
    if (b->value == 0 && k->value < 0) return std::nullopt;
    // Repeated squaring rounds once per bit of the exponent, and once more
    // for a reciprocal.
    const double n = std::fabs(k->value);
    const double slope = n * std::fabs(std::pow(b->value, k->value - 1));
    return checked(value, slope * b->scale + (std::log2(n + 1) + 2) * std::fabs(value));
  }
  if (!(b->value > 0)) return std::nullopt;
  // b^k = exp(k log b): the exponent carries both scales.
  const double log_b = std::log(b->value);
  const double exponent_scale = std::fabs(log_b) * k->scale + std::fabs(k->value) * b->scale / b->value +
                                std::fabs(k->value * log_b) + 2;
  return checked(value, std::fabs(value) * exponent_scale);
}

Scaled func_scale(const Expr& e, Walk& w) {
  Scaled u = scale_of(e.arg(), w, false);
  if (!u) return std::nullopt;
  std::optional<ValueSlope> at = func_at(e.func(), u->value);
  if (!at) return std::nullopt;
  return checked(at->value, at->slope * u->scale + 2 * std::fabs(at->value));
}

Scaled leaf_scale(const Expr& e, const Walk& w) {
  switch (e.kind()) {
    case ExprKind::Rational: {
      const double q = e.rational().get_d();
      // An integer below 2^53 is exact at every precision; other constants
      // are rounded once.
      return checked(q, e.is_integer() && std::fabs(q) < 0x1p53 ? 0.0 : std::fabs(q));
    }
    case ExprKind::Pi: return checked(M_PI, M_PI);
    case ExprKind::E: return checked(M_E, M_E);
    case ExprKind::Symbol:
      // The point is exact in big floats; its double is rounded once.
      if (e.name() != w.var) return std::nullopt;
      return checked(w.x, std::fabs(w.x));
    default: return std::nullopt;
  }
}

Scaled scale_of(const Expr& e, Walk& w, bool whole) {
  if (++w.nodes > kMaxNodes || !py_work_tick().ok()) return std::nullopt;
  Scaled s;
  switch (e.kind()) {
    case ExprKind::Add: s = sum_scale(e, w); break;
    case ExprKind::Mul: s = product_scale(e, w); break;
    case ExprKind::Pow: s = power_scale(e, w); break;
    case ExprKind::Func: s = func_scale(e, w); break;
    default: s = leaf_scale(e, w); break;
  }
  // An inner value that the doubles' own rounding (about scale 2^-53) may
  // have taken most of gives slopes and quotients that are not its own.
  if (s && !whole && s->scale > 0 && !(std::fabs(s->value) >= std::ldexp(s->scale, kInnerHeldBits - 53)))
    return std::nullopt;
  return s;
}

}  // namespace

std::optional<RoundingScale> rounding_scale_at(const sym::Expr& e, std::string_view var, double x) {
  if (!std::isfinite(x)) return std::nullopt;
  Walk w{var, x};
  return scale_of(e, w, true);
}

}  // namespace ko::calculus::numerical
