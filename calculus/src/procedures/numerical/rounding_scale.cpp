// The rounding scale of an expression at a point, carried node by node in
// doubles: a sum gathers its terms' scales and a rounding of their sizes, a
// product its factors' scales times the other factors, a function its
// argument's scale times its slope.
#include "procedures/numerical/rounding_scale.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "py/work_budget.h"

namespace ko::calculus::numerical {

namespace {

using sym::Expr;
using sym::ExprKind;
using sym::FuncKind;

// Nodes an expression may hold for its scale to be taken (the balls then
// judge).
constexpr size_t kMaxNodes = 4096;
// Bits of its own that an inner node's double must hold for the slopes and
// quotients taken from it to be its own to a few per cent: its value at
// least its scale times 2^(kInnerHeldBits - 53).
constexpr int kInnerHeldBits = 8;
constexpr double kInnerHeldRatio = 0x1p-45;
static_assert(kInnerHeldRatio == 1.0 / double(uint64_t{1} << (53 - kInnerHeldBits)));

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

// Each partial sum is rounded once, none larger than the sizes.
Scaled sum_scale(std::span<const RoundingScale> terms) {
  double value = 0, scale = 0, sizes = 0;
  for (const RoundingScale& t : terms) {
    value += t.value;
    scale += t.scale;
    sizes += std::fabs(t.value);
  }
  return checked(value, scale + double(terms.size() - 1) * sizes);
}

Scaled product_scale(std::span<const RoundingScale> factors) {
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

Scaled power_scale(const RoundingScale& b, const RoundingScale& k, bool integer_exponent) {
  const double value = std::pow(b.value, k.value);
  if (integer_exponent) {
    if (b.value == 0 && k.value < 0) return std::nullopt;
    // Repeated squaring rounds once per bit of the exponent, and once more
    // for a reciprocal.
    const double n = std::fabs(k.value);
    const double slope = n * std::fabs(std::pow(b.value, k.value - 1));
    return checked(value, slope * b.scale + (std::log2(n + 1) + 2) * std::fabs(value));
  }
  if (!(b.value > 0)) return std::nullopt;
  // b^k = exp(k log b): the exponent carries both scales.
  const double log_b = std::log(b.value);
  const double exponent_scale =
      std::fabs(log_b) * k.scale + std::fabs(k.value) * b.scale / b.value + std::fabs(k.value * log_b) + 2;
  return checked(value, std::fabs(value) * exponent_scale);
}

Scaled func_scale(FuncKind f, const RoundingScale& u) {
  std::optional<ValueSlope> at = func_at(f, u.value);
  if (!at) return std::nullopt;
  return checked(at->value, at->slope * u.scale + 2 * std::fabs(at->value));
}

}  // namespace

// The tree in postorder: each operation takes the values its operands left
// last on the stack.
struct RoundingScaleProgram::Op {
  enum class Kind : uint8_t { Leaf, Var, Sum, Product, Power, Func } kind;
  FuncKind func = FuncKind::Sin;
  bool integer_exponent = false;
  uint32_t operands = 0;
  RoundingScale leaf{0, 0};
};

namespace {

// Appends e's operations in postorder; false where e holds what a scale
// cannot be taken of (a symbol other than var, a constant that is no
// number) or past kMaxNodes.
bool flatten(const Expr& e, std::string_view var, std::vector<RoundingScaleProgram::Op>& ops) {
  using Op = RoundingScaleProgram::Op;
  if (ops.size() >= kMaxNodes) return false;
  auto all = [&](std::span<const Expr> items) {
    for (const Expr& item : items)
      if (!flatten(item, var, ops)) return false;
    return true;
  };
  switch (e.kind()) {
    case ExprKind::Add:
    case ExprKind::Mul:
      if (!all(e.args())) return false;
      ops.push_back(Op{e.kind() == ExprKind::Add ? Op::Kind::Sum : Op::Kind::Product, FuncKind::Sin, false,
                       uint32_t(e.nargs())});
      return true;
    case ExprKind::Pow:
      if (!flatten(e.base(), var, ops) || !flatten(e.exponent(), var, ops)) return false;
      ops.push_back(Op{Op::Kind::Power, FuncKind::Sin, e.exponent().is_integer(), 2});
      return true;
    case ExprKind::Func:
      if (!flatten(e.arg(), var, ops)) return false;
      ops.push_back(Op{Op::Kind::Func, e.func(), false, 1});
      return true;
    case ExprKind::Rational: {
      const double q = e.rational().get_d();
      // An integer below 2^53 is exact at every precision; other constants
      // are rounded once.
      ops.push_back(Op{Op::Kind::Leaf, FuncKind::Sin, false, 0,
                       {q, e.is_integer() && std::fabs(q) < 0x1p53 ? 0.0 : std::fabs(q)}});
      return true;
    }
    case ExprKind::Pi: ops.push_back(Op{Op::Kind::Leaf, FuncKind::Sin, false, 0, {M_PI, M_PI}}); return true;
    case ExprKind::E: ops.push_back(Op{Op::Kind::Leaf, FuncKind::Sin, false, 0, {M_E, M_E}}); return true;
    case ExprKind::Symbol:
      if (e.name() != var) return false;
      ops.push_back(Op{Op::Kind::Var});
      return true;
    default: return false;
  }
}

}  // namespace

RoundingScaleProgram::RoundingScaleProgram() = default;
RoundingScaleProgram::~RoundingScaleProgram() = default;
RoundingScaleProgram::RoundingScaleProgram(RoundingScaleProgram&&) noexcept = default;
RoundingScaleProgram& RoundingScaleProgram::operator=(RoundingScaleProgram&&) noexcept = default;

std::optional<RoundingScaleProgram> RoundingScaleProgram::of(const sym::Expr& e, std::string_view var) {
  RoundingScaleProgram program;
  if (!flatten(e, var, program.ops_)) return std::nullopt;
  // A step for every three operations, the call's own work among them:
  // the walk computes each node's value, its scale and its slope, about
  // 100 ns for the 7 of x^3 - x and 300 ns for the 23 of a product of six
  // sines (`calculus-bench --benchmark_filter=RoundingScale` shows its time
  // beside these steps).
  program.steps_ = (program.ops_.size() + 2) / 3;
  return program;
}

std::optional<RoundingScale> RoundingScaleProgram::at(double x) const {
  std::optional<RoundingScale> s = at_or_unscaled(x);
  if (!s || std::isnan(s->scale)) return std::nullopt;
  return s;
}

std::optional<RoundingScale> RoundingScaleProgram::at_or_unscaled(double x) const {
  if (!std::isfinite(x) || !py_work_steps(steps_).ok()) return std::nullopt;
  bool held = true;
  std::vector<RoundingScale>& stack = stack_;
  stack.clear();
  for (size_t i = 0; i < ops_.size(); ++i) {
    const Op& op = ops_[i];
    const std::span<const RoundingScale> in(stack.data() + stack.size() - op.operands, op.operands);
    Scaled s;
    switch (op.kind) {
      case Op::Kind::Leaf: s = op.leaf; break;
      // The point is exact in big floats; its double is rounded once.
      case Op::Kind::Var: s = checked(x, std::fabs(x)); break;
      case Op::Kind::Sum: s = sum_scale(in); break;
      case Op::Kind::Product: s = product_scale(in); break;
      case Op::Kind::Power: s = power_scale(in[0], in[1], op.integer_exponent); break;
      case Op::Kind::Func: s = func_scale(op.func, in[0]); break;
    }
    if (!s) return std::nullopt;
    // An inner value that the doubles' own rounding (about scale 2^-53) may
    // have taken most of gives slopes and quotients that are not its own.
    const bool whole = i + 1 == ops_.size();
    if (!whole && s->scale > 0 && !(std::fabs(s->value) >= s->scale * kInnerHeldRatio)) held = false;
    stack.resize(stack.size() - op.operands);
    stack.push_back(*s);
  }
  if (!held) stack.back().scale = NAN;
  return stack.back();
}

std::optional<RoundingScale> rounding_scale_at(const sym::Expr& e, std::string_view var, double x) {
  std::optional<RoundingScaleProgram> program = RoundingScaleProgram::of(e, var);
  if (!program) return std::nullopt;
  return program->at(x);
}

bool scale_holds(double value, double scale, uint64_t p) {
  if (scale == 0) return true;
  if (!(std::fabs(value) >= DBL_MIN) || !std::isfinite(scale)) return false;
  return double(p) >= bits_to_hold(std::fabs(value), scale);
}

double bits_to_hold(double least, double scale) {
  if (!(least > 0)) return INFINITY;
  return double(kScaleHeldBits + kScaleMarginBits) + std::log2(scale) - std::log2(least);
}

}  // namespace ko::calculus::numerical
