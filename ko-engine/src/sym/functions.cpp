// Function applications: the exact values the system knows (trigonometric
// functions at multiples of pi/6 and pi/4, a few inverse and hyperbolic
// values, exp/log inverse pairs, absolute values) and the odd and even
// symmetries that pull a minus sign out of the argument.
#include "sym/expr.h"
#include "sym/raw.h"

namespace ko::sym {

namespace {

// c with arg = c*pi: pi itself, a product of exactly a rational and pi, or 0.
std::optional<mpq_class> pi_multiple(const Expr& arg) {
  if (arg.is(ExprKind::Pi)) return mpq_class(1);
  if (arg.is_zero()) return mpq_class(0);
  if (arg.is_mul() && arg.nargs() == 2 && arg.args()[0].is_rational() && arg.args()[1].is(ExprKind::Pi))
    return arg.args()[0].rational();
  return std::nullopt;
}

Expr pi_over(long d) { return sym_div(sym_pi(), sym_integer(d)); }

bool is_odd_kind(FuncKind k) {
  switch (k) {
    case FuncKind::Sin:
    case FuncKind::Tan:
    case FuncKind::Csc:
    case FuncKind::Cot:
    case FuncKind::Asin:
    case FuncKind::Atan:
    case FuncKind::Sinh:
    case FuncKind::Tanh:
      return true;
    default:
      return false;
  }
}

bool is_even_kind(FuncKind k) {
  return k == FuncKind::Cos || k == FuncKind::Sec || k == FuncKind::Cosh || k == FuncKind::Abs;
}

bool is_trig(FuncKind k) { return k <= FuncKind::Cot; }

// The value of a trigonometric kind at c*pi when both sin and cos are exact.
std::optional<Expr> trig_at_pi_multiple(FuncKind kind, const mpq_class& c) {
  auto s = sym_sin_pi_multiple(c);
  if (!s) return std::nullopt;
  auto k = sym_sin_pi_multiple(c + mpq_class(1, 2));
  if (!k) return std::nullopt;
  switch (kind) {
    case FuncKind::Sin:
      return *s;
    case FuncKind::Cos:
      return *k;
    case FuncKind::Tan:
      return k->is_zero() ? sym_zoo() : sym_div(*s, *k);
    case FuncKind::Sec:
      return k->is_zero() ? sym_zoo() : sym_div(sym_one(), *k);
    case FuncKind::Csc:
      return s->is_zero() ? sym_zoo() : sym_div(sym_one(), *s);
    default:  // Cot
      return s->is_zero() ? sym_zoo() : sym_div(*k, *s);
  }
}

// Exact values that do not come from the trigonometric table.
std::optional<Expr> special_value(FuncKind kind, const Expr& arg) {
  switch (kind) {
    case FuncKind::Asin:
      if (arg.is_zero()) return sym_zero();
      if (arg.is_one()) return pi_over(2);
      if (arg.is_minus_one()) return sym_neg(pi_over(2));
      return std::nullopt;
    case FuncKind::Acos:
      if (arg.is_zero()) return pi_over(2);
      if (arg.is_one()) return sym_zero();
      if (arg.is_minus_one()) return sym_pi();
      return std::nullopt;
    case FuncKind::Atan:
      if (arg.is_zero()) return sym_zero();
      if (arg.is_one()) return pi_over(4);
      if (arg.is_minus_one()) return sym_neg(pi_over(4));
      return std::nullopt;
    case FuncKind::Sinh:
    case FuncKind::Tanh:
      if (arg.is_zero()) return sym_zero();
      return std::nullopt;
    case FuncKind::Cosh:
      if (arg.is_zero()) return sym_one();
      return std::nullopt;
    case FuncKind::Exp:
      if (arg.is_zero()) return sym_one();
      if (arg.is_one()) return sym_e();
      if (arg.is_func(FuncKind::Log)) return arg.arg();
      return std::nullopt;
    case FuncKind::Log:
      if (arg.is_one()) return sym_zero();
      if (arg.is_zero()) return sym_zoo();
      if (arg.is(ExprKind::E)) return sym_one();
      if (arg.is_func(FuncKind::Exp)) return arg.arg();
      return std::nullopt;
    case FuncKind::Abs:
      if (arg.is_rational()) return sym_rational(ratio_abs(arg.rational()));
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

// Abs of an argument that is already non-negative by its form.
bool abs_is_identity(const Expr& arg) {
  if (arg.is_func(FuncKind::Abs)) return true;
  return arg.is_pow() && arg.exponent().is_integer() && mpz_even_p(arg.exponent().rational().get_num_mpz_t());
}

}  // namespace

mpq_class ratio_abs(const mpq_class& r) { return abs(r); }

bool sym_looks_negative(const Expr& x) {
  if (x.is_rational()) return sgn(x.rational()) < 0;
  if (x.is_mul() && x.args()[0].is_rational()) return sgn(x.args()[0].rational()) < 0;
  if (x.is_add()) {
    for (const Expr& t : x.args()) {
      if (t.is_rational()) continue;
      return t.is_mul() && t.args()[0].is_rational() && sgn(t.args()[0].rational()) < 0;
    }
  }
  return false;
}

std::optional<Expr> sym_try_negate(const Expr& x) {
  if (!sym_looks_negative(x)) return std::nullopt;
  Expr m = sym_neg(x);
  // Of two forms that both look negative, only the one that sorts first is
  // rewritten, so applying a symmetry never loops.
  if (sym_looks_negative(m) && sym_order(m, x) > 0) return std::nullopt;
  return m;
}

namespace {

// The five sine values at multiples of pi/12 that have exact forms, kept per
// thread with both signs, since every trigonometric application at a pi
// multiple needs two of them.
enum class SineValue { Zero, Half, HalfRoot2, HalfRoot3, One };

const Expr& sine_value(SineValue v, bool negative) {
  thread_local Expr cache[2][5];
  Expr& slot = cache[negative][static_cast<int>(v)];
  if (slot) return slot;
  Expr value;
  switch (v) {
    case SineValue::Zero:
      value = sym_zero();
      break;
    case SineValue::Half:
      value = sym_half();
      break;
    case SineValue::HalfRoot2:
    case SineValue::HalfRoot3: {
      long radicand = v == SineValue::HalfRoot2 ? 2 : 3;
      value = sym_canonical_product(
          {sym_sqrt(sym_integer(radicand)), sym_canonical_power(sym_integer(2L), sym_minus_one())});
      break;
    }
    case SineValue::One:
      value = sym_one();
      break;
  }
  slot = sym_canonical_product({sym_integer(negative ? -1L : 1L), std::move(value)});
  return slot;
}

}  // namespace

std::optional<Expr> sym_sin_pi_multiple(const mpq_class& c) {
  // r = c mod 2 in [0, 2), the remainder taking the sign of the divisor.
  mpz_class two_den = 2 * c.get_den(), rem;
  mpz_fdiv_r(rem.get_mpz_t(), c.get_num_mpz_t(), two_den.get_mpz_t());
  mpq_class r(rem, c.get_den());
  r.canonicalize();
  bool negative = false;
  if (r >= 1) {
    r -= 1;
    negative = true;
  }
  if (cmp(r, mpq_class(1, 2)) > 0) r = 1 - r;
  SineValue v;
  if (sgn(r) == 0) v = SineValue::Zero;
  else if (ratio_equals(r, 1, 6)) v = SineValue::Half;
  else if (ratio_equals(r, 1, 4)) v = SineValue::HalfRoot2;
  else if (ratio_equals(r, 1, 3)) v = SineValue::HalfRoot3;
  else if (ratio_equals(r, 1, 2)) v = SineValue::One;
  else return std::nullopt;
  return sine_value(v, negative);
}

Expr sym_apply_func(FuncKind kind, Expr arg) {
  if (arg.is(ExprKind::Zoo)) return (kind == FuncKind::Log || kind == FuncKind::Abs) ? sym_zoo() : sym_nan();
  if (arg.is(ExprKind::Nan)) return sym_nan();

  if (is_trig(kind)) {
    if (auto c = pi_multiple(arg))
      if (auto v = trig_at_pi_multiple(kind, *c)) return std::move(*v);
  } else if (auto v = special_value(kind, arg)) {
    return std::move(*v);
  }

  if (is_odd_kind(kind)) {
    if (auto m = sym_try_negate(arg)) return sym_neg(sym_apply_func(kind, std::move(*m)));
  } else if (is_even_kind(kind)) {
    if (auto m = sym_try_negate(arg)) return sym_apply_func(kind, std::move(*m));
  }
  if (kind == FuncKind::Abs && abs_is_identity(arg)) return arg;
  return detail::make_func(kind, std::move(arg));
}

}  // namespace ko::sym
