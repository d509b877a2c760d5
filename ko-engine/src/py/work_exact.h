// The work budget's charges for exact arithmetic on GMP's integers and
// fractions: the sizes of the operands read in limbs, priced by
// py/work_cost.h, and charged before the operation is done, so that one too
// large for the steps left is refused instead of run.
//
// Many small operations cost less than a step each: ExactWork adds up their
// units and charges the whole steps among them.
#pragma once

#include <gmpxx.h>

#include <cmath>
#include <cstdint>

#include "py/result.h"
#include "py/work_budget.h"
#include "py/work_cost.h"

namespace ko {

inline uint64_t limbs_of(const mpz_class& z) { return mpz_size(z.get_mpz_t()); }
// A fraction's denominator in limbs, 0 for an integer (work_ratio_mul_units).
inline uint64_t den_limbs_of(const mpq_class& q) {
  return mpz_cmp_ui(q.get_den_mpz_t(), 1) == 0 ? 0 : mpz_size(q.get_den_mpz_t());
}

inline uint64_t work_ratio_mul_units(const mpq_class& a, const mpq_class& b) {
  return work_ratio_mul_units(limbs_of(a.get_num()), den_limbs_of(a), limbs_of(b.get_num()), den_limbs_of(b));
}
inline uint64_t work_ratio_add_units(const mpq_class& a, const mpq_class& b) {
  return work_ratio_add_units(limbs_of(a.get_num()), den_limbs_of(a), limbs_of(b.get_num()), den_limbs_of(b));
}

// A comparison of two fractions: their cross products (of the numerators
// by the other's denominator; none between integers) and a pass over them.
inline uint64_t work_ratio_cmp_units(const mpq_class& a, const mpq_class& b) {
  const uint64_t na = limbs_of(a.get_num()), nb = limbs_of(b.get_num()), da = den_limbs_of(a), db = den_limbs_of(b);
  return work_int_add_units(na + db + nb + da) + work_int_mul_units(na, db) + work_int_mul_units(nb, da);
}

// base^n priced by the size of its result, n log2 |base| bits.
inline uint64_t work_pow_units(const mpz_class& base, uint64_t n) {
  if (mpz_cmpabs_ui(base.get_mpz_t(), 1) <= 0) return work_int_pow_units(1, n);
  long e = 0;
  const double m = mpz_get_d_2exp(&e, base.get_mpz_t());
  const double limbs = double(n) * (double(e) + std::log2(std::fabs(m))) / 64 + 1;
  constexpr double kMaxLimbs = double(uint64_t(1) << 40);
  return work_int_pow_units(limbs < kMaxLimbs ? uint64_t(limbs) : uint64_t(1) << 40, n);
}

// Charges the steps of one operation of `units` units (what is left below a
// step is not counted); fails, and the operation is not to be done, when
// they pass the limit.
inline Status work_charge_units(uint64_t units) { return py_work_ticks(work_int_steps(units)); }

// Counts the steps of work that is done whatever the budget says: a pass in
// time linear in what an earlier, charged operation built. Past the limit,
// the next charge or step fails.
inline void work_count_units(uint64_t units) { (void)py_work_ticks(work_int_steps(units)); }

// Counts a fraction's product or sum made where no error can be returned
// (the canonical expression builders never fail). Operands of a few limbs
// cost less than the step their caller's work counts, and are not counted.
inline void work_count_ratio_op(const mpq_class& a, const mpq_class& b, bool product) {
  constexpr uint64_t kFewLimbs = 8;
  if (mpz_size(a.get_num_mpz_t()) + mpz_size(a.get_den_mpz_t()) + mpz_size(b.get_num_mpz_t()) +
          mpz_size(b.get_den_mpz_t()) <=
      kFewLimbs)
    return;
  work_count_units(product ? work_ratio_mul_units(a, b) : work_ratio_add_units(a, b));
}

// Units of many operations, charged in whole steps as they add up.
class ExactWork {
 public:
  Status charge(uint64_t units) {
    units_ += units;
    if (units_ < kWorkIntUnitsPerStep) return {};
    const uint64_t steps = units_ / kWorkIntUnitsPerStep;
    units_ %= kWorkIntUnitsPerStep;
    return py_work_ticks(steps);
  }

 private:
  uint64_t units_ = 0;
};

// g = gcd(g, c) in the two steps GMP takes for it: the remainder of c by g,
// charged before it is formed, then the gcd of g and that remainder, which
// is nothing to do when g divides c (as the content of a polynomial divides
// its coefficients), and is charged when done by the size it reached: a
// long gcd ends early (work_int_gcd_units), and no single one takes more
// than a fraction of a second at the integers' size bound.
inline Status work_gcd_into(mpz_class& g, const mpz_class& c, ExactWork& work) {
  if (sgn(g) == 0) {
    mpz_abs(g.get_mpz_t(), c.get_mpz_t());
    return {};
  }
  KO_CHECK(work.charge(work_int_rem_units(limbs_of(c), limbs_of(g))));
  mpz_class r;
  mpz_tdiv_r(r.get_mpz_t(), c.get_mpz_t(), g.get_mpz_t());
  if (sgn(r) == 0) return {};
  const uint64_t gl = limbs_of(g), rl = limbs_of(r);
  mpz_gcd(g.get_mpz_t(), g.get_mpz_t(), r.get_mpz_t());
  return work.charge(work_int_gcd_units(gl, rl, limbs_of(g)));
}

}  // namespace ko
