// The Taylor polynomial of degree n of f(x) about a: exact symbolic
// derivatives evaluated at a at 30 digits, settled at more where those
// cancel ((exp(x) - 1)/x near 0), and divided by k!, then Horner's rule in
// (x1 - a). The value T_n(x1) and the error f(x1) - T_n(x1) are formed in
// balls and settled, since near a the terms of the error cancel down to
// what the doubles of f(x1) and T_n(x1) do not hold (exp(x) about 20 at
// 20.000001). The check takes every coefficient from one Taylor expansion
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
#include "procedures/helpers.h"
#include "procedures/series/series.h"
#include "procedures/series/series_common.h"
#include "procedures/steps.h"
#include "py/containers.h"
#include "py/numeric.h"
#include "py/ops.h"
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

// f (in x) at the double x0, in balls.
sym::EvalResult<Ball, BallIssue> value_ball(const sym::Expr& f, double x0, uint64_t p) {
  sym::EvalResult<sym::BallJet, BallIssue> jet = sym::sym_taylor_jet_ball(f, sym::BallTaylorSeed{"x", x0}, 0, p);
  if (!jet.ok()) return jet.issue();
  return jet.value()[0];
}

// sum of c_k (x1 - a)^k by Horner's rule, the step x1 - a exact.
Ball horner_ball(const std::vector<Ball>& c, double a, double x1, uint64_t p) {
  const Ball h = ball_sub(ball_of_d(x1, p), ball_of_d(a, p), p);
  Ball v = ball_of_si(0, p);
  for (size_t k = c.size(); k-- > 0;) v = ball_add(ball_mul(v, h, p), c[k], p);
  return v;
}

// f(x1) - T_n(x1): exactly 0 at x1 = a, where T_n(a) = f(a) (the balls of
// the two would only hold 0 at every precision).
Ball error_ball(const TaylorBalls& t, double a, double x1, uint64_t p) {
  if (x1 == a) return ball_of_si(0, p);
  return ball_sub(t.fx1, horner_ball(t.c, a, x1, p), p);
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
// not shown as 0). `evaluation` is the error of the evaluation that
// overflowed, which stands where the balls cannot settle the value (log at
// 0 is not finite).
template <class Pick>
PyResult shown_piece(double v, TaylorBallCache& cache, Pick pick, const std::optional<PyErr>& evaluation = {}) {
  const PieceAttempt<Pick> attempt{cache, pick};
  if (std::isfinite(v)) return shown_float(v, attempt);
  sym::BallValue big = settled_ball(attempt);
  if (big.ok()) return output_value(big.value().mid);
  if (evaluation) return unsettled_error(*evaluation, big.issue() == BallIssue::Imprecise);
  return unsettled_refusal(big.issue());
}

struct ValueAndError {
  double value, error;
};

// T_n(x1) and f(x1) - T_n(x1), each settled.
sym::EvalResult<ValueAndError, BallIssue> settled_value_and_error(TaylorBallCache& cache, double a, double x1) {
  auto value = settle_piece(cache, [&](const TaylorBalls& t, uint64_t p) { return horner_ball(t.c, a, x1, p); });
  if (!value.ok()) return value.issue();
  auto error = settle_piece(cache, [&](const TaylorBalls& t, uint64_t p) { return error_ball(t, a, x1, p); });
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
  KO_TRY(double a, series::finite_number(args[1], "the centre a must be a finite number"));
  KO_TRY(double x1, series::finite_number(args[3], "the point x1 must be a finite number"));
  KO_TRY(PyObj e, parse(args[0]));
  KO_TRY(PyObj x, sym_x());
  std::vector<double> coefficients;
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
  }
  KO_TRY(double fx1, double_or_overflow(e, x, args[3], &overflow));
  KO_TRY(sym::Expr f, hw::expr_from_value(e));
  // The same derivatives at a in balls, each divided by its k!.
  auto make = [&](uint64_t p) -> TaylorPieces {
    TaylorBalls t;
    unsigned long k_factorial = 1;
    for (size_t k = 0; k < derivatives.size(); ++k) {
      if (k > 0) k_factorial *= static_cast<unsigned long>(k);
      auto d = value_ball(derivatives[k], a, p);
      if (!d.ok()) return d.issue();
      t.c.push_back(ball_div_ui(d.value(), k_factorial, p));
    }
    auto at_x1 = value_ball(f, x1, p);
    if (!at_x1.ok()) return at_x1.issue();
    t.fx1 = at_x1.value();
    return t;
  };
  TaylorBallCache cache(make);
  auto settled = settled_value_and_error(cache, a, x1);
  if (!settled.ok()) {
    if (overflow) return unsettled_error(*overflow, settled.issue() == BallIssue::Imprecise);
    return unsettled_refusal(settled.issue());
  }
  const auto [value, error] = settled.value();
  std::vector<PyObj> shown;
  for (size_t k = 0; k < coefficients.size(); ++k) {
    KO_TRY(PyObj c,
           shown_piece(coefficients[k], cache, [k](const TaylorBalls& t, uint64_t) { return t.c[k]; }, overflow));
    shown.push_back(std::move(c));
  }
  KO_TRY(PyObj shown_value,
         shown_piece(value, cache, [&](const TaylorBalls& t, uint64_t p) { return horner_ball(t.c, a, x1, p); }));
  KO_TRY(PyObj shown_fx1, shown_piece(fx1, cache, [](const TaylorBalls& t, uint64_t) { return t.fx1; }, overflow));
  KO_TRY(PyObj shown_error,
         shown_piece(error, cache, [&](const TaylorBalls& t, uint64_t p) { return error_ball(t, a, x1, p); }));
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
  KO_TRY(double a, py_to_float(a_in));
  KO_TRY(double x1, py_to_float(x1_in));
  KO_TRY(sym::Expr e, hw::parse_expr_with_names(f, nullptr));
  // One expansion of order n at a gives every f^(k)(a) / k!.
  auto make = [&](uint64_t p) -> TaylorPieces {
    auto jet = sym::sym_taylor_jet_ball(e, sym::BallTaylorSeed{"x", a}, uint64_t(n), p);
    if (!jet.ok()) return jet.issue();
    auto fx1 = value_ball(e, x1, p);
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
  auto settled = settled_value_and_error(cache, a, x1);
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
