// Shared pieces of the multiprecision tests: a fixture at the default
// precision, exact big floats and bit-for-bit comparison, and the value
// builders and result text of the tests that call mpmath functions.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "mp/bigfloat.h"
#include "mp/mpf.h"
#include "py/containers.h"
#include "py/repr.h"
#include "py/value.h"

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

using Kwargs = std::vector<std::pair<std::string, ko::PyObj>>;

inline ko::PyObj I(int64_t v) { return ko::PyObj::integer(v); }
inline ko::PyObj F(double v) { return ko::PyObj::flt(v); }
inline ko::PyObj C(double re, double im) { return ko::PyObj::complex(re, im); }
inline ko::PyObj S(const char* s) { return ko::py_str_new(s); }
inline ko::PyObj L(std::vector<ko::PyObj> items) { return ko::py_list_new(std::move(items)); }

// The result as text: repr of the value, or the error's diagnostic form.
inline std::string show(const ko::PyResult& r) { return r.ok() ? ko::py_repr(*r) : ko::err_diagnostic(r.err()); }

}  // namespace mptest
