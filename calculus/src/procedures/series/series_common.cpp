#include "procedures/series/series_common.h"

#include <cmath>
#include <vector>

#include "handwritten/calculus/calculus.h"
#include "mp/mpf.h"
#include "procedures/helpers.h"
#include "procedures/steps.h"
#include "py/numeric.h"
#include "py/ops.h"
#include "py/repr.h"
#include "py/work_budget.h"
#include "sym/eval_mp.h"
#include "sym/values.h"

namespace ko::calculus::series {

namespace {

// Binds one symbol name to one big float.
class ResolveOne final : public MpResolver {
 public:
  ResolveOne(std::string_view name, const BigFloat& v) : name_(name), v_(v) {}
  const BigFloat* lookup(std::string_view name) const override { return name == name_ ? &v_ : nullptr; }

 private:
  std::string_view name_;
  const BigFloat& v_;
};

bool expr_kind_is(const PyObj& v, sym::ExprKind kind) {
  return v.is(Kind::Expr) && sym::expr_of(v).is(kind);
}

}  // namespace

Result<double> finite_number(const PyObj& v, const char* refusal) {
  KO_TRY(double d, py_to_float(v));
  if (!std::isfinite(d)) return PyErr::value(refusal);
  return d;
}

Result<TypedNumber> finite_typed(const PyObj& v, const char* refusal) {
  KO_TRY(double d, finite_number(v, refusal));
  (void)d;
  return TypedNumber::of(v);
}

Result<int64_t> int_in_range(const PyObj& v, int64_t lo, int64_t hi, const char* refusal) {
  KO_TRY(PyObj n, py_int(v));
  if (!n.is(Kind::Int) || n.as_int() < lo || n.as_int() > hi) return PyErr::value(refusal);
  return n.as_int();
}

bool is_uncovered(const PyResult& r) {
  return !r.ok() && r.err().kind == ErrKind::Unsupported && r.err().msg != "work limit";
}

PyResult uncovered_as_refusal(PyResult r, const char* refusal) {
  if (is_uncovered(r)) return PyErr::value(refusal);
  return r;
}

bool is_complex_infinity(const PyObj& v) { return expr_kind_is(v, sym::ExprKind::Zoo); }

bool is_undefined_value(const PyObj& v) {
  if (v.is(Kind::Float)) return std::isnan(v.as_float());
  return expr_kind_is(v, sym::ExprKind::Nan);
}

PyResult value_at_30_digits(const PyObj& constant) {
  KO_TRY(PyObj x, sym_x());
  return steps::at(constant, x, PyObj::flt(0.0));
}


namespace {

constexpr uint64_t kFirstTypedBits = 64;
constexpr uint64_t kMaxTypedBits = 4096;

// The p-bit numbers at or on either side of x as typed: one where p bits
// hold it.
std::vector<BigFloat> typed_ends(const TypedNumber& x, uint64_t p) {
  const mpq_class* q = x.typed();
  if (!q) return {BigFloat::from_d(x.x(), p)};
  BigFloat below(p), above(p);
  mpfr_set_q(below.get(), q->get_mpq_t(), MPFR_RNDD);
  if (mpfr_set_q(above.get(), q->get_mpq_t(), MPFR_RNDU) == 0) return {std::move(above)};
  return {std::move(below), std::move(above)};
}

}  // namespace

Result<BigFloat> typed_function_value(MpfrUnary fn, const TypedNumber& x, StepsAtBits steps) {
  mp_consts_touch();
  for (uint64_t p = kFirstTypedBits; p <= kMaxTypedBits; p *= 2) {
    const std::vector<BigFloat> ends = typed_ends(x, p);
    KO_CHECK(py_work_ticks(ends.size() * steps(p)));
    std::optional<BigFloat> lo, hi;
    bool defined = true;
    for (const BigFloat& end : ends) {
      BigFloat y(p), low(p), high(p);
      const int ternary = fn(y.get(), end.get(), MPFR_RNDN);
      // An end on a pole: the ends lie nearer the typed number at more bits.
      defined = defined && !y.is_nan();
      mpfr_set(low.get(), y.get(), MPFR_RNDN);
      mpfr_set(high.get(), y.get(), MPFR_RNDN);
      // Above the value where the rounding went up, below it where down.
      if (ternary > 0 || ends.size() > 1) mpfr_nextbelow(low.get());
      if (ternary < 0 || ends.size() > 1) mpfr_nextabove(high.get());
      if (!lo || mpfr_less_p(low.get(), lo->get())) lo = std::move(low);
      if (!hi || mpfr_greater_p(high.get(), hi->get())) hi = std::move(high);
    }
    if (!defined || !lo || !hi) continue;
    if (mpfr_get_d(lo->get(), MPFR_RNDN) != mpfr_get_d(hi->get(), MPFR_RNDN)) continue;
    // An enclosure of 0 (erf at 0) is 0, its ends the values beside it.
    if (mpfr_sgn(lo->get()) != mpfr_sgn(hi->get())) return BigFloat::from_si(0, p);
    return std::move(*hi);
  }
  return hw::err_unverified_at_point();
}

bool eval_at_bigfloat(const sym::Expr& e, std::string_view name, const BigFloat& at, BigFloat& out) {
  EvalOr<BigFloat> v = sym_eval_mp(e, ResolveOne(name, at), mp_get_prec());
  if (!v.ok() || v.value().is_nan() || v.value().is_inf()) return false;
  out = std::move(v).value();
  return true;
}

}  // namespace ko::calculus::series
