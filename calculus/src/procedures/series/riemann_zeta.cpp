// The Riemann zeta function for real s > 1 at the number typed: MPFR's
// correctly rounded zeta, enclosed at the bits it takes for every digit of
// the double shown (1 from s = 10000 on, where the sum is 1 to double
// precision), checked against a direct sum with an Euler-Maclaurin tail in
// long double.
#include <cmath>

#include "mp/mpf.h"
#include "procedures/beyond_doubles.h"
#include "procedures/check.h"
#include "procedures/series/series_common.h"
#include "procedures/series/special_functions.h"
#include "procedures/typed_number.h"
#include "py/containers.h"
#include "py/ops.h"
#include "py/work_cost.h"

namespace ko::calculus {

namespace {

// What MPFR's zeta costs at p bits: some 120 us at 64 bits, 300 at 128.
uint64_t zeta_steps(uint64_t p) { return 2 * std::max<uint64_t>(1, p / 64) * work_mp_log_gamma_steps(p); }

}  // namespace

PyResult riemann_zeta(PyArgs args) {
  KO_TRY(TypedNumber s, TypedNumber::of(args[0]));
  // s as typed: 1.0000000000000001 lies above 1, though its double is 1.
  if (!std::isfinite(s.x()) || !(s.exact() > 1))
    return PyErr::value("this capability covers s > 1 (where the defining series converges)");
  if (s.x() > 10000.0) return py_dict_new({{py_str_new("zeta"), PyObj::flt(1.0)}});
  KO_TRY(BigFloat zeta, series::typed_function_value(mpfr_zeta, s, zeta_steps));
  KO_TRY(PyObj value, require_finite(output_value(zeta), "the result"));
  return py_dict_new({{py_str_new("zeta"), value}});
}

namespace {

// sum_{n<N} n^-s plus the Euler-Maclaurin tail at N = 64 with three
// correction terms, in long double, s - 1 given apart (its digits near s =
// 1 are the typed number's, which s in long double does not keep): shares
// nothing with the capability's own evaluation but the function it
// approximates.
long double zeta_by_tail(long double s, long double s_minus_one) {
  constexpr int N = 64;
  long double sum = 0;
  for (int n = N - 1; n >= 1; --n) sum += std::pow(static_cast<long double>(n), -s);
  const long double n = N;
  long double tail = std::pow(n, -s_minus_one) / s_minus_one + std::pow(n, -s) / 2;
  tail += s * std::pow(n, -s - 1) / 12;
  tail -= s * (s + 1) * (s + 2) * std::pow(n, -s - 3) / 720;
  tail += s * (s + 1) * (s + 2) * (s + 3) * (s + 4) * std::pow(n, -s - 5) / 30240;
  return sum + tail;
}

// q to a long double's bits.
long double long_double_of(const mpq_class& q) {
  BigFloat v(64);
  mpfr_set_q(v.get(), q.get_mpq_t(), MPFR_RNDN);
  return mpfr_get_ld(v.get(), MPFR_RNDN);
}

}  // namespace

PyResult residual_riemann_zeta(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(PyObj s_value, py_getitem(inputs, py_str_new("s")));
  KO_TRY(PyObj zeta, py_getitem(outputs, py_str_new("zeta")));
  KO_TRY(TypedNumber s, TypedNumber::of(s_value));
  const mpq_class q = s.exact();
  const double expected =
      s.x() > 10000.0 ? 1.0 : static_cast<double>(zeta_by_tail(long_double_of(q), long_double_of(q - 1)));
  return rel_residual(zeta, PyObj::flt(expected), 1e-12);
}

}  // namespace ko::calculus
