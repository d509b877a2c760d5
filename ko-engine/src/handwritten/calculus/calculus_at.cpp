// "calculus:at" (an expression at a point, at 30 significant digits) and
// "calculus:_mp_diff" (an n-th derivative at a point by Taylor jets, settled
// in ball arithmetic).
#include <array>

#include "handwritten/calculus/calculus.h"
#include "handwritten/sym_access.h"
#include "mp/mpf.h"
#include "sym/ball_jets.h"
#include "sym/jets.h"
#include "sym/read/parse_expr.h"

namespace ko::hw {


PyResult eval_at_point(const sym::Expr& e, std::span<const std::string> names, PyArgs values) {
  if (sym::sym_has_undefined(e)) return PyErr::value("the expression is undefined there");
  MpPrecGuard prec;
  KO_CHECK(prec.enter("workdps", PyObj::integer(30)));
  KO_TRY(PyObj fn, compile_expr(e, names, true));
  KO_TRY(PyObj y, py_call(fn, values));
  KO_TRY(double v, py_to_float(y));
  return finite_float_or_error(v, "the result");
}

sym::EvalResult<double> jet_derivative(const sym::Expr& e, std::string_view name, double a, uint64_t n) {
  sym::TaylorSeed seed{std::string(name), a};
  sym::EvalResult<sym::Jet> jet = sym::sym_taylor_jet_f64(e, seed, n);
  if (!jet.ok()) return jet.issue();
  double factorial = 1.0;
  for (uint64_t k = 2; k <= n; ++k) factorial *= double(k);
  return factorial * jet.value()[n];
}

namespace {

// Where the double jet reaches a value, the same derivative in balls at as
// many bits as it takes to settle: what the doubles lose to cancellation
// ((exp(x) - 1)/x near 0) or to overflow inside (tanh(x) at 711) does not
// decide the reference.
PyResult settled_derivative(const sym::Expr& e, const std::string& name, double a, uint64_t n) {
  sym::EvalResult<double, sym::BallIssue> d = sym::sym_settled_derivative(e, sym::BallTaylorSeed{name, a}, n);
  if (d.ok()) return PyObj::flt(d.value());
  if (d.issue() == sym::BallIssue::Imprecise) return err_unverified_at_point();
  return err_not_defined_there(sym::eval_issue_from_ball(d.issue()));
}

}  // namespace

PyResult hw_at(const HwCall& call, HwArgs args) {
  std::vector<PyObj> values;
  for (size_t i = 2; i < call.pos.size(); ++i) {
    const PyObj* v = call.pos.get(i);
    values.push_back(v ? *v : PyObj::none());
  }
  return eval_at_point(args[0].expr, args[1].names, values);
}

PyResult hw_mp_diff(const HwCall& call, HwArgs args) {
  const PyObj* names = args[0].present ? &args[0].obj : nullptr;
  KO_TRY(sym::Expr e, parse_expr_with_names(args[1].obj, names));
  std::vector<std::string> list{"x"};
  if (names) {
    KO_TRY(list, names_from_value(*names));
  }
  // There is no variable to differentiate by.
  if (list.empty()) return PyErr::type("_mp_diff() missing argument names");
  static constexpr HwRow kRest{"_mp_diff",
                               nullptr,
                               {{"n", 2, HwFetch::Optional, HwConv::Count, dflt_count(1)},
                                {"a", 1, HwFetch::Required, HwConv::Number}}};
  std::array<HwArg, kHwMaxArgs> rest;
  KO_CHECK(hw_fetch_args(kRest, call, rest));
  const uint64_t n = rest[0].count;
  const double a = rest[1].num;
  // Each jet product costs about n^2/2 multiplications; the callers ask for
  // orders up to 12.
  if (n > sym::kMaxJetOrder)
    return PyErr::value("the derivative order is too large (at most " + std::to_string(sym::kMaxJetOrder) + ")");
  sym::EvalResult<double> d = jet_derivative(e, list.front(), a, n);
  if (d.ok()) return settled_derivative(e, list.front(), a, n);
  // A jet fails where f is finite but not smooth (x^1.5 at 0): the value
  // itself is plain evaluation, a derivative the one-sided limit.
  if (d.issue() == sym::EvalIssue::Pole || d.issue() == sym::EvalIssue::NotReal) {
    if (n == 0) {
      auto at_a = [&](std::string_view name) -> std::optional<double> {
        if (name == list.front()) return a;
        return std::nullopt;
      };
      sym::F64Eval v = sym::sym_eval_f64(e, at_a);
      if (v.ok()) return finite_float_or_error(v.value(), "the result");
    } else {
      KO_TRY(std::optional<double> one_sided, one_sided_derivative(e, list.front(), a, n));
      if (one_sided) return finite_float_or_error(*one_sided, "the result");
    }
  }
  return err_not_defined_there(d.issue());
}

}  // namespace ko::hw
