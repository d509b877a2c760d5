// Shared pieces of the multiprecision tests: a fixture at the default
// precision, exact big floats and bit-for-bit comparison.
#pragma once

#include <gtest/gtest.h>

#include "mp/bigfloat.h"
#include "mp/mpf.h"

namespace mptest {

// Runs each test at the default precision and puts it back afterwards.
class DefaultPrecisionTest : public ::testing::Test {
 protected:
  void SetUp() override { ko::mp_set_prec(53); }
  void TearDown() override { ko::mp_set_prec(53); }
};

// m * 2^e exactly, at the given precision.
inline ko::BigFloat exact(const char* m, long e, uint64_t prec = 256) {
  ko::BigFloat r(prec);
  mpz_class z(m);
  mpfr_set_z_2exp(r.get(), z.get_mpz_t(), e, MPFR_RNDN);
  return r;
}

// The same value, sign of zero included (NaN equals NaN here).
inline bool same(const ko::BigFloat& a, const ko::BigFloat& b) {
  if (a.is_nan() || b.is_nan()) return a.is_nan() && b.is_nan();
  return mpfr_equal_p(a.get(), b.get()) && a.sign_bit() == b.sign_bit();
}

}  // namespace mptest
