#include <gtest/gtest.h>

#include "capability_test_util.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/solve.h"
#include "handwritten/registry.h"
#include "mp/mpf.h"
#include "procedures/check.h"
#include "procedures/derivatives/derivatives.h"
#include "procedures/derivatives/settled_values.h"
#include "procedures/stable_sum.h"
#include "procedures/helpers.h"
#include "procedures/mp_partial.h"
#include "procedures/poly_helpers.h"
#include "procedures/registry.h"
#include "py/containers.h"
#include "py/ops.h"
#include "py/repr.h"
#include "py/sym_bridge.h"
#include "py/work_budget.h"

using namespace ko;
using namespace ko::calculus;

using namespace captest;

namespace {

PyObj poly(const char* text) {
  const PyObj args[] = {py_str_new(text)};
  auto p = hw::call_handwritten("calculus:poly_of", PyArgs(args));
  EXPECT_TRUE(p.ok()) << text;
  return p.ok() ? *p : PyObj();
}

PyObj rational(int64_t n) { return *sym_value_from_rational(mpq_class(n)); }

PyObj dict(std::vector<std::pair<const char*, PyObj>> pairs) {
  std::vector<std::pair<PyObj, PyObj>> items;
  for (auto& [k, v] : pairs) items.emplace_back(py_str_new(k), std::move(v));
  return py_dict_new(std::move(items));
}

PyObj floats(std::vector<double> xs) { return py_float_list_new(xs); }

double residual(PyResult r) {
  EXPECT_TRUE(r.ok());
  return r.ok() ? py_to_float(*r).value() : NAN;
}

// A capability whose answer passes its own check, with one output's value.
struct AcceptedCase {
  const char* key;
  Inputs inputs;
  const char* output;
  double value;
};

void expect_accepted_values(std::span<const AcceptedCase> cases) {
  for (const AcceptedCase& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.output);
    auto out = run(c.key, c.inputs);
    ASSERT_TRUE(accepted(out));
    EXPECT_NEAR(number(out, c.output), c.value, 1e-12 * std::max(1.0, std::fabs(c.value)));
  }
}

}  // namespace

// ---- Shared helpers -------------------------------------------------------------

TEST(ProcedureHelpers, SymbolsAreBuiltOncePerThread) {
  PyObj x1 = *sym_x(), x2 = *sym_x();
  EXPECT_TRUE(py_eq(x1, x2));
  EXPECT_EQ(x1.heap(), x2.heap());
  PyHeap* other = nullptr;
  bool equal = false;
  std::thread([&] {
    PyObj x = *sym_x();
    other = x.heap();
    equal = sym_value_to_str(x) == "x";
  }).join();
  EXPECT_NE(other, x1.heap());
  EXPECT_TRUE(equal);
  EXPECT_EQ(sym_value_to_str(*sym_y()), "y");
  EXPECT_EQ(sym_value_to_str(*sym_t()), "t");
  PyObj names = *names_xy();
  ASSERT_TRUE(names.is(Kind::Tuple));
  ASSERT_EQ(items_of(names).size(), 2u);
  EXPECT_EQ(str_of(items_of(names)[0]), "x");
  EXPECT_EQ(str_of(items_of(names)[1]), "y");
}

TEST(ProcedureHelpers, ApplyPostFunction) {
  PyObj f = py_function_new([](PyArgs a) -> PyResult { return py_mul(a[0], PyObj::flt(3.0)); });
  // post(f, x) = f(x) + 1, or the Str "none" when x is None.
  PyObj post = py_function_new([](PyArgs a) -> PyResult {
    if (a[1].is_none()) return py_str_new("none");
    KO_TRY(PyObj y, py_call(a[0], a.subspan(1, 1)));
    return py_add(y, PyObj::integer(1));
  });
  PyObj g = apply_post_fn(post, f);
  const PyObj two[] = {PyObj::flt(2.0)};
  EXPECT_EQ(py_call(g, two)->as_float(), 7.0);
  EXPECT_EQ(py_call(g, two)->as_float(), 7.0);  // callable again
  EXPECT_EQ(str_of(*py_call(g, {})), "none");
  auto bad = py_call(apply_post_fn(PyObj::integer(3), f), two);
  EXPECT_EQ(bad.err(), PyErr::type("object is not callable"));
}

// ---- Polynomial root helpers -------------------------------------------------------

TEST(PolyHelpers, ExactRationalsAndDoubles) {
  struct Case {
    PyObj x;
    mpq_class q;
  } cases[] = {
      {PyObj::flt(0.1), mpq_class(1, 10)},    {PyObj::integer(2), mpq_class(2)},
      {PyObj::flt(1e-05), mpq_class(1, 100000)}, {py_str_new("0.25"), mpq_class(1, 4)},
      {PyObj::flt(-2.5), mpq_class(-5, 2)},
  };
  for (const Case& c : cases) {
    auto r = exact_rational(c.x);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*sym_value_as_rational(*r), c.q) << py_repr(c.x);
  }
  EXPECT_EQ(exact_rational(PyObj::flt(INFINITY)).err().kind, ErrKind::Value);
  EXPECT_EQ(eval_n30(*sym_value_from_rational(mpq_class(1, 3)))->as_float(), 0.3333333333333333);
  EXPECT_EQ(eval_n30(PyObj::flt(2.5))->as_float(), 2.5);
  EXPECT_EQ(eval_n30(PyObj::flt(INFINITY)).err(), PyErr::value("the result is not finite"));
}

TEST(PolyHelpers, SortedDistinctRootsAndCounts) {
  auto r = sorted_real_roots(poly("x^3 - x^2"));
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(items_of(*r).size(), 2u);
  EXPECT_TRUE(py_eq(items_of(*r)[0], rational(0)));
  EXPECT_TRUE(py_eq(items_of(*r)[1], rational(1)));
  auto s = sorted_real_roots(poly("x^2 - 2"));
  ASSERT_EQ(items_of(*s).size(), 2u);
  EXPECT_EQ(items_of(*s)[0].as_float(), -std::sqrt(2.0));
  EXPECT_EQ(items_of(*s)[1].as_float(), std::sqrt(2.0));

  struct Case {
    const char* p;
    PyObj lo, hi;
    int64_t n;
  } cases[] = {
      {"x^2 - 1", PyObj(), PyObj(), 2},
      {"x^2 - 1", PyObj::flt(-1), PyObj::flt(1), 0},  // roots on the bounds are not inside
      {"x^2 - 1", PyObj::flt(-2), PyObj::flt(2), 2},
      {"(x - 1)^2", PyObj(), PyObj(), 1},
      {"5", PyObj(), PyObj(), 0},
      {"0", PyObj(), PyObj(), -1},
      {"x^2 - 0.01", PyObj::flt(0.1), PyObj::flt(1), 0},  // 0.1 read as 1/10, a root
  };
  for (const Case& c : cases) {
    auto n = count_distinct_real_roots(poly(c.p), c.lo, c.hi);
    ASSERT_TRUE(n.ok()) << c.p;
    EXPECT_EQ(n->as_int(), c.n) << c.p;
  }
}

namespace {

std::vector<std::pair<int64_t, int64_t>> sign_pairs(const PyObj& fp, const PyObj& roots) {
  auto r = classify_critical_points(fp, roots);
  EXPECT_TRUE(r.ok());
  std::vector<std::pair<int64_t, int64_t>> out;
  if (!r.ok()) return out;
  for (const PyObj& t : items_of(*r)) out.emplace_back(items_of(t)[0].as_int(), items_of(t)[1].as_int());
  return out;
}

using Pairs = std::vector<std::pair<int64_t, int64_t>>;

}  // namespace

TEST(PolyHelpers, SignsAroundRoots) {
  EXPECT_EQ(sign_pairs(poly("3x^2 - 3"), py_list_new({rational(-1), rational(1)})), (Pairs{{1, -1}, {-1, 1}}));
  EXPECT_EQ(sign_pairs(poly("3x^2"), py_list_new({rational(0)})), (Pairs{{1, 1}}));
  EXPECT_EQ(classify_critical_points(poly("x"), py_list_new({})).err().kind, ErrKind::Index);
}

// Roots beyond 2^53: a root r and r +- 1 are the same double, so samples
// formed in doubles land on the root itself.
TEST(PolyHelpers, SignsAroundRootsBeyondDoublePrecision) {
  // f' = 3x(x - 2^61): a maximum at 0 and a minimum at 2^61.
  PyObj fp = poly("3x^2 - 6*2^60*x");
  PyObj exact_roots = py_list_new({rational(0), *sym_value_from_rational(mpq_class(mpz_class(1) << 61))});
  EXPECT_EQ(sign_pairs(fp, exact_roots), (Pairs{{1, -1}, {-1, 1}}));
  // The reported doubles classify the same way.
  EXPECT_EQ(sign_pairs(fp, floats({0.0, std::ldexp(1.0, 61)})), (Pairs{{1, -1}, {-1, 1}}));
  // Irrational roots +-sqrt(3) * 10^20 known only as doubles, about 1.4e4
  // short of the true roots: one unit beyond them is still short.
  PyObj wide = poly("x^2 - 3*10^40");
  auto roots = sorted_real_roots(wide);
  ASSERT_TRUE(roots.ok());
  EXPECT_EQ(sign_pairs(wide, *roots), (Pairs{{1, -1}, {-1, 1}}));
}

TEST(PolyHelpers, ValuesAndRootResiduals) {
  EXPECT_EQ(poly_value_at(poly("x^2"), PyObj::flt(0.1))->as_float(), 0.01);
  EXPECT_DOUBLE_EQ(residual(poly_root_residual(poly("x - 1"), PyObj::flt(1.5))), 0.5 / 2.5 - 1e-12);
  EXPECT_EQ(residual(poly_root_residual(poly("x^2 - 2"), PyObj::flt(std::sqrt(2.0)))), 0.0);
  EXPECT_EQ(poly_root_residual(poly("x - 1"), rational(1)).err().kind, ErrKind::Type);
}

// ---- Numeric partial derivative -----------------------------------------------------

TEST(MpPartial, OrdersPointsAndPrecision) {
  const uint64_t before = mp_get_prec();
  auto partial = [](const char* e, PyObj names, PyObj point, std::vector<int64_t> orders) {
    std::vector<PyObj> os;
    for (int64_t o : orders) os.push_back(PyObj::integer(o));
    return mp_partial_at(py_str_new(e), std::move(names), std::move(point), py_tuple_new(std::move(os)));
  };
  PyObj xy = *names_xy();
  EXPECT_EQ(py_to_float(*partial("x^2*y", xy, floats({3, 2}), {1, 0})).value(), 12.0);
  EXPECT_EQ(py_to_float(*partial("x^2*y", xy, floats({3, 2}), {0, 1})).value(), 9.0);
  EXPECT_EQ(py_to_float(*partial("x^2*y", xy, py_tuple_new({PyObj::flt(3), PyObj::flt(2)}), {0, 1})).value(), 9.0);
  auto value = partial("x/y", xy, floats({1, 3}), {0, 0});
  ASSERT_TRUE(value.ok());
  EXPECT_TRUE(value->is(Kind::Mpf));  // computed at 103 bits
  EXPECT_EQ(py_to_float(*value).value(), 1.0 / 3.0);
  PyObj xyz = py_tuple_new({py_str_new("x"), py_str_new("y"), py_str_new("z")});
  EXPECT_EQ(py_to_float(*partial("x^3*z + y", xyz, floats({2, 5, 7}), {2, 0, 0})).value(), 84.0);
  EXPECT_EQ(mp_get_prec(), before);
  EXPECT_EQ(partial("x*y", xy, floats({1, 2}), {1, 0, 0}).err(),
            PyErr::type("diff(): the orders do not match the point"));
  EXPECT_EQ(mp_get_prec(), before);
  EXPECT_EQ(partial("x*w", xy, floats({1, 2}), {1, 0}).err().kind, ErrKind::Value);
  EXPECT_EQ(mp_get_prec(), before);
}

// ---- Derivatives at a point ---------------------------------------------------------

TEST(PointDerivatives, WorkedExamples) {
  auto d = run("derivative_at_point", {{"f", txt("x^3 - 2x")}, {"a", num(2)}});
  ASSERT_TRUE(accepted(d));
  EXPECT_EQ(number(d, "derivative"), 10.0);
  EXPECT_EQ(output(d, "derivative_expression").text(), "3*x^2 - 2");
  auto d2 = run("second_derivative_at_point", {{"f", txt("x^4 - 3x^2")}, {"a", num(1)}});
  ASSERT_TRUE(accepted(d2));
  EXPECT_EQ(number(d2, "second_derivative"), 6.0);
  auto d4 = run("nth_derivative_at_point", {{"f", txt("sin(2x)")}, {"n", TypedInput::integer(4)}, {"a", num(1)}});
  ASSERT_TRUE(accepted(d4));
  EXPECT_DOUBLE_EQ(number(d4, "nth_derivative"), 16 * std::sin(2.0));
  EXPECT_EQ(output(d4, "nth_derivative_expression").text(), "16*sin(2*x)");
  // A constant has every derivative 0; order 1 and 2 agree with the other two.
  auto c = run("nth_derivative_at_point", {{"f", txt("5")}, {"n", TypedInput::integer(12)}, {"a", num(1)}});
  ASSERT_TRUE(accepted(c));
  EXPECT_EQ(number(c, "nth_derivative"), 0.0);
  auto n1 = run("nth_derivative_at_point", {{"f", txt("x^3 - 2x")}, {"n", TypedInput::integer(1)}, {"a", num(2)}});
  EXPECT_EQ(number(n1, "nth_derivative"), 10.0);
}

TEST(PointDerivatives, ChecksAcceptOneSidedDerivativesWhereFIsNotSmooth) {
  // f finite at a but not smooth there: the one-sided derivative is verified
  // from the side where f is real. Smooth rows pin that nothing else moved.
  const AcceptedCase cases[] = {
      {"tangent_line", {{"f", txt("x^1.5")}, {"a", num(0)}}, "slope", 0.0},
      {"velocity_acceleration", {{"s", txt("t^2.5")}, {"t0", num(0)}}, "acceleration", 0.0},
      {"derivative_at_point", {{"f", txt("x*sqrt(x)")}, {"a", num(0)}}, "derivative", 0.0},
      {"taylor_polynomial",
       {{"f", txt("sqrt(x)")}, {"a", num(4)}, {"n", TypedInput::integer(3)}, {"x1", num(0)}},
       "value",
       0.625},
      {"second_derivative_at_point", {{"f", txt("x^2.5 + x^2")}, {"a", num(0)}}, "second_derivative", 2.0},
      {"numerical_derivative",
       {{"f", txt("x^1.5")}, {"a", num(0)}, {"h", num(0.01)}, {"method", txt("forward")}},
       "approximation",
       0.1},
      {"tangent_line", {{"f", txt("x^2 + 1")}, {"a", num(2)}}, "slope", 4.0},
      {"velocity_acceleration", {{"s", txt("t^3 - 6t^2 + 9t")}, {"t0", num(2)}}, "acceleration", 0.0},
      {"derivative_at_point", {{"f", txt("x*sqrt(x)")}, {"a", num(4)}}, "derivative", 3.0},
  };
  expect_accepted_values(cases);
  // Where the one-sided quotients do not settle (x^1.1 creeps to 0 as h^0.1),
  // the answer is withheld in plain words.
  expect_refusal(run("derivative_at_point", {{"f", txt("x^1.1")}, {"a", num(0)}}), "the answer could not be verified");
}

TEST(RangeRefusals, ValuesBeyondDoublesAreRefusedInWords) {
  // Values that do not fit a double, are not real, or keep no digit are
  // refusals that say so, never internal failures: a finite value past the
  // largest double is "too large", named (a critical point of 6.2e2345 too;
  // a line that meets a curve only at 1e600 encloses nothing with it).
  struct Case {
    const char* key;
    Inputs inputs;
    const char* refusal;
  };
  const char* c40 = "x^3 - 3*1234567890123456789012345678901234567890^60*x^2";
  const char* kMeetOnce = "the curves meet in fewer than two points, so they enclose no bounded region";
  const Case cases[] = {
      {"extrema_on_interval", {{"f", txt("x^3")}, {"a", num(1)}, {"b", num(1e308)}},
       "the absolute maximum is too large for double precision"},
      // A field with no real value on the rectangle or box is refused before
      // its curl or divergence is looked at.
      {"greens_theorem",
       {{"P", txt("log(-y)")}, {"Q", txt("x")}, {"a", num(0)}, {"b", num(1)}, {"c", num(1)}, {"d", num(2)}},
       "the expression is not defined there (ValueError)"},
      // A curvature of 1.9e-322, whose radius is 5.3e321.
      {"curvature", {{"f", txt("x^2")}, {"a", num(-1.1e107)}},
       "the radius of curvature is too large for double precision"},
      {"critical_points_classify", {{"f", txt(c40)}}, "the second critical point is too large for double precision"},
      {"normal_line", {{"f", txt("x")}, {"a", num(1e308)}}, "the intercept is too large for double precision"},
      {"tangent_line", {{"f", txt("sin(x)")}, {"a", num(1e19)}},
       "the intercept would lose every digit of f(a) to rounding (f'(a)*a is too large)"},
      // x_1 = 1e320, halved twice.
      {"newton_method", {{"f", txt("x^2 - 2")}, {"x0", num(1e-320)}, {"n", TypedInput::integer(3)}},
       "x_n is too large for double precision"},
      // Values that overflow, and ends whose distance overflows.
      {"right_riemann_sum", {{"f", txt("x^3")}, {"a", num(0)}, {"b", num(1e99)}, {"n", TypedInput::integer(4)}},
       "the Riemann sum is too large for double precision"},
      {"right_riemann_sum", {{"f", txt("x^2")}, {"a", num(2)}, {"b", num(1e308)}, {"n", TypedInput::integer(4)}},
       "the Riemann sum is too large for double precision"},
      {"left_riemann_sum", {{"f", txt("sin(x)")}, {"a", num(-1e308)}, {"b", num(1e308)}, {"n", TypedInput::integer(4)}},
       "the interval length b - a is too large for double precision"},
      {"mean_value_theorem", {{"f", txt("x^3")}, {"a", num(0)}, {"b", num(1e308)}},
       "the secant slope is too large for double precision"},
      {"linear_approximation", {{"f", txt("sqrt(x)")}, {"a", num(1e-300)}, {"x1", num(1e200)}},
       "L(x1) is too large for double precision"},
      // L(x1) = 1.55e308 and f(x1) = -1.69e308 apart by more than the doubles hold.
      {"linear_approximation", {{"f", txt("-x^2")}, {"a", num(5e153)}, {"x1", num(-1.3e154)}},
       "the error f(x1) - L(x1) is too large for double precision"},
      {"average_rate_of_change", {{"f", txt("log(x)")}, {"a", num(5e-324)}, {"b", num(1e-320)}},
       "the average rate is too large for double precision"},
      {"taylor_polynomial", {{"f", txt("exp(x)")}, {"a", num(0)}, {"n", TypedInput::integer(3)}, {"x1", num(-1e308)}},
       "T_n(x1) is too large for double precision"},
      // One meeting point, beyond the doubles (1e600 - x = 0).
      {"area_enclosed_curves", {{"f", txt("1e300^2")}, {"g", txt("x")}}, kMeetOnce},
      {"area_enclosed_curves", {{"f", txt("2e300^3")}, {"g", txt("x")}}, kMeetOnce},
      // A polynomial integrand whose exact integral is not real.
      {"triple_integral_box",
       {{"f", txt("log(-1)")}, {"x0", num(0)}, {"x1", num(1)}, {"y0", num(0)}, {"y1", num(2)}, {"z0", num(0)},
        {"z1", num(3)}},
       "the expression is not real there"},
      {"divergence_theorem_box",
       {{"P", txt("log(-1)*x")}, {"Q", txt("y")}, {"R", txt("z")}, {"x0", num(0)}, {"x1", num(1)}, {"y0", num(0)},
        {"y1", num(2)}, {"z0", num(0)}, {"z1", num(3)}},
       "the expression is not defined there (ValueError)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    expect_refusal(run(c.key, c.inputs), c.refusal);
  }
}

TEST(RangeRefusals, LargeButRepresentableAnswersPassTheirChecks) {
  // Where the plain formula would overflow or its replay round, the answer
  // is still given: a scaled curvature, a tangent intercept within its
  // rounding, roots of coefficients far beyond the double range.
  const AcceptedCase cases[] = {
      {"curvature", {{"f", txt("x^20")}, {"a", num(1e6)}}, "curvature", 4.75e-236},
      {"curvature", {{"f", txt("x^2")}, {"a", num(0)}}, "curvature", 2.0},
      {"tangent_line", {{"f", txt("sin(x)")}, {"a", num(1e8)}}, "slope", std::cos(1e8)},
      // Values at a point that 30 digits cannot hold: 1/a is near 10^300
      // (mpmath at 700 digits).
      {"tangent_line", {{"f", txt("x*sin(1/x)")}, {"a", num(1e-300)}}, "slope", -7.595057955924016e+299},
      {"tangent_line", {{"f", txt("x*sin(1/x)")}, {"a", num(1e-300)}}, "intercept", 0.75950579559240162},
      {"linear_approximation", {{"f", txt("x*sin(1/x)")}, {"a", num(1e-300)}, {"x1", num(2e-300)}}, "approximation",
       -0.75950579559240162},
      {"extrema_on_interval", {{"f", txt("x^3")}, {"a", num(1)}, {"b", num(2)}}, "absolute_max", 8.0},
      {"newton_method", {{"f", txt("x^2 - 2")}, {"x0", num(1)}, {"n", TypedInput::integer(6)}}, "x_n",
       std::sqrt(2.0)},
      // Values within the doubles whose plain formula or check overflows on
      // the way: an end value f(b), a difference b - a, a step m * (x1 - a).
      {"mean_value_theorem", {{"f", txt("x^2")}, {"a", num(0)}, {"b", num(0.7e308)}}, "secant_slope", 0.7e308},
      {"mean_value_theorem", {{"f", txt("x^2")}, {"a", num(-1e308)}, {"b", num(1e308)}}, "secant_slope", 0},
      {"average_rate_of_change", {{"f", txt("x")}, {"a", num(-1e308)}, {"b", num(1e308)}}, "average_rate", 1.0},
      {"average_rate_of_change", {{"f", txt("1")}, {"a", num(1e308)}, {"b", num(-1e308)}}, "average_rate", 0.0},
      {"linear_approximation", {{"f", txt("x^2")}, {"a", num(1e154)}, {"x1", num(2)}}, "approximation",
       -1.0000000000000002e+308},
      // h * (sin(h) + sin(2h) + sin(3h) + sin(10^308)) with h = 1e308 / 4: the
      // last node is the end as typed, 10^308, not the double beside it (400
      // digits in decimals, pi by Machin's formula).
      {"right_riemann_sum", {{"f", txt("sin(x)")}, {"a", num(0)}, {"b", num(1e308)}, {"n", TypedInput::integer(4)}},
       "approximation", -1.3893172184337936e+307},
  };
  expect_accepted_values(cases);
  auto mvt = run("mean_value_theorem", {{"f", txt("x^2")}, {"a", num(0)}, {"b", num(1e308)}});
  ASSERT_TRUE(accepted(mvt));
  EXPECT_EQ(numbers(mvt, "c_values"), std::vector<double>{5e307});
  // The checks that now judge these still fail a nudged answer.
  PyObj wide = dict({{"f", py_str_new("x^2")}, {"a", PyObj::flt(0)}, {"b", PyObj::flt(1e308)}});
  EXPECT_EQ(residual(residual_mean_value_theorem(
                wide, dict({{"secant_slope", PyObj::flt(1e308)}, {"c_values", floats({5e307})}}))),
            0.0);
  EXPECT_GT(residual(residual_mean_value_theorem(
                wide, dict({{"secant_slope", PyObj::flt(1.00000001e308)}, {"c_values", floats({5e307})}}))),
            1e-9);
  PyObj across = dict({{"f", py_str_new("x")}, {"a", PyObj::flt(-1e308)}, {"b", PyObj::flt(1e308)}});
  EXPECT_GT(residual(residual_average_rate_of_change(
                across,
                dict({{"average_rate", PyObj::flt(1.0000001)}, {"fa", PyObj::flt(-1e308)}, {"fb", PyObj::flt(1e308)}}))),
            1e-9);
  PyObj far = dict({{"f", py_str_new("x^2")}, {"a", PyObj::flt(1e154)}, {"x1", PyObj::flt(2)}});
  EXPECT_GT(residual(residual_linear_approximation(
                far, dict({{"slope", PyObj::flt(2e154)},
                           {"approximation", PyObj::flt(-1.0000001e308)},
                           {"error", PyObj::flt(1.0000000000000002e308)}}))),
            1e-9);
  auto roots = run("critical_points_classify", {{"f", txt("(12345678901234567890*x - 98765432109876543211)^64")}});
  ASSERT_TRUE(accepted(roots));
  EXPECT_NEAR(numbers(roots, "critical_points").at(0), 98765432109876543211.0 / 12345678901234567890.0, 1e-15);
}

// Below the normal doubles a value reads 0 or keeps only some of its digits
// (e^x at -740 is 4.2e-322 for 4.19e-322...): where the output asked for
// reads 0 as a double, the answer is refused in its words with its size
// (from mpmath), however the value was reached.
TEST(RangeRefusals, ValuesBelowTheDoublesAreRefusedNotShownAsZero) {
  struct Case {
    const char* key;
    Inputs inputs;
    const char* refusal;
  };
  const std::string small = ", too small for double precision";
  const Case cases[] = {
      {"derivative_at_point", {{"f", txt("exp(x)")}, {"a", num(-800)}}, "the derivative is about 3.7e-348"},
      // sech(cosh(9))^2 sinh(9), sech(711)^2, -e^800 / (1 + e^800)^2.
      {"derivative_at_point", {{"f", txt("tanh(cosh(x))")}, {"a", num(9)}}, "the derivative is about 1.2e-3515"},
      {"derivative_at_point", {{"f", txt("tanh(x)")}, {"a", num(711)}}, "the derivative is about 1.1e-617"},
      {"derivative_at_point", {{"f", txt("1/(1 + exp(x))")}, {"a", num(800)}}, "the derivative is about -3.7e-348"},
      {"second_derivative_at_point", {{"f", txt("exp(x)")}, {"a", num(-800)}}, "the second derivative is about 3.7e-348"},
      {"nth_derivative_at_point", {{"f", txt("exp(2*x)")}, {"n", TypedInput::integer(5)}, {"a", num(-400)}},
       "the n-th derivative is about 1.2e-346"},
      {"tangent_line", {{"f", txt("exp(x)")}, {"a", num(-800)}}, "the slope is about 3.7e-348"},
      // Beside an intercept of 1, the slope is still the output asked for.
      {"tangent_line", {{"f", txt("1 + exp(x)")}, {"a", num(-800)}}, "the slope is about 3.7e-348"},
      {"linear_approximation", {{"f", txt("exp(x)")}, {"a", num(-800)}, {"x1", num(-799)}}, "L(x1) is about 7.3e-348"},
      {"average_rate_of_change", {{"f", txt("exp(x)")}, {"a", num(-800)}, {"b", num(-799)}},
       "the average rate is about 6.3e-348"},
      // (e^-799 - e^-800) / 1, beside f(a) and f(b) near 1.
      {"average_rate_of_change", {{"f", txt("1 + exp(x)")}, {"a", num(-800)}, {"b", num(-799)}},
       "the average rate is about 6.3e-348"},
      {"velocity_acceleration", {{"s", txt("exp(t)")}, {"t0", num(-800)}}, "the velocity is about 3.7e-348"},
      {"ftc_derivative", {{"f", txt("exp(t)")}, {"a", num(0)}, {"g", txt("x")}, {"x0", num(-800)}},
       "the derivative is about 3.7e-348"},
      {"implicit_derivative", {{"F", txt("y = exp(x)")}, {"p", vec({-800, 0})}}, "dy/dx is about 3.7e-348"},
      // -e^-x / sinh(x).
      {"implicit_derivative", {{"F", txt("sinh(x)*y = cosh(x)")}, {"p", vec({720, 1})}}, "dy/dx is about -8.3e-626"},
      {"numerical_derivative", {{"f", txt("exp(x)")}, {"a", num(-800)}, {"h", num(0.1)}, {"method", txt("central")}},
       "the difference quotient is about 3.7e-348"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + std::get<std::string>(c.inputs[0].second.v));
    expect_refusal(run(c.key, c.inputs), c.refusal + small);
  }
  const struct {
    const char* key;
    Inputs inputs;
    const char* refusal;
  } too_large[] = {
      // Its radius, e^800, refuses it before its curvature, e^-800, is shown.
      {"curvature", {{"f", txt("exp(x)")}, {"a", num(-800)}}, "the radius of curvature is too large for double precision"},
      {"curvature", {{"f", txt("exp(x)")}, {"a", num(-740)}}, "the radius of curvature is too large for double precision"},
      // The normal of a tangent as flat as e^-800 is as steep as e^800.
      {"normal_line", {{"f", txt("exp(x)")}, {"a", num(-800)}},
       "the tangent is horizontal there, or so nearly that the normal slope -1/f'(a) is too large for double precision"},
      {"normal_line", {{"f", txt("exp(-50*x^2)")}, {"a", num(3.9)}},
       "the tangent is horizontal there, or so nearly that the normal slope -1/f'(a) is too large for double precision"},
      // An F_y that is not 0 below the doubles (e^-800 at y = -800) leaves the
      // tangent steep, not vertical: dy/dx = e^800 is past the largest double.
      {"implicit_derivative", {{"F", txt("x = exp(y)")}, {"p", vec({0, -800})}}, "dy/dx is too large for double precision"},
  };
  for (const auto& c : too_large) {
    SCOPED_TRACE(c.key);
    expect_refusal(run(c.key, c.inputs), c.refusal);
  }
}

// A value that a double holds in part, a subnormal, is shown as its nearest
// double with a note of its size, asked for or not; one that reads 0 beside
// the output asked for is shown as 0 with its note (from mpmath), never
// hiding the others.
TEST(RangeRefusals, ValuesBelowTheDoublesAreShownWithANote) {
  const NotedCase cases[] = {
      // e^-740, 3 (1e-160)^2, ((2e-320)^2 - (1e-320)^2) / 1e-320.
      {"derivative_at_point", {{"f", txt("exp(x)")}, {"a", num(-740)}}, "derivative", 4.2e-322,
       "the derivative is about 4.2e-322"},
      {"derivative_at_point", {{"f", txt("x^3")}, {"a", num(1e-160)}}, "derivative", 3e-320,
       "the derivative is about 3.0e-320"},
      {"average_rate_of_change", {{"f", txt("x^2")}, {"a", num(1e-320)}, {"b", num(2e-320)}}, "average_rate", 3e-320,
       "the average rate is about 3.0e-320"},
      {"ftc_derivative", {{"f", txt("exp(t)")}, {"a", num(0)}, {"g", txt("x - 700")}, {"x0", num(-40)}}, "derivative",
       4.2e-322, "the derivative is about 4.2e-322"},
      // f(1) - f'(1) * 1 is e^-800 itself.
      {"tangent_line", {{"f", txt("x + exp(-800)")}, {"a", num(1)}}, "intercept", 0.0,
       "the intercept is about 3.7e-348"},
      // -1/1e308, a subnormal shown with the digits that read back.
      {"normal_line", {{"f", txt("1e308*x")}, {"a", num(0.5)}}, "slope", -1e-308, "the slope is about -1.0e-308"},
      // f'(a) = -1e320 is past the doubles, its normal slope a^2 below them;
      // the check settles -1/f'(a) in balls.
      {"normal_line", {{"f", txt("1/x")}, {"a", num(1e-160)}}, "slope", 1e-320, "the slope is about 1.0e-320"},
      // f(a) + a / f'(a) = 1/2 + e^-800 - 1/2.
      {"normal_line", {{"f", txt("1 - x + exp(-800)")}, {"a", num(0.5)}}, "intercept", 0.0,
       "the intercept is about 3.7e-348"},
      {"linear_approximation", {{"f", txt("exp(x)")}, {"a", num(0)}, {"x1", num(-800)}}, "actual", 0.0,
       "f(x1) is about 3.7e-348"},
      // L(0) = a + a^2 - (1 + 2a) a = -a^2.
      {"linear_approximation", {{"f", txt("x + x^2")}, {"a", num(1e-160)}, {"x1", num(0)}}, "approximation", -1e-320,
       "L(x1) is about -1.0e-320"},
      // f(x1) - L(x1) = x1^2 = 1e-320.
      {"linear_approximation", {{"f", txt("x^2 + 1")}, {"a", num(0)}, {"x1", num(1e-160)}}, "error", 1e-320,
       "the error f(x1) - L(x1) is about 1.0e-320"},
      // pi * 1e-320 reads 3.142e-320 as its nearest double.
      {"average_rate_of_change", {{"f", txt("pi*x")}, {"a", num(0)}, {"b", num(1e-320)}}, "fb", 3.142e-320,
       "f(b) is about 3.1e-320"},
      // (-800)^-800 = 800^-800: the balls cannot take a negative base, its
      // 30-digit value tells it from 0.
      {"average_rate_of_change", {{"f", txt("x^x")}, {"a", num(-800)}, {"b", num(1)}}, "fa", 0.0,
       "f(a) is about 3.4e-2323"},
      {"velocity_acceleration", {{"s", txt("t + exp(-t)/2")}, {"t0", num(800)}}, "acceleration", 0.0,
       "the acceleration is about 1.8e-348"},
      {"velocity_acceleration", {{"s", txt("t^2/2 + exp(-800)")}, {"t0", num(0)}}, "position", 0.0,
       "the position is about 3.7e-348"},
  };
  for (const NotedCase& c : cases) expect_noted(c);
}

// A value that is 0 stays 0 (a constant's derivative, a point on an axis),
// and a value below the doubles that only feeds another (f(a) of a line
// through x = 1e-320, f' of x^2 there, e^-800 times g' = 1e300) refuses
// nothing. Values from mpmath.
TEST(RangeRefusals, ZerosAndTinyIntermediatesStillAnswer) {
  const AcceptedCase cases[] = {
      {"derivative_at_point", {{"f", txt("5")}, {"a", num(-800)}}, "derivative", 0.0},
      {"derivative_at_point", {{"f", txt("x^2")}, {"a", num(0)}}, "derivative", 0.0},
      {"nth_derivative_at_point", {{"f", txt("x^3")}, {"n", TypedInput::integer(4)}, {"a", num(-800)}}, "nth_derivative",
       0.0},
      {"tangent_line", {{"f", txt("x^2")}, {"a", num(0)}}, "intercept", 0.0},
      {"normal_line", {{"f", txt("x^2 + 1")}, {"a", num(1)}}, "intercept", 2.5},
      {"linear_approximation", {{"f", txt("x")}, {"a", num(1e-320)}, {"x1", num(1)}}, "approximation", 1.0},
      {"linear_approximation", {{"f", txt("x")}, {"a", num(1e-320)}, {"x1", num(1)}}, "error", 0.0},
      {"linear_approximation", {{"f", txt("exp(x)")}, {"a", num(2)}, {"x1", num(2)}}, "error", 0.0},
      {"average_rate_of_change", {{"f", txt("5")}, {"a", num(-800)}, {"b", num(-799)}}, "average_rate", 0.0},
      {"curvature", {{"f", txt("x^2")}, {"a", num(1e-320)}}, "curvature", 2.0},
      {"curvature", {{"f", txt("3*x + 1")}, {"a", num(-800)}}, "curvature", 0.0},
      {"velocity_acceleration", {{"s", txt("3*t")}, {"t0", num(0)}}, "acceleration", 0.0},
      {"velocity_acceleration", {{"s", txt("t^2")}, {"t0", num(0)}}, "position", 0.0},
      {"ftc_derivative", {{"f", txt("exp(t)")}, {"a", num(0)}, {"g", txt("1e300*(x - 1) - 800")}, {"x0", num(1)}},
       "derivative", 3.667874584177687e-48},
      {"ftc_derivative", {{"f", txt("sin(t)")}, {"a", num(0)}, {"g", txt("x")}, {"x0", num(0)}}, "derivative", 0.0},
      {"implicit_derivative", {{"F", txt("y = 3")}, {"p", vec({-800, 3})}}, "dy_dx", 0.0},
      {"implicit_derivative", {{"F", txt("exp(x)*y - exp(x) = 0")}, {"p", vec({-800, 1})}}, "dy_dx", 0.0},
      // Zeros of pi and e, whose balls hold 0 at every precision: exact.
      {"derivative_at_point", {{"f", txt("sin(pi*x)")}, {"a", num(0.5)}}, "derivative", 0.0},
      {"tangent_line", {{"f", txt("exp(x)")}, {"a", num(1)}}, "intercept", 0.0},
      {"average_rate_of_change", {{"f", txt("sin(pi*x)")}, {"a", num(0)}, {"b", num(1)}}, "average_rate", 0.0},
      {"linear_approximation", {{"f", txt("exp(x)")}, {"a", num(1)}, {"x1", num(0)}}, "approximation", 0.0},
      {"ftc_derivative", {{"f", txt("sin(pi*t)")}, {"a", num(0)}, {"g", txt("x")}, {"x0", num(1)}}, "derivative", 0.0},
      // Just above them every digit is kept.
      {"derivative_at_point", {{"f", txt("exp(x)")}, {"a", num(-700)}}, "derivative", 9.85967654375977e-305},
  };
  for (const AcceptedCase& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.output);
    auto out = run(c.key, c.inputs);
    ASSERT_TRUE(accepted(out));
    EXPECT_EQ(number(out, c.output), c.value);
  }
}

TEST(PointDerivatives, RefusalsAndTheirOrder) {
  // f must be defined at a before anything is differentiated.
  expect_refusal(run("derivative_at_point", {{"f", txt("log(x)")}, {"a", num(-1)}}), "the expression is not real there");
  expect_refusal(run("second_derivative_at_point", {{"f", txt("sqrt(x)")}, {"a", num(-4)}}),
                 "the expression is not real there");
  // sqrt is defined at 0, its derivative is not.
  expect_refusal(run("derivative_at_point", {{"f", txt("sqrt(x)")}, {"a", num(0)}}),
                 "the expression is not defined there (ZeroDivisionError)");
  expect_refusal(run("derivative_at_point", {{"f", txt("t^2")}, {"a", num(0)}}),
                 "unknown name 't' (this capability uses x)");
  // The order is checked before the text is read.
  for (int64_t n : {0, 13}) {
    const PyObj args[] = {py_str_new("x^^"), PyObj::integer(n), PyObj::flt(1)};
    EXPECT_EQ(nth_derivative_at_point(args).err(), PyErr::value("the order n must be between 1 and 12")) << n;
  }
}

// Repeated differentiation of nested functions grows fast; it ends in a
// refusal at the symbolic layer's size bound, within the work ceiling.
TEST(PointDerivatives, NestedFunctionsStayBounded) {
  const uint64_t before = ko::work_budget().counter;
  auto three = run("nth_derivative_at_point",
                   {{"f", txt("tan(tan(tan(x)))")}, {"n", TypedInput::integer(12)}, {"a", num(0.5)}});
  EXPECT_TRUE(accepted(three));
  auto four = run("nth_derivative_at_point",
                  {{"f", txt("tan(tan(tan(tan(x))))")}, {"n", TypedInput::integer(12)}, {"a", num(0.1)}});
  expect_refusal(four, "the expression is too complex to differentiate");
  auto deep = run("nth_derivative_at_point", {{"f", txt("tan(tan(tan(tan(tan(tan(tan(tan(x))))))))")},
                                              {"n", TypedInput::integer(12)},
                                              {"a", num(0.1)}});
  expect_refusal(deep, "the expression is too complex to differentiate");
  // Each of the three ends at or below the ceiling.
  EXPECT_LE(ko::work_budget().counter - before, 3 * ko::kSolveWorkCeiling);
}

TEST(PointDerivatives, ChecksRejectWrongValues) {
  PyObj in = dict({{"f", py_str_new("x^3 - 2x")}, {"a", PyObj::flt(2)}, {"n", PyObj::integer(1)}});
  EXPECT_EQ(residual(residual_derivative_at_point(in, dict({{"derivative", PyObj::flt(10)}}))), 0.0);
  EXPECT_GT(residual(residual_derivative_at_point(in, dict({{"derivative", PyObj::flt(10.001)}}))), 1e-9);
  EXPECT_GT(residual(residual_nth_derivative_at_point(in, dict({{"nth_derivative", PyObj::flt(9)}}))), 1e-9);
}

// Where doubles lose the digits a check judges (cancellation near 0, a
// function that saturates or overflows inside, a large argument) the checks
// settle their reference in balls; the derivative of an integral takes f at
// the exact g(x0). Expected values: mpmath at 60 digits.
TEST(PointDerivatives, ChecksKeepTheDigitsTheirQuestionNeeds) {
  const char* cancels = "(1 - cos(x))/x^2";
  const AcceptedCase cases[] = {
      {"second_derivative_at_point", {{"f", txt(cancels)}, {"a", num(0.01)}}, "second_derivative",
       -0.08333166667410713},
      {"second_derivative_at_point", {{"f", txt(cancels)}, {"a", num(1e-3)}}, "second_derivative",
       -0.0833333166666674},
      {"second_derivative_at_point", {{"f", txt(cancels)}, {"a", num(1e-4)}}, "second_derivative",
       -0.08333333316666666},
      {"second_derivative_at_point", {{"f", txt(cancels)}, {"a", num(1e-6)}}, "second_derivative",
       -0.08333333333331666},
      {"derivative_at_point", {{"f", txt("(exp(x) - 1)/x")}, {"a", num(1e-4)}}, "derivative", 0.5000333345833667},
      {"derivative_at_point", {{"f", txt("(exp(x) - 1)/x")}, {"a", num(1e-6)}}, "derivative", 0.5000003333334583},
      {"derivative_at_point", {{"f", txt("sin(x^x)")}, {"a", num(9)}}, "derivative", 899905285.6377591},
      {"normal_line", {{"f", txt("tanh(x)")}, {"a", num(9)}}, "slope", -16414992.784332632},
      {"normal_line", {{"f", txt("tanh(x)")}, {"a", num(10)}}, "slope", -121291299.35244757},
      {"curvature", {{"f", txt("tanh(1230)")}, {"a", num(0)}}, "curvature", 0.0},
      // tanh'' at 30 is about 7e-26 out of terms near 1 in its 30-digit form.
      {"curvature", {{"f", txt("tanh(x)")}, {"a", num(30)}}, "curvature", 7.0052086101572162708e-26},
      {"curvature", {{"f", txt("tanh(x)")}, {"a", num(30)}}, "radius_of_curvature", 1.4275092372696053546e+25},
      {"velocity_acceleration", {{"s", txt("tanh(t)")}, {"t0", num(30)}}, "acceleration", -7.0052086101572162708e-26},
      {"ftc_derivative", {{"f", txt("sin(t)")}, {"a", num(0)}, {"g", txt("x^2")}, {"x0", num(1e19)}}, "derivative",
       6660588689981591790.5},
      // f at an end of its domain, where its derivative is infinite but it
      // is not: asin(1) = pi/2, acos(-1) = pi.
      {"ftc_derivative", {{"f", txt("asin(t)")}, {"a", num(0)}, {"g", txt("1/x")}, {"x0", num(1)}}, "derivative",
       -M_PI / 2},
      {"ftc_derivative", {{"f", txt("acos(t)")}, {"a", num(0)}, {"g", txt("x")}, {"x0", num(-1)}}, "derivative", M_PI},
      // 0^0 = 1 at g(x0) = 0, as the engine reads it: t^t up to (x^2 - 1)^2.
      {"ftc_derivative", {{"f", txt("t^t")}, {"a", num(0)}, {"g", txt("x^4 - 2x^2 + 1")}, {"x0", num(1)}}, "derivative",
       0.0},
      {"ftc_derivative", {{"f", txt("t^t")}, {"a", num(1)}, {"g", txt("3x")}, {"x0", num(0)}}, "derivative", 3.0},
  };
  expect_accepted_values(cases);
  // Where the balls cannot settle within their cap, the answer is withheld in
  // words about the point: cosh^2 - sinh^2 cancels some 290000 bits at 1e5.
  expect_refusal(run("derivative_at_point", {{"f", txt("cosh(x)^2 - sinh(x)^2")}, {"a", num(1e5)}}),
                 "the value cannot be verified at this point");
}

// A power of more than 1024 factors, which (x^64)^64 reads as, has its jet
// in balls like any other: the checks settle the derivative there instead of
// falling back on a finite difference in doubles, which cannot tell 4096
// from its noise. Each value to the last digit (GMP and MPFR at 512 bits),
// and a value a part in 1e8 off fails.
TEST(PointDerivatives, PowersOfManyFactorsAreJudgedInTheirOwnDigits) {
  const Inputs nested = {{"f", txt("(x^64)^64")}, {"a", num(1)}};
  expect_outcomes({
      {"x^4096 at 1", run("derivative_at_point", nested), "", {{"derivative", 4096.0}}},
      {"x^4096 at -1", run("derivative_at_point", {{"f", txt("(x^64)^64")}, {"a", num(-1)}}), "", {{"derivative", -4096.0}}},
      {"x^262144 at 1", run("derivative_at_point", {{"f", txt("((x^64)^64)^64")}, {"a", num(1)}}), "",
       {{"derivative", 262144.0}}},
      {"x^4096 at 1.001", run("derivative_at_point", {{"f", txt("(x^64)^64")}, {"a", num(1.001)}}), "",
       {{"derivative", 245418.45954409262}}},
      {"(x^2 + 1)^2048 at 0.5", run("derivative_at_point", {{"f", txt("((x^2+1)^32)^64")}, {"a", num(0.5)}}), "",
       {{"derivative", 4.8542996332666338e+201}}},
      {"sin(x)^4096 at 1.5", run("derivative_at_point", {{"f", txt("(sin(x)^64)^64")}, {"a", num(1.5)}}), "",
       {{"derivative", 0.010032583911948608}}},
      {"second derivative", run("second_derivative_at_point", nested), "", {{"second_derivative", 16773120.0}}},
      {"third derivative",
       run("nth_derivative_at_point", {{"f", txt("(x^64)^64")}, {"n", TypedInput::integer(3)}, {"a", num(1)}}), "",
       {{"nth_derivative", 68669153280.0}}},
  });
  PyObj in = dict({{"f", py_str_new("(x^64)^64")}, {"a", PyObj::flt(1)}});
  EXPECT_GT(residual(residual_derivative_at_point(in, dict({{"derivative", PyObj::flt(4096 * (1 + 1e-8))}}))), 1e-9);
}

// The same checks still fail a nudged answer: the right value moved by 1e-8
// of max(1, |value|), the scale the checks compare on, or the value the
// double rounding of g(x0) gave.
TEST(PointDerivatives, SettledChecksRejectNudgedValues) {
  using Residual = PyResult (*)(const PyObj&, const PyObj&);
  auto nudge = [](double v) { return v + 1e-8 * std::max(1.0, std::fabs(v)); };
  struct Case {
    Residual verify;
    const char* f;
    double a;
    const char* key;
    double nudged;
  } cases[] = {
      {residual_second_derivative_at_point, "(1 - cos(x))/x^2", 1e-6, "second_derivative",
       nudge(-0.08333333333331666)},
      {residual_derivative_at_point, "(exp(x) - 1)/x", 1e-6, "derivative", nudge(0.5000003333334583)},
      {residual_derivative_at_point, "tanh(x)", 711, "derivative", nudge(0.0)},
      {residual_derivative_at_point, "sin(x^x)", 9, "derivative", nudge(899905285.6377591)},
      {residual_curvature, "tanh(1230)", 0, "curvature", nudge(0.0)},
      // A small curvature is judged in its own digits.
      {residual_curvature, "tanh(x)", 30, "curvature", 7.0052086101572162708e-26 * (1 + 1e-8)},
      {residual_derivative_at_point, "tanh(x)", 30, "derivative", 3.5026043050786081354e-26 * (1 + 1e-8)},
      {residual_second_derivative_at_point, "tanh(x)", 30, "second_derivative",
       -7.0052086101572162708e-26 * (1 + 1e-8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.f);
    PyObj in = dict({{"f", py_str_new(c.f)}, {"a", PyObj::flt(c.a)}});
    EXPECT_GT(residual(c.verify(in, dict({{c.key, PyObj::flt(c.nudged)}}))), 1e-9);
  }
  PyObj normal_in = dict({{"f", py_str_new("tanh(x)")}, {"a", PyObj::flt(9)}});
  const double slope = nudge(-16414992.784332632);
  EXPECT_GT(residual(residual_normal_line(normal_in, dict({{"slope", PyObj::flt(slope)},
                                                             {"intercept", PyObj::flt(0.999999969540041 - slope * 9)},
                                                             {"y0", PyObj::flt(0.999999969540041)}}))),
            1e-9);
  PyObj ftc_in = dict({{"f", py_str_new("sin(t)")},
                       {"a", PyObj::flt(0)},
                       {"g", py_str_new("x^2")},
                       {"x0", PyObj::flt(1e19)}});
  EXPECT_GT(residual(residual_ftc_derivative(ftc_in, dict({{"derivative", PyObj::flt(1.962547154081357e19)}}))), 1e-9);
}

// ---- Curvature and motion -------------------------------------------------------------

TEST(CurvatureMotion, ValuesAndTheMissingRadius) {
  auto k = run("curvature", {{"f", txt("x^2")}, {"a", num(0)}});
  ASSERT_TRUE(accepted(k));
  EXPECT_EQ(number(k, "curvature"), 2.0);
  EXPECT_EQ(number(k, "radius_of_curvature"), 0.5);
  auto s = run("curvature", {{"f", txt("sin(x)")}, {"a", num(M_PI / 2)}});
  ASSERT_TRUE(accepted(s));
  EXPECT_DOUBLE_EQ(number(s, "curvature"), 1.0);
  auto line = run("curvature", {{"f", txt("3x + 1")}, {"a", num(2)}});
  ASSERT_TRUE(accepted(line));
  ASSERT_EQ(line.values.size(), 1u);
  EXPECT_EQ(number(line, "curvature"), 0.0);

  auto v = run("velocity_acceleration", {{"s", txt("t^3 - 6t^2 + 9t")}, {"t0", num(2)}});
  ASSERT_TRUE(accepted(v));
  EXPECT_EQ(number(v, "velocity"), -3.0);
  EXPECT_EQ(number(v, "acceleration"), 0.0);
  EXPECT_EQ(number(v, "speed"), 3.0);
  EXPECT_EQ(number(v, "position"), 2.0);
  expect_refusal(run("velocity_acceleration", {{"s", txt("x^2")}, {"t0", num(1)}}),
                 "unknown name 'x' (this capability uses t)");
  expect_refusal(run("velocity_acceleration", {{"s", txt("log(t)")}, {"t0", num(0)}}), "the result is not finite");
  PyObj in = dict({{"s", py_str_new("t^2")}, {"t0", PyObj::flt(1)}});
  EXPECT_GT(residual(residual_velocity_acceleration(
                in, dict({{"velocity", PyObj::flt(2)}, {"acceleration", PyObj::flt(3)}}))),
            1e-9);
}

// The curvature and its radius formed in balls and rounded once: f'' past
// the largest double on the way does not stop them (sqrt(x) at 1e-310 has
// f'' = -2.5e464 and the curvature 2), nor f'^2 (log(x) at 1e-300), and the
// quotient is the nearest double where doubles were a unit off (sqrt(x) at
// 1e-200 gave 2.0000000000000004, sin(x) at pi/3 0.6196773353931867).
// Values by MPFR at 300 bits from the closed-form derivatives at the double a.
TEST(CurvatureMotion, CurvaturesPastTheDoublesOnTheWay) {
  struct Case {
    const char* f;
    double a, curvature, radius;
  } cases[] = {
      {"sqrt(x)", 1e-310, 2, 0.5},
      {"sqrt(x)", 1e-200, 2, 0.5},
      {"x^(1/3)", 1e-200, 1.2926608140191303e-66, 7.7359813893546315e+65},
      {"log(x)", 1e-300, 1e-300, 9.999999999999999e+299},
      {"sin(x)", 1.0471975511965979, 0.6196773353931868, 1.6137430609197567},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.f) + " at " + std::to_string(c.a));
    auto out = run("curvature", {{"f", txt(c.f)}, {"a", num(c.a)}});
    ASSERT_TRUE(accepted(out));
    EXPECT_EQ(number(out, "curvature"), c.curvature);
    EXPECT_EQ(number(out, "radius_of_curvature"), c.radius);
    // The check settles its own curvature from f's Taylor jet: a value moved
    // by 1e-8 of itself does not pass.
    const Judged j = judge("curvature", {{"f", py_str_new(c.f)}, {"a", PyObj::flt(c.a)}}, "curvature", 1 + 1e-8);
    EXPECT_LE(j.residual, kAcceptResidual);
    EXPECT_GT(j.nudged, kAcceptResidual);
  }
  // A curvature below the normal doubles beside a radius within them.
  expect_noted({"curvature", {{"f", txt("log(x)")}, {"a", num(1e-308)}}, "curvature", 9.9999999999999991e-309,
                "the curvature is about 1.0e-308"});
}

// ---- Lines ---------------------------------------------------------------------------------

TEST(Lines, TangentEquationTexts) {
  struct Case {
    const char* f;
    double a;
    const char* equation;
  } cases[] = {
      {"x^2 + 1", 2, "y = 4*x - 3"},
      {"sin(x)", 0, "y = 1*x + 0"},
      {"x^3", -2, "y = 12*x + 16"},
      {"sqrt(x)", 4, "y = 0.25*x + 1"},
      {"log(x)", 3, "y = 0.333333333333*x + 0.0986122886681"},
      {"x/1000000", 0, "y = 1e-06*x + 0"},
      {"3000000000000*x - 2000000000000", 5, "y = 3e+12*x - 2e+12"},
      {"1 - 2x", 0, "y = -2*x + 1"},
  };
  for (const Case& c : cases) {
    auto t = run("tangent_line", {{"f", txt(c.f)}, {"a", num(c.a)}});
    ASSERT_TRUE(accepted(t)) << c.f;
    EXPECT_EQ(output(t, "equation").text(), c.equation);
  }
}

TEST(Lines, NormalLineAndItsRefusal) {
  auto n = run("normal_line", {{"f", txt("x^2")}, {"a", num(1)}});
  ASSERT_TRUE(accepted(n));
  EXPECT_EQ(number(n, "slope"), -0.5);
  EXPECT_EQ(number(n, "intercept"), 1.5);
  const std::string horizontal = "the tangent is horizontal there, so the normal line is vertical (x = a) and has no slope";
  expect_refusal(run("normal_line", {{"f", txt("x^2")}, {"a", num(0)}}), horizontal);
  // |f'(a)| = 1e-12 exactly is not horizontal.
  auto steep = run("normal_line", {{"f", txt("x/1000000000000")}, {"a", num(0)}});
  ASSERT_TRUE(accepted(steep));
  EXPECT_EQ(number(steep, "slope"), -1e12);
  // f(a) is evaluated before anything else.
  expect_refusal(run("normal_line", {{"f", txt("log(x)")}, {"a", num(-1)}}), "the expression is not real there");
  PyObj in = dict({{"f", py_str_new("x^2")}, {"a", PyObj::flt(1)}});
  EXPECT_GT(residual(residual_normal_line(
                in, dict({{"slope", PyObj::flt(0.5)}, {"intercept", PyObj::flt(0.5)}, {"y0", PyObj::flt(1)}}))),
            1e-9);
}

TEST(Lines, LinearApproximation) {
  auto l = run("linear_approximation", {{"f", txt("x^3")}, {"a", num(2)}, {"x1", num(2.1)}});
  ASSERT_TRUE(accepted(l));
  EXPECT_EQ(number(l, "approximation"), 8 + 12 * (2.1 - 2));  // 9.200000000000001
  EXPECT_EQ(number(l, "slope"), 12.0);
  auto same = run("linear_approximation", {{"f", txt("sqrt(x)")}, {"a", num(4)}, {"x1", num(4)}});
  ASSERT_TRUE(accepted(same));
  EXPECT_EQ(number(same, "error"), 0.0);
  // x1 outside the domain ends the procedure though L(x1) exists.
  expect_refusal(run("linear_approximation", {{"f", txt("log(x)")}, {"a", num(1)}, {"x1", num(-1)}}),
                 "the expression is not real there");
}

// A sum is kept in doubles only while its terms' sizes stay within 512
// times its own; a settled value is judged digit by digit; a ball outcome
// becomes the words of an answer or of a check.
TEST(SettledValues, PlainSumsAndWords) {
  struct SumCase {
    double sum;
    std::vector<double> terms;
    std::optional<double> kept;
  } sums[] = {
      {3, {1, 2}, 3},
      {0, {0, 0}, 0},
      {1, {256.5, 255.5}, 1},
      {1, {257, 256}, std::nullopt},
      {1e-10, {1, 1 - 1e-10}, std::nullopt},
      {0, {1, 1}, std::nullopt},
      {INFINITY, {1e308, 1e308}, std::nullopt},
  };
  for (const SumCase& c : sums) {
    std::optional<double> got = c.terms.size() == 2 ? stable_sum(c.sum, {c.terms[0], c.terms[1]}) : std::nullopt;
    EXPECT_EQ(got, c.kept) << c.sum;
  }
  using Settled = sym::EvalResult<double, sym::BallIssue>;
  auto output = [](const sym::BallValue& v) {
    return settled_output([&](uint64_t) { return v; }, [] { return false; }, "the error of the approximation");
  };
  EXPECT_EQ(output(sym::BallIssue::Imprecise).err().msg,
            "the error of the approximation cannot be computed reliably at this point");
  EXPECT_EQ(output(sym::BallIssue::Pole).err().msg, "the expression is not defined there (ZeroDivisionError)");
  EXPECT_EQ(settled_reference(Settled(sym::BallIssue::Imprecise)).err().msg,
            "the value cannot be verified at this point");
  EXPECT_EQ(output(ball_of_d(-0.5, 128))->as_float(), -0.5);
  // Past the doubles the settled value itself is handed on, for the answer
  // to word.
  BigFloat huge = BigFloat::from_si(1, 128);
  mpfr_mul_2ui(huge.get(), huge.get(), 2000, MPFR_RNDN);
  EXPECT_TRUE(is_beyond_doubles(*output(ball_of(huge, 128))));
}

// Outputs made of nearby values (an error f(x1) - L(x1) far below f(x1), a
// secant between close points, an intercept far below f(a)) keep every
// digit: each row is the double nearest mpmath's value at 600 bits of the
// same formula at the exact input doubles.
TEST(Lines, CancellingOutputsKeepEveryDigit) {
  struct Case {
    const char* key;
    Inputs inputs;
    const char* output;
    double value;
  } cases[] = {
      {"linear_approximation", {{"f", txt("x^2")}, {"a", num(1e8)}, {"x1", num(100000001)}}, "error", 1.0},
      {"linear_approximation", {{"f", txt("exp(x)")}, {"a", num(20)}, {"x1", num(20.000001)}}, "error",
       0.00024258267906451016},
      {"linear_approximation", {{"f", txt("sqrt(x)")}, {"a", num(4)}, {"x1", num(4.1)}}, "error",
       -0.00015432686834130558},
      {"linear_approximation", {{"f", txt("sin(x)")}, {"a", num(1e-8)}, {"x1", num(2e-8)}}, "error",
       -6.666666666666667e-25},
      // L(x1) = -(a - 1)^2 where f(a) and f'(a)(x1 - a) are both near 2e-10.
      {"linear_approximation", {{"f", txt("x^2 - 1")}, {"a", num(1.0000000001)}, {"x1", num(1)}}, "approximation",
       -1.0000001654807488e-20},
      {"linear_approximation", {{"f", txt("x^2 - 1")}, {"a", num(1.0000000001)}, {"x1", num(1)}}, "error",
       1.0000001654807488e-20},
      // A line is its own linearization: exactly 0, not a rounding.
      {"linear_approximation", {{"f", txt("2x + 1")}, {"a", num(1)}, {"x1", num(1.0000001)}}, "error", 0.0},
      {"average_rate_of_change", {{"f", txt("x^2")}, {"a", num(1)}, {"b", num(1.00000001)}}, "average_rate",
       2.00000001},
      {"average_rate_of_change", {{"f", txt("exp(x)")}, {"a", num(10)}, {"b", num(10.00000001)}}, "average_rate",
       22026.465904939054},
      {"average_rate_of_change", {{"f", txt("exp(x)")}, {"a", num(30)}, {"b", num(30.00000001)}}, "average_rate",
       10686474634956.84},
      // The end values themselves cancel past 30 digits: cosh^2 - sinh^2 is 1.
      {"average_rate_of_change", {{"f", txt("cosh(x)^2 - sinh(x)^2")}, {"a", num(30)}, {"b", num(31)}}, "fa", 1.0},
      // e^a (1 - a) and 1/a - a^3 at a = 1 + 1e-10: terms near 1 or 2.7.
      {"tangent_line", {{"f", txt("exp(x)")}, {"a", num(1.0000000001)}}, "intercept", -2.7182820536425203e-10},
      {"normal_line", {{"f", txt("1/x")}, {"a", num(1.0000000001)}}, "intercept", -4.000000331161484e-10},
      // log(a) + a^2 near its root: terms near 0.43.
      {"normal_line", {{"f", txt("log(x)")}, {"a", num(0.6529186404192)}}, "intercept", -1.337255170884544e-14},
      // f'(2.5) = -4.8e-134: a steep normal, not a horizontal tangent.
      {"normal_line", {{"f", txt("exp(-50*x^2)")}, {"a", num(2.5)}}, "slope", 2.0849017126622488e+133},
      {"normal_line", {{"f", txt("exp(-50*x^2)")}, {"a", num(2.5)}}, "intercept", -5.212254281655622e+133},
      {"normal_line", {{"f", txt("sin(x)")}, {"a", num(1.5707963267948966)}}, "slope", -1.633123935319537e+16},
      // The exact slope at the typed decimals: 2.00000001 and 300.000000030000000001.
      {"mean_value_theorem", {{"f", txt("x^2")}, {"a", num(1)}, {"b", num(1.00000001)}}, "secant_slope", 2.00000001},
      {"mean_value_theorem", {{"f", txt("x^3")}, {"a", num(10)}, {"b", num(10.000000001)}}, "secant_slope",
       300.00000003},
      // End values just above the normal doubles: the secant from the exact
      // ones.
      {"average_rate_of_change", {{"f", txt("pi*x")}, {"a", num(0)}, {"b", num(1e-300)}}, "average_rate", M_PI},
      // Values the balls cannot take (a negative base to an integer power)
      // are judged by the 30-digit evaluation.
      {"average_rate_of_change", {{"f", txt("x^x")}, {"a", num(1)}, {"b", num(-2)}}, "average_rate", 0.25},
      {"linear_approximation", {{"f", txt("x^x")}, {"a", num(1)}, {"x1", num(-2)}}, "error", 2.25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.output);
    auto out = run(c.key, c.inputs);
    ASSERT_TRUE(accepted(out));
    EXPECT_NEAR(number(out, c.output), c.value, 1e-15 * std::fabs(c.value));
  }
}

// Outputs made of two terms that do not cancel are rounded once, not
// formed from f(a) and f'(a) as rounded: each is the double nearest the
// exact value (exact rationals and 50-digit decimals), where the doubles
// gave ln 3 - 1 seven units off and 2.1^3 - L(2.1) three.
TEST(Lines, TwoTermOutputsAreRoundedOnce) {
  const struct {
    const char* key;
    Inputs inputs;
    const char* output;
    double value;
  } cases[] = {
      {"tangent_line", {{"f", txt("log(x)")}, {"a", num(3)}}, "intercept", 0.09861228866810968},
      {"tangent_line", {{"f", txt("x^(1/3)")}, {"a", num(1e-300)}}, "intercept", 6.666666666666667e-101},
      {"linear_approximation", {{"f", txt("x^3")}, {"a", num(2)}, {"x1", num(2.1)}}, "error", 0.06100000000000011},
      {"linear_approximation", {{"f", txt("exp(x)")}, {"a", num(1)}, {"x1", num(0.1)}}, "approximation",
       0.27182818284590454},
      {"linear_approximation", {{"f", txt("x^3")}, {"a", num(3)}, {"x1", num(2.1)}}, "approximation",
       2.7000000000000024},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.output);
    auto out = run(c.key, c.inputs);
    ASSERT_TRUE(accepted(out));
    EXPECT_EQ(number(out, c.output), c.value);
  }
}

// The checks judge those outputs digit by digit: the right answer passes,
// and the answer the doubles gave (or the right one moved by 1e-8 of
// itself) does not.
TEST(Lines, SettledChecksRejectRoundedCombinations) {
  using Residual = PyResult (*)(const PyObj&, const PyObj&);
  using Pairs = std::vector<std::pair<const char*, double>>;
  auto numbers_dict = [](const Pairs& pairs) {
    std::vector<std::pair<const char*, PyObj>> items;
    for (const auto& [k, v] : pairs) items.emplace_back(k, PyObj::flt(v));
    return dict(std::move(items));
  };
  struct Case {
    Residual verify;
    const char* f;
    Pairs inputs;
    Pairs outputs;
    const char* key;
    double wrong;
  } cases[] = {
      {residual_linear_approximation, "x^2", {{"a", 1e8}, {"x1", 100000001}},
       {{"approximation", 1.00000002e16}, {"actual", 1.00000002e16}, {"error", 1}, {"slope", 2e8}}, "error", 0.0},
      {residual_linear_approximation, "exp(x)", {{"a", 20}, {"x1", 20.000001}},
       {{"approximation", 485165680.57498616},
        {"actual", 485165680.57522875},
        {"error", 0.00024258267906451016},
        {"slope", 485165195.4097903}},
       "error", 0.00024259090423583984},
      {residual_linear_approximation, "x^2 - 1", {{"a", 1.0000000001}, {"x1", 1}},
       {{"approximation", -1.0000001654807488e-20},
        {"actual", 0},
        {"error", 1.0000001654807488e-20},
        {"slope", 2.0000000002}},
       "approximation", -1.0000019069700832e-20},
      {residual_average_rate_of_change, "x^2", {{"a", 1}, {"b", 1.00000001}},
       {{"average_rate", 2.00000001}, {"fa", 1}, {"fb", 1.0000000199999999}}, "average_rate", 2.0},
      {residual_average_rate_of_change, "exp(x)", {{"a", 10}, {"b", 10.00000001}},
       {{"average_rate", 22026.465904939054}, {"fa", 22026.465794806718}, {"fb", 22026.466015071393}},
       "average_rate", 22026.465736566304},
      // An end value is judged too, not taken on trust.
      {residual_average_rate_of_change, "x^2", {{"a", 1}, {"b", 3}},
       {{"average_rate", 4}, {"fa", 1}, {"fb", 9}}, "fa", 1 + 1e-8},
      {residual_tangent_line, "exp(x)", {{"a", 1.0000000001}},
       {{"slope", 2.7182818287308734}, {"intercept", -2.7182820536425203e-10}, {"y0", 2.7182818287308734}},
       "intercept", -2.718283376168529e-10},
      {residual_normal_line, "log(x)", {{"a", 0.6529186404192}},
       {{"slope", -0.6529186404192}, {"intercept", -1.337255170884544e-14}, {"y0", -0.42630275100687}}, "intercept",
       -1.3378187446733136e-14},
      {residual_normal_line, "exp(-50*x^2)", {{"a", 2.5}},
       {{"slope", 2.0849017126622488e+133}, {"intercept", -5.212254281655622e+133}, {"y0", 1.918555668934785e-136}},
       "intercept", -5.212254281655622e+133 * (1 + 1e-8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.f) + " " + c.key);
    PyObj in = numbers_dict(c.inputs);
    ASSERT_TRUE(py_setitem(in, py_str_new("f"), py_str_new(c.f)).ok());
    PyObj right = numbers_dict(c.outputs);
    EXPECT_LE(residual(c.verify(in, right)), 1e-9);
    ASSERT_TRUE(py_setitem(right, py_str_new(c.key), PyObj::flt(c.wrong)).ok());
    EXPECT_GT(residual(c.verify(in, right)), 1e-9);
  }
}

// An intercept beside a slope below the normal doubles is formed from the
// slope's settled value, not from its double: 1/x at 1e160 has the slope
// -1e-320, which keeps a few digits, and the intercept 2/a = 2e-160 to the
// last digit; at 1e300 the slope -1e-600, which no double holds and which
// the answer is asked for, refuses it, but its intercept is 2e-300, not
// f(a) = 1e-300. The check forms its line from f's own jet, so the
// intercepts the doubles gave do not pass.
TEST(Lines, InterceptsBesideSlopesBelowTheDoubles) {
  struct Case {
    double a, intercept, from_doubles;
  } cases[] = {
      {1e300, 2e-300, 1e-300},
      {1e160, 2e-160, 1.999988867182683e-160},
  };
  expect_refusal(run("tangent_line", {{"f", txt("1/x")}, {"a", num(1e300)}}),
                 "the slope is about -1.0e-600, too small for double precision");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a);
    if (c.a < 1e200) {
      auto out = run("tangent_line", {{"f", txt("1/x")}, {"a", num(c.a)}});
      ASSERT_TRUE(accepted(out));
      EXPECT_EQ(number(out, "intercept"), c.intercept);
    }
    const PyInputs in = {{"f", py_str_new("1/x")}, {"a", PyObj::flt(c.a)}};
    const Judged j = judge("tangent_line", in, "intercept", c.from_doubles / c.intercept);
    EXPECT_LE(j.residual, kAcceptResidual);
    EXPECT_GT(j.nudged, kAcceptResidual);
  }
}

// The line checks judge a small slope in its own digits, as they do the
// intercept: e^(-30x) at 1 has the slope -2.8e-12 (mpmath), and one moved by
// 1e-8 of itself is caught.
TEST(Lines, SmallSlopesAreJudgedInTheirOwnDigits) {
  const double slope = -2.8072868906520526e-12, intercept = 2.900863120340454e-12, y0 = 9.357622968840175e-14;
  PyObj in = dict({{"f", py_str_new("exp(-30*x)")}, {"a", PyObj::flt(1)}, {"x1", PyObj::flt(1.5)}});
  auto tangent = [&](double m) {
    return dict({{"slope", PyObj::flt(m)}, {"intercept", PyObj::flt(intercept)}, {"y0", PyObj::flt(y0)}});
  };
  EXPECT_LE(residual(residual_tangent_line(in, tangent(slope))), 1e-9);
  EXPECT_GT(residual(residual_tangent_line(in, tangent(slope * (1 + 1e-8)))), 1e-9);
  auto out = run("linear_approximation", {{"f", txt("exp(-30*x)")}, {"a", num(1)}, {"x1", num(1.5)}});
  ASSERT_TRUE(accepted(out));
  EXPECT_NEAR(number(out, "slope"), slope, 1e-15 * std::fabs(slope));
}

// The normal line is refused as vertical only where f'(a) is exactly 0, and
// where -1/f'(a) is beyond the doubles in words that say so.
TEST(Lines, NormalLineRefusedOnlyWhereItsSlopeIsNoNumber) {
  const std::string horizontal =
      "the tangent is horizontal there, so the normal line is vertical (x = a) and has no slope";
  const std::string nearly =
      "the tangent is horizontal there, or so nearly that the normal slope -1/f'(a) is too large for double precision";
  struct Case {
    const char* f;
    double a;
    const std::string& refusal;
  } cases[] = {
      {"x^3", 0, horizontal},
      {"cos(x)", 0, horizontal},
      {"x^1.5", 0, horizontal},
      // No ball proves pi cos(pi x) at 0.5 is 0, exact arithmetic does.
      {"sin(pi*x)", 0.5, horizontal},
      {"1 + exp(-50*x^2)", 3.9, nearly},    // f'(a) = -2.0e-328, below the normal doubles
      {"1 + exp(-500*x^2)", 2, nearly},     // f'(a) = -5.2e-866, below every double
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.f);
    expect_refusal(run("normal_line", {{"f", txt(c.f)}, {"a", num(c.a)}}), c.refusal);
  }
}

// ---- Implicit derivative ----------------------------------------------------------------------

namespace {
NativeOutcome implicit(const std::string& F, std::vector<double> p) {
  return run("implicit_derivative", {{"F", TypedInput::text(F)}, {"p", TypedInput::vector(std::move(p))}});
}
}  // namespace

TEST(ImplicitDerivative, SlopesAndRefusals) {
  struct Case {
    const char* F;
    std::vector<double> p;
    double slope;
  } solved[] = {
      {"x^2 + y^2 = 25", {3, 4}, -0.75},
      {"x^3 + y^3 = 9", {1, 2}, -0.25},
      {"y = x^2", {2, 4}, 4.0},
      {"(x + y)^2 = 49", {3, 4}, -1.0},
  };
  for (const Case& c : solved) {
    auto out = implicit(c.F, c.p);
    ASSERT_TRUE(accepted(out)) << c.F;
    EXPECT_EQ(out.check, 0.0) << c.F;
    EXPECT_EQ(number(out, "dy_dx"), c.slope) << c.F;
  }
  const std::string one_equation = "write the curve as one equation, e.g. x^2 + y^2 = 25";
  const std::string vertical = "F_y = 0 at this point: the tangent is vertical (dy/dx is undefined)";
  expect_refusal(implicit("x^2 + y^2 - 25", {3, 4}), one_equation);
  expect_refusal(implicit("x = y = 1", {1, 1}), one_equation);
  expect_refusal(implicit("x^2 + y^2 = 25", {1, 1}), "the point (1, 1) is not on the curve");
  expect_refusal(implicit("x^2 + y^2 = 25", {5, 0}), vertical);
  expect_refusal(implicit("y^3 = x", {0, 0}), vertical);
  // The tolerance is relative to the largest term (25 here).
  EXPECT_TRUE(accepted(implicit("x^2 + y^2 = 25", {3, 4 + 1e-9})));
  expect_refusal(implicit("x^2 + y^2 = 25", {3, 4 + 1e-8}), "the point (3, 4) is not on the curve");
  expect_refusal(implicit("x^2 + y^2 = 25", {3, 4, 0}), "unpack");
  const PyObj not_text[] = {PyObj::integer(3), floats({3, 4})};
  EXPECT_EQ(implicit_derivative(not_text).err(), PyErr::value(one_equation));
}

// A slope that is what is left of a cancellation (1 - tanh(30)^2) keeps its
// digits, and a steep one is a slope, not a vertical tangent: F_y is
// compared with 0, not with F_x. The check judges a tiny slope in its own
// digits. Values from mpmath at 50 digits.
TEST(ImplicitDerivative, SlopesSettledAtTheirOwnScale) {
  struct Case {
    const char* F;
    std::vector<double> p;
    double slope;
  } cases[] = {
      {"tanh(x) + y = 1", {30, 0}, -3.502604305078608e-26},
      {"y + 1e13*x = 0", {0, 0}, -1e13},
      {"x*y = 1", {1e-6, 1e6}, -1e12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.F);
    auto out = implicit(c.F, c.p);
    ASSERT_TRUE(accepted(out));
    EXPECT_NEAR(number(out, "dy_dx"), c.slope, 1e-15 * std::fabs(c.slope));
  }
  const PyObj in = dict({{"F", py_str_new("tanh(x) + y = 1")}, {"p", floats({30, 0})}});
  EXPECT_LE(residual(residual_implicit_derivative(in, dict({{"dy_dx", PyObj::flt(-3.502604305078608e-26)}}))), 1e-9);
  EXPECT_GT(residual(residual_implicit_derivative(in, dict({{"dy_dx", PyObj::flt(-3.502601583749184e-26)}}))), 1e-9);
}

// Terms beyond the doubles (e^710 is 2.2e308): the point is tested on the
// curve with the 30-digit values themselves and the slope settled in balls.
// Where even those cannot hold a term (e^(1e154)), the refusal says so.
TEST(ImplicitDerivative, TermsBeyondTheDoubles) {
  struct Case {
    const char* F;
    std::vector<double> p;
    double slope;
  } cases[] = {
      {"exp(x)*y - exp(x) = 0", {710, 1}, 0.0},
      {"y*exp(x) = 2*exp(x)", {710, 2}, 0.0},
      {"x^2*y = 3*x^2", {1e160, 3}, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.F);
    auto out = implicit(c.F, c.p);
    ASSERT_TRUE(accepted(out));
    EXPECT_EQ(number(out, "dy_dx"), c.slope);
  }
  expect_refusal(implicit("exp(x)*y = 1", {710, 1}), "the point (710, 1) is not on the curve");
  expect_refusal(implicit("exp(x)*y = exp(x)", {1e154, 1}), "an intermediate value is too large for the arithmetic used");
  // A true infinity keeps its words.
  expect_refusal(implicit("log(x) + y = 0", {0, 1}), "the result is not finite");
}

// The check differentiates the sides it was given, so an equation whose
// sides each read within the reader's limits passes its check even when the
// two joined as one text would not read.
TEST(ImplicitDerivative, LongEquationsPassTheirCheck) {
  std::string lhs = "x";
  for (int i = 1; i < 40; ++i) lhs += " + x";
  const PyObj joined[] = {py_str_new("(" + lhs + ") - (y)"), *names_xy()};
  EXPECT_EQ(hw::call_handwritten("calculus:parse_expr", PyArgs(joined)).err(), PyErr::value("the expression is too complex"));
  auto many = implicit(lhs + " = y", {0, 0});
  ASSERT_TRUE(accepted(many));
  EXPECT_EQ(number(many, "dy_dx"), 40.0);

  const std::string nested = std::string(147, '(') + "x" + std::string(147, ')') + " = y";
  ASSERT_LE(nested.size(), 300u);
  auto deep = implicit(nested, {2, 2});
  ASSERT_TRUE(accepted(deep));
  EXPECT_EQ(number(deep, "dy_dx"), 1.0);
}

// ---- Rates -----------------------------------------------------------------------------------

TEST(Rates, AverageRateOfChange) {
  auto r = run("average_rate_of_change", {{"f", txt("sin(x)")}, {"a", num(0)}, {"b", num(M_PI / 2)}});
  ASSERT_TRUE(accepted(r));
  EXPECT_EQ(number(r, "average_rate"), 0.6366197723675814);
  auto swapped = run("average_rate_of_change", {{"f", txt("x^2")}, {"a", num(3)}, {"b", num(1)}});
  ASSERT_TRUE(accepted(swapped));
  EXPECT_EQ(number(swapped, "average_rate"), 4.0);
  EXPECT_EQ(number(swapped, "fa"), 9.0);
  // Equal points are refused before the text is read.
  expect_refusal(run("average_rate_of_change", {{"f", txt("x^^")}, {"a", num(2)}, {"b", num(2)}}),
                 "the two points must differ");
  PyObj in = dict({{"f", py_str_new("x^2")}, {"a", PyObj::flt(1)}, {"b", PyObj::flt(3)}});
  EXPECT_GT(residual(residual_average_rate_of_change(
                in, dict({{"average_rate", PyObj::flt(4)}, {"fa", PyObj::flt(1)}, {"fb", PyObj::flt(10)}}))),
            1e-9);
}

TEST(Rates, DerivativeOfAnIntegral) {
  const uint64_t before = mp_get_prec();
  auto d = run("ftc_derivative", {{"f", txt("sin(t)")}, {"a", num(0)}, {"g", txt("x^2")}, {"x0", num(1)}});
  ASSERT_TRUE(accepted(d));
  EXPECT_EQ(number(d, "derivative"), 1.682941969615793);
  EXPECT_EQ(mp_get_prec(), before);
  for (double a : {1.0, 2.0, 10.0}) {  // the lower limit bounds continuity only
    auto e = run("ftc_derivative", {{"f", txt("t^2 + 1")}, {"a", num(a)}, {"g", txt("3x")}, {"x0", num(2)}});
    ASSERT_TRUE(accepted(e));
    EXPECT_EQ(number(e, "derivative"), 111.0);
  }
  expect_refusal(run("ftc_derivative", {{"f", txt("1/t")}, {"a", num(1)}, {"g", txt("x")}, {"x0", num(-1)}}),
                 "the function is not continuous (or not real) on the whole interval [-1, 1]");
  expect_refusal(run("ftc_derivative", {{"f", txt("x^2")}, {"a", num(1)}, {"g", txt("x")}, {"x0", num(2)}}),
                 "unknown name 'x' (this capability uses t)");
  // f is read before g.
  expect_refusal(run("ftc_derivative", {{"f", txt("x")}, {"a", num(1)}, {"g", txt("t")}, {"x0", num(2)}}),
                 "unknown name 'x' (this capability uses t)");
  EXPECT_EQ(mp_get_prec(), before);
}

// ---- Critical and inflection points -------------------------------------------------------

TEST(CriticalPoints, Classification) {
  struct Case {
    const char* f;
    std::vector<double> points, maxima, minima;
  } cases[] = {
      {"x^3 - 3x", {-1, 1}, {-1}, {1}},
      {"x^4 - 2x^2", {-1, 0, 1}, {0}, {-1, 1}},
      // +-2/sqrt(3), each the double nearest the exact root
      {"x^3 - 4x", {-1.1547005383792515, 1.1547005383792515}, {-1.1547005383792515}, {1.1547005383792515}},
      {"x^3", {0}, {}, {}},
      {"x^2", {0}, {}, {0}},
      {"x^3 + x", {}, {}, {}},
      // Roots beyond 2^53 keep their classification.
      {"x^3 - 3*2^60*x^2", {0, std::ldexp(1.0, 61)}, {0}, {std::ldexp(1.0, 61)}},
      {"x^3 - 9*10^40*x", {-1.732050807568877e20, 1.732050807568877e20}, {-1.732050807568877e20}, {1.732050807568877e20}},
  };
  for (const Case& c : cases) {
    auto out = run("critical_points_classify", {{"f", txt(c.f)}});
    ASSERT_TRUE(accepted(out)) << c.f;
    EXPECT_EQ(numbers(out, "critical_points"), c.points) << c.f;
    EXPECT_EQ(numbers(out, "local_maxima"), c.maxima) << c.f;
    EXPECT_EQ(numbers(out, "local_minima"), c.minima) << c.f;
  }
  const std::string low = "needs a polynomial of degree 2 or more (a line has no isolated critical points)";
  for (const char* f : {"2x + 1", "5", "0"}) expect_refusal(run("critical_points_classify", {{"f", txt(f)}}), low);
  expect_refusal(run("critical_points_classify", {{"f", txt("sin(x)")}}), "this capability needs a polynomial");
}

TEST(CriticalPoints, CheckRejectsWrongLists) {
  PyObj in = dict({{"f", py_str_new("x^3 - 3x")}});
  auto verdict = [&](std::vector<double> cps, std::vector<double> mx, std::vector<double> mn) {
    return residual(residual_critical_points_classify(
        in, dict({{"critical_points", floats(cps)}, {"local_maxima", floats(mx)}, {"local_minima", floats(mn)}})));
  };
  EXPECT_EQ(verdict({-1, 1}, {-1}, {1}), 0.0);
  EXPECT_EQ(verdict({1}, {}, {1}), 1.0);              // one omitted
  EXPECT_EQ(verdict({-1, 0, 1}, {-1}, {1}), 1.0);     // one added
  EXPECT_EQ(verdict({1, -1}, {-1}, {1}), 1.0);        // out of order
  EXPECT_EQ(verdict({-1, 1}, {}, {-1, 1}), 1.0);      // a maximum filed as a minimum
  EXPECT_GT(verdict({-1, 1.001}, {-1}, {1.001}), 1e-9);  // not a root
}

TEST(InflectionPoints, ValuesRefusalsAndCheck) {
  struct Case {
    const char* f;
    std::vector<double> points;
  } cases[] = {
      {"x^3 - 3x^2", {1}},      {"x^3 - 4x^2", {4.0 / 3}}, {"x^4 - 6x^2", {-1, 1}}, {"x^4", {}},
      {"x^5", {0}},             {"x^2", {}},               {"x^2 + 3x", {}},
      {"x^3 - 3*2^60*x^2", {std::ldexp(1.0, 60)}},
  };
  for (const Case& c : cases) {
    auto out = run("inflection_points", {{"f", txt(c.f)}});
    ASSERT_TRUE(accepted(out)) << c.f;
    EXPECT_EQ(numbers(out, "inflection_points"), c.points) << c.f;
  }
  for (const char* f : {"2x + 1", "7", "0"})
    expect_refusal(run("inflection_points", {{"f", txt(f)}}), "a polynomial of degree < 2 has no concavity changes");
  auto verdict = [](const char* f, std::vector<double> ips) {
    return residual(residual_inflection_points(dict({{"f", py_str_new(f)}}), dict({{"inflection_points", floats(ips)}})));
  };
  EXPECT_EQ(verdict("x^4", {}), 0.0);
  EXPECT_EQ(verdict("x^4", {0}), 1.0);
  EXPECT_EQ(verdict("x^4 - 6x^2", {1, -1}), 1.0);
  EXPECT_EQ(verdict("x^4 - 6x^2", {1}), 1.0);
  EXPECT_EQ(verdict("x^2", {0}), 1.0);
}

// Polynomials whose derivatives pass degree 512: the checks read them back
// from their expressions. Roots by mpmath: +-2^(1/64), +-(126/575)^(1/64).
TEST(InflectionPoints, DerivativesPastDegree512) {
  struct Case {
    const char* key;
    const char* f;
    const char* output;
    std::vector<double> points;
  } cases[] = {
      {"inflection_points", "(x^64 - 2)^9", "inflection_points",
       {-1.0108892860517005, -0.976558983918414, 0.976558983918414, 1.0108892860517005}},
      {"critical_points_classify", "(x^64 - 2)^9", "critical_points", {-1.0108892860517005, 0, 1.0108892860517005}},
      {"critical_points_classify", "(x^64 - 2)^9", "local_minima", {0}},
      // f'' = 9 (x^64 + x + 1)^7 (8 (64 x^63 + 1)^2 + 4032 x^62 (x^64 + x + 1)) > 0
      {"inflection_points", "(x^64 + x + 1)^9 + x", "inflection_points", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.f);
    auto out = run(c.key, {{"f", txt(c.f)}});
    ASSERT_TRUE(accepted(out));
    std::vector<double> got = numbers(out, c.output);
    ASSERT_EQ(got.size(), c.points.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.points[i], 2e-16);
  }
  // A derivative whose square-free part passes the bound of exact roots.
  expect_refusal(run("critical_points_classify", {{"f", txt("(x^64 + x + 1)^9 + x")}}),
                 "the polynomial is too large for exact real roots");
  // The check still rejects a nudged point of the degree-574 f''.
  auto verdict = [](std::vector<double> ips) {
    return residual(residual_inflection_points(dict({{"f", py_str_new("(x^64 - 2)^9")}}),
                                               dict({{"inflection_points", floats(ips)}})));
  };
  EXPECT_EQ(verdict({-1.0108892860517005, -0.976558983918414, 0.976558983918414, 1.0108892860517005}), 0.0);
  EXPECT_GT(verdict({-1.0108892860517005, -0.976558983918414, 0.976558983918414, 1.0108893}), 1e-9);
}

// ---- Points rounded once -------------------------------------------------------------

namespace {

// A number typed with all its digits: q exactly, its double q's rounding.
TypedInput exact_num(const mpq_class& q) { return TypedInput::number(rational_to_double(q), q); }

mpq_class two_to(int e) {
  mpq_class v(1);
  if (e >= 0) mpq_mul_2exp(v.get_mpq_t(), v.get_mpq_t(), e);
  else mpq_div_2exp(v.get_mpq_t(), v.get_mpq_t(), -e);
  return v;
}

mpq_class tenth_to(unsigned k) {
  mpz_class ten;
  mpz_ui_pow_ui(ten.get_mpz_t(), 10, k);
  return mpq_class(mpz_class(1), ten);
}

}  // namespace

// Every point listed (a mean value point, a critical or inflection point) is
// the nearest double of the exact point, rounded once: ties to even,
// subnormals included, never through 30 digits first. The ends read as
// typed: 5e-324 is 5 10^-324 (c = 2.5e-324, nearer 2^-1074 than 0), while
// 2^-1074 typed with all its digits puts c at 2^-1075, halfway to 0. The
// near ties: sqrt((1 + 2^-53)^2 +- 10^-70) lies 5 10^-71 off the point
// halfway between 1 and the next double, where 30 digits see the tie; the
// square roots of 2^-2150 written to 40 digits, rounded down and up, lie
// just short of and just past 2^-1075.
TEST(RoundedPoints, PointsAreTheNearestDoublesOfTheExactPoints) {
  const double up = std::nextafter(1.0, 2.0), up2 = std::nextafter(up, 2.0);
  const double least = std::numeric_limits<double>::denorm_min();
  const char* near_above = "x^3/3 - ((1 + 1.1102230246251565404236316680908203125e-16)^2 + 1e-70)*x";
  const char* near_below = "x^3/3 - ((1 + 1.1102230246251565404236316680908203125e-16)^2 - 1e-70)*x";
  struct Case {
    const char* key;
    Inputs inputs;
    const char* output;
    std::vector<double> points;
    const char* note;  // the note of the first point below the normal doubles
  } cases[] = {
      {"mean_value_theorem", {{"f", txt("x^2")}, {"a", num(0)}, {"b", num(5e-324)}}, "c_values", {least},
       "the first value of c is about 2.5e-324, below the smallest normal double"},
      {"mean_value_theorem", {{"f", txt("x^2")}, {"a", num(1)}, {"b", num(up)}}, "c_values", {1.0}, nullptr},
      {"extrema_on_interval", {{"f", txt("x^2 - 5e-324*x")}, {"a", num(0)}, {"b", num(5e-324)}}, "critical_points",
       {least}, "the first critical point is about 2.5e-324, below the smallest normal double"},
      {"mean_value_theorem", {{"f", txt("x^2")}, {"a", num(0)}, {"b", exact_num(two_to(-1074))}}, "c_values", {0.0},
       "the first value of c is about 2.5e-324, below the smallest double"},
      // c = 2^-1075 +- 10^-420: 2^-320 of its size off the halfway point,
      // which 256 bits would round it onto.
      {"mean_value_theorem", {{"f", txt("x^2")}, {"a", num(0)}, {"b", exact_num(two_to(-1074) + 2 * tenth_to(420))}},
       "c_values", {least}, "the first value of c is about 2.5e-324, below the smallest normal double"},
      {"mean_value_theorem", {{"f", txt("x^2")}, {"a", num(0)}, {"b", exact_num(two_to(-1074) - 2 * tenth_to(420))}},
       "c_values", {0.0}, "the first value of c is about 2.5e-324, below the smallest double"},
      {"mean_value_theorem", {{"f", txt("x^2")}, {"a", num(0)}, {"b", exact_num(3 * two_to(-1074))}}, "c_values",
       {2 * least}, "the first value of c is about 7.4e-324, below the smallest normal double"},
      {"mean_value_theorem", {{"f", txt("x^2")}, {"a", num(1)}, {"b", exact_num(1 + two_to(-52))}}, "c_values", {1.0},
       nullptr},
      {"mean_value_theorem", {{"f", txt("x^2")}, {"a", exact_num(1 + two_to(-52))}, {"b", exact_num(1 + two_to(-51))}},
       "c_values", {up2}, nullptr},
      {"extrema_on_interval", {{"f", txt("x^2 - (2 + 3*2^(-52))*x")}, {"a", num(0)}, {"b", num(2)}}, "critical_points",
       {up2}, nullptr},
      {"extrema_on_interval", {{"f", txt(near_above)}, {"a", num(0)}, {"b", num(2)}}, "critical_points", {up}, nullptr},
      {"extrema_on_interval", {{"f", txt(near_below)}, {"a", num(0)}, {"b", num(2)}}, "critical_points", {1.0}, nullptr},
      {"critical_points_classify", {{"f", txt(near_above)}}, "critical_points", {-up, up}, nullptr},
      {"critical_points_classify", {{"f", txt(near_below)}}, "critical_points", {-1.0, 1.0}, nullptr},
      {"critical_points_classify", {{"f", txt("x^2 - (2 + 3*2^(-52))*x")}}, "critical_points", {up2}, nullptr},
      {"inflection_points", {{"f", txt("x^4/12 - ((1 + 1.1102230246251565404236316680908203125e-16)^2 + 1e-70)*x^2/2")}}, "inflection_points", {-up, up},
       nullptr},
      {"critical_points_classify", {{"f", txt("x^3/3 - 6.102521560013201465323266428990952356728e-324*1e-324*x")}},
       "critical_points",
       {-least, least}, "the first critical point is about -2.5e-324, below the smallest normal double"},
      {"extrema_on_interval",
       {{"f", txt("x^3/3 - 6.102521560013201465323266428990952356727e-324*1e-324*x")}, {"a", num(-1)}, {"b", num(1)}},
       "critical_points", {0.0, 0.0},
       "the first critical point is about -2.5e-324, below the smallest double"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + std::get<std::string>(c.inputs[0].second.v));
    auto out = run(c.key, c.inputs);
    ASSERT_TRUE(accepted(out));
    EXPECT_EQ(numbers(out, c.output), c.points);
    if (!c.note) continue;
    const ko::ResultNote note{c.output, c.note};
    EXPECT_NE(std::find(out.notes.begin(), out.notes.end(), note), out.notes.end()) << note.text;
  }
}

// The checks accept the correctly rounded points and refuse their
// neighbours, a tie's odd double among them.
TEST(RoundedPoints, ChecksAcceptOnlyTheNearestDoubles) {
  const double up = std::nextafter(1.0, 2.0), up2 = std::nextafter(up, 2.0);
  auto typed = [](const mpq_class& q) { return typed_float_new(rational_to_double(q), q); };
  const PyObj mvt_in =
      dict({{"f", py_str_new("x^2")}, {"a", typed(1 + two_to(-52))}, {"b", typed(1 + two_to(-51))}});
  auto mvt = [&](double c) {
    return residual(residual_mean_value_theorem(
        mvt_in, dict({{"secant_slope", PyObj::flt(2.000000000000001)}, {"c_values", floats({c})}})));
  };
  EXPECT_EQ(mvt(up2), 0.0);
  EXPECT_EQ(mvt(up), 1.0);
  const PyObj f = py_str_new("x^3/3 - ((1 + 1.1102230246251565404236316680908203125e-16)^2 + 1e-70)*x");
  auto critical = [&](double c) {
    return residual(residual_critical_points_classify(
        dict({{"f", f}}),
        dict({{"critical_points", floats({-c, c})}, {"local_maxima", floats({-c})}, {"local_minima", floats({c})}})));
  };
  EXPECT_EQ(critical(up), 0.0);
  EXPECT_EQ(critical(1.0), 1.0);
  auto extrema = [&](double c) {
    return residual(residual_extrema_on_interval(
        dict({{"f", f}, {"a", PyObj::flt(0)}, {"b", PyObj::flt(2)}}),
        dict({{"absolute_max", PyObj::flt(0.6666666666666661)}, {"absolute_min", PyObj::flt(-0.6666666666666669)},
              {"critical_points", floats({c})}})));
  };
  EXPECT_EQ(extrema(up), 0.0);
  EXPECT_EQ(extrema(1.0), 1.0);
  auto inflection = [&](double c) {
    return residual(residual_inflection_points(
        dict({{"f", py_str_new("x^4/12 - ((1 + 1.1102230246251565404236316680908203125e-16)^2 + 1e-70)*x^2/2")}}),
        dict({{"inflection_points", floats({-c, c})}})));
  };
  EXPECT_EQ(inflection(up), 0.0);
  EXPECT_EQ(inflection(1.0), 1.0);
}

// ---- Polynomials on an interval -------------------------------------------------------------

TEST(IntervalPolynomials, AbsoluteExtrema) {
  struct Case {
    const char* f;
    double a, b, hi, lo;
    std::vector<double> cps;
  } cases[] = {
      {"x^3 - 3x", 0, 2, 2, -2, {1}},          {"x^2 - 4x + 1", -1, 3, 6, -3, {2}},
      {"2x + 1", 0, 3, 7, 1, {}},              {"4", 0, 3, 4, 4, {}},
      {"x^2", 0, 1, 1, 0, {}},                 {"x^3", -1, 1, 1, -1, {0}},
      {"x^3 - 3x", -2, 2, 2, -2, {-1, 1}},
  };
  for (const Case& c : cases) {
    auto out = run("extrema_on_interval", {{"f", txt(c.f)}, {"a", num(c.a)}, {"b", num(c.b)}});
    ASSERT_TRUE(accepted(out)) << c.f;
    EXPECT_EQ(number(out, "absolute_max"), c.hi) << c.f;
    EXPECT_EQ(number(out, "absolute_min"), c.lo) << c.f;
    EXPECT_EQ(numbers(out, "critical_points"), c.cps) << c.f;
  }
  auto irrational = run("extrema_on_interval", {{"f", txt("x^3 - 2x")}, {"a", num(0)}, {"b", num(2)}});
  ASSERT_TRUE(accepted(irrational));
  EXPECT_NEAR(numbers(irrational, "critical_points").at(0), std::sqrt(2.0 / 3), 1e-15);
  // The interval is checked before f is read.
  expect_refusal(run("extrema_on_interval", {{"f", txt("sin(x)")}, {"a", num(3)}, {"b", num(1)}}),
                 "the interval needs a < b");
  expect_refusal(run("extrema_on_interval", {{"f", txt("x^2")}, {"a", num(1)}, {"b", num(1)}}),
                 "the interval needs a < b");
  expect_refusal(run("extrema_on_interval", {{"f", txt("sin(x)")}, {"a", num(0)}, {"b", num(3)}}),
                 "this capability needs a polynomial");

  PyObj in = dict({{"f", py_str_new("x^3 - 3x")}, {"a", PyObj::flt(-2)}, {"b", PyObj::flt(2)}});
  auto verdict = [&](std::vector<double> cps, double hi, double lo) {
    return residual(residual_extrema_on_interval(
        in, dict({{"absolute_max", PyObj::flt(hi)}, {"absolute_min", PyObj::flt(lo)}, {"critical_points", floats(cps)}})));
  };
  EXPECT_EQ(verdict({-1, 1}, 2, -2), 0.0);
  EXPECT_EQ(verdict({1, -1}, 2, -2), 1.0);
  EXPECT_EQ(verdict({-1}, 2, -2), 1.0);
  EXPECT_GT(verdict({-1, 1}, 3, -2), 1e-9);
}

TEST(IntervalPolynomials, MeanValueTheorem) {
  struct Case {
    const char* f;
    double a, b, slope;
    std::vector<double> cs;
  } cases[] = {
      {"x^2", 0, 2, 2, {1}},
      {"x^3", 0, 3, 9, {std::sqrt(3.0)}},
      // The nearest double of 1/sqrt(3), not 1 / std::sqrt(3.0), rounded twice.
      {"x^3", -1, 1, 1, {-0.5773502691896257, 0.5773502691896257}},
      {"x^2", 0.1, 0.3, 0.4, {0.2}},  // the ends read as 1/10 and 3/10
  };
  for (const Case& c : cases) {
    auto out = run("mean_value_theorem", {{"f", txt(c.f)}, {"a", num(c.a)}, {"b", num(c.b)}});
    ASSERT_TRUE(accepted(out)) << c.f;
    EXPECT_EQ(number(out, "secant_slope"), c.slope) << c.f;
    EXPECT_EQ(numbers(out, "c_values"), c.cs) << c.f;
  }
  const std::string linear = "f is linear: every c in (a, b) satisfies the mean value theorem";
  expect_refusal(run("mean_value_theorem", {{"f", txt("3x + 1")}, {"a", num(0)}, {"b", num(2)}}), linear);
  expect_refusal(run("mean_value_theorem", {{"f", txt("5")}, {"a", num(0)}, {"b", num(2)}}), linear);
  expect_refusal(run("mean_value_theorem", {{"f", txt("sin(x)")}, {"a", num(2)}, {"b", num(0)}}),
                 "the interval needs a < b");

  PyObj in = dict({{"f", py_str_new("x^3")}, {"a", PyObj::flt(-1)}, {"b", PyObj::flt(1)}});
  auto verdict = [&](double slope, std::vector<double> cs) {
    return residual(residual_mean_value_theorem(in, dict({{"secant_slope", PyObj::flt(slope)}, {"c_values", floats(cs)}})));
  };
  // The nearest double of 1/sqrt(3); 1 / std::sqrt(3.0), rounded twice, is
  // the next double up, and no root of f' - 1 rounds to it.
  const double c = 0.5773502691896257;
  EXPECT_EQ(verdict(1, {-c, c}), 0.0);
  const double twice = 1 / std::sqrt(3.0);
  ASSERT_EQ(twice, std::nextafter(c, 1.0));
  EXPECT_EQ(verdict(1, {-twice, twice}), 1.0);
  EXPECT_EQ(verdict(1, {c}), 1.0);
  EXPECT_EQ(verdict(1, {c, -c}), 1.0);
  EXPECT_GT(verdict(1.1, {-c, c}), 1e-9);
  // Close ends: the slope is judged digit by digit, not from end values
  // rounded to doubles (whose difference keeps half its digits).
  in = dict({{"f", py_str_new("x^2")}, {"a", PyObj::flt(1)}, {"b", PyObj::flt(1.00000001)}});
  EXPECT_LE(verdict(2.00000001, {1.000000005}), 1e-9);
  EXPECT_GT(verdict(2.00000003, {1.000000005}), 1e-9);
}
