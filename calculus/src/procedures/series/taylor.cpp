// The Taylor polynomial of degree n of f(x) about a: exact symbolic
// derivatives evaluated at a at 30 digits, settled at more where those
// cancel ((exp(x) - 1)/x near 0), and divided by k!, then Horner's rule in
// (x1 - a), a and x1 the numbers typed (0.3, not its double), so that a
// coefficient that is 0 there is 0. The value T_n(x1) and the error f(x1) -
// T_n(x1) are formed in balls and settled, since near a the terms of the
// error cancel down to what the doubles of f(x1) and T_n(x1) do not hold
// (exp(x) about 20 at 20.000001). The check takes every coefficient from one Taylor expansion
// in balls of a fresh parse of the text, with no symbolic differentiation,
// and judges each output on its own scale against its settled value. An
// output beyond the doubles is handed on in big floats, for the answer to
// show below them with a note, or refuse past them, in words.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "handwritten/calculus/calculus.h"
#include "handwritten/sym_access.h"
#include "mp/ball.h"
#include "procedures/beyond_doubles.h"
#include "procedures/check.h"
#include "procedures/derivatives/settled_values.h"
#include "procedures/helpers.h"
#include "procedures/poly_helpers.h"
#include "procedures/series/series.h"
#include "procedures/series/series_common.h"
#include "procedures/steps.h"
#include "procedures/typed_number.h"
#include "py/containers.h"
#include "py/numeric.h"
#include "py/ops.h"
#include "py/sym_bridge.h"
#include "sym/ball_jets.h"

namespace ko::calculus {

namespace {

using namespace steps;
using sym::BallIssue;

// Two values settled in balls and each rounded to a double (a coefficient
// once more by its k!) differ by a few units in the last place.
constexpr double kSettledTolerance = 1e-15;

// The pieces of the polynomial in balls at p bits: c_k = f^(k)(a) / k! and
// f(x1).
struct TaylorBalls {
  std::vector<Ball> c;
  Ball fx1;
};
using TaylorPieces = sym::EvalResult<TaylorBalls, BallIssue>;
using TaylorMaker = sym::FnRef<TaylorPieces(uint64_t)>;

// The pieces at the bits last asked for, made once for every quantity
// settled from them (at the first 128 bits, usually all of them). The maker
// is borrowed: it must outlive the cache.
class TaylorBallCache {
 public:
  explicit TaylorBallCache(TaylorMaker make) : make_(make) {}
  const TaylorPieces& at(uint64_t p) {
    if (!pieces_ || p != p_) {
      pieces_.emplace(make_(p));
      p_ = p;
    }
    return *pieces_;
  }

 private:
  TaylorMaker make_;
  std::optional<TaylorPieces> pieces_;
  uint64_t p_ = 0;
};

// The centre a and the point x1 as typed.
struct TaylorPoints {
  TypedNumber a, x1;
  bool same;  // x1 is a itself
};
TaylorPoints taylor_points(TypedNumber a, TypedNumber x1) {
  const bool same = a.exact() == x1.exact();
  return TaylorPoints{std::move(a), std::move(x1), same};
}

// sum of c_k (x1 - a)^k by Horner's rule, the step x1 - a exact.
Ball horner_ball(const std::vector<Ball>& c, const TaylorPoints& at, uint64_t p) {
  const Ball h = ball_run(at.x1, at.a, p);
  Ball v = ball_of_si(0, p);
  for (size_t k = c.size(); k-- > 0;) v = ball_add(ball_mul(v, h, p), c[k], p);
  return v;
}

// f(x1) - T_n(x1): exactly 0 at x1 = a, where T_n(a) = f(a) (the balls of
// the two would only hold 0 at every precision).
Ball error_ball(const TaylorBalls& t, const TaylorPoints& at, uint64_t p) {
  if (at.same) return ball_of_si(0, p);
  return ball_sub(t.fx1, horner_ball(t.c, at, p), p);
}

// One quantity of the pieces at p bits: `pick` takes it from them.
template <class Pick>
struct PieceAttempt {
  TaylorBallCache& cache;
  Pick pick;
  sym::EvalResult<Ball, BallIssue> operator()(uint64_t p) const {
    const TaylorPieces& pieces = cache.at(p);
    if (!pieces.ok()) return pieces.issue();
    return pick(pieces.value(), p);
  }
};

// One quantity of the pieces, settled.
template <class Pick>
sym::EvalResult<double, BallIssue> settle_piece(TaylorBallCache& cache, Pick pick) {
  return sym::sym_settle(PieceAttempt<Pick>{cache, pick});
}

// Why the balls have no value, in the words of an evaluation at a point.
PyErr unsettled_refusal(BallIssue issue) {
  if (issue == BallIssue::Imprecise) return hw::err_unverified_at_point();
  return hw::err_not_defined_there(sym::eval_issue_from_ball(issue));
}

// An output v as shown: v where it is a normal double; a value below the
// normal doubles, or one that overflowed them (v infinite), as settled from
// the pieces, for the answer to show or refuse in words (e^x near -800 is
// not shown as 0). A 0 whose balls hold 0 at every precision (a coefficient
// of (x - 0.3)^2 at 0.3) is asked of `exact_zero`. `evaluation` is the
// error of the evaluation that overflowed, which stands where the balls
// cannot settle the value (log at 0 is not finite).
template <class Pick>
PyResult shown_piece(double v, TaylorBallCache& cache, Pick pick, ExactZero exact_zero,
                     const std::optional<PyErr>& evaluation = {}) {
  const PieceAttempt<Pick> attempt{cache, pick};
  if (std::isfinite(v)) return shown_float(v, attempt, exact_zero);
  sym::BallValue big = settled_ball(attempt);
  if (big.ok()) return output_value(big.value().mid);
  if (evaluation) return unsettled_error(*evaluation, big.issue() == BallIssue::Imprecise);
  return unsettled_refusal(big.issue());
}

// The pieces in exact arithmetic at the typed a and x1, by exact
// substitution: for the tests of an exact 0 (a coefficient of (x - 0.3)^2 at
// 0.3, whose balls hold 0 at every precision), and as the balls of a piece
// they cannot take there but exact substitution gives as a rational
// (sqrt(x - 1.1) at 1.1 is 0; its ball about 0 has no square root).
class ExactTaylor {
 public:
  // derivatives[k] is f^(k) (f itself first); the points are the inputs.
  ExactTaylor(const std::vector<PyObj>& derivatives, const PyObj& a, const PyObj& x1)
      : derivatives_(derivatives), a_(a), x1_(x1) {}
  // Whether f^(k)(a) is 0 exactly.
  bool coefficient_zero(size_t k) const { return is_zero(at_point(derivatives_[k], a_)); }
  // Whether f(x1) is 0 exactly.
  bool value_zero_at_x1() const { return is_zero(at_point(derivatives_[0], x1_)); }
  // Whether T_n(x1), or f(x1) - T_n(x1), is 0 exactly.
  bool polynomial_zero() const { return is_zero(polynomial()); }
  bool error_zero() const {
    PyResult t = polynomial();
    if (!t.ok()) return false;
    PyResult f = at_point(derivatives_[0], x1_);
    return f.ok() && is_zero(py_sub(*f, *t));
  }
  // f^(k)(a), or f(x1), as a ball where it is a rational, else `issue`.
  BallValue derivative_ball(size_t k, uint64_t p, BallIssue issue) const {
    return rational_ball(rational_at(derivatives_[k], a_, k), p, issue);
  }
  BallValue value_ball_at_x1(uint64_t p, BallIssue issue) const {
    return rational_ball(rational_at(derivatives_[0], x1_, derivatives_.size()), p, issue);
  }

 private:
  static bool is_zero(const PyResult& v) { return v.ok() && py_eq(*v, PyObj::integer(0)); }
  static PyResult at_point(const PyObj& e, const PyObj& point) {
    return exact_at_point(e, names_of({"x"}), py_tuple_new({point}));
  }
  // e at the point as a rational, or nothing; kept in slot `slot`, since
  // every precision the balls try asks again.
  const std::optional<mpq_class>& rational_at(const PyObj& e, const PyObj& point, size_t slot) const {
    if (rationals_.size() <= slot) rationals_.resize(slot + 1);
    std::optional<std::optional<mpq_class>>& kept = rationals_[slot];
    if (!kept) {
      PyResult v = at_point(e, point);
      kept = v.ok() ? sym_value_as_rational(*v) : std::nullopt;
    }
    return *kept;
  }
  static BallValue rational_ball(const std::optional<mpq_class>& q, uint64_t p, BallIssue issue) {
    if (!q) return issue;
    return ball_of_q(*q, p);
  }
  PyResult polynomial() const {
    KO_TRY(PyObj A, exact_rational(a_));
    KO_TRY(PyObj X1, exact_rational(x1_));
    KO_TRY(PyObj h, py_sub(X1, A));
    PyObj sum = PyObj::integer(0), power = PyObj::integer(1), factorial = PyObj::integer(1);
    for (size_t k = 0; k < derivatives_.size(); ++k) {
      if (k > 0) {
        KO_TRY(power, py_mul(power, h));
        KO_TRY(factorial, py_mul(factorial, PyObj::integer(int64_t(k))));
      }
      KO_TRY(PyObj d, at_point(derivatives_[k], a_));
      KO_TRY(PyObj term, py_mul(d, power));
      KO_TRY(PyObj c, py_truediv(term, factorial));
      KO_TRY(sum, py_add(sum, c));
    }
    return sum;
  }
  const std::vector<PyObj>& derivatives_;
  const PyObj& a_;
  const PyObj& x1_;
  // The rationals of f^(k)(a) in slot k and of f(x1) in the last.
  mutable std::vector<std::optional<std::optional<mpq_class>>> rationals_;
};

struct ValueAndError {
  double value, error;
};

// T_n(x1) and f(x1) - T_n(x1), each settled.
sym::EvalResult<ValueAndError, BallIssue> settled_value_and_error(TaylorBallCache& cache, const TaylorPoints& at) {
  auto value = settle_piece(cache, [&](const TaylorBalls& t, uint64_t p) { return horner_ball(t.c, at, p); });
  if (!value.ok()) return value.issue();
  auto error = settle_piece(cache, [&](const TaylorBalls& t, uint64_t p) { return error_ball(t, at, p); });
  if (!error.ok()) return error.issue();
  return ValueAndError{value.value(), error.value()};
}

// e at a point as a double for an output: infinite where the evaluation
// overflows the doubles (its error then kept in *overflow), for shown_piece
// to settle in balls; its other errors stand, except that after an overflow
// any error is that overflow's (log at 0 is not finite before 1/x fails).
Result<double> double_or_overflow(const PyObj& e, const PyObj& x, const PyObj& at, std::optional<PyErr>* overflow) {
  PyResult v = at_settled(e, x, at);
  if (!v.ok() && is_not_finite_error(v.err())) {
    if (!*overflow) *overflow = std::move(v).err();
    return HUGE_VAL;
  }
  if (!v.ok() && *overflow) return **overflow;
  KO_TRY(PyObj value, std::move(v));
  return value.as_float();
}

}  // namespace

PyResult taylor_polynomial(PyArgs args) {
  KO_TRY(int64_t n, series::int_in_range(args[2], 0, 12, "the degree n must be between 0 and 12"));
  KO_TRY(TypedNumber a, series::finite_typed(args[1], "the centre a must be a finite number"));
  KO_TRY(TypedNumber x1, series::finite_typed(args[3], "the point x1 must be a finite number"));
  const TaylorPoints at = taylor_points(std::move(a), std::move(x1));
  KO_TRY(PyObj e, parse(args[0]));
  KO_TRY(PyObj x, sym_x());
  std::vector<double> coefficients;
  std::vector<PyObj> derivative_values;
  std::vector<sym::Expr> derivatives;
  // The first evaluation that overflowed the doubles.
  std::optional<PyErr> overflow;
  PyObj derivative = e;
  double factorial = 1.0;
  for (int64_t k = 0; k <= n; ++k) {
    if (k > 0) {
      KO_TRY(derivative, sympy("diff", {derivative, x}));
      factorial *= double(k);
    }
    KO_TRY(double value, double_or_overflow(derivative, x, args[1], &overflow));
    coefficients.push_back(value / factorial);
    KO_TRY(sym::Expr d, hw::expr_from_value(derivative));
    derivatives.push_back(std::move(d));
    derivative_values.push_back(derivative);
  }
  KO_TRY(double fx1, double_or_overflow(e, x, args[3], &overflow));
  KO_TRY(sym::Expr f, hw::expr_from_value(e));
  const ExactTaylor exact(derivative_values, args[1], args[3]);
  // The same derivatives at a in balls, each divided by its k!.
  auto make = [&](uint64_t p) -> TaylorPieces {
    TaylorBalls t;
    unsigned long k_factorial = 1;
    for (size_t k = 0; k < derivatives.size(); ++k) {
      if (k > 0) k_factorial *= static_cast<unsigned long>(k);
      BallValue d = ball_value_at(derivatives[k], at.a, p);
      if (!d.ok()) d = exact.derivative_ball(k, p, d.issue());
      if (!d.ok()) return d.issue();
      t.c.push_back(ball_div_ui(d.value(), k_factorial, p));
    }
    BallValue at_x1 = ball_value_at(f, at.x1, p);
    if (!at_x1.ok()) at_x1 = exact.value_ball_at_x1(p, at_x1.issue());
    if (!at_x1.ok()) return at_x1.issue();
    t.fx1 = at_x1.value();
    return t;
  };
  TaylorBallCache cache(make);
  auto settled = settled_value_and_error(cache, at);
  if (!settled.ok()) {
    if (overflow) return unsettled_error(*overflow, settled.issue() == BallIssue::Imprecise);
    return unsettled_refusal(settled.issue());
  }
  const auto [value, error] = settled.value();
  std::vector<PyObj> shown;
  for (size_t k = 0; k < coefficients.size(); ++k) {
    KO_TRY(PyObj c, shown_piece(
                        coefficients[k], cache, [k](const TaylorBalls& t, uint64_t) { return t.c[k]; },
                        [&] { return exact.coefficient_zero(k); }, overflow));
    shown.push_back(std::move(c));
  }
  KO_TRY(PyObj shown_value,
         shown_piece(
             value, cache, [&](const TaylorBalls& t, uint64_t p) { return horner_ball(t.c, at, p); },
             [&] { return exact.polynomial_zero(); }));
  KO_TRY(PyObj shown_fx1, shown_piece(
                              fx1, cache, [](const TaylorBalls& t, uint64_t) { return t.fx1; },
                              [&] { return exact.value_zero_at_x1(); }, overflow));
  KO_TRY(PyObj shown_error,
         shown_piece(
             error, cache, [&](const TaylorBalls& t, uint64_t p) { return error_ball(t, at, p); },
             [&] { return exact.error_zero(); }));
  return dict({{"coefficients", py_list_new(std::move(shown))},
               {"value", std::move(shown_value)},
               {"function_value", std::move(shown_fx1)},
               {"error", std::move(shown_error)}});
}

PyResult residual_taylor_polynomial(const PyObj& inputs, const PyObj& outputs) {
  KO_TRY(PyObj f, item(inputs, "f"));
  KO_TRY(PyObj a_in, item(inputs, "a"));
  KO_TRY(PyObj x1_in, item(inputs, "x1"));
  KO_TRY(PyObj n_in, item(inputs, "n"));
  KO_TRY(PyObj n_obj, py_int(n_in));
  const int64_t n = n_obj.as_int();
  if (n < 0 || n > 12) return PyErr::value("the degree is out of range");
  KO_TRY(TypedNumber a, TypedNumber::of(a_in));
  KO_TRY(TypedNumber x1, TypedNumber::of(x1_in));
  const TaylorPoints at = taylor_points(std::move(a), std::move(x1));
  KO_TRY(sym::Expr e, hw::parse_expr_with_names(f, nullptr));
  // f(x1) where its ball cannot be taken, by exact substitution as the
  // procedure takes it (sqrt(x - 1.1) at 1.1).
  KO_TRY(PyObj fe, parse(f));
  const std::vector<PyObj> f_only{fe};
  const ExactTaylor exact(f_only, a_in, x1_in);
  // One expansion of order n at a gives every f^(k)(a) / k!.
  auto make = [&](uint64_t p) -> TaylorPieces {
    auto jet = sym::sym_taylor_jet_ball(e, sym::BallTaylorSeed{"x", at.a.x(), at.a.typed()}, uint64_t(n), p);
    if (!jet.ok()) return jet.issue();
    BallValue fx1 = ball_value_at(e, at.x1, p);
    if (!fx1.ok()) fx1 = exact.value_ball_at_x1(p, fx1.issue());
    if (!fx1.ok()) return fx1.issue();
    return TaylorBalls{std::move(jet).value(), fx1.value()};
  };
  TaylorBallCache cache(make);
  KO_TRY(PyObj coefficients, item(outputs, "coefficients"));
  KO_TRY(std::vector<PyObj> got, py_iterate(coefficients));
  if (got.size() != size_t(n + 1)) return PyObj::flt(1.0);
  std::vector<PyObj> residuals;
  for (size_t k = 0; k < got.size(); ++k) {
    auto ck = settle_piece(cache, [&](const TaylorBalls& t, uint64_t) { return t.c[k]; });
    if (!ck.ok()) return unsettled_refusal(ck.issue());
    KO_TRY(PyObj r, settled_residual(got[k], PyObj::flt(ck.value()), kSettledTolerance));
    residuals.push_back(std::move(r));
  }
  auto fx1_ref = settle_piece(cache, [](const TaylorBalls& t, uint64_t) { return t.fx1; });
  if (!fx1_ref.ok()) return unsettled_refusal(fx1_ref.issue());
  auto settled = settled_value_and_error(cache, at);
  if (!settled.ok()) return unsettled_refusal(settled.issue());
  const struct {
    const char* key;
    double expected;
  } judged[] = {{"value", settled.value().value},
                {"function_value", fx1_ref.value()},
                {"error", settled.value().error}};
  for (const auto& [key, expected] : judged) {
    KO_TRY(PyObj got_value, item(outputs, key));
    KO_TRY(PyObj r, settled_residual(got_value, PyObj::flt(expected), kSettledTolerance));
    residuals.push_back(std::move(r));
  }
  return max_or_zero(py_tuple_new(std::move(residuals)));
}

}  // namespace ko::calculus
