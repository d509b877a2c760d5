#include <gtest/gtest.h>

#include "capability_test_util.h"

#include <cmath>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "engine/solve_json.h"
#include "lib/calculus_model.h"
#include "mp/mpf.h"
#include "procedures/beyond_doubles.h"
#include "procedures/check.h"
#include "procedures/numerical/cubature.h"
#include "procedures/numerical/numerical.h"
#include "procedures/numerical/rules.h"
#include "procedures/registry.h"
#include "procedures/steps.h"
#include "py/containers.h"
#include "py/ops.h"
#include "py/work_budget.h"

using namespace ko;
using namespace ko::calculus;
using namespace ko::calculus::numerical;
using namespace ko::calculus::steps;

namespace {

PyObj flt(double v) { return PyObj::flt(v); }
PyObj num(int64_t v) { return PyObj::integer(v); }
PyObj str(const char* s) { return py_str_new(s); }
PyObj pair(PyObj a, PyObj b) { return py_tuple_new({std::move(a), std::move(b)}); }

double as_double(const PyResult& r) {
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.err().msg);
  if (!r.ok() || !r->is(Kind::Float)) return NAN;
  return r->as_float();
}

std::string message_of(const PyResult& r) { return r.ok() ? "<no error>" : r.err().msg; }

double item_double(const PyObj& dict, const char* key) { return as_double(item(dict, key)); }

// The working precision of the test body, put back at its end.
struct PrecisionScope {
  explicit PrecisionScope(uint64_t bits) : saved(mp_swap_prec(bits)) {}
  ~PrecisionScope() { mp_set_prec(saved); }
  uint64_t saved;
};

// A function value of one argument that counts its calls.
PyObj counting_fn(int* calls, double (*f)(double)) {
  return py_function_new([calls, f](PyArgs args) -> PyResult {
    ++*calls;
    KO_TRY(double x, py_to_float(args[0]));
    return PyObj::flt(f(x));
  });
}

// numerical_derivative of f at a with step h by the method.
NativeOutcome quotient_run(const char* f, double a, double h, const char* method) {
  TypedInputMap inputs;
  inputs.emplace("f", TypedInput::text(f));
  inputs.emplace("a", TypedInput::number(a));
  inputs.emplace("h", TypedInput::number(h));
  inputs.emplace("method", TypedInput::text(method));
  return calculus_run("numerical_derivative", inputs);
}

// A difference quotient and the approximation it must show, within 1e-12 of
// its own size (an exact 0 exactly), its check passing.
struct QuotientCase {
  const char* f;
  double a, h;
  const char* method;
  double approximation;
};

void expect_quotients(std::span<const QuotientCase> cases) {
  for (const QuotientCase& c : cases) {
    SCOPED_TRACE(std::string(c.f) + " " + c.method + " h=" + std::to_string(c.h));
    NativeOutcome out = quotient_run(c.f, c.a, c.h, c.method);
    ASSERT_EQ(out.type, NativeOutcome::Type::Computed) << out.message;
    EXPECT_LE(out.check, kAcceptResidual);
    ASSERT_FALSE(out.values.empty());
    EXPECT_NEAR(std::stod(out.values[0].second.text()), c.approximation, 1e-12 * std::fabs(c.approximation));
  }
}

PyObj dict_of(std::vector<std::pair<const char*, PyObj>> items) {
  std::vector<std::pair<PyObj, PyObj>> pairs;
  for (auto& [k, v] : items) pairs.emplace_back(str(k), std::move(v));
  return py_dict_new(std::move(pairs));
}

PyObj rule_inputs(const char* f, double a, double b, int64_t n) {
  return dict_of({{"f", str(f)}, {"a", flt(a)}, {"b", flt(b)}, {"n", num(n)}});
}

// A copy of the Dict with one entry replaced.
PyObj with_entry(const PyObj& dict, const char* key, PyObj value) {
  std::vector<std::pair<PyObj, PyObj>> pairs = dict_items_of(dict);
  for (auto& [k, v] : pairs)
    if (str_of(k) == key) v = value;
  return py_dict_new(std::move(pairs));
}

// The big float of an mpf item, or of a Float.
BigFloat big(const PyObj& v) { return *to_bigfloat(v); }

}  // namespace

// ---- Gauss-Legendre nodes ---------------------------------------------------------

TEST(GaussLegendreNodes, LowOrdersAreTheKnownRules) {
  PyResult one = gauss_legendre_nodes(num(1));
  ASSERT_TRUE(one.ok());
  ASSERT_EQ(items_of(*one).size(), 1u);
  const auto& xw = items_of(items_of(*one)[0]);
  EXPECT_TRUE(xw[0].is(Kind::Mpf));
  EXPECT_TRUE(big(xw[0]).is_zero());
  EXPECT_EQ(mpfr_cmp_si(big(xw[1]).get(), 2), 0);

  PyResult rule1 = gl_rule(num(1));
  ASSERT_TRUE(rule1.ok());
  EXPECT_EQ(items_of(items_of(*rule1)[0])[0].as_float(), 0.0);
  EXPECT_EQ(items_of(items_of(*rule1)[0])[1].as_float(), 2.0);

  PyResult rule2 = gl_rule(num(2));
  ASSERT_TRUE(rule2.ok());
  ASSERT_EQ(items_of(*rule2).size(), 2u);
  EXPECT_EQ(items_of(items_of(*rule2)[0])[0].as_float(), -0.5773502691896257);
  EXPECT_EQ(items_of(items_of(*rule2)[1])[0].as_float(), 0.5773502691896257);
  EXPECT_EQ(items_of(items_of(*rule2)[0])[1].as_float(), 1.0);
  EXPECT_EQ(items_of(items_of(*rule2)[1])[1].as_float(), 1.0);
}

TEST(GaussLegendreNodes, EveryOrderToSixtyFourSumsToTwoSymmetricallyAscending) {
  for (int64_t n = 1; n <= 64; ++n) {
    PyResult rule = gauss_legendre_nodes(num(n));
    ASSERT_TRUE(rule.ok()) << n;
    const auto& pairs = items_of(*rule);
    ASSERT_EQ(pairs.size(), static_cast<size_t>(n));
    BigFloat sum = BigFloat::from_si(0, 200), t(200);
    for (size_t i = 0; i < pairs.size(); ++i) {
      const auto& xw = items_of(pairs[i]);
      const auto& mirror = items_of(pairs[pairs.size() - 1 - i]);
      ASSERT_EQ(big(xw[0]).prec(), 136) << n;
      mpfr_add(sum.get(), sum.get(), big(xw[1]).get(), MPFR_RNDN);
      mpfr_add(t.get(), big(xw[0]).get(), big(mirror[0]).get(), MPFR_RNDN);
      EXPECT_LT(std::fabs(mpfr_get_d(t.get(), MPFR_RNDN)), 1e-30) << n << " " << i;
      EXPECT_GT(mpfr_get_d(big(xw[1]).get(), MPFR_RNDN), 0.0);
      if (i > 0) {
        EXPECT_LT(mpfr_cmp(big(items_of(pairs[i - 1])[0]).get(), big(xw[0]).get()), 0) << n;
      }
    }
    mpfr_sub_si(sum.get(), sum.get(), 2, MPFR_RNDN);
    EXPECT_LT(std::fabs(mpfr_get_d(sum.get(), MPFR_RNDN)), 1e-30) << n;
  }
}

// The rules of orders 2 to 4 in closed form, to the nodes' 40 digits.
TEST(GaussLegendreNodes, LowOrdersMatchTheirClosedFormsToFortyDigits) {
  // One positive node: x^2 = (q0 + q1 sqrt(6/5)) / q, w = (w0 + w1 sqrt(6/5)) / wd.
  struct Closed {
    int64_t n;
    long q0, q1, q, w0, w1, wd;
  };
  const Closed cases[] = {
      {2, 1, 0, 3, 1, 0, 1},   {3, 0, 0, 1, 8, 0, 9},   {3, 3, 0, 5, 5, 0, 9},
      {4, 3, -2, 7, 18, 5, 36}, {4, 3, 2, 7, 18, -5, 36},
  };
  for (const Closed& c : cases) {
    PyResult rule = gauss_legendre_nodes(num(c.n));
    ASSERT_TRUE(rule.ok());
    BigFloat root(200), x(200), w(200), t(200);
    mpfr_set_si(root.get(), 6, MPFR_RNDN);
    mpfr_div_si(root.get(), root.get(), 5, MPFR_RNDN);
    mpfr_sqrt(root.get(), root.get(), MPFR_RNDN);
    mpfr_mul_si(x.get(), root.get(), c.q1, MPFR_RNDN);
    mpfr_add_si(x.get(), x.get(), c.q0, MPFR_RNDN);
    mpfr_div_si(x.get(), x.get(), c.q, MPFR_RNDN);
    mpfr_sqrt(x.get(), x.get(), MPFR_RNDN);
    mpfr_mul_si(w.get(), root.get(), c.w1, MPFR_RNDN);
    mpfr_add_si(w.get(), w.get(), c.w0, MPFR_RNDN);
    mpfr_div_si(w.get(), w.get(), c.wd, MPFR_RNDN);
    bool found = false;
    for (const PyObj& pair : items_of(*rule)) {
      const auto& xw = items_of(pair);
      mpfr_sub(t.get(), big(xw[0]).get(), x.get(), MPFR_RNDN);
      if (std::fabs(mpfr_get_d(t.get(), MPFR_RNDN)) > 1e-39) continue;
      found = true;
      mpfr_sub(t.get(), big(xw[1]).get(), w.get(), MPFR_RNDN);
      EXPECT_LT(std::fabs(mpfr_get_d(t.get(), MPFR_RNDN)), 1e-39) << c.n;
    }
    EXPECT_TRUE(found) << "order " << c.n << " node " << mpfr_get_d(x.get(), MPFR_RNDN);
  }
}

// Each order's nodes are computed once per process; every thread's rule,
// at 40 digits or rounded to doubles, is made of the same numbers.
TEST(GaussLegendreNodes, EachOrderIsComputedOncePerProcess) {
  PyResult here = gauss_legendre_nodes(num(37));
  ASSERT_TRUE(here.ok());
  const uint64_t built = gauss_legendre_rules_built();
  PyResult doubles_here = gl_rule(num(37));
  std::vector<double> there;
  std::vector<BigFloat> exact_there;
  std::thread([&] {
    const PyResult doubles = gl_rule(num(37)), exact = gauss_legendre_nodes(num(37));
    for (const PyObj& pair : items_of(*doubles)) there.push_back(items_of(pair)[0].as_float());
    for (const PyObj& pair : items_of(*exact)) exact_there.push_back(big(items_of(pair)[0]));
  }).join();
  EXPECT_EQ(gauss_legendre_rules_built(), built);
  ASSERT_EQ(there.size(), 37u);
  ASSERT_EQ(exact_there.size(), 37u);
  for (size_t i = 0; i < 37; ++i) {
    const auto& xw = items_of(items_of(*here)[i]);
    EXPECT_EQ(there[i], items_of(items_of(*doubles_here)[i])[0].as_float());
    EXPECT_EQ(there[i], mpfr_get_d(big(xw[0]).get(), MPFR_RNDN));
    EXPECT_EQ(mpfr_cmp(exact_there[i].get(), big(xw[0]).get()), 0);
    EXPECT_EQ(exact_there[i].prec(), 136);
  }
  // A new order is one more build, however many threads ask for it.
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) threads.emplace_back([] { (void)gl_rule(num(41)); });
  for (std::thread& t : threads) t.join();
  EXPECT_LE(gauss_legendre_rules_built(), built + 1);
}

TEST(GaussLegendreNodes, OrdersBelowOneAndUnusableOrders) {
  PrecisionScope scope(80);
  for (int64_t n : {0, -3}) {
    PyResult rule = gauss_legendre_nodes(num(n));
    ASSERT_TRUE(rule.ok());
    EXPECT_TRUE(rule->is(Kind::Tuple));
    EXPECT_TRUE(items_of(*rule).empty());
  }
  PyResult big_order = gauss_legendre_nodes(py_int_from_bigint(mpz_class("100000000000000000000000")));
  ASSERT_FALSE(big_order.ok());
  EXPECT_EQ(big_order.err().kind, ErrKind::Unsupported);
  for (int i = 0; i < 2; ++i) {  // nothing is stored for a failing order
    PyResult r = gl_rule(flt(11.0));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.err().kind, ErrKind::Type);
    EXPECT_EQ(r.err().msg, "an integer is required");
  }
  // A kind that cannot be added to 1 fails as that addition does.
  PyResult text = gauss_legendre_nodes(str("3"));
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.err(), py_add(str("3"), num(1)).err());
  EXPECT_EQ(mp_get_prec(), 80u);
}

TEST(GaussLegendreNodes, DoubleRulesAreCachedAndShared) {
  PyResult first = gl_rule(num(7)), second = gl_rule(num(7));
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(first->heap(), second->heap());
  PyResult empty = gl_rule(num(0));
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(items_of(*empty).empty());
  EXPECT_EQ(gl_rule(num(0))->heap(), empty->heap());
  // Orders are found by ==: a whole Float finds the rule of its integer.
  EXPECT_EQ(gl_rule(flt(7.0))->heap(), first->heap());
}

// ---- One-dimensional rule and product rules -------------------------------------------

TEST(GlIntegrate, ExactForCubicsOrientedAndDegenerate) {
  int calls = 0;
  PyObj cubic = counting_fn(&calls, [](double x) { return x * x * x + x * x; });
  EXPECT_NEAR(as_double(gl_integrate(cubic, num(0), num(2), num(2))), 20.0 / 3.0, 4e-15);
  EXPECT_NEAR(as_double(gl_integrate(cubic, flt(2), flt(0), num(2))), -20.0 / 3.0, 4e-15);

  calls = 0;
  EXPECT_EQ(as_double(gl_integrate(cubic, flt(1.5), flt(1.5), num(5))), 0.0);
  EXPECT_EQ(calls, 5);  // every node maps to a, and each is still evaluated

  calls = 0;
  EXPECT_EQ(as_double(gl_integrate(cubic, flt(0), flt(1), num(0))), 0.0);
  EXPECT_EQ(calls, 0);

  PyResult not_callable = gl_integrate(num(3), flt(0), flt(1), num(2));
  ASSERT_FALSE(not_callable.ok());
  EXPECT_EQ(not_callable.err().msg, "object is not callable");
  PyObj failing = py_function_new([](PyArgs) -> PyResult { return PyErr::value("the expression is not real there"); });
  EXPECT_EQ(message_of(gl_integrate(failing, flt(0), flt(1), num(3))), "the expression is not real there");
}

TEST(GlRule3, ArgumentOrderCallOrderAndBoxShape) {
  std::vector<std::vector<double>> seen;
  PyObj f = py_function_new([&seen](PyArgs args) -> PyResult {
    std::vector<double> xyz;
    for (const PyObj& a : args) xyz.push_back(a.as_float());
    seen.push_back(xyz);
    return PyObj::flt(xyz[0] * xyz[1] * xyz[1] * xyz[2] * xyz[2] * xyz[2]);
  });
  PyObj box = py_tuple_new({pair(flt(0), flt(1)), pair(flt(0), flt(2)), pair(flt(0), flt(3))});
  // x y^2 z^3 over [0, 1] x [0, 2] x [0, 3]: (1/2)(8/3)(81/4) = 27; not symmetric,
  // so a swapped argument order would show.
  EXPECT_NEAR(as_double(gl_rule3(f, box, num(3))), 27.0, 1e-12);
  ASSERT_EQ(seen.size(), 27u);
  for (const auto& xyz : seen) ASSERT_EQ(xyz.size(), 3u);
  // z varies fastest, then y, then x, each ascending.
  EXPECT_EQ(seen[0][0], seen[1][0]);
  EXPECT_EQ(seen[0][1], seen[1][1]);
  EXPECT_LT(seen[0][2], seen[1][2]);
  EXPECT_LT(seen[0][1], seen[3][1]);
  EXPECT_LT(seen[0][0], seen[9][0]);

  PyObj two_sides = py_tuple_new({pair(flt(0), flt(1)), pair(flt(0), flt(1))});
  EXPECT_EQ(message_of(gl_rule3(f, two_sides, num(2))), "unpack");
  PyObj three_values = py_tuple_new({py_tuple_new({flt(0), flt(1), flt(2)}), pair(flt(0), flt(1)), pair(flt(0), flt(1))});
  EXPECT_EQ(message_of(gl_rule3(f, three_values, num(2))), "unpack");
  PyObj scalar_side = py_tuple_new({flt(0), pair(flt(0), flt(1)), pair(flt(0), flt(1))});
  EXPECT_EQ(message_of(gl_rule3(f, scalar_side, num(2))), "object is not iterable");
}

// A composite order applies the rule on equal parts of the interval; near a
// pole (1/(1 + x^2) over [-3, 3], poles at +-i) the parts converge where the
// single rule of the same order does not. 2 atan(3) by mpmath.
TEST(GlIntegrate, CompositeOrdersSplitTheInterval) {
  const double exact = 2.4980915447965089;
  int calls = 0;
  PyObj bump = counting_fn(&calls, [](double x) { return 1 / (1 + x * x); });
  struct Row {
    int64_t n, pieces;
    double tol;
    int calls;
  } rows[] = {{8, 1, 3e-2, 8}, {8, 4, 1e-5, 32}, {16, 8, 1e-14, 128}, {64, 2, 1e-15, 128}};
  for (const Row& r : rows) {
    calls = 0;
    PyObj order = r.pieces == 1 ? num(r.n) : composite_order(num(r.n), r.pieces);
    EXPECT_NEAR(as_double(gl_integrate(bump, flt(-3), flt(3), order)), exact, r.tol) << r.n << "x" << r.pieces;
    EXPECT_EQ(calls, r.calls);
  }
  // The parts are the plain rules over [-3, 0] and [0, 3], summed.
  const double halves = as_double(gl_integrate(bump, flt(-3), flt(0), num(5))) +
                        as_double(gl_integrate(bump, flt(0), flt(3), num(5)));
  EXPECT_NEAR(as_double(gl_integrate(bump, flt(-3), flt(3), composite_order(num(5), 2))), halves, 1e-15);

  PyObj levels = with_subdivisions(py_tuple_new({num(24), num(64)}), {2, 4});
  ASSERT_EQ(items_of(levels).size(), 4u);
  EXPECT_EQ(items_of(items_of(levels)[3])[0].as_int(), 64);
  EXPECT_EQ(items_of(items_of(levels)[3])[1].as_int(), 4);
}

// A check's reference is the first level that agrees with the one before.
TEST(GlIntegrate, CheckReferenceSettlesOnSuccessiveLevels) {
  auto rule = [](std::vector<double> values) {
    return py_function_new([values](PyArgs args) -> PyResult { return PyObj::flt(values[size_t(args[0].as_int())]); });
  };
  const PyObj levels = py_tuple_new({num(0), num(1), num(2), num(3)});
  EXPECT_EQ(as_double(settled_check_reference(rule({1, 2, 2 + 1e-13, 5}), levels, 1.0)), 2 + 1e-13);
  EXPECT_EQ(message_of(settled_check_reference(rule({1, 2, 3, 4}), levels, 1.0)),
            "the answer could not be verified");
}

TEST(GlRule2, RegionBetweenCurvesAndRectangles) {
  PyObj xy = py_function_new([](PyArgs args) -> PyResult { return py_mul(args[0], args[1]); });
  PyObj identity = py_function_new([](PyArgs args) -> PyResult { return args[0]; });
  // The integral of x y over 0 <= y <= x <= 1 is 1/8.
  EXPECT_NEAR(as_double(gl_rule2(xy, flt(0), flt(1), const_fn(flt(0)), identity, num(4))), 0.125, 1e-15);
  // Over [0, 2] x [1, 3]: 2 * 4 = 8.
  EXPECT_NEAR(as_double(gl_rule2(xy, flt(0), flt(2), const_fn(flt(1)), const_fn(flt(3)), num(4))), 8.0, 1e-14);
  EXPECT_EQ(message_of(gl_rule2(xy, flt(0), flt(1), flt(0), identity, num(4))), "object is not callable");
}

TEST(Closures, MissingArgumentsReadAsNone) {
  PyObj c = str("kept");
  PyResult none_args = py_call(const_fn(c), {});
  ASSERT_TRUE(none_args.ok());
  EXPECT_EQ(none_args->heap(), c.heap());

  PyObj third = py_function_new([](PyArgs args) -> PyResult {
    EXPECT_EQ(args.size(), 3u);
    return PyObj::boolean(args[2].is_none());
  });
  PyResult z_missing = py_call(f_at_xyz_fn(third, flt(1), flt(2)), {});
  ASSERT_TRUE(z_missing.ok());
  EXPECT_TRUE(z_missing->as_bool());

  PyObj minus = py_function_new([](PyArgs args) -> PyResult { return py_sub(args[0], args[1]); });
  const PyObj at[] = {flt(1), flt(4)};
  EXPECT_EQ(as_double(py_call(abs2_fn(minus), at)), 3.0);
}

TEST(CubatureUntilSettled, SettlesOnSuccessiveOrdersOnly) {
  std::vector<std::string> log;
  auto rule = [&log](const char* name, double (*value)(int64_t)) {
    return py_function_new([&log, name, value](PyArgs args) -> PyResult {
      log.push_back(std::string(name) + std::to_string(args[0].as_int()));
      return PyObj::flt(value(args[0].as_int()));
    });
  };
  PyObj zero = rule("v", [](int64_t) { return 0.0; });
  PyObj zero_scale = rule("s", [](int64_t) { return 0.0; });
  PyObj orders = py_tuple_new({num(24), num(40), num(64)});
  PyResult settled = cubature_until_settled(zero, zero_scale, orders);
  ASSERT_TRUE(settled.ok());
  EXPECT_EQ(items_of(*settled)[0].as_float(), 0.0);
  EXPECT_EQ(items_of(*settled)[1].as_float(), 1e-300);
  EXPECT_EQ(log, (std::vector<std::string>{"s24", "v24", "v40"}));

  // 1, 0, 1e-12: only the second and third agree, by exactly 1e-12 * scale.
  log.clear();
  PyObj creeping = rule("v", [](int64_t n) { return n == 24 ? 1.0 : n == 40 ? 0.0 : 1e-12; });
  PyObj unit = rule("s", [](int64_t) { return 1.0; });
  PyResult last = cubature_until_settled(creeping, unit, orders);
  ASSERT_TRUE(last.ok());
  EXPECT_EQ(items_of(*last)[0].as_float(), 1e-12);
  EXPECT_EQ(log, (std::vector<std::string>{"s24", "v24", "v40", "v64"}));

  const std::string refusal = "the integral did not settle numerically (singular or strongly oscillating integrand)";
  EXPECT_EQ(message_of(cubature_until_settled(zero, unit, py_tuple_new({num(24)}))), refusal);
  // A rule's NaN or infinity is what fsum makes of values past the largest
  // double: the doubles cannot tell whether the rules settled.
  const std::string beyond = "the integral did not settle numerically (its integrand is too large for double precision)";
  PyObj nan_rule = rule("v", [](int64_t) -> double { return NAN; });
  EXPECT_EQ(message_of(cubature_until_settled(nan_rule, unit, orders)), beyond);
  PyObj inf_scale = rule("s", [](int64_t) -> double { return INFINITY; });
  EXPECT_EQ(message_of(cubature_until_settled(zero, inf_scale, orders)), beyond);
  EXPECT_TRUE(is_beyond_doubles(cubature_until_settled(nan_rule, unit, orders).err()));
  PyResult empty = cubature_until_settled(zero, unit, py_tuple_new({}));
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.err().kind, ErrKind::Index);
}

// The composite levels run within a bound of their own: past it the integral
// has not settled, while the engine's ceiling passed before or during them
// stays the work-limit error.
TEST(CubatureUntilSettled, SubdividedLevelsStopAtTheirOwnBound) {
  // Values that never agree; a composite level costs `composite_steps`.
  auto rule = [](uint64_t composite_steps) {
    return py_function_new([composite_steps](PyArgs args) -> PyResult {
      static double next = 0;
      if (args[0].is(Kind::Tuple)) KO_CHECK(py_work_steps(composite_steps));
      return PyObj::flt(next += 1);
    });
  };
  PyObj unit = py_function_new([](PyArgs) -> PyResult { return PyObj::flt(1.0); });
  const PyObj orders = with_subdivisions(py_tuple_new({num(24), num(40)}), {2, 4, 8});
  const std::string refusal = "the integral did not settle numerically (singular or strongly oscillating integrand)";
  struct Row {
    uint64_t composite_steps, outer_budget;
    std::string message;
  } rows[] = {
      {1000, 100'000'000, refusal},         // every level runs, none agrees
      {20'000'000, 100'000'000, refusal},   // the first composite level passes the bound
      {20'000'000, 5'000'000, "work limit"},  // the engine's ceiling comes first
  };
  for (const Row& r : rows) {
    WorkLimitGuard outer(r.outer_budget);
    EXPECT_EQ(message_of(cubature_until_settled(rule(r.composite_steps), unit, orders)), r.message)
        << r.composite_steps << " " << r.outer_budget;
  }
}

// Signed values that cancel by symmetry around a singularity agree at once;
// the rule of f^2 does not, and keeps growing with the order. A finite
// integrand is answered whatever its sign changes and oscillation.
TEST(CubatureUntilSettled, SquareRuleMustSettleToo) {
  struct Row {
    const char* name;
    double (*f)(double, double);
    double a, b, c, d;
    double value;  // NaN: refused
  };
  const Row rows[] = {
      {"1/x", [](double x, double) { return 1 / x; }, -1, 1, 0, 1, NAN},
      {"x/(x^2+y^2)^2", [](double x, double y) { return x / ((x * x + y * y) * (x * x + y * y)); }, -1, 1, -1, 1, NAN},
      {"x/(x^2+y^2)^2 off centre", [](double x, double y) { return x / ((x * x + y * y) * (x * x + y * y)); }, -1, 1,
       -0.5, 0.5, NAN},
      {"x*y", [](double x, double y) { return x * y; }, -1, 1, -1, 1, 0.0},
      {"cos(13x)cos(13y)", [](double x, double y) { return std::cos(13 * x) * std::cos(13 * y); }, -1, 1, -1, 1,
       4 * std::sin(13.0) * std::sin(13.0) / 169},
      {"1/(2+x) + sin(14x)sin(14y)", [](double x, double y) { return 1 / (2 + x) + std::sin(14 * x) * std::sin(14 * y); },
       -1, 1, -1, 1, 2 * std::log(3.0)},
  };
  const std::string refusal = "the integral did not settle numerically (singular or strongly oscillating integrand)";
  for (const Row& r : rows) {
    PyObj F = py_function_new([f = r.f](PyArgs args) -> PyResult {
      return PyObj::flt(f(args[0].as_float(), args[1].as_float()));
    });
    auto rule_of = [&](PyObj g) {
      return py_function_new([g, r](PyArgs args) -> PyResult {
        return gl_rule2(g, flt(r.a), flt(r.b), const_fn(flt(r.c)), const_fn(flt(r.d)), args[0]);
      });
    };
    PyObj orders = py_tuple_new({num(24), num(40), num(64)});
    PyResult got = cubature_until_settled_in_square(rule_of(F), rule_of(abs2_fn(F)), rule_of(square_fn(F)), orders);
    if (std::isnan(r.value)) {
      EXPECT_EQ(message_of(got), refusal) << r.name;
      // Without the square rule the cancelling values are taken for an answer.
      EXPECT_TRUE(cubature_until_settled(rule_of(F), rule_of(abs2_fn(F)), orders).ok()) << r.name;
    } else {
      ASSERT_TRUE(got.ok()) << r.name << ": " << got.err().msg;
      EXPECT_NEAR(items_of(*got)[0].as_float(), r.value, 1e-13) << r.name;
    }
  }
}

TEST(CubatureResidual, DenominatorsAndBrokenValues) {
  struct Case {
    double got, expected, scale, tol, residual;
  };
  const Case cases[] = {
      {1.0, 1.0, 5.0, 0.0, 0.0},
      {1.0, 1.0, 0.0, 1e-10, 0.0},
      {0.001, 0.0, 2.0, 0.0, 0.5},       // denominator 0.001 * scale
      {1e-300, 0.0, 0.0, 0.0, 1.0},      // denominator 1e-300
      {101.0, 100.0, 1.0, 0.0, 0.01},    // relative to |expected|
      {101.0, 100.0, 1.0, 0.02, 0.0},    // tolerance subtracted
      {NAN, 1.0, 1.0, 0.0, 1.0},         // a broken value never passes
      {1.0, NAN, 1.0, 0.0, 1.0},
      {INFINITY, INFINITY, 1.0, 0.0, 1.0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(as_double(cubature_residual(flt(c.got), flt(c.expected), flt(c.scale), flt(c.tol))), c.residual, 1e-15)
        << c.got << " " << c.expected;
  }
}

TEST(CompileDouble, EvaluatesInDoublesAtAnyPrecision) {
  PyResult e = parse(str("x/3"));
  ASSERT_TRUE(e.ok());
  PyResult fn = compile_double(*e, py_tuple_new({str("x")}));
  ASSERT_TRUE(fn.ok());
  PrecisionScope scope(120);
  PyResult v = call1(*fn, flt(1));
  ASSERT_TRUE(v.ok());
  EXPECT_TRUE(v->is(Kind::Float));
  EXPECT_EQ(v->as_float(), 1.0 / 3.0);
}

// ---- Composite rule set-up and nodes -----------------------------------------------------

TEST(RuleSetup, RefusalsComeInOrder) {
  const std::string count = "n must be a whole number of subintervals between 1 and 100000";
  const std::string interval = "the interval needs a < b";
  struct Case {
    const char* f;
    double a, b;
    PyObj n;
    std::string message;
  };
  const Case cases[] = {
      {"x^", 1, 1, num(0), count},  // the count first: neither interval nor text looked at
      {"x^", 1, 1, num(-3), count},
      {"x", 0, 1, num(100001), count},
      {"x", 0, 1, flt(2.5), count},
      {"x^", 1, 1, num(1), interval},
      {"x^", 2, 1, num(1), interval},
      {"x^", NAN, 1, num(1), interval},
      {"y", 0, 1, num(1), "unknown name 'y' (this capability uses x)"},
  };
  for (const Case& c : cases) {
    Result<RuleSetup> r = rule_setup(str(c.f), flt(c.a), flt(c.b), c.n);
    ASSERT_FALSE(r.ok()) << c.f;
    EXPECT_EQ(r.err().msg, c.message) << c.f;
  }
  Result<RuleSetup> whole = rule_setup(str("x"), flt(0), flt(1), flt(5.0));
  ASSERT_TRUE(whole.ok());
  EXPECT_TRUE(whole->n.is(Kind::Int));
  EXPECT_EQ(whole->n.as_int(), 5);
  EXPECT_EQ(whole->h.as_float(), 0.2);
  EXPECT_TRUE(rule_setup(str("x"), flt(0), flt(1), num(100000)).ok());
}

TEST(CompositeRule, NodesAndWeightsInTheirOrderOfOperations) {
  auto floats = [](const std::vector<double>& v) { return v; };
  using V = std::vector<double>;
  Result<NodesWeights> mid = composite_rule(flt(0), flt(2), num(4), RuleKind::Midpoint);
  ASSERT_TRUE(mid.ok());
  EXPECT_EQ(floats(mid->xs), (V{0.25, 0.75, 1.25, 1.75}));
  EXPECT_EQ(floats(mid->ws), (V{0.5, 0.5, 0.5, 0.5}));
  Result<NodesWeights> trap = composite_rule(flt(0), flt(2), num(4), RuleKind::Trapezoid);
  ASSERT_TRUE(trap.ok());
  EXPECT_EQ(floats(trap->xs), (V{0.0, 0.5, 1.0, 1.5, 2.0}));
  EXPECT_EQ(floats(trap->ws), (V{0.25, 0.5, 0.5, 0.5, 0.25}));
  Result<NodesWeights> simpson = composite_rule(flt(0), flt(2), num(4), RuleKind::Simpson);
  ASSERT_TRUE(simpson.ok());
  const double third = 0.5 / 3;
  EXPECT_EQ(floats(simpson->ws), (V{third * 1, third * 4, third * 2, third * 4, third * 1}));
  EXPECT_EQ(floats(composite_rule(flt(0), flt(3), num(2), RuleKind::Simpson)->ws), (V{0.5, 2.0, 0.5}));

  EXPECT_EQ(floats(composite_rule(flt(1), flt(3), num(1), RuleKind::Midpoint)->xs), V{2.0});
  EXPECT_EQ(floats(composite_rule(flt(1), flt(3), num(1), RuleKind::Trapezoid)->ws), (V{1.0, 1.0}));
  // The last node is b itself, the number typed there, however a + n * h
  // rounds: 0.2 + 7 ((0.9 - 0.2) / 7) is 0.8999999999999999.
  EXPECT_NE(0.2 + 7 * ((0.9 - 0.2) / 7), 0.9);
  EXPECT_EQ(composite_rule(flt(0.2), flt(0.9), num(7), RuleKind::Trapezoid)->xs.back(), 0.9);
  EXPECT_EQ(composite_rule(flt(0.1), flt(0.3), num(3), RuleKind::Simpson)->xs.back(), 0.3);
}

TEST(MpSumAt, SumsAtSeventyBitsAndThePrecisionComesBack) {
  PrecisionScope scope(53);
  PyResult e = parse(str("1/x"));
  ASSERT_TRUE(e.ok());
  PyResult none = mp_sum_at(*e, {}, {}, {});
  ASSERT_TRUE(none.ok());
  ASSERT_TRUE(none->is(Kind::Mpf));
  EXPECT_TRUE(big(*none).is_zero());
  // 1/3 + 1/7 at 70 bits, and 0.5/3 + 0.25/7 with each product rounded to
  // 70 bits before the sum: neither is the double sum.
  const double xs[] = {3.0, 7.0}, ws[] = {0.5, 0.25};
  for (bool weighted : {false, true}) {
    PyResult sum = mp_sum_at(*e, xs, weighted ? std::span<const double>(ws) : std::span<const double>(), {});
    ASSERT_TRUE(sum.ok());
    ASSERT_TRUE(sum->is(Kind::Mpf));
    EXPECT_EQ(big(*sum).prec(), 70);
    BigFloat expected(70), t(70), total = BigFloat::from_si(0, 134);
    for (int i = 0; i < 2; ++i) {
      mpfr_set_si(t.get(), 1, MPFR_RNDN);
      mpfr_div_d(t.get(), t.get(), xs[i], MPFR_RNDN);
      if (weighted) mpfr_mul_d(t.get(), t.get(), ws[i], MPFR_RNDN);
      mpfr_add(total.get(), total.get(), t.get(), MPFR_RNDN);
    }
    mpfr_set(expected.get(), total.get(), MPFR_RNDN);
    EXPECT_EQ(mpfr_cmp(big(*sum).get(), expected.get()), 0) << weighted;
  }
  EXPECT_EQ(mp_get_prec(), 53u);
  const double through_zero[] = {1.0, 0.0};
  PyResult failed = mp_sum_at(*e, through_zero, {}, {});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.err().msg, "the expression is not defined there (ZeroDivisionError)");
  EXPECT_EQ(mp_get_prec(), 53u);
}

TEST(FloatWeightedSum, ShorterListAndNoPairs) {
  auto total_and_size = [](const char* f, std::span<const double> xs, std::span<const double> ws) {
    Result<WeightedSum> s = float_weighted_sum(str(f), xs, ws, PyObj::flt(NAN), PyObj::flt(NAN));
    EXPECT_TRUE(s.ok());
    return s.ok() ? std::pair{s->total, s->size} : std::pair{double(NAN), double(NAN)};
  };
  EXPECT_EQ(total_and_size("x^2", {}, {}), std::pair(0.0, 0.0));
  const double xs[] = {1, 2, 3}, ws[] = {0.5, 0.25};
  EXPECT_EQ(total_and_size("x^2", xs, ws), std::pair(1.5, 1.5));
  // Summed as math.fsum sums, with one rounding; the size is what cancels.
  const double big_and_small[] = {1e16, 1.0, -1e16}, ones[] = {1, 1, 1};
  EXPECT_EQ(total_and_size("x", big_and_small, ones), std::pair(1.0, 2e16 + 1));
}

// ---- The capabilities, called directly ------------------------------------------------

TEST(NumericalProcedures, OwnRangeTestsBeforeAnythingElse) {
  const std::string nodes = "the number of nodes must be between 1 and 64";
  for (int64_t n : {0, 65}) {
    const PyObj args[] = {str("x^"), flt(2), flt(1), num(n)};
    EXPECT_EQ(message_of(gauss_legendre(args)), nodes);
  }
  const PyObj sixty_four[] = {str("x^2"), flt(0), flt(1), num(64)};
  PyResult accepted = gauss_legendre(sixty_four);
  ASSERT_TRUE(accepted.ok());
  EXPECT_NEAR(item_double(*accepted, "approximation"), 1.0 / 3.0, 1e-15);

  for (PyResult (*rule)(PyArgs) : {left_riemann_sum, right_riemann_sum, midpoint_rule, trapezoid_rule, simpson_rule}) {
    const PyObj too_many[] = {str("x"), flt(0), flt(1), num(100001)};
    EXPECT_EQ(message_of(rule(PyArgs(too_many))), "n must be a whole number of subintervals between 1 and 100000");
  }
  for (int64_t n : {0, 51}) {
    const PyObj args[] = {str("x^"), flt(1), num(n)};
    EXPECT_EQ(message_of(newton_method(args)), "the number of iterations must be between 1 and 50");
  }
}

TEST(NumericalProcedures, PrecisionRestoredOnEveryPath) {
  PrecisionScope scope(80);
  struct Call {
    PyResult (*fn)(PyArgs);
    std::vector<PyObj> args;
  };
  const Call calls[] = {
      {trapezoid_rule, {str("1/x"), flt(-1), flt(1), num(4)}},      // fails at a node
      {midpoint_rule, {str("1/x"), flt(-1), flt(1), num(4)}},       // fails after the sum
      {simpson_rule, {str("exp(x)"), flt(0), flt(1), num(4)}},
      {left_riemann_sum, {str("1/x"), flt(0), flt(1), num(4)}},
      {right_riemann_sum, {str("1/x"), flt(0), flt(1), num(4)}},
      {gauss_legendre, {str("1/(x - 1)"), flt(0), flt(2), num(1)}},
      {gauss_legendre, {str("exp(x)"), flt(0), flt(1), num(5)}},
      {newton_method, {str("x^2 - 2"), flt(0), num(3)}},            // refused inside its context
      {newton_method, {str("x^2 - 2"), flt(1), num(3)}},
      {numerical_derivative, {str("1/x"), flt(0), flt(0.5), str("central")}},
      {numerical_derivative, {str("x^3"), flt(1), flt(0.5), str("forward")}},
  };
  for (const Call& c : calls) {
    (void)c.fn(c.args);
    EXPECT_EQ(mp_get_prec(), 80u) << str_of(c.args[0]);
  }
  PyObj inputs = dict_of({{"f", str("x^2 - 2")}, {"x0", flt(1)}, {"n", num(3)}});
  PyObj outputs = dict_of({{"x_n", flt(1.5)}, {"f_x_n", flt(0)}, {"iterates", py_list_new({str("bad")})}});
  (void)residual_newton_method(inputs, outputs);
  EXPECT_EQ(mp_get_prec(), 80u);
}

// The sums and rules evaluate over plain numbers but count the work steps
// the runtime's arithmetic counted, so the work limit and the figures'
// sampling budgets fall where they always fell. The counts are those of the
// whole solve on a thread that has made the same solve before; the rules
// with an exact integral count its search for narrow peaks too, and the
// node loop of its tanh-sinh sums (684 steps of the 2293); an operator on
// big floats counts what it costs (two steps more at a double's bits); each
// node's rounding scale in doubles, which tells whether the sum cancels
// before it is taken in big floats, a step for every three of f's nodes,
// the call among them.
TEST(NumericalProcedures, WorkStepsAsTheRuntimeCountedThem) {
  struct Case {
    const char* request;
    uint64_t steps;
  };
  const Case cases[] = {
      {R"j({"key":"left_riemann_sum","inputs":{"f":"x^2","a":"0","b":"2","n":"4"}})j", 50},
      {R"j({"key":"right_riemann_sum","inputs":{"f":"sin(x)*x","a":"0","b":"2","n":"1000"}})j", 50010},
      {R"j({"key":"left_riemann_sum","inputs":{"f":"1/x","a":"0","b":"1","n":"4"}})j", 16},
      {R"j({"key":"midpoint_rule","inputs":{"f":"x^2","a":"0","b":"2","n":"4"}})j", 2293},
      {R"j({"key":"trapezoid_rule","inputs":{"f":"exp(x)","a":"0","b":"2","n":"37"}})j", 8714},
      {R"j({"key":"simpson_rule","inputs":{"f":"x^4","a":"0","b":"2","n":"4"}})j", 2317},
      {R"j({"key":"trapezoid_rule","inputs":{"f":"1/x","a":"-1","b":"1","n":"4"}})j", 29},
  };
  for (const Case& c : cases) {
    (void)solve_json(calculus_model(), c.request);
    const uint64_t before = work_budget().counter;
    (void)solve_json(calculus_model(), c.request);
    EXPECT_EQ(work_budget().counter - before, c.steps) << c.request;
  }
}

// ---- The checks ----------------------------------------------------------------------

TEST(NumericalChecks, RuleChecksCatchEachWrongOutput) {
  struct Case {
    PyResult (*impl)(PyArgs);
    PyResult (*verify)(const PyObj&, const PyObj&);
    const char* f;
    double a, b;
    int64_t n;
  };
  const Case cases[] = {
      {midpoint_rule, residual_midpoint_rule, "x^2", 0, 2, 4},
      {trapezoid_rule, residual_trapezoid_rule, "1/x", 1, 2, 5},
      {simpson_rule, residual_simpson_rule, "exp(x)", 0, 1, 6},
      {gauss_legendre, residual_gauss_legendre, "x^4", -1, 1, 2},
      {gauss_legendre, residual_gauss_legendre, "exp(x)", 0, 2, 3},
      // A root of a square typed multiplied out, read as the square.
      {midpoint_rule, residual_midpoint_rule, "sqrt(x^2 - 6*x + 9)", 0, 5, 4},
      {simpson_rule, residual_simpson_rule, "sqrt(x^4 - 4*x^2 + 4)", 0, 2, 4},
      {gauss_legendre, residual_gauss_legendre, "(x^2 - 0.2*x + 0.01)^(3/2)", 0, 1, 5},
  };
  for (const Case& c : cases) {
    const PyObj args[] = {str(c.f), flt(c.a), flt(c.b), num(c.n)};
    PyResult out = c.impl(PyArgs(args));
    ASSERT_TRUE(out.ok()) << c.f;
    PyObj inputs = rule_inputs(c.f, c.a, c.b, c.n);
    EXPECT_EQ(as_double(c.verify(inputs, *out)), 0.0) << c.f;
    const double approx = item_double(*out, "approximation"), exact = item_double(*out, "exact");
    // An error that is not approximation - exact fails with no allowance.
    EXPECT_GT(as_double(c.verify(inputs, with_entry(*out, "error", flt(approx - exact + 2e-9)))), 1e-9) << c.f;
    // A value off by more than its tolerance fails, even with a consistent error.
    PyObj off = with_entry(with_entry(*out, "approximation", flt(approx + 1e-8)), "error", flt(approx + 1e-8 - exact));
    EXPECT_GT(as_double(c.verify(inputs, off)), 1e-9) << c.f;
    PyObj off_exact = with_entry(with_entry(*out, "exact", flt(exact + 1e-8)), "error", flt(approx - exact - 1e-8));
    EXPECT_GT(as_double(c.verify(inputs, off_exact)), 1e-9) << c.f;
  }
}

TEST(NumericalChecks, RiemannAndNewtonChecksReplayTheirSteps) {
  using Impl = PyResult (*)(PyArgs);
  using Verify = PyResult (*)(const PyObj&, const PyObj&);
  const std::pair<Impl, Verify> sums[] = {{left_riemann_sum, residual_left_riemann_sum},
                                          {right_riemann_sum, residual_right_riemann_sum}};
  for (auto [impl, verify] : sums) {
    const PyObj args[] = {str("x^3"), flt(0), flt(1), num(5)};
    PyResult out = impl(PyArgs(args));
    ASSERT_TRUE(out.ok());
    PyObj inputs = rule_inputs("x^3", 0, 1, 5);
    EXPECT_EQ(as_double(verify(inputs, *out)), 0.0);
    const double a = item_double(*out, "approximation");
    EXPECT_GT(as_double(verify(inputs, with_entry(*out, "approximation", flt(a + 1e-8)))), 1e-9);
  }

  const PyObj args[] = {str("x^3 - 2x - 5"), flt(2), num(3)};
  PyResult out = newton_method(args);
  ASSERT_TRUE(out.ok());
  PyObj inputs = dict_of({{"f", str("x^3 - 2x - 5")}, {"x0", flt(2)}, {"n", num(3)}});
  EXPECT_EQ(as_double(residual_newton_method(inputs, *out)), 0.0);
  PyObj its = *item(*out, "iterates");
  PyObj moved = py_list_new({items_of(its)[0], flt(items_of(its)[1].as_float() + 1e-8), items_of(its)[2]});
  EXPECT_GT(as_double(residual_newton_method(inputs, with_entry(*out, "iterates", moved))), 1e-9);
  // x_n must be the last iterate exactly.
  const double x_n = item_double(*out, "x_n");
  EXPECT_GT(as_double(residual_newton_method(inputs, with_entry(*out, "x_n", flt(std::nextafter(x_n, 3.0))))), 0.0);
}

// The sums and rules of an integrand 0 as written: every term is 0 exactly,
// so the approximation is 0.0 where the parts' rounding would leave 1e-17
// or so, and the check, whose replay in doubles keeps only that rounding,
// passes the 0.0 and only it.
TEST(NumericalChecks, SumsOfAnIntegrandZeroAsWrittenAreZeroAndPassOnlyZero) {
  using Impl = PyResult (*)(PyArgs);
  using Verify = PyResult (*)(const PyObj&, const PyObj&);
  struct Rule {
    Impl impl;
    Verify verify;
    bool has_exact;  // the composite rules and Gauss-Legendre state the integral too
  };
  const Rule rules[] = {
      {left_riemann_sum, residual_left_riemann_sum, false}, {right_riemann_sum, residual_right_riemann_sum, false},
      {midpoint_rule, residual_midpoint_rule, true},        {trapezoid_rule, residual_trapezoid_rule, true},
      {simpson_rule, residual_simpson_rule, true},          {gauss_legendre, residual_gauss_legendre, true},
  };
  const char* zeros[] = {"sin(x)^2 + cos(x)^2 - 1", "sqrt(4*x) - 2*sqrt(x)",
                         "sin(2*(x + 1)) - 2*sin(x + 1)*cos(x + 1)", "sqrt(x^2) - x"};
  for (const Rule& r : rules)
    for (const char* f : zeros) {
      SCOPED_TRACE(f);
      const PyObj args[] = {str(f), flt(0.3), flt(1.7), num(6)};
      PyResult out = r.impl(PyArgs(args));
      ASSERT_TRUE(out.ok()) << message_of(out);
      const double approx = item_double(*out, "approximation");
      EXPECT_EQ(approx, 0.0);
      EXPECT_FALSE(std::signbit(approx));
      const PyObj inputs = rule_inputs(f, 0.3, 1.7, 6);
      EXPECT_EQ(as_double(r.verify(inputs, *out)), 0.0);
      // The rounding of the parts, with an error that agrees with it, fails.
      PyObj rounding = with_entry(*out, "approximation", flt(1e-17));
      if (r.has_exact) rounding = with_entry(rounding, "error", flt(1e-17 - item_double(*out, "exact")));
      EXPECT_GT(as_double(r.verify(inputs, rounding)), kAcceptResidual);
    }
}

// Where the integrand is not real on part of the interval, the sums refuse
// as before, 0 as written or not.
TEST(NumericalChecks, SumsOfARootOfANegativeAreRefused) {
  const PyObj args[] = {str("sqrt(4*x) - 2*sqrt(x)"), flt(-1), flt(1), num(4)};
  for (auto impl : {left_riemann_sum, right_riemann_sum, trapezoid_rule}) {
    PyResult out = impl(PyArgs(args));
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.err().msg, "the expression is not real there");
  }
}

TEST(NumericalChecks, DerivativeCheckReplaysEveryQuotient) {
  auto run = quotient_run;
  NativeOutcome ok = run("x^3", 1, 0.5, "central");
  ASSERT_EQ(ok.type, NativeOutcome::Type::Computed);
  EXPECT_EQ(ok.check, 0.0);
  // The forward quotient needs only 0.05 and 0.1: the replay forms that one
  // alone, so f(0), which the backward and central ones need, is not asked.
  NativeOutcome pole = run("1/x", 0.05, 0.05, "forward");
  ASSERT_EQ(pole.type, NativeOutcome::Type::Computed);
  EXPECT_EQ(pole.check, 0.0);
  EXPECT_EQ(run("1/x", 0.05, 0.05, "central").type, NativeOutcome::Type::Refusal);  // f(0) itself
  // The double replay's cancellation for tiny steps is allowed for (see
  // SmallAndFarStepsPassTheirCheck), a quotient off by more than it is not.
  NativeOutcome tiny = run("x^2", 1, 1e-8, "forward");
  EXPECT_LE(tiny.check, 1e-9);
  PyObj tiny_inputs = dict_of({{"f", str("x^2")}, {"a", flt(1)}, {"h", flt(1e-8)}, {"method", str("forward")}});
  PyObj off = dict_of({{"approximation", flt(2.00001)}, {"exact", flt(2)}, {"error", flt(0.00001)}});
  EXPECT_GT(as_double(residual_numerical_derivative(tiny_inputs, off)), 1e-9);

  // A method the replay does not know is a Key error there: residual 1.0.
  PyObj inputs = dict_of({{"f", str("x^2")}, {"a", flt(1)}, {"h", flt(0.1)}, {"method", str("sideways")}});
  PyObj outputs = dict_of({{"approximation", flt(2)}, {"exact", flt(2)}, {"error", flt(0)}});
  PyResult r = residual_numerical_derivative(inputs, outputs);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.err().kind, ErrKind::Key);
  PyObj central = with_entry(inputs, "method", str("central"));
  EXPECT_EQ(as_double(residual_numerical_derivative(central, outputs)), 0.0);
  EXPECT_GT(as_double(residual_numerical_derivative(central, with_entry(outputs, "error", flt(2e-9)))), 1e-9);
}

TEST(NumericalChecks, SmallAndFarStepsPassTheirCheck) {
  // The quotient of x^2 is 2a + h, 2a - h or 2a exactly; the double replay of
  // it loses about 2.2e-16 |f| / h to cancellation. Steps many orders of
  // magnitude from the point are formed at as many more digits as a and h
  // lie apart, so that neither a +- h nor the difference of f loses what the
  // quotient is made of (values by mpmath at 400 digits); their double replay
  // judges nothing, and the check replays them in big floats instead.
  const QuotientCase cases[] = {
      {"x^2", 2, 1e-7, "forward", 4.0000001},
      {"x^2", 2, 1e-9, "backward", 3.999999999},
      {"x^2", 2, 1e-12, "central", 4.0},
      {"x^2", 1e3, 1e-10, "forward", 2000.0000000001},
      {"sin(x)", 1, 1e-11, "central", 0.54030230586813977},
      // Smooth rows with ordinary steps.
      {"x^2", 1, 0.1, "central", 2.0},
      {"x^3", 1, 0.5, "forward", 4.75},
      {"exp(x)", 0, 1e-3, "backward", 0.99950016662500832},
      // Far steps.
      {"x^2", 1, 1e300, "central", 2.0},
      {"x^2", 1, 1e100, "central", 2.0},
      {"x^2", 1, 1e-300, "forward", 2.0},
      {"x^2", 1, 1e300, "forward", 1e300},
      {"x^3", 1, 1e100, "central", 1e200},
      {"sin(x)", 1, 1e300, "central", -4.419034830440686e-301},
      // A constant whose rounding f magnifies: 1e300 and 0.1 are read as
      // written (10^300, 1/10) in the quotient as in the exact derivative,
      // and the double replay, which cannot, is not the judge.
      {"sin(1e300*x)", 1, 1e-300, "central", -1.4154757416650913e299},
      {"sin(1e300*x)", 1, 1e-3, "forward", 777.98093258358655},
      {"sin(0.1*x)", 1e20, 1e-3, "central", -0.037490516892587588},
  };
  expect_quotients(cases);
}

// The far step's old 30-digit quotient and a nudged one fail the big-float
// replay; a quotient beyond the doubles is refused in words.
TEST(NumericalChecks, FarStepReplayRejectsWrongQuotients) {
  // The 30-digit quotient of x^2 at h = 1e300 was 0 (a + h lost a).
  PyObj far = dict_of({{"f", str("x^2")}, {"a", flt(1)}, {"h", flt(1e300)}, {"method", str("central")}});
  EXPECT_EQ(as_double(residual_numerical_derivative(
                far, dict_of({{"approximation", flt(2)}, {"exact", flt(2)}, {"error", flt(0)}}))),
            0.0);
  EXPECT_GT(as_double(residual_numerical_derivative(
                far, dict_of({{"approximation", flt(0)}, {"exact", flt(2)}, {"error", flt(-2)}}))),
            1e-9);
  EXPECT_GT(as_double(residual_numerical_derivative(
                far, dict_of({{"approximation", flt(2.00000001)}, {"exact", flt(2)}, {"error", flt(1e-8)}}))),
            1e-9);
  NativeOutcome out = quotient_run("exp(x)", 1, 1e300, "central");
  EXPECT_EQ(out.type, NativeOutcome::Type::Refusal);
  EXPECT_EQ(out.message, "the result is not finite");
}

// Functions whose own terms cancel: 1 - tanh(x)^2 near 40 is about 1e-34 made
// of two values near 1, sqrt(x^2 + 1) - x at 1e15 about 5e-16 made of two
// near 1e15. Thirty digits lose the quotient there (it was -2.77e-32 and 0
// for the tanh rows, -4.857e-31 and -5.551e-31 for the sqrt rows); it must be
// right in its own digits (values by mpmath at 80 digits, the points a +- h
// exact).
TEST(NumericalChecks, QuotientOfACancellingFunctionKeepsItsDigits) {
  const QuotientCase cases[] = {
      {"1 - tanh(x)^2", 40, 4, "central", -2.6900927772804744e-32},
      {"1 - tanh(x)^2", 40, 4, "forward", -1.804245927655875e-35},
      {"sqrt(x^2 + 1) - x", 1e15, 1e14, "central", -5.0505050505050505e-31},
      {"sqrt(x^2 + 1) - x", 1e15, 1e14, "backward", -5.5555555555555556e-31},
      {"cosh(x)^2 - sinh(x)^2", 30, 1, "central", 0.0},  // 1 everywhere
  };
  expect_quotients(cases);
}

// The check judges a tiny quotient on its own scale: the old 30-digit value
// and one nudged by 1e-7 of itself fail, though both lie within 1e-9 of the
// true one absolutely.
TEST(NumericalChecks, DerivativeCheckRejectsATinyQuotientOffInItsDigits) {
  PyObj inputs = dict_of({{"f", str("1 - tanh(x)^2")}, {"a", flt(40)}, {"h", flt(4)}, {"method", str("central")}});
  const double exact = -1.4438811102763322e-34, right = -2.6900927772804744e-32;
  auto outputs = [&](double q) {
    return dict_of({{"approximation", flt(q)}, {"exact", flt(exact)}, {"error", flt(q - exact)}});
  };
  EXPECT_EQ(as_double(residual_numerical_derivative(inputs, outputs(right))), 0.0);
  EXPECT_GT(as_double(residual_numerical_derivative(inputs, outputs(-2.7733391199176196e-32))), 1e-9);
  EXPECT_GT(as_double(residual_numerical_derivative(inputs, outputs(right * (1 + 1e-7)))), 1e-9);
}

// Riemann sums whose double replay overflows on the way: nodes k * (b - a) / n
// with k * (b - a) beyond the doubles are formed as k * ((b - a) / n), and a
// replay whose f overflows the doubles at subnormal nodes, which it forms
// with other bits than the procedure, leaves the answer unverified.
TEST(NumericalChecks, RiemannReplaysNearTheEndsOfTheDoubles) {
  PyObj wide = dict_of({{"f", str("sin(x)")}, {"a", flt(0)}, {"b", flt(1e308)}, {"n", num(4)}});
  // h (sin(h) + sin(2h) + sin(3h) + sin(10^308)), h = 1e308 / 4: the last
  // node is the end as typed (a 420-digit decimal reduction by 2 pi).
  const double sum = -1.3893172184337936e+307;
  EXPECT_EQ(as_double(residual_right_riemann_sum(wide, dict_of({{"approximation", flt(sum)}}))), 0.0);
  // A sum off its replay whose nodes' rounding moves it (sin at doubles
  // 1e291 apart) is refused in those words, not passed.
  EXPECT_EQ(message_of(residual_right_riemann_sum(wide, dict_of({{"approximation", flt(sum * (1 + 1e-8))}}))),
            "the sum depends on how its sample points are rounded in double precision");

  TypedInputMap tiny;
  tiny.emplace("f", TypedInput::text("1/x"));
  tiny.emplace("a", TypedInput::number(5e-324));
  tiny.emplace("b", TypedInput::number(1e-320));
  tiny.emplace("n", TypedInput::integer(4));
  for (const char* key : {"left_riemann_sum", "midpoint_rule", "simpson_rule"}) {
    NativeOutcome out = calculus_run(key, tiny);
    EXPECT_EQ(out.type, NativeOutcome::Type::Refusal) << key;
    EXPECT_EQ(out.message, "the answer could not be verified") << key;
  }
}

// A rule over a small integrand is judged in its own digits: its sum
// against the sum in doubles on the scale of the products' sizes, its
// integral as the definite integral's check judges it. The values as
// computed pass, the same off by 1e-7 of themselves (which a judgement
// against 1 would pass) do not; values from mpmath at 40 digits.
TEST(NumericalChecks, SmallSumsAndIntegralsAreJudgedInTheirOwnDigits) {
  const captest::PyInputs steep = {{"f", str("exp(-50*x)")}, {"a", flt(1)}, {"b", flt(2)}, {"n", num(4)}};
  const captest::PyInputs steep5 = {{"f", str("exp(-50*x)")}, {"a", flt(1)}, {"b", flt(2)}, {"n", num(5)}};
  const double integral = 3.8574996959278354e-24;  // (e^-50 - e^-100) / 50
  struct Case {
    const char* key;
    captest::PyInputs inputs;
    const char* output;
    double value;
  };
  const Case cases[] = {
      {"left_riemann_sum", steep, "approximation", 4.821892589431108e-23},
      {"right_riemann_sum", steep, "approximation", 1.7969521313826076e-28},
      {"midpoint_rule", steep, "approximation", 9.308442493713023e-26},
      {"midpoint_rule", steep, "exact", integral},
      {"trapezoid_rule", steep, "approximation", 2.410955279476211e-23},
      {"simpson_rule", steep, "approximation", 1.6073154992870393e-23},
      {"simpson_rule", steep, "exact", integral},
      {"gauss_legendre", steep5, "approximation", 2.1893245885796717e-24},
      {"gauss_legendre", steep5, "exact", integral},
      {"numerical_derivative", {{"f", str("1e-20*x^2")}, {"a", flt(1)}, {"h", flt(1e-3)}, {"method", str("central")}},
       "exact", 2e-20},
      {"newton_method", {{"f", str("x - 1e-20")}, {"x0", flt(1)}, {"n", num(5)}}, "x_n", 1e-20},
      // Ordinary rows.
      {"midpoint_rule", {{"f", str("x^2")}, {"a", flt(0)}, {"b", flt(2)}, {"n", num(4)}}, "approximation", 2.625},
      {"gauss_legendre", {{"f", str("x^4")}, {"a", flt(-1)}, {"b", flt(1)}, {"n", num(2)}}, "exact", 0.4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.output);
    const captest::Judged j = captest::judge(c.key, c.inputs, c.output, 1 + 1e-7);
    EXPECT_NEAR(j.value, c.value, 1e-14 * std::fabs(c.value));
    EXPECT_LE(j.residual, 1e-9);
    EXPECT_GT(j.nudged, 1e-9);
  }
  // A Newton step that lands near 0 from 1 is replayed at 30 digits, right
  // to 1e-30: the iterate 1e-20 is judged in its own digits.
  const PyObj args[] = {str("x - 1e-20"), flt(1), num(2)};
  PyResult out = newton_method(args);
  ASSERT_TRUE(out.ok());
  const PyObj inputs = dict_of({{"f", str("x - 1e-20")}, {"x0", flt(1)}, {"n", num(2)}});
  EXPECT_LE(as_double(residual_newton_method(inputs, *out)), 1e-9);
  const double off = 1e-20 * (1 + 1e-7);
  const PyObj moved = with_entry(with_entry(*out, "iterates", py_list_new({flt(off), flt(1e-20)})), "x_n", flt(1e-20));
  EXPECT_GT(as_double(residual_newton_method(inputs, moved)), 1e-9);
}

// A narrow peak that the rule's nodes step over is in its exact integral
// (0.001 sqrt(pi), not refused as too small); an integrand that cancels in
// doubles, or passes the largest double at some nodes, is summed and
// checked with the bits it needs; a sum past the doubles is refused as too
// large. Each value the nearest double (mpmath at 60 digits over the same
// nodes, or the closed form of the integral).
TEST(NumericalProcedures, NarrowPeaksCancellationAndTheEndsOfTheDoubles) {
  auto rule = [](const char* key, const char* f, double a, double b, int64_t n) {
    return captest::run(key, {{"f", captest::txt(f)}, {"a", captest::num(a)}, {"b", captest::num(b)},
                              {"n", TypedInput::integer(n)}});
  };
  const char* peak = "exp(-((x - 8.24)/0.001)^2)";
  const char* versine = "(1 - cos(x))/x^2";
  captest::expect_outcomes({
      {"peak between the nodes", rule("trapezoid_rule", peak, 0, 200, 4038), "",
       {{"approximation", 1.9509856627664795e-144}, {"exact", 0.001772453850905516},
        {"error", -0.001772453850905516}}},
      {"right sum of a cancelling integrand", rule("right_riemann_sum", versine, 1e-5, 2e-5, 2907), "",
       {{"approximation", 4.999999999902757e-06}}},
      {"left sum of a cancelling integrand", rule("left_riemann_sum", versine, 1e-5, 2e-5, 2907), "",
       {{"approximation", 4.9999999999028e-06}}},
      // (b - a) / 2 to 1e-21 of itself: 20 digits keep nothing of 1 - cos x.
      {"trapezoid at 1e-10", rule("trapezoid_rule", versine, 1e-10, 2e-10, 100), "",
       {{"approximation", 5e-11}, {"exact", 5e-11}, {"error", 0.0}}},
      {"Gauss-Legendre at 1e-10", rule("gauss_legendre", versine, 1e-10, 2e-10, 20), "",
       {{"approximation", 5e-11}, {"exact", 5e-11}}},
      // b^6/720: the rule's constant 1/6, rounded to a double, cost it every
      // digit (it showed -2.3e-218).
      {"Gauss-Legendre at 1e-50", rule("gauss_legendre", "sin(x)-x+x^3/6", 0, 1e-50, 50), "",
       {{"approximation", 1.3888888888888889e-303}, {"exact", 1.3888888888888889e-303}}},
      // 1 + x rounds in doubles and at 20 digits alike.
      {"log(1 + x)/x", rule("trapezoid_rule", "log(1 + x)/x", 1e-12, 2e-12, 1000), "",
       {{"approximation", 9.999999999992501e-13}, {"exact", 9.9999999999925e-13}, {"error", 2.0194839173657902e-28}}},
      // e^710 - e^709, with nodes past 709.78.
      {"e^x up to 710", rule("trapezoid_rule", "exp(x)", 709, 710, 1000), "",
       {{"approximation", 1.4121541376857137e308}, {"exact", 1.4121540200062138e308},
        {"error", 1.1767949993928858e301}}},
      {"left sum of e^x up to 710", rule("left_riemann_sum", "exp(x)", 709, 710, 1000), "",
       {{"approximation", 1.4114480606757106e308}}},
      {"sum past the doubles", rule("midpoint_rule", "x", 1e300, 1.1e300, 1000),
       "the approximation is too large for double precision", {}},
      // Near 1e300 the doubles lie 1e284 apart: a sine there is another
      // number at each of the sample points a rounding apart that the
      // procedure and its check form, and was withheld as a failed check.
      {"left sum where the nodes' rounding decides", rule("left_riemann_sum", "exp(sin(exp(sin(x))))", -1e300, 1e300, 1000),
       "the sum depends on how its sample points are rounded in double precision", {}},
      // An integrand 0 as written (sin^2 + cos^2 - 1), whose values there are
      // only rounding, is 0 at every node however it is rounded.
      {"left sum of an integrand 0 as written",
       rule("left_riemann_sum", "sin(sin(sin(sin(x))))^2+cos(sin(sin(sin(x))))^2-1", -1e300, 1e300, 1000), "",
       {{"approximation", 0.0}}},
  });
}

// A node at an end is the number typed there, as the same number typed in
// f is: f is 0 there, not the root of a rounding or of a negative number,
// and acos(x/c) at c is acos(1) (mpmath at 50 digits, or a 60-digit
// decimal sum, over the rules' double nodes, the ends as typed); a
// pole there is refused as any pole at a node. Nodes that the doubles
// cannot place (0.01 apart over [1e15, 1e15 + 1], on its 9 doubles; tan at
// 1e300 x, another value at each double beside pi/4) give a sum that
// their rounding decides, refused in those words; the Gauss-Legendre rule,
// whose nodes its 30 digits place, is checked over the interval moved to
// 0 (its value by mpmath).
TEST(NumericalProcedures, EndsAsTypedAndNodesTheDoublesCannotPlace) {
  auto rule = [](const char* key, const char* f, double a, double b, int64_t n) {
    return captest::run(key, {{"f", captest::txt(f)}, {"a", captest::num(a)}, {"b", captest::num(b)},
                              {"n", TypedInput::integer(n)}});
  };
  const double after_1e15 = 1000000000000001.0;
  const std::string placement = "the sum depends on how its sample points are rounded in double precision";
  captest::expect_outcomes({
      {"right sum to a cube root's zero", rule("right_riemann_sum", "(13.1 - x)^(1/3)", 0, 13.1, 16), "",
       {{"approximation", 21.986827160895267}}},
      {"the same zero of 2 (13.1 - x)", rule("right_riemann_sum", "(2*(13.1 - x))^(1/3)", 0, 13.1, 8), "",
       {{"approximation", 26.091672420695065}}},
      {"right sum to a square root's zero", rule("right_riemann_sum", "sqrt(11.211 - x)", 0, 11.211, 4), "",
       {{"approximation", 19.455102872130922}}},
      {"trapezoid to it", rule("trapezoid_rule", "sqrt(11.211 - x)", 0, 11.211, 4), "",
       {{"approximation", 24.147303160460147}, {"exact", 25.025068204422542}}},
      {"Simpson to it", rule("simpson_rule", "sqrt(11.211 - x)", 0, 11.211, 4), "",
       {{"approximation", 24.644421831643285}}},
      {"left sum from a zero", rule("left_riemann_sum", "sqrt(x - 2.3)", 2.3, 5, 4), "",
       {{"approximation", 2.2993900563571277}}},
      {"trapezoid from it", rule("trapezoid_rule", "sqrt(x - 2.3)", 2.3, 5, 4), "",
       {{"approximation", 2.8539591458311087}, {"exact", 2.957701810527897}}},
      {"Simpson from it", rule("simpson_rule", "sqrt(x - 2.3)", 2.3, 5, 4), "", {{"approximation", 2.912713383054156}}},
      {"2.1^2 is 4.41", rule("left_riemann_sum", "sqrt(x^2 - 4.41)", 2.1, 3, 3), "",
       {{"approximation", 0.8576853836129817}}},
      {"a pole at the typed end", rule("left_riemann_sum", "log(x - 0.7)", 0.7, 2, 4), "the result is not finite", {}},
      // acos and asin of 1 where the end meets the same decimal in f: the
      // double nearest 0.37 gave acos a rounding (1.5e-8), the one nearest
      // 4.2 an argument past 1.
      {"right sum to acos's end", rule("right_riemann_sum", "acos(x/0.37)", 0, 0.37, 4), "",
       {{"approximation", 0.2856444280363119}}},
      {"trapezoid to it past the double", rule("trapezoid_rule", "acos(x/4.2)", 0, 4.2, 5), "",
       {{"approximation", 4.103326396616429}, {"exact", 4.2}}},
      {"Simpson to asin's end", rule("simpson_rule", "asin(x/0.7)", 0, 0.7, 6), "",
       {{"approximation", 0.4050105115303336}, {"exact", 0.3995574287564276}}},
      {"left sum from acos's end", rule("left_riemann_sum", "acos(-x/1.3)", -1.3, 0, 4), "",
       {{"approximation", 1.0036155579654202}}},
      {"left sum from asin(c/x)'s end", rule("left_riemann_sum", "asin(2.9/x)", 2.9, 8.7, 5), "",
       {{"approximation", 4.4336165206711255}}},
      {"right sum to a root's zero", rule("right_riemann_sum", "sqrt(0.3 - x)", 0, 0.3, 5), "",
       {{"approximation", 0.09033126918363944}}},
      {"Simpson to a cube root's zero", rule("simpson_rule", "(0.29 - x)^(1/3)", 0, 0.29, 4), "",
       {{"approximation", 0.13983029318332313}}},
      {"an end past acos's domain", rule("trapezoid_rule", "acos(x/0.3)", 0, 0.31, 1), "the expression is not real there",
       {}},
      {"trapezoid on nodes the doubles merge", rule("trapezoid_rule", "1/cos(x)", 1e15, after_1e15, 100), placement, {}},
      {"midpoint rule there", rule("midpoint_rule", "1/cos(x)", 1e15, after_1e15, 100), placement, {}},
      // Nodes 0.01 apart on doubles 1.2e-4 apart: sin moves the sum by 6e-5.
      {"right sum on nodes off their points", rule("right_riemann_sum", "sin(x)", 1e12, 1000000000001.0, 100),
       placement, {}},
      {"an argument the doubles cannot place", rule("left_riemann_sum", "tan(1e300*x)", 0, 3.141592653589793, 4),
       placement, {}},
      {"Gauss-Legendre there", rule("gauss_legendre", "1/cos(x)", 1e15, after_1e15, 10), "",
       {{"approximation", -1.2548493536705145}, {"exact", -1.2548493536728915}}},
  });
}

// Odd functions over [-b, b]: the terms cancel to a few units of their last
// bits, which the 20-digit sum holds only a few digits of. The sums over
// the very nodes and weights, exact in rationals (60 digits for sin and
// cos), each rounded once: every digit shown is one of them.
TEST(NumericalProcedures, CancellingSumsShowOnlyDigitsTheyHold) {
  struct Row {
    const char* key;
    const char* f;
    double b;
    int64_t n;
    double exact;
  };
  const Row rows[] = {
      {"trapezoid_rule", "x", 0.7, 7, -1.1102230246251564e-17},
      {"trapezoid_rule", "x", 1.1, 8, 0.0},
      {"left_riemann_sum", "x", 0.7, 6, -0.16333333333333336},
      {"right_riemann_sum", "x", 0.3, 10, 0.018000000000000002},
      {"midpoint_rule", "x", 1.1, 8, -6.106226635438361e-17},
      {"trapezoid_rule", "x", 2.5, 12, 6.47630097698008e-16},
      {"simpson_rule", "x", 0.9, 14, 1.5225915766287864e-16},
      {"left_riemann_sum", "x^3", 0.3, 10, -0.0016199999999999993},
      {"right_riemann_sum", "x^3", 1.1, 8, 0.3660250000000001},
      {"midpoint_rule", "x^3", 2.5, 12, 4.132014946250312e-15},
      {"trapezoid_rule", "x^3", 0.9, 14, 1.260041633714953e-16},
      {"simpson_rule", "x^3", 0.7, 6, -2.397670539477513e-17},
      {"left_riemann_sum", "sin(x)", 1.1, 8, -0.24508202401689475},
      {"right_riemann_sum", "sin(x)", 2.5, 12, 0.24936339337664867},
      {"midpoint_rule", "sin(x)", 0.9, 14, 1.3254776945053512e-16},
      {"trapezoid_rule", "sin(x)", 0.7, 6, -3.573683715498e-17},
      {"simpson_rule", "sin(x)", 0.3, 10, 4.313607137493978e-18},
      {"left_riemann_sum", "x*cos(x)", 2.5, 12, 0.8345245995280554},
      {"right_riemann_sum", "x*cos(x)", 0.9, 14, 0.07192915347131985},
      {"midpoint_rule", "x*cos(x)", 0.7, 6, -4.6602953709751867e-17},
      {"trapezoid_rule", "x*cos(x)", 0.3, 10, 3.045195244331724e-18},
      {"simpson_rule", "x*cos(x)", 1.1, 8, -3.31850924208356e-17},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.key) + " " + row.f + " " + std::to_string(row.b));
    const NativeOutcome out = captest::run(row.key, {{"f", captest::txt(row.f)}, {"a", captest::num(-row.b)},
                                                     {"b", captest::num(row.b)}, {"n", TypedInput::integer(row.n)}});
    ASSERT_TRUE(captest::accepted(out));
    EXPECT_EQ(captest::number(out, "approximation"), row.exact);
  }
}

// Sums whose terms cancel, shown in every digit of the sum over their very
// nodes and weights (polynomials in exact rationals at the double nodes,
// the others in 50-digit decimals), each taken once in big floats at the
// bits its nodes' rounding scales ask, not node by node in balls: within
// 1.3 times the steps the sums took at 20 digits before they were settled
// (when the last three showed 5.2318038671744e-21, -4.9408819727784016e-21
// and 1.9538371784963598e-19). Sums that cancel past the doubles with
// elementary functions in their terms need some 150 bits in each, which
// the work counts by precision: within 1.6 times. sin 3x cos x at 1000
// nodes over [0, 2 pi] meets sin 3x at the double nearest pi, a rounding
// of a sine of 9.4, whose term alone is taken in balls; so does the
// trapezoid rule's end 2 pi as typed.
TEST(NumericalProcedures, CancellingSumsAreTakenOnceAtTheBitsTheirScalesAsk) {
  struct Row {
    const char* key;
    const char* f;
    double a, b;
    int64_t n;
    double exact;
    uint64_t steps_at_20_digits;
    double most_times = 1.3;
  };
  const Row rows[] = {
      {"trapezoid_rule", "cos(x)", 0, 6.28318, 1000, -5.307162126363022e-06, 52191},
      {"midpoint_rule", "x^3 - x", -1, 1, 100000, 5.231778654111051e-21, 1706962},
      {"simpson_rule", "sin(5*x)*cos(3*x)", 0, 10, 100000, 0.21737868728659263, 9650457},
      {"simpson_rule", "x^5 - x^3", -1, 1, 100000, -4.941969380244587e-21, 2106228},
      {"left_riemann_sum", "exp(-x^2)*sin(10*x)", -3, 3, 100000, 7.315967349714411e-09, 9300010},
      {"midpoint_rule", "exp(-x^2)*sin(10*x)", -3, 3, 100000, 1.953828813993237e-19, 9591291, 1.6},
      {"left_riemann_sum", "sin(3*x)*cos(x)", 0, 6.283185307179586, 1000, 1.1433442174854829e-17, 88010, 1.6},
      // Its last node is the end as typed, whose sin 3x is a rounding too.
      // Its exact integral, 3.4e-31 over [0, 2 pi as a double], is settled
      // in its own digits as the definite integral settles it (the plain
      // quadrature's 1.25e-27 was rounding): some 300,000 steps more, and
      // some 90,000 for the node lists of the precisions it is settled at.
      {"trapezoid_rule", "sin(3*x)*cos(x)", 0, 6.283185307179586, 1000, 6.9385272432037475e-18, 132461, 4.5},
      {"simpson_rule", "x^5 - 3*x^3 + x", -1.2, 1.2, 10000, 1.8112624386977305e-16, 249278},
      {"midpoint_rule", "x/(1 + x^2)", -5, 5, 1000, 3.9899593406225737e-17, 26341},
      {"right_riemann_sum", "sinh(x)", -2, 2, 10000, 0.0014507441631395018, 450010},
      {"left_riemann_sum", "x*cos(x)", -4, 4, 1000, 0.020916595867635165, 48010},
      {"trapezoid_rule", "atan(x)", -3, 3, 1000, 1.5599143030828552e-16, 87172, 1.6},
      {"simpson_rule", "tan(x)", -1, 1, 1000, 6.235357754860311e-17, 94143, 1.6},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.key) + " " + row.f + " n = " + std::to_string(row.n));
    const captest::Inputs inputs{{"f", captest::txt(row.f)}, {"a", captest::num(row.a)}, {"b", captest::num(row.b)},
                                 {"n", TypedInput::integer(row.n)}};
    const uint64_t before = work_budget().counter;
    const NativeOutcome out = captest::run(row.key, inputs);
    const uint64_t steps = work_budget().counter - before;
    ASSERT_TRUE(captest::accepted(out));
    EXPECT_EQ(captest::number(out, "approximation"), row.exact);
    EXPECT_LE(double(steps), row.most_times * double(row.steps_at_20_digits));
  }
}

// A rule's exact integral below the doubles is handed over in big floats,
// for the answer to show as 0 with its note or refuse, never a bare 0:
// e^-800 (1 - 1/e) = 2.3185e-348 (mpmath).
TEST(NumericalProcedures, IntegralsBelowTheDoublesAreHandedOverInBigFloats) {
  const PyObj args[] = {str("exp(-x)"), flt(800), flt(801), num(4)};
  PyResult out = midpoint_rule(args);
  ASSERT_TRUE(out.ok()) << out.err().msg;
  PyResult exact = py_getitem(*out, str("exact"));
  ASSERT_TRUE(exact.ok());
  ASSERT_TRUE(exact->is(Kind::Mpf));
  EXPECT_EQ(size_text(mpf_of(*exact)), "2.3e-348");
}

// Newton's iterates and f(x_n) keep their 30-digit exponent: one that is not
// 0 but lies below the normal doubles is shown as its nearest double with a
// note of its size, not as 0 or with a subnormal's few digits alone
// (mpmath, exact Newton steps at 2000 digits: f(x_20) of x^2 from 1e-150 is
// 9.1e-313, x_1 of x - 1e-320 from 1 is 1e-320, where 30 digits alone give
// 0); a root hit exactly has f(x_n) = 0, shown.
TEST(NumericalProcedures, NewtonValuesBelowTheDoublesAreShownWithANote) {
  auto newton = [](const char* f, double x0, int64_t n) {
    return captest::Inputs{{"f", TypedInput::text(f)}, {"x0", TypedInput::number(x0)}, {"n", TypedInput::integer(n)}};
  };
  const captest::NotedCase noted[] = {
      {"newton_method", newton("x^2", 1e-150, 20), "f_x_n", 9.09494701773e-313, "f(x_n) is about 9.1e-313"},
      {"newton_method", newton("exp(-x) - exp(-800)", 799, 5), "f_x_n", 0.0, "f(x_n) is about 4.5e-360"},
      {"newton_method", newton("x - 1e-320", 1, 2), "x_n", 1e-320, "x_n is about 1.0e-320"},
      {"newton_method", newton("x^3", 1e-100, 20), "f_x_n", 2.7197216389365e-311, "f(x_n) is about 2.7e-311"},
  };
  for (const captest::NotedCase& c : noted) captest::expect_noted(c);
  // The rest of the answer is shown beside them.
  NativeOutcome out = captest::run("newton_method", newton("exp(-x) - exp(-800)", 799, 5));
  EXPECT_EQ(captest::number(out, "x_n"), 799.9999999999987);
  EXPECT_EQ(captest::numbers(captest::run("newton_method", newton("x - 1e-320", 1, 2)), "iterates"),
            (std::vector<double>{1e-320, 1e-320}));
  const struct {
    const char* f;
    double x0;
    int64_t n;
    double x_n, f_x_n;
  } kept[] = {
      {"x^2 - 4", 3, 8, 2.0, 0.0},
      {"x", 1e-300, 1, 0.0, 0.0},
      // mpmath: f(x_3) = (1.25e-151)^2.
      {"x^2", 1e-150, 3, 1.25e-151, 1.5625e-302},
      // Linear convergence to a double root, where 30 digits of f hold a
      // few bits of it (mpmath, 200 digits): each step, its replay and
      // f(x_n) in their own digits.
      {"log(1 + x) - x", 0.7, 50, 4.31987135033079e-16, -9.330644241704379e-32},
      {"cos(x) - 1", 1, 50, 7.874403882376987e-16, -3.100311825139688e-31},
      {"exp(x) - 1 - x", 1, 50, 1.2630985018572736e-15, 7.97708912697045e-31},
      // At the double nearest 0.7 the slope of sin(x - 0.7)/(x - 0.7) is a
      // difference of terms of 2e16, which 30 digits leave 2e-15 off and
      // their balls cannot tell (x_1 is 15.795154652923154, not ...218).
      {"sin(x-0.1)/(x-0.1)+sin(x-0.2)/(x-0.2)+sin(x-0.3)/(x-0.3)+sin(x-0.4)/(x-0.4)+sin(x-0.5)/(x-0.5)+"
       "sin(x-0.6)/(x-0.6)+sin(x-0.7)/(x-0.7)+sin(x-0.8)/(x-0.8)+sin(x-0.9)/(x-0.9)",
       0.7, 5, 16.212266258130725, 3.482209904398452e-24},
  };
  for (const auto& k : kept) {
    SCOPED_TRACE(k.f);
    const PyObj args[] = {str(k.f), flt(k.x0), num(k.n)};
    PyResult out = newton_method(args);
    ASSERT_TRUE(out.ok()) << message_of(out);
    EXPECT_EQ(item_double(*out, "x_n"), k.x_n);
    EXPECT_EQ(item_double(*out, "f_x_n"), k.f_x_n);
    const PyObj inputs = dict_of({{"f", str(k.f)}, {"x0", flt(k.x0)}, {"n", num(k.n)}});
    EXPECT_LE(as_double(residual_newton_method(inputs, *out)), 1e-9);
  }
}

// Newton's steps and f(x_n) are settled in balls only where f's terms
// cancel against the value: everyday requests count about what their
// 30-digit steps and check cost (x^3 - x - 2 from 1.5 took 2,550 steps with
// a ball at every step and every replay), while x_n and f(x_n) stay those of
// exact Newton steps (a 120-digit decimal replay) where f cancels too. A
// converged f(x_n) is the rounding of f at the 30-digit iterate, which no
// replay holds: its x_n alone is compared (f_x_n NaN). No bound: 0.
TEST(NumericalProcedures, NewtonSettlesInBallsOnlyWhereItsTermsCancel) {
  const struct {
    const char* f;
    double x0;
    int64_t n;
    double x_n, f_x_n;
    uint64_t most_steps;
    // Where set, the refusal in its words instead.
    const char* refused = nullptr;
  } cases[] = {
      {"x^3 - x - 2", 1.5, 5, 1.5213797068045676, NAN, 900},
      {"x^2 - 2", 1, 3, 1.4142156862745099, 6.007304882737409e-06, 260},
      {"x^3 - 2*x - 5", 2, 2, 2.094568121104185, 0.00018572317327274747, 320},
      {"cos(x) - x", 1, 2, 0.7391128909113617, -4.645589899079444e-05, 770},
      {"exp(x) - 3", 1, 3, 1.0986122887476075, 2.384936645486423e-10, 1040},
      {"x*exp(x) - 1", 0.5, 5, 0.5671432904097838, NAN, 2700},
      {"log(x) - 1", 2, 6, 2.718281828459045, NAN, 1400},
      {"x^2 - 612", 10, 4, 24.738688294075327, 0.0026985114195467058, 330},
      // Toward a triple root, where f and f' cancel at every step.
      {"(x-1)^3", 2, 30, 1.000005215095051, 1.418360685889769e-16, 0},
      {"x^3 - 3*x^2 + 3*x - 1", 2, 20, 1.0003007286598218, 2.7197216389364318e-11, 0},
      {"cos(x) - 1 + x^2/2", 1, 20, 0.003131126545295112, 4.004894653943202e-12, 0},
      {"log(1 + x) - x", 0.5, 50, 3.36857106836677e-16, -5.67363552131882e-32, 0},
      // A leap to 5e7, where each step moves 1e10 times what its start
      // does: from the typed 1.5 the step replays, from a rounded iterate
      // none can.
      {"tan(x) - 1e10", 1.5, 1, 50037518.42721271, NAN, 0},
      {"tan(x) - 1e10", 1.5, 2, NAN, NAN, 0, "the iterates depend on how each is rounded in double precision"},
      {"tan(x) + 1e10", 1.6, 3, NAN, NAN, 0, "the iterates depend on how each is rounded in double precision"},
      {"tan(x) - 1e12", 1.55, 8, NAN, NAN, 0, "the iterates depend on how each is rounded in double precision"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.f);
    const captest::Inputs inputs{{"f", TypedInput::text(c.f)}, {"x0", TypedInput::number(c.x0)},
                                 {"n", TypedInput::integer(c.n)}};
    (void)captest::run("newton_method", inputs);
    const uint64_t before = work_budget().counter;
    const NativeOutcome out = captest::run("newton_method", inputs);
    const uint64_t steps = work_budget().counter - before;
    if (c.refused) {
      captest::expect_refusal(out, c.refused);
      continue;
    }
    ASSERT_TRUE(captest::accepted(out));
    EXPECT_EQ(captest::number(out, "x_n"), c.x_n);
    if (!std::isnan(c.f_x_n)) {
      EXPECT_EQ(captest::number(out, "f_x_n"), c.f_x_n);
    }
    if (c.most_steps > 0) {
      EXPECT_LE(steps, c.most_steps);
    }
  }
}

// A formula that divides by the decimal typed as its end: x/2.5 reads
// x*2/5, which each evaluation applies as a product by 2 and a division by
// 5, so f vanishes at the end exactly (with 0.4 it was about 1e-21 in big
// floats, a sum of 0 refused as failing its check, and its square root
// 4.5e-11, every sum wrong from the tenth digit). The sums over the very
// nodes and weights, exact in rationals (60 digits for the roots), each
// rounded once.
TEST(NumericalProcedures, SumsOfAFormulaThatDividesByItsEnd) {
  struct Row {
    const char* key;
    const char* f;
    double a, b;
    int64_t n;
    double exact;
  };
  const Row rows[] = {
      {"right_riemann_sum", "1 - (x/2.5)^2", 0, 2.5, 1, 0.0},
      {"left_riemann_sum", "1 - (x/2.5)^2", -2.5, 0, 1, 0.0},
      {"trapezoid_rule", "1 - (x/2.5)^2", -2.5, 2.5, 1, 0.0},
      {"right_riemann_sum", "x/12.5 - 1", 0, 12.5, 1, 0.0},
      {"midpoint_rule", "1 - (x/0.7)^2", 0, 0.7, 2, 0.48125},
      {"trapezoid_rule", "sqrt(1 - (x/2.5)^2)", 0, 2.5, 7, 1.9239824434020414},
      {"right_riemann_sum", "sqrt(1 - (x/2.5)^2)", 0, 2.5, 4, 1.5598181675640252},
      {"simpson_rule", "sqrt(1 - (x/2.5)^2)", 0, 2.5, 4, 1.927246971841851},
      {"left_riemann_sum", "sqrt(1 - (x/1.25)^2)", -1.25, 1.25, 2, 1.25},
      {"midpoint_rule", "(x/0.7)^3 - 1", 0, 0.7, 4, -0.53046875},
      {"right_riemann_sum", "(x/0.7)^3 - 1", 0, 0.7, 7, -0.4714285714285714},
      {"simpson_rule", "sqrt(x/12.5)", 0, 12.5, 4, 8.206578309907135},
      {"trapezoid_rule", "x/0.3 - 1", -0.3, 0.3, 3, -0.6},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.key) + " " + row.f + " " + std::to_string(row.n));
    const NativeOutcome out = captest::run(row.key, {{"f", captest::txt(row.f)}, {"a", captest::num(row.a)},
                                                     {"b", captest::num(row.b)}, {"n", TypedInput::integer(row.n)}});
    ASSERT_TRUE(captest::accepted(out));
    EXPECT_EQ(captest::number(out, "approximation"), row.exact);
  }
}
