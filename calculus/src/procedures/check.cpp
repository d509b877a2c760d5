#include "procedures/check.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "engine/boundary.h"
#include "engine/solve.h"
#include "handwritten/calculus/calculus.h"
#include "mp/mpf.h"
#include "procedures/beyond_doubles.h"
#include "py/containers.h"
#include "py/num.h"
#include "py/numeric.h"
#include "py/ops.h"
#include "py/pyfmt.h"
#include "py/pymath.h"
#include "py/repr.h"
#include "sym/poly.h"
#include "sym/real_roots.h"

namespace ko::calculus {

namespace {

// What a quadrature reference of an integral is right to, relative to the
// integral of |f|.
constexpr double kReferenceError = 1e-15;

// KO_DEBUG counts as present whenever the variable exists, even empty; it is
// looked up each time a line could be written.
void debug_line(const std::string& line) {
  if (std::getenv("KO_DEBUG") == nullptr) return;
  std::string text = line + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

// Errors a verification may meet in an expected way give the residual 1.0.
bool is_expected_check_error(const PyErr& e) {
  switch (e.kind) {
    case ErrKind::Value:
    case ErrKind::ZeroDivision:
    case ErrKind::Overflow:
    case ErrKind::Type:
    case ErrKind::Key: return true;
    case ErrKind::Other: return e.msg == "TypeError";
    default: return false;
  }
}

// The bounds of the exact algebra that a question's size can reach: a
// property of the question, refused in their own words, not a defect.
bool is_size_bound(const PyErr& e) { return e == sym::err_roots_too_large() || e == sym::err_poly_too_large(); }

// The residual of `verify`, or the refusal of a verification whose own
// reference could not settle or reached a size bound (*refusal set to its
// message).
double guarded_residual(const TypedInputMap& inputs, const PyObj& outputs, VerifyFn verify,
                        std::optional<std::string>* refusal) {
  std::vector<std::pair<PyObj, PyObj>> pairs;
  pairs.reserve(inputs.size());
  for (const auto& [symbol, value] : inputs) pairs.emplace_back(py_str_new(symbol), py_from_input(value));
  PyObj inputs_dict = py_dict_new(std::move(pairs));

  PyResult r = verify(inputs_dict, outputs);
  if (r.ok()) r = py_float(*r);
  if (!r.ok()) {
    if (hw::is_unverified(r.err())) *refusal = r.err().msg;
    else if (is_size_bound(r.err()) || r.err() == err_int_too_big()) *refusal = std::string(hw::kUnverifiedText);
    if (is_expected_check_error(r.err())) return 1.0;
    debug_line("check error: " + pyerr_debug(r.err()));
    return NAN;
  }
  double v = r->as_float();
  return std::isnan(v) ? 1.0 : v;
}

// Errors of a residual computation that count as "does not compare": 1.0.
bool is_residual_mismatch(const PyErr& e) {
  return e.kind == ErrKind::Value || e.kind == ErrKind::Type || (e.kind == ErrKind::Other && e.msg == "TypeError");
}

PyResult rel_residual_steps(const PyObj& got, const PyObj& expected, const PyObj& tol, bool* mismatch) {
  auto fail = [&](PyErr e) -> PyResult {
    *mismatch = is_residual_mismatch(e);
    return e;
  };
  auto a = py_to_complex(got);
  auto b = py_to_complex(expected);
  if (!a || !b) return fail(PyErr::type("unsupported operand for complex"));
  PyResult d = py_sub(PyObj::complex(a->first, a->second), PyObj::complex(b->first, b->second));
  if (!d.ok()) return fail(std::move(d).err());
  d = py_abs(*d);
  if (!d.ok()) return fail(std::move(d).err());
  PyObj args[] = {expected};
  PyResult ce = py_complex_new(args);
  if (!ce.ok()) return fail(std::move(ce).err());
  PyResult mag = py_abs(*ce);
  if (!mag.ok()) return fail(std::move(mag).err());
  PyObj candidates[] = {PyObj::flt(1.0), *mag};
  PyResult s = py_min_max(candidates, true);
  if (!s.ok()) return fail(std::move(s).err());
  PyResult q = py_truediv(*d, *s);
  if (!q.ok()) return fail(std::move(q).err());
  if (!py_eq(*q, *q)) return PyObj::flt(1.0);
  KO_TRY(PyObj diff, py_sub(*q, tol));
  PyObj last[] = {PyObj::flt(0.0), diff};
  return py_min_max(last, true);
}

}  // namespace

std::string plain_decimal(double x) { return std::isnan(x) ? "NaN" : num_format_positional(x); }

std::string pyerr_debug(const PyErr& e) { return err_diagnostic(e); }

NativeOutcome finish_with_check(std::string_view capability, const PyResult& result, const TypedInputMap& inputs,
                                VerifyFn verify) {
  if (!result.ok()) {
    const PyErr& e = result.err();
    if (e.kind == ErrKind::Value || is_size_bound(e)) return NativeOutcome::refusal(e.msg);
    // An exact integer past the runtime's bound (a polynomial of degree 256
    // at an end typed with 9000 digits) is the question's size, as the work
    // ceiling is.
    if (e == err_int_too_big()) return NativeOutcome::refusal(kTooLargeMessage);
    debug_line("internal error: " + pyerr_debug(e));
    return NativeOutcome::internal_failure();
  }
  if (!result->is(Kind::Dict)) return NativeOutcome::internal_failure();
  Result<ShownOutputs> shown = shown_outputs(capability, asked_output(capability), *result);
  if (!shown.ok()) return NativeOutcome::refusal(std::move(shown).err().msg);
  const PyObj& outputs = shown->outputs;

  std::vector<std::pair<std::string, JsonValue>> values;
  values.reserve(dict_items_of(outputs).size());
  for (const auto& [k, v] : dict_items_of(outputs)) values.emplace_back(py_str(k), to_json(v));

  std::optional<std::string> refusal;
  double r = guarded_residual(inputs, outputs, verify, &refusal);
  if (refusal) return NativeOutcome::refusal(std::move(*refusal));
  if (!(r <= kAcceptResidual)) debug_line("check failed: residual " + plain_decimal(r));
  return NativeOutcome::computed(std::move(values), r, std::move(shown->notes));
}

NativeOutcome finish_with_check(const PyResult& result, const TypedInputMap& inputs, VerifyFn verify) {
  return finish_with_check("", result, inputs, verify);
}

PyResult rel_residual(const PyObj& got, const PyObj& expected, const PyObj& tol) {
  bool mismatch = false;
  PyResult r = rel_residual_steps(got, expected, tol, &mismatch);
  if (!r.ok() && mismatch) return PyObj::flt(1.0);
  return r;
}

PyResult rel_residual(const PyObj& got, const PyObj& expected, double tol) {
  return rel_residual(got, expected, PyObj::flt(tol));
}

PyResult scaled_residual(const PyObj& got, const PyObj& expected, const PyObj& scale, double tol) {
  KO_TRY(double g, py_to_float(got));
  KO_TRY(double e, py_to_float(expected));
  KO_TRY(double size, py_to_float(scale));
  // An exact 0 with no parts to round keeps its judgement against 1.
  const double d = std::max(std::fabs(e), 0.001 * std::fabs(size));
  const double q = std::fabs(g - e) / (d == 0 ? 1.0 : std::max(d, DBL_MIN));
  if (std::isnan(q)) return PyObj::flt(1.0);
  return PyObj::flt(std::max(0.0, q - tol));
}

PyResult settled_residual(const PyObj& got, const PyObj& expected, double tol) {
  auto g = py_to_float(got);
  auto e = py_to_float(expected);
  if (!g.ok() || !e.ok() || !std::isfinite(*g) || !std::isfinite(*e)) return PyObj::flt(1.0);
  const double d = *e == 0.0 ? 1e-3 : std::max(std::fabs(*e), DBL_MIN);
  return PyObj::flt(std::max(0.0, std::fabs(*g - *e) / d - tol));
}

PyResult last_digit_residual(const PyObj& got, const BigFloat& reference, long reference_bits) {
  std::optional<BigFloat> g = to_bigfloat(got);
  if (!g || !mpfr_number_p(g->get()) || !mpfr_number_p(reference.get())) return PyObj::flt(1.0);
  if (mpfr_zero_p(reference.get())) return PyObj::flt(mpfr_zero_p(g->get()) ? 0.0 : 1.0);
  const uint64_t prec = std::max(mpfr_get_prec(g->get()), mpfr_get_prec(reference.get())) + 64;
  BigFloat off(prec), allowed(64), held(64);
  mpfr_sub(off.get(), g->get(), reference.get(), MPFR_RNDN);
  mpfr_abs(off.get(), off.get(), MPFR_RNDN);
  // 2^(e - 1) <= |x| < 2^e: a double there has its last place at
  // 2^(e - DBL_MANT_DIG), a subnormal at 2^(DBL_MIN_EXP - DBL_MANT_DIG); of
  // got and the reference the smaller, so that below a power of two the
  // double beside it (half as far) does not pass.
  long e = long(mpfr_get_exp(reference.get()));
  if (mpfr_regular_p(g->get())) e = std::min(e, long(mpfr_get_exp(g->get())));
  const long half_unit_exp = std::max(e, long(DBL_MIN_EXP)) - long(DBL_MANT_DIG) - 1;
  mpfr_set_ui_2exp(allowed.get(), 1, half_unit_exp, MPFR_RNDU);
  mpfr_abs(held.get(), reference.get(), MPFR_RNDU);
  mpfr_mul_2si(held.get(), held.get(), -reference_bits, MPFR_RNDU);
  mpfr_add(allowed.get(), allowed.get(), held.get(), MPFR_RNDU);
  if (mpfr_lessequal_p(off.get(), allowed.get())) return PyObj::flt(0.0);
  mpfr_div(off.get(), off.get(), allowed.get(), MPFR_RNDU);
  const double units = mpfr_get_d(off.get(), MPFR_RNDU);
  return PyObj::flt(std::isfinite(units) ? kAcceptResidual * units : 1.0);
}

PyResult subnormal_residual(const PyObj& got, const PyObj& expected, double tol) {
  std::optional<BigFloat> g = to_bigfloat(got), e = to_bigfloat(expected);
  if (!g || !e || !mpfr_number_p(g->get()) || !mpfr_number_p(e->get())) return PyObj::flt(1.0);
  if (mpfr_zero_p(e->get())) return PyObj::flt(mpfr_zero_p(g->get()) ? 0.0 : 1.0);
  // (|got - expected| - 2^-1075) / |expected| in big floats, whose
  // exponents hold 2^-1075 and the quotient whatever their sizes.
  BigFloat excess(std::max(mpfr_get_prec(g->get()), mpfr_get_prec(e->get())) + 64);
  mpfr_sub(excess.get(), g->get(), e->get(), MPFR_RNDN);
  mpfr_abs(excess.get(), excess.get(), MPFR_RNDN);
  BigFloat half_unit = BigFloat::from_si(1, 64);
  mpfr_mul_2si(half_unit.get(), half_unit.get(), -1075, MPFR_RNDN);
  mpfr_sub(excess.get(), excess.get(), half_unit.get(), MPFR_RNDN);
  if (mpfr_sgn(excess.get()) <= 0) return PyObj::flt(0.0);
  mpfr_div(excess.get(), excess.get(), e->get(), MPFR_RNDN);
  const double relative = std::fabs(mpfr_get_d(excess.get(), MPFR_RNDN));
  return PyObj::flt(std::isfinite(relative) ? std::max(0.0, relative - tol) : 1.0);
}

PyResult integral_residual(const PyObj& got, const PyObj& expected, const std::function<double()>& magnitude,
                           double tol) {
  auto g = py_to_float(got);
  auto e = py_to_float(expected);
  if (!g.ok() || !e.ok() || !std::isfinite(*g) || !std::isfinite(*e)) return PyObj::flt(1.0);
  const double off = std::fabs(*g - *e);
  // The magnitude is at least the reference's own size, so a value within
  // tol of that passes whatever the magnitude is.
  if (off <= tol * std::fabs(*e)) return PyObj::flt(0.0);
  // From 1 up the reference's own size is the scale, and below it at most 1,
  // as far as the reference holds its digits there.
  const double plain = std::max(1.0, std::fabs(*e));
  if (std::fabs(*e) >= 1 && off <= tol * plain) return PyObj::flt(0.0);
  const double size = magnitude();
  if (std::isnan(size)) return PyObj::flt(std::max(0.0, off / plain - tol));
  double d = std::fabs(*e) >= 1 ? plain : std::max(std::min(plain, size), DBL_MIN);
  // The reference is right to kReferenceError of the magnitude: where the
  // integrand cancels far below its size (x 1e300 (4 - x^2) over [-2, 2] is
  // 0, its reference 1e282 of noise beside 8e300), that is the scale.
  d = std::max(d, size * kReferenceError / tol);
  return PyObj::flt(std::max(0.0, off / d - tol));
}

PyResult integral_residual(const PyObj& got, const PyObj& expected, double magnitude, double tol) {
  return integral_residual(got, expected, [magnitude] { return magnitude; }, tol);
}

PyResult one_sign_integral_residual(const PyObj& got, const PyObj& expected, double tol) {
  auto size = py_to_float(expected);
  if (!size.ok()) return PyObj::flt(1.0);
  return integral_residual(got, expected, std::fabs(*size), tol);
}

PyResult settled_vector_residual(const PyObj& got, const PyObj& expected, double tol) {
  Result<std::vector<PyObj>> a = py_iterate(got);
  Result<std::vector<PyObj>> b = py_iterate(expected);
  if (!a.ok() || !b.ok()) return PyObj::flt(1.0);
  const std::vector<PyObj>& x = *a;
  const std::vector<PyObj>& y = *b;
  if (x.size() != y.size()) return PyObj::flt(1.0);
  double worst = 0.0;
  for (size_t i = 0; i < x.size(); ++i) {
    KO_TRY(PyObj r, settled_residual(x[i], y[i], tol));
    worst = std::max(worst, r.as_float());
  }
  return PyObj::flt(worst);
}

PyResult vector_residual(const PyObj& got, const PyObj& expected, const PyObj& tol) {
  KO_TRY(std::vector<PyObj> a, py_iterate(got));
  KO_TRY(std::vector<PyObj> b, py_iterate(expected));
  if (a.size() != b.size()) return PyObj::flt(1.0);
  std::vector<PyObj> residuals;
  residuals.reserve(a.size());
  for (size_t i = 0; i < a.size(); ++i) {
    KO_TRY(PyObj r, rel_residual(a[i], b[i], tol));
    residuals.push_back(std::move(r));
  }
  return max_or_zero(py_tuple_new(std::move(residuals)));
}

PyResult max_or_zero(const PyObj& values) {
  if (!py_truth(values)) return PyObj::flt(0.0);
  PyObj args[] = {values};
  return py_min_max(args, true);
}

PyResult require_finite(const PyObj& value, const PyObj& name) {
  KO_TRY(PyObj v, py_float(value));
  KO_TRY(PyObj finite, call_math("isfinite", v));
  if (!py_truth(finite)) {
    KO_TRY(PyObj text, py_format(name, ""));
    return PyErr::value(str_of(text) + " is not finite");
  }
  return v;
}

PyResult require_finite(const PyObj& value, const char* name) { return require_finite(value, py_str_new(name)); }

}  // namespace ko::calculus
