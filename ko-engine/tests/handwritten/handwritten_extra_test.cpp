// The discrete_math and materials_science routines, and the expression
// routines and linear systems of differential_equations, reached by key.
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "handwritten/differential_equations/diffeq.h"
#include "handwritten_test_util.h"
#include "mp/mpf.h"
#include "py/repr.h"
#include "py/value.h"

namespace {

using namespace hwx;
using ko::py_dict_new;

// ---- discrete_math ------------------------------------------------------------------

TEST(DiscreteMath, NthPrimeValuesAndArgumentForms) {
  struct Case {
    PyObj n;
    int64_t prime;
  } cases[] = {
      {num(1), 2},           {num(6), 13},          {num(1000), 7919},  {num(300000), 4256233},
      {str("1_000"), 7919},  {flt(5.0), 11},        {str(" 7 "), 17},   {str("+3"), 5},
      {str("0007"), 17},
  };
  for (const Case& c : cases) {
    PyResult r = call("discrete_math:nth_prime", {c.n});
    ASSERT_TRUE(r.ok()) << ko::err_diagnostic(r.err());
    EXPECT_EQ(dict_keys(r), std::vector<std::string>{"prime"});
    PyObj p = entry(r, "prime");
    ASSERT_TRUE(p.is(Kind::Int));
    EXPECT_EQ(p.as_int(), c.prime);
  }
}

TEST(DiscreteMath, IntegerArgumentRefusals) {
  const std::string whole = "n must be a whole number";
  const std::string too_big = "n must be at most 300000 in size";
  mpz_class huge("100000000000000000000000");
  struct Case {
    PyObj n;
    std::string msg;
  } cases[] = {
      {num(300001), too_big},
      {num(0), "n must be at least 1"},
      {str("-5"), "n must be at least 1"},
      {str("1__000"), whole},
      {str("_1000"), whole},
      {str("1000_"), whole},
      {str("1e3"), whole},
      {str(""), whole},
      {str("+"), whole},
      {flt(5.5), whole},
      {flt(NAN), whole},
      {flt(INFINITY), whole},
      {PyObj::boolean(true), whole},
      {PyObj::none(), whole},
      {ko::py_int_from_bigint(huge), too_big},
      {ko::py_int_from_bigint(-huge), too_big},
      {flt(1e19), too_big},
      {str("99999999999999999999"), too_big},
      {str("-99999999999999999999"), too_big},
  };
  for (const Case& c : cases)
    EXPECT_TRUE(is_err(call("discrete_math:nth_prime", {c.n}), ErrKind::Value, c.msg)) << ko::py_repr(c.n);
  // Called without arguments the position reads as None.
  EXPECT_TRUE(is_err(call("discrete_math:nth_prime", {}), ErrKind::Value, whole));
  // Keywords are not read.
  EXPECT_TRUE(is_err(call("discrete_math:nth_prime", {}, {{"n", num(3)}}), ErrKind::Value, whole));
}

TEST(DiscreteMath, PrimeCounting) {
  struct Case {
    int64_t x, count;
  } cases[] = {{0, 0}, {1, 0}, {2, 1}, {100, 25}, {7919, 1000}, {5000000, 348513}};
  for (const Case& c : cases) {
    PyResult r = call("discrete_math:prime_counting", {num(c.x)});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(dict_keys(r), std::vector<std::string>{"count"});
    EXPECT_EQ(entry(r, "count").as_int(), c.count) << c.x;
  }
  EXPECT_TRUE(is_err(call("discrete_math:prime_counting", {num(-5)}), ErrKind::Value, "x must be at least 0"));
  EXPECT_TRUE(is_err(call("discrete_math:prime_counting", {num(5000001)}), ErrKind::Value,
                     "x must be at most 5000000 in size"));
}

TEST(DiscreteMath, OddSieveCountIsAPlainIntAndBounded) {
  struct Case {
    PyObj n;
    int64_t count;
  } cases[] = {{num(10), 4},   {flt(10.9), 4}, {num(1), 0},          {num(-7), 0},
               {flt(NAN), 0},  {flt(-1e300), 0}, {PyObj::boolean(true), 0}, {num(100), 25}};
  for (const Case& c : cases) {
    PyResult r = call("discrete_math:_odd_sieve_count", {c.n});
    ASSERT_TRUE(r.ok()) << ko::py_repr(c.n);
    ASSERT_TRUE(r->is(Kind::Int));
    EXPECT_EQ(r->as_int(), c.count);
  }
  EXPECT_TRUE(is_err(call("discrete_math:_odd_sieve_count", {str("10")}), ErrKind::Type, "a number is required"));
  // The sieve would need n + 1 bytes: a huge n is refused, not allocated.
  for (PyObj n : {num(100000001), flt(1e18), flt(INFINITY), num(INT64_MAX)})
    EXPECT_TRUE(is_err(call("discrete_math:_odd_sieve_count", {n}), ErrKind::Value,
                       "n must be at most 100000000 in size"));
}

PyObj graph_of(std::vector<std::pair<PyObj, std::vector<PyObj>>> adjacency) {
  std::vector<std::pair<PyObj, PyObj>> pairs;
  for (auto& [node, next] : adjacency) pairs.emplace_back(node, list(next));
  return py_dict_new(std::move(pairs));
}

std::vector<std::string> reprs(const PyResult& r) {
  std::vector<std::string> out;
  if (!r.ok() || !r->is(Kind::List)) return out;
  for (const PyObj& v : ko::items_of(*r)) out.push_back(ko::py_repr(v));
  return out;
}

TEST(DiscreteMath, DepthFirstOrderTakesNeighboursInNaturalOrder) {
  PyObj g = graph_of({{num(1), {num(3), num(2)}}, {num(2), {num(4)}}, {num(3), {}}, {num(4), {}}});
  EXPECT_EQ(reprs(call("discrete_math:_dfs", {g, num(1)})), (std::vector<std::string>{"1", "2", "4", "3"}));

  // Integers by value (negatives first, larger magnitude first among them),
  // then texts byte by byte.
  PyObj texts = graph_of({{str("s"), {str("10"), str("9"), str("-1"), str("b"), str("a"), str("-10"), str("-9")}},
                          {str("10"), {}}, {str("9"), {}}, {str("-1"), {}}, {str("b"), {}}, {str("a"), {}},
                          {str("-10"), {}}, {str("-9"), {}}});
  EXPECT_EQ(reprs(call("discrete_math:_dfs", {texts, str("s")})),
            (std::vector<std::string>{"'s'", "'-10'", "'-9'", "'-1'", "'9'", "'10'", "'a'", "'b'"}));

  // Cycles are walked once; equal keys (7 and 007, -0 and 0) keep their order.
  PyObj cyc = graph_of({{num(1), {num(2)}}, {num(2), {num(1), num(3)}}, {num(3), {num(1)}}});
  EXPECT_EQ(reprs(call("discrete_math:_dfs", {cyc, num(1)})), (std::vector<std::string>{"1", "2", "3"}));
  PyObj eq = graph_of({{str("r"), {str("007"), str("7"), str("-0"), str("0")}}, {str("007"), {}}, {str("7"), {}},
                       {str("-0"), {}}, {str("0"), {}}});
  EXPECT_EQ(reprs(call("discrete_math:_dfs", {eq, str("r")})),
            (std::vector<std::string>{"'r'", "'-0'", "'0'", "'007'", "'7'"}));

  // A Dict of neighbours gives its keys.
  PyObj nested = py_dict_new({{num(1), py_dict_new({{num(3), PyObj()}, {num(2), PyObj()}})},
                              {num(2), list({})},
                              {num(3), list({})}});
  EXPECT_EQ(reprs(call("discrete_math:_dfs", {nested, num(1)})), (std::vector<std::string>{"1", "2", "3"}));
}

TEST(DiscreteMath, DepthFirstFailures) {
  PyObj g = graph_of({{str("a"), {str("x\u00b2"), str("b")}}, {str("b"), {}}});
  EXPECT_TRUE(is_err(call("discrete_math:_dfs", {g, str("a")}), ErrKind::Unsupported, "_nkey: non-ASCII digits"));
  // Letters outside ASCII that are not numeric are ordinary text.
  PyObj ok = graph_of({{str("a"), {str("\u00e9"), str("b")}}, {str("b"), {}}, {str("\u00e9"), {}}});
  EXPECT_EQ(reprs(call("discrete_math:_dfs", {ok, str("a")})), (std::vector<std::string>{"'a'", "'b'", "'\u00e9'"}));

  PyResult missing = call("discrete_math:_dfs", {g, str("zz")});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.err().kind, ErrKind::Key);
  PyObj bad = graph_of({{num(1), {num(2)}}});
  PyResult r = call("discrete_math:_dfs", {bad, num(1)});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.err().kind, ErrKind::Key);
  EXPECT_TRUE(is_err(call("discrete_math:_dfs", {py_dict_new({{num(1), num(5)}}), num(1)}), ErrKind::Type,
                     "object is not iterable"));
  EXPECT_TRUE(is_err(call("discrete_math:nosuch", {}), ErrKind::Unsupported, "no hand-written discrete_math.nosuch"));
}

// ---- materials_science ---------------------------------------------------------------

TEST(Debye, HeatCapacityValues) {
  struct Case {
    PyObj theta, t;
    double cv, ratio;
  } cases[] = {
      {num(1), num(1), 23.7394237944, 0.951732135703},
      {num(300), num(1), 7.19914885396e-05, 2.8861952899e-06},
      {num(428), flt(298.0), 22.5488769587, 0.904002178464},
      {num(1), num(29000), 24.943387853, 0.999999999941},
      {PyObj::boolean(true), num(1), 23.7394237944, 0.951732135703},
  };
  for (const Case& c : cases) {
    PyResult r = call("materials_science:debye_heat_capacity", {c.theta, c.t});
    ASSERT_TRUE(r.ok()) << ko::err_diagnostic(r.err());
    EXPECT_EQ(dict_keys(r), (std::vector<std::string>{"Cv", "Cv_over_3R"}));
    EXPECT_EQ(as_double(entry(r, "Cv")), c.cv);
    EXPECT_EQ(as_double(entry(r, "Cv_over_3R")), c.ratio);
  }
}

TEST(Debye, Refusals) {
  const char* key = "materials_science:debye_heat_capacity";
  const std::string theta_msg = "the Debye temperature must be a positive number";
  const std::string t_msg = "the temperature must be a positive number";
  EXPECT_TRUE(is_err(call(key, {num(301), num(1)}), ErrKind::Value,
                     "T is below theta_D/300: use the low-temperature T^3 law"));
  EXPECT_TRUE(is_err(call(key, {num(1), num(40000)}), ErrKind::ZeroDivision, ""));
  EXPECT_TRUE(is_err(call(key, {str("300"), num(1)}), ErrKind::Value, theta_msg));
  EXPECT_TRUE(is_err(call(key, {num(300)}), ErrKind::Value, t_msg));
  EXPECT_TRUE(is_err(call(key, {num(0), str("x")}), ErrKind::Value, theta_msg));
  EXPECT_TRUE(is_err(call(key, {num(5), flt(-1.0)}), ErrKind::Value, t_msg));
  EXPECT_TRUE(is_err(call(key, {flt(INFINITY), num(1)}), ErrKind::Value, theta_msg));
  EXPECT_TRUE(is_err(call(key, {num(5), flt(NAN)}), ErrKind::Value, t_msg));
  EXPECT_TRUE(is_err(call(key, {num(5), PyObj::boolean(false)}), ErrKind::Value, t_msg));
  PyResult big = call(key, {ko::py_int_from_bigint(mpz_class(1) << 2000), num(1)});
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.err().kind, ErrKind::Overflow);
  EXPECT_TRUE(is_err(call("materials_science:nosuch", {}), ErrKind::Unsupported,
                     "no hand-written materials_science.nosuch"));
}

// ---- differential_equations: expression routines ----------------------------------------

PyResult call_fn(const PyResult& f, std::vector<PyObj> args) {
  if (!f.ok()) return f;
  return ko::py_call(*f, args);
}

TEST(DiffeqExpressions, ParseAndFunctionValues) {
  PyResult e = call("differential_equations:parse_text", {str("sin(t)*y")});
  ASSERT_TRUE(e.ok()) << ko::err_diagnostic(e.err());
  EXPECT_TRUE(e->is(Kind::Expr));
  PyResult refused = call("differential_equations:parse_text", {str("sin(t)*y"), list({str("x")})});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.err().kind, ErrKind::Value);

  PyResult f = call("differential_equations:_fn", {str("1/t")});
  PyResult half = call_fn(f, {num(2)});
  ASSERT_TRUE(half.ok());
  EXPECT_EQ(as_double(*half), 0.5);
  EXPECT_TRUE(is_err(call_fn(f, {str("2")}), ErrKind::Type, "a number is required"));
  EXPECT_TRUE(is_err(call_fn(f, {num(0)}), ErrKind::Value, "the expression is not defined there (ZeroDivisionError)"));

  // A Str of names gives one name per character; the keyword form works too.
  PyResult ty = call_fn(call("differential_equations:_fn", {str("t*y + 1"), str("ty")}), {num(2), flt(3.5)});
  ASSERT_TRUE(ty.ok());
  EXPECT_EQ(as_double(*ty), 8.0);
  PyResult kw = call_fn(call("differential_equations:_fn", {str("2*x")}, {{"names", list({str("x")})}}), {num(4)});
  ASSERT_TRUE(kw.ok());
  EXPECT_EQ(as_double(*kw), 8.0);
  // Arguments beyond the names are ignored; a name without one has no value.
  PyResult extra = call_fn(call("differential_equations:_fn", {str("t + 1")}), {num(1), num(2), num(3)});
  ASSERT_TRUE(extra.ok());
  EXPECT_EQ(as_double(*extra), 2.0);
  PyResult lacking = call_fn(call("differential_equations:_fn", {str("t + y")}), {num(1)});
  EXPECT_TRUE(is_err(lacking, ErrKind::Value, "the expression is not defined there (ValueError)"));
}

TEST(DiffeqExpressions, CompileFloatAndRefusals) {
  PyResult e = call("differential_equations:parse_text", {str("t + z"), str("tz")});
  ASSERT_TRUE(e.ok());
  EXPECT_TRUE(is_err(call("differential_equations:compile_float", {*e}), ErrKind::Value, "unexpected variable z"));
  PyResult f = call("differential_equations:compile_float", {*e, str("zt")});
  PyResult v = call_fn(f, {num(1), num(2)});
  ASSERT_TRUE(v.ok()) << ko::err_diagnostic(v.err());
  EXPECT_EQ(as_double(*v), 3.0);
  // Numbers are constant expressions.
  PyResult c = call_fn(call("differential_equations:compile_float", {num(3)}), {});
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(as_double(*c), 3.0);

  EXPECT_TRUE(is_err(call("differential_equations:compile_float", {}), ErrKind::Type,
                     "compile_float() missing argument e"));
  EXPECT_TRUE(is_err(call("differential_equations:parse_text", {}), ErrKind::Type, "parse_text() missing argument text"));
  EXPECT_TRUE(is_err(call("differential_equations:_fn", {num(3)}), ErrKind::Value, "the expression is missing"));
  EXPECT_TRUE(is_err(call("differential_equations:parse_text", {str("t"), list({num(1)})}), ErrKind::Type,
                     "a variable is expected"));
  EXPECT_TRUE(is_err(call("differential_equations:_fn", {str("t"), num(1)}), ErrKind::Type, "object is not iterable"));
  EXPECT_TRUE(is_err(call("differential_equations:compile_float", {list({})}), ErrKind::Type,
                     "cannot use list as an expression"));
  // Values that do not fit a double.
  PyResult big = call_fn(call("differential_equations:_fn", {str("exp(t)")}), {num(1000)});
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.err().kind, ErrKind::Value);
  EXPECT_TRUE(is_err(call("differential_equations:nosuch", {}), ErrKind::Unsupported,
                     "no hand-written differential_equations.nosuch"));
}

TEST(DiffeqExpressions, Round12) {
  EXPECT_EQ(ko::hw::round12(1.0 / 3.0), 0.333333333333);
  EXPECT_FALSE(std::signbit(ko::hw::round12(-0.0)));
  EXPECT_FALSE(std::signbit(ko::hw::round12(-1e-320 * 1e-10)));
  EXPECT_EQ(ko::hw::round12(INFINITY), INFINITY);
  EXPECT_TRUE(std::isnan(ko::hw::round12(NAN)));
  EXPECT_EQ(ko::hw::round12(-123456789.0123456), -123456789.012);
  EXPECT_EQ(ko::hw::round12(1.5e-300), 1.5e-300);
}

// ---- differential_equations: linear systems ------------------------------------------------

PyObj matrix(std::vector<std::vector<double>> rows) {
  std::vector<PyObj> out;
  for (const auto& r : rows) {
    std::vector<PyObj> items;
    for (double v : r) items.push_back(flt(v));
    out.push_back(list(std::move(items)));
  }
  return list(std::move(out));
}

PyObj vec(std::vector<double> xs) {
  std::vector<PyObj> items;
  for (double v : xs) items.push_back(flt(v));
  return list(std::move(items));
}

TEST(LinearSystem, Solutions) {
  struct Case {
    PyObj a, x0, t;
    std::vector<double> x;
  } cases[] = {
      {matrix({{0}}), vec({1}), num(5), {1.0}},
      {list({list({num(1)})}), list({num(1)}), num(1), {2.71828182846}},
      {matrix({{0, 1}, {-1, 0}}), vec({1, 0}), num(1), {0.540302305868, -0.841470984808}},
      {matrix({{2, 3}, {4, 5}}), vec({1.0 / 3.0, 2}), num(0), {0.333333333333, 2.0}},
      {matrix({{2, 3}, {4, 5}}), vec({0, 0}), flt(0.7), {0.0, 0.0}},
      {matrix({{-2}}), vec({3}), flt(1.5), {0.149361205104}},
      // A large norm is scaled down and squared back up.
      {matrix({{-1, 0}, {0, -2}}), vec({1, 1}), num(5), {0.00673794699909, 4.53999297625e-05}},
  };
  for (const Case& c : cases) {
    PyResult r = call("differential_equations:linear_system_solution", {c.a, c.x0, c.t});
    ASSERT_TRUE(r.ok()) << ko::err_diagnostic(r.err());
    EXPECT_EQ(dict_keys(r), (std::vector<std::string>{"x", "x1"}));
    EXPECT_EQ(floats(entry(r, "x")), c.x);
    EXPECT_EQ(as_double(entry(r, "x1")), c.x[0]);
  }
}

TEST(LinearSystem, RefusalsAndPrecisionRestored) {
  const char* key = "differential_equations:linear_system_solution";
  const std::string finite = "every input must be a finite number";
  const std::string square = "A must be square, of size 1 to 6";
  std::vector<std::vector<double>> seven(7, std::vector<double>(7, 0.0));
  struct Case {
    std::vector<PyObj> args;
    std::string msg;
  } cases[] = {
      {{matrix({{0, 1}, {-1, 0}}), vec({1, 0}), flt(std::numbers::pi / 2)},
       "a component is lost to cancellation (it is near zero)"},
      {{matrix({{1000}}), vec({1}), num(1)}, "the result is not finite (it overflows)"},
      // A norm near the top of the double range still ends, in about 1025 squarings.
      {{matrix({{1e308}}), vec({1}), num(1)}, "the result is not finite (it overflows)"},
      {{matrix({{1e308, 1e308}, {0, 0}}), vec({1, 1}), num(1)}, "the result is not finite (it overflows)"},
      {{matrix(seven), vec(std::vector<double>(7, 1.0)), num(1)}, square},
      {{list({}), list({}), num(1)}, square},
      {{matrix({{1, 2}, {3}}), vec({1, 1}), num(1)}, square},
      {{matrix({{1, 2}}), vec({1}), num(1)}, square},
      {{matrix({{1, 2}, {3, 4}}), vec({1, 2, 3}), num(1)}, "x0 needs one entry per row of A"},
      {{matrix({{1}}), vec({1}), PyObj::boolean(true)}, finite},
      {{matrix({{1}}), vec({1}), str("1")}, finite},
      {{matrix({{1}}), vec({1}), ko::py_fraction_new(mpq_class(1, 2))}, finite},
      {{matrix({{1}}), vec({1})}, finite},
      {{matrix({{1}}), vec({1}), flt(INFINITY)}, finite},
      // t is checked before A is looked at.
      {{num(5), num(6)}, finite},
  };
  for (const Case& c : cases) {
    ko::mp_set_prec(80);
    EXPECT_TRUE(is_err(call(key, c.args), ErrKind::Value, c.msg));
    EXPECT_EQ(ko::mp_get_prec(), 80u);
  }
  PyResult ok = call(key, {matrix({{1}}), vec({1}), num(1)});
  EXPECT_TRUE(ok.ok());
  EXPECT_EQ(ko::mp_get_prec(), 80u);
  // A bad entry of x0 is found only after the exponential.
  EXPECT_TRUE(is_err(call(key, {matrix({{1}}), list({str("a")}), num(1)}), ErrKind::Type, "a number is required"));
  EXPECT_TRUE(is_err(call(key, {list({num(1)}), vec({1}), num(1)}), ErrKind::Type, "object is not iterable"));
  ko::mp_set_prec(53);
}

}  // namespace
