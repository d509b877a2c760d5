#include "sym/eval_mp.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "mp/kernels.h"
#include "mp/mp_constants.h"
#include "mp/mpf.h"
#include "py/work_budget.h"
#include "py/work_cost.h"

namespace ko {

using sym::Expr;
using sym::ExprKind;
using sym::FuncKind;

namespace {

// Expressions are built far shallower than this; the bound only keeps the
// recursion off the end of the stack for a tree that is not.
constexpr uint32_t kMaxEvalDepth = 2000;

// Natural-log units of magnitude beyond which |L| no longer exponentiates.
constexpr double kMaxSignedLogExponent = 100000;

bool is_slow(FuncKind f) {
  return f == FuncKind::Asin || f == FuncKind::Acos || f == FuncKind::Atan || f == FuncKind::Tan || f == FuncKind::Cot;
}

// How a function's value at a tiny argument is shaped, for the rounding of
// it (work_mp_hard_rounding_extra_steps).
WorkTinyShape tiny_shape(FuncKind f) {
  switch (f) {
    case FuncKind::Cos:
    case FuncKind::Sec:
    case FuncKind::Cosh: return WorkTinyShape::Even;
    case FuncKind::Sin:
    case FuncKind::Tan:
    case FuncKind::Csc:
    case FuncKind::Cot: return WorkTinyShape::Odd;
    case FuncKind::Exp: return WorkTinyShape::Exp;
    default: return WorkTinyShape::Plain;
  }
}

// An odd function of a tiny argument whose cubic term ends
// (work_mp_odd_term_ends_extra_steps): a tangent or cotangent, a sine and a
// cosine, twice a sine's.
uint64_t odd_term_ends_steps(FuncKind f, const BigFloat& x, uint64_t p) {
  if (tiny_shape(f) != WorkTinyShape::Odd || !mp_significand_multiple_of_three(x)) return 0;
  const uint64_t steps = work_mp_odd_term_ends_extra_steps(p, mpfr_get_exp(x.get()), uint64_t(mpfr_min_prec(x.get())));
  return is_slow(f) ? kWorkSlowFunctionFactor * steps : steps;
}

// A sine or cosecant of a tiny argument by MPFR, past the engine's own
// series, whose sine cancels in the root of 1 - cos^2
// (work_mp_odd_tiny_cancel_extra_steps). A tangent or cotangent, charged
// as two functions, takes a cosine of a tiny argument beside its sine, which
// rounds at once: their charge holds the cancellation.
uint64_t odd_cancel_steps(FuncKind f, const BigFloat& x, uint64_t p) {
  if ((f != FuncKind::Sin && f != FuncKind::Csc) || p <= kMaxSeriesBits) return 0;
  return work_mp_odd_tiny_cancel_extra_steps(p, mpfr_get_exp(x.get()), uint64_t(mpfr_min_prec(x.get())));
}

// MPFR's sines, cosines and tangents that f takes of x near a multiple of
// pi/2, whose reduction cancels (work_mp_trig_near_extra_steps); up to the
// bits of the engine's own series, a sine or a cosine there is their quick
// case instead. Booked by near_half_pi_charge, as far as the limit only.
uint64_t near_half_pi_steps(FuncKind f, const BigFloat& x, uint64_t p) {
  const bool series = p <= kMaxSeriesBits;
  switch (f) {
    case FuncKind::Tan: return mp_trig_near_extra_steps(WorkTrig::Tangent, x, p);
    case FuncKind::Sin:
    case FuncKind::Csc: return series ? 0 : mp_trig_near_extra_steps(WorkTrig::Sine, x, p);
    case FuncKind::Cos:
    case FuncKind::Sec: return series ? 0 : mp_trig_near_extra_steps(WorkTrig::Cosine, x, p);
    case FuncKind::Cot:
      return series ? 0 : mp_trig_near_extra_steps(WorkTrig::Sine, x, p) + mp_trig_near_extra_steps(WorkTrig::Cosine, x, p);
    default: return 0;
  }
}

// The work of a function node that its argument decides, counted once the
// argument is known: the part of the function's work that grows with the
// square of the precision, less for an argument of few significant bits; a
// sine of an argument with E bits before the point reduced with pi to p + E
// bits (one near a multiple of pi/2 is charged apart, near_half_pi_charge);
// a function of a tiny argument that is hard to round
// (work_mp_hard_rounding_extra_steps), or an odd one whose sine cancels
// (odd_cancel_steps); a logarithm near 1, whose sum cancels and whose value
// may be hard to round (work_mp_log_near_one_extra_steps).
// Books near_half_pi_steps up to the limit and no further (py_work_steps),
// as every charge of the evaluation here: each comes before the work it
// pays for, and the limit's refusal does none of it. Those rounds are many
// times a whole evaluation, so that a caller bounding a nested attempt (a
// figure's sample near a pole) is not told it spent them.
bool near_half_pi_charge(FuncKind f, const BigFloat& x, uint64_t p) {
  return py_work_steps(near_half_pi_steps(f, x, p)).ok();
}

uint64_t argument_steps(FuncKind f, const BigFloat& x, uint64_t p) {
  if (!mpfr_regular_p(x.get())) return 0;
  const uint64_t q = uint64_t(mpfr_min_prec(x.get()));
  const bool trig = f == FuncKind::Sin || f == FuncKind::Cos || f == FuncKind::Tan || f == FuncKind::Sec ||
                    f == FuncKind::Csc || f == FuncKind::Cot;
  const uint64_t square = trig ? work_mp_trig_square_steps(p, q) : work_mp_function_square_steps(p, q);
  const uint64_t steps = is_slow(f) ? kWorkSlowFunctionFactor * square : square;
  const int64_t e = mpfr_get_exp(x.get());
  if (f == FuncKind::Log) return steps + work_mp_log_near_one_extra_steps(p, mp_bits_near_one(x), q);
  if (e < 0)
    return steps + work_mp_hard_rounding_extra_steps(p, e, q, tiny_shape(f)) + odd_term_ends_steps(f, x, p) +
           odd_cancel_steps(f, x, p);
  // Past the bound the value is NaN at once (mp_trig_argument_too_large).
  if (!trig || mp_trig_argument_too_large(x, p)) return steps;
  return steps + work_mp_trig_reduction_extra_steps(p, e);
}

// The work of a real power b^y (b > 0) that its base decides, counted once
// the base is known, beside the node's own charge of a slow function: a
// base near 1, whose logarithm cancels and whose power is hard to round
// (work_mp_power_near_one_extra_steps).
uint64_t power_base_steps(const BigFloat& b, uint64_t p) {
  if (!mpfr_regular_p(b.get())) return 0;
  return work_mp_power_near_one_extra_steps(p, mp_bits_near_one(b), uint64_t(mpfr_min_prec(b.get())));
}

BigFloat rounded(const BigFloat& x, uint64_t p) {
  BigFloat r(p);
  mpfr_set(r.get(), x.get(), MPFR_RNDN);
  return r;
}

bool is_negative(const BigFloat& x) { return mpfr_sgn(x.get()) < 0 && !x.is_nan(); }

// Saturating conversion of a double to a signed 64-bit count; NaN gives 0.
int64_t i64_saturating(double d) {
  if (std::isnan(d)) return 0;
  if (d >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (d <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(d);
}

// b^n for an integer n at p bits: |n| by repeated squaring, then 1/x for n < 0.
EvalOr<BigFloat> int_power(const BigFloat& b, int64_t n, uint64_t p) {
  if (b.is_zero() && n < 0) return EvalFailure::ZeroDivision;
  const unsigned long mag = n < 0 ? static_cast<unsigned long>(-(n + 1)) + 1 : static_cast<unsigned long>(n);
  BigFloat r(p);
  mpfr_pow_ui(r.get(), b.get(), mag, MPFR_RNDN);
  if (n < 0) mpfr_ui_div(r.get(), 1, r.get(), MPFR_RNDN);
  return r;
}

BigFloat rational_value(const mpq_class& q, uint64_t wp, uint64_t bits) {
  BigFloat num = rounded(bigint_to_bigfloat(q.get_num(), wp), bits);
  if (q.get_den() == 1) return num;
  BigFloat den = bigint_to_bigfloat(q.get_den(), wp);
  BigFloat quo(bits + 64);
  mpfr_div(quo.get(), num.get(), den.get(), MPFR_RNDN);
  return rounded(quo, bits);
}

// dest = (rest * p) / q for a product's fraction p/q (sym::product_fraction):
// a product by the exact integer p and a division by the exact integer q (by
// a power of two, an exponent moved), each rounded once at dest's
// precision. dest may be rest itself.
void scale_by_fraction(BigFloat& dest, const BigFloat& rest, const mpq_class& f) {
  const mpz_class& p = f.get_num();
  const mpz_class& q = f.get_den();
  const bool multiplies = mpz_cmpabs_ui(p.get_mpz_t(), 1) != 0;
  const BigFloat* from = &rest;
  if (multiplies) {
    if (p.fits_slong_p()) mpfr_mul_si(dest.get(), rest.get(), p.get_si(), MPFR_RNDN);
    else mpfr_mul_z(dest.get(), rest.get(), p.get_mpz_t(), MPFR_RNDN);
    from = &dest;
  }
  if (const std::optional<uint64_t> shift = power_of_two_exponent(q))
    mpfr_div_2ui(dest.get(), from->get(), static_cast<unsigned long>(*shift), MPFR_RNDN);
  else if (q.fits_ulong_p()) mpfr_div_ui(dest.get(), from->get(), q.get_ui(), MPFR_RNDN);
  else mpfr_div_z(dest.get(), from->get(), q.get_mpz_t(), MPFR_RNDN);
  if (!multiplies && sgn(p) < 0) mpfr_neg(dest.get(), dest.get(), MPFR_RNDN);
}

struct MpEvaluator {
  const MpResolver& resolver;
  uint64_t wp;
  uint64_t bits;

  EvalOr<BigFloat> eval(const Expr& e, uint32_t depth) const {
    if (depth > kMaxEvalDepth) return EvalFailure::Overflow;
    // Past the work limit the evaluation has no value; the solve that set
    // the limit reports why.
    if (!py_work_steps(mp_node_cost(e).steps(wp)).ok()) return EvalFailure::Value;
    switch (e.kind()) {
      case ExprKind::Rational: return rational_value(e.rational(), wp, bits);
      case ExprKind::Pi: return mp_const_pi(wp);
      case ExprKind::E: return mp_const_e(wp);
      case ExprKind::Symbol: {
        const BigFloat* v = resolver.lookup(e.name());
        if (!v) return EvalFailure::Value;
        return *v;
      }
      case ExprKind::Add:
      case ExprKind::Mul: {
        const bool add = e.is_add();
        auto ops = e.args();
        const mpq_class* fraction = sym::product_fraction(e);
        if (fraction) ops = ops.subspan(1);
        EvalOr<BigFloat> acc = eval(ops[0], depth + 1);
        if (!acc.ok()) return acc;
        BigFloat r = std::move(acc).value();
        for (size_t i = 1; i < ops.size(); ++i) {
          EvalOr<BigFloat> v = eval(ops[i], depth + 1);
          if (!v.ok()) return v;
          BigFloat next(wp);
          if (add) mpfr_add(next.get(), r.get(), v.value().get(), MPFR_RNDN);
          else mpfr_mul(next.get(), r.get(), v.value().get(), MPFR_RNDN);
          r = std::move(next);
        }
        if (!fraction) return r;
        BigFloat scaled(wp);
        scale_by_fraction(scaled, r, *fraction);
        return scaled;
      }
      case ExprKind::Pow: return power(e, depth);
      case ExprKind::Func: {
        EvalOr<BigFloat> a = eval(e.arg(), depth + 1);
        if (!a.ok()) return a;
        if (!py_work_steps(argument_steps(e.func(), a.value(), wp)).ok() ||
            !near_half_pi_charge(e.func(), a.value(), wp))
          return EvalFailure::Value;
        EvalOr<BigFloat> v = mp_apply_func(e.func(), a.value(), wp);
        if (!v.ok()) return v;
        return rounded(v.value(), wp);
      }
      case ExprKind::Zoo:
      case ExprKind::Nan: return EvalFailure::Value;
    }
    return EvalFailure::Value;
  }

  EvalOr<BigFloat> power(const Expr& e, uint32_t depth) const {
    EvalOr<BigFloat> bv = eval(e.base(), depth + 1);
    if (!bv.ok()) return bv;
    const BigFloat& b = bv.value();
    const Expr& ex = e.exponent();
    if (ex.is_integer()) {
      const mpz_class& n = ex.rational().get_num();
      if (!n.fits_slong_p()) return EvalFailure::Overflow;
      return int_power(b, n.get_si(), wp);
    }
    if (ex.is_rational() && sym::ratio_equals(ex.rational(), 1, 2)) {
      if (is_negative(b)) return EvalFailure::NotReal;
      BigFloat r(wp);
      mpfr_sqrt(r.get(), b.get(), MPFR_RNDN);
      return r;
    }
    EvalOr<BigFloat> evv = eval(ex, depth + 1);
    if (!evv.ok()) return evv;
    const BigFloat& y = evv.value();
    if (b.is_zero()) {
      if (y.is_nan() || mpfr_sgn(y.get()) > 0) return BigFloat::from_si(0, wp);
      if (y.is_zero()) return BigFloat::from_si(1, wp);
      return EvalFailure::ZeroDivision;
    }
    if (is_negative(b)) {
      if (!mpfr_integer_p(y.get())) return EvalFailure::NotReal;
      return int_power(b, i64_saturating(mpf_to_f64(y)), wp);
    }
    if (!py_work_steps(power_base_steps(b, wp)).ok()) return EvalFailure::Value;
    return mp_pow(b, y, wp);
  }
};

// Binds the symbol n to the sample point.
class ResolveN final : public MpResolver {
 public:
  explicit ResolveN(const BigFloat& x) : x_(x) {}
  const BigFloat* lookup(std::string_view name) const override { return name == "n" ? &x_ : nullptr; }

 private:
  const BigFloat& x_;
};

EvalOr<SignedLog> zero_log(uint64_t p) { return SignedLog{0, BigFloat::from_si(0, p)}; }

EvalOr<SignedLog> sum_at(const Expr& e, const BigFloat& x, uint64_t prec, uint32_t depth) {
  std::vector<SignedLog> terms;
  terms.reserve(e.nargs());
  for (const Expr& op : e.args()) {
    EvalOr<SignedLog> t = sym_eval_mp_at(op, x, prec, depth + 1);
    if (!t.ok()) return t;
    if (t.value().sign != 0) terms.push_back(std::move(t).value());
  }
  if (terms.empty()) return zero_log(prec);
  const BigFloat* m = &terms[0].log;
  for (const SignedLog& t : terms)
    if (mpfr_greater_p(t.log.get(), m->get())) m = &t.log;
  // Terms this far below the largest cannot reach the sum's last bit.
  const double cutoff = -(static_cast<double>(prec) + 64);
  BigFloat acc = BigFloat::from_si(0, prec), d(prec);
  for (const SignedLog& t : terms) {
    mpfr_sub(d.get(), t.log.get(), m->get(), MPFR_RNDN);
    if (mpf_to_f64(d) < cutoff) continue;
    BigFloat ed = mp_exp(d, prec);
    if (t.sign > 0) mpfr_add(acc.get(), acc.get(), ed.get(), MPFR_RNDN);
    else mpfr_sub(acc.get(), acc.get(), ed.get(), MPFR_RNDN);
  }
  SignedLog s = to_signed_log(acc, prec);
  if (s.sign == 0) return zero_log(prec);
  BigFloat l(prec);
  mpfr_add(l.get(), m->get(), s.log.get(), MPFR_RNDN);
  return SignedLog{s.sign, std::move(l)};
}

EvalOr<SignedLog> product_at(const Expr& e, const BigFloat& x, uint64_t prec, uint32_t depth) {
  int sign = 1;
  BigFloat l = BigFloat::from_si(0, prec);
  for (const Expr& op : e.args()) {
    EvalOr<SignedLog> t = sym_eval_mp_at(op, x, prec, depth + 1);
    if (!t.ok()) return t;
    if (t.value().sign == 0) return zero_log(prec);
    sign *= t.value().sign;
    mpfr_add(l.get(), l.get(), t.value().log.get(), MPFR_RNDN);
  }
  return SignedLog{sign, std::move(l)};
}

EvalOr<SignedLog> power_at(const Expr& e, const BigFloat& x, uint64_t prec, uint32_t depth) {
  EvalOr<SignedLog> el = sym_eval_mp_at(e.exponent(), x, prec, depth + 1);
  if (!el.ok()) return el;
  EvalOr<BigFloat> ev = from_signed_log(el.value().sign, el.value().log, prec);
  if (!ev.ok()) return ev.failure();
  const BigFloat& y = ev.value();
  EvalOr<SignedLog> bl = sym_eval_mp_at(e.base(), x, prec, depth + 1);
  if (!bl.ok()) return bl;
  const SignedLog& b = bl.value();
  if (b.sign == 0) {
    if (y.is_nan() || mpfr_sgn(y.get()) > 0) return zero_log(prec);
    if (y.is_zero()) return SignedLog{1, BigFloat::from_si(0, prec)};
    return EvalFailure::ZeroDivision;
  }
  BigFloat l(prec);
  if (b.sign > 0) {
    mpfr_mul(l.get(), y.get(), b.log.get(), MPFR_RNDN);
    return SignedLog{1, std::move(l)};
  }
  // A negative base needs the exponent's integrality and parity, which the
  // round trip e^(ln y) loses: at n = 10^12 it lands a few units beside the
  // integer. The exponent's plain value is exact there, so it decides
  // whenever it is finite.
  const BigFloat* exponent = &y;
  std::optional<BigFloat> plain;
  {
    MpPrecGuard guard;
    mp_swap_prec(prec);
    EvalOr<BigFloat> direct = sym_eval_mp(e.exponent(), ResolveN(x), prec);
    if (direct.ok() && mpfr_number_p(direct.value().get())) {
      plain = std::move(direct).value();
      exponent = &*plain;
    }
  }
  if (!mpfr_integer_p(exponent->get())) return EvalFailure::NotReal;
  mpfr_mul(l.get(), exponent->get(), b.log.get(), MPFR_RNDN);
  BigFloat half(static_cast<uint64_t>(exponent->prec()) + 1);
  mpfr_div_2ui(half.get(), exponent->get(), 1, MPFR_RNDN);
  return SignedLog{mpfr_integer_p(half.get()) ? 1 : -1, std::move(l)};
}

EvalOr<SignedLog> func_at(const Expr& e, const BigFloat& x, uint64_t prec, uint32_t depth) {
  EvalOr<SignedLog> al = sym_eval_mp_at(e.arg(), x, prec, depth + 1);
  if (!al.ok()) return al;
  const SignedLog& a = al.value();
  switch (e.func()) {
    case FuncKind::Exp: {
      EvalOr<BigFloat> v = from_signed_log(a.sign, a.log, prec);
      if (!v.ok()) return v.failure();
      return SignedLog{1, std::move(v).value()};
    }
    case FuncKind::Log:
      if (a.sign == 0) return EvalFailure::ZeroDivision;
      if (a.sign < 0) return EvalFailure::NotReal;
      return to_signed_log(a.log, prec);
    case FuncKind::Abs: return SignedLog{a.sign < 0 ? 1 : a.sign, a.log};
    default: {
      // The function's value at the point itself, as sym_eval_mp gives it
      // for kind(__a) at prec bits.
      EvalOr<BigFloat> v = from_signed_log(a.sign, a.log, prec);
      if (!v.ok()) return v.failure();
      if (!near_half_pi_charge(e.func(), v.value(), prec)) return EvalFailure::Value;
      EvalOr<BigFloat> fv = mp_apply_func(e.func(), v.value(), prec);
      if (!fv.ok()) return fv.failure();
      return to_signed_log(rounded(fv.value(), prec), prec);
    }
  }
}

}  // namespace

uint64_t MpNodeCost::steps(uint64_t p) const {
  switch (kind) {
    case Kind::Leaf: return 1;
    case Kind::Sum: return count * work_mp_add_steps(p);
    case Kind::Product: return count * work_mp_mul_steps(p);
    case Kind::ScaledProduct:
      return (count - 1) * work_mp_mul_steps(p) + (num_limbs ? work_mp_mul_int_steps(p, num_limbs) : 0) +
             work_mp_div_int_steps(p, den_limbs);
    case Kind::Root: return work_mp_root_steps(p);
    case Kind::IntPower: return work_mp_int_power_steps(p, count, negative);
    case Kind::Function: return work_mp_function_base_steps(p);
    case Kind::SlowFunction: return kWorkSlowFunctionFactor * work_mp_function_base_steps(p);
    case Kind::Power: return work_mp_slow_function_steps(p);
  }
  return 1;
}

MpNodeCost mp_node_cost(const Expr& e) {
  using Kind = MpNodeCost::Kind;
  switch (e.kind()) {
    case ExprKind::Add: return {Kind::Sum, e.nargs()};
    case ExprKind::Mul: {
      const mpq_class* f = sym::product_fraction(e);
      if (!f) return {Kind::Product, e.nargs()};
      const sym::FractionLimbs limbs = sym::fraction_limbs(*f);
      return {.kind = Kind::ScaledProduct, .count = e.nargs(), .num_limbs = limbs.num, .den_limbs = limbs.den};
    }
    case ExprKind::Func: return {is_slow(e.func()) ? Kind::SlowFunction : Kind::Function};
    case ExprKind::Pow: {
      const Expr& ex = e.exponent();
      if (ex.is_integer()) {
        const mpz_class& n = ex.rational().get_num();
        const uint64_t magnitude = mpz_fits_ulong_p(n.get_mpz_t()) || n.fits_slong_p()
                                       ? mpz_get_ui(n.get_mpz_t())
                                       : std::numeric_limits<uint64_t>::max();
        return {Kind::IntPower, magnitude, sgn(n) < 0};
      }
      if (ex.is_rational() && sym::ratio_equals(ex.rational(), 1, 2)) return {Kind::Root};
      return {Kind::Power};
    }
    default: return {};
  }
}

const BigFloat* ResolveByName::lookup(std::string_view name) const {
  for (size_t i = 0; i < names_.size(); ++i) {
    if (names_[i] == name) return i < values_.size() ? &values_[i] : nullptr;
  }
  return nullptr;
}

BigFloat bigint_to_bigfloat(const mpz_class& z, uint64_t p) {
  if (z.fits_slong_p()) return BigFloat::from_si(z.get_si(), std::max<uint64_t>(p, 64));
  BigFloat r(p);
  mpfr_set_z(r.get(), z.get_mpz_t(), MPFR_RNDN);
  return r;
}

BigFloat mp_pow(const BigFloat& x, const BigFloat& y, uint64_t p) {
  mp_consts_touch();
  BigFloat r(p);
  mpfr_pow(r.get(), x.get(), y.get(), MPFR_RNDN);
  return r;
}

EvalOr<BigFloat> mp_apply_func(FuncKind kind, const BigFloat& x, uint64_t p) {
  auto unary = [&](int (*f)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t)) {
    mp_consts_touch();
    BigFloat r(p);
    f(r.get(), x.get(), MPFR_RNDN);
    return r;
  };
  auto quotient = [&](const BigFloat& num, const BigFloat& den) {
    BigFloat r(p);
    mpfr_div(r.get(), num.get(), den.get(), MPFR_RNDN);
    return r;
  };
  // Judged in the big float itself: 1 + 2^-70 reads as 1.0 in a double.
  auto beyond_unit = [&] { return mpfr_cmpabs_ui(x.get(), 1) > 0; };
  switch (kind) {
    case FuncKind::Sin: return mp_sin(x, p);
    case FuncKind::Cos: return mp_cos(x, p);
    case FuncKind::Tan: return mp_tan(x, p);
    case FuncKind::Sec: return quotient(BigFloat::from_si(1, 64), mp_cos(x, p));
    case FuncKind::Csc:
    case FuncKind::Cot: {
      BigFloat s = mp_sin(x, p);
      if (s.is_zero()) return EvalFailure::ZeroDivision;
      return quotient(kind == FuncKind::Csc ? BigFloat::from_si(1, 64) : mp_cos(x, p), s);
    }
    case FuncKind::Asin:
      if (beyond_unit()) return EvalFailure::NotReal;
      return unary(mpfr_asin);
    case FuncKind::Acos:
      if (beyond_unit()) return EvalFailure::NotReal;
      return unary(mpfr_acos);
    case FuncKind::Atan: return unary(mpfr_atan);
    case FuncKind::Sinh: return unary(mpfr_sinh);
    case FuncKind::Cosh: return unary(mpfr_cosh);
    case FuncKind::Tanh: return unary(mpfr_tanh);
    case FuncKind::Exp: return mp_exp(x, p);
    case FuncKind::Log:
      if (is_negative(x)) return EvalFailure::NotReal;
      return unary(mpfr_log);
    case FuncKind::Abs: return unary(mpfr_abs);
  }
  return EvalFailure::Value;
}

EvalOr<BigFloat> sym_eval_mp(const Expr& e, const MpResolver& resolver, uint64_t rational_bits) {
  const MpEvaluator ev{resolver, mp_get_prec(), rational_bits == 0 ? 1 : rational_bits};
  return ev.eval(e, 0);
}

// ---- The flattened evaluation ------------------------------------------------------

std::optional<MpProgram> MpProgram::build(const Expr& e, std::span<const std::string> names, uint64_t rational_bits) {
  MpProgram p;
  p.rational_bits_ = rational_bits == 0 ? 1 : rational_bits;
  if (!p.emit(e, names, 0, 0)) return std::nullopt;
  return p;
}

// Appends e's operations in the walk's order: its work steps first, then its
// operands, then the node itself; the value lands at stack height `height`.
bool MpProgram::emit(const Expr& e, std::span<const std::string> names, size_t height, uint32_t depth) {
  if (depth > kMaxEvalDepth) return false;
  stack_size_ = std::max(stack_size_, height + 1);
  ops_.push_back({.code = Code::Tick, .index = uint32_t(costs_.size())});
  costs_.push_back(mp_node_cost(e));
  switch (e.kind()) {
    case ExprKind::Rational:
    case ExprKind::Pi:
    case ExprKind::E:
      ops_.push_back({.code = Code::Const, .index = uint32_t(constants_.size())});
      constants_.push_back({e});
      return true;
    case ExprKind::Symbol:
      for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == e.name()) {
          ops_.push_back({.code = Code::Arg, .index = uint32_t(i)});
          return true;
        }
      ops_.push_back({.code = Code::Fail, .failure = EvalFailure::Value});
      return true;
    case ExprKind::Add:
    case ExprKind::Mul: {
      auto terms = e.args();
      const mpq_class* fraction = sym::product_fraction(e);
      if (fraction) terms = terms.subspan(1);
      for (size_t i = 0; i < terms.size(); ++i)
        if (!emit(terms[i], names, height + i, depth + 1)) return false;
      ops_.push_back({.code = e.is_add() ? Code::Add : Code::Mul, .index = uint32_t(terms.size())});
      if (fraction) {
        ops_.push_back({.code = Code::Fraction, .index = uint32_t(fractions_.size())});
        fractions_.push_back(*fraction);
      }
      return true;
    }
    case ExprKind::Pow: {
      if (!emit(e.base(), names, height, depth + 1)) return false;
      const Expr& ex = e.exponent();
      if (ex.is_integer()) {
        const mpz_class& n = ex.rational().get_num();
        if (!n.fits_slong_p()) ops_.push_back({.code = Code::Fail, .failure = EvalFailure::Overflow});
        else ops_.push_back({.code = Code::PowInt, .power = n.get_si()});
        return true;
      }
      if (ex.is_rational() && sym::ratio_equals(ex.rational(), 1, 2)) {
        ops_.push_back({.code = Code::Sqrt});
        return true;
      }
      if (!emit(ex, names, height + 1, depth + 1)) return false;
      ops_.push_back({.code = Code::Pow});
      return true;
    }
    case ExprKind::Func:
      if (!emit(e.arg(), names, height, depth + 1)) return false;
      ops_.push_back({.code = Code::Func, .func = e.func()});
      return true;
    case ExprKind::Zoo:
    case ExprKind::Nan: ops_.push_back({.code = Code::Fail, .failure = EvalFailure::Value}); return true;
  }
  ops_.push_back({.code = Code::Fail, .failure = EvalFailure::Value});
  return true;
}

// The constants, registers and node costs at the working precision wp.
void MpProgram::prepare(uint64_t wp) const {
  if (prepared_wp_ == wp && registers_.size() == stack_size_) return;
  constant_values_.clear();
  for (const Constant& c : constants_) {
    switch (c.expr.kind()) {
      case ExprKind::Pi: constant_values_.push_back(mp_const_pi(wp)); break;
      case ExprKind::E: constant_values_.push_back(mp_const_e(wp)); break;
      default: constant_values_.push_back(rational_value(c.expr.rational(), wp, rational_bits_));
    }
  }
  registers_.clear();
  scratch_.clear();
  for (size_t i = 0; i < stack_size_; ++i) {
    registers_.emplace_back(wp);
    scratch_.emplace_back(wp);
  }
  slots_.assign(stack_size_, nullptr);
  cost_steps_.clear();
  for (const MpNodeCost& c : costs_) cost_steps_.push_back(c.steps(wp));
  prepared_wp_ = wp;
}

// Where register i's next result is made, as the walk's new big float: NaN
// with a clear sign (an operation giving NaN keeps the sign its destination
// had). Operands may still be read from register i itself.
BigFloat& MpProgram::destination(size_t i) const {
  BigFloat& d = scratch_[i];
  mpfr_set_nan(d.get());
  mpfr_setsign(d.get(), d.get(), 0, MPFR_RNDN);
  return d;
}

// The result made in destination(i) becomes register i's value.
void MpProgram::commit(size_t i) const {
  registers_[i].swap(scratch_[i]);
  slots_[i] = &registers_[i];
}

EvalOr<BigFloat> MpProgram::run(std::span<const BigFloat> args) const {
  const uint64_t wp = mp_get_prec();
  prepare(wp);
  const BigFloat** slot = slots_.data();
  size_t top = 0;
  for (const Op& op : ops_) {
    switch (op.code) {
      case Code::Tick:
        if (!py_work_steps(cost_steps_[op.index]).ok()) return EvalFailure::Value;
        break;
      case Code::Const: slot[top++] = &constant_values_[op.index]; break;
      case Code::Arg:
        if (op.index >= args.size()) return EvalFailure::Value;
        slot[top++] = &args[op.index];
        break;
      case Code::Fail: return op.failure;
      case Code::Add:
      case Code::Mul: {
        top -= op.index;
        // r = first; r = r op next, each into a new number, as the walk does.
        auto apply = op.code == Code::Add ? mpfr_add : mpfr_mul;
        for (uint32_t i = 1; i < op.index; ++i) {
          apply(destination(top).get(), slot[top]->get(), slot[top + i]->get(), MPFR_RNDN);
          commit(top);
        }
        ++top;
        break;
      }
      case Code::Fraction:
        scale_by_fraction(destination(top - 1), *slot[top - 1], fractions_[op.index]);
        commit(top - 1);
        break;
      case Code::PowInt: {
        const BigFloat& b = *slot[top - 1];
        const long n = op.power;
        if (b.is_zero() && n < 0) return EvalFailure::ZeroDivision;
        // b^n as int_power forms it: |n| by repeated squaring, then 1/x.
        const unsigned long mag = n < 0 ? static_cast<unsigned long>(-(n + 1)) + 1 : static_cast<unsigned long>(n);
        BigFloat& r = destination(top - 1);
        mpfr_pow_ui(r.get(), b.get(), mag, MPFR_RNDN);
        if (n < 0) mpfr_ui_div(r.get(), 1, r.get(), MPFR_RNDN);
        commit(top - 1);
        break;
      }
      case Code::Sqrt: {
        const BigFloat& b = *slot[top - 1];
        if (is_negative(b)) return EvalFailure::NotReal;
        mpfr_sqrt(destination(top - 1).get(), b.get(), MPFR_RNDN);
        commit(top - 1);
        break;
      }
      case Code::Pow: {
        const BigFloat& y = *slot[--top];
        const BigFloat& b = *slot[top - 1];
        if (b.is_zero()) {
          if (y.is_nan() || mpfr_sgn(y.get()) > 0) mpfr_set_si(destination(top - 1).get(), 0, MPFR_RNDN);
          else if (y.is_zero()) mpfr_set_si(destination(top - 1).get(), 1, MPFR_RNDN);
          else return EvalFailure::ZeroDivision;
        } else if (is_negative(b)) {
          if (!mpfr_integer_p(y.get())) return EvalFailure::NotReal;
          EvalOr<BigFloat> v = int_power(b, i64_saturating(mpf_to_f64(y)), wp);
          if (!v.ok()) return v;
          scratch_[top - 1].swap(v.value());
        } else {
          if (!py_work_steps(power_base_steps(b, wp)).ok()) return EvalFailure::Value;
          BigFloat v = mp_pow(b, y, wp);
          scratch_[top - 1].swap(v);
        }
        commit(top - 1);
        break;
      }
      case Code::Func: {
        const BigFloat& a = *slot[top - 1];
        if (!py_work_steps(argument_steps(op.func, a, wp)).ok() || !near_half_pi_charge(op.func, a, wp))
          return EvalFailure::Value;
        EvalOr<BigFloat> v = mp_apply_func(op.func, a, wp);
        if (!v.ok()) return v;
        mpfr_set(destination(top - 1).get(), v.value().get(), MPFR_RNDN);
        commit(top - 1);
        break;
      }
    }
  }
  return BigFloat(*slot[0]);
}

SignedLog to_signed_log(const BigFloat& v, uint64_t p) {
  if (v.is_nan()) return {1, BigFloat(p)};
  if (v.is_inf()) return {v.sign_bit() ? -1 : 1, BigFloat::from_d(HUGE_VAL, p)};
  if (v.is_zero()) return {0, BigFloat::from_si(0, p)};
  BigFloat l(p);
  BigFloat mag = v;
  mpfr_abs(mag.get(), mag.get(), MPFR_RNDN);
  mp_consts_touch();
  mpfr_log(l.get(), mag.get(), MPFR_RNDN);
  return {mpfr_sgn(v.get()) < 0 ? -1 : 1, std::move(l)};
}

EvalOr<BigFloat> from_signed_log(int sign, const BigFloat& log, uint64_t p) {
  if (sign == 0) return BigFloat::from_si(0, p);
  if (std::fabs(mpf_to_f64(log)) > kMaxSignedLogExponent) return EvalFailure::Overflow;
  BigFloat r = mp_exp(log, p);
  if (sign < 0) mpfr_neg(r.get(), r.get(), MPFR_RNDN);
  return r;
}

EvalOr<SignedLog> sym_eval_mp_at(const Expr& e, const BigFloat& x, uint64_t prec, uint32_t depth) {
  if (depth > kMaxSignedLogDepth) return EvalFailure::Overflow;
  if (!py_work_steps(work_mp_function_steps(prec)).ok()) return EvalFailure::Value;
  switch (e.kind()) {
    case ExprKind::Rational: {
      BigFloat num = bigint_to_bigfloat(e.rational().get_num(), prec);
      BigFloat den = bigint_to_bigfloat(e.rational().get_den(), prec);
      BigFloat q(prec);
      mpfr_div(q.get(), num.get(), den.get(), MPFR_RNDN);
      return to_signed_log(q, prec);
    }
    case ExprKind::Pi: return to_signed_log(mp_const_pi(prec), prec);
    case ExprKind::E: return SignedLog{1, BigFloat::from_si(1, prec)};
    case ExprKind::Symbol:
      if (e.name() != "n") return EvalFailure::Value;
      return to_signed_log(x, prec);
    case ExprKind::Add: return sum_at(e, x, prec, depth);
    case ExprKind::Mul: return product_at(e, x, prec, depth);
    case ExprKind::Pow: return power_at(e, x, prec, depth);
    case ExprKind::Func: return func_at(e, x, prec, depth);
    case ExprKind::Zoo:
    case ExprKind::Nan: return EvalFailure::Value;
  }
  return EvalFailure::Value;
}

}  // namespace ko
