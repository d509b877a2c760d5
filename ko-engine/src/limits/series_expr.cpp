// The series of an expression: a walk over its variants, with fixed tables
// for sums and products of markers and a rule for every elementary function.
#include <cmath>
#include <string>

#include "limits/series.h"
#include "limits/subst.h"
#include "sym/diff.h"
#include "sym/read/parse_expr.h"

namespace ko::limits {

using sym::Expr;
using sym::ExprKind;
using sym::FuncKind;

namespace {

bool lowest_exp_negative(const Series& s) { return s.ex.has_terms() && sgn(s.ex.leading_exp()) < 0; }

Series exact_zero() { return Series::of(Expansion{}); }

// ExpLarge `sign` times an expansion.
Modelled<Series> large_times(int32_t sign, const Expansion& p) {
  if (p.is_exact_zero()) return exact_zero();
  if (!p.has_terms()) return NotModelled{nm::kExpLargeTimesVanishing};
  KO_TRY(int s, coefficient_sign(p.leading_coef()));
  if (s == 0) return NotModelled{nm::kSignUndecidable};
  return Series::exp_large(sign * s);
}

// A bounded oscillating factor times an expansion.
Series oscillating_times(const Expansion& p) {
  if (p.is_exact_zero()) return exact_zero();
  if (!p.has_terms()) return Series::oscillating();
  if (sgn(p.leading_exp()) > 0) {
    Expansion vanishing;
    vanishing.order = p.leading_exp();
    return Series::of(std::move(vanishing));
  }
  return Series::oscillating();
}

// c0 and the series without its t^0 term (same kept order).
std::pair<Expr, Expansion> split_constant(const Expansion& s) {
  Expr c0 = sym::sym_zero();
  Expansion rest;
  rest.order = s.order;
  rest.terms.reserve(s.terms.size());
  for (const Term& t : s.terms) {
    if (sgn(t.exp) == 0) c0 = t.coef;
    else rest.terms.push_back(t);
  }
  return {std::move(c0), std::move(rest)};
}

// A sign decision on the leading coefficient that must come out nonzero.
Modelled<int> leading_sign(const Expansion& s) {
  KO_TRY(int sign, coefficient_sign(s.leading_coef()));
  if (sign == 0) return NotModelled{nm::kSignUndecidable};
  return sign;
}

Series signed_copy(const Expansion& s, int sign) { return Series::of(sign < 0 ? series_neg(s) : s); }

// sign*pi/2.
Expr half_pi(int sign) { return sym::sym_mul2(sym::sym_fraction(sign, 2), sym::sym_pi()); }

bool is_trig_without_growth(FuncKind k) {
  return k == FuncKind::Tan || k == FuncKind::Sec || k == FuncKind::Csc || k == FuncKind::Cot ||
         k == FuncKind::Asin || k == FuncKind::Acos;
}

struct Expander {
  std::string_view var;
  const Expansion& var_series;

  Modelled<Series> expand(const Expr& e, uint32_t depth) {
    if (!sym::sym_has_symbol(e, var)) return Series::of(series_const(e));
    if (depth > kMaxSeriesDepth) return NotModelled{nm::kTooDeep};
    switch (e.kind()) {
      case ExprKind::Symbol:
        return Series::of(var_series);
      case ExprKind::Add: {
        Series acc = exact_zero();
        for (const Expr& op : e.args()) {
          KO_TRY(Series s, expand(op, depth + 1));
          KO_TRY(acc, series_sum(acc, s));
        }
        return acc;
      }
      case ExprKind::Mul: {
        Series acc = Series::of(series_const(sym::sym_one()));
        for (const Expr& op : e.args()) {
          KO_TRY(Series s, expand(op, depth + 1));
          KO_TRY(acc, series_mul(acc, s));
        }
        return acc;
      }
      case ExprKind::Pow: {
        KO_TRY(Series base, expand(e.base(), depth + 1));
        if (e.exponent().is_rational()) return series_pow(base, e.exponent().rational());
        // base^e = exp(e * log(base))
        KO_TRY(Series log_base, series_log(base));
        KO_TRY(Series exponent, expand(e.exponent(), depth + 1));
        KO_TRY(Series product, series_mul(exponent, log_base));
        return series_exp(product);
      }
      case ExprKind::Func: {
        KO_TRY(Series arg, expand(e.arg(), depth + 1));
        return series_func(e.func(), arg);
      }
      default:
        return NotModelled{nm::kUndefinedValue};
    }
  }
};

}  // namespace

Modelled<Series> series_of(const Expr& expr, std::string_view var, const Expansion& var_series) {
  SeriesWorkScope scope;
  Expander x{var, var_series};
  return x.expand(expr, 0);
}

Modelled<Series> series_sum(const Series& a, const Series& b) {
  switch (a.kind) {
    case SeriesKind::Expansion:
      switch (b.kind) {
        case SeriesKind::Expansion: {
          KO_TRY(Expansion sum, series_add(a.ex, b.ex));
          return Series::of(std::move(sum));
        }
        case SeriesKind::ExpSmall: return a.ex.is_exact_zero() ? Series::exp_small() : a;
        case SeriesKind::ExpLarge: return Series::exp_large(b.sign);
        case SeriesKind::Oscillating: return lowest_exp_negative(a) ? a : Series::oscillating();
      }
      break;
    case SeriesKind::ExpSmall:
      switch (b.kind) {
        case SeriesKind::Expansion: return b.ex.is_exact_zero() ? Series::exp_small() : b;
        case SeriesKind::ExpSmall: return Series::exp_small();
        case SeriesKind::ExpLarge: return Series::exp_large(b.sign);
        case SeriesKind::Oscillating: return Series::oscillating();
      }
      break;
    case SeriesKind::ExpLarge:
      if (b.kind == SeriesKind::ExpLarge && b.sign != a.sign) return NotModelled{nm::kLargeOppositeSigns};
      return Series::exp_large(a.sign);
    case SeriesKind::Oscillating:
      switch (b.kind) {
        case SeriesKind::Expansion: return lowest_exp_negative(b) ? b : Series::oscillating();
        case SeriesKind::ExpSmall: return Series::oscillating();
        case SeriesKind::ExpLarge: return Series::exp_large(b.sign);
        case SeriesKind::Oscillating: return Series::oscillating();
      }
      break;
  }
  return NotModelled{nm::kUndefinedValue};
}

Modelled<Series> series_mul(const Series& a, const Series& b) {
  switch (a.kind) {
    case SeriesKind::Expansion:
      switch (b.kind) {
        case SeriesKind::Expansion: {
          KO_TRY(Expansion product, series_mul_terms(a.ex, b.ex));
          return Series::of(std::move(product));
        }
        case SeriesKind::ExpSmall: return a.ex.is_exact_zero() ? exact_zero() : Series::exp_small();
        case SeriesKind::ExpLarge: return large_times(b.sign, a.ex);
        case SeriesKind::Oscillating: return oscillating_times(a.ex);
      }
      break;
    case SeriesKind::ExpSmall:
      switch (b.kind) {
        case SeriesKind::Expansion: return b.ex.is_exact_zero() ? exact_zero() : Series::exp_small();
        case SeriesKind::ExpSmall: return Series::exp_small();
        case SeriesKind::ExpLarge: return NotModelled{nm::kExpLargeTimesExpSmall};
        case SeriesKind::Oscillating: return Series::exp_small();
      }
      break;
    case SeriesKind::ExpLarge:
      switch (b.kind) {
        case SeriesKind::Expansion: return large_times(a.sign, b.ex);
        case SeriesKind::ExpSmall: return NotModelled{nm::kExpLargeTimesExpSmall};
        case SeriesKind::ExpLarge: return Series::exp_large(a.sign * b.sign);
        case SeriesKind::Oscillating: return Series::oscillating();
      }
      break;
    case SeriesKind::Oscillating:
      switch (b.kind) {
        case SeriesKind::Expansion: return oscillating_times(b.ex);
        case SeriesKind::ExpSmall: return Series::exp_small();
        case SeriesKind::ExpLarge: return Series::oscillating();
        case SeriesKind::Oscillating: return Series::oscillating();
      }
      break;
  }
  return NotModelled{nm::kUndefinedValue};
}

Modelled<Series> series_pow(const Series& s, const mpq_class& p) {
  // Binomial coefficients of a huge power grow by its size at every index.
  if (mpz_sizeinbase(p.get_num_mpz_t(), 2) > kMaxPowerExponentBits ||
      mpz_sizeinbase(p.get_den_mpz_t(), 2) > kMaxPowerExponentBits)
    return NotModelled{nm::kTooLarge};
  const bool integral = p.get_den() == 1;
  switch (s.kind) {
    case SeriesKind::ExpSmall:
      if (sgn(p) > 0) return Series::exp_small();
      return NotModelled{nm::kNegPowerOfExpSmall};
    case SeriesKind::ExpLarge:
      if (sgn(p) < 0) return Series::exp_small();
      if (sgn(p) == 0) break;  // never canonical: x**0 folds to 1
      if (integral) return Series::exp_large(mpz_even_p(p.get_num_mpz_t()) ? 1 : s.sign);
      if (s.sign > 0) return Series::exp_large(1);
      return NotModelled{nm::kFracPowerOfLargeNegative};
    case SeriesKind::Oscillating:
      return NotModelled{nm::kPowerOfOscillating};
    case SeriesKind::Expansion:
      break;
  }
  if (s.kind != SeriesKind::Expansion) return NotModelled{nm::kUndefinedValue};
  if (!s.ex.has_terms()) {
    if (sgn(p) <= 0) return NotModelled{nm::kNegPowerOfVanishing};
    Expansion out;
    if (s.ex.order) out.order = *s.ex.order * p;
    return Series::of(std::move(out));
  }
  KO_TRY(LeadingSplit split, series_split_leading(s.ex));
  if (!integral) {
    KO_TRY(int sign, coefficient_sign(split.c));
    if (sign < 0) return NotModelled{nm::kFracPowerOfNegative};
    if (sign == 0) return NotModelled{nm::kSignUndecidable};
  }
  KO_TRY(Expansion rest_power, series_compose(CoefRule::binomial(p), split.rest));
  std::vector<Term> lead;
  lead.push_back(Term{mpq_class(split.k * p), sym::sym_canonical_power(split.c, sym::sym_rational(p))});
  KO_TRY(Expansion out, series_mul_terms(rest_power, series_exact(std::move(lead))));
  return Series::of(std::move(out));
}

Modelled<Series> series_log(const Series& s) {
  switch (s.kind) {
    case SeriesKind::ExpLarge:
      if (s.sign > 0) return NotModelled{nm::kLogOfExpLarge};
      return NotModelled{nm::kLogOfThis};
    case SeriesKind::ExpSmall:
    case SeriesKind::Oscillating:
      return NotModelled{nm::kLogOfThis};
    case SeriesKind::Expansion:
      break;
  }
  KO_TRY(LeadingSplit split, series_split_leading(s.ex));
  if (sgn(split.k) != 0) return NotModelled{nm::kLogOfPower};
  if (split.c.is_rational()) {
    if (sgn(split.c.rational()) <= 0) return NotModelled{nm::kLogOfNonPositive};
  } else {
    Modelled<int> sign = coefficient_sign(split.c);
    if (sign.ok() && sign.value() < 0) return NotModelled{nm::kLogOfNonPositive};
    if (!sign.ok() || sign.value() == 0) return NotModelled{nm::kSignUndecidable};
  }
  KO_TRY(Expansion log_rest, series_compose(CoefRule::log1p(), split.rest));
  KO_TRY(Expansion out, series_add(log_rest, series_const(sym::sym_apply_func(FuncKind::Log, split.c))));
  return Series::of(std::move(out));
}

Modelled<Series> series_exp(const Series& s) {
  switch (s.kind) {
    case SeriesKind::ExpSmall: return Series::of(series_const(sym::sym_one()));
    case SeriesKind::ExpLarge:
      if (s.sign > 0) return NotModelled{nm::kExpOfExpLarge};
      return Series::exp_small();
    case SeriesKind::Oscillating: return Series::oscillating();
    case SeriesKind::Expansion: break;
  }
  const Expansion& ex = s.ex;
  if (lowest_exp_negative(s)) {
    KO_TRY(int sign, leading_sign(ex));
    return sign > 0 ? Series::exp_large(1) : Series::exp_small();
  }
  if (!ex.has_terms() && ex.order && sgn(*ex.order) <= 0) return NotModelled{nm::kExpOfVanishingOrder};
  auto [c0, rest] = split_constant(ex);
  KO_TRY(Expansion exp_rest, series_compose(CoefRule::exp(), rest));
  KO_TRY(Expansion out, series_mul_terms(exp_rest, series_const(sym::sym_apply_func(FuncKind::Exp, std::move(c0)))));
  return Series::of(std::move(out));
}

Modelled<Series> series_func(FuncKind kind, const Series& s) {
  if (kind == FuncKind::Exp) return series_exp(s);
  if (kind == FuncKind::Log) return series_log(s);
  switch (s.kind) {
    case SeriesKind::Expansion:
      break;
    case SeriesKind::ExpSmall: {
      KO_TRY(Expansion out, series_taylor_at(kind, sym::sym_zero(), Expansion{}));
      return Series::of(std::move(out));
    }
    case SeriesKind::ExpLarge:
      switch (kind) {
        case FuncKind::Sin:
        case FuncKind::Cos: return Series::oscillating();
        case FuncKind::Atan: return Series::of(series_const(half_pi(s.sign)));
        case FuncKind::Sinh: return Series::exp_large(s.sign);
        case FuncKind::Cosh:
        case FuncKind::Abs: return Series::exp_large(1);
        case FuncKind::Tanh: return Series::of(series_const(sym::sym_integer(long(s.sign))));
        default: return NotModelled{nm::kFuncOfExpLarge};
      }
    case SeriesKind::Oscillating:
      if (kind == FuncKind::Abs) return Series::oscillating();
      return NotModelled{nm::kFuncOfOscillating};
  }
  const Expansion& ex = s.ex;
  if (lowest_exp_negative(s)) {
    KO_TRY(int sign, leading_sign(ex));
    switch (kind) {
      case FuncKind::Sin:
      case FuncKind::Cos: return Series::oscillating();
      case FuncKind::Atan: {
        // sign*pi/2 - atan(1/S)
        KO_TRY(Expansion inv, series_recip(ex));
        KO_TRY(Expansion atan_inv, series_taylor_at(FuncKind::Atan, sym::sym_zero(), inv));
        KO_TRY(Expansion out, series_add(series_const(half_pi(sign)), series_neg(std::move(atan_inv))));
        return Series::of(std::move(out));
      }
      case FuncKind::Sinh: return Series::exp_large(sign);
      case FuncKind::Cosh: return Series::exp_large(1);
      case FuncKind::Tanh: return Series::of(series_const(sym::sym_integer(long(sign))));
      case FuncKind::Abs: return signed_copy(ex, sign);
      default:
        if (is_trig_without_growth(kind)) return NotModelled{nm::kFuncOfGrowing};
        return NotModelled{nm::kUndefinedValue};
    }
  }
  if (!ex.has_terms() && ex.order && sgn(*ex.order) <= 0) return NotModelled{nm::kArgOfVanishingOrder};
  if (kind == FuncKind::Abs) {
    if (!ex.has_terms()) return NotModelled{nm::kAbsOfVanishing};
    KO_TRY(int sign, coefficient_sign(ex.leading_coef()));
    return signed_copy(ex, sign);
  }
  auto [c0, rest] = split_constant(ex);
  KO_TRY(Expansion out, series_taylor_at(kind, c0, rest));
  return Series::of(std::move(out));
}

Modelled<Expansion> series_taylor_at(FuncKind kind, const Expr& c0, const Expansion& r) {
  static constexpr std::string_view kPlaceholder = "_w";
  Expr f = sym::sym_apply_func(kind, sym::sym_symbol(kPlaceholder));
  std::vector<Expr> coefs;
  coefs.reserve(kTaylorTerms);
  mpz_class factorial = 1;
  for (uint32_t j = 0; j < kTaylorTerms; ++j) {
    if (j > 0) {
      Result<Expr> d = sym::sym_diff(f, kPlaceholder);
      if (!d.ok()) return NotModelled{nm::kTooLarge};
      f = std::move(d).value();
      factorial *= j;
    }
    Expr v = sym_subs1(f, kPlaceholder, c0);
    if (sym::sym_has_undefined(v)) return NotModelled{nm::kNotAnalytic};
    coefs.push_back(sym::sym_mul2(std::move(v), sym::sym_rational(mpq_class(mpz_class(1), factorial))));
  }
  return series_compose(CoefRule::from_list(std::move(coefs)), r);
}

}  // namespace ko::limits
