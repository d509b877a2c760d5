// Balanced-tree summation of rational terms with least-common-multiple
// denominators.
#include "sums/exact_series.h"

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
void add_lcm(Partial& into, const mpz_class& p2, const mpz_class& q2) {
  if (mpz_sizeinbase(into.q.get_mpz_t(), 2) + mpz_sizeinbase(q2.get_mpz_t(), 2) <= kPlainProductBits) {
    into.p = into.p * q2 + p2 * into.q;
    into.q *= q2;
    return;
  }
  mpz_class g;
  mpz_gcd(g.get_mpz_t(), into.q.get_mpz_t(), q2.get_mpz_t());
  if (g == 1) {
    into.p = into.p * q2 + p2 * into.q;
    into.q *= q2;
    return;
  }
  mpz_class q1g, q2g;
  mpz_divexact(q1g.get_mpz_t(), into.q.get_mpz_t(), g.get_mpz_t());
  mpz_divexact(q2g.get_mpz_t(), q2.get_mpz_t(), g.get_mpz_t());
  into.p = into.p * q2g + p2 * q1g;
  into.q = q1g * q2;
}

class Splitter {
 public:
  Splitter(const SeriesTermFn& term, const mpq_class* ratio) : term_(term), ratio_(ratio) {}

  Partial sum(int64_t lo, int64_t hi) const {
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
    Partial left = sum(lo, mid);
    Partial right = sum(mid, hi);
    if (ratio_) {
      // left + ratio^(mid - lo) * right
      add_lcm(left, left.u * right.p, left.v * right.q);
      left.u *= right.u;
      left.v *= right.v;
    } else {
      add_lcm(left, right.p, right.q);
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
    Partial part = splitter.sum(lo, hi);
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
