// "calculus:_verify_ratio": the independent check of the ratio test. The
// ratio |a(N+1)/a(N)| is estimated far out, at N = 10^12, from the terms'
// logarithms in 200-bit arithmetic, so that n^n or 2^n stay representable.
#include <algorithm>
#include <cmath>

#include "handwritten/calculus/calculus.h"
#include "py/containers.h"
#include "py/ops.h"
#include "sym/eval_mp.h"

namespace ko::hw {

namespace {

constexpr uint64_t kRatioPrec = 200;

// The ratio estimate Q, or the failure of an evaluation.
Result<double> ratio_far_out(const sym::Expr& term) {
  BigFloat n = BigFloat::from_d(1e12, kRatioPrec);
  BigFloat n1 = BigFloat::from_d(1e12 + 1, kRatioPrec);
  EvalOr<SignedLog> at_n = sym_eval_mp_at(term, n, kRatioPrec, 0);
  if (!at_n.ok()) return err_not_defined_there(eval_issue_of(at_n.failure()));
  if (at_n.value().sign == 0) return err_not_defined_there(sym::EvalIssue::Pole);
  EvalOr<SignedLog> at_n1 = sym_eval_mp_at(term, n1, kRatioPrec, 0);
  if (!at_n1.ok()) return err_not_defined_there(eval_issue_of(at_n1.failure()));
  if (at_n1.value().sign == 0) return 0.0;
  BigFloat d(kRatioPrec);
  mpfr_sub(d.get(), at_n1.value().log.get(), at_n.value().log.get(), MPFR_RNDN);
  if (d.is_nan()) return NAN;
  if (d.is_inf()) return d.sign_bit() ? 0.0 : INFINITY;
  const double df = mpfr_get_d(d.get(), MPFR_RNDN);
  if (df > 700) return INFINITY;
  if (df < -700) return 0.0;
  BigFloat q(kRatioPrec);
  mpfr_exp(q.get(), d.get(), MPFR_RNDN);
  return mpfr_get_d(q.get(), MPFR_RNDN);
}

}  // namespace

PyResult verify_ratio(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(PyObj text, py_getitem(inputs, py_str_new("a")));
  PyObj names = py_tuple_new({py_str_new("n")});
  KO_TRY(sym::Expr term, parse_expr_with_names(text, &names));
  KO_TRY(double q, ratio_far_out(term));

  KO_TRY(PyObj r, py_getitem(outputs, py_str_new("ratio_limit")));
  double limit_part = 1.0;
  if (Result<double> rf = py_to_float(r); rf.ok()) {
    double x = std::fabs(*rf - q) / std::max(std::fabs(q), 1.0);
    limit_part = std::isnan(x) ? 1.0 : std::max(x - 1e-10, 0.0);
  }
  KO_TRY(bool converges, py_lt(r, PyObj::integer(1)));
  KO_TRY(PyObj verdict, py_getitem(outputs, py_str_new("verdict")));
  const char* expected = converges ? "converges" : "diverges";
  double verdict_part = verdict.is(Kind::Str) && str_of(verdict) == expected ? 0.0 : 1.0;
  return PyObj::flt(std::max(limit_part, verdict_part));
}

PyResult hw_verify_ratio(const HwCall&, HwArgs args) { return verify_ratio(args[0].obj, args[1].obj); }

}  // namespace ko::hw
