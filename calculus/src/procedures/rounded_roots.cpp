#include "procedures/rounded_roots.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "mp/bigfloat.h"
#include "mp/mpf.h"
#include "procedures/beyond_doubles.h"
#include "py/work_budget.h"
#include "py/work_exact.h"
#include "sym/zpoly.h"

namespace ko::calculus {

namespace {

// The bits of a big float output: far past a double's, rounded to odd so
// that rounding it to a double again gives the double of the exact value.
constexpr uint64_t kOutputBits = 256;
// The bits of its own size to which a root outside the normal doubles is
// narrowed, for the two digits of its note.
constexpr unsigned kSizeBits = 80;
// Narrowings of one root before it is refused as too costly: from 1 down to
// a root near 2^-1074 and then 80 bits into it, or across the exponents of
// typed numbers by halving the exponent.
constexpr int kNarrowSteps = 4000;

// The largest step down in exponent towards 0 (bits of the point tried).
constexpr int64_t kLongestGallop = int64_t(1) << 20;

bool is_normal_double(double d) { return std::isfinite(d) && std::fabs(d) >= DBL_MIN; }

int64_t exponent_of(const mpq_class& q) {
  return int64_t(mpz_sizeinbase(q.get_num_mpz_t(), 2)) - int64_t(mpz_sizeinbase(q.get_den_mpz_t(), 2));
}

mpq_class power_of_two(int64_t e) {
  mpq_class v(1);
  if (e >= 0) mpq_mul_2exp(v.get_mpq_t(), v.get_mpq_t(), uint64_t(e));
  else mpq_div_2exp(v.get_mpq_t(), v.get_mpq_t(), uint64_t(-e));
  return v;
}

// The exact value of a finite double.
mpq_class exact_of(double d) {
  mpq_class q;
  mpq_set_d(q.get_mpq_t(), d);
  return q;
}

// The point halfway between d and the next double up, up being +inf past the
// largest double (where the halfway point lies as far out as it does below).
mpq_class halfway_above(double d) {
  if (d == -INFINITY) return -halfway_above(DBL_MAX);
  const double up = std::nextafter(d, INFINITY);
  if (std::isfinite(up)) return (exact_of(d) + exact_of(up)) / 2;
  const mpq_class x = exact_of(d);
  return x + (x - exact_of(std::nextafter(d, 0.0))) / 2;
}

// Whether both ends lie on one side of 0 within 2^-kSizeBits of their size.
bool narrow_beside_zero(const mpq_class& lo, const mpq_class& hi) {
  if (sgn(lo) == 0 || sgn(lo) != sgn(hi)) return false;
  mpq_class width = hi - lo;
  mpq_mul_2exp(width.get_mpq_t(), width.get_mpq_t(), kSizeBits);
  return width <= abs(lo) && width <= abs(hi);
}

// A dyadic strictly inside (lo, hi) in the middle half, of no more bits than
// the width asks: floor(m 2^k) / 2^k with 2^-k at most a quarter of it.
mpq_class short_middle(const mpq_class& lo, const mpq_class& hi) {
  work_count_units(work_ratio_add_units(lo, hi));
  const mpq_class width = hi - lo;
  const int64_t k = 3 - exponent_of(width);
  mpq_class m = (lo + hi) / 2;
  if (k >= 0) mpq_mul_2exp(m.get_mpq_t(), m.get_mpq_t(), uint64_t(k));
  else mpq_div_2exp(m.get_mpq_t(), m.get_mpq_t(), uint64_t(-k));
  mpz_class floor;
  mpz_fdiv_q(floor.get_mpz_t(), m.get_num_mpz_t(), m.get_den_mpz_t());
  return mpq_class(floor) * power_of_two(-k);
}

// The next point to split (lo, hi) at: 0 where it lies inside; a power of
// two between the ends' exponents where one end is many times the other
// (or 0: then ever further below the other, `gallop` doubling), so a root
// at 10^-3000 is reached in a few dozen steps; else short_middle.
mpq_class split_point(const mpq_class& lo, const mpq_class& hi, int64_t& gallop) {
  if (sgn(lo) < 0 && sgn(hi) > 0) return mpq_class(0);
  const bool negative = sgn(hi) <= 0;
  const mpq_class near = negative ? -hi : lo, far = negative ? -lo : hi;
  if (sgn(near) == 0 || far > 4 * near) {
    int64_t e = exponent_of(far) - 1;
    if (sgn(near) == 0) {
      e -= gallop;
      gallop = std::min(2 * gallop, kLongestGallop);
    } else {
      e = (exponent_of(near) + e) / 2;
    }
    const mpq_class x = power_of_two(e);
    if (near < x && x < far) return negative ? mpq_class(-x) : x;
  }
  return short_middle(lo, hi);
}

}  // namespace

PyObj rational_output(const mpq_class& q) {
  if (sgn(q) == 0) return PyObj::flt(0.0);
  const double d = rational_to_double(q);
  if (is_normal_double(d)) return PyObj::flt(d);
  BigFloat v(kOutputBits);
  const int ternary = mpfr_set_q(v.get(), q.get_mpq_t(), MPFR_RNDZ);
  // Rounded to odd: a truncation whose last bit is 0 moves one place out.
  if (ternary != 0 && mpfr_min_prec(v.get()) < mpfr_prec_t(kOutputBits)) {
    if (sgn(q) > 0) mpfr_nextabove(v.get());
    else mpfr_nextbelow(v.get());
  }
  return mpf_obj_new(std::move(v));
}

namespace {

// rounded_root, narrowing [lo, hi] in place about the root: both ends
// become the root where a point tried is the root itself.
Result<mpq_class> narrowed_rounded_root(mpq_class& lo, mpq_class& hi, int lo_sign, const SignAt& sign_at) {
  int64_t gallop = 1;
  // Moves the end on the point's side to the point; both to it where it is
  // the root.
  auto split_at = [&](const mpq_class& x) -> Result<bool> {
    KO_TRY(int s, sign_at(x));
    if (s == 0) {
      lo = hi = x;
      return true;
    }
    (s == lo_sign ? lo : hi) = x;
    return false;
  };
  for (int step = 0; step < kNarrowSteps; ++step) {
    KO_CHECK(py_work_tick());
    const double dlo = rational_to_double(lo), dhi = rational_to_double(hi);
    // The end whose double is the root's, once one is known to be.
    const mpq_class* end = nullptr;
    double d = dlo;
    if (dlo == dhi) {
      end = &lo;
    } else if (std::nextafter(dlo, INFINITY) == dhi) {
      // Two neighbouring doubles: the halfway point between them decides.
      const mpq_class tie = halfway_above(dlo);
      if (tie >= hi) {
        end = &lo;
      } else if (tie <= lo) {
        end = &hi;
        d = dhi;
      } else {
        KO_TRY(bool met, split_at(tie));
        if (met) return tie;
        continue;
      }
    }
    if (end && (is_normal_double(d) || narrow_beside_zero(lo, hi))) return *end;
    const mpq_class x = split_point(lo, hi, gallop);
    KO_TRY(bool met, split_at(x));
    if (met) return x;
  }
  return sym::err_roots_too_large();
}

}  // namespace

Result<mpq_class> rounded_root(mpq_class lo, mpq_class hi, int lo_sign, const SignAt& sign_at) {
  return narrowed_rounded_root(lo, hi, lo_sign, sign_at);
}

SignAt poly_signs(sym::QSpan cs) {
  // A positive integer multiple of cs, evaluated without fractions.
  Result<sym::zp::ZCoeffs> z = sym::zp::primitive_of(cs);
  if (!z.ok()) return [err = z.err()](const mpq_class&) -> Result<int> { return err; };
  return [z = std::move(*z)](const mpq_class& x) { return sym::zp::Point(x).sign_of(z); };
}

Result<mpq_class> rounded_root(sym::RealRoot& root, sym::QSpan cs) {
  if (root.exact) return root.value();
  const SignAt sign_at = poly_signs(cs);
  KO_TRY(int lo_sign, sign_at(root.lo));
  KO_TRY(mpq_class near, narrowed_rounded_root(root.lo, root.hi, lo_sign, sign_at));
  if (root.lo == root.hi) root = sym::RealRoot::make_exact(near);
  return near;
}

Result<RootsInside> isolated_inside(const sym::Poly& p, const mpq_class& A, const mpq_class& B) {
  RootsInside out;
  if (p.coeffs.size() < 2) return out;
  KO_TRY(std::vector<sym::RealRoot> roots, sym::isolate_real_roots(p));
  KO_TRY(out.part, sym::poly_sqf_part(p));
  for (sym::RealRoot& r : roots) {
    KO_TRY(int from_a, sym::real_root_cmp(r, out.part.coeffs, A));
    if (from_a <= 0) continue;
    KO_TRY(int from_b, sym::real_root_cmp(r, out.part.coeffs, B));
    if (from_b >= 0) continue;
    out.roots.push_back(std::move(r));
  }
  return out;
}

Result<std::vector<PyObj>> root_outputs_inside(const sym::Poly& p, const mpq_class& A, const mpq_class& B) {
  KO_TRY(RootsInside inside, isolated_inside(p, A, B));
  std::vector<PyObj> out;
  for (sym::RealRoot& r : inside.roots) {
    KO_TRY(mpq_class q, rounded_root(r, inside.part.coeffs));
    out.push_back(rational_output(q));
  }
  return out;
}

RootWithin roots_of(sym::Poly p, SignAt sign_at) {
  auto part = std::make_shared<std::optional<sym::Poly>>();
  if (!sign_at) sign_at = poly_signs(p.coeffs);
  return [p = std::move(p), sign_at = std::move(sign_at), part](const mpq_class& lo, const mpq_class& hi,
                                                                bool closed) -> Result<bool> {
    KO_TRY(int at_lo, sign_at(lo));
    KO_TRY(int at_hi, sign_at(hi));
    if (closed && (at_lo == 0 || at_hi == 0)) return true;
    if (at_lo * at_hi < 0) return true;
    // Two roots in one double's numbers (0 for both of +-2^-1076) change
    // the sign twice: the middle tells.
    KO_TRY(int at_mid, sign_at((lo + hi) / 2));
    if (at_mid == 0 || at_lo * at_mid < 0) return true;
    // No change of sign: a root of even multiplicity, or two, or none.
    if (!*part) {
      KO_TRY(sym::Poly sqf, sym::poly_sqf_part(p));
      *part = std::move(sqf);
    }
    KO_TRY(uint64_t n, sym::poly_count_roots(**part, lo, hi));
    return n > uint64_t(at_lo == 0) + uint64_t(at_hi == 0);
  };
}

Result<bool> rounds_a_root(const RootWithin& within, const PyObj& c) {
  KO_TRY(double d, output_double(c));
  if (!std::isfinite(d)) return false;
  uint64_t bits = 0;
  std::memcpy(&bits, &d, sizeof bits);
  const bool even = (bits & 1) == 0;
  const double below = std::nextafter(d, -INFINITY);
  KO_TRY(bool rounds, within(halfway_above(below), halfway_above(d), even));
  if (!rounds || !is_beyond_doubles(c)) return rounds;
  mpq_class m;
  mpfr_get_q(m.get_mpq_t(), mpf_of(c).get());
  mpq_class reach = abs(m);
  mpq_div_2exp(reach.get_mpq_t(), reach.get_mpq_t(), 64);
  return within(m - reach, m + reach, true);
}

Result<std::vector<PyObj>> rounding_residuals(const RootWithin& within, const std::vector<PyObj>& points) {
  std::vector<PyObj> residuals;
  for (const PyObj& c : points) {
    KO_TRY(bool rounds, rounds_a_root(within, c));
    residuals.push_back(PyObj::flt(rounds ? 0.0 : 1.0));
  }
  return residuals;
}

}  // namespace ko::calculus
