#include "procedures/derivatives/level_roots.h"

#include <algorithm>
#include <utility>

#include "procedures/rounded_roots.h"
#include "py/work_exact.h"
#include "sym/expr.h"
#include "sym/poly.h"
#include "sym/real_roots.h"
#include "sym/values.h"

namespace ko::calculus {

namespace {

// Bisections of a root of f'' before g's sign there is left undecided.
constexpr int kCriticalSteps = 4000;
// The bits of a level past which it is long, and g is better evaluated at
// short points than carried through a Sturm sequence.
constexpr uint64_t kLongLevelBits = 256;

uint64_t size_bits(const mpq_class& q) {
  return mpz_sizeinbase(q.get_num_mpz_t(), 2) + mpz_sizeinbase(q.get_den_mpz_t(), 2);
}

// fp - level, as coefficients.
sym::QCoeffs minus_level(const sym::Poly& fp, const mpq_class& level) {
  sym::QCoeffs cs = fp.coeffs;
  cs[0] -= level;
  return cs;
}

// The sign of fp(x) - s: fp at x, short beside s, and one comparison with s.
Result<int> level_sign(const sym::Poly& fp, const mpq_class& s, const mpq_class& x) {
  KO_TRY(mpq_class v, sym::poly_horner(fp.coeffs, x));
  KO_CHECK(work_charge_units(work_ratio_cmp_units(v, s)));
  const int c = cmp(v, s);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// The roots of f'' with the square-free part they are compared by.
struct Critical {
  sym::QCoeffs part;
  std::vector<sym::RealRoot> roots;
};

Result<Critical> critical_of(const sym::Poly& fp) {
  Critical out;
  const sym::Poly fpp = sym::poly_diff(fp);
  if (fpp.coeffs.size() < 2) return out;
  KO_TRY(sym::Poly part, sym::poly_sqf_part(fpp));
  out.part = std::move(part.coeffs);
  KO_TRY(out.roots, sym::isolate_real_roots(fpp));
  return out;
}

// f'' bounded on [u, v]: the sum of its coefficients' sizes times
// max(|u|, |v|) to their powers.
mpq_class second_derivative_bound(const sym::Poly& fp, const mpq_class& u, const mpq_class& v) {
  const sym::Poly fpp = sym::poly_diff(fp);
  const mpq_class reach = std::max(abs(u), abs(v));
  mpq_class bound = 0, power = 1;
  for (const mpq_class& c : fpp.coeffs) {
    bound += abs(c) * power;
    power *= reach;
  }
  return bound;
}

// A point where two pieces of g's monotony meet, held in [lo, hi] (lo and
// hi one point where it is known exactly), with g's sign on all of it: an
// end of (A, B), or a root of f'' inside.
struct Boundary {
  mpq_class lo, hi;
  int sign;
};

Result<Boundary> exact_boundary(const sym::Poly& fp, const mpq_class& s, const mpq_class& t) {
  KO_TRY(int sign, level_sign(fp, s, t));
  return Boundary{t, t, sign};
}

// The boundary of the root t of f'' (in `part`): t itself where it is or
// becomes exact; else its interval [u, v] once |g(u)| > M (v - u) with M
// bounding |f''| there, since g moves by at most that across it and so
// keeps g(u)'s sign. Nothing where that does not settle within the
// bisections (g 0 at t, or closer to it than they reach).
Result<std::optional<Boundary>> critical_boundary(const sym::Poly& fp, const mpq_class& s, sym::RealRoot t,
                                                  sym::QSpan part) {
  using Found = std::optional<Boundary>;
  if (t.exact) {
    KO_TRY(Boundary at, exact_boundary(fp, s, t.value()));
    return Found(std::move(at));
  }
  const mpq_class bound = second_derivative_bound(fp, t.lo, t.hi);
  for (int step = 0; step < kCriticalSteps; ++step) {
    KO_TRY(mpq_class at_u, sym::poly_horner(fp.coeffs, t.lo));
    KO_CHECK(work_charge_units(work_ratio_add_units(at_u, s)));
    const mpq_class g_u = at_u - s;
    const mpq_class reach = bound * (t.hi - t.lo);
    if (abs(g_u) > reach) return Found(Boundary{t.lo, t.hi, sgn(g_u)});
    KO_CHECK(work_charge_units(work_ratio_add_units(t.lo, t.hi)));
    const mpq_class mid = (t.lo + t.hi) / 2;
    KO_TRY(int side, sym::real_root_cmp(t, part, mid));
    (void)side;
    if (t.exact) {
      KO_TRY(Boundary at, exact_boundary(fp, s, t.value()));
      return Found(std::move(at));
    }
  }
  return Found();
}

// The boundaries of g's pieces in [A, B], ascending: A, the roots of f''
// strictly inside, B. On the open stretch between two neighbours f'' has no
// root, so g is strictly monotone there: it holds one root of g where the
// two signs differ, none where they agree or one is 0. Nothing where a root
// of f'' does not settle.
Result<std::optional<std::vector<Boundary>>> boundaries_of(const sym::Poly& fp, const mpq_class& s,
                                                           const mpq_class& A, const mpq_class& B) {
  using Found = std::optional<std::vector<Boundary>>;
  KO_TRY(Critical critical, critical_of(fp));
  std::vector<Boundary> out;
  KO_TRY(Boundary at_a, exact_boundary(fp, s, A));
  out.push_back(std::move(at_a));
  for (sym::RealRoot& t : critical.roots) {
    KO_TRY(int from_a, sym::real_root_cmp(t, critical.part, A));
    if (from_a <= 0) continue;
    KO_TRY(int from_b, sym::real_root_cmp(t, critical.part, B));
    if (from_b >= 0) continue;
    KO_TRY(std::optional<Boundary> at_t, critical_boundary(fp, s, t, critical.part));
    if (!at_t) return Found();
    out.push_back(std::move(*at_t));
  }
  KO_TRY(Boundary at_b, exact_boundary(fp, s, B));
  out.push_back(std::move(at_b));
  return Found(std::move(out));
}

// The sign of g at x, for the bisections of a root.
SignAt level_signs(const sym::Poly& fp, const mpq_class& s) {
  return [&fp, &s](const mpq_class& x) { return level_sign(fp, s, x); };
}

// fp as a polynomial of short rational coefficients, or nothing.
Result<std::optional<sym::Poly>> short_poly(const PyObj& fp_value) {
  KO_TRY(sym::Poly fp, sym::poly_coeffs_from_value(fp_value));
  if (fp.has_exprs() || fp.coeffs.size() < 2) return std::optional<sym::Poly>();
  return std::optional<sym::Poly>(std::move(fp));
}

}  // namespace

bool is_long_level(const mpq_class& s) { return size_bits(s) > kLongLevelBits; }

Result<std::optional<std::vector<PyObj>>> level_roots_inside(const PyObj& fp_value, const mpq_class& s,
                                                            const mpq_class& A, const mpq_class& B) {
  using Roots = std::optional<std::vector<PyObj>>;
  KO_TRY(std::optional<sym::Poly> fp, short_poly(fp_value));
  if (!fp) return Roots();
  KO_TRY(std::optional<std::vector<Boundary>> bounds, boundaries_of(*fp, s, A, B));
  if (!bounds) return Roots();
  std::vector<PyObj> out;
  const SignAt sign_at = level_signs(*fp, s);
  for (size_t i = 0; i + 1 < bounds->size(); ++i) {
    const Boundary& left = (*bounds)[i];
    const Boundary& right = (*bounds)[i + 1];
    // A root of f'' inside (A, B) that is a root of g too.
    if (i > 0 && left.sign == 0) out.push_back(rational_output(left.lo));
    if (left.sign * right.sign >= 0) continue;
    KO_TRY(mpq_class near, rounded_root(left.hi, right.lo, left.sign, sign_at));
    out.push_back(rational_output(near));
  }
  return Roots(std::move(out));
}

Result<std::optional<int64_t>> level_count_inside(const PyObj& fp_value, const mpq_class& s, const mpq_class& A,
                                                  const mpq_class& B) {
  using Count = std::optional<int64_t>;
  KO_TRY(std::optional<sym::Poly> fp, short_poly(fp_value));
  if (!fp) return Count();
  KO_TRY(std::optional<std::vector<Boundary>> bounds, boundaries_of(*fp, s, A, B));
  if (!bounds) return Count();
  int64_t count = 0;
  for (size_t i = 1; i < bounds->size(); ++i) {
    if (i + 1 < bounds->size() && (*bounds)[i].sign == 0) ++count;
    if ((*bounds)[i - 1].sign * (*bounds)[i].sign < 0) ++count;
  }
  return Count(count);
}

Result<RootWithin> level_roots_within(const PyObj& fp_value, const mpq_class& s) {
  KO_TRY(sym::Poly fp, sym::poly_coeffs_from_value(fp_value));
  const sym::Poly fpp = sym::poly_diff(fp);
  RootWithin counted = roots_of(sym::poly_from_coeffs(fp.gen, minus_level(fp, s)));
  return RootWithin([fp, s, fpp, counted](const mpq_class& lo, const mpq_class& hi, bool closed) -> Result<bool> {
    KO_TRY(int at_lo, level_sign(fp, s, lo));
    KO_TRY(int at_hi, level_sign(fp, s, hi));
    if (closed && (at_lo == 0 || at_hi == 0)) return true;
    if (at_lo * at_hi < 0) return true;
    // Without a root of f'' in [lo, hi] g is strictly monotone there, and
    // its signs at the ends tell all.
    KO_TRY(uint64_t turns, sym::poly_count_roots(fpp, lo, hi));
    if (turns == 0) return false;
    return counted(lo, hi, closed);
  });
}

}  // namespace ko::calculus
