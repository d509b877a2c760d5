// The first, second and n-th derivative of f(x) at x = a: exact symbolic
// differentiation, then evaluation at 30 digits, settled at more where the
// derivative cancels; checked against Taylor arithmetic in balls on a fresh
// parse of the text, a settled reference judging the value in its own digits.
// A derivative beyond the doubles (e^x/x at 756, e^x at -800) is handed on
// as its settled value, for the answer to refuse or note in words.
#include <optional>

#include "procedures/beyond_doubles.h"
#include "procedures/check.h"
#include "procedures/derivatives/derivatives.h"
#include "procedures/derivatives/settled_values.h"
#include "procedures/helpers.h"
#include "procedures/steps.h"
#include "py/numeric.h"
#include "py/ops.h"

namespace ko::calculus {

namespace {

using namespace steps;

struct PointDerivative {
  const char* value_key;
  const char* text_key;
  double tolerance;
};

constexpr PointDerivative kFirst{"derivative", "derivative_expression", 1e-12};
constexpr PointDerivative kSecond{"second_derivative", "second_derivative_expression", 1e-11};
constexpr PointDerivative kNth{"nth_derivative", "nth_derivative_expression", 1e-9};

// order: none for the first derivative, else the Int order.
PyResult derivative_at(const PointDerivative& kind, const PyObj& f, const PyObj& a, const std::optional<PyObj>& order) {
  KO_TRY(PyObj e, parse(f));
  KO_TRY(PyObj x, sym_x());
  // f itself must be defined at a: such a point is refused before any
  // differentiation.
  KO_CHECK(defined_at(e, x, a));
  KO_TRY(PyObj d, order ? sympy("diff", {e, x, *order}) : sympy("diff", {e, x}));
  KO_TRY(PyObj value, at_shown(d, x, a));
  KO_TRY(PyObj text, hw("calculus:show", {d}));
  return dict({{kind.value_key, std::move(value)}, {kind.text_key, std::move(text)}});
}

PyResult verify_at(const PointDerivative& kind, const PyObj& inputs, const PyObj& outputs,
                   const std::optional<PyObj>& order) {
  KO_TRY(PyObj got, item(outputs, kind.value_key));
  KO_TRY(PyObj f, item(inputs, "f"));
  KO_TRY(PyObj a, item(inputs, "a"));
  int64_t n = 1;
  if (order) {
    KO_TRY(n, py_to_i64(*order));
  }
  KO_TRY(DerivativeReference ref, derivative_reference(f, a, n, PyObj::none()));
  return reference_residual(got, ref, kind.tolerance);
}

}  // namespace

PyResult derivative_at_point(PyArgs args) { return derivative_at(kFirst, args[0], args[1], std::nullopt); }

PyResult second_derivative_at_point(PyArgs args) {
  return derivative_at(kSecond, args[0], args[1], PyObj::integer(2));
}

PyResult nth_derivative_at_point(PyArgs args) {
  // The order is checked before the text is read.
  KO_TRY(PyObj n, py_int(args[1]));
  KO_TRY(bool at_least_one, py_le(PyObj::integer(1), n));
  bool in_range = at_least_one;
  if (in_range) {
    KO_TRY(in_range, py_le(n, PyObj::integer(12)));
  }
  if (!in_range) return PyErr::value("the order n must be between 1 and 12");
  return derivative_at(kNth, args[0], args[2], n);
}

PyResult residual_derivative_at_point(const PyObj& inputs, const PyObj& outputs) {
  return verify_at(kFirst, inputs, outputs, std::nullopt);
}

PyResult residual_second_derivative_at_point(const PyObj& inputs, const PyObj& outputs) {
  return verify_at(kSecond, inputs, outputs, PyObj::integer(2));
}

PyResult residual_nth_derivative_at_point(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(PyObj n_in, item(inputs, "n"));
  KO_TRY(PyObj n, py_int(n_in));
  return verify_at(kNth, inputs, outputs, n);
}

}  // namespace ko::calculus
