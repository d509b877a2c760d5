// The three double evaluators share one walk; they differ only in what they
// check after each node, which the Mode selects.
#include "sym/eval.h"

#include <cmath>
#include <vector>

#include "py/work_budget.h"
#include "py/work_cost.h"
#include "sym/expr_size.h"

namespace ko::sym {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kE = 2.718281828459045;

using Mode = F64Rules;

bool is_whole(double x) { return x == std::trunc(x); }

// Compared in place: a rational built for the comparison would cost an
// allocation at every power node of every evaluation.
bool is_one_half(const Expr& e) {
  return e.is_rational() && mpz_cmp_ui(e.rational().get_num_mpz_t(), 1) == 0 &&
         mpz_cmp_ui(e.rational().get_den_mpz_t(), 2) == 0;
}

// d**n for an integer n of any size. Beyond 2**53 a double exponent is always
// even, so the magnitude is taken from |d| and the sign from n's own parity:
// (-1)**(10**12 + 1) is -1 and (-2)**(10**12) is +inf.
double pow_integer(double d, const mpz_class& n) {
  if (mpz_sizeinbase(n.get_mpz_t(), 2) <= 53) return std::pow(d, static_cast<double>(mpz_get_si(n.get_mpz_t())));
  double mag = std::pow(std::fabs(d), bigint_to_double(n));
  bool odd = mpz_odd_p(n.get_mpz_t()) != 0;
  return (odd && std::signbit(d)) ? -mag : mag;
}

// What computing one node costs (py/work_cost.h), its operands apart; the
// exponent of an integer power or a square root is read, not computed.
bool exponent_is_read(const Expr& pow) {
  const Expr& ex = pow.exponent();
  return ex.is_integer() || is_one_half(ex);
}
uint64_t node_units(const Expr& e) {
  switch (e.kind()) {
    case ExprKind::Add: return e.nargs();
    case ExprKind::Mul: return e.nargs() + (f64_fraction(e) ? kF64DivisionUnits : 0);
    case ExprKind::Pow:
      if (e.exponent().is_integer()) return kF64IntPowerUnits;
      return exponent_is_read(e) ? kF64SqrtUnits : kF64PowerUnits;
    case ExprKind::Func: return kF64FunctionUnits;
    default: return kF64LeafUnits;
  }
}

class Evaluator {
 public:
  Evaluator(Mode mode, SymbolLookup lookup, bool precise) : mode_(mode), lookup_(lookup), precise_(precise) {}

  F64Eval eval(const Expr& e) {
    F64Eval r = eval_node(e);
    // Every node's value must be finite for float(); integer powers and
    // square roots are exempt (see eval_pow), so pi**1000 is +inf there.
    if (mode_ == Mode::Const && r.ok() && !std::isfinite(r.value()) && !exempt_) return EvalIssue::Undefined;
    exempt_ = false;
    return r;
  }

  // The evaluation's work, counted once the walk is over: the units of the
  // whole tree, which a walk that succeeds has computed node by node and one
  // that failed part way counts again, so that an evaluation costs the same
  // steps wherever it fails. Past the work limit it has no value.
  F64Eval charged(const Expr& e, F64Eval r) const {
    const uint64_t units = r.ok() ? units_ : sym_f64_eval_units(e);
    if (!py_work_ticks(work_f64_eval_steps(units)).ok()) return EvalIssue::Undefined;
    return r;
  }

 private:
  // Each node adds its units (node_units) as its kind becomes known.
  F64Eval eval_node(const Expr& e) {
    switch (e.kind()) {
      case ExprKind::Add:
        units_ += e.nargs();
        return eval_add(e);
      case ExprKind::Mul: return eval_mul(e);
      case ExprKind::Pow: return eval_pow(e);
      case ExprKind::Func: return eval_func(e);
      default: break;
    }
    units_ += kF64LeafUnits;
    switch (e.kind()) {
      case ExprKind::Rational: return rational_to_double(e.rational());
      case ExprKind::Pi: return kPi;
      case ExprKind::E: return kE;
      case ExprKind::Symbol: {
        std::optional<double> v = lookup_(e.name());
        if (!v) return EvalIssue::Undefined;
        return *v;
      }
      default: return EvalIssue::Undefined;
    }
  }

  F64Eval eval_add(const Expr& e) {
    std::span<const Expr> ops = e.args();
    if (precise_) {
      std::vector<double> xs;
      xs.reserve(ops.size());
      for (const Expr& t : ops) {
        F64Eval r = eval(t);
        if (!r.ok()) return r;
        xs.push_back(r.value());
      }
      std::optional<double> s = fsum_f64(xs.data(), xs.size());
      if (!s) return EvalIssue::Infinite;
      return *s;
    }
    double acc = 0.0;
    for (size_t i = 0; i < ops.size(); ++i) {
      F64Eval r = eval(ops[i]);
      if (!r.ok()) return r;
      acc = (i == 0 && mode_ != Mode::Const) ? r.value() : acc + r.value();
    }
    return acc;
  }

  // The factors left to right; a fraction p/q exact in doubles is applied
  // to the others' product instead, its leaf counted all the same, as
  // sym_f64_eval_units counts the tree.
  F64Eval eval_mul(const Expr& e) {
    std::span<const Expr> ops = e.args();
    units_ += ops.size();
    const std::optional<F64Fraction> fraction = f64_fraction(e);
    if (fraction) {
      units_ += kF64DivisionUnits + kF64LeafUnits;
      ops = ops.subspan(1);
    }
    double acc = 1.0;
    for (size_t i = 0; i < ops.size(); ++i) {
      F64Eval r = eval(ops[i]);
      if (!r.ok()) return r;
      acc = (i == 0 && mode_ != Mode::Const) ? r.value() : acc * r.value();
    }
    return fraction ? f64_apply_fraction(acc, *fraction) : acc;
  }

  F64Eval eval_pow(const Expr& e) {
    F64Eval base = eval(e.base());
    if (!base.ok()) return base;
    const double d = base.value();
    const Expr& ex = e.exponent();
    if (ex.is_integer()) return pow_integer_node(d, ex.rational().get_num());
    if (is_one_half(ex)) {
      if (d < 0) return mode_ == Mode::Args ? EvalIssue::Undefined : EvalIssue::NotReal;
      exempt_ = true;
      units_ += kF64SqrtUnits;
      return std::sqrt(d);
    }
    units_ += kF64PowerUnits;
    F64Eval xr = eval(ex);
    if (!xr.ok()) return xr;
    return f64_power(d, xr.value(), mode_);
  }

  F64Eval pow_integer_node(double d, const mpz_class& n) {
    units_ += kF64IntPowerUnits;
    if (mode_ == Mode::Const) {
      // float() refuses exponents beyond 32 bits rather than guess.
      if (!mpz_fits_sint_p(n.get_mpz_t())) return EvalIssue::Undefined;
      if (d == 0 && sgn(n) < 0) return EvalIssue::Undefined;
      exempt_ = true;
      return std::pow(d, static_cast<double>(mpz_get_si(n.get_mpz_t())));
    }
    if (d == 0 && sgn(n) < 0) return EvalIssue::Pole;
    double r = pow_integer(d, n);
    if (mode_ == Mode::Args && std::isfinite(d) && std::isinf(r)) return EvalIssue::Infinite;
    return r;
  }

  F64Eval eval_func(const Expr& e) {
    units_ += kF64FunctionUnits;
    F64Eval ar = eval(e.arg());
    if (!ar.ok()) return ar;
    return f64_apply_func(e.func(), ar.value(), mode_);
  }

  Mode mode_;
  SymbolLookup lookup_;
  bool precise_;
  // Set by a node whose value float() keeps even when it is not finite.
  bool exempt_ = false;
  uint64_t units_ = 0;
};

}  // namespace

const mpq_class* product_fraction(const Expr& e) {
  if (!e.is_mul()) return nullptr;
  const Expr& c = e.args()[0];
  if (!c.is_rational() || c.is_integer()) return nullptr;
  return &c.rational();
}

FractionLimbs fraction_limbs(const mpq_class& f) {
  const bool sign_only = mpz_cmpabs_ui(f.get_num_mpz_t(), 1) == 0;
  const bool shift = power_of_two_exponent(f.get_den()).has_value();
  return {sign_only ? 0 : mpz_size(f.get_num_mpz_t()), shift ? 0 : mpz_size(f.get_den_mpz_t())};
}

std::optional<F64Fraction> f64_fraction(const Expr& e) {
  const mpq_class* q = product_fraction(e);
  if (!q) return std::nullopt;
  // Integers up to 2^53 are exact doubles.
  auto exact = [](const mpz_class& z) {
    const size_t bits = mpz_sizeinbase(z.get_mpz_t(), 2);
    return bits <= 53 || (bits == 54 && mpz_scan1(z.get_mpz_t(), 0) == 53);
  };
  if (!exact(q->get_num()) || !exact(q->get_den())) return std::nullopt;
  return F64Fraction{mpz_get_d(q->get_num_mpz_t()), mpz_get_d(q->get_den_mpz_t())};
}

double f64_apply_fraction(double rest, F64Fraction f) {
  const double scaled = rest * f.num;
  if (std::isinf(scaled) && std::isfinite(rest)) [[unlikely]]
    return rest / f.den * f.num;
  return scaled / f.den;
}

F64Eval f64_power(double d, double x, F64Rules rules) {
  switch (rules) {
    case F64Rules::Plain:
      if (d == 0 && x < 0) return EvalIssue::Pole;
      if (is_whole(x)) return std::pow(d, x);
      if (d < 0 && std::isfinite(x)) return EvalIssue::NotReal;
      return std::pow(d, x);
    case F64Rules::Args: {
      if (d == 0 && x < 0) return EvalIssue::Pole;
      if (std::isfinite(x) && d < 0 && !is_whole(x)) return EvalIssue::Undefined;
      double r = std::pow(d, x);
      if (std::isfinite(d) && std::isfinite(x) && std::isinf(r)) return EvalIssue::Infinite;
      return r;
    }
    case F64Rules::Const:
      if (d < 0 && !is_whole(x)) return EvalIssue::NotReal;  // NaN is not whole
      if (d == 0 && x < 0) return EvalIssue::Undefined;
      return std::pow(d, x);
  }
  return EvalIssue::Undefined;
}

namespace {

// Charges the reduction of a wide trigonometric argument; a charge past the
// limit leaves the value computed, and the next tick fails.
void charge_trig_reduction(double x) {
  if (std::fabs(x) >= kF64WideTrigArgument) [[unlikely]]
    (void)py_work_ticks(kF64WideTrigSteps);
}

}  // namespace

F64Eval f64_apply_func(FuncKind f, double x, F64Rules rules) {
  const bool args = rules == F64Rules::Args;
  const bool cnst = rules == F64Rules::Const;
  const EvalIssue not_real = args ? EvalIssue::Undefined : EvalIssue::NotReal;
  switch (f) {
    case FuncKind::Sin:
    case FuncKind::Cos:
    case FuncKind::Tan:
      if (args && std::isinf(x)) return EvalIssue::Undefined;
      charge_trig_reduction(x);
      return f == FuncKind::Sin ? std::sin(x) : f == FuncKind::Cos ? std::cos(x) : std::tan(x);
    case FuncKind::Sec: {
      if (args && std::isinf(x)) return EvalIssue::Undefined;
      charge_trig_reduction(x);
      double c = std::cos(x);
      if (args && c == 0) return EvalIssue::Pole;
      return 1.0 / c;
    }
    case FuncKind::Csc:
    case FuncKind::Cot: {
      if (args && std::isinf(x)) return EvalIssue::Undefined;
      charge_trig_reduction(x);
      double s = std::sin(x);
      if (!cnst && s == 0) return EvalIssue::Pole;
      return f == FuncKind::Csc ? 1.0 / s : std::cos(x) / s;
    }
    case FuncKind::Asin:
    case FuncKind::Acos:
      if (std::fabs(x) > 1) return not_real;
      return f == FuncKind::Asin ? std::asin(x) : std::acos(x);
    case FuncKind::Atan: return std::atan(x);
    case FuncKind::Tanh: return std::tanh(x);
    case FuncKind::Sinh:
    case FuncKind::Cosh:
    case FuncKind::Exp: {
      double r = f == FuncKind::Sinh ? std::sinh(x) : f == FuncKind::Cosh ? std::cosh(x) : std::exp(x);
      if (args && std::isfinite(x) && std::isinf(r)) return EvalIssue::Infinite;
      return r;
    }
    case FuncKind::Log:
      if (args) {
        if (x <= 0) return EvalIssue::Undefined;
        return std::log(x);
      }
      if (x < 0) return EvalIssue::NotReal;
      if (x == 0) return cnst ? F64Eval(EvalIssue::Undefined) : F64Eval(-HUGE_VAL);
      return std::log(x);
    case FuncKind::Abs: return std::fabs(x);
  }
  return EvalIssue::Undefined;
}

uint64_t sym_f64_eval_units(const Expr& e) {
  uint64_t units = node_units(e);
  switch (e.kind()) {
    case ExprKind::Add:
    case ExprKind::Mul:
      for (const Expr& t : e.args()) units = size_add(units, sym_f64_eval_units(t));
      return units;
    case ExprKind::Pow:
      units = size_add(units, sym_f64_eval_units(e.base()));
      return exponent_is_read(e) ? units : size_add(units, sym_f64_eval_units(e.exponent()));
    case ExprKind::Func: return size_add(units, sym_f64_eval_units(e.arg()));
    default: return units;
  }
}

F64Eval sym_eval_f64(const Expr& e, SymbolLookup lookup) {
  Evaluator ev(Mode::Plain, lookup, false);
  return ev.charged(e, ev.eval(e));
}

F64Eval sym_eval_args_f64(const Expr& e, SymbolLookup lookup, bool precise) {
  Evaluator ev(Mode::Args, lookup, precise);
  return ev.charged(e, ev.eval(e));
}

F64Eval sym_eval_f64_uncounted(const Expr& e, SymbolLookup lookup, F64Rules rules) {
  return Evaluator(rules, lookup, false).eval(e);
}

EvalResult<double, ConstEvalFailure> sym_to_f64(const Expr& e, SymbolLookup lookup) {
  Evaluator ev(Mode::Const, lookup, false);
  F64Eval r = ev.charged(e, ev.eval(e));
  if (r.ok()) return r.value();
  return r.issue() == EvalIssue::NotReal ? ConstEvalFailure::NotReal : ConstEvalFailure::NoValue;
}

const char* eval_issue_exception_name(EvalIssue issue) {
  switch (issue) {
    case EvalIssue::Pole: return "ZeroDivisionError";
    case EvalIssue::Infinite: return "OverflowError";
    default: return "ValueError";
  }
}

PyErr err_from_eval_outcome(EvalIssue issue) {
  switch (issue) {
    case EvalIssue::Pole: return PyErr::zero_division();
    case EvalIssue::NotReal: return PyErr::value("the expression is not real there");
    case EvalIssue::TooLarge:
      return PyErr::value("the Taylor series is too large to compute (its order or an integer power is too high)");
    case EvalIssue::Infinite:
    case EvalIssue::Undefined: break;
  }
  return PyErr::value(std::string("the expression is not defined there (") + eval_issue_exception_name(issue) + ")");
}

Result<double> float_consume(PyObj&& value) {
  PyObj v = std::move(value);
  return py_to_float(v);
}

// Shewchuk's exact partials, rounded once at the end with the half-way
// correction, in the order CPython's math.fsum uses, so the digits match.
std::optional<double> fsum_f64(const double* xs, size_t n) {
  std::vector<double> p;
  double special_sum = 0.0, inf_sum = 0.0;
  for (size_t k = 0; k < n; ++k) {
    double x = xs[k];
    const double xsave = x;
    size_t i = 0;
    for (size_t j = 0; j < p.size(); ++j) {
      double y = p[j];
      if (std::fabs(x) < std::fabs(y)) std::swap(x, y);
      double hi = x + y;
      double yr = hi - x;
      double lo = y - yr;
      if (lo != 0.0) p[i++] = lo;
      x = hi;
    }
    p.resize(i);
    if (x != 0.0) {
      if (!std::isfinite(x)) {
        // A finite item that made the sum infinite: an intermediate overflow.
        if (std::isfinite(xsave)) return std::nullopt;
        if (std::isinf(xsave)) inf_sum += xsave;
        special_sum += xsave;
        p.clear();
      } else {
        p.push_back(x);
      }
    }
  }
  if (special_sum != 0.0) {
    if (std::isnan(inf_sum)) return std::nullopt;  // -inf + inf
    return special_sum;
  }
  double hi = 0.0;
  size_t m = p.size();
  if (m > 0) {
    hi = p[--m];
    double lo = 0.0;
    while (m > 0) {
      double x = hi;
      double y = p[--m];
      hi = x + y;
      double yr = hi - x;
      lo = y - yr;
      if (lo != 0.0) break;
    }
    // Round half-way cases the way exact addition would: when the remaining
    // partials push the same way as lo, the tie goes away from hi.
    if (m > 0 && ((lo < 0.0 && p[m - 1] < 0.0) || (lo > 0.0 && p[m - 1] > 0.0))) {
      double y = lo * 2.0;
      double x = hi + y;
      double yr = x - hi;
      if (y == yr) hi = x;
    }
  }
  return hi;
}

}  // namespace ko::sym
