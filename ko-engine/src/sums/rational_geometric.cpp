// Sums of a rational function times a geometric factor, by partial fractions:
// zeta and eta values and telescoping for ratio 1 and -1, logarithms and
// finite differences for the other ratios, exact finite corrections for the
// terms before the start.
#include "sums/rational_geometric.h"

#include <cmath>
#include <string>

#include "mp/mp_calculus.h"
#include "py/value.h"
#include "py/work_exact.h"
#include "sums/exact_series.h"
#include "sums/sum_special.h"
#include "sums/summand.h"
#include "sym/real_roots.h"

namespace ko::sums {

using sym::Poly;
using sym::QCoeffs;
using sym::QSpan;

namespace {

constexpr const char* kReasonPole = "a pole";
constexpr const char* kReasonGeometricPole = "a pole that is not an integer, under a geometric term";
constexpr const char* kReasonCorrection = "a finite correction too large to hold exactly";
constexpr const char* kReasonPower = "a power too large to hold exactly";

// The terms before the first pole of a ratio-1 item are added without the
// constant's usual bound, which would refuse sums that have a plain answer;
// this wider bound only keeps a pole with a huge denominator from making
// the exact sum unboundedly large.
constexpr uint64_t kMaxPrefixConstantBits = 4000000;

bool is_integer(const mpq_class& q) { return q.get_den() == 1; }
bool is_odd(int64_t i) { return (i % 2) != 0; }

// sign * sum over j of A_j / (x + t)^j as one fraction, for t = 0, 1, ...,
// with x = a/b and the sign alternating with t when asked.
class PrincipalPartTerms {
 public:
  PrincipalPartTerms(const mpq_class& x, const std::vector<mpq_class>& coeffs, bool negate_first, bool alternate)
      : a_(x.get_num()), b_(x.get_den()), negate_first_(negate_first), alternate_(alternate) {
    lcm_ = 1;
    for (const mpq_class& c : coeffs) mpz_lcm(lcm_.get_mpz_t(), lcm_.get_mpz_t(), c.get_den_mpz_t());
    mpz_class bj = 1;
    for (const mpq_class& c : coeffs) {
      bj *= b_;
      // A_j * b^j over the common denominator lcm_
      weights_.push_back(c.get_num() * (lcm_ / c.get_den()) * bj);
    }
  }

  SeriesTerm operator()(int64_t t) const {
    const mpz_class y = a_ + b_ * t;
    SeriesTerm out;
    out.p = weights_[0];
    for (size_t j = 1; j < weights_.size(); ++j) out.p = out.p * y + weights_[j];
    mpz_pow_ui(out.q.get_mpz_t(), y.get_mpz_t(), weights_.size());
    out.q *= lcm_;
    bool negate = sgn(out.q) < 0;
    if (negate_first_ != (alternate_ && is_odd(t))) negate = !negate;
    if (negate) out.p = -out.p;
    if (sgn(out.q) < 0) out.q = -out.q;
    return out;
  }

 private:
  mpz_class a_, b_, lcm_;
  std::vector<mpz_class> weights_;
  bool negate_first_, alternate_;
};

// The number of steps x, x + 1, ... that stay at or below 0.
int64_t steps_to_positive(const mpq_class& x) {
  if (sgn(x) > 0) return 0;
  mpz_class c = -ratio_floor(x);  // ceil(-x)
  if (is_integer(x)) c += 1;
  return mpz_get_si(c.get_mpz_t());
}

Status add_zeta_or_hurwitz_corrections(SumAccumulator& acc, const mpq_class& x, uint32_t j, const mpq_class& aj);


Result<SumStatus> sum_ratio_one(SumAccumulator& acc, const PartialFractions& pf, int64_t s);
Result<SumStatus> sum_ratio_minus_one(SumAccumulator& acc, const PartialFractions& pf, int64_t s);
Result<SumStatus> sum_ratio_other(SumAccumulator& acc, const mpq_class& r, const PartialFractions& pf, int64_t s);

}  // namespace

// ---- Accumulator ---------------------------------------------------------------

void acc_add_log(SumAccumulator& acc, const mpq_class& x, const mpq_class& c) {
  for (auto& [coeff, arg] : acc.log_terms) {
    if (arg == x) {
      coeff += c;
      return;
    }
  }
  acc.log_terms.emplace_back(c, x);
}

Status acc_add_zeta(SumAccumulator& acc, int64_t k, const mpq_class& c) {
  if (k % 2 != 0) {
    // the routine behind mpmath.zeta, so the double is the by-name call's
    KO_TRY(PyObj z, mpmath_zeta(double(k)));
    KO_TRY(double zd, py_to_float(z));
    KO_TRY(mpq_class zq, exact_from_f64(zd));
    acc.constant += c * zq;
    return Status::success();
  }
  const std::vector<mpq_class> b = bernoulli_numbers(uint32_t(k));
  mpz_class fact = 1, two_k = 1;
  for (int64_t i = 2; i <= k; ++i) fact *= i;
  mpz_mul_2exp(two_k.get_mpz_t(), two_k.get_mpz_t(), uint64_t(k));
  mpq_class q = c * b[size_t(k)] * mpq_class(two_k) / mpq_class(2 * fact);
  if ((k / 2 + 1) % 2 != 0) q = -q;
  for (auto& [kk, qq] : acc.pi_terms) {
    if (kk == k) {
      qq += q;
      return Status::success();
    }
  }
  acc.pi_terms.emplace_back(k, std::move(q));
  return Status::success();
}

Status check_constant_size(const SumAccumulator& acc) {
  if (rational_size(acc.constant) > kMaxConstantBits) return summation_error(kReasonCorrection);
  return Status::success();
}

Result<int64_t> small_integer_or_fail(const mpq_class& q, std::string_view w) {
  if (!is_integer(q)) return summation_error(w);
  if (mpz_cmpabs_ui(q.get_num_mpz_t(), kMaxPoleInteger) > 0) {
    std::string reason(w);
    reason += " too far";
    return summation_error(reason);
  }
  return int64_t(mpz_get_si(q.get_num_mpz_t()));
}

int64_t first_oversized_power(const mpq_class& r, int64_t limit) {
  auto log2_abs = [](const mpz_class& z) {
    long e = 0;
    double m = mpz_get_d_2exp(&e, z.get_mpz_t());
    return std::log2(std::fabs(m)) + double(e);
  };
  auto bits_est = [](double lg, int64_t k) { return lg <= 0 ? 1.0 : std::floor(lg * double(k)) + 1; };
  const double lu = log2_abs(r.get_num()), lv = log2_abs(r.get_den());
  auto exact_size = [&](int64_t k) {
    // A few powers of up to about kMaxCorrectionPowerBits, counted.
    work_count_units(work_pow_units(r.get_num(), uint64_t(k)) + work_pow_units(r.get_den(), uint64_t(k)));
    mpz_class u, v;
    mpz_pow_ui(u.get_mpz_t(), r.get_num_mpz_t(), uint64_t(k));
    mpz_pow_ui(v.get_mpz_t(), r.get_den_mpz_t(), uint64_t(k));
    return bit_length(u) + bit_length(v);
  };
  // The estimate's floors can be off by one next to an integer; the exact
  // sizes around it settle the answer.
  const double per_step = std::max(lu, 0.0) + lv;
  int64_t k = static_cast<int64_t>(double(kMaxCorrectionPowerBits) / per_step) - 2;
  if (k < 1) k = 1;
  while (k <= limit && bits_est(lu, k) + bits_est(lv, k) <= double(kMaxCorrectionPowerBits)) ++k;
  if (k > limit + 1) k = limit + 1;
  if (k > limit) {
    // The estimate says no step passes; make sure at the last step.
    if (limit >= 1 && exact_size(limit) > kMaxCorrectionPowerBits) k = limit;
    else return limit + 1;
  }
  while (k > 1 && exact_size(k - 1) > kMaxCorrectionPowerBits) --k;
  while (k <= limit && exact_size(k) <= kMaxCorrectionPowerBits) ++k;
  return k;
}

// ---- Polynomial helpers ------------------------------------------------------------

Result<QCoeffs> poly_shift(QSpan p, const mpq_class& a) {
  QCoeffs out;
  ExactWork work;
  for (size_t i = p.size(); i-- > 0;) {
    // out = out * (t + a) + p_i
    out.emplace_back(0);
    uint64_t units = work_ratio_add_units(out[0], p[i]);
    for (size_t k = 0; k < out.size(); ++k) units += work_ratio_mul_units(out[k], a) + work_ratio_add_units(out[k], out[k]);
    KO_CHECK(work.charge(units));
    for (size_t k = out.size() - 1; k > 0; --k) out[k] = out[k - 1] + a * out[k];
    out[0] = a * out[0] + p[i];
  }
  sym::strip_coeffs(out);
  return out;
}

Result<std::vector<mpq_class>> poly_values_on_range(QSpan p, int64_t lo, int64_t hi) {
  std::vector<mpq_class> out;
  for (int64_t x = lo; x <= hi; ++x) {
    KO_TRY(mpq_class v, sym::poly_horner(p, mpq_class(mpz_class(x))));
    out.push_back(std::move(v));
  }
  return out;
}

std::vector<mpq_class> forward_differences(const std::vector<mpq_class>& v) {
  std::vector<mpq_class> out;
  for (size_t i = 1; i < v.size(); ++i) out.push_back(v[i] - v[i - 1]);
  return out;
}

mpz_class ratio_floor(const mpq_class& q) {
  mpz_class f;
  mpz_fdiv_q(f.get_mpz_t(), q.get_num_mpz_t(), q.get_den_mpz_t());
  return f;
}

Result<PartialFractions> partial_fractions(const Poly& n, const Poly& d) {
  KO_TRY(sym::PolyDivMod dm, sym::poly_divmod(n, d.coeffs));
  PartialFractions pf{std::move(dm.quotient), {}};
  const QCoeffs& rem = dm.remainder.coeffs;
  KO_TRY(sym::SqfList sqf, sym::poly_sqf_list(d));
  for (const auto& [factor, mult] : sqf.factors) {
    KO_TRY(std::vector<sym::RealRoot> roots, sym::isolate_real_roots(factor));
    if (long(roots.size()) != factor.degree()) return summation_error("a denominator with complex roots");
    for (const sym::RealRoot& root : roots) {
      if (!root.exact) return summation_error("a denominator with irrational roots");
      const mpq_class& rho = root.value();
      const QCoeffs linear{mpq_class(-rho), mpq_class(1)};
      Poly cofactor = d;
      for (uint32_t i = 0; i < mult; ++i) {
        KO_TRY(sym::PolyDivMod q, sym::poly_divmod(cofactor, linear));
        if (!q.remainder.is_zero()) return summation_error("partial fractions");
        cofactor = std::move(q.quotient);
      }
      KO_TRY(const QCoeffs a, poly_shift(rem, rho));
      KO_TRY(const QCoeffs b, poly_shift(cofactor.coeffs, rho));
      if (b.empty() || sgn(b[0]) == 0) return summation_error("partial fractions");
      auto coeff_at = [](const QCoeffs& cs, size_t i) { return i < cs.size() ? cs[i] : mpq_class(0); };
      std::vector<mpq_class> c(mult);
      for (size_t k = 0; k < mult; ++k) {
        mpq_class acc = coeff_at(a, k);
        for (size_t i = 1; i <= k; ++i) acc -= coeff_at(b, i) * c[k - i];
        c[k] = acc / b[0];
      }
      SumPole pole{rho, std::vector<mpq_class>(mult)};
      for (size_t j = 1; j <= mult; ++j) pole.coefficients[j - 1] = c[mult - j];
      pf.poles.push_back(std::move(pole));
    }
  }
  return pf;
}

// ---- The core --------------------------------------------------------------------

Result<SumStatus> sum_rational_geometric(SumAccumulator& acc, const mpq_class& r, const Poly& n, const Poly& d,
                                         int64_t s) {
  if (n.is_zero()) return SumStatus::Added;
  if (n.coeffs.size() > kMaxSumCoefficients || d.coeffs.size() > kMaxSumCoefficients)
    return summation_error("a term of too high a degree");
  if (r > 1 || r < -1) return SumStatus::Diverges;
  KO_TRY(PartialFractions pf, partial_fractions(n, d));
  for (const SumPole& pole : pf.poles)
    if (is_integer(pole.location) && pole.location >= s) return SumStatus::Diverges;
  if (r == 1) return sum_ratio_one(acc, pf, s);
  if (r == -1) return sum_ratio_minus_one(acc, pf, s);
  return sum_ratio_other(acc, r, pf, s);
}

namespace {

struct FracGroup {
  mpq_class frac, least, residue_sum;
};

mpq_class frac_part(const mpq_class& x) { return x - mpq_class(ratio_floor(x)); }

Result<SumStatus> sum_ratio_one(SumAccumulator& acc, const PartialFractions& pf, int64_t s) {
  if (!pf.polynomial.is_zero()) return SumStatus::Diverges;
  mpq_class simple = 0;
  for (const SumPole& pole : pf.poles) simple += pole.coefficients[0];
  if (sgn(simple) != 0) return SumStatus::Diverges;

  std::vector<mpq_class> offsets;  // one per pole, after the terms below the pole
  for (const SumPole& pole : pf.poles) {
    mpq_class x = mpq_class(mpz_class(s)) - pole.location;
    if (sgn(x) <= 0) {
      KO_CHECK(small_integer_or_fail(mpq_class(-ratio_floor(x)), kReasonPole));
      const int64_t count = steps_to_positive(x);
      const PrincipalPartTerms terms(x, pole.coefficients, false, false);
      KO_CHECK(add_exact_series(acc.constant, mpq_class(1), count, std::cref(terms), nullptr,
                                kMaxPrefixConstantBits, kReasonCorrection));
      x += count;
    }
    KO_CHECK(small_integer_or_fail(mpq_class(ratio_floor(x)), kReasonPole));
    offsets.push_back(std::move(x));
  }

  std::vector<FracGroup> groups;
  auto find_group = [&groups](const mpq_class& frac) -> FracGroup* {
    for (FracGroup& g : groups)
      if (g.frac == frac) return &g;
    return nullptr;
  };
  for (size_t i = 0; i < offsets.size(); ++i) {
    const mpq_class frac = frac_part(offsets[i]);
    if (FracGroup* g = find_group(frac)) {
      if (offsets[i] < g->least) g->least = offsets[i];
      g->residue_sum += pf.poles[i].coefficients[0];
    } else {
      groups.push_back(FracGroup{frac, offsets[i], pf.poles[i].coefficients[0]});
    }
  }
  for (const FracGroup& g : groups)
    if (sgn(g.residue_sum) != 0) return SumStatus::NoClosedForm;

  for (size_t i = 0; i < offsets.size(); ++i) {
    const mpq_class& x = offsets[i];
    const std::vector<mpq_class>& a = pf.poles[i].coefficients;
    if (sgn(a[0]) != 0) {
      // Within a group whose simple coefficients cancel, each sum of
      // A_1/(n - rho) telescopes to the terms between the group's least
      // offset and this one.
      const FracGroup* g = find_group(frac_part(x));
      KO_TRY(int64_t dcount, small_integer_or_fail(x - g->least, kReasonPole));
      const mpz_class& ln = g->least.get_num();
      const mpz_class& ld = g->least.get_den();
      const SeriesTermFn term = [&ln, &ld](int64_t e) { return SeriesTerm{ld, ln + ld * e}; };
      KO_CHECK(add_exact_series(acc.constant, mpq_class(-a[0]), dcount, term, nullptr, kMaxConstantBits,
                                kReasonCorrection));
    }
    for (size_t j = 2; j <= a.size(); ++j)
      if (sgn(a[j - 1]) != 0) KO_CHECK(add_zeta_or_hurwitz_corrections(acc, x, uint32_t(j), a[j - 1]));
  }
  return SumStatus::Added;
}

// A_j times the sum over t >= 0 of 1/(x + t)^j, for j >= 2 and x > 0.
Status add_zeta_or_hurwitz_corrections(SumAccumulator& acc, const mpq_class& x, uint32_t j, const mpq_class& aj) {
  if (is_integer(x)) {
    KO_CHECK(acc_add_zeta(acc, j, aj));
    KO_TRY(int64_t w_max, small_integer_or_fail(x, kReasonPole));
    const SeriesTermFn term = [j](int64_t t) {
      SeriesTerm out{1, 0};
      mpz_ui_pow_ui(out.q.get_mpz_t(), uint64_t(t + 1), j);
      return out;
    };
    return add_exact_series(acc.constant, mpq_class(-aj), w_max - 1, term, nullptr, kMaxConstantBits,
                            kReasonCorrection);
  }
  const mpq_class half(1, 2);
  const mpq_class below = x - half;
  if (is_integer(below)) {
    mpz_class two_j;
    mpz_ui_pow_ui(two_j.get_mpz_t(), 2, j);
    KO_CHECK(acc_add_zeta(acc, j, aj * mpq_class(two_j - 1)));
    KO_TRY(int64_t c, small_integer_or_fail(below, kReasonPole));
    // 1/(e + 1/2)^j = 2^j/(2e + 1)^j
    const SeriesTermFn term = [j, &two_j](int64_t e) {
      SeriesTerm out{two_j, 0};
      mpz_ui_pow_ui(out.q.get_mpz_t(), uint64_t(2 * e + 1), j);
      return out;
    };
    return add_exact_series(acc.constant, mpq_class(-aj), c, term, nullptr, kMaxConstantBits, kReasonCorrection);
  }
  KO_TRY(mpq_class h, exact_from_f64(hurwitz_zeta_f64(double(j), ratio_approx_f64(x))));
  acc.constant += aj * h;
  return Status::success();
}

Result<SumStatus> sum_ratio_minus_one(SumAccumulator& acc, const PartialFractions& pf, int64_t s) {
  if (!pf.polynomial.is_zero()) return SumStatus::Diverges;
  for (const SumPole& pole : pf.poles) {
    const std::vector<mpq_class>& a = pole.coefficients;
    if (is_integer(pole.location)) {
      KO_TRY(int64_t r, small_integer_or_fail(pole.location, kReasonPole));
      const bool odd = is_odd(r);
      for (size_t j = 1; j <= a.size(); ++j) {
        if (sgn(a[j - 1]) == 0) continue;
        const mpq_class c = odd ? mpq_class(-a[j - 1]) : a[j - 1];
        if (j == 1) {
          acc_add_log(acc, mpq_class(2), mpq_class(-c));
        } else {
          mpq_class eta = 1;  // 1 - 2^(1 - j)
          mpq_class p2(1);
          mpz_mul_2exp(p2.get_den_mpz_t(), p2.get_den_mpz_t(), j - 1);
          eta -= p2;
          KO_CHECK(acc_add_zeta(acc, int64_t(j), mpq_class(-c * eta)));
        }
        // minus the alternating terms (-1)^k / k^j for k = 1 .. s - r - 1
        const uint32_t jj = uint32_t(j);
        const SeriesTermFn term = [jj](int64_t t) {
          SeriesTerm out{is_odd(t + 1) ? -1 : 1, 0};
          mpz_ui_pow_ui(out.q.get_mpz_t(), uint64_t(t + 1), jj);
          return out;
        };
        KO_CHECK(add_exact_series(acc.constant, mpq_class(-c), s - r - 1, term, nullptr, kMaxConstantBits,
                                  kReasonCorrection));
      }
      continue;
    }
    mpq_class x = mpq_class(mpz_class(s)) - pole.location;
    int64_t i = s;
    const mpz_class below = -ratio_floor(x);
    KO_CHECK(small_integer_or_fail(mpq_class(sgn(below) > 0 ? below : mpz_class(0)), kReasonPole));
    const int64_t count = steps_to_positive(x);
    if (count > 0) {
      const PrincipalPartTerms terms(x, a, is_odd(i), true);
      KO_CHECK(add_exact_series(acc.constant, mpq_class(1), count, std::cref(terms), nullptr, kMaxConstantBits,
                                kReasonCorrection));
      x += count;
      i += count;
    }
    const double y = ratio_approx_f64(x);
    for (size_t j = 1; j <= a.size(); ++j) {
      if (sgn(a[j - 1]) == 0) continue;
      double t;
      if (j == 1) t = (digamma_f64((y + 1) * 0.5) - digamma_f64(y * 0.5)) * 0.5;
      else t = std::pow(2.0, -double(j)) * (hurwitz_zeta_f64(double(j), y * 0.5) - hurwitz_zeta_f64(double(j), (y + 1) * 0.5));
      if (is_odd(i)) t = -t;
      KO_TRY(mpq_class tq, exact_from_f64(t));
      acc.constant += a[j - 1] * tq;
    }
  }
  return SumStatus::Added;
}

Result<SumStatus> sum_ratio_other(SumAccumulator& acc, const mpq_class& r, const PartialFractions& pf, int64_t s) {
  for (const SumPole& pole : pf.poles) {
    for (size_t j = 2; j <= pole.coefficients.size(); ++j)
      if (sgn(pole.coefficients[j - 1]) != 0)
        return summation_error("a geometric term over a squared factor (a polylogarithm)");
    KO_TRY(int64_t rho, small_integer_or_fail(pole.location, kReasonGeometricPole));
    KO_TRY(mpq_class r_rho, ratio_pow_i64(r, rho));
    const mpq_class w = pole.coefficients[0] * r_rho;
    acc_add_log(acc, mpq_class(1 - r), mpq_class(-w));
    // minus w * R^k / k for k = 1 .. s - rho - 1, each power of R within
    // its bound
    const int64_t steps = s - rho - 1;
    const int64_t oversized = steps >= 1 ? first_oversized_power(r, steps) : 1;
    const int64_t within = std::min(steps, oversized - 1);
    const SeriesTermFn term = [](int64_t t) { return SeriesTerm{1, t + 1}; };
    KO_CHECK(add_exact_series(acc.constant, mpq_class(-w * r), within, term, &r, kMaxConstantBits,
                              kReasonCorrection));
    if (oversized <= steps) return summation_error(kReasonPower);
  }
  if (!pf.polynomial.is_zero()) {
    // sum over t >= 0 of Q(t) R^t is the sum over k of (k-th forward
    // difference of Q at 0) R^k / (1 - R)^(k + 1)
    KO_TRY(const QCoeffs q, poly_shift(pf.polynomial.coeffs, mpq_class(mpz_class(s))));
    const int64_t deg = int64_t(q.size()) - 1;
    KO_TRY(std::vector<mpq_class> v, poly_values_on_range(q, 0, deg));
    mpq_class total = 0, p = 1, den = 1 - r;
    for (int64_t k = 0; k <= deg; ++k) {
      total += v[0] * p / den;
      v = forward_differences(v);
      p *= r;
      den *= 1 - r;
    }
    KO_TRY(mpq_class rs, ratio_pow_i64(r, s));
    acc.constant += rs * total;
  }
  return SumStatus::Added;
}

}  // namespace

}  // namespace ko::sums
