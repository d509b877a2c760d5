#include "procedures/series/series_common.h"

#include <cmath>

#include "mp/mpf.h"
#include "procedures/helpers.h"
#include "procedures/steps.h"
#include "py/numeric.h"
#include "py/ops.h"
#include "py/repr.h"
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

mpq_class decimal_rational(double x) {
  std::optional<mpq_class> q = fraction_from_float_repr(x);
  return q ? std::move(*q) : mpq_class(0);
}

BigFloat decimal_bigfloat(double x, uint64_t bits) { return mpf_from_decimal(py_float_repr(x), bits); }

bool eval_at_bigfloat(const sym::Expr& e, std::string_view name, const BigFloat& at, BigFloat& out) {
  EvalOr<BigFloat> v = sym_eval_mp(e, ResolveOne(name, at), mp_get_prec());
  if (!v.ok() || v.value().is_nan() || v.value().is_inf()) return false;
  out = std::move(v).value();
  return true;
}

}  // namespace ko::calculus::series
