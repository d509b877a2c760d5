// Ball arithmetic: midpoints rounded to the nearest, radii on short numbers
// rounded upward, so that every bound errs on the wide side.
#include "mp/ball.h"

#include <algorithm>

#include "mp/mpf.h"

namespace ko {

namespace {

constexpr uint64_t kRadBits = 30;

BigFloat rad_zero() { return BigFloat::from_si(0, kRadBits); }

BigFloat rad_infinite() {
  BigFloat r(kRadBits);
  mpfr_set_inf(r.get(), 1);
  return r;
}

BigFloat abs_rounded(const BigFloat& x, mpfr_rnd_t rnd) {
  BigFloat r(kRadBits);
  mpfr_abs(r.get(), x.get(), rnd);
  return r;
}

// The most a correctly rounded result can have moved: one unit in its last
// place, or for an inexact 0 (an underflow) the smallest positive number.
BigFloat rounding_of(const BigFloat& mid, int ternary) {
  if (ternary == 0) return rad_zero();
  if (!mpfr_number_p(mid.get())) return rad_infinite();
  BigFloat r(kRadBits);
  const mpfr_exp_t e = mpfr_zero_p(mid.get()) ? mpfr_get_emin() : mpfr_get_exp(mid.get()) - mpfr_get_prec(mid.get());
  mpfr_set_ui_2exp(r.get(), 1, e, MPFR_RNDU);
  return r;
}

void grow(BigFloat& rad, const BigFloat& more) { mpfr_add(rad.get(), rad.get(), more.get(), MPFR_RNDU); }

BigFloat rad_product(const BigFloat& a, const BigFloat& b) {
  BigFloat r(kRadBits);
  mpfr_mul(r.get(), a.get(), b.get(), MPFR_RNDU);
  return r;
}

// A ball whose midpoint or radius is not a number knows nothing.
Ball finished(BigFloat mid, BigFloat rad) {
  if (!mpfr_number_p(mid.get()) || mpfr_nan_p(rad.get())) rad = rad_infinite();
  return Ball{std::move(mid), std::move(rad)};
}

Ball with_rounding(BigFloat mid, int ternary, BigFloat rad) {
  grow(rad, rounding_of(mid, ternary));
  return finished(std::move(mid), std::move(rad));
}

// A bound of |f'| over the ball, for the functions whose derivative grows.
std::optional<BigFloat> slope_bound(BallFn f, const Ball& a) {
  BigFloat s(kRadBits), bound(kRadBits);
  switch (f) {
    case BallFn::Sin:
    case BallFn::Cos:
    case BallFn::Atan:
    case BallFn::Tanh: return BigFloat::from_si(1, kRadBits);
    case BallFn::Exp:
      mpfr_add(s.get(), a.mid.get(), a.rad.get(), MPFR_RNDU);
      mpfr_exp(bound.get(), s.get(), MPFR_RNDU);
      return bound;
    case BallFn::Sinh:
    case BallFn::Cosh:
      mpfr_add(s.get(), abs_rounded(a.mid, MPFR_RNDU).get(), a.rad.get(), MPFR_RNDU);
      mpfr_cosh(bound.get(), s.get(), MPFR_RNDU);
      return bound;
    case BallFn::Log:
      mpfr_sub(s.get(), a.mid.get(), a.rad.get(), MPFR_RNDD);
      if (mpfr_sgn(s.get()) <= 0) return std::nullopt;
      mpfr_ui_div(bound.get(), 1, s.get(), MPFR_RNDU);
      return bound;
    case BallFn::Asin:
    case BallFn::Acos: {
      // 1 / sqrt(1 - (|mid| + rad)^2) = 1 / sqrt(t (2 - t)), t = 1 - |mid| - rad.
      // t is formed at the midpoint's own precision: at the radius's 30 bits
      // |mid| = 1 - 1e-10 rounds to 1 and no bound would be found, however
      // many bits the midpoint had.
      BigFloat t(mpfr_get_prec(a.mid.get()) + 64);
      mpfr_abs(t.get(), a.mid.get(), MPFR_RNDN);
      mpfr_add(t.get(), t.get(), a.rad.get(), MPFR_RNDU);
      mpfr_ui_sub(t.get(), 1, t.get(), MPFR_RNDD);
      if (mpfr_sgn(t.get()) <= 0) return std::nullopt;
      mpfr_ui_sub(s.get(), 2, t.get(), MPFR_RNDD);
      mpfr_mul(s.get(), s.get(), t.get(), MPFR_RNDD);
      mpfr_sqrt(s.get(), s.get(), MPFR_RNDD);
      mpfr_ui_div(bound.get(), 1, s.get(), MPFR_RNDU);
      return bound;
    }
  }
  return std::nullopt;
}

int apply_mid(BallFn f, BigFloat& out, const BigFloat& x) {
  switch (f) {
    case BallFn::Sin: return mpfr_sin(out.get(), x.get(), MPFR_RNDN);
    case BallFn::Cos: return mpfr_cos(out.get(), x.get(), MPFR_RNDN);
    case BallFn::Atan: return mpfr_atan(out.get(), x.get(), MPFR_RNDN);
    case BallFn::Sinh: return mpfr_sinh(out.get(), x.get(), MPFR_RNDN);
    case BallFn::Cosh: return mpfr_cosh(out.get(), x.get(), MPFR_RNDN);
    case BallFn::Tanh: return mpfr_tanh(out.get(), x.get(), MPFR_RNDN);
    case BallFn::Exp: return mpfr_exp(out.get(), x.get(), MPFR_RNDN);
    case BallFn::Log: return mpfr_log(out.get(), x.get(), MPFR_RNDN);
    case BallFn::Asin: return mpfr_asin(out.get(), x.get(), MPFR_RNDN);
    case BallFn::Acos: return mpfr_acos(out.get(), x.get(), MPFR_RNDN);
  }
  return 1;
}

}  // namespace

Ball ball_of(const BigFloat& v, uint64_t p) {
  BigFloat mid(p);
  const int t = mpfr_set(mid.get(), v.get(), MPFR_RNDN);
  return with_rounding(std::move(mid), t, rad_zero());
}

Ball ball_of_d(double v, uint64_t p) { return ball_of(BigFloat::from_d(v, 64), p); }

Ball ball_rounded(BigFloat mid, int ternary) { return with_rounding(std::move(mid), ternary, rad_zero()); }

Ball ball_of_si(long v, uint64_t p) {
  BigFloat mid(p);
  const int t = mpfr_set_si(mid.get(), v, MPFR_RNDN);
  return with_rounding(std::move(mid), t, rad_zero());
}

Ball ball_of_q(const mpq_class& q, uint64_t p) {
  BigFloat mid(p);
  const int t = mpfr_set_q(mid.get(), q.get_mpq_t(), MPFR_RNDN);
  return with_rounding(std::move(mid), t, rad_zero());
}

Ball ball_pi(uint64_t p) {
  mp_consts_touch();
  BigFloat mid(p);
  const int t = mpfr_const_pi(mid.get(), MPFR_RNDN);
  return with_rounding(std::move(mid), t, rad_zero());
}

Ball ball_e(uint64_t p) {
  BigFloat mid(p);
  const int t = mpfr_exp(mid.get(), BigFloat::from_si(1, p).get(), MPFR_RNDN);
  return with_rounding(std::move(mid), t, rad_zero());
}

Ball ball_add(const Ball& a, const Ball& b, uint64_t p) {
  BigFloat mid(p), rad(a.rad);
  const int t = mpfr_add(mid.get(), a.mid.get(), b.mid.get(), MPFR_RNDN);
  grow(rad, b.rad);
  return with_rounding(std::move(mid), t, std::move(rad));
}

Ball ball_sub(const Ball& a, const Ball& b, uint64_t p) {
  BigFloat mid(p), rad(a.rad);
  const int t = mpfr_sub(mid.get(), a.mid.get(), b.mid.get(), MPFR_RNDN);
  grow(rad, b.rad);
  return with_rounding(std::move(mid), t, std::move(rad));
}

Ball ball_neg(Ball a) {
  mpfr_neg(a.mid.get(), a.mid.get(), MPFR_RNDN);
  return a;
}

Ball ball_mul(const Ball& a, const Ball& b, uint64_t p) {
  BigFloat mid(p);
  const int t = mpfr_mul(mid.get(), a.mid.get(), b.mid.get(), MPFR_RNDN);
  // |a||db| + |b||da| + |da||db|
  BigFloat rad = rad_product(abs_rounded(a.mid, MPFR_RNDU), b.rad);
  grow(rad, rad_product(abs_rounded(b.mid, MPFR_RNDU), a.rad));
  grow(rad, rad_product(a.rad, b.rad));
  return with_rounding(std::move(mid), t, std::move(rad));
}

Ball ball_mul_si(const Ball& a, long k, uint64_t p) {
  BigFloat mid(p), rad(kRadBits);
  const int t = mpfr_mul_si(mid.get(), a.mid.get(), k, MPFR_RNDN);
  mpfr_mul_ui(rad.get(), a.rad.get(), k < 0 ? 0UL - static_cast<unsigned long>(k) : static_cast<unsigned long>(k),
              MPFR_RNDU);
  return with_rounding(std::move(mid), t, std::move(rad));
}

Ball ball_div_ui(const Ball& a, unsigned long k, uint64_t p) {
  BigFloat mid(p), rad(kRadBits);
  const int t = mpfr_div_ui(mid.get(), a.mid.get(), k, MPFR_RNDN);
  mpfr_div_ui(rad.get(), a.rad.get(), k, MPFR_RNDU);
  return with_rounding(std::move(mid), t, std::move(rad));
}

Ball ball_scale_q(const Ball& a, const mpq_class& f, uint64_t p) {
  const mpz_class& num = f.get_num();
  const mpz_class& den = f.get_den();
  BigFloat mid(p), rad(a.rad);
  const BigFloat* from = &a.mid;
  if (mpz_cmpabs_ui(num.get_mpz_t(), 1) != 0) {
    int t;
    if (num.fits_slong_p()) {
      const long k = num.get_si();
      t = mpfr_mul_si(mid.get(), a.mid.get(), k, MPFR_RNDN);
      mpfr_mul_ui(rad.get(), rad.get(), k < 0 ? 0UL - static_cast<unsigned long>(k) : static_cast<unsigned long>(k),
                  MPFR_RNDU);
    } else {
      t = mpfr_mul_z(mid.get(), a.mid.get(), num.get_mpz_t(), MPFR_RNDN);
      mpfr_mul_z(rad.get(), rad.get(), num.get_mpz_t(), MPFR_RNDU);
      mpfr_abs(rad.get(), rad.get(), MPFR_RNDU);
    }
    grow(rad, rounding_of(mid, t));
    from = &mid;
  }
  int t;
  if (const std::optional<uint64_t> shift = power_of_two_exponent(den)) {
    // A power of two: an exponent moved.
    t = mpfr_div_2ui(mid.get(), from->get(), static_cast<unsigned long>(*shift), MPFR_RNDN);
    mpfr_div_2ui(rad.get(), rad.get(), static_cast<unsigned long>(*shift), MPFR_RNDU);
  } else if (den.fits_ulong_p()) {
    t = mpfr_div_ui(mid.get(), from->get(), den.get_ui(), MPFR_RNDN);
    mpfr_div_ui(rad.get(), rad.get(), den.get_ui(), MPFR_RNDU);
  } else {
    t = mpfr_div_z(mid.get(), from->get(), den.get_mpz_t(), MPFR_RNDN);
    mpfr_div_z(rad.get(), rad.get(), den.get_mpz_t(), MPFR_RNDU);
  }
  if (from == &a.mid && sgn(num) < 0) mpfr_neg(mid.get(), mid.get(), MPFR_RNDN);
  return with_rounding(std::move(mid), t, std::move(rad));
}

bool ball_finite(const Ball& a) { return mpfr_number_p(a.mid.get()) && mpfr_number_p(a.rad.get()); }

BallSign ball_sign(const Ball& a) {
  if (!ball_finite(a)) return BallSign::Unknown;
  if (mpfr_zero_p(a.mid.get())) return mpfr_zero_p(a.rad.get()) ? BallSign::Zero : BallSign::Unknown;
  if (mpfr_cmpabs(a.mid.get(), a.rad.get()) <= 0) return BallSign::Unknown;
  return mpfr_sgn(a.mid.get()) < 0 ? BallSign::Negative : BallSign::Positive;
}

BallUnit ball_against_one(const Ball& a) {
  if (!ball_finite(a)) return BallUnit::Unknown;
  // At the midpoint's own precision: 1 - 1e-10 must not round to 1.
  BigFloat bound(mpfr_get_prec(a.mid.get()) + 64);
  mpfr_abs(bound.get(), a.mid.get(), MPFR_RNDN);
  mpfr_add(bound.get(), bound.get(), a.rad.get(), MPFR_RNDU);
  if (mpfr_cmp_ui(bound.get(), 1) < 0) return BallUnit::Inside;
  mpfr_abs(bound.get(), a.mid.get(), MPFR_RNDN);
  mpfr_sub(bound.get(), bound.get(), a.rad.get(), MPFR_RNDD);
  if (mpfr_cmp_ui(bound.get(), 1) >= 0) return BallUnit::Outside;
  return BallUnit::Unknown;
}

std::optional<Ball> ball_recip(const Ball& a, uint64_t p) {
  const BallSign s = ball_sign(a);
  if (s != BallSign::Negative && s != BallSign::Positive) return std::nullopt;
  // |1/x - 1/m| <= rad / (|m| (|m| - rad)) for every x in the ball.
  BigFloat low(kRadBits), den(kRadBits), rad(kRadBits), mid(p);
  const BigFloat size = abs_rounded(a.mid, MPFR_RNDD);
  mpfr_sub(low.get(), size.get(), a.rad.get(), MPFR_RNDD);
  if (mpfr_sgn(low.get()) <= 0) return std::nullopt;
  mpfr_mul(den.get(), size.get(), low.get(), MPFR_RNDD);
  mpfr_div(rad.get(), a.rad.get(), den.get(), MPFR_RNDU);
  const int t = mpfr_ui_div(mid.get(), 1, a.mid.get(), MPFR_RNDN);
  Ball r = with_rounding(std::move(mid), t, std::move(rad));
  if (!ball_finite(r)) return std::nullopt;
  return r;
}

std::optional<Ball> ball_apply(BallFn f, const Ball& a, uint64_t p) {
  if (!ball_finite(a)) return std::nullopt;
  const bool trig = f == BallFn::Sin || f == BallFn::Cos;
  if (trig && mpfr_regular_p(a.mid.get()) && mpfr_get_exp(a.mid.get()) > kMaxBallTrigExponent) return std::nullopt;
  std::optional<BigFloat> slope = slope_bound(f, a);
  if (!slope) return std::nullopt;
  BigFloat mid(p);
  const int t = apply_mid(f, mid, a.mid);
  BigFloat rad = mpfr_zero_p(a.rad.get()) ? rad_zero() : rad_product(a.rad, *slope);
  Ball r = with_rounding(std::move(mid), t, std::move(rad));
  if (!ball_finite(r)) return std::nullopt;
  return r;
}

std::optional<long> ball_excess_bits(const Ball& a, long rel_bits, long floor_exp) {
  if (!ball_finite(a)) return std::nullopt;
  if (mpfr_zero_p(a.rad.get())) return -rel_bits;
  // |mid| >= 2^(exponent - 1) and rad < 2^exponent(rad).
  long scale = floor_exp;
  if (!mpfr_zero_p(a.mid.get())) scale = std::max<long>(scale, long(mpfr_get_exp(a.mid.get())) - 1);
  return long(mpfr_get_exp(a.rad.get())) - (scale - rel_bits);
}

}  // namespace ko
