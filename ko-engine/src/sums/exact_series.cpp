// Balanced-tree summation of rational terms with least-common-multiple
// denominators.
#include "sums/exact_series.h"

#include "py/work_exact.h"
#include "sums/summand.h"

namespace ko::sums {

namespace {

// p/q is the sum of the terms of a range, each times ratio^(its place in the
// range); u/v is ratio^(length of the range). Without a ratio u and v stay 1.
struct Partial {
  mpz_class p, q, u, v;
};

// Below this many bits in the two denominators together, a gcd costs more
// than the common factors it would remove save later.
constexpr size_t kPlainProductBits = 8192;

// p1/q1 + p2/q2. Once the denominators are large the result's denominator is
// lcm(q1, q2), which keeps it near the least common multiple of its terms'
// denominators instead of their product (for 1/w^2 up to 10^5, 0.3 million
// bits instead of 3 million).
// Charged before it is done: the gcd, and the products of the parts.
Status add_lcm(Partial& into, const mpz_class& p2, const mpz_class& q2) {
  const uint64_t p1l = limbs_of(into.p), q1l = limbs_of(into.q), p2l = limbs_of(p2), q2l = limbs_of(q2);
  const uint64_t products = work_int_mul_units(p1l, q2l) + work_int_mul_units(p2l, q1l) +
                            work_int_add_units(p1l + q2l + p2l + q1l) + work_int_mul_units(q1l, q2l);
  if (mpz_sizeinbase(into.q.get_mpz_t(), 2) + mpz_sizeinbase(q2.get_mpz_t(), 2) <= kPlainProductBits) {
    KO_CHECK(work_charge_units(products));
    into.p = into.p * q2 + p2 * into.q;
    into.q *= q2;
    return {};
  }
  KO_CHECK(work_charge_units(work_int_gcd_units(q1l, q2l) + products + 2 * work_int_div_units(q1l + q2l, 1)));
  mpz_class g;
  mpz_gcd(g.get_mpz_t(), into.q.get_mpz_t(), q2.get_mpz_t());
  if (g == 1) {
    into.p = into.p * q2 + p2 * into.q;
    into.q *= q2;
    return {};
  }
  mpz_class q1g, q2g;
  mpz_divexact(q1g.get_mpz_t(), into.q.get_mpz_t(), g.get_mpz_t());
  mpz_divexact(q2g.get_mpz_t(), q2.get_mpz_t(), g.get_mpz_t());
  into.p = into.p * q2g + p2 * q1g;
  into.q = q1g * q2;
  return {};
}

class Splitter {
 public:
  Splitter(const SeriesTermFn& term, const mpq_class* ratio) : term_(term), ratio_(ratio) {}

  Result<Partial> sum(int64_t lo, int64_t hi) const {
    if (hi - lo == 1) {
      SeriesTerm t = term_(lo);
      Partial leaf{std::move(t.p), std::move(t.q), 1, 1};
      if (ratio_) {
        leaf.u = ratio_->get_num();
        leaf.v = ratio_->get_den();
      }
      return leaf;
    }
    const int64_t mid = lo + (hi - lo) / 2;
    KO_TRY(Partial left, sum(lo, mid));
    KO_TRY(Partial right, sum(mid, hi));
    if (ratio_) {
      // left + ratio^(mid - lo) * right
      const uint64_t ul = limbs_of(left.u), vl = limbs_of(left.v);
      KO_CHECK(work_charge_units(work_int_mul_units(ul, limbs_of(right.p)) + work_int_mul_units(vl, limbs_of(right.q)) +
                                 work_int_mul_units(ul, limbs_of(right.u)) + work_int_mul_units(vl, limbs_of(right.v))));
      KO_CHECK(add_lcm(left, left.u * right.p, left.v * right.q));
      left.u *= right.u;
      left.v *= right.v;
    } else {
      KO_CHECK(add_lcm(left, right.p, right.q));
    }
    return left;
  }

 private:
  const SeriesTermFn& term_;
  const mpq_class* ratio_;
};

constexpr int64_t kFirstBlock = 16;

}  // namespace

Status add_exact_series(mpq_class& constant, const mpq_class& scale, int64_t count, const SeriesTermFn& term,
                        const mpq_class* ratio, uint64_t max_bits, std::string_view reason) {
  if (count <= 0 || sgn(scale) == 0) return Status::success();
  const Splitter splitter(term, ratio);
  mpq_class power = 1;  // ratio^(first index of the block)
  int64_t block = kFirstBlock;
  for (int64_t lo = 0; lo < count;) {
    const int64_t hi = count - lo <= block ? count : lo + block;
    KO_TRY(Partial part, splitter.sum(lo, hi));
    // The block's reduction and its products into the constant.
    const uint64_t pl = limbs_of(part.p), ql = limbs_of(part.q);
    uint64_t units = work_int_gcd_units(pl, ql) +
                     work_ratio_mul_units(pl, ql, limbs_of(scale.get_num()), den_limbs_of(scale)) +
                     work_ratio_add_units(limbs_of(constant.get_num()), den_limbs_of(constant), pl, ql);
    if (ratio)
      units += work_ratio_mul_units(pl, ql, limbs_of(power.get_num()), den_limbs_of(power)) +
               work_ratio_mul_units(limbs_of(power.get_num()), den_limbs_of(power), limbs_of(part.u), limbs_of(part.v));
    KO_CHECK(work_charge_units(units));
    mpq_class value;
    value.get_num() = std::move(part.p);
    value.get_den() = std::move(part.q);
    value.canonicalize();
    value *= scale;
    if (ratio) {
      value *= power;
      mpq_class step;
      step.get_num() = std::move(part.u);
      step.get_den() = std::move(part.v);
      power *= step;
    }
    constant += value;
    if (rational_size(constant) > max_bits) return summation_error(reason);
    lo = hi;
    block *= 2;
  }
  return Status::success();
}

}  // namespace ko::sums
