#include <gtest/gtest.h>

#include "capability_test_util.h"

#include <gmpxx.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "handwritten/registry.h"
#include "mp/mpf.h"
#include "procedures/check.h"
#include "procedures/helpers.h"
#include "procedures/multivariable/ball_partials.h"
#include "procedures/ball_bound.h"
#include "procedures/multivariable/box_fold.h"
#include "procedures/multivariable/box_mass.h"
#include "procedures/multivariable/dd_nearest.h"
#include "procedures/multivariable/dd_rules.h"
#include "sym/coeffs.h"
#include "sym/subs_expand.h"
#include "sym/values.h"
#include "procedures/multivariable/face_roots.h"
#include "procedures/multivariable/axis_roots.h"
#include "procedures/multivariable/linear_kinks.h"
#include "procedures/multivariable/multivariable.h"
#include "procedures/multivariable/nearest_double.h"
#include "procedures/multivariable/settled_cubature.h"
#include "procedures/xyz_polynomials.h"
#include "procedures/registry.h"
#include "engine/sample_solve.h"
#include "engine/solve.h"
#include "procedures/steps.h"
#include "py/containers.h"
#include "py/ops.h"
#include "py/sym_bridge.h"
#include "py/work_budget.h"

using namespace ko;
using namespace ko::calculus;

using namespace captest;

namespace {

PyObj floats(std::vector<double> xs) { return py_float_list_new(xs); }

PyObj dict(std::vector<std::pair<const char*, PyObj>> pairs) {
  std::vector<std::pair<PyObj, PyObj>> items;
  for (auto& [k, v] : pairs) items.emplace_back(py_str_new(k), std::move(v));
  return py_dict_new(std::move(items));
}

double residual(PyResult r) {
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.err().msg);
  return r.ok() ? py_to_float(*r).value() : NAN;
}

std::vector<std::string> texts(const PyObj& tuple) {
  std::vector<std::string> out;
  for (const PyObj& v : items_of(tuple)) out.push_back(str_of(v));
  return out;
}

using Names = std::vector<std::string>;

// A decimal as typed: its double, and its exact value.
TypedInput typed_decimal(const char* text) {
  std::string digits(text);
  const size_t point = digits.find('.');
  const size_t places = point == std::string::npos ? 0 : digits.size() - point - 1;
  if (point != std::string::npos) digits.erase(point, 1);
  mpq_class q(mpz_class(digits, 10), mpz_class("1" + std::string(places, '0'), 10));
  q.canonicalize();
  return TypedInput::number(std::strtod(text, nullptr), q);
}

// A request of texts as typed: the formulas (f, P, Q, R and a region's
// curves g1, g2) as texts, the bounds as typed decimals.
using TypedTexts = std::vector<std::pair<const char*, const char*>>;
NativeOutcome run_typed(const char* key, const TypedTexts& texts) {
  Inputs inputs;
  for (const auto& [name, text] : texts) {
    const std::string_view n(name);
    const bool formula = n == "f" || n == "P" || n == "Q" || n == "R" || n == "g1" || n == "g2";
    inputs.emplace_back(name, formula ? txt(text) : typed_decimal(text));
  }
  return run(key, std::move(inputs));
}

// A case whose every output named must be the nearest double of `exact`
// (40 digits from mpmath, or the exact rational).
struct NearestCase {
  const char* key;
  TypedTexts inputs;
  std::vector<const char*> outputs;
  const char* exact;
};
void expect_nearest(const std::vector<NearestCase>& cases) {
  for (const NearestCase& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.inputs[0].second);
    const NativeOutcome out = run_typed(c.key, c.inputs);
    ASSERT_TRUE(accepted(out));
    for (const char* output : c.outputs) EXPECT_EQ(number(out, output), std::strtod(c.exact, nullptr)) << output;
  }
}

// The double integrals' requests by their inputs.
NativeOutcome over_rectangle(const char* f, double a, double b, double c, double d) {
  return run("double_integral_rectangle", {{"f", txt(f)}, {"a", num(a)}, {"b", num(b)}, {"c", num(c)}, {"d", num(d)}});
}
NativeOutcome over_region(const char* f, double a, double b, const char* g1, const char* g2) {
  return run("double_integral_region", {{"f", txt(f)}, {"a", num(a)}, {"b", num(b)}, {"g1", txt(g1)}, {"g2", txt(g2)}});
}
NativeOutcome greens(const char* P, const char* Q, double a, double b, double c, double d) {
  return run("greens_theorem", {{"P", txt(P)}, {"Q", txt(Q)}, {"a", num(a)}, {"b", num(b)}, {"c", num(c)}, {"d", num(d)}});
}

}  // namespace

// ---- Input helpers ---------------------------------------------------------------

TEST(MultivariableHelpers, PointNamesAndFieldComponents) {
  EXPECT_EQ(texts(*parse_point(floats({1, 2}))), (Names{"x", "y"}));
  EXPECT_EQ(texts(*parse_point(floats({1, 2, 3}))), (Names{"x", "y", "z"}));
  for (auto p : {floats({1}), floats({1, 2, 3, 4})})
    EXPECT_EQ(parse_point(p).err(), PyErr::value("the point needs 2 or 3 coordinates"));
  EXPECT_EQ(parse_point(PyObj::flt(1.0)).err().kind, ErrKind::Type);

  auto two = parse_field3(py_str_new("x*y"), py_str_new("y"), PyObj::none());
  ASSERT_TRUE(two.ok());
  EXPECT_EQ(items_of(items_of(*two)[0]).size(), 2u);
  EXPECT_EQ(texts(items_of(*two)[1]), (Names{"x", "y"}));
  // Only x and y are known without R: z is refused in P.
  EXPECT_FALSE(parse_field3(py_str_new("z"), py_str_new("y"), PyObj::none()).ok());
  auto three = parse_field3(py_str_new("x"), py_str_new("y"), py_str_new("z"));
  ASSERT_TRUE(three.ok());
  EXPECT_EQ(items_of(items_of(*three)[0]).size(), 3u);
  EXPECT_EQ(texts(items_of(*three)[1]), (Names{"x", "y", "z"}));
  // The first failing component reports: Q's error, not R's.
  auto bad = parse_field3(py_str_new("x"), py_str_new("w"), py_str_new("+*"));
  EXPECT_EQ(bad.err(), PyErr::value("unknown name 'w' (this capability uses x, y, z)"));
}

TEST(MultivariableHelpers, PerThreadSymbolsAndPartialClosure) {
  PyObj table = *sym_table();
  EXPECT_TRUE(py_eq(*py_len(table), PyObj::integer(9)));
  EXPECT_EQ(sym_value_to_str(*py_getitem(table, py_str_new("theta"))), "theta");
  EXPECT_EQ(py_getitem(table, py_str_new("w")).err().kind, ErrKind::Key);
  EXPECT_EQ(sym_table()->heap(), table.heap());
  PyHeap* other = nullptr;
  std::thread([&] { other = sym_table()->heap(); }).join();
  EXPECT_NE(other, table.heap());
  EXPECT_EQ(sym_value_to_str(*sym_z()), "z");
  EXPECT_EQ(texts(*names_xyz()), (Names{"x", "y", "z"}));

  PyObj d = partial_at_fn(*names_xy(), floats({1.0, 2.0}));
  const PyObj x2y_text[] = {py_str_new("x^2*y"), *names_xy()};
  PyObj x2y = *hw::call_handwritten("calculus:parse_expr", PyArgs(x2y_text));
  const PyObj call[] = {x2y, *sym_x()};
  auto v = py_call(d, call);
  ASSERT_TRUE(v.ok());
  EXPECT_TRUE(v->is(Kind::Float));
  EXPECT_EQ(v->as_float(), 4.0);
}

// ---- Derivatives at a point ------------------------------------------------------

TEST(MultivariablePoint, PartialDerivativeValuesAndRefusals) {
  struct Case {
    const char* f;
    const char* var;
    std::vector<double> p;
    double want;
  } cases[] = {
      {"x^2*y + y^3", "x", {1, 2}, 4},  {"x^2*y + y^3", "x", {2, 2}, 8}, {"x^2*y + y^3", "y", {1, 2}, 13},
      {"x*y*z", "z", {1, 2, 3}, 2},     {"x*y*z", "z", {2, 2, 3}, 4},   {"x + y", "x", {7, -3}, 1},
      {"y^2", "x", {1, 2}, 0},          {"sin(x*y)", "y", {0, 5}, 0},
  };
  for (const Case& c : cases) {
    auto out = run("partial_derivative", {{"f", txt(c.f)}, {"var", txt(c.var)}, {"p", vec(c.p)}});
    ASSERT_TRUE(accepted(out)) << c.f;
    EXPECT_EQ(number(out, "partial"), c.want) << c.f << " d" << c.var;
  }
  // The variable is tested before the text is read.
  expect_refusal(run("partial_derivative", {{"f", txt("+*")}, {"var", txt("z")}, {"p", vec({1, 2})}}),
                 "the variable must be one of x, y");
  expect_refusal(run("partial_derivative", {{"f", txt("x")}, {"var", txt("t")}, {"p", vec({1, 2, 3})}}),
                 "the variable must be one of x, y, z");
  // f must be defined at the point even where d/dy of it is.
  expect_refusal(run("partial_derivative", {{"f", txt("log(x) + y")}, {"var", txt("y")}, {"p", vec({-1, 2})}}),
                 "the expression is not real there");
}

TEST(MultivariablePoint, GradientAndDirectionalDerivative) {
  auto g = run("gradient", {{"f", txt("x^2 + y^2")}, {"p", vec({1, 2})}});
  ASSERT_TRUE(accepted(g));
  EXPECT_EQ(numbers(g, "gradient"), (std::vector<double>{2, 4}));
  EXPECT_EQ(number(g, "magnitude"), std::sqrt(20.0));
  auto g3 = run("gradient", {{"f", txt("x*y*z")}, {"p", vec({1, 2, 3})}});
  ASSERT_TRUE(accepted(g3));
  EXPECT_EQ(numbers(g3, "gradient"), (std::vector<double>{6, 3, 2}));
  EXPECT_EQ(number(g3, "magnitude"), 7.0);
  auto constant = run("gradient", {{"f", txt("5")}, {"p", vec({1, 2})}});
  ASSERT_TRUE(accepted(constant));
  EXPECT_EQ(numbers(constant, "gradient"), (std::vector<double>{0, 0}));
  EXPECT_EQ(number(constant, "magnitude"), 0.0);

  auto dd = [](const char* f, std::vector<double> p, std::vector<double> u) {
    return run("directional_derivative", {{"f", txt(f)}, {"p", vec(std::move(p))}, {"u", vec(std::move(u))}});
  };
  auto a = dd("x^2*y", {1, 2}, {3, 4});
  ASSERT_TRUE(accepted(a));
  EXPECT_DOUBLE_EQ(number(a, "directional_derivative"), 3.2);
  // Only the direction of u matters.
  EXPECT_DOUBLE_EQ(number(dd("x^2*y", {1, 2}, {4, 4}), "directional_derivative"), 5 / std::sqrt(2.0));
  EXPECT_DOUBLE_EQ(number(dd("x^2*y", {1, 2}, {1, 1}), "directional_derivative"), 5 / std::sqrt(2.0));
  EXPECT_DOUBLE_EQ(number(dd("x*y*z", {1, 2, 3}, {1, 2, 2}), "directional_derivative"), 16.0 / 3.0);
  // A direction whose squares underflow is zero; one just above is not.
  expect_refusal(dd("x^2*y", {1, 2}, {1e-170, 0}), "the direction vector must not be zero");
  // Lengths whose squares underflow or overflow keep every digit.
  for (double size : {1e-160, 1e-155, 1e200, 1e300}) {
    auto out = dd("x^2*y", {1, 2}, {size, 0});
    ASSERT_TRUE(accepted(out)) << size;
    EXPECT_EQ(number(out, "directional_derivative"), 4.0) << size;
  }
  auto wide = run("gradient", {{"f", txt("x/0.00000000000000000001 + y")}, {"p", vec({1, 2})}});
  ASSERT_TRUE(accepted(wide));
  EXPECT_EQ(number(wide, "magnitude"), std::hypot(1e20, 1.0));
  // The length test wins over every other refusal, the zero test over the
  // gradient's.
  expect_refusal(dd("+*", {1, 2}, {0, 0, 0}), "the direction needs as many components as the point");
  expect_refusal(dd("+*", {1, 2}, {0, 0}), "the direction vector must not be zero");
  expect_refusal(dd("log(x) + y", {-1, 2}, {1, 1}), "the expression is not real there");
}

TEST(MultivariablePoint, TangentPlane) {
  struct Case {
    const char* f;
    std::vector<double> p;
    double z0, fx, fy, c;
  } cases[] = {
      {"x^2 + y^2", {1, 2}, 5, 2, 4, -5},
      {"x*y", {2, 3}, 6, 3, 2, -6},
      {"x^2", {1, 2}, 1, 2, 0, -1},
      {"3*x - 2*y + 7", {1, 2}, 6, 3, -2, 7},
  };
  for (const Case& c : cases) {
    auto out = run("tangent_plane", {{"f", txt(c.f)}, {"p", vec(c.p)}});
    ASSERT_TRUE(accepted(out)) << c.f;
    ASSERT_EQ(out.values.size(), 4u);
    EXPECT_EQ(out.values[0].first, "z0");
    EXPECT_EQ(out.values[3].first, "c");
    EXPECT_EQ(number(out, "z0"), c.z0) << c.f;
    EXPECT_EQ(number(out, "fx"), c.fx) << c.f;
    EXPECT_EQ(number(out, "fy"), c.fy) << c.f;
    EXPECT_EQ(number(out, "c"), c.c) << c.f;
  }
  // The gradient runs first: a point of three coordinates reaches the plane's
  // own test only when the gradient there succeeds.
  const PyObj three[] = {py_str_new("x + y"), floats({1, 2, 3})};
  EXPECT_EQ(tangent_plane(three).err(), PyErr::value("a tangent plane needs a surface z = f(x, y) and a point (x, y)"));
  const PyObj one[] = {py_str_new("x"), floats({1})};
  EXPECT_EQ(tangent_plane(one).err(), PyErr::value("the point needs 2 or 3 coordinates"));
}

TEST(MultivariablePoint, Laplacian) {
  struct Case {
    const char* f;
    std::vector<double> p;
    double want;
  } cases[] = {
      {"x^2*y + z^3", {1, 2, 3}, 22}, {"x^2 + y^2", {1, 1}, 4},  {"x^2 - y^2", {3, -2}, 0},
      {"x^2 + y^2", {1, 1, 5}, 4},    {"exp(x)*sin(y)", {0.3, 1.1}, 0},
  };
  for (const Case& c : cases) {
    auto out = run("laplacian", {{"f", txt(c.f)}, {"p", vec(c.p)}});
    ASSERT_TRUE(accepted(out)) << c.f;
    EXPECT_NEAR(number(out, "laplacian"), c.want, 1e-14) << c.f;
  }
  expect_refusal(run("laplacian", {{"f", txt("log(x) + y")}, {"p", vec({-1, 2})}}), "the expression is not real there");
}

// ---- Vector fields ----------------------------------------------------------------

TEST(MultivariableFields, DivergenceAndCurl) {
  auto div = [](const char* P, const char* Q, const char* R, std::vector<double> p) {
    return run("divergence", {{"P", txt(P)}, {"Q", txt(Q)}, {"R", txt(R)}, {"p", vec(std::move(p))}});
  };
  EXPECT_EQ(number(div("x*y", "y*z", "x*z", {1, 2, 3}), "divergence"), 6.0);
  EXPECT_EQ(number(div("y", "z", "x", {1, 2, 3}), "divergence"), 0.0);
  // Exactly rounded: 1e16 + 1 - 1e16 is 1, not 0.
  auto big = div("10^16*x", "y", "-10^16*z", {1, 2, 3});
  ASSERT_TRUE(accepted(big));
  EXPECT_EQ(number(big, "divergence"), 1.0);
  // The component itself must be defined at the point.
  expect_refusal(div("x + 1/(y - 2)", "y", "z", {1, 2, 3}), "the expression is not defined there (ZeroDivisionError)");

  auto curl_of = [](const char* P, const char* Q, const char* R, std::vector<double> p) {
    return run("curl", {{"P", txt(P)}, {"Q", txt(Q)}, {"R", txt(R)}, {"p", vec(std::move(p))}});
  };
  auto c = curl_of("x*y", "y*z", "z*x", {1, 2, 3});
  ASSERT_TRUE(accepted(c));
  EXPECT_EQ(numbers(c, "curl"), (std::vector<double>{-2, -3, -1}));
  EXPECT_EQ(numbers(curl_of("2*x*y", "x^2", "0", {0.5, -1, 4}), "curl"), (std::vector<double>{0, 0, 0}));
  // A planar field still gives three components.
  EXPECT_EQ(numbers(curl_of("-y", "x", "0", {1, 2, 3}), "curl"), (std::vector<double>{0, 0, 2}));
  expect_refusal(curl_of("y + 1/(x - 2)", "0", "0", {2, 1, 1}), "the expression is not defined there (ZeroDivisionError)");

  // Points of another size are refused before any text is read.
  for (auto p : {floats({1, 2}), floats({1, 2, 3, 4})}) {
    const PyObj args[] = {py_str_new("+*"), py_str_new("y"), py_str_new("z"), p};
    EXPECT_EQ(divergence(args).err(), PyErr::value("the point needs 3 coordinates (x, y, z)"));
    EXPECT_EQ(curl(args).err(), PyErr::value("the point needs 3 coordinates (x, y, z)"));
  }
}

TEST(MultivariableFields, ChecksAreRelativeAboveOneAndAbsoluteBelow) {
  PyObj at = floats({1, 2, 3});
  PyObj large = dict({{"P", py_str_new("1000*x")}, {"Q", py_str_new("0")}, {"R", py_str_new("0")}, {"p", at}});
  EXPECT_LE(residual(residual_divergence(large, dict({{"divergence", PyObj::flt(1000 + 1e-7)}}))), kAcceptResidual);
  PyObj zero = dict({{"P", py_str_new("y")}, {"Q", py_str_new("0")}, {"R", py_str_new("0")}, {"p", at}});
  EXPECT_GT(residual(residual_divergence(zero, dict({{"divergence", PyObj::flt(1e-8)}}))), kAcceptResidual);

  PyObj field = dict({{"P", py_str_new("0")}, {"Q", py_str_new("1000*z")}, {"R", py_str_new("0")}, {"p", at}});
  // curl = (-1000, 0, 0).
  EXPECT_LE(residual(residual_curl(field, dict({{"curl", floats({-1000 + 1e-7, 0, 0})}}))), kAcceptResidual);
  EXPECT_GT(residual(residual_curl(field, dict({{"curl", floats({-1000, 0, 1e-8})}}))), kAcceptResidual);
  EXPECT_EQ(residual(residual_curl(field, dict({{"curl", floats({-1000, 0})}}))), 1.0);
}

// ---- Jacobian and the second derivative test ---------------------------------------

TEST(MultivariableSecondOrder, JacobianDeterminant) {
  auto jac = [](const char* xu, const char* yv, std::vector<double> p) {
    return run("jacobian_determinant", {{"xu", txt(xu)}, {"yv", txt(yv)}, {"p", vec(std::move(p))}});
  };
  auto polar = jac("u*cos(v)", "u*sin(v)", {2, 0.5});
  ASSERT_TRUE(accepted(polar));
  EXPECT_NEAR(number(polar, "jacobian"), 2.0, 1e-15);
  EXPECT_EQ(number(jac("u + v", "u - v", {1, 2}), "jacobian"), -2.0);
  // Exchanging the components negates the determinant.
  EXPECT_EQ(number(jac("u*v^2", "u^3 + v", {1.5, -2}), "jacobian"),
            -number(jac("u^3 + v", "u*v^2", {1.5, -2}), "jacobian"));
  auto bad = jac("u +* v", "u - v", {1, 1});
  EXPECT_EQ(bad.type, NativeOutcome::Type::Refusal);
}

// A map or curve must be defined at the point itself: a derivative that
// exists there (1/u for log(u) at u = -1) is no answer for a point outside
// the domain. Points inside the domain still answer.
TEST(PointCapabilities, ComponentsOutsideTheirDomainAreRefused) {
  struct Row {
    const char* key;
    Inputs inputs;
    const char* refusal;  // nullptr: answered
  };
  const Row rows[] = {
      {"jacobian_determinant", {{"xu", txt("log(u)")}, {"yv", txt("v")}, {"p", vec({-1, 1})}},
       "the expression is not real there"},
      {"jacobian_determinant", {{"xu", txt("u")}, {"yv", txt("sqrt(v)")}, {"p", vec({1, -4})}},
       "the expression is not real there"},
      {"jacobian_determinant", {{"xu", txt("log(u)")}, {"yv", txt("v")}, {"p", vec({2, 1})}}, nullptr},
      {"parametric_slope", {{"xt", txt("log(t)")}, {"yt", txt("t^2")}, {"t0", num(-1)}},
       "the expression is not real there"},
      {"parametric_slope", {{"xt", txt("t")}, {"yt", txt("log(t)")}, {"t0", num(-1)}},
       "the expression is not real there"},
      {"parametric_slope", {{"xt", txt("t")}, {"yt", txt("asin(t)")}, {"t0", num(2)}},
       "the expression is not real there"},
      {"parametric_slope", {{"xt", txt("log(t)")}, {"yt", txt("t^2")}, {"t0", num(1)}}, nullptr},
  };
  for (const Row& r : rows) {
    NativeOutcome out = run(r.key, r.inputs);
    if (r.refusal)
      expect_refusal(out, r.refusal);
    else
      EXPECT_TRUE(accepted(out)) << r.key;
  }
}

TEST(MultivariableSecondOrder, HessianClassification) {
  auto test = [](const char* f, std::vector<double> p) {
    return run("hessian_classification", {{"f", txt(f)}, {"p", vec(std::move(p))}});
  };
  struct Case {
    const char* f;
    double fxx, fxy, fyy, D;
    const char* kind;
  } cases[] = {
      {"x^2 + 3y^2 - 2x", 2, 0, 6, 12, "local minimum"},
      {"x^2 - y^2", 2, 0, -2, -4, "saddle point"},
      {"-x^2 - y^2", -2, 0, -2, 4, "local maximum"},
      {"x*y", 0, 1, 0, -1, "saddle point"},
  };
  for (const Case& c : cases) {
    auto out = test(c.f, {0, 0});
    if (std::string(c.f) == "x^2 + 3y^2 - 2x") out = test(c.f, {1, 0});
    ASSERT_TRUE(accepted(out)) << c.f;
    EXPECT_EQ(number(out, "fxx"), c.fxx);
    EXPECT_EQ(number(out, "fxy"), c.fxy);
    EXPECT_EQ(number(out, "fyy"), c.fyy);
    EXPECT_EQ(number(out, "D"), c.D);
    EXPECT_EQ(output(out, "classification").text(), c.kind);
  }
  expect_refusal(test("x^2 + y^2", {1, 0}), "(1, 0) is not a critical point (the gradient is (2, 0))");
  expect_refusal(test("x^2 - y^2", {0, 1}), "(0, 1) is not a critical point (the gradient is (0, -2))");
  expect_refusal(test("x^2 + y^2", {0.5, 0}), "(0.5, 0) is not a critical point (the gradient is (1, 0))");
  expect_refusal(test("x^4 + y^4", {0, 0}), "D = 0: the second derivative test is inconclusive");
  // The tolerances grow with the second derivatives: a gradient of 5e-8
  // counts as zero beside curvatures of 1000, not beside curvatures of 2.
  ASSERT_TRUE(accepted(test("500*x^2 + 500*y^2 + 0.00000005*x", {0, 0})));
  EXPECT_EQ(test("x^2 + y^2 + 0.00000005*x", {0, 0}).type, NativeOutcome::Type::Refusal);
  // Only D = 0 itself is inconclusive: beside curvatures of 1e6, a D of 0.2
  // still decides.
  auto flat = test("500000*x^2 + 0.0000001*y^2", {0, 0});
  ASSERT_TRUE(accepted(flat));
  EXPECT_EQ(number(flat, "D"), 0.2);
  EXPECT_EQ(output(flat, "classification").text(), "local minimum");
  // Three coordinates are refused before the text is read.
  const PyObj args[] = {py_str_new("+*"), floats({0, 0, 0})};
  EXPECT_EQ(hessian_classification(args).err(), PyErr::value("this test is for f(x, y) at a point (x, y)"));
}

TEST(MultivariableSecondOrder, HessianCheckRejectsAMisclassification) {
  PyObj inputs = dict({{"f", py_str_new("x^2 - y^2")}, {"p", floats({0, 0})}});
  auto outputs = [](const char* kind) {
    return dict({{"fxx", PyObj::flt(2)}, {"fxy", PyObj::flt(0)}, {"fyy", PyObj::flt(-2)}, {"D", PyObj::flt(-4)},
                 {"classification", py_str_new(kind)}});
  };
  EXPECT_EQ(residual(residual_hessian_classification(inputs, outputs("saddle point"))), 0.0);
  EXPECT_EQ(residual(residual_hessian_classification(inputs, outputs("local minimum"))), 1.0);
  EXPECT_EQ(classification_mismatch(py_str_new("a"), py_str_new("a")).as_float(), 0.0);
  EXPECT_EQ(classification_mismatch(py_str_new("a"), PyObj::integer(1)).as_float(), 1.0);
}

// ---- Combinations whose terms cancel --------------------------------------------------

namespace {

// e^x cos(y) written so that no symbolic step recognises it: only the numbers
// cancel against the other terms.
const char* const kCosByHalfAngle = "exp(x)*(1 - 2*sin(y/2)^2)";

std::string with(const char* head, const char* tail) { return std::string(head) + tail; }

}  // namespace

// Each output combines partial derivatives far larger than itself (e^40
// beside 2, e^30 squared beside 4e13, 1e24 beside 1e12): formed from values
// that carry their error bounds, it keeps every digit the doubles lost.
// Expected values by mpmath.
TEST(MultivariableCancellation, CombinationsKeepTheDigitsThatSurvive) {
  const std::string laplacian_by_numbers = with(kCosByHalfAngle, " + x^2");
  const std::string curl_q_by_numbers = with(kCosByHalfAngle, " + x");
  struct Row {
    const char* key;
    Inputs inputs;
    const char* output;
    std::vector<double> want;
    const char* kind = nullptr;  // the classification, where there is one
  };
  const Row rows[] = {
      {"laplacian", {{"f", txt("exp(x)*cos(y) + x^2")}, {"p", vec({40, 1})}}, "laplacian", {2}},
      {"laplacian", {{"f", txt("exp(x)*cos(y)")}, {"p", vec({40, 1})}}, "laplacian", {0}},
      {"laplacian", {{"f", txt(laplacian_by_numbers.c_str())}, {"p", vec({40, 1})}}, "laplacian", {2}},
      {"laplacian", {{"f", txt("1/sqrt(x^2 + y^2 + z^2)")}, {"p", vec({1, 2, 3})}}, "laplacian", {0}},
      {"divergence",
       {{"P", txt("exp(x)*cos(y)")}, {"Q", txt("-exp(x)*sin(y) + y")}, {"R", txt("z")}, {"p", vec({40, 1, 0})}},
       "divergence",
       {2}},
      {"divergence",
       {{"P", txt(kCosByHalfAngle)}, {"Q", txt("-exp(x)*sin(y) + y")}, {"R", txt("z")}, {"p", vec({40, 1, 0})}},
       "divergence",
       {2}},
      {"curl",
       {{"P", txt("exp(x)*sin(y)")}, {"Q", txt("exp(x)*cos(y) + x")}, {"R", txt("y*z")}, {"p", vec({40, 1, 2})}},
       "curl",
       {2, 0, 1}},
      {"curl",
       {{"P", txt("exp(x)*sin(y)")}, {"Q", txt(curl_q_by_numbers.c_str())}, {"R", txt("y*z")}, {"p", vec({40, 1, 2})}},
       "curl",
       {2, 0, 1}},
      {"jacobian_determinant", {{"xu", txt("u*v")}, {"yv", txt("u*v + 1e-8*v")}, {"p", vec({1000, 1000})}},
       "jacobian", {1e-5}},
      {"jacobian_determinant", {{"xu", txt("u*v")}, {"yv", txt("u*v + v")}, {"p", vec({1e12, 1e12})}}, "jacobian",
       {1e12}},
      {"directional_derivative", {{"f", txt("exp(x + y)")}, {"p", vec({20, 0})}, {"u", vec({1, -0.99999999})}},
       "directional_derivative", {3.430636031090892}},
      {"tangent_plane", {{"f", txt("sqrt(x^2 + y^2 + 1)")}, {"p", vec({1e8, 1e8})}}, "c", {7.071067811865475e-09}},
      {"tangent_plane", {{"f", txt("sqrt(x^2 + y^2 + 10^18)")}, {"p", vec({7e16, 7e16})}}, "c", {10.101525445522107}},
      {"tangent_plane", {{"f", txt("sqrt(x^2 + y^2)")}, {"p", vec({1, 2})}}, "c", {0}},
      {"hessian_classification", {{"f", txt("x^2 + y^2 + 0.5*exp(20)*(x - y)^2")}, {"p", vec({0, 0})}}, "D",
       {1940660785.639161}, "local minimum"},
      {"hessian_classification", {{"f", txt("x^2 + y^2 + 0.5*exp(30)*(x - y)^2")}, {"p", vec({0, 0})}}, "D",
       {42745898326101.85}, "local minimum"},
      // Single derivatives whose own terms cancel past 30 digits.
      {"partial_derivative", {{"f", txt("(1 - cos(x))/x^2 + y")}, {"var", txt("x")}, {"p", vec({1e-6, 0})}},
       "partial", {-8.3333333333327774e-08}},
      {"gradient", {{"f", txt("(1 - cos(x))/x^2 + y")}, {"p", vec({1e-6, 0})}}, "gradient",
       {-8.3333333333327774e-08, 1}},
  };
  for (const Row& r : rows) {
    const std::string what = std::string(r.key) + " " + std::get<std::string>(r.inputs[0].second.v);
    auto out = run(r.key, r.inputs);
    ASSERT_TRUE(accepted(out)) << what;
    const std::vector<double> got = r.want.size() == 1 ? std::vector<double>{number(out, r.output)} : numbers(out, r.output);
    ASSERT_EQ(got.size(), r.want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i) {
      // A true 0 is shown as 0; any other value to its last bit or two.
      if (r.want[i] == 0)
        EXPECT_EQ(got[i], 0.0) << what;
      else
        EXPECT_NEAR(got[i], r.want[i], 4e-16 * std::fabs(r.want[i])) << what;
    }
    if (r.kind) {
      EXPECT_EQ(output(out, "classification").text(), r.kind) << what;
    }
  }
}

// Terms beyond the doubles (e^710 is 2.2e308) whose combination is within
// them are formed in balls and answered; a result beyond the doubles, or an
// intermediate beyond even the balls' range (e^(1e154)), is refused in
// words that say so, and a true infinity (log at 0) keeps its own. The
// values are mpmath's at 60 digits.
TEST(MultivariableOverflow, IntermediatesBeyondTheDoubles) {
  const char* kBeyondArithmetic = "an intermediate value is too large for the arithmetic used";
  struct Row {
    const char* key;
    Inputs inputs;
    const char* output;  // nullptr for a refusal
    std::vector<double> want;
    const char* refusal = nullptr;
  };
  const Row rows[] = {
      {"divergence",
       {{"P", txt("exp(x)*sin(y)")}, {"Q", txt("exp(x)*cos(y)")}, {"R", txt("z")}, {"p", vec({710, 1, 1})}},
       "divergence", {1}},
      {"laplacian", {{"f", txt("exp(x)*sin(y)")}, {"p", vec({710, 1})}}, "laplacian", {0}},
      {"curl", {{"P", txt("exp(x)*y")}, {"Q", txt("exp(x)")}, {"R", txt("z")}, {"p", vec({710, 1, 1})}}, "curl",
       {0, 0, 0}},
      {"jacobian_determinant", {{"xu", txt("exp(u + v)")}, {"yv", txt("u + v")}, {"p", vec({400, 400})}}, "jacobian",
       {0}},
      {"jacobian_determinant", {{"xu", txt("exp(u + v) + u")}, {"yv", txt("u + v")}, {"p", vec({400, 400})}},
       "jacobian", {1}},
      // f itself (1.9e308) is beyond the doubles; its slope in y is not.
      {"partial_derivative", {{"f", txt("exp(x)*sin(y)")}, {"var", txt("y")}, {"p", vec({710, 1})}}, "partial",
       {1.2070325234545281e+308}},
      // Slopes beyond the doubles, a slope along (1, -1)/sqrt(2) within them.
      {"directional_derivative", {{"f", txt("exp(x)*sin(y)")}, {"p", vec({710, 710})}, {"u", vec({1, -1})}},
       "directional_derivative", {-1.5795776089843416e+308}},
      // e^-745 sin(1) is 2.4e-324, whose nearest double is 0; c = e^-745 (746
      // sin 1 - cos 1) = 1.77e-321 is settled beside it to its nearest double,
      // not formed from the rounded parts.
      {"tangent_plane", {{"f", txt("exp(x)*sin(y)")}, {"p", vec({-745, 1})}}, "c", {1.77e-321}},
      {"gradient", {{"f", txt("exp(x)*sin(y)")}, {"p", vec({710, 1})}}, nullptr, {},
       "the first component of the gradient is too large for double precision"},
      // Components of 8.2e307 and 1.6e308, a length of 1.8e308.
      {"gradient", {{"f", txt("exp(x)*y^2")}, {"p", vec({709, 1})}}, nullptr, {},
       "the magnitude of the gradient is too large for double precision"},
      {"divergence", {{"P", txt("exp(x)*y")}, {"Q", txt("exp(x)")}, {"R", txt("z")}, {"p", vec({710, 1, 1})}},
       nullptr, {}, "the divergence is too large for double precision"},
      {"hessian_classification", {{"f", txt("exp(710)*x + y^2")}, {"p", vec({0, 0})}}, nullptr, {},
       "(0, 0) is not a critical point (the gradient is too large for double precision)"},
      {"laplacian", {{"f", txt("exp(x)*sin(y)")}, {"p", vec({1e154, 1e154})}}, nullptr, {}, kBeyondArithmetic},
      {"jacobian_determinant", {{"xu", txt("exp(u + v)")}, {"yv", txt("u + v")}, {"p", vec({1e154, 1e154})}},
       nullptr, {}, kBeyondArithmetic},
      {"jacobian_determinant", {{"xu", txt("log(u)")}, {"yv", txt("v")}, {"p", vec({0, 1})}}, nullptr, {},
       "the result is not finite"},
  };
  for (const Row& r : rows) {
    const std::string what = std::string(r.key) + " " + std::get<std::string>(r.inputs[0].second.v);
    auto out = run(r.key, r.inputs);
    if (r.refusal) {
      expect_refusal(out, r.refusal);
      continue;
    }
    ASSERT_TRUE(accepted(out)) << what;
    const std::vector<double> got = r.want.size() == 1 ? std::vector<double>{number(out, r.output)} : numbers(out, r.output);
    ASSERT_EQ(got.size(), r.want.size()) << what;
    // To its last bit or two (the directional derivative is divided by the
    // rounded length of u).
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], r.want[i], 4e-16 * std::fabs(r.want[i])) << what;
  }
}

// Where f is finite but not smooth at the point (x^(3/2) at 0, real on one
// side only), the checks' jets have no value and their symbolic derivatives
// judge instead: the answers stand.
TEST(MultivariableCancellation, ChecksJudgeAtPointsWhereFIsNotSmooth) {
  struct Row {
    const char* key;
    Inputs inputs;
    const char* output;
    std::vector<double> want;
  };
  const Row rows[] = {
      {"laplacian", {{"f", txt("x^(5/2) + y^2")}, {"p", vec({0, 1})}}, "laplacian", {2}},
      {"divergence", {{"P", txt("x^(3/2)")}, {"Q", txt("y")}, {"R", txt("z")}, {"p", vec({0, 1, 1})}}, "divergence",
       {2}},
      {"curl", {{"P", txt("0")}, {"Q", txt("x^(3/2) + x")}, {"R", txt("0")}, {"p", vec({0, 1, 1})}}, "curl", {0, 0, 1}},
      {"jacobian_determinant", {{"xu", txt("u^(3/2) + u")}, {"yv", txt("v")}, {"p", vec({0, 1})}}, "jacobian", {1}},
      {"directional_derivative", {{"f", txt("x^(3/2) + y")}, {"p", vec({0, 1})}, {"u", vec({3, 4})}},
       "directional_derivative", {0.8}},
      {"tangent_plane", {{"f", txt("x^(3/2) + y")}, {"p", vec({0, 1})}}, "c", {0}},
      {"hessian_classification", {{"f", txt("x^(5/2) + y^2 + x*y")}, {"p", vec({0, 0})}}, "D", {-1}},
  };
  for (const Row& r : rows) {
    auto out = run(r.key, r.inputs);
    ASSERT_TRUE(accepted(out)) << r.key;
    const std::vector<double> got = r.want.size() == 1 ? std::vector<double>{number(out, r.output)} : numbers(out, r.output);
    EXPECT_EQ(got, r.want) << r.key;
  }
}

// D = 0 is inconclusive where D is 0 itself: exactly, or through terms that
// cancel to nothing (cos(x + y): 1 * 1 - 1^2).
TEST(MultivariableCancellation, OnlyAZeroDIsInconclusive) {
  for (const char* f : {"x^4 + y^4", "x^2", "(x - y)^2", "cos(x + y)", "exp(x + y) - x - y"})
    expect_refusal(run("hessian_classification", {{"f", txt(f)}, {"p", vec({0, 0})}}),
                   "D = 0: the second derivative test is inconclusive");
  // A D of 1e609 is beyond the doubles, not 0, and finite.
  expect_refusal(run("hessian_classification", {{"f", txt("exp(700)*(x^2 + 3y^2)")}, {"p", vec({0, 0})}}),
                 "D is too large for double precision");
}

// Below the normal doubles a value reads 0 or keeps only some of its
// digits: where the output asked for reads 0 there, the answer is refused in
// its words with its size (mpmath). A D that is not 0 there (e^-1490 at x =
// -745) still decides the test by its sign, which the refusal tells.
TEST(MultivariableUnderflow, ValuesBelowTheDoublesAreRefusedNotShownAsZero) {
  const std::string small = ", too small for double precision";
  const struct {
    const char* key;
    Inputs inputs;
    std::string refusal;
  } cases[] = {
      {"hessian_classification", {{"f", txt("exp(x)*sin(y)")}, {"p", vec({-745, 1})}},
       "D is about -8.0e-648" + small + ", but negative: the point is a saddle point"},
      // D = e^(2x) (1 + cosh y).
      {"hessian_classification", {{"f", txt("exp(x)*(cosh(y) + 1)")}, {"p", vec({-745, 1})}},
       "D is about 2.0e-647" + small + ", but positive: the point is a local minimum"},
      // D = 2 e^-800 beside f_yy = 2.
      {"hessian_classification", {{"f", txt("exp(x) + y^2")}, {"p", vec({-800, 0})}},
       "D is about 7.3e-348" + small + ", but positive: the point is a local minimum"},
      {"laplacian", {{"f", txt("exp(x)")}, {"p", vec({-800, 0})}}, "the Laplacian is about 3.7e-348" + small},
      {"jacobian_determinant", {{"xu", txt("exp(u)")}, {"yv", txt("exp(v)")}, {"p", vec({-400, -400})}},
       "the Jacobian determinant is about 3.7e-348" + small},
      {"divergence", {{"P", txt("exp(x)")}, {"Q", txt("0")}, {"R", txt("0")}, {"p", vec({-800, 0, 0})}},
       "the divergence is about 3.7e-348" + small},
      // Every component of the curl reads 0: the first is named.
      {"curl", {{"P", txt("0")}, {"Q", txt("exp(x + y)")}, {"R", txt("exp(x + y + z)")}, {"p", vec({-800, 0, 0})}},
       "the first component of the curl is about 3.7e-348" + small},
      {"directional_derivative", {{"f", txt("exp(x)")}, {"p", vec({-800, 0})}, {"u", vec({1, 1})}},
       "the directional derivative is about 2.6e-348" + small},
      // The gradient's output asked for is its magnitude, sqrt(2) e^-800.
      {"gradient", {{"f", txt("exp(x + y)")}, {"p", vec({-800, 0})}}, "the magnitude of the gradient is about 5.2e-348" + small},
      {"gradient", {{"f", txt("exp(x)")}, {"p", vec({-800, 0})}}, "the magnitude of the gradient is about 3.7e-348" + small},
      {"partial_derivative", {{"f", txt("exp(x)")}, {"var", txt("x")}, {"p", vec({-800, 0})}},
       "the partial derivative is about 3.7e-348" + small},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + std::get<std::string>(c.inputs[0].second.v));
    expect_refusal(run(c.key, c.inputs), c.refusal);
  }
  // Subnormals, asked for or not, and values that read 0 beside the output
  // asked for, are shown as their nearest doubles with a note of their size
  // (mpmath).
  const NotedCase noted[] = {
      {"laplacian", {{"f", txt("exp(x)")}, {"p", vec({-740, 0})}}, "laplacian", 4.2e-322,
       "the Laplacian is about 4.2e-322"},
      {"hessian_classification", {{"f", txt("exp(x) + y^2")}, {"p", vec({-720, 0})}}, "D", 4.06446160484e-313,
       "D is about 4.1e-313"},
      {"hessian_classification", {{"f", txt("-exp(x) - y^2")}, {"p", vec({-720, 0})}}, "fxx", -2.0322308024e-313,
       "f_xx is about -2.0e-313"},
      // D = 2e300 e^-720 is 4e-13, f_xx = e^-720 2.03e-313.
      {"hessian_classification", {{"f", txt("exp(x) + 1e300*y^2")}, {"p", vec({-720, 0})}}, "fxx",
       2.0322308024e-313, "f_xx is about 2.0e-313"},
  };
  for (const NotedCase& c : noted) expect_noted(c);
  NativeOutcome classified = run("hessian_classification", {{"f", txt("-exp(x) - y^2")}, {"p", vec({-720, 0})}});
  ASSERT_TRUE(accepted(classified));
  EXPECT_EQ(output(classified, "classification").text(), "local maximum");
  NativeOutcome curl = run("curl", {{"P", txt("0")}, {"Q", txt("exp(x)")}, {"R", txt("0")}, {"p", vec({-800, 0, 0})}});
  ASSERT_TRUE(accepted(curl));
  EXPECT_EQ(numbers(curl, "curl"), (std::vector<double>{0, 0, 0}));
  const std::vector<ResultNote> curl_notes = {
      {"curl", "the third component of the curl is about 3.7e-348, below the smallest double"}};
  EXPECT_EQ(curl.notes, curl_notes);
  // D is 0 as an expression, its balls hold 0 at any precision: inconclusive.
  expect_refusal(run("hessian_classification", {{"f", txt("exp(x + y)")}, {"p", vec({-800, 0})}}),
                 "D = 0: the second derivative test is inconclusive");
  // Just above them every digit is kept (mpmath: e^-700).
  const double e700 = 9.85967654375977e-305;
  NativeOutcome lap = run("laplacian", {{"f", txt("exp(x)")}, {"p", vec({-700, 0})}});
  ASSERT_TRUE(accepted(lap));
  EXPECT_EQ(number(lap, "laplacian"), e700);
  NativeOutcome hes = run("hessian_classification", {{"f", txt("exp(x) + y^2")}, {"p", vec({-700, 0})}});
  ASSERT_TRUE(accepted(hes));
  EXPECT_EQ(number(hes, "D"), 2 * e700);
  NativeOutcome grad = run("gradient", {{"f", txt("exp(x)")}, {"p", vec({-700, 0})}});
  ASSERT_TRUE(accepted(grad));
  EXPECT_EQ(numbers(grad, "gradient"), (std::vector<double>{e700, 0.0}));
}

// Each check judges the combination itself, settled from the input texts:
// the right value passes, one nudged by 1e-8 of it (as far off as the
// doubles' rounding of large terms puts it) does not.
TEST(MultivariableCancellation, ChecksRejectANudgedCombination) {
  auto inputs = [](std::vector<std::pair<const char*, PyObj>> pairs) { return dict(std::move(pairs)); };
  auto one = [](const char* name) {
    return [name](double v) { return dict({{name, PyObj::flt(v)}}); };
  };
  auto hessian = [](double D) {
    return dict({{"fxx", PyObj::flt(485165197.4097903)}, {"fxy", PyObj::flt(-485165195.4097903)},
                 {"fyy", PyObj::flt(485165197.4097903)}, {"D", PyObj::flt(D)},
                 {"classification", py_str_new("local minimum")}});
  };
  auto plane = [](double c) {
    return dict({{"z0", PyObj::flt(9.899494936611666e+16)}, {"fx", PyObj::flt(0.7071067811865475)},
                 {"fy", PyObj::flt(0.7071067811865475)}, {"c", PyObj::flt(c)}});
  };
  struct Row {
    const char* what;
    VerifyFn verify;
    PyObj inputs;
    std::function<PyObj(double)> outputs;
    double right;
  };
  const Row rows[] = {
      {"laplacian", residual_laplacian,
       inputs({{"f", py_str_new("exp(x)*cos(y) + x^2")}, {"p", floats({40, 1})}}), one("laplacian"), 2},
      {"harmonic laplacian", residual_laplacian,
       inputs({{"f", py_str_new("exp(x)*cos(y)")}, {"p", floats({40, 1})}}), one("laplacian"), 0},
      {"divergence", residual_divergence,
       inputs({{"P", py_str_new("exp(x)*cos(y)")}, {"Q", py_str_new("-exp(x)*sin(y) + y")}, {"R", py_str_new("z")},
               {"p", floats({40, 1, 0})}}),
       one("divergence"), 2},
      {"curl", residual_curl,
       inputs({{"P", py_str_new("exp(x)*sin(y)")}, {"Q", py_str_new("exp(x)*cos(y) + x")}, {"R", py_str_new("y*z")},
               {"p", floats({40, 1, 2})}}),
       [](double v) { return dict({{"curl", floats({2, 0, v})}}); }, 1},
      {"jacobian", residual_jacobian_determinant,
       inputs({{"xu", py_str_new("u*v")}, {"yv", py_str_new("u*v + v")}, {"p", floats({1e12, 1e12})}}),
       one("jacobian"), 1e12},
      // A small combination is judged in its own digits, not within 1e-9 of 1.
      {"small jacobian", residual_jacobian_determinant,
       inputs({{"xu", py_str_new("u*v")}, {"yv", py_str_new("u*v + 1e-8*v")}, {"p", floats({1000, 1000})}}),
       one("jacobian"), 1e-5},
      // A single partial derivative whose terms cancel past 30 digits.
      {"partial", residual_partial_derivative,
       inputs({{"f", py_str_new("(1 - cos(x))/x^2 + y")}, {"var", py_str_new("x")}, {"p", floats({1e-6, 0})}}),
       one("partial"), -8.3333333333327774e-08},
      {"directional derivative", residual_directional_derivative,
       inputs({{"f", py_str_new("exp(x + y)")}, {"p", floats({20, 0})}, {"u", floats({1, -0.99999999})}}),
       one("directional_derivative"), 3.430636031090892},
      // Its slopes beyond the doubles: the quotient settled in balls.
      {"directional derivative beyond the doubles", residual_directional_derivative,
       inputs({{"f", py_str_new("exp(x)*sin(y)")}, {"p", floats({710, 710})}, {"u", floats({1, -1})}}),
       one("directional_derivative"), -1.5795776089843416e+308},
      {"tangent plane", residual_tangent_plane,
       inputs({{"f", py_str_new("sqrt(x^2 + y^2 + 10^18)")}, {"p", floats({7e16, 7e16})}}), plane,
       10.101525445522107},
      {"hessian", residual_hessian_classification,
       inputs({{"f", py_str_new("x^2 + y^2 + 0.5*exp(20)*(x - y)^2")}, {"p", floats({0, 0})}}), hessian,
       1940660785.639161},
  };
  for (const Row& r : rows) {
    EXPECT_LE(residual(r.verify(r.inputs, r.outputs(r.right))), kAcceptResidual) << r.what;
    const double nudged = r.right == 0 ? 1e-8 : r.right * (1 + 1e-8);
    EXPECT_GT(residual(r.verify(r.inputs, r.outputs(nudged))), kAcceptResidual) << r.what;
  }
}

// A plane constant whose terms cancel only mildly (5.03 - 4.98) is formed in
// doubles, right to a few units of 1e-14 of itself; its check still tells a
// value 1e-8 off. The value is mpmath's at 50 digits.
TEST(MultivariableCancellation, MildlyCancellingPlaneConstantInDoubles) {
  const char* f = "0.5*sqrt(x^2 + y^2 + 1) - exp(-x^2 - y^2)";
  const double c = 0.049751859264203124402;
  auto out = run("tangent_plane", {{"f", txt(f)}, {"p", vec({0.001, 10})}});
  ASSERT_TRUE(accepted(out));
  EXPECT_NEAR(number(out, "c"), c, 1e-13 * c);
  const PyObj in = dict({{"f", py_str_new(f)}, {"p", floats({0.001, 10})}});
  auto with_c = [&](double v) {
    return dict({{"z0", PyObj::flt(number(out, "z0"))}, {"fx", PyObj::flt(number(out, "fx"))},
                 {"fy", PyObj::flt(number(out, "fy"))}, {"c", PyObj::flt(v)}});
  };
  EXPECT_LE(residual(residual_tangent_plane(in, with_c(c))), kAcceptResidual);
  EXPECT_GT(residual(residual_tangent_plane(in, with_c(c * (1 + 1e-8)))), kAcceptResidual);
}

// Where balls cannot settle, the capability says so in words; where they
// meet a pole or a value that is not real, the evaluator's own refusal.
TEST(MultivariableCancellation, UnsettledBallsAreRefusedInWords) {
  using ko::sym::BallIssue;
  struct Row {
    BallIssue issue;
    std::string refusal;
    std::string check_refusal;
  };
  const Row rows[] = {
      {BallIssue::Imprecise, "the Laplacian cannot be computed reliably at this point",
       "the value cannot be verified at this point"},
      {BallIssue::Pole, "the expression is not defined there (ZeroDivisionError)",
       "the expression is not defined there (ZeroDivisionError)"},
      {BallIssue::NotReal, "the expression is not real there", "the expression is not real there"},
  };
  for (const Row& r : rows) {
    int calls = 0;
    auto attempt = [&](uint64_t) -> BallValue {
      ++calls;
      return r.issue;
    };
    EXPECT_EQ(settle_output(attempt, "the Laplacian").err().msg, r.refusal);
    // Imprecise climbs to the precision limit; any other issue ends at once.
    EXPECT_EQ(calls > 1, r.issue == BallIssue::Imprecise);
    EXPECT_EQ(settle_for_check(attempt).err().msg, r.check_refusal);
  }
}

// A combination that is exactly 0 holds 0 in its balls at every precision:
// exact arithmetic at the exact point tells it before the balls climb to
// their last bits looking for a sign (which took tens of milliseconds).
TEST(MultivariableCancellation, ExactZerosAreToldWithoutClimbing) {
  const Inputs cases[] = {
      {{"f", txt("sin(x*y)")}, {"p", vec({1, 1})}, {"u", vec({1, -1})}},
      {{"f", txt("1/sqrt(x^2 + y^2 + z^2)")}, {"p", vec({1, 2, 2})}},
      {{"P", txt("x/(x^2 + y^2 + z^2)^(3/2)")}, {"Q", txt("y/(x^2 + y^2 + z^2)^(3/2)")},
       {"R", txt("z/(x^2 + y^2 + z^2)^(3/2)")}, {"p", vec({1, -2, 2})}},
      {{"xu", txt("sin(u + v)")}, {"yv", txt("cos(u + v)")}, {"p", vec({1, 2})}},
  };
  const char* keys[] = {"directional_derivative", "laplacian", "divergence", "jacobian_determinant"};
  const char* outputs[] = {"directional_derivative", "laplacian", "divergence", "jacobian"};
  for (size_t i = 0; i < std::size(keys); ++i) {
    SCOPED_TRACE(keys[i]);
    const uint64_t before = work_budget().counter;
    const NativeOutcome out = run(keys[i], cases[i]);
    const uint64_t steps = work_budget().counter - before;
    ASSERT_TRUE(accepted(out));
    EXPECT_EQ(number(out, outputs[i]), 0.0);
    EXPECT_LT(steps, 50000u);  // climbing to the last bits took 250,000 to 780,000
  }
}

// ---- Double integrals ---------------------------------------------------------------

TEST(MultivariableDouble, RectangleRegionAndSurface) {
  auto rect = [](const char* f, double a, double b, double c, double d) {
    return run("double_integral_rectangle", {{"f", txt(f)}, {"a", num(a)}, {"b", num(b)}, {"c", num(c)}, {"d", num(d)}});
  };
  struct Case {
    const char* f;
    double a, b, c, d, want;
  } cases[] = {
      {"x*y", 0, 2, 0, 3, 9},     {"x^2 + y", 0, 1, 0, 2, 8.0 / 3.0},  {"1", -1, 2, 3, 7, 12},
      {"0", 0, 1, 0, 1, 0},       {"x", -1, 1, 0, 1, 0},               {"exp(x + y)", 0, 1, 0, 1, std::pow(M_E - 1, 2)},
  };
  for (const Case& c : cases) {
    auto out = rect(c.f, c.a, c.b, c.c, c.d);
    ASSERT_TRUE(accepted(out)) << c.f;
    EXPECT_NEAR(number(out, "integral"), c.want, 1e-13) << c.f;
  }
  for (auto [a, b, c, d] : {std::tuple{1., 1., 0., 2.}, {2., 0., 0., 3.}, {0., 1., 1., 1.}, {0., 1., 2., 1.}})
    expect_refusal(rect("x*y", a, b, c, d), "the rectangle needs a < b and c < d");
  EXPECT_EQ(rect("x*z", 0, 1, 0, 1).type, NativeOutcome::Type::Refusal);
  // Singular on the edges x = 0 and y = 0: refused before any cubature.
  expect_refusal(rect("1/sqrt(x*y)", 0, 1, 0, 1), "the function is not continuous on the rectangle");

  auto region = [](const char* f, double a, double b, const char* g1, const char* g2) {
    return run("double_integral_region", {{"f", txt(f)}, {"a", num(a)}, {"b", num(b)}, {"g1", txt(g1)}, {"g2", txt(g2)}});
  };
  EXPECT_NEAR(number(region("x*y", 0, 1, "x^2", "x"), "integral"), 1.0 / 24.0, 1e-16);
  EXPECT_NEAR(number(region("2", 0, 2, "0", "x^2"), "integral"), 16.0 / 3.0, 1e-14);
  auto same = region("x*y", 0, 1, "x", "x");
  ASSERT_TRUE(accepted(same));
  EXPECT_EQ(number(same, "integral"), 0.0);
  // A lower curve above the upper one by less than rounding passes the
  // boundary test.
  ASSERT_TRUE(accepted(region("0", 0, 1, "x + 0.0000000000001", "x")));
  const char* crossed = "the lower boundary must lie below the upper boundary on [a, b]";
  expect_refusal(region("x*y", 0, 1, "x", "x^2 - 1"), crossed);
  expect_refusal(region("x*y", 0, 2, "x^2", "x"), crossed);
  expect_refusal(region("x*y", 1, 1, "x^2", "x"), "the x-interval needs a < b");
  expect_refusal(region("x*y", 0, 1, "y", "x"), "unknown name 'y' (this capability uses x)");

  auto surface = [](const char* f, double a, double b, double c, double d) {
    return run("surface_area_graph", {{"f", txt(f)}, {"a", num(a)}, {"b", num(b)}, {"c", num(c)}, {"d", num(d)}});
  };
  EXPECT_NEAR(number(surface("x + y", 0, 1, 0, 1), "surface_area"), std::sqrt(3.0), 1e-15);
  EXPECT_NEAR(number(surface("2x + 2y", 0, 1, 0, 2), "surface_area"), 6.0, 1e-14);
  // The paraboloid over the unit square: a smooth, non-constant element.
  auto bowl = surface("x^2 + y^2", 0, 1, 0, 1);
  ASSERT_TRUE(accepted(bowl));
  EXPECT_NEAR(number(bowl, "surface_area"), 1.8615641807530912, 1e-12);
  expect_refusal(surface("+*", 1, 1, 0, 1), "the rectangle needs a < b and c < d");
  expect_refusal(surface("sqrt(x)", 0, 1, 0, 1),
                 "the integral did not settle numerically (singular or strongly oscillating integrand)");
}

// A multiple integral whose integrand has a pole on the closed domain has no
// value, even where symmetric rules cancel it to 0: each must-not-vanish
// factor is tested first (in one variable exactly, linear factors through
// their values on the bounds, others on a refined grid).
// An integrand with a pole on its domain, or without a real value on part
// of it, has no integral: refused in the words of the test that finds it,
// also where a symmetry would show an exact 0 (odd under the swap of two
// equal sides, or about the middle), which holds only for an integrand real
// and continuous there, as the smooth rows show.
TEST(MultivariableIntegrals, NoValueWhereTheIntegrandIsNotContinuous) {
  const std::string rect = "the function is not continuous on the rectangle";
  const std::string box = "the function is not continuous on the box";
  const std::string region = "the function is not continuous on the region";
  const std::string not_real = "the expression is not defined there (ValueError)";
  auto on_box = [](const char* key, Inputs fields, double lo, double hi, double z0, double z1) {
    for (auto [k, v] : {std::pair{"x0", lo}, {"x1", hi}, {"y0", lo}, {"y1", hi}, {"z0", z0}, {"z1", z1}})
      fields.emplace_back(k, num(v));
    return run(key, std::move(fields));
  };
  auto cube = [&](const char* key, Inputs fields) { return on_box(key, std::move(fields), -1, 1, -1, 1); };
  auto rectangle = [](const char* f, double a, double b, double c, double d) {
    return run("double_integral_rectangle", {{"f", txt(f)}, {"a", num(a)}, {"b", num(b)}, {"c", num(c)}, {"d", num(d)}});
  };
  auto between = [](const char* f, double a, double b, const char* g1, const char* g2) {
    return run("double_integral_region", {{"f", txt(f)}, {"a", num(a)}, {"b", num(b)}, {"g1", txt(g1)}, {"g2", txt(g2)}});
  };
  auto green = [](const char* P, const char* Q, double lo, double hi) {
    return run("greens_theorem",
               {{"P", txt(P)}, {"Q", txt(Q)}, {"a", num(lo)}, {"b", num(hi)}, {"c", num(lo)}, {"d", num(hi)}});
  };
  auto triple = [&](const char* f, double lo, double hi, double z0, double z1) {
    return on_box("triple_integral_box", {{"f", txt(f)}}, lo, hi, z0, z1);
  };
  auto flux = [&](const char* P, const char* Q, double lo, double hi) {
    return on_box("divergence_theorem_box", {{"P", txt(P)}, {"Q", txt(Q)}, {"R", txt("0")}}, lo, hi, 0, 1);
  };
  const std::vector<const char*> both = {"circulation", "double_integral"};
  struct Row {
    const char* what;
    NativeOutcome out;
    std::string refusal;  // empty: answered with `value`
    double value;
    std::vector<const char*> outputs = {"integral"};
  };
  const Row rows[] = {
      {"pole on a line, one variable", rectangle("1/x", -1, 1, 0, 1), rect, 0},
      {"pole on a plane, linear factor", cube("triple_integral_box", {{"f", txt("1/(x + y + z)")}}), box, 0},
      {"linear in y with a coefficient in x", rectangle("1/(x*y - 1/2)", 0, 1, 0, 1), rect, 0},
      {"pole at the centre", rectangle("x/(x^2 + y^2)^2", -1, 1, -1, 1), rect, 0},
      {"pole off the sampling grid", rectangle("x/(x^2 + y^2)^2", -1, 2, -1, 2), rect, 0},
      {"tan's pole inside", rectangle("tan(x + y)", 0, 1, 0, 1), rect, 0},
      {"region: pole on a line", between("1/x", -1, 1, "-1", "1"), region, 0},
      {"region: pole at a point", between("x/(x^2 + y^2)^2", -1, 1, "-1", "1"), region, 0},
      {"region: pole on the lower curve", between("1/(y - x^2)", 0, 1, "x^2", "x^2 + 1"), region, 0},
      {"region: a curve with a pole", between("x", -1, 1, "0", "1/x^2"),
       "the boundary curves must be continuous on [a, b]", 0},
      {"divergence with a pole", cube("divergence_theorem_box", {{"P", txt("0")}, {"Q", txt("y^2/x")}, {"R", txt("0")}}),
       "the function is not continuous on the box", 0},
      {"linear factor clear of zero", rectangle("1/(x + y + 3)", -1, 1, -1, 1), "", 5 * std::log(5.0) - 6 * std::log(3.0)},
      {"region: factor clear of zero", between("1/(y + 2)", 0, 1, "x^2", "x"), "", 0.07009071348212233},
      {"sampled factor clear of zero", cube("triple_integral_box", {{"f", txt("1/(x^2 + y^2 + z^2 + 1)")}}), "",
       4.286854062301891},
      // Odd under the swap of x and y (of y and z) over equal sides.
      {"swap: not real off the diagonal", rectangle("sqrt(x - y) - sqrt(y - x)", 0, 1, 0, 1), not_real, 0},
      {"swap: acos past 1", rectangle("acos(x) - acos(y)", 0, 2, 0, 2), not_real, 0},
      {"swap: not real on part of the box", triple("sqrt(x - 2) - sqrt(y - 2)", 0, 3, 0, 1), not_real, 0},
      {"swap of y and z: not real", triple("sqrt(x*y - z) - sqrt(x*z - y)", -1, 1, -1, 1), not_real, 0},
      {"swap: divergence not real", flux("(x - 1)^(3/2)", "-(y - 1)^(3/2)", 0, 2), not_real, 0},
      {"swap: curl with poles on the axes", green("1/y", "1/x", -1, 1), rect, 0, both},
      {"swap: curl with a pole at pi/2", green("tan(y)", "tan(x)", 0, 3), rect, 0, both},
      {"swap: curl not real", green("y*sqrt(y)", "x*sqrt(x)", -1, 1), not_real, 0, both},
      {"fold: curl 2/x", green("0", "log(x^2)", -1, 1), rect, 0, both},
      {"fold: not real near an edge", rectangle("x*sqrt(y - 1e-9)", -1, 1, 0, 1), not_real, 0},
      {"swap: smooth", rectangle("log(2 + x) - log(2 + y)", -1, 1, -1, 1), "", 0},
      {"swap: smooth on a box", triple("sqrt(1 + x + y) - sqrt(1 + x + z)", 0, 1, 0, 1), "", 0},
      {"swap: smooth divergence", flux("log(2 + x)", "-log(2 + y)", -1, 1), "", 0, {"flux"}},
      {"swap: smooth curl", green("sqrt(1 + y^2)", "sqrt(1 + x^2)", -1, 1), "", 0, both},
      {"swap: a root real to the edge", rectangle("sqrt(x) - sqrt(y)", 0, 1, 0, 1), "", 0},
      // (x - y)^2 multiplied out rounds below 0 in doubles near the diagonal.
      {"swap: a root of a square", rectangle("sqrt(x^2 - 2*x*y + y^2)*(x - y)", 0, 1, 0, 1), "", 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    if (!r.refusal.empty()) {
      expect_refusal(r.out, r.refusal);
      continue;
    }
    ASSERT_TRUE(accepted(r.out));
    for (const char* output : r.outputs) {
      if (r.value == 0) {
        EXPECT_EQ(number(r.out, output), 0.0) << output;
      } else {
        EXPECT_NEAR(number(r.out, output), r.value, 1e-12) << output;
      }
    }
  }
  // Nor does a check pass the 0 that the swap would show there.
  auto passes = [](PyResult r) { return r.ok() && py_to_float(*r).value() <= kAcceptResidual; };
  const PyObj zero = PyObj::flt(0.0);
  EXPECT_FALSE(passes(residual_greens_theorem(
      dict({{"P", py_str_new("1/y")}, {"Q", py_str_new("1/x")}, {"a", PyObj::flt(-1)}, {"b", PyObj::flt(1)},
            {"c", PyObj::flt(-1)}, {"d", PyObj::flt(1)}}),
      dict({{"circulation", zero}, {"double_integral", zero}}))));
  EXPECT_FALSE(passes(residual_double_integral_rectangle(
      dict({{"f", py_str_new("sqrt(x - y) - sqrt(y - x)")}, {"a", PyObj::flt(0)}, {"b", PyObj::flt(1)},
            {"c", PyObj::flt(0)}, {"d", PyObj::flt(1)}}),
      dict({{"integral", zero}}))));
}

TEST(MultivariableDouble, GreensTheorem) {
  auto green = [](const char* P, const char* Q, double a, double b, double c, double d) {
    return run("greens_theorem",
               {{"P", txt(P)}, {"Q", txt(Q)}, {"a", num(a)}, {"b", num(b)}, {"c", num(c)}, {"d", num(d)}});
  };
  struct Case {
    const char* P;
    const char* Q;
    double a, b, c, d, want;
  } cases[] = {
      {"-y", "x", 0, 1, 0, 2, 4},         // every side constant
      {"x*y", "x^2", 0, 1, 0, 1, 0.5},    // the top side through the quadrature
      {"y", "x", 0, 1, 0, 2, 0},          // a zero curl
      {"-y^3", "x^3", -1, 1, -1, 1, 8},
      {"sin(y)", "x*exp(y)", 0, 1, 0, 1, (M_E - 1) - std::sin(1.0)},
      // Conservative fields: a circulation of 0 that keeps only the rounding
      // of its side integrals.
      {"y", "x", 0.1, 0.7, 0.3, 0.9, 0},
      {"exp(x)*sin(y)", "exp(x)*cos(y)", 0, 1, 0, 3.141592653589793, 0},
      {"2*x*y", "x^2", -3, 5, -2, 7, 0},
      // A curl of 15 periods across the rectangle, which the check's order 32
      // misses by 3e-6: 2.3 (94 + cos(6) - cos(100)) by mpmath.
      {"cos(y)", "x", -2, 0.3, 6, 100, 216.42505825303415},
      // Ridges a hundredth wide crossing at the middle, a curl odd about it:
      // no cut of the check's rules resolves the crossing, and the fold
      // tells the 0.
      {"exp(-10000*(x+y-1)^2)", "exp(-10000*(x-y)^2)", 0, 1, 0, 1, 0},
  };
  for (const Case& c : cases) {
    auto out = green(c.P, c.Q, c.a, c.b, c.c, c.d);
    ASSERT_TRUE(accepted(out)) << c.P << ", " << c.Q;
    ASSERT_EQ(out.values.size(), 2u);
    EXPECT_EQ(out.values[0].first, "circulation");
    EXPECT_NEAR(number(out, "circulation"), c.want, 1e-13) << c.P;
    EXPECT_NEAR(number(out, "double_integral"), c.want, 1e-13) << c.P;
  }
  EXPECT_EQ(number(green("y", "x", 0, 1, 0, 2), "circulation"), 0.0);
  expect_refusal(green("+*", "x", 0, 1, 1, 1), "the rectangle needs a < b and c < d");
}

// A curl whose area integral cancels to what its boundary carries: the
// Gaussian vortex off the middle of [0, 1]^2, whose curl integrates to the
// 4.1e-17 of its top and right sides (mpmath, 30 digits), which the check's
// settling of the area ran out of its work on and withheld; the check
// judges both outputs against the sides on its own road.
// The circulation adds the four sides before rounding once, and the area
// rules settle to the nearest double: the sides each rounded to a double,
// and a constant side's value times its length rounded twice, summed to
// units off where the sides cancel. Each reference is a closed form at 50
// digits from the typed ends (mpmath); both outputs must be its nearest
// double.
TEST(MultivariableDouble, GreensTheoremShowsTheNearestDoubleOfBothSides) {
  struct Case {
    const char *P, *Q;
    std::array<const char*, 4> ends;  // a, b, c, d as typed
    const char* exact;
  };
  const Case cases[] = {
      // (e^(1/2) - 1)(e^6 - e^2)/2; the sides' doubles summed to ...269.
      {"0", "exp(0.5*x + 2*y)", {"0", "1", "1", "3"}, "128.4597008449269474373672826"},
      // sin(3 - 1/2) - sin(2) - sin(-1/2) + sin(-1).
      {"0", "cos(3*x + -1*y)", {"0", "1", "0.5", "1.0"}, "-0.6728707289254187077233795501"},
      // Constant bottom and top sides that cancel: (b - a)(sin c - sin d).
      {"sin(y)", "0", {"1.56851", "1.57903", "-1.19363", "-1.11475"}, "-0.0003357064315988115798945130465"},
      // (b - a)(log(1 + c^2) - log(1 + d^2)).
      {"log(1 + y^2)", "0", {"1.14513", "1.15828", "-1.54608", "-1.5414"}, "0.00005616381766021513669508658757"},
      // (e^b - e^a - (b - a) - (b^2 - a^2)/2)(d - c): constant left and right sides.
      {"x*y", "exp(x) - 1 - x", {"-0.319897", "-0.300109", "-1.65923", "-1.6065"},
       "0.0000453467972776181577585403998"},
      // (sin b - sin a)(d^2 - c^2)/2 + (b - a)(d - c).
      {"-y", "sin(x)*y", {"-0.311673", "-0.300532", "-1.97107", "-1.95922"}, "-0.0001153579879785189592397160243"},
  };
  for (const Case& c : cases) {
    Inputs inputs = {{"P", txt(c.P)}, {"Q", txt(c.Q)}};
    const char* names[] = {"a", "b", "c", "d"};
    for (size_t i = 0; i < 4; ++i) inputs.emplace_back(names[i], typed_decimal(c.ends[i]));
    const NativeOutcome out = run("greens_theorem", std::move(inputs));
    ASSERT_TRUE(accepted(out)) << c.P << ", " << c.Q;
    const double exact = std::strtod(c.exact, nullptr);
    EXPECT_EQ(number(out, "circulation"), exact) << c.P << ", " << c.Q;
    EXPECT_EQ(number(out, "double_integral"), exact) << c.P << ", " << c.Q;
  }
}

TEST(MultivariableDouble, GreensTheoremWhoseAreaCancelsToItsBoundary) {
  auto out = run("greens_theorem", {{"P", txt("-y*exp(-100.0*((x - 0.3)^2 + (y - 0.4)^2))")},
                                    {"Q", txt("x*exp(-100.0*((x - 0.3)^2 + (y - 0.4)^2))")},
                                    {"a", num(0)}, {"b", num(1)}, {"c", num(0)}, {"d", num(1)}});
  ASSERT_TRUE(accepted(out));
  EXPECT_EQ(number(out, "circulation"), 4.1112110557546236e-17);
  EXPECT_EQ(number(out, "double_integral"), 4.1112110557546236e-17);
}

// A curl whose area the check's rules do not settle in their orders (log(1
// + x y) - x y over [0, 1000]^2 changes by 5e8 across it): the four sides,
// the check's own road, confirm the value rather than leave it unjudged.
// Closed form: (1000001 ln 1000001 - 10^6) / 1000 - 5 10^8.
TEST(MultivariableDouble, GreensTheoremConfirmedOnItsSidesWhereTheAreaRulesDoNotSettle) {
  auto out = run("greens_theorem", {{"P", txt("0")},
                                    {"Q", txt("log(1 + (x*y)) - (x*y)")},
                                    {"a", num(0)}, {"b", num(1000)}, {"c", num(0)}, {"d", num(1000)}});
  ASSERT_TRUE(accepted(out)) << out.message;
  EXPECT_NEAR(number(out, "circulation"), -499987184.47462652, 2e-16 * 5e8);
}

// ---- Integrals over a box -----------------------------------------------------------

TEST(MultivariableBox, TripleIntegralExactAndNumerical) {
  auto triple = [](const char* f, double x0, double x1, double y0, double y1, double z0, double z1) {
    return run("triple_integral_box", {{"f", txt(f)},
                                       {"x0", num(x0)},
                                       {"x1", num(x1)},
                                       {"y0", num(y0)},
                                       {"y1", num(y1)},
                                       {"z0", num(z0)},
                                       {"z1", num(z1)}});
  };
  EXPECT_EQ(number(triple("x*y*z", 0, 1, 0, 2, 0, 3), "integral"), 4.5);
  EXPECT_EQ(number(triple("x^2 + y^2 + z^2", 0, 1, 0, 1, 0, 1), "integral"), 1.0);
  // Bounds are exact decimals: the cube of side 1/10 is exactly 1/1000.
  EXPECT_EQ(number(triple("1", 0, 0.1, 0, 0.1, 0, 0.1), "integral"), 0.001);
  EXPECT_EQ(number(triple("pi*x*y", 0, 1, 0, 1, 0, 2), "integral"), M_PI / 2);
  auto e = triple("exp(x*y*z)", 0, 1, 0, 1, 0, 1);
  ASSERT_TRUE(accepted(e));
  EXPECT_NEAR(number(e, "integral"), 1.1464990725286428, 1e-14);
  auto root = triple("sqrt(x + y + z)", 1, 2, 0, 1, 0, 1);
  ASSERT_TRUE(accepted(root));
  for (auto b : {std::vector<double>{1, 1, 0, 1, 0, 1}, {0, 1, 1, 1, 0, 1}, {0, 1, 0, 1, 2, 1}, {2, 0, 0, 1, 0, 1}})
    expect_refusal(triple("+*", b[0], b[1], b[2], b[3], b[4], b[5]), "the box needs x0 < x1, y0 < y1, z0 < z1");
  expect_refusal(triple("1/(x*y*z)", 0, 1, 0, 1, 0, 1), "the function is not continuous on the box");
}

// Rules in doubles round at every node, weight, product and value: where
// the parts are larger than the value, their value stood units from the
// nearest double of the integral. Each reference is a closed form at 50
// digits (products of (e^(s b) - e^(s a))/s, complex s for sin and cos, and
// of a power's integral): the value shown must be its nearest double.
TEST(MultivariableIntegrals, SmoothIntegralsShowTheNearestDoubleOfTheirValue) {
  struct Case {
    const char* f;
    std::vector<TypedInput> bounds;
    const char* exact;
  };
  auto typed = [](double x, const char* q) { return TypedInput::number(x, mpq_class(q)); };
  const std::vector<Case> cases = {
      {"cos(x + y + z)", {num(0), num(1), num(0), num(1), num(0), num(1)}, "0.06235931799348834412980783"},
      {"cos(-1*x + 3*y + 0.5*z)", {num(0), num(3), num(1), num(3), num(-1), num(1)}, "-0.07587193483898354549302586"},
      {"sin(2*y) - 2*sin(y)*cos(y) - 1", {num(0), num(1), num(0), num(1), num(0), num(1)}, "-1"},
      {"sin(2*x + 0.5*y)", {num(0.5), num(3.5), num(0), num(3)}, "-0.3844993546086412088705617"},
      // The typed -0.3 and 1.7, not their doubles, are the ends.
      {"exp(0.5*x + 3*y)", {typed(-0.3, "-3/10"), typed(1.7, "17/10"), num(0), num(3)}, "7988.324595375014773590653"},
      {"x^3*exp(1*y)", {num(1), num(1.5), num(0.5), num(1.5)}, "2.877232921507279436312052"},
      {"x^2*exp(-1*y)", {num(1), num(1.5), num(0), num(3)}, "0.7522519042087743784746873"},
  };
  const char* names[] = {"x0", "x1", "y0", "y1", "z0", "z1"};
  const char* sides[] = {"a", "b", "c", "d"};
  for (const Case& c : cases) {
    Inputs inputs = {{"f", txt(c.f)}};
    const bool box = c.bounds.size() == 6;
    for (size_t i = 0; i < c.bounds.size(); ++i) inputs.emplace_back(box ? names[i] : sides[i], c.bounds[i]);
    const NativeOutcome out = run(box ? "triple_integral_box" : "double_integral_rectangle", std::move(inputs));
    ASSERT_TRUE(accepted(out)) << c.f;
    EXPECT_EQ(number(out, "integral"), std::strtod(c.exact, nullptr)) << c.f;
  }
}

// A surface's area element sqrt(1 + f_x^2 + f_y^2) settles in the doubles'
// rules units from its nearest double, and is settled again in big floats:
// the graph of (2/3)(x^(3/2) + y^(3/2)) has the element sqrt(1 + x + y), whose
// integral is the corners' signed (4/15)(1 + x + y)^(5/2) (40 digits below).
TEST(MultivariableIntegrals, SurfaceAreasShowTheNearestDoubleOfTheirValue) {
  // The sides as typed: 0.3 is 3/10.
  auto typed = [](const char* q) { return TypedInput::number(mpq_class(q).get_d(), mpq_class(q)); };
  const struct {
    const char *a, *b, *c, *d;
    const char* exact;
  } cases[] = {
      {"1/2", "5/2", "1", "5/2", "6.161869725636755957399326405"},
      {"0", "1", "3/10", "4/5", "0.7136339510415242988838680784"},
      {"1/4", "9/4", "1", "2", "3.858334917655061278914941415"},
      {"1", "2", "1/2", "1", "0.9002690469109063424130838046"},
  };
  for (const auto& c : cases) {
    const NativeOutcome out = run("surface_area_graph", {{"f", txt("(2/3)*(x^(3/2) + y^(3/2))")},
                                                         {"a", typed(c.a)},
                                                         {"b", typed(c.b)},
                                                         {"c", typed(c.c)},
                                                         {"d", typed(c.d)}});
    ASSERT_TRUE(accepted(out)) << c.exact;
    EXPECT_EQ(number(out, "surface_area"), std::strtod(c.exact, nullptr)) << c.exact;
  }
}

// The last digit where the rules close in slowly or the value is exact:
// integrands analytic near but not on their box (atan(x - y), 1/(1 + x^2 +
// y^2), a surface's sqrt(1 + cos(x)^2 + sin(y)^2)) need orders past 32
// along a long side, which the big floats did not reach; a polynomial is
// exact, and a constant area element the constant times the area. Each
// reference is mpmath's at 40 digits (or exact); the value shown must be
// its nearest double.
TEST(MultivariableIntegrals, SlowAndExactIntegralsShowTheirNearestDouble) {
  expect_nearest({
      {"double_integral_rectangle", {{"f", "atan(x - y)"}, {"a", "0.1"}, {"b", "2"}, {"c", "0.25"}, {"d", "3"}},
       {"integral"}, "-1.9020210761652227541"},
      {"double_integral_rectangle", {{"f", "1/(1 + x^2 + y^2)"}, {"a", "-1"}, {"b", "2"}, {"c", "0"}, {"d", "0.5"}},
       {"integral"}, "0.89423545988362040910"},
      {"double_integral_rectangle", {{"f", "x^7 - 3*y^4*x + 2"}, {"a", "-1"}, {"b", "1"}, {"c", "-2"}, {"d", "3"}},
       {"integral"}, "20"},
      {"double_integral_rectangle", {{"f", "(x - y)^5 + x*y"}, {"a", "0"}, {"b", "1"}, {"c", "0"}, {"d", "2"}},
       {"integral"}, "-2"},
      {"triple_integral_box",
       {{"f", "cos(2*x + 3*y + 3*z)"}, {"x0", "-1"}, {"x1", "0.5"}, {"y0", "-1"}, {"y1", "1"}, {"z0", "-0.6"}, {"z1", "2"}},
       {"integral"}, "0.00125641567389553854"},
      // A polynomial whose exact integral 3/2 - pi/2 cancels: its terms'
      // doubles leave five units of their rounding.
      {"triple_integral_box",
       {{"f", "x + y + z - pi/2"}, {"x0", "0"}, {"x1", "1"}, {"y0", "0"}, {"y1", "1"}, {"z0", "0"}, {"z1", "1"}},
       {"integral"}, "-0.07079632679489661923132"},
      {"surface_area_graph", {{"f", "sin(x) + cos(y)"}, {"a", "0.1"}, {"b", "2.5"}, {"c", "0.3"}, {"d", "0.5"}},
       {"surface_area"}, "0.59130107856230303003"},
      {"surface_area_graph", {{"f", "sqrt(1 + x^2)"}, {"a", "0.1"}, {"b", "2.5"}, {"c", "-0.6"}, {"d", "2"}},
       {"surface_area"}, "7.72624594838023735293"},
      {"surface_area_graph", {{"f", "x + 2*y"}, {"a", "0"}, {"b", "0.3"}, {"c", "0"}, {"d", "0.7"}},
       {"surface_area"}, "0.51439284598446740062"},
      {"greens_theorem",
       {{"P", "-y/(1 + x^2)"}, {"Q", "atan(x)"}, {"a", "-1"}, {"b", "1.2"}, {"c", "0.5"}, {"d", "3"}},
       {"circulation", "double_integral"}, "8.30728106997820866364"},
  });
}

// The last digit where the double-double rules need more than the solve
// spent on the doubles' value: a product of the variables (sin(x y z))
// whose whole rules an order apart agree to a few bits short of 2^-62 of
// the value, a flux whose third axis needs 20 points, sides 100 or 1000
// wide whose peak or pole a unit wide needs the side cut into
// pieces, and peaks far from the middle where the doubles' rules cut the
// box (the pass takes the same pieces). Each reference is mpmath's at 40
// digits.
TEST(MultivariableIntegrals, ProductsWideSidesAndFarPeaksShowTheirNearestDouble) {
  expect_nearest({
      {"divergence_theorem_box",
       {{"P", "cos(x*y)"}, {"Q", "sin(y*z)"}, {"R", "x*z"}, {"x0", "0"}, {"x1", "1"}, {"y0", "0"}, {"y1", "2"},
        {"z0", "0"}, {"z1", "3"}},
       {"flux"}, "-0.2521928628481379240847665512262"},
      {"triple_integral_box", {{"f", "sin(x*y*z)"}, {"x0", "0"}, {"x1", "2"}, {"y0", "0"}, {"y1", "2"}, {"z0", "0"}, {"z1", "2"}},
       {"integral"}, "3.120457560152059813620723801816"},
      {"double_integral_rectangle", {{"f", "exp(-0.5*(x^2 + y^2))"}, {"a", "0.3"}, {"b", "100.3"}, {"c", "0"}, {"d", "2"}},
       {"integral"}, "1.145749668856600735815207690156"},
      {"double_integral_rectangle", {{"f", "exp(-(x - 70)^2/50)*(1 + y)"}, {"a", "0"}, {"b", "100"}, {"c", "0"}, {"d", "1"}},
       {"integral"}, "18.79971204118494011971993522318"},
      {"double_integral_rectangle", {{"f", "1/(1 + x^2 + y^2)"}, {"a", "0"}, {"b", "100"}, {"c", "0"}, {"d", "1"}},
       {"integral"}, "1.374458837431455387846014884294"},
      {"double_integral_rectangle", {{"f", "1/(1 + (x - 30)^2 + y^2)"}, {"a", "0"}, {"b", "100"}, {"c", "0"}, {"d", "1"}},
       {"integral"}, "2.721315479523679797350456928961"},
      {"double_integral_rectangle", {{"f", "exp(-(x - 700)^2)"}, {"a", "0"}, {"b", "1000"}, {"c", "0"}, {"d", "1"}},
       {"integral"}, "1.772453850905516027298167483341"},
      {"double_integral_rectangle",
       {{"f", "exp(-(x - 2.5)^2 - (y - 80)^2)"}, {"a", "0"}, {"b", "10"}, {"c", "0"}, {"d", "100"}},
       {"integral"}, "3.140953414855608924270298649830"},
      {"triple_integral_box",
       {{"f", "exp(-(x - 70)^2/8 - y - z)"}, {"x0", "0"}, {"x1", "100"}, {"y0", "0"}, {"y1", "1"}, {"z0", "0"}, {"z1", "1"}},
       {"integral"}, "2.003179008711021011726188080434"},
      {"greens_theorem", {{"P", "0"}, {"Q", "atan(x - 60)"}, {"a", "0"}, {"b", "100"}, {"c", "0"}, {"d", "2"}},
       {"circulation", "double_integral"}, "6.199865472513864660926590640951"},
      // A pole a unit from a side 1000 long, which equal pieces do not
      // resolve: the pieces are halved toward it.
      {"double_integral_rectangle",
       {{"f", "exp(-y)/(1 + 1*(x - 200.3)^2)"}, {"a", "0.3"}, {"b", "1000.3"}, {"c", "0"}, {"d", "2"}},
       {"integral"}, "2.711020204112474095918399158190"},
      {"double_integral_rectangle",
       {{"f", "exp(-y)/(1 + 4*(x - 712.25)^2)"}, {"a", "12.25"}, {"b", "1012.25"}, {"c", "0"}, {"d", "2"}},
       {"integral"}, "1.357182798962723748881374958560"},
      {"triple_integral_box",
       {{"f", "exp(-0.02*(x - 200.3)^2 - z)*(1 + y)"}, {"x0", "0.3"}, {"x1", "1000.3"}, {"y0", "0"}, {"y1", "1.5"},
        {"z0", "0"}, {"z1", "1"}},
       {"integral"}, "20.79644786277464943516805267391"},
  });
}

// A peak some hundredths wide inside a unit side: whole-side rules step
// across it by chance, their lines' distances rising and falling or
// closing in a few bits an order, so the axis goes to pieces halved toward
// it, and the later axis's lines run through those pieces, by the peak.
// Each reference is mpmath's at 40 digits.
TEST(MultivariableIntegrals, PeaksNarrowerThanTheSideShowTheirNearestDouble) {
  expect_nearest({
      {"double_integral_rectangle", {{"f", "exp(-1000*((x-0.24)^2+(y-0.62)^2))"}, {"a", "0"}, {"b", "1"}, {"c", "0"}, {"d", "1"}},
       {"integral"}, "0.003141592653589793238462643383279502884197"},
      {"double_integral_rectangle", {{"f", "exp(-1000*((x-0.74)^2+(y-0.8)^2))"}, {"a", "0"}, {"b", "1"}, {"c", "0"}, {"d", "1"}},
       {"integral"}, "0.003141592653589793237874522"},
      {"double_integral_rectangle", {{"f", "exp(-300*((x+0.42)^2+(y-0.23)^2))"}, {"a", "-1"}, {"b", "1"}, {"c", "0"}, {"d", "2"}},
       {"integral"}, "0.01047197541967936839511653"},
      {"double_integral_region",
       {{"f", "1/(1+1000*((x-0.747)^2+(y-0.653)^2))"}, {"a", "0"}, {"b", "1"}, {"g1", "x^2"}, {"g2", "x"}},
       {"integral"}, "0.008202219301059619289042481"},
      {"double_integral_region",
       {{"f", "exp(-1000*((x-0.509)^2+(y-2.0)^2))"}, {"a", "0"}, {"b", "1.2"}, {"g1", "x^3"}, {"g2", "2"}},
       {"integral"}, "0.001570796326794896619231322"},
  });
}

// Over a box the doubles' rules cut at a narrow peak, the pass takes every
// piece of the grid the cuts make, and their sum tells the nearest double
// of the doubles' value (here two units off it); cuts that make no grid
// inside the box leave the value as it was.
TEST(MultivariableIntegrals, TheLastDigitsOverCutPiecesTakeEveryPiece) {
  const char* peak = "1.772453850905516027298167483341";  // sqrt(pi), to 40 digits within the box
  struct Case {
    const char* f;
    std::vector<double> bounds;
    SideCuts cuts;
    const char* exact;
    bool settled;
  };
  const std::vector<Case> cases = {
      {"exp(-(x - 700)^2)", {0, 1000, 0, 1}, {{690, 700, 710}, {}}, peak, true},
      {"exp(-(x - 700)^2)", {0, 1000, 0, 1}, {{690, 695, 705, 710}, {0.5}}, peak, true},
      {"exp(-(x - 70)^2/8 - y - z)", {0, 100, 0, 1, 0, 1}, {{60, 80}, {}, {}}, "2.003179008711021011726188080434",
       true},
      {"exp(-(x - 700)^2)", {0, 1000, 0, 1}, {{710, 690}, {}}, peak, false},
      {"exp(-(x - 700)^2)", {0, 1000, 0, 1}, {{1200}, {}}, peak, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.f) + " cut at " + std::to_string(c.cuts[0].front()));
    const PyObj names = c.bounds.size() == 6 ? *names_xyz() : *names_xy();
    const PyObj e = *steps::parse(py_str_new(c.f), names);
    std::vector<PyObj> bounds;
    for (double b : c.bounds) bounds.push_back(PyObj::flt(b));
    const double nearest = std::strtod(c.exact, nullptr);
    const double off = std::nextafter(std::nextafter(nearest, 0.0), 0.0);
    EXPECT_EQ(nearest_double_of_rules(e, names, bounds, off, nearest, c.cuts), c.settled ? nearest : off);
  }
}

// The double-double rules tell whether they stopped short of their orders
// for want of work, which the big floats may still take on, from orders
// that do not settle, which they would not: sin(x y z) over [0, 2]^3 needs
// some 90,000 steps.
TEST(MultivariableIntegrals, DoubleDoubleRulesTellWhereTheyStopShortOfWork) {
  const std::vector<std::string> names = {"x", "y", "z"};
  const ExactSides sides = {{0, 2}, {0, 2}, {0, 2}};
  const PyObj e = *steps::parse(py_str_new("sin(x*y*z)"), *names_xyz());
  const std::optional<DdProductRules> rules = DdProductRules::over(sym::expr_of(e), names, sides);
  ASSERT_TRUE(rules.has_value());
  const double size = 3.12;
  // Too little for the first orders, too little for the orders it needs,
  // and enough.
  for (uint64_t allowance : {20'000u, 80'000u, 100'000u}) {
    SCOPED_TRACE(allowance);
    WorkLimitGuard bounded(allowance);
    Result<DdVerdict> verdict = nearest_double_in_double_doubles(std::span(&*rules, 1), size);
    ASSERT_TRUE(verdict.ok());
    EXPECT_FALSE(bounded.exhausted());
    const bool enough = allowance >= 100'000u;
    EXPECT_EQ(verdict->value, enough ? std::optional<double>(std::strtod("3.120457560152059813620723801816", nullptr))
                                     : std::nullopt);
    EXPECT_EQ(verdict->short_of_work, !enough);
    EXPECT_FALSE(verdict->wants_big_floats);
  }
  // Integrands whose orders do not close in, or close in by a few bits an
  // order (a kink across the box, a root on a face), are not short of work:
  // more would not settle them, and they stop within a fifth of it.
  const struct {
    const char* f;
    ExactSides sides;
  } unsettled[] = {
      {"sqrt((x - y)^2 + 1e-30) + z", sides},
      {"sqrt(sin(x))*cos(y)", {{0, 1}, {0, 1}}},
  };
  for (const auto& u : unsettled) {
    SCOPED_TRACE(u.f);
    const bool box = u.sides.size() == 3;
    const PyObj g = *steps::parse(py_str_new(u.f), box ? *names_xyz() : *names_xy());
    const std::vector<std::string> axes(names.begin(), names.begin() + long(u.sides.size()));
    const std::optional<DdProductRules> r = DdProductRules::over(sym::expr_of(g), axes, u.sides);
    ASSERT_TRUE(r.has_value());
    WorkLimitGuard bounded(2'500'000u);
    const uint64_t before = work_budget().counter;
    Result<DdVerdict> verdict = nearest_double_in_double_doubles(std::span(&*r, 1), 1.0);
    ASSERT_TRUE(verdict.ok());
    EXPECT_FALSE(verdict->value.has_value());
    EXPECT_FALSE(verdict->short_of_work);
    EXPECT_LT(work_budget().counter - before, 500'000u);
  }
}

// A polynomial about a far point is integrated exactly before any test of
// the rules' digits: the values of (x - 10^6)^12 in doubles at nodes near
// 10^6 keep a few digits, and the rules that did not settle refused it.
TEST(MultivariableIntegrals, PolynomialsAboutAFarPointAreIntegratedExactly) {
  expect_nearest({
      {"double_integral_rectangle", {{"f", "(x - 1000000)^12"}, {"a", "1000000"}, {"b", "1000001"}, {"c", "0"}, {"d", "1"}},
       {"integral"}, "0.07692307692307692307692307692308"},
      {"double_integral_rectangle",
       {{"f", "(x - 1000000)^12 + (y + 500000)^3"}, {"a", "1000000"}, {"b", "1000001"}, {"c", "-500000"}, {"d", "-499998"}},
       {"integral"}, "4.153846153846153846153846153846"},
      {"double_integral_rectangle",
       {{"f", "(x + y - 200000)^7"}, {"a", "100000"}, {"b", "100001"}, {"c", "100000"}, {"d", "100001"}},
       {"integral"}, "7.083333333333333333333333333333"},
      {"double_integral_rectangle",
       {{"f", "(x - 1000000000)^6"}, {"a", "1000000000"}, {"b", "1000000002"}, {"c", "0"}, {"d", "1"}},
       {"integral"}, "18.28571428571428571428571428571"},
      {"double_integral_rectangle",
       {{"f", "(x - 1000000.5)^9*y"}, {"a", "1000000.5"}, {"b", "1000001.7"}, {"c", "0"}, {"d", "2"}},
       {"integral"}, "1.23834728448"},
      {"greens_theorem",
       {{"P", "0"}, {"Q", "(x - 1000000)^13/13"}, {"a", "1000000"}, {"b", "1000001"}, {"c", "0"}, {"d", "1"}},
       {"circulation", "double_integral"}, "0.07692307692307692307692307692308"},
      {"divergence_theorem_box",
       {{"P", "(x - 1000000)^13/13"}, {"Q", "(y - 300000)^4"}, {"R", "0"}, {"x0", "1000000"}, {"x1", "1000001"},
        {"y0", "300000"}, {"y1", "300002"}, {"z0", "0"}, {"z1", "1"}},
       {"flux"}, "16.15384615384615384615384615385"},
  });
}

// A figure shows some four digits of each sample: in a sample solve the
// doubles' value stands as their rules gave it (two units from the nearest
// double here) and the pass in big floats takes no step, while a normal
// solve tallies that pass as last-digit work, which the figures' budget
// leaves out of the answer's steps.
TEST(MultivariableIntegrals, SampleSolvesLeaveTheLastDigitsToTheDoubles) {
  const PyObj names = *names_xy();
  const PyObj e = *steps::parse(py_str_new("sin(2*x + 0.5*y)"), names);
  const std::vector<PyObj> bounds = {PyObj::flt(0.5), PyObj::flt(3.5), PyObj::integer(0), PyObj::integer(3)};
  const double nearest = std::strtod("-0.3844993546086412088705617", nullptr);
  const double off = std::nextafter(std::nextafter(nearest, 0.0), 0.0);
  const PyObj settled = py_tuple_new({PyObj::flt(off), PyObj::flt(6.0)});
  for (bool sample : {false, true}) {
    SCOPED_TRACE(sample);
    std::optional<SampleSolveScope> scope;
    if (sample) scope.emplace();
    const uint64_t counter = work_budget().counter;
    PyResult shown = with_nearest_double(PyObj::flt(off), settled, e, names, bounds);
    ASSERT_TRUE(shown.ok());
    EXPECT_EQ(shown->as_float(), sample ? off : nearest);
    EXPECT_EQ(work_budget().counter == counter, sample);

    const uint64_t tallied = last_digits_steps();
    const NativeOutcome out = run("triple_integral_box", {{"f", txt("cos(-1*x + 3*y + 0.5*z)")},
                                                          {"x0", num(0)},
                                                          {"x1", num(3)},
                                                          {"y0", num(1)},
                                                          {"y1", num(3)},
                                                          {"z0", num(-1)},
                                                          {"z1", num(1)}});
    ASSERT_TRUE(accepted(out));
    EXPECT_NEAR(number(out, "integral"), -0.07587193483898354549302586, 1e-14);
    EXPECT_EQ(last_digits_steps() > tallied, !sample);
  }
}

TEST(MultivariableBox, DivergenceTheorem) {
  auto flux = [](const char* P, const char* Q, const char* R, std::vector<double> b) {
    return run("divergence_theorem_box", {{"P", txt(P)},
                                          {"Q", txt(Q)},
                                          {"R", txt(R)},
                                          {"x0", num(b[0])},
                                          {"x1", num(b[1])},
                                          {"y0", num(b[2])},
                                          {"y1", num(b[3])},
                                          {"z0", num(b[4])},
                                          {"z1", num(b[5])}});
  };
  EXPECT_EQ(number(flux("x^2", "y^2", "z^2", {0, 1, 0, 1, 0, 1}), "flux"), 3.0);
  EXPECT_EQ(number(flux("x", "y", "z", {0, 1, 0, 2, 0, 3}), "flux"), 18.0);
  // The divergence decides the path: here it is 1, the box's volume.
  EXPECT_EQ(number(flux("sin(y)", "cos(x)", "z", {0, 1, 0, 2, 0, 3}), "flux"), 6.0);
  auto free = flux("y", "z", "x", {0, 1, 0, 1, 0, 1});
  ASSERT_TRUE(accepted(free));
  EXPECT_EQ(free.check, 0.0);
  EXPECT_EQ(number(free, "flux"), 0.0);
  auto numeric = flux("exp(x*y)", "0", "0", {0, 1, 0, 1, 0, 1});
  ASSERT_TRUE(accepted(numeric));
  EXPECT_NEAR(number(numeric, "flux"), M_E - 2, 1e-14);
  expect_refusal(flux("+*", "y", "z", {0, 1, 1, 1, 0, 1}), "the box needs x0 < x1, y0 < y1, z0 < z1");
  // An integrand that grows by e^44 across the box: order 16 does not resolve
  // it, orders 32 and 64 agree. (e^44 - 1)/44 - 1 by mpmath.
  auto steep = flux("exp(x*y)", "0", "0", {0, 44, 0, 1, 0, 1});
  ASSERT_TRUE(accepted(steep));
  EXPECT_NEAR(number(steep, "flux"), 292081820780893368.88, 1e-14 * 2.9208182078089337e17);
  PyObj box = dict({{"P", py_str_new("exp(x*y)")}, {"Q", py_str_new("0")}, {"R", py_str_new("0")},
                    {"x0", PyObj::flt(0)}, {"x1", PyObj::flt(44)}, {"y0", PyObj::flt(0)}, {"y1", PyObj::flt(1)},
                    {"z0", PyObj::flt(0)}, {"z1", PyObj::flt(1)}});
  EXPECT_GT(residual(residual_divergence_theorem_box(box, dict({{"flux", PyObj::flt(2.9208182078089337e17 * (1 + 1e-8))}}))),
            kAcceptResidual);
}

TEST(MultivariableBox, ChecksRejectAValueThatIsSlightlyOff) {
  PyObj box = dict({{"f", py_str_new("exp(x*y*z)")}, {"x0", PyObj::flt(0)}, {"x1", PyObj::flt(1)},
                    {"y0", PyObj::flt(0)}, {"y1", PyObj::flt(1)}, {"z0", PyObj::flt(0)}, {"z1", PyObj::flt(1)}});
  EXPECT_LE(residual(residual_triple_integral_box(box, dict({{"integral", PyObj::flt(1.1464990725286428)}}))),
            kAcceptResidual);
  EXPECT_GT(residual(residual_triple_integral_box(box, dict({{"integral", PyObj::flt(1.14649907)}}))),
            kAcceptResidual);
  // A 0 is passed by the box's symmetry only where that shows it: x y z + x^2
  // keeps its even part, whose integral over [-1, 1]^3 is 8/3.
  PyObj even = dict({{"f", py_str_new("x*y*z + x^2")}, {"x0", PyObj::flt(-1)}, {"x1", PyObj::flt(1)},
                     {"y0", PyObj::flt(-1)}, {"y1", PyObj::flt(1)}, {"z0", PyObj::flt(-1)}, {"z1", PyObj::flt(1)}});
  EXPECT_GT(residual(residual_triple_integral_box(even, dict({{"integral", PyObj::flt(0.0)}}))), kAcceptResidual);
  // A result without the output is a Key error inside the check.
  EXPECT_EQ(residual_triple_integral_box(box, dict({})).err().kind, ErrKind::Key);

  // Values whose parts cancel about the middle of a huge box or rectangle,
  // judged on the integrand folded about it: the right value passes, and
  // neither the same nudged by 1e-8 of itself nor the 0 that the plain
  // rules read passes.
  auto cube = [](std::vector<std::pair<const char*, PyObj>> fields, double h) {
    for (const char* b : {"x0", "y0", "z0"}) fields.emplace_back(b, PyObj::flt(-h));
    for (const char* b : {"x1", "y1", "z1"}) fields.emplace_back(b, PyObj::flt(h));
    return dict(fields);
  };
  auto rectangle = [](const char* f, double h) {
    return dict({{"f", py_str_new(f)}, {"a", PyObj::flt(-h)}, {"b", PyObj::flt(h)}, {"c", PyObj::flt(-h)},
                 {"d", PyObj::flt(h)}});
  };
  const PyObj field = py_str_new("y"), z = py_str_new("z");
  struct Cancelling {
    const char* what;
    VerifyFn verify;
    PyObj inputs;
    const char* output;
    double right;
  };
  const Cancelling cancelling[] = {
      {"x y z + 1", residual_triple_integral_box, cube({{"f", py_str_new("x*y*z + 1")}}, 1e100), "integral", 8e300},
      {"x + y + z + 1", residual_triple_integral_box, cube({{"f", py_str_new("x + y + z + 1")}}, 1e100), "integral",
       8e300},
      {"div (x y z, y, z)", residual_divergence_theorem_box,
       cube({{"P", py_str_new("x*y*z")}, {"Q", field}, {"R", z}}, 1e100), "flux", 1.6e301},
      {"exp(x/1e100) + x y z", residual_triple_integral_box,
       cube({{"f", py_str_new("exp(x/1e100) + x*y*z")}}, 1e100), "integral", 9.401609549150413e300},
      {"x y + 1, h 1e10", residual_double_integral_rectangle, rectangle("x*y + 1", 1e10), "integral", 4e20},
      {"x + y + 1, h 1e150", residual_double_integral_rectangle, rectangle("x + y + 1", 1e150), "integral",
       3.9999999999999996e300},
      {"exp(x/1e150) + x y", residual_double_integral_rectangle, rectangle("exp(x/1e150) + x*y", 1e150), "integral",
       4.7008047745752057e300},
      {"region, x y + 1", residual_double_integral_region,
       dict({{"f", py_str_new("x*y + 1")}, {"a", PyObj::flt(-1e10)}, {"b", PyObj::flt(1e10)},
             {"g1", py_str_new("-1e10")}, {"g2", py_str_new("1e10")}}),
       "integral", 4e20},
  };
  for (const Cancelling& c : cancelling) {
    SCOPED_TRACE(c.what);
    auto judged = [&](double v) { return residual(c.verify(c.inputs, dict({{c.output, PyObj::flt(v)}}))); };
    EXPECT_LE(judged(c.right), kAcceptResidual);
    EXPECT_GT(judged(c.right * (1 + 1e-8)), kAcceptResidual);
    EXPECT_GT(judged(c.right * (1 - 1e-8)), kAcceptResidual);
    EXPECT_GT(judged(0.0), kAcceptResidual);
  }
  PyObj green_cancelling = dict({{"P", py_str_new("0")}, {"Q", py_str_new("x^2*y/2 + x")}, {"a", PyObj::flt(-1e10)},
                                  {"b", PyObj::flt(1e10)}, {"c", PyObj::flt(-1e10)}, {"d", PyObj::flt(1e10)}});
  for (double area : {4e20, 4e20 * (1 + 1e-8), 0.0}) {
    const double judged = residual(residual_greens_theorem(
        green_cancelling, dict({{"circulation", PyObj::flt(4e20)}, {"double_integral", PyObj::flt(area)}})));
    if (area == 4e20) {
      EXPECT_LE(judged, kAcceptResidual);
    } else {
      EXPECT_GT(judged, kAcceptResidual) << area;
    }
  }
  // A 0 that the fold shows exactly passes, and a rounding beside it does
  // not, though the plain rule's scale of the parts would pass it.
  for (double h : {1.0, 1e150}) {
    PyObj odd = rectangle("x*y", h);
    auto judged = [&](double v) {
      return residual(residual_double_integral_rectangle(odd, dict({{"integral", PyObj::flt(v)}})));
    };
    EXPECT_LE(judged(0.0), kAcceptResidual) << h;
    EXPECT_GT(judged(1e-17 * h * h), kAcceptResidual) << h;
  }

  PyObj rect = dict({{"f", py_str_new("x*y")}, {"a", PyObj::flt(0)}, {"b", PyObj::flt(2)}, {"c", PyObj::flt(0)},
                     {"d", PyObj::flt(3)}});
  EXPECT_LE(residual(residual_double_integral_rectangle(rect, dict({{"integral", PyObj::flt(9.0)}}))), kAcceptResidual);
  EXPECT_GT(residual(residual_double_integral_rectangle(rect, dict({{"integral", PyObj::flt(9.00001)}}))),
            kAcceptResidual);
  PyObj green = dict({{"P", py_str_new("-y")}, {"Q", py_str_new("x")}, {"a", PyObj::flt(0)}, {"b", PyObj::flt(1)},
                      {"c", PyObj::flt(0)}, {"d", PyObj::flt(2)}});
  EXPECT_GT(residual(residual_greens_theorem(
                green, dict({{"circulation", PyObj::flt(4.001)}, {"double_integral", PyObj::flt(4.0)}}))),
            kAcceptResidual);
  // A conservative field: the circulation is its exact 0, and the rounding
  // of its sides (-1.4e-17 beside sides of 1.2), once shown, is not.
  PyObj conservative = dict({{"P", py_str_new("y")}, {"Q", py_str_new("x")}, {"a", PyObj::flt(0.1)},
                             {"b", PyObj::flt(0.7)}, {"c", PyObj::flt(0.3)}, {"d", PyObj::flt(0.9)}});
  EXPECT_LE(residual(residual_greens_theorem(
                conservative, dict({{"circulation", PyObj::flt(0.0)}, {"double_integral", PyObj::flt(0.0)}}))),
            kAcceptResidual);
  EXPECT_GT(residual(residual_greens_theorem(
                conservative, dict({{"circulation", PyObj::flt(-1.4e-17)}, {"double_integral", PyObj::flt(0.0)}}))),
            kAcceptResidual);
  EXPECT_GT(residual(residual_greens_theorem(
                conservative, dict({{"circulation", PyObj::flt(1e-6)}, {"double_integral", PyObj::flt(0.0)}}))),
            kAcceptResidual);
  // Judged by the settled higher orders, a nudged value still fails.
  PyObj wavy = dict({{"P", py_str_new("cos(y)")}, {"Q", py_str_new("x")}, {"a", PyObj::flt(-2)},
                     {"b", PyObj::flt(0.3)}, {"c", PyObj::flt(6)}, {"d", PyObj::flt(100)}});
  const double right = 216.42505825303415;
  EXPECT_LE(residual(residual_greens_theorem(
                wavy, dict({{"circulation", PyObj::flt(right)}, {"double_integral", PyObj::flt(right)}}))),
            kAcceptResidual);
  EXPECT_GT(residual(residual_greens_theorem(
                wavy, dict({{"circulation", PyObj::flt(right)}, {"double_integral", PyObj::flt(right * (1 + 1e-8))}}))),
            kAcceptResidual);
}

// Integrals whose parts cancel far below their size: over [0, 2 pi] with
// 2 pi as a double, sin(x) is 1 - cos(2 pi) = 3.0e-32 beside parts of 4,
// which the product rules in doubles showed as their rounding (-1.9e-17,
// and the check passed it on the scale of the parts). Each value is
// settled in its own digits, to the last (closed forms, MPFR at 80
// digits); where that cannot be done in the work allowed, refused in words.
TEST(MultivariableCancellation, PartsThatCancelFarBelowTheirSizeAreSettledInTheirOwnDigits) {
  const double two_pi = 6.283185307179586, pi = 3.141592653589793;
  auto rectangle = [](const char* f, double b, double d) {
    return run("double_integral_rectangle",
               {{"f", txt(f)}, {"a", num(0)}, {"b", num(b)}, {"c", num(0)}, {"d", num(d)}});
  };
  auto box = [](const char* key, Inputs fields, double x1, double y1, double z1) {
    for (const auto& [name, v] : Inputs{{"x0", num(0)}, {"x1", num(x1)}, {"y0", num(0)},
                                        {"y1", num(y1)}, {"z0", num(0)}, {"z1", num(z1)}})
      fields.emplace_back(name, v);
    return run(key, fields);
  };
  auto green = [](const char* P, const char* Q, double a, double b, double c, double d) {
    return run("greens_theorem",
               {{"P", txt(P)}, {"Q", txt(Q)}, {"a", num(a)}, {"b", num(b)}, {"c", num(c)}, {"d", num(d)}});
  };
  const double cancelled = 2.999519565323715e-32;  // 1 - cos(2 pi as a double)
  expect_outcomes({
      {"sin(x)", rectangle("sin(x)", two_pi, 1), "", {{"integral", cancelled}}},
      {"sin(x) cos(y)", rectangle("sin(x)*cos(y)", two_pi, 1), "", {{"integral", 2.5240086825835e-32}}},
      {"cos(x) cos(y) over [0, pi]^2", rectangle("cos(x)*cos(y)", pi, pi), "", {{"integral", 1.4997597826618576e-32}}},
      {"cos(x) sin(y), 3.7e-48", rectangle("cos(x)*sin(y)", pi, two_pi), "", {{"integral", 3.673352034653548e-48}}},
      // A polynomial whose integral is exactly 0, which rules at any
      // precision leave as their rounding (7.5e-18 was shown), and one
      // whose constant is the decimal 0.3333333333333333: 1/3 less that.
      {"x^2 - 1/3", rectangle("x^2 - 1/3", 1, 1), "", {{"integral", 0.0}}},
      {"x^2 - 0.3333333333333333", rectangle("x^2 - 0.3333333333333333", 1, 1), "",
       {{"integral", 3.3333333333333335e-17}}},
      {"region between y = -1 and 2",
       run("double_integral_region",
           {{"f", txt("sin(x)*cos(y)")}, {"a", num(0)}, {"b", num(two_pi)}, {"g1", txt("-1")}, {"g2", txt("2")}}),
       "", {{"integral", 5.251464105045642e-32}}},
      {"Green, Q = -cos(x)", green("0", "-cos(x)", 0, two_pi, 0, 1), "",
       {{"circulation", cancelled}, {"double_integral", cancelled}}},
      {"Green, a conservative field's 0", green("2*x*y", "x^2", 0.1, 0.7, 0.2, 0.3), "",
       {{"circulation", 0.0}, {"double_integral", 0.0}}},
      {"triple, sin(x) cos(y) z", box("triple_integral_box", {{"f", txt("sin(x)*cos(y)*z")}}, two_pi, 1, 1), "",
       {{"integral", 1.26200434129175e-32}}},
      {"flux of (-cos(x), 0, 0)",
       box("divergence_theorem_box", {{"P", txt("-cos(x)")}, {"Q", txt("0")}, {"R", txt("0")}}, two_pi, 1, 1), "",
       {{"flux", cancelled}}},
      // (3e-32)^3 beside parts of 64: past the work the settling may take.
      {"sin(x) sin(y) sin(z) over [0, 2 pi]^3",
       box("triple_integral_box", {{"f", txt("sin(x)*sin(y)*sin(z)")}}, two_pi, two_pi, two_pi),
       "the integral cannot be computed reliably: its parts cancel below what the quadrature resolves", {}},
      // An area of 1e-10 settled to 1e-12 absolutely kept two digits of it.
      {"surface of sqrt(x) over a strip 1e-20 wide",
       run("surface_area_graph",
           {{"f", txt("sqrt(x)")}, {"a", num(0)}, {"b", num(1e-20)}, {"c", num(0)}, {"d", num(1)}}),
       "the integral did not settle numerically (singular or strongly oscillating integrand)", {}},
  });
  // The values the rules in doubles showed, and a value a part in 1e8 off,
  // fail the checks, which judge them in their own digits.
  auto inputs = [&](std::initializer_list<std::pair<const char*, PyObj>> fields) {
    std::vector<std::pair<const char*, PyObj>> all(fields);
    return dict(all);
  };
  const PyObj zero = PyObj::flt(0), one = PyObj::flt(1), wide = PyObj::flt(two_pi);
  const PyObj rect = inputs({{"f", py_str_new("sin(x)")}, {"a", zero}, {"b", wide}, {"c", zero}, {"d", one}});
  const PyObj cube = inputs({{"f", py_str_new("sin(x)")}, {"x0", zero}, {"x1", wide}, {"y0", zero}, {"y1", one},
                             {"z0", zero}, {"z1", one}});
  const PyObj field = inputs({{"P", py_str_new("0")}, {"Q", py_str_new("-cos(x)")}, {"a", zero}, {"b", wide},
                              {"c", zero}, {"d", one}});
  auto judged = [&](const PyObj& in, double v) {
    return residual(residual_double_integral_rectangle(in, dict({{"integral", PyObj::flt(v)}})));
  };
  EXPECT_LE(judged(rect, cancelled), kAcceptResidual);
  for (double v : {-1.8648515650973887e-17, 0.0, cancelled * (1 + 1e-8)})
    EXPECT_GT(judged(rect, v), kAcceptResidual) << v;
  auto judged_box = [&](double v) {
    return residual(residual_triple_integral_box(cube, dict({{"integral", PyObj::flt(v)}})));
  };
  EXPECT_LE(judged_box(cancelled), kAcceptResidual);
  EXPECT_GT(judged_box(-2.585246279285695e-16), kAcceptResidual);
  auto judged_green = [&](double circulation, double area) {
    return residual(residual_greens_theorem(
        field, dict({{"circulation", PyObj::flt(circulation)}, {"double_integral", PyObj::flt(area)}})));
  };
  EXPECT_LE(judged_green(cancelled, cancelled), kAcceptResidual);
  EXPECT_GT(judged_green(0.0, -1.8648515650973887e-17), kAcceptResidual);
  EXPECT_GT(judged_green(0.0, cancelled), kAcceptResidual);
}

// A polynomial is integrated exactly over the box between the shortest
// decimals of its bounds; on a box one or two doubles on a side that box is
// up to 27% smaller than the doubles' own, and the check judges the value
// over the box that was integrated, by a rule that resolves the
// polynomial's degree. A box of another integrand is the doubles' box for
// both. Each value to the last digit (GMP), and a value a
// part in 1e8 off fails.
TEST(MultivariableBox, PolynomialsAreJudgedOverTheBoxIntegratedAtTheirDegree) {
  auto flt = [](double v) { return PyObj::flt(v); };
  auto box = [&](const char* f, double lo, double hi, double y0, double y1) -> PyInputs {
    return {{"f", py_str_new(f)}, {"x0", flt(lo)}, {"x1", flt(hi)}, {"y0", flt(y0)}, {"y1", flt(y1)},
            {"z0", flt(y0)}, {"z1", flt(y1)}};
  };
  const PyInputs flux = {{"P", py_str_new("x")}, {"Q", py_str_new("y")}, {"R", py_str_new("z")},
                         {"x0", flt(1)}, {"x1", flt(1.0000000000000004)}, {"y0", flt(1)},
                         {"y1", flt(1.0000000000000004)}, {"z0", flt(1)}, {"z1", flt(1.0000000000000004)}};
  const struct {
    const char* key;
    PyInputs inputs;
    const char* output;
    double value;
    double relative = 0;  // 0: the very double
  } rows[] = {
      {"divergence_theorem_box", flux, "flux", 1.92e-46},
      {"triple_integral_box", box("x*y*z", 1e5, 100000.00000000001, 1e5, 100000.00000000001), "integral",
       1.0000000000000001e-18},
      {"triple_integral_box", box("x*y*z + x^3", 0.3, 0.30000001, 0.3, 0.30000001), "integral",
       5.4000002700000054e-26},
      {"triple_integral_box",
       {{"f", py_str_new("x*y*z")}, {"x0", flt(3.7)}, {"x1", flt(3.7000000000000006)}, {"y0", flt(0)}, {"y1", flt(1)},
        {"z0", flt(0)}, {"z1", flt(1)}},
       "integral", 5.5500000000000005e-16},
      // Degree 440 in x and 448 in y, and a flux of degree 299: the check's
      // rule takes as many nodes along each axis as integrate the degree
      // there exactly, where no fixed order settles.
      {"triple_integral_box", box("(x^5-x+1)^64*(x^3+2)^40*y*z", 0, 1, 0, 1), "integral", 10304772754632146},
      {"triple_integral_box",
       {{"f", py_str_new("(y^7+2)^64*x + z")}, {"x0", flt(0)}, {"x1", flt(1)}, {"y0", flt(-1)}, {"y1", flt(1)},
        {"z0", flt(0)}, {"z1", flt(1)}},
       "integral", 1.1803160513497754e+28},
      {"divergence_theorem_box",
       {{"P", py_str_new("(x^5+x+1)^60")}, {"Q", py_str_new("y")}, {"R", py_str_new("z")}, {"x0", flt(-1)}, {"x1", flt(1)},
        {"y0", flt(0)}, {"y1", flt(1)}, {"z0", flt(0)}, {"z1", flt(1)}},
       "flux", 4.2391158275216204e+28},
      // Not a polynomial: cubature in doubles over the doubles' box, (e^b -
      // e^a) / 2, whose product rules may be a unit off in the last digit.
      {"triple_integral_box",
       {{"f", py_str_new("exp(x)*y")}, {"x0", flt(1)}, {"x1", flt(1.0000000000000002)}, {"y0", flt(0)}, {"y1", flt(1)},
        {"z0", flt(0)}, {"z1", flt(1)}},
       "integral", 3.0178990733754025e-16, 3e-16},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.key) + " " + r.output);
    const Judged j = judge(r.key, r.inputs, r.output, 1 + 1e-8);
    EXPECT_NEAR(j.value, r.value, r.relative * std::fabs(r.value));
    EXPECT_LE(j.residual, kAcceptResidual);
    EXPECT_GT(j.nudged, kAcceptResidual);
  }
}

namespace {

// A capability over the rectangle [a, b] x [c, d], and over the cube
// [lo, hi]^3, with the other inputs `fields`.
NativeOutcome square(const char* key, Inputs fields, double a, double b, double c, double d) {
  for (auto [k, v] : {std::pair{"a", a}, {"b", b}, {"c", c}, {"d", d}}) fields.emplace_back(k, num(v));
  return run(key, std::move(fields));
}

NativeOutcome cube(const char* key, Inputs fields, double lo, double hi) {
  for (const char* k : {"x0", "y0", "z0"}) fields.emplace_back(k, num(lo));
  for (const char* k : {"x1", "y1", "z1"}) fields.emplace_back(k, num(hi));
  return run(key, std::move(fields));
}

}  // namespace

// Multiple integrals at the bottom of the doubles: a value a double holds in
// part is shown as its nearest double with a note (e^(-x-y) over [370,
// 371]^2 is 1.6737e-322, 1.7e-322 as a double), the rules run again in big
// floats; one whose nearest double is 0 is refused with its size; one just
// above them keeps every digit, and a 0 stays 0. Values by mpmath.
// Sides from 1e-300 down to the smallest subnormal, with a root on the
// face x = 0 times a peak: the grids that cells and peaks are cut on shrink
// with the side, and one of 0 once made a NaN that the exact rationals took
// and the process died. Each request answers (its closed form: the root
// integrates to 2/3 b^(3/2), the surface's slope to sqrt(b) times the peak)
// or refuses in words, and the next one runs.
TEST(MultivariableUnderflow, SidesDownToTheSmallestSubnormalAnswerOrRefuse) {
  // The integral over [0, 1] of e^(-600 (t - m)^2).
  auto peak = [](double m) {
    const double w = std::sqrt(600.0);
    return std::sqrt(M_PI) / w * (std::erf(w * (1 - m)) + std::erf(w * m)) / 2;
  };
  const double y_peak = peak(0.56), z_peak = peak(0.3), x_far = std::exp(-54.0);
  for (double b : {1e-300, 1e-308, 3e-308, 2.2e-308, 1e-310, 1e-320, 5e-324}) {
    const double root = 2.0 / 3 * b * std::sqrt(b);
    const struct {
      const char* what;
      NativeOutcome out;
      double reference;
      const char* output = "integral";
    } rows[] = {
        {"rectangle", over_rectangle("sqrt(x)*exp(-600*(y-0.56)^2)", 0, b, 0, 1), root * y_peak},
        {"rectangle, peak in both", over_rectangle("sqrt(x)*exp(-600*((x-0.3)^2+(y-0.56)^2))", 0, b, 0, 1),
         root * x_far * y_peak},
        {"surface", run("surface_area_graph", {{"f", txt("sqrt(x)*exp(-600*(y-0.56)^2)")}, {"a", num(0)},
                                               {"b", num(b)}, {"c", num(0)}, {"d", num(1)}}),
         std::sqrt(b) * y_peak, "surface_area"},
        {"surface, peak in both",
         run("surface_area_graph", {{"f", txt("sqrt(x)*exp(-600*((x-0.3)^2+(y-0.56)^2))")}, {"a", num(0)},
                                    {"b", num(b)}, {"c", num(0)}, {"d", num(1)}}),
         std::sqrt(b) * x_far * y_peak, "surface_area"},
        {"box", run("triple_integral_box", {{"f", txt("sqrt(x)*exp(-600*(y-0.56)^2)")}, {"x0", num(0)}, {"x1", num(b)},
                                             {"y0", num(0)}, {"y1", num(1)}, {"z0", num(0)}, {"z1", num(1)}}),
         root * y_peak},
        {"box, peak in two", run("triple_integral_box", {{"f", txt("sqrt(x)*exp(-600*((y-0.56)^2+(z-0.3)^2))")},
                                                         {"x0", num(0)}, {"x1", num(b)}, {"y0", num(0)},
                                                         {"y1", num(1)}, {"z0", num(0)}, {"z1", num(1)}}),
         root * y_peak * z_peak},
    };
    for (const auto& r : rows) {
      SCOPED_TRACE(std::string(r.what) + " over a side of " + std::to_string(b));
      ASSERT_NE(r.out.type, NativeOutcome::Type::InternalFailure) << r.out.message;
      if (r.out.type == NativeOutcome::Type::Refusal) {
        EXPECT_FALSE(r.out.message.empty());
      } else if (accepted(r.out)) {
        EXPECT_NEAR(number(r.out, r.output), r.reference, 1e-12 * r.reference);
      }
    }
  }
}

TEST(MultivariableUnderflow, MultipleIntegralsBelowTheDoubles) {
  auto region = [](const char* f, double a, double b, const char* g1, const char* g2) {
    return run("double_integral_region", {{"f", txt(f)}, {"a", num(a)}, {"b", num(b)}, {"g1", txt(g1)}, {"g2", txt(g2)}});
  };
  expect_outcomes({
      // (e^-370 - e^-371)^2 = 1.67e-322, and 8.12e-314 one step up.
      {"rectangle, 1.67e-322", square("double_integral_rectangle", {{"f", txt("exp(-x-y)")}}, 370, 371, 370, 371), "",
       {{"integral", 1.7e-322}}},
      {"rectangle, subnormal 8.12e-314",
       square("double_integral_rectangle", {{"f", txt("exp(-x-y)")}}, 360, 361, 360, 361), "",
       {{"integral", 8.1203146983e-314}}},
      {"rectangle, just above", square("double_integral_rectangle", {{"f", txt("exp(-x-y)")}}, 350, 351, 350, 351), "",
       {{"integral", 3.9396940673318413e-305}}},
      {"rectangle, a zero integrand", square("double_integral_rectangle", {{"f", txt("0")}}, 370, 371, 370, 371), "",
       {{"integral", 0.0}}},
      // f^2 near e^-740 is subnormal in the doubles' rules, which then cannot
      // tell whether they settled: big floats tell.
      {"rectangle, cancels to 0 at e^-370", square("double_integral_rectangle", {{"f", txt("x*exp(-y)")}}, -1, 1, 370, 371),
       "", {{"integral", 0.0}}},
      {"rectangle, e^-370 / 2", square("double_integral_rectangle", {{"f", txt("x*exp(-y)")}}, 0, 1, 370, 371), "",
       {{"integral", 6.468619647091691e-162}}},
      {"region, 1.67e-322", region("exp(-x-y)", 370, 371, "370", "371"), "", {{"integral", 1.7e-322}}},
      // 1e-20 long, 1e-300 wide: 1e-320, which the rounded curves read as no
      // region at all.
      {"region thinner than its curves' rounding", region("1", 0, 1e-20, "x", "x + 1e-300"), "", {{"integral", 1e-320}}},
      {"region, just above", region("exp(-x-y)", 350, 351, "350", "351"), "", {{"integral", 3.9396940673318413e-305}}},
      {"region without width", region("exp(-x-y)", 370, 371, "370", "370"), "", {{"integral", 0.0}}},
      // (e^-246 - e^-247)^3 = 7.82e-322; (e^-233 - e^-234)^3 = 6.77e-305.
      {"box, 7.82e-322", cube("triple_integral_box", {{"f", txt("exp(-x-y-z)")}}, 246, 247), "", {{"integral", 7.8e-322}}},
      {"box, exactly 1e-330", cube("triple_integral_box", {{"f", txt("1")}}, 0, 1e-110),
       "the integral is about 1.0e-330, too small for double precision", {}},
      {"box, just above", cube("triple_integral_box", {{"f", txt("exp(-x-y-z)")}}, 233, 234), "",
       {{"integral", 6.769504725584209e-305}}},
      {"flux, 7.82e-322", cube("divergence_theorem_box", {{"P", txt("exp(-x-y-z)")}, {"Q", txt("0")}, {"R", txt("0")}},
                               246, 247),
       "", {{"flux", -7.8e-322}}},
      {"flux, just above", cube("divergence_theorem_box", {{"P", txt("exp(-x-y-z)")}, {"Q", txt("0")}, {"R", txt("0")}},
                                233, 234),
       "", {{"flux", -6.769504725584209e-305}}},
      // sqrt(3) 1e-320.
      {"surface over a tiny square", square("surface_area_graph", {{"f", txt("x + y")}}, 0, 1e-160, 0, 1e-160), "",
       {{"surface_area", 1.732e-320}}},
      // (e^-740 - e^-741) = 2.65e-322; just above, e^-700 - e^-701.
      {"Green, curl below", square("greens_theorem", {{"P", txt("0")}, {"Q", txt("x*exp(-y)")}}, 0, 1, 740, 741), "",
       {{"circulation", 2.67e-322}, {"double_integral", 2.67e-322}}},
      {"Green, a constant curl of 1e-320", square("greens_theorem", {{"P", txt("0")}, {"Q", txt("1e-320*x")}}, 0, 1, 0, 1),
       "", {{"circulation", 1e-320}, {"double_integral", 1e-320}}},
      {"Green, just above", square("greens_theorem", {{"P", txt("0")}, {"Q", txt("x*exp(-y)")}}, 0, 1, 700, 701), "",
       {{"circulation", 6.232504246710248e-305}, {"double_integral", 6.232504246710248e-305}}},
      // A conservative field whose sides are each below the doubles, summed
      // in big floats to 0.
      {"Green, sides below", square("greens_theorem", {{"P", txt("exp(-x-y)")}, {"Q", txt("exp(-x-y)")}}, 370, 371, 370, 371),
       "", {{"circulation", 0.0}, {"double_integral", 0.0}}},
      // Constant sides of 1e-320 that cancel exactly, and no curl.
      {"Green, exact zero", square("greens_theorem", {{"P", txt("0")}, {"Q", txt("1e-320")}}, 0, 1, 0, 1), "",
       {{"circulation", 0.0}, {"double_integral", 0.0}}},
      // A side whose terms cancel inside it, log(1 + b y) - b y, settled
      // with the bits that takes: -b^2 d^3/6 of the doubles b = d = 1e-50
      // (it showed -b d^2/2, the log read as 0); at 1e-100, below the doubles.
      {"Green, a side cancelling inside", square("greens_theorem", {{"P", txt("0")}, {"Q", txt("log(1 + (x*y)) - (x*y)")}},
                                                 0, 1e-50, 0, 1e-50),
       "", {{"circulation", -1.6666666666666668e-251}, {"double_integral", -1.6666666666666668e-251}}},
      {"Green, a side cancelling inside below the doubles",
       square("greens_theorem", {{"P", txt("0")}, {"Q", txt("log(1 + (x*y)) - (x*y)")}}, 0, 1e-100, 0, 1e-100),
       "the circulation is about -1.7e-501, too small for double precision", {}},
      // A side whose values, 1e-1600 beside terms of 1, lie below the floor
      // of the quadrature's own probe, which read them as 0 and showed a
      // circulation of 0.0: probed as deep as the area, it is b^4 d^5/120.
      {"Green, a side below the quadrature's probe",
       square("greens_theorem", {{"P", txt("0")}, {"Q", txt("cos((x*y)) - 1 + (x*y)^2/2")}}, 0, 1e-200, 0, 1e-200),
       "the circulation is about 8.3e-1803, too small for double precision", {}},
      // Along the top, at 1e-300: the curl's values, x^3 y^4/6 near 1e-2100,
      // lie below the first probe's floor too (it refused "cancel").
      {"Green, a curl below the first probe's floor",
       square("greens_theorem", {{"P", txt("cos((x*y)) - 1 + (x*y)^2/2")}, {"Q", txt("0")}}, 0, 1e-300, 0, 1e-300),
       "the circulation is about -8.3e-2703, too small for double precision", {}},
      // Sides of 3.3e-301 and -3.3e-301 that cancel to 0, which the sides'
      // size in doubles (0, their terms cancelling) did not tell from a sum
      // that held its digits: 0.0 was shown. The double integral is the
      // circulation.
      {"Green, sides that cancel beside a curl below the doubles",
       square("greens_theorem", {{"P", txt("0")}, {"Q", txt("cos((x*y)) - 1 + (x*y)^2/2 + y^2")}}, 0, 1e-100, 0, 1e-100),
       "the circulation is about 8.3e-903, too small for double precision", {}},
      // Sides of 8.3e-1003 and -8.3e-1003, each with some 17 digits, whose
      // sum of 6.7e-1018 held few of them (and was refused at that size):
      // (b^4 - a^4) d^5/120 is 7.4e-1018 for b the double after a = 1.
      {"Green, sides that cancel to the size of their rounding",
       square("greens_theorem", {{"P", txt("0")}, {"Q", txt("cos((x*y)) - 1 + (x*y)^2/2")}}, 1, 1.0000000000000002, 0,
              1e-200),
       "the circulation is about 7.4e-1018, too small for double precision", {}},
      // P = g(y), Q = g(x) over a square: 0 exactly, by the swap.
      {"Green, a swap-odd field below the doubles",
       square("greens_theorem", {{"P", txt("cos(y) - 1 + y^2/2")}, {"Q", txt("cos(x) - 1 + x^2/2")}}, 0, 1e-200, 0, 1e-200),
       "", {{"circulation", 0.0}, {"double_integral", 0.0}}},
      // Values near 1e-1200 that each take 2,700 bits: the box's rules in
      // doubles, which summed only their underflow, ran out of the work
      // before the big floats told the size.
      {"box, cancelling inside far below the doubles",
       cube("triple_integral_box", {{"f", txt("cos((x*y*z)) - 1 + (x*y*z)^2/2")}}, 0, 1e-100),
       "the integral is about 3.3e-1504, too small for double precision", {}},
  });
}

// Nested functions that cancel are 0 in doubles where their value is not
// (log(cosh(u)) of u near 1e-17): the rules and their check would agree on
// 0, so the integral is refused in words that say why; an integrand that
// keeps its digits is answered as before.
// Integrands whose terms cancel inside them keep their digits: each value
// is taken in big floats with the bits the cancellation takes and rounded
// to a double. In doubles cos(x) - 1 over [0, 1e-20] is 0, and exp(x) - 1 - x
// over [0, 0.01] kept 36 bits, which showed 1.6708416805765233e-7. So do a
// region's curves, and the width between them: 1 - cos(x) over [0, 1e-8] is
// 0 in doubles, which showed the region up to x^2 twice its size, and the
// region up to x^2/2, x^4/24 wide, as that size again.
TEST(MultivariableIntegrals, IntegrandsThatCancelInsideKeepTheirDigits) {
  auto rectangle = [](const char* f, double b, double d) {
    return run("double_integral_rectangle", {{"f", txt(f)}, {"a", num(0)}, {"b", num(b)}, {"c", num(0)}, {"d", num(d)}});
  };
  auto region = [](const char* f, double b) {
    return run("double_integral_region", {{"f", txt(f)}, {"a", num(0)}, {"b", num(b)}, {"g1", txt("0")}, {"g2", txt("1")}});
  };
  auto between = [](const char* f, double a, double b, const char* g1, const char* g2) {
    return Inputs{{"f", txt(f)}, {"a", num(a)}, {"b", num(b)}, {"g1", txt(g1)}, {"g2", txt(g2)}};
  };
  auto box = [](const char* key, Inputs fields, double x1, double y1) {
    for (const auto& [name, v] : Inputs{{"x0", num(0)}, {"x1", num(x1)}, {"y0", num(0)},
                                        {"y1", num(y1)}, {"z0", num(0)}, {"z1", num(1)}})
      fields.emplace_back(name, v);
    return run(key, fields);
  };
  auto green = [](const char* P, const char* Q, double b, double d) {
    return run("greens_theorem", {{"P", txt(P)}, {"Q", txt(Q)}, {"a", num(0)}, {"b", num(b)}, {"c", num(0)}, {"d", num(d)}});
  };
  // Nearest doubles of the closed forms, at 400 digits: e^b - 1 - b - b^2/2,
  // sin(b) - b, (1 + b) log(1 + b) - b - b^2/2, (1 - cos(d))/2.
  const double expm1x = 1.6708416805754217e-07, cos_tiny = -1.6666666666666664e-61;
  // Regions by mpmath at 250 to 600 digits, b the double nearest 1e-8 (or
  // 1e-20): b^3/3 - b + sin(b) between 1 - cos(x) and x^2; b^3/6 - b + sin(b)
  // up to x^2/2.
  const Inputs cos_square = between("1", 0, 1e-8, "1 - cos(x)", "x^2");
  const Inputs cos_half_square = between("1", 0, 1e-8, "1 - cos(x)", "x^2/2");
  const double cos_square_area = 1.6666666666666668e-25, cos_half_square_area = 8.333333333333335e-43;
  expect_outcomes(
      {
          {"exp(x) - 1 - x, [0, 0.01] x [0, 1]", rectangle("exp(x) - 1 - x", 0.01, 1), "", {{"integral", expm1x}}},
          {"cos(x) - 1, [0, 1e-20] x [0, 1]", rectangle("cos(x) - 1", 1e-20, 1), "", {{"integral", cos_tiny}}},
          {"region, cos(x) - 1", region("cos(x) - 1", 1e-20), "", {{"integral", cos_tiny}}},
          {"region, exp(x) - 1 - x", region("exp(x) - 1 - x", 0.01), "", {{"integral", expm1x}}},
          {"box, exp(x) - 1 - x at 1e-100", box("triple_integral_box", {{"f", txt("exp(x) - 1 - x")}}, 1e-100, 1), "",
           {{"integral", 1.6666666666666667e-301}}},
          {"rectangle, nested", rectangle("log(cosh(log(cosh(log(cosh(x*y))))))", 0.01, 0.01), "",
           {{"integral", 9.645061685350989e-41}}},
          {"flux of (sin(x) - x, 0, 0)",
           box("divergence_theorem_box", {{"P", txt("sin(x) - x")}, {"Q", txt("0")}, {"R", txt("0")}}, 0.01, 1), "",
           {{"flux", -1.6666583333531747e-07}}},
          // A side whose constant cancels: (1.001) log(1.001) - 0.001 - 5e-7.
          {"Green, Q cancels along a side", green("0", "(1 + x)*log(1 + x) - x - x^2/2", 0.001, 1), "",
           {{"circulation", -1.6658338330002381e-10}, {"double_integral", -1.6658338330002381e-10}}},
          {"Green, P cancels along the top", green("(cos(y) - 1)*x", "0", 1, 1e-20), "",
           {{"circulation", 2.5e-41}, {"double_integral", 2.5e-41}}},
          {"region from 1 - cos(x) to x^2", run("double_integral_region", cos_square), "",
           {{"integral", cos_square_area}}},
          {"region from 1 - cos(x) to x^2/2", run("double_integral_region", cos_half_square), "",
           {{"integral", cos_half_square_area}}},
          {"x y over it", run("double_integral_region", between("x*y", 0, 1e-8, "1 - cos(x)", "x^2/2")), "",
           {{"integral", 2.604166666666667e-67}}},
          {"region from x^2/2 to exp(x) - 1 - x over [0, 1e-20]",
           run("double_integral_region", between("1", 0, 1e-20, "x^2/2", "exp(x) - 1 - x")), "",
           {{"integral", 4.166666666666666e-82}}},
          // The curves and the integrand all cancel.
          {"cos(x y) - 1 from -x^3/6 to sin(x) - x",
           run("double_integral_region", between("cos(x*y) - 1", 0, 1e-8, "-x^3/6", "sin(x) - x")), "",
           {{"integral", -8.267195767195769e-118}}},
          // Curves that keep their digits, 1e-5 apart: their doubles kept 36
          // bits of the width, which showed 1.0000000000065512e-05.
          {"region 1e-5 wide", run("double_integral_region", between("1", 1, 2, "x^2", "x^2 + 1e-5")), "",
           {{"integral", 1e-5}}},
          // (x^2/2)^2 - (1 - cos(x))^2 over 2 is about x^6/48: b^7/336,
          // 2.98e-353, a size stated where balls enclose it, at the bits
          // its strip's integrand loses.
          {"y from 1 - cos(x) to x^2/2 over [0, 1e-50]",
           run("double_integral_region", between("y", 0, 1e-50, "1 - cos(x)", "x^2/2")),
           "the integral is about 3.0e-353, too small for double precision", {}},
          // cos(x y) - 1 near x y = 1e-900 is 5e-1801 beside terms of 1,
          // past the bits the first probe reaches but within the deep one's:
          // the doubles' 0 is not shown; its size, -b^9/54, lies past the
          // bits the balls afford to enclose, and is not told.
          {"cos(x y) - 1 up to x^2 over [0, 1e-300]",
           run("double_integral_region", between("cos(x*y) - 1", 0, 1e-300, "0", "x^2")),
           "the integral is too small for double precision", {}},
      },
      4.5e-16);
  // The checks judge with the same care: the value that the doubles showed
  // (0, or over the region the size of the curves' rounding), and a value a
  // part in 1e8 off, fail.
  const PyObj zero = PyObj::flt(0), one = PyObj::flt(1), tiny = PyObj::flt(1e-20);
  const PyObj rect = dict({{"f", py_str_new("cos(x) - 1")}, {"a", zero}, {"b", tiny}, {"c", zero}, {"d", one}});
  const PyObj strip = dict({{"f", py_str_new("cos(x) - 1")}, {"a", zero}, {"b", tiny}, {"g1", py_str_new("0")},
                            {"g2", py_str_new("1")}});
  const PyObj cube = dict({{"f", py_str_new("cos(x) - 1")}, {"x0", zero}, {"x1", tiny}, {"y0", zero}, {"y1", one},
                           {"z0", zero}, {"z1", one}});
  auto curves = [&](const char* g2) {
    return dict({{"f", py_str_new("1")}, {"a", zero}, {"b", PyObj::flt(1e-8)}, {"g1", py_str_new("1 - cos(x)")},
                 {"g2", py_str_new(g2)}});
  };
  const struct {
    const char* what;
    PyResult (*judge)(const PyObj&, const PyObj&);
    PyObj inputs;
    double right, in_doubles;
  } checks[] = {
      {"rectangle", residual_double_integral_rectangle, rect, cos_tiny, 0.0},
      {"region", residual_double_integral_region, strip, cos_tiny, 0.0},
      {"box", residual_triple_integral_box, cube, cos_tiny, 0.0},
      {"region from 1 - cos(x) to x^2", residual_double_integral_region, curves("x^2"), cos_square_area,
       3.3333333333333335e-25},
      {"region from 1 - cos(x) to x^2/2", residual_double_integral_region, curves("x^2/2"), cos_half_square_area,
       1.6666666666666668e-25},
  };
  for (const auto& c : checks) {
    auto judged = [&](double v) { return residual(c.judge(c.inputs, dict({{"integral", PyObj::flt(v)}}))); };
    EXPECT_LE(judged(c.right), kAcceptResidual) << c.what;
    EXPECT_GT(judged(c.in_doubles), kAcceptResidual) << c.what;
    EXPECT_GT(judged(c.right * (1 + 1e-8)), kAcceptResidual) << c.what;
  }
  // An integrand that only lies among the subnormals has lost its digits to
  // its smallness, not to cancellation: its integral, 25 (e^x (x^2 - 2x +
  // 2)) from -760 to -755 = 1.818e-321, is taken in big floats.
  const NativeOutcome small = run("triple_integral_box", {{"f", txt("exp(x)*x^2")}, {"x0", num(-760)}, {"x1", num(-755)},
                                                          {"y0", num(-750)}, {"y1", num(-745)}, {"z0", num(-740)},
                                                          {"z1", num(-735)}});
  ASSERT_TRUE(accepted(small));
  EXPECT_EQ(number(small, "integral"), 1.82e-321);
  // At sizes where doubles keep its digits it is answered.
  const NativeOutcome kept = run("double_integral_rectangle",
                                 {{"f", txt("log(cosh(x*y))")}, {"a", num(0)}, {"b", num(1)}, {"c", num(0)}, {"d", num(1)}});
  ASSERT_TRUE(accepted(kept));
  EXPECT_NEAR(number(kept, "integral"), 0.05260705169173309, 1e-15);
}

// A sum that is exactly 0 at the probe's simple points (the middle of
// each side, a quarter in from each end) tells nothing of cancellation: the
// probe looks again off those fractions. Cancellation past every probe is
// refused with the bound that balls reach, after the words of a value that
// is not real or a pole; a value the deep probe finds below the doubles is
// refused with its size.
TEST(MultivariableIntegrals, SumsThatVanishAtTheProbesPointsAreNoCancellation) {
  expect_outcomes(
      {
          {"sin(pi x)^2 + sin(pi y)^2 over [0, 4]^2", over_rectangle("sin(pi*x)^2 + sin(pi*y)^2", 0, 4, 0, 4), "",
           {{"integral", 16}}},
          {"sin(4 pi x)^2 + sin(4 pi y)^2 over [0, 1]^2", over_rectangle("sin(4*pi*x)^2 + sin(4*pi*y)^2", 0, 1, 0, 1), "",
           {{"integral", 1}}},
          {"sin(pi x)^2 (1 + y^2) over [0, 4]^2", over_rectangle("sin(pi*x)^2*(1 + y^2)", 0, 4, 0, 4), "",
           {{"integral", 152.0 / 3}}},
          {"the same region between y = x - 4 and y = x", over_region("sin(pi*x)^2 + sin(pi*y)^2", 0, 4, "x - 4", "x"),
           "", {{"integral", 16}}},
          {"Green, -y sin(pi x)^2, x sin(pi y)^2", greens("-y*sin(pi*x)^2", "x*sin(pi*y)^2", 0, 4, 0, 4), "",
           {{"circulation", 16}, {"double_integral", 16}}},
          {"box, sin(pi x)^2 + sin(pi y)^2 + sin(pi z)^2",
           run("triple_integral_box", {{"f", txt("sin(pi*x)^2 + sin(pi*y)^2 + sin(pi*z)^2")}, {"x0", num(0)},
                                       {"x1", num(2)}, {"y0", num(0)}, {"y1", num(2)}, {"z0", num(0)}, {"z1", num(2)}}),
           "", {{"integral", 12}}},
          // (x y)^4/24 over [0, h]^2 is h^10/600, below the doubles, with
          // no size that the balls enclose.
          {"cos(x y) - 1 + (x y)^2/2 over [0, 1e-200]^2", over_rectangle("cos((x*y)) - 1 + (x*y)^2/2", 0, 1e-200, 0, 1e-200),
           "the integral is too small for double precision", {}},
          // The words of the value itself, or of its pole, come first.
          {"not real on part of the region", over_region("sqrt(x - 0.5) - sqrt(y - 0.5)", 0, 1, "0", "x"),
           "the expression is not defined there (ValueError)", {}},
          {"a logarithm's pole on the lower curve", over_region("sin(pi*x)^2*log(y)", 0, 4, "0", "x"),
           "the function is not continuous on the region", {}},
          {"not real where the probe sees 0", over_region("sin(pi*x)^2*sqrt(y - 1)", 0, 4, "0", "x"),
           "the expression is not defined there (ValueError)", {}},
      },
      4.5e-16);
}

// A factor that must not vanish (a denominator, a logarithm's argument)
// and reaches 0 is a pole only where the integrand is unbounded there or
// has no one limit; a factor small beside its largest value on the domain
// is no zero. A field whose curl or divergence is bounded but that has a
// pole itself is refused too.
TEST(MultivariableIntegrals, FactorsThatReachZeroArePolesOnlyWhereTheIntegrandIsUnbounded) {
  const std::string rect = "the function is not continuous on the rectangle";
  auto cube = [](const char* key, Inputs fields, double lo, double hi) {
    for (auto [k, v] : {std::pair{"x0", lo}, {"x1", hi}, {"y0", lo}, {"y1", hi}, {"z0", lo}, {"z1", hi}})
      fields.emplace_back(k, num(v));
    return run(key, std::move(fields));
  };
  // References by mpmath at 30 digits, rounded to the nearest double.
  expect_outcomes(
      {
          {"Green, x sqrt(x^2 + y^2)", greens("0", "x*sqrt(x^2 + y^2)", 0, 1, 0, 1), "",
           {{"circulation", 1.1477935746963190}, {"double_integral", 1.1477935746963190}}},
          {"Green, a curl g(x) - g(y) that tends to 0 on the axes",
           greens("(y^2)^(2/3)", "(x^2)^(2/3)", -1, 1, -1, 1), "", {{"circulation", 0}, {"double_integral", 0}}},
          {"Green, a factor 1e14 beside its 1 at the corner",
           greens("0", "x - atan(x/sqrt(1 + y^2))/sqrt(1 + y^2)", 0, 1e7, 0, 1e7), "",
           {{"circulation", 99999999999974.509}, {"double_integral", 99999999999974.509}}},
          {"Green, r (-y, x) about the origin", greens("-y*sqrt(x^2 + y^2)", "x*sqrt(x^2 + y^2)", -1, 1, -1, 1), "",
           {{"circulation", 9.1823485975705523}, {"double_integral", 9.1823485975705523}}},
          {"rectangle, 1 + x^2 + y^2 below", over_rectangle("(x^2 + y^2)/(1 + x^2 + y^2)", 0, 1e7, 0, 1e7), "",
           {{"integral", 99999999999974.509}}},
          {"rectangle, x^2/sqrt(x^2 + y^2)", over_rectangle("x^2/sqrt(x^2+y^2)", 0, 1, 0, 1), "",
           {{"integral", 0.38259785823210635}}},
          {"rectangle, sin(x)/x across x = 0", over_rectangle("sin(x)/x", -1, 1, 0, 1), "",
           {{"integral", 1.8921661407343662}}},
          {"rectangle, r^2 log(r^2)", over_rectangle("(x^2+y^2)*log(x^2+y^2)", 0, 1, 0, 1), "",
           {{"integral", -0.12541421513951537}}},
          {"region, sin(y)/y from y = 0", over_region("sin(y)/y", 0, 1, "0", "x"), "",
           {{"integral", 0.48638537623532273}}},
          {"box, sin(x)/x y^2 z^2", cube("triple_integral_box", {{"f", txt("sin(x)/x*y^2*z^2")}}, -1, 1), "",
           {{"integral", 0.8409627292152738}}},  // 2 Si(1) (2/3)^2
          // Not smooth at the corner, where the root is mapped away: a third
          // of the mean distance from a corner of the unit cube.
          {"box, x^2/sqrt(x^2 + y^2 + z^2) at a corner",
           cube("triple_integral_box", {{"f", txt("x^2/sqrt(x^2+y^2+z^2)")}}, 0, 1), "",
           {{"integral", 0.320197318818351}}},
          // Bounded, but what the rules would meet near the point is the
          // rounding of its doubles (1 - cos(x) is 0 below 1e-8).
          {"(1 - cos(x))/x^2 across x = 0", over_rectangle("(1 - cos(x))/x^2", -1, 1, 0, 1),
           "the integral cannot be computed reliably: its parts cancel below what the quadrature resolves", {}},
          // Unbounded, or with a limit for each direction: poles.
          {"curls sqrt(x), sqrt(y)", greens("sqrt(y)", "sqrt(x)", 0, 1, 0, 1), rect, {}},
          {"the vortex, curl 0 where it has one", greens("-y/(x^2+y^2)", "x/(x^2+y^2)", -1, 1, -1, 1), rect, {}},
          {"a curl 1/x^2", greens("0", "-1/x", -1, 1, 0, 1), rect, {}},
          {"a unit rotation, bounded but with no limit at 0",
           greens("-y/sqrt(x^2+y^2)", "x/sqrt(x^2+y^2)", -1, 1, -1, 1), rect, {}},
          {"x y/(x^2 + y^2)", over_rectangle("x*y/(x^2+y^2)", 0, 1, 0, 1), rect, {}},
          {"log(x^2 + y^2)", over_rectangle("log(x^2+y^2)", 0, 1, 0, 1), rect, {}},
          {"1/sqrt(x^2 + y^2)", over_rectangle("1/sqrt(x^2+y^2)", 0, 1, 0, 1), rect, {}},
          {"a pole off the grid", over_rectangle("1/((x-0.3)^2 + (y-0.7)^2)", 0, 1, 0, 1), rect, {}},
          {"a charge's field, divergence 0 where it has one",
           cube("divergence_theorem_box", {{"P", txt("x/(x^2+y^2+z^2)^(3/2)")}, {"Q", txt("y/(x^2+y^2+z^2)^(3/2)")},
                                           {"R", txt("z/(x^2+y^2+z^2)^(3/2)")}}, -1, 1),
           "the function is not continuous on the box", {}},
      },
      4.5e-16);
  // The check passes both outputs of a curl with a removable point, and
  // neither nudged by a part in 1e8.
  const PyObj inputs = dict({{"P", py_str_new("0")}, {"Q", py_str_new("x*sqrt(x^2 + y^2)")}, {"a", PyObj::flt(0)},
                             {"b", PyObj::flt(1)}, {"c", PyObj::flt(0)}, {"d", PyObj::flt(1)}});
  auto judged = [&](double circulation, double area) {
    return residual(residual_greens_theorem(
        inputs, dict({{"circulation", PyObj::flt(circulation)}, {"double_integral", PyObj::flt(area)}})));
  };
  const double right = 1.1477935746963190;
  EXPECT_LE(judged(right, right), kAcceptResidual);
  EXPECT_GT(judged(right, right * (1 + 1e-8)), kAcceptResidual);
  EXPECT_GT(judged(right * (1 + 1e-8), right), kAcceptResidual);
}

// Where the two orders that settled lie farther apart than a few units in
// the value's last place, the rules over the rectangle are refined until
// its last digits settle: an integrand not smooth at a point, a feature far
// narrower than the rectangle, or not smooth inside it, where no two orders
// agree.
TEST(MultivariableIntegrals, ValuesWhoseLastDigitsTheOrdersLeaveOpenAreRefined) {
  // (1 + b) log(1 + b) - (1 + b) + 1 - b^2/2 at b = 1e8; the rest by mpmath.
  expect_outcomes(
      {
          {"log(1 + x) - x over [0, 1e8] x [0, 1]", over_rectangle("log(1 + x) - x", 0, 1e8, 0, 1), "",
           {{"integral", -4999998257931906.2}}},
          {"sqrt(x^2 + y^2), a kink at the corner", over_rectangle("sqrt(x^2+y^2)", 0, 1, 0, 1), "",
           {{"integral", 0.76519571646421269}}},
          {"sqrt(x + y), no two orders agree", over_rectangle("sqrt(x + y)", 0, 1, 0, 1), "",
           {{"integral", 0.97516113319796805}}},
          {"a feature 1 wide along a side 1e6 long", greens("x*y", "atan(x/(1+y^2))", 0, 1e6, 0, 1), "",
           {{"circulation", -499999999998.42921}, {"double_integral", -499999999998.42921}}},
      },
      4.5e-16);
}

// Where a box's orders do not settle (a root at a face, where no order
// resolves the integrand), its rules are refined as a rectangle's are: by
// the tanh-sinh product, whose nodes crowd toward every face, and on cells
// of the box where that does not settle: before, each was refused as not
// settling. A factor that vanishes along an edge (y z) hides the face from
// its corners and leaves the cells to close in by themselves. No value
// where the integrand has none (1/x) or far below the box's own scale
// (sin(x) over 1.6e7 periods). A dip along an edge that no node sees as
// well as a root at a face showed 166666666666658.97 from cells split
// toward the face alone, and was refused; the tanh-sinh product's nodes
// meet both. References in closed form, the sides' decimals as the doubles
// hold them: 4 c^(3/2)/3 for sqrt(c - x), sin(1)/3 for sqrt(x) cos(y) z,
// (1 + b) log(1 + b) - b - b^2/2 for log(1 + x) - x and log(1 + b) - b for
// its divergence; the dip's by mpmath at 40 digits.
TEST(MultivariableBox, BoxesWhoseOrdersDoNotSettleAreRefined) {
  auto box = [](const char* f, double x1, double y1, double z1) {
    return run("triple_integral_box", {{"f", txt(f)}, {"x0", num(0)}, {"x1", num(x1)}, {"y0", num(0)},
                                        {"y1", num(y1)}, {"z0", num(0)}, {"z1", num(z1)}});
  };
  const std::string unsettled = "the integral did not settle numerically (singular or strongly oscillating integrand)";
  expect_outcomes(
      {
          {"sqrt(c - x) to a decimal end", box("sqrt(11.211 - x)", 11.211, 1, 2), "",
           {{"integral", 50.050136408845084}}},
          {"sqrt(x) on the unit cube", box("sqrt(x)", 1, 1, 1), "", {{"integral", 2.0 / 3}}},
          {"x^(1/3) over a box of three sides", box("x^(1/3)", 2, 1, 3), "", {{"integral", 5.669644724526929}}},
          {"sqrt(x) y + z", box("sqrt(x)*y + z", 1, 2, 1), "", {{"integral", 7.0 / 3}}},
          {"sqrt(x) cos(y) z, 0 along two edges of x = 0", box("sqrt(x)*cos(y)*z", 1, 1, 1), "",
           {{"integral", 0.2804903282692988}}},
          {"log(1 + x) - x over [0, 1e8] x [0, 1]^2", box("log(1 + x) - x", 1e8, 1, 1), "",
           {{"integral", -4999998257931906.0}}},
          {"the flux of (log(1 + x) - x, 0, 0)",
           run("divergence_theorem_box", {{"P", txt("log(1 + x) - x")}, {"Q", txt("0")}, {"R", txt("0")},
                                          {"x0", num(0)}, {"x1", num(1000)}, {"y0", num(0)}, {"y1", num(1)},
                                          {"z0", num(0)}, {"z1", num(1)}}),
           "", {{"flux", -993.0912452206848}}},
          // Settled orders that leave the last digits open are refined where
          // a root's argument reaches 0 on the box: they showed
          // 1.2056568615167471, 1.2e-13 off.
          {"sqrt(x + y + z) at a corner", box("sqrt(x + y + z)", 1, 1, 1), "",
           {{"integral", 1.205656861516602343}}},
          {"1/x", box("1/x", 1, 1, 1), "the function is not continuous on the box", {}},
          {"sqrt(x y z)", box("sqrt(x*y*z)", 1, 1, 1), "", {{"integral", 8.0 / 27}}},
          {"a dip along an edge beside a root at a face",
           box("(x^2 + y^2)/(1 + x^2 + y^2) + sqrt(z)", 1e7, 1e7, 1), "", {{"integral", 166666666666641.1756}}},
          {"sin(x) over [0, 1e8]", box("sin(x)", 1e8, 1, 1), unsettled, {}},
      },
      4.5e-16);
}

// A root on a face (an algebraic end point in a derivative) costs the
// Gauss-Legendre orders a few digits an order: textbook integrals such as
// sqrt(x y) over [0, 1]^2 were refused as not settling, and sqrt(y) over
// the region 0 <= y <= x took 15 M steps. The root is stretched away
// (face_root_stretch), and each settles within a small part of the work
// ceiling. References in closed form.
TEST(MultivariableIntegrals, RootsOnAFaceSettleOnTheTanhSinhProduct) {
  auto rect = [](const char* f, double a, double b, double c, double d) {
    return std::pair{"double_integral_rectangle",
                     Inputs{{"f", txt(f)}, {"a", num(a)}, {"b", num(b)}, {"c", num(c)}, {"d", num(d)}}};
  };
  auto box = [](const char* f, double x1, double y1, double z1) {
    return std::pair{"triple_integral_box", Inputs{{"f", txt(f)}, {"x0", num(0)}, {"x1", num(x1)}, {"y0", num(0)},
                                                   {"y1", num(y1)}, {"z0", num(0)}, {"z1", num(z1)}}};
  };
  auto region = [](const char* f, double b, const char* g2) {
    return std::pair{"double_integral_region",
                     Inputs{{"f", txt(f)}, {"a", num(0)}, {"b", num(b)}, {"g1", txt("0")}, {"g2", txt(g2)}}};
  };
  const double r2 = std::sqrt(2.0), r3 = std::sqrt(3.0);
  struct Row {
    std::pair<const char*, Inputs> request;
    double want;
  };
  const Row rows[] = {
      {rect("sqrt(x*y)", 0, 1, 0, 1), 4.0 / 9},
      {rect("sqrt(x)+sqrt(y)", 0, 1, 0, 1), 4.0 / 3},
      {rect("x^(1/3)*y^(1/3)", 0, 1, 0, 1), 9.0 / 16},
      {rect("sqrt(1-x)*sqrt(y)", 0, 1, 0, 1), 4.0 / 9},
      {rect("sqrt(x*y)", 0, 2, 0, 3), (4 * r2 / 3) * (2 * r3)},
      {rect("sqrt(x*(1-x))", 0, 1, 0, 1), M_PI / 8},
      {box("sqrt(x*y*z)", 1, 1, 1), 8.0 / 27},
      {box("x^(1/3)*y^(1/3)*z^(1/3)", 1, 1, 1), 27.0 / 64},
      {box("sqrt(x)+sqrt(y)+sqrt(z)", 1, 1, 1), 2},
      {region("sqrt(y)", 1, "x"), 4.0 / 15},
      {region("sqrt(x*y)", 1, "x"), 2.0 / 9},
      {{"divergence_theorem_box", Inputs{{"P", txt("x*sqrt(y*z)")}, {"Q", txt("0")}, {"R", txt("0")},
                                         {"x0", num(0)}, {"x1", num(1)}, {"y0", num(0)}, {"y1", num(1)},
                                         {"z0", num(0)}, {"z1", num(1)}}},
       4.0 / 9},
      // acos(g) and asin(g) where g reaches 1 or -1 on a face behave there
      // as sqrt(1 -+ g): acos(x/1.5) y + z was refused as not settling, and
      // acos(x/1.5) y took 8.9 M steps to a value two units off in its last
      // place. At either end, at both, on each axis, -1 as well as 1; the
      // integral of acos(x/c) over [0, c] is c, of asin(x/c) c (pi/2 - 1).
      {rect("acos(x/1.5)*y", 0, 1.5, 0, 1), 0.75},
      {rect("asin(x/3)", 0, 3, 0, 1), 3 * (M_PI / 2 - 1)},
      {rect("acos(x)*exp(y)", 0, 1, 0, 1), M_E - 1},
      {rect("acos(x)*acos(y)", 0, 1, 0, 1), 1},
      {rect("asin(x)*asin(y)", 0, 1, 0, 1), (M_PI / 2 - 1) * (M_PI / 2 - 1)},
      {rect("acos(x)", -1, 0, 0, 1), M_PI - 1},
      {rect("acos(2*x-1)*y", 0, 1, 0, 2), M_PI},
      {box("acos(x/1.5)*y+z", 1.5, 1, 2), 4.5},
      {box("acos(x)*acos(y)*acos(z)", 1, 1, 1), 1},
      {box("acos(y/3)*x", 1, 3, 1), 1.5},
      {box("asin(z/4)*x", 1, 1, 4), 2 * (M_PI / 2 - 1)},
      {region("acos(y/x)", 1, "x"), 0.5},
      {region("acos(x)*y", 1, "x"), 1.0 / 9},
  };
  // An eighth of the ceiling; the rectangles and regions take some 0.1 M
  // steps, the boxes 2.7 to 3.1 M with their checks (the arcs' 0.2 to 0.9 M).
  constexpr uint64_t kSmallPart = kSolveWorkCeiling / 8;
  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& r = rows[i];
    SCOPED_TRACE(std::string(r.request.first) + " row " + std::to_string(i));
    const uint64_t before = work_budget().counter;
    const NativeOutcome out = run(r.request.first, r.request.second);
    const uint64_t steps = work_budget().counter - before;
    ASSERT_TRUE(accepted(out));
    EXPECT_NEAR(number(out, out.values.front().first.c_str()), r.want, 4.5e-16 * r.want);
    EXPECT_LT(steps, kSmallPart);
  }
}

// The stretch that takes roots off the faces: each moved axis, each root
// at a face a whole power of u, and the derivative of the stretch beside
// it (sqrt(x) dx = 2 u^2 du); both ends of a side split at its middle and
// the halves summed. Nothing where no root lies on a face, where a root
// there is not read as a product of one-variable polynomials (sqrt(x + y)
// at a corner, sqrt(1 - x^2 - y^2) on x = 1), where the stretch would pass
// u^64, or where the integrand is not integrable on the face.
TEST(MultivariableFaceRoots, StretchTakesRootsOffTheFaces) {
  using Sides = std::vector<std::pair<mpq_class, mpq_class>>;
  const Sides square = {{0, 1}, {0, 1}}, cube = {{0, 1}, {0, 1}, {0, 1}};
  struct Row {
    const char* f;
    Sides sides;
    const char* stretched;  // nullptr: no stretch
    std::vector<bool> moved;
  };
  const Row rows[] = {
      {"sqrt(x)*sin(5*y)", square, "2*x^2*sin(5*y)", {true, false}},
      {"x^(3/2)*sqrt(y)*z", cube, "4*x^4*y^2*z", {true, true, false}},
      {"sqrt(x)*y", {{0, 4}, {0, 1}}, "16*x^2*y", {true, false}},
      {"(1-x)^(1/3)", square, "3*x^3", {true, false}},
      // Two halves, x = u^2/2 and 1 - u^2/2, summed.
      {"sqrt(x*(1-x))", square, nullptr, {true, false}},
      {"sqrt(1-x^2-y^2)", square, nullptr, {}},
      {"x^(1/3)+x^(1/5)+x^(1/7)", square, nullptr, {}},
      {"x^(-3/2)", square, nullptr, {}},
      {"sqrt(x)", {{1, 2}, {0, 1}}, nullptr, {}},
      {"sqrt(x+y)", square, nullptr, {}},
      // acos and asin of a polynomial in one variable that is exactly 1 or
      // -1 on a face are roots there (acos(1 - t) ~ sqrt(2 t)); not where
      // the argument only nears it, holds another variable, or meets it
      // to an even order (acos(1 - x^2) is smooth for x >= 0).
      {"acos(x)*y", square, nullptr, {true, false}},
      {"asin(2*x-1)", square, nullptr, {true, false}},
      {"acos(y/3)*x", {{0, 1}, {0, 3}}, nullptr, {false, true}},
      {"acos(x/10.78)", {{0, mpq_class(539, 50)}, {0, 1}}, nullptr, {true, false}},
      {"acos(x)*asin(y)*z", cube, nullptr, {true, true, false}},
      {"acos(x^2)", square, nullptr, {true, false}},
      {"sqrt(x)+asin(x)", square, nullptr, {true, false}},
      {"acos(x/2)", square, nullptr, {}},
      {"acos(x*y)", square, nullptr, {}},
      {"acos(1-x^2)", square, nullptr, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.f);
    const PyObj names = r.sides.size() == 2 ? *names_xy() : *names_xyz();
    const PyObj e = *steps::parse(py_str_new(r.f), names);
    const std::optional<FacePiece> s = face_root_stretch(e, r.sides);
    if (r.moved.empty()) {
      EXPECT_FALSE(s.has_value());
      continue;
    }
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->moved, r.moved);
    if (r.stretched) {
      EXPECT_TRUE(py_eq(s->e, *steps::parse(py_str_new(r.stretched), names))) << sym_value_to_str(s->e);
    }
  }
}

// |L| of a linear L, typed sqrt(L^2) as abs() cannot be typed, is kinked
// along the line or plane L = 0, which product rules settle across slowly
// or not at all: every request below was refused ("did not settle") or a
// unit off. Cut where L changes sign, each piece is smooth (a polynomial
// where the integrand is one but for the bars), and the value is the
// nearest double of the integral, which its check confirms on a cut of
// its own. Lines through corners, crossing lines, several planes, typed
// decimal sides, constants that are not rational, |L|^3 and (L^2)^(3/2), a root of |L|, a product of lines
// under one root, |L| nested in another, a wide rectangle, creased
// surfaces, kinked curls and divergences. References from mpmath at 30
// digits (22 in a box), split at the kinks; or exact.
TEST(MultivariableKinks, KinksAlongLinesAndPlanesShowTheNearestDouble) {
  struct Case {
    const char* key;
    std::vector<std::pair<const char*, const char*>> inputs;  // texts, or numbers as typed
    std::vector<const char*> outputs;
    const char* exact;
  };
  const std::vector<Case> cases = {
      {"double_integral_rectangle", {{"f", "sqrt((x - y)^2)"}, {"a", "0"}, {"b", "1"}, {"c", "0"}, {"d", "1"}},
       {"integral"}, "0.33333333333333333333333"},
      {"double_integral_rectangle",
       {{"f", "sqrt((x + y - 3)^2) - (x + y - 3)"}, {"a", "1"}, {"b", "2"}, {"c", "1"}, {"d", "2"}},
       {"integral"}, "0.33333333333333333333333"},
      {"double_integral_rectangle",
       {{"f", "sqrt((x - 2*y + 0.3)^2)*exp(x*y)"}, {"a", "0"}, {"b", "1"}, {"c", "0"}, {"d", "1"}},
       {"integral"}, "0.7341740856681626732514"},
      {"double_integral_rectangle",
       {{"f", "sqrt((x - y)^2)*(x^2 + 3*y)"}, {"a", "0"}, {"b", "2"}, {"c", "0"}, {"d", "1"}}, {"integral"}, "4.45"},
      {"double_integral_rectangle",
       {{"f", "sqrt((x + y - 1)^2)*cos(x - y)"}, {"a", "0"}, {"b", "1"}, {"c", "0"}, {"d", "1"}},
       {"integral"}, "0.3170580303842069866949"},
      {"double_integral_rectangle",
       {{"f", "sqrt((x - y)^2) + sqrt((x + y - 1)^2)"}, {"a", "0"}, {"b", "1"}, {"c", "0"}, {"d", "1"}},
       {"integral"}, "0.66666666666666666666667"},
      {"double_integral_rectangle",
       {{"f", "sqrt((x - 0.3)^2)*sqrt((y - 0.7)^2)*exp(x + y)"}, {"a", "0"}, {"b", "1"}, {"c", "0"}, {"d", "1"}},
       {"integral"}, "0.2481285361385504484875"},
      {"double_integral_rectangle",
       {{"f", "sqrt((x - y)^2)*cos(x)"}, {"a", "0.3"}, {"b", "1.7"}, {"c", "0.45"}, {"d", "1.05"}},
       {"integral"}, "0.11643830009182085888053"},
      {"double_integral_rectangle",
       {{"f", "sqrt((3*x - y - 0.5)^2)^3"}, {"a", "0"}, {"b", "1"}, {"c", "0"}, {"d", "1"}},
       {"integral"}, "1.6270833333333333333333"},
      {"double_integral_rectangle",
       {{"f", "((x - y)^2)^(3/2)*cos(y)"}, {"a", "-1"}, {"b", "1"}, {"c", "-1"}, {"d", "1"}},
       {"integral"}, "2.4093494315180543140125"},
      {"double_integral_rectangle",
       {{"f", "((x - 2*y + 0.3)^2)^(1/3)*exp(x)"}, {"a", "0"}, {"b", "1"}, {"c", "0"}, {"d", "1"}},
       {"integral"}, "1.0849162369767840216993"},
      {"double_integral_rectangle",
       {{"f", "sqrt(((x - y)*(x + y - 1))^2)"}, {"a", "0"}, {"b", "1"}, {"c", "0"}, {"d", "1"}},
       {"integral"}, "0.083333333333333333333333"},
      {"double_integral_rectangle",
       {{"f", "sqrt((sqrt((x - y)^2) - 0.5)^2)*exp(y)"}, {"a", "0"}, {"b", "1"}, {"c", "0"}, {"d", "1"}},
       {"integral"}, "0.42957045711476130884007"},
      {"double_integral_rectangle",
       {{"f", "sqrt((x - y)^2)*log(1 + x + y)"}, {"a", "0"}, {"b", "100"}, {"c", "0"}, {"d", "1"}},
       {"integral"}, "20486.142297382097439836"},
      {"surface_area_graph", {{"f", "(x - y)*sqrt((x - y)^2)"}, {"a", "0"}, {"b", "1"}, {"c", "0"}, {"d", "1"}},
       {"surface_area"}, "1.4565585734735638467273"},
      {"surface_area_graph", {{"f", "x*sqrt((x - y)^2)"}, {"a", "0"}, {"b", "1"}, {"c", "0"}, {"d", "1"}},
       {"surface_area"}, "1.3729194544098722145947"},
      {"greens_theorem",
       {{"P", "y*sqrt((x - 0.3)^2)"}, {"Q", "x*y"}, {"a", "0"}, {"b", "1"}, {"c", "0"}, {"d", "2"}},
       {"circulation", "double_integral"}, "1.42"},
      {"greens_theorem",
       {{"P", "0"}, {"Q", "(x - y)*sqrt((x - y)^2)"}, {"a", "0.1"}, {"b", "1"}, {"c", "0"}, {"d", "1"}},
       {"circulation", "double_integral"}, "0.576"},
      {"divergence_theorem_box",
       {{"P", "0"}, {"Q", "y*sqrt((x + z - 0.7)^2)*exp(x)"}, {"R", "0"}, {"x0", "0"}, {"x1", "1"}, {"y0", "0"},
        {"y1", "1"}, {"z0", "0"}, {"z1", "1"}},
       {"flux"}, "0.7938490492491439961770"},
      {"triple_integral_box",
       {{"f", "sqrt((x + y + z - 1.5)^2)"}, {"x0", "0"}, {"x1", "1"}, {"y0", "0"}, {"y1", "1"}, {"z0", "0"},
        {"z1", "1"}},
       {"integral"}, "0.40625"},
      {"triple_integral_box",
       {{"f", "sqrt((x - 2*y + z - 0.3)^2)*exp(x)"}, {"x0", "0"}, {"x1", "1"}, {"y0", "0"}, {"y1", "1"},
        {"z0", "0"}, {"z1", "1"}},
       {"integral"}, "1.0393682821757301581651"},
      {"triple_integral_box",
       {{"f", "sqrt((x - y)^2) + sqrt((y - z)^2)"}, {"x0", "0"}, {"x1", "1"}, {"y0", "0"}, {"y1", "1"},
        {"z0", "0"}, {"z1", "1"}},
       {"integral"}, "0.66666666666666666666667"},
      {"triple_integral_box",
       {{"f", "sqrt((x + y - z - 0.4)^2)"}, {"x0", "0.1"}, {"x1", "0.9"}, {"y0", "0.2"}, {"y1", "1.3"},
        {"z0", "0"}, {"z1", "0.5"}},
       {"integral"}, "0.27479166666666666666667"},
      {"triple_integral_box",
       {{"f", "sqrt((x + y + z)^2)*cos(x*y*z)"}, {"x0", "-1"}, {"x1", "1"}, {"y0", "-1"}, {"y1", "1"},
        {"z0", "-1"}, {"z1", "1"}},
       {"integral"}, "6.3361487749854502772668"},
      // Lines whose constants are not rational, placed within 2^-200.
      {"double_integral_rectangle", {{"f", "sqrt((x - pi/4)^2)"}, {"a", "0"}, {"b", "1"}, {"c", "0"}, {"d", "1"}},
       {"integral"}, "0.33145211167063660406149"},
      {"triple_integral_box",
       {{"f", "sqrt((x + y + z - exp(1)/2)^2)"}, {"x0", "0"}, {"x1", "1"}, {"y0", "0"}, {"y1", "1"}, {"z0", "0"},
        {"z1", "1"}},
       {"integral"}, "0.42106534878754547534101"},
  };
  for (const Case& c : cases) {
    Inputs inputs;
    for (const auto& [name, text] : c.inputs) {
      const std::string n(name);
      const bool expression = n == "f" || n == "P" || n == "Q" || n == "R";
      inputs.emplace_back(name, expression ? txt(text) : typed_decimal(text));
    }
    const NativeOutcome out = run(c.key, std::move(inputs));
    ASSERT_TRUE(accepted(out)) << c.inputs[0].second;
    for (const char* output : c.outputs)
      EXPECT_EQ(number(out, output), std::strtod(c.exact, nullptr)) << c.inputs[0].second << " " << output;
  }
}

// The cut reaches an argument only where it is a product of linear factors
// and changes sign inside: not where its line only touches a corner or
// runs along a side (|L| is then +L or -L all over, as the rules take it),
// nor along a curve. The road's cut and the check's are integrands over
// the unit square or cube, each with the integral of the typed one
// (exactly, for a polynomial), and different ones where the lines are not
// symmetric under a swap of the axes.
TEST(MultivariableKinks, CutsReachOnlyLinearArgumentsThatTurnInside) {
  struct Row {
    const char* f;
    std::vector<double> bounds;
    const char* integral;  // nullptr: not cut
    bool own_cut = true;   // whether the check's cut is not the road's
  };
  const Row rows[] = {
      {"sqrt((x - y)^2)*(x + 1)", {0, 2, 0, 1}, "37/12"},
      {"sqrt((x - y)^2) + sqrt((x + y - 1)^2)", {0, 1, 0, 1}, "2/3", false},
      {"sqrt((x + y - z - 2/5)^2)", {0.125, 0.875, 0.25, 1.25, 0, 0.5}, "88831/384000"},
      {"sqrt((x - y)^2)*z", {0, 1, 0, 2, 0, 1}, "2/3"},
      {"sqrt((x - y)^2)", {0, 1, 1, 2}, nullptr},
      {"sqrt((x - 1)^2)", {1, 2, 0, 1}, nullptr},
      {"sqrt((x^2 - y)^2)", {0, 1, 0, 1}, nullptr},
      {"sqrt((x - y)^2)", {0, 1, 1, 2, 0, 1}, nullptr},
      {"x*y", {0, 1, 0, 1}, nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.f);
    const size_t axes = r.bounds.size() / 2;
    const PyObj e = *steps::parse(py_str_new(r.f), axes == 2 ? *names_xy() : *names_xyz());
    std::vector<PyObj> bounds;
    for (double b : r.bounds) bounds.push_back(PyObj::flt(b));
    const std::optional<PyObj> road = cut_at_linear_kinks(e, bounds, KinkCut::Road);
    const std::optional<PyObj> check = cut_at_linear_kinks(e, bounds, KinkCut::Check);
    if (!r.integral) {
      EXPECT_FALSE(road.has_value());
      EXPECT_FALSE(check.has_value());
      continue;
    }
    ASSERT_TRUE(road && check);
    EXPECT_EQ(py_eq(*road, *check), !r.own_cut) << sym_value_to_str(*road);
    for (const PyObj& cut : {*road, *check}) {
      const std::optional<mpq_class> q = polynomial_integral_over(cut, unit_box_bounds(axes), axes);
      ASSERT_TRUE(q.has_value()) << sym_value_to_str(cut);
      EXPECT_EQ(*q, mpq_class(r.integral)) << sym_value_to_str(cut);
    }
  }
}

// The check judges a kinked integral on its own cut: the value passes, and
// the same a part in 10^8 off does not, over a rectangle and a box, for a
// polynomial (judged exactly) and a smooth factor.
TEST(MultivariableKinks, ChecksJudgeAcrossTheKinks) {
  auto rectangle = [](const char* f) {
    return dict({{"f", py_str_new(f)}, {"a", PyObj::flt(0)}, {"b", PyObj::flt(1)}, {"c", PyObj::flt(0)},
                 {"d", PyObj::flt(1)}});
  };
  auto box = [](const char* f) {
    return dict({{"f", py_str_new(f)}, {"x0", PyObj::flt(0)}, {"x1", PyObj::flt(1)}, {"y0", PyObj::flt(0)},
                 {"y1", PyObj::flt(1)}, {"z0", PyObj::flt(0)}, {"z1", PyObj::flt(1)}});
  };
  const struct {
    VerifyFn verify;
    PyObj inputs;
    double right;
  } rows[] = {
      {residual_double_integral_rectangle, rectangle("sqrt((x - 2*y + 0.3)^2)"), 0.5616666666666666},
      {residual_double_integral_rectangle, rectangle("sqrt((x - 2*y + 0.3)^2)*exp(x*y)"), 0.7341740856681627},
      {residual_triple_integral_box, box("sqrt((x + y + z - 1.5)^2)"), 0.40625},
      {residual_triple_integral_box, box("sqrt((x - 2*y + z - 0.3)^2)*exp(x)"), 1.0393682821757302},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.right);
    EXPECT_LE(residual(r.verify(r.inputs, dict({{"integral", PyObj::flt(r.right)}}))), kAcceptResidual);
    EXPECT_GT(residual(r.verify(r.inputs, dict({{"integral", PyObj::flt(r.right * (1 + 1e-8))}}))),
              kAcceptResidual);
  }
}

// A kink along a curve or a surface, or along more lines than a cut takes,
// which no cut reaches, is refused in words that say so, where the rules do
// not settle it.
TEST(MultivariableKinks, KinksNoCutReachesAreRefusedInWords) {
  const NativeOutcome flat = over_rectangle("sqrt((x^2 - y)^2)", 0, 1, 0, 1);
  EXPECT_EQ(flat.type, NativeOutcome::Type::Refusal);
  EXPECT_NE(flat.message.find("kinked along a curve inside the rectangle"), std::string::npos) << flat.message;
  const NativeOutcome solid =
      run("triple_integral_box", {{"f", txt("sqrt((x^2 + y^2 - z)^2)")}, {"x0", num(0)}, {"x1", num(1)},
                                  {"y0", num(0)}, {"y1", num(1)}, {"z0", num(0)}, {"z1", num(1)}});
  EXPECT_EQ(solid.type, NativeOutcome::Type::Refusal);
  EXPECT_NE(solid.message.find("kinked along a surface inside the box"), std::string::npos) << solid.message;
  const NativeOutcome many = over_rectangle(
      "sqrt(((x - y)*(x - 2*y)*(x - 3*y)*(x + y - 1)*(2*x - y - 0.5)*(x - 0.5)*(y - 0.3))^2)", 0, 1, 0, 1);
  EXPECT_EQ(many.type, NativeOutcome::Type::Refusal);
  EXPECT_NE(many.message.find("kinked along too many lines inside the rectangle"), std::string::npos) << many.message;
}

// A base typed multiplied out that is a positive constant times the square
// of a linear form (x^2 - 2 x y + y^2, 4 x^2 - 4 x y + y^2, 0.25 (x - y)^2
// multiplied out) is never negative, but its doubles round below 0 beside
// the line where it touches 0: the rectangle and the box called it "not
// defined there", a region's rules and a box's did not settle, and powers
// of it were a unit or two off. Read as the square it is, it kinks along
// that line, where the cut takes it to the nearest double. A root of a
// square in one variable beside its own terms is then 0 as written.
TEST(MultivariableKinks, BasesThatAreSquaresAreReadAsTheSquares) {
  expect_nearest({
      {"double_integral_rectangle", {{"f", "sqrt(x^2 - 2*x*y + y^2)"}, {"a", "0"}, {"b", "1"}, {"c", "0"}, {"d", "1"}},
       {"integral"}, "0.33333333333333333333333"},
      {"double_integral_rectangle",
       {{"f", "sqrt(4*x^2 - 4*x*y + y^2)"}, {"a", "0"}, {"b", "1"}, {"c", "0"}, {"d", "1"}},
       {"integral"}, "0.66666666666666666666667"},
      {"double_integral_rectangle",
       {{"f", "sqrt(0.25*x^2 - 0.5*x*y + 0.25*y^2)"}, {"a", "0"}, {"b", "1"}, {"c", "0"}, {"d", "1"}},
       {"integral"}, "0.16666666666666666666667"},
      {"double_integral_rectangle",
       {{"f", "(x^2 - 2*x*y + y^2)^(3/2)"}, {"a", "-1"}, {"b", "1"}, {"c", "0"}, {"d", "2"}}, {"integral"}, "12.1"},
      {"double_integral_rectangle",
       {{"f", "sqrt(2*x^2 - 4*x*y + 2*y^2)*exp(x)"}, {"a", "0"}, {"b", "1"}, {"c", "-0.5"}, {"d", "1"}},
       {"integral"}, "1.82745803834264281289818914766"},
      {"double_integral_rectangle", {{"f", "sqrt(x^2 + 2*x + 1) - x - 1"}, {"a", "-2"}, {"b", "1"}, {"c", "0"}, {"d", "1"}},
       {"integral"}, "1"},
      {"double_integral_rectangle", {{"f", "sqrt(x^2 + 2*x + 1) - x - 1"}, {"a", "0"}, {"b", "1"}, {"c", "0"}, {"d", "1"}},
       {"integral"}, "0"},
      {"triple_integral_box",
       {{"f", "sqrt(x^2 + y^2 + z^2 - 2*x*y - 2*y*z + 2*x*z)*(1 + y)"}, {"x0", "-0.5"}, {"x1", "1"}, {"y0", "0"},
        {"y1", "2"}, {"z0", "0"}, {"z1", "1"}},
       {"integral"}, "4.2609375"},
      {"triple_integral_box",
       {{"f", "(y^2 - 2*y*z + z^2)^(3/2)"}, {"x0", "-1"}, {"x1", "1"}, {"y0", "0"}, {"y1", "1"}, {"z0", "-1"},
        {"z1", "1"}},
       {"integral"}, "3.2"},
      {"double_integral_region", {{"f", "sqrt(x^2 - 2*x*y + y^2)"}, {"a", "0"}, {"b", "1"}, {"g1", "x^2 - 1"}, {"g2", "x + 1"}},
       {"integral"}, "1.18333333333333333333333"},
      {"double_integral_region", {{"f", "sqrt(x^2 - 1.4*x*y + 0.49*y^2)"}, {"a", "0"}, {"b", "1"}, {"g1", "0"}, {"g2", "1 + x"}},
       {"integral"}, "0.459523809523809523809524"},
      {"double_integral_region", {{"f", "sqrt(x^2 - 2*x*y + y^2)"}, {"a", "0"}, {"b", "1"}, {"g1", "0"}, {"g2", "1"}},
       {"integral"}, "0.33333333333333333333333"},
      {"surface_area_graph", {{"f", "sqrt(x^2 - 2*x*y + y^2)"}, {"a", "0"}, {"b", "1"}, {"c", "0"}, {"d", "1"}},
       {"surface_area"}, "1.7320508075688772935274463"},
  });
}

// The square a base is read as: c q^2 with c > 0 and q's coefficients whole
// with no common factor, where there is one, multiplied out or not, in one
// axis or several; nothing for a sum of squares, a negative square, a
// square and a little more, or odd powers.
TEST(MultivariableKinks, SquaresOfPolynomialsAreFoundWhereThereAreSome) {
  const struct {
    const char* p;
    const char* c;  // nullptr: no square
    const char* q;
  } rows[] = {
      {"x^2 - 2*x*y + y^2", "1", "x - y"},
      {"0.25*x^2 - 0.5*x*y + 0.25*y^2", "1/4", "x - y"},
      {"4*x^2 - 4*x*y + y^2", "1", "2*x - y"},
      {"2*(x + y - z)^2", "2", "x + y - z"},
      {"y^4 - 0.6*y^2 + 0.09", "1/100", "10*y^2 - 3"},
      {"x^2*y^2 + 2*x*y + 1", "1", "x*y + 1"},
      {"x^2 + y^2", nullptr, nullptr},
      {"-(x - y)^2", nullptr, nullptr},
      {"x^2 - 2*x*y + y^2 + 1/1000000", nullptr, nullptr},
      {"x^3 - 3*x^2 + 3*x - 1", nullptr, nullptr},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.p);
    const PyObj e = *steps::parse(py_str_new(r.p), *names_xyz());
    const std::optional<XyzPoly> p = read_xyz_polynomial(sym::expr_of(e), 3);
    ASSERT_TRUE(p.has_value());
    const std::optional<std::pair<mpq_class, XyzPoly>> square = square_of(*p);
    ASSERT_EQ(square.has_value(), r.c != nullptr);
    if (!square) continue;
    EXPECT_EQ(square->first, mpq_class(r.c));
    const PyObj q = *steps::parse(py_str_new(r.q), *names_xyz());
    EXPECT_EQ(square->second, *read_xyz_polynomial(sym::expr_of(q), 3));
  }
}

// Six kink planes in a box, each of a term of its own, were refused as too
// many to cut (a cut along all of them passes 64 pieces): each term's
// integral needs only its own planes, so a sum is cut term by term, and a
// smooth factor of the sum goes with each term. Seven planes in a box, nine
// lines in a rectangle, powers |L|^3, a term kinked along two planes; the
// check judges the value on its own cuts. Exact, or from sympy's exact
// integrals at 30 digits.
TEST(MultivariableKinks, SumsKinkedAlongManyPlanesAreCutTermByTerm) {
  const char* six =
      "sqrt((x - 0.3)^2) + sqrt((y - 0.4)^2) + sqrt((z - 0.6)^2) + sqrt((x + y - 1)^2) + sqrt((y - z)^2) + "
      "sqrt((x - z + 0.2)^2)";
  const std::string seven = std::string(six) + " + sqrt((x + z - 1.1)^2)";
  const std::string smooth = "(1 + x*y)*(" + std::string(six) + ")";
  auto box = [](const char* f) -> TypedTexts {
    return {{"f", f}, {"x0", "0"}, {"x1", "1"}, {"y0", "0"}, {"y1", "1"}, {"z0", "0"}, {"z1", "1"}};
  };
  expect_nearest({
      {"triple_integral_box", box(six), {"integral"}, "1.84733333333333333333333"},
      {"triple_integral_box", box(seven.c_str()), {"integral"}, "2.19033333333333333333333"},
      {"triple_integral_box", box(smooth.c_str()), {"integral"}, "2.3779"},
      {"triple_integral_box",
       box("sqrt((x - y)^2)*sqrt((y - z)^2) + sqrt((x - 0.5)^2) + sqrt((z - 0.3)^2) + sqrt((x + y - 1)^2)"),
       {"integral"}, "0.99"},
      {"triple_integral_box",
       box("((x - 0.25)^2)^(3/2) + ((y - 0.5)^2)^(3/2) + ((z - 0.75)^2)^(3/2) + ((x + y - 1.2)^2)^(3/2) + "
           "((y - 2*z + 0.3)^2)^(3/2) + ((x - z)^2)^(3/2)"),
       {"integral"}, "0.87569925"},
      {"double_integral_rectangle",
       {{"f",
         "sqrt((x - 0.1)^2) + sqrt((x - 0.3)^2) + sqrt((x - 0.5)^2) + sqrt((x - 0.7)^2) + sqrt((x - 0.9)^2) + "
         "sqrt((y - 0.2)^2) + sqrt((y - 0.4)^2) + sqrt((y - 0.6)^2) + sqrt((y - 0.8)^2)"},
        {"a", "0"}, {"b", "1"}, {"c", "0"}, {"d", "1"}},
       {"integral"}, "2.85"},
      {"double_integral_rectangle",
       {{"f",
         "cos(x)*(sqrt((x - 0.1)^2) + sqrt((y - 0.3)^2) + sqrt((x - y)^2) + sqrt((x + y - 1)^2) + "
         "sqrt((2*x - y)^2) + sqrt((x - 2*y + 0.5)^2) + sqrt((3*x + y - 2)^2))"},
        {"a", "0"}, {"b", "1"}, {"c", "0"}, {"d", "1"}},
       {"integral"}, "2.71180390018342197207456031316"},
  });
  const PyObj inputs = dict({{"f", py_str_new(smooth.c_str())}, {"x0", PyObj::flt(0)}, {"x1", PyObj::flt(1)},
                             {"y0", PyObj::flt(0)}, {"y1", PyObj::flt(1)}, {"z0", PyObj::flt(0)}, {"z1", PyObj::flt(1)}});
  EXPECT_LE(residual(residual_triple_integral_box(inputs, dict({{"integral", PyObj::flt(2.3779)}}))), kAcceptResidual);
  EXPECT_GT(residual(residual_triple_integral_box(inputs, dict({{"integral", PyObj::flt(2.3779 * (1 + 1e-8))}}))),
            kAcceptResidual);
}

// |p| of a polynomial p in one axis kinks along planes across that axis at
// p's real roots, which no rational cut places where they are irrational
// (y = +-sqrt(0.3)): |y^2 - 0.3| over [0, 1] x [-1, 1] showed
// 0.5048447126707993 for 0.5048447126707996, and its check, blind where
// the rules were, passed it. p is factored at its roots, each placed within
// 2^-120, and cut there: smooth factors, roots of |p|, a root 1e-13 from a
// side, rational roots beside irrational ones, cubics and quartics, three
// axes at once, a wide rectangle. The check judges on its own cut. From
// mpmath at 30 digits, split at the roots.
TEST(MultivariableKinks, KinksAtIrrationalRootsInOneAxisShowTheNearestDouble) {
  auto box = [](const char* f, const char* lo, const char* hi) -> TypedTexts {
    return {{"f", f}, {"x0", lo}, {"x1", hi}, {"y0", lo}, {"y1", hi}, {"z0", lo}, {"z1", hi}};
  };
  auto rectangle = [](const char* f, const char* a, const char* b, const char* c, const char* d) -> TypedTexts {
    return {{"f", f}, {"a", a}, {"b", b}, {"c", c}, {"d", d}};
  };
  expect_nearest({
      {"double_integral_rectangle", rectangle("sqrt((y^2 - 0.3)^2)", "0", "1", "-1", "1"), {"integral"},
       "0.504844712670799557432242492907"},
      {"double_integral_rectangle", rectangle("sqrt((x^2 - 0.5)^2)*exp(y)", "0", "1", "0", "1"), {"integral"},
       "0.52362551718549971946061305918"},
      {"double_integral_rectangle", rectangle("sqrt(sqrt((y^2 - 0.3)^2))", "0", "1", "-1", "1"), {"integral"},
       "0.944918388171760762852980800385"},
      {"double_integral_rectangle", rectangle("((x^2 - 0.5)^2)^(1/3)", "0", "1", "0", "1"), {"integral"},
       "0.435144810952748782606130163463"},
      {"double_integral_rectangle", rectangle("sqrt((y^2 - 0.3)^2)", "0", "1", "0.5477225575051", "0.6"),
       {"integral"}, "0.00154451150103322269139395895425"},
      {"double_integral_rectangle", rectangle("sqrt((y^2 - 0.3)^2)", "0", "1000000", "-1000", "1000"), {"integral"},
       "666666067104844.712670799557432"},
      {"double_integral_rectangle", rectangle("sqrt(((y - 0.5)*(y^2 - 0.3))^2)", "0", "1", "-1", "1"), {"integral"},
       "0.354583333333333333333333333333"},
      {"double_integral_rectangle", rectangle("sqrt((x^2 - 2)^2)*y^2 + x*sqrt((y^3 - 2)^2)", "0", "2", "0", "2"),
       {"integral"}, "14.060600520689026002304161238"},
      {"triple_integral_box",
       {{"f", "sqrt((z^3 - 2*z + 0.5)^2)*exp(x - y)"}, {"x0", "0"}, {"x1", "1"}, {"y0", "0"}, {"y1", "1"},
        {"z0", "-2"}, {"z1", "2"}},
       {"integral"}, "4.62072152718339091236449276538"},
      {"triple_integral_box", box("sqrt((x^2 - 0.5)^2)*sqrt((y^2 - 0.3)^2)*sqrt((z^2 - 0.7)^2)", "-1", "1"),
       {"integral"}, "0.254900745109593765923166714708"},
      {"triple_integral_box", box("((x^2 - 0.2)^2)^(1/4)*y*z", "0", "1"), {"integral"},
       "0.114982420165391641738909807221"},
  });
  auto inputs = [](const char* f) {
    return dict({{"f", py_str_new(f)}, {"a", PyObj::flt(0)}, {"b", PyObj::flt(1)}, {"c", PyObj::flt(-1)},
                 {"d", PyObj::flt(1)}});
  };
  for (const auto& [f, right] : {std::pair{"sqrt((y^2 - 0.3)^2)", 0.5048447126707996},
                                 std::pair{"sqrt(sqrt((y^2 - 0.3)^2))", 0.9449183881717608}}) {
    SCOPED_TRACE(f);
    EXPECT_LE(residual(residual_double_integral_rectangle(inputs(f), dict({{"integral", PyObj::flt(right)}}))),
              kAcceptResidual);
    EXPECT_GT(residual(residual_double_integral_rectangle(inputs(f),
                                                          dict({{"integral", PyObj::flt(right * (1 + 1e-8))}}))),
              kAcceptResidual);
  }
}

// A polynomial in one axis factored at its roots inside the side: the
// product is the polynomial to within its values at the places, vanishes
// at each place exactly, keeps a rational root's multiplicity, and its
// last factor has no root inside. A polynomial with no root inside, or a
// double irrational one, or of two axes, is not factored.
TEST(MultivariableKinks, PolynomialsInOneAxisAreFactoredAtTheirRoots) {
  const ExactSides sides = {{mpq_class(-1), mpq_class(1)}, {mpq_class(-1), mpq_class(2)}};
  const struct {
    const char* u;
    int linear_factors;  // -1: not factored
  } rows[] = {
      {"y^2 - 3/10", 2},
      {"(y - 1/2)^2*(y^2 - 3/10)", 3},
      {"y^3 - 2*y + 1/2", 3},
      {"x^2 - 2", -1},
      {"y^2 + 1", -1},
      {"(y^2 - 3/10)^2", -1},
      {"x^2 - y", -1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.u);
    const sym::Expr u = sym::expr_of(*steps::parse(py_str_new(r.u), *names_xy()));
    const std::optional<sym::Expr> f = factored_at_roots(u, 2, sides);
    ASSERT_EQ(f.has_value(), r.linear_factors >= 0) << (f ? sym::sym_to_str(*f) : "");
    if (!f) continue;
    ASSERT_TRUE(f->is_mul()) << sym::sym_to_str(*f);
    int linear = 0;
    for (const sym::Expr& a : f->args()) {
      const sym::Expr& base = a.is_pow() ? a.base() : a;
      const std::optional<uint64_t> degree = sym::sym_degree_bound(base, "y");
      ASSERT_TRUE(degree.has_value());
      if (*degree == 1) {
        ++linear;
        continue;
      }
      EXPECT_EQ(rootless_sign(base, 2, sides).has_value(), true) << sym::sym_to_str(base);
    }
    EXPECT_EQ(linear, r.linear_factors) << sym::sym_to_str(*f);
    // Within 2^-100 of u at a point inside.
    const std::vector<sym::SubsPair> at = {{"y", sym::sym_fraction(3, 10)}};
    const sym::Expr gap = sym::sym_sub(sym::sym_subs(u, at), sym::sym_subs(*f, at));
    ASSERT_TRUE(gap.is_rational()) << sym::sym_to_str(gap);
    EXPECT_LT(abs(gap.rational()), mpq_class(1, mpz_class(1) << 100));
  }
}

// A root on a face times a smooth factor: sqrt(x) sin(5 y) over [0, 1]^2
// was refused as not settling while sqrt(x) sin(4 y) answered, since the
// tanh-sinh product that closed in on the root stood only where the value
// held a quarter of its parts, and sin(5 y) over [0, 1] cancels to a fifth
// of them; x^(3/2) cos(k y) settled on orders 1e-12 of its value wrong. The
// root is stretched away (x = u^2: sqrt(x) dx = 2 u^2 du), and what is left
// settles as a smooth integrand does; a root the stretch does not read
// stands on the tanh-sinh product as orders that settle would. Roots at either end, both ends, on
// two axes, on a region's curve, in boxes (x^(3/2) sqrt(y) z becomes a
// polynomial, integrated exactly); symmetric ones that cancel are exact
// zeros. References in closed form in long double, each value right to a
// couple of units of the doubles' last place on its parts (at most 1 on
// the unit square and cube); each within a small part of the ceiling.
TEST(MultivariableIntegrals, RootsOnAFaceTimesASmoothFactor) {
  using LD = long double;
  struct Row {
    std::string key;
    Inputs inputs;
    LD want;
  };
  auto rect = [](const std::string& f) {
    return Inputs{{"f", txt(f.c_str())}, {"a", num(0)}, {"b", num(1)}, {"c", num(0)}, {"d", num(1)}};
  };
  auto cube = [](const std::string& f) {
    return Inputs{{"f", txt(f.c_str())}, {"x0", num(0)}, {"x1", num(1)}, {"y0", num(0)},
                  {"y1", num(1)}, {"z0", num(0)}, {"z1", num(1)}};
  };
  const LD pi = 3.141592653589793238462643383279502884L;
  std::vector<Row> rows;
  for (int k = 1; k <= 12; ++k) {
    const std::string ky = "(" + std::to_string(k) + "*y)", kx = "(" + std::to_string(k) + "*x)";
    const LD sin_part = (1 - std::cos(LD(k))) / k, cos_part = std::sin(LD(k)) / k;
    rows.push_back({"double_integral_rectangle", rect("sqrt(x)*sin" + ky), sin_part * 2 / 3});
    rows.push_back({"double_integral_rectangle", rect("x^(1/3)*cos" + ky), cos_part * 3 / 4});
    rows.push_back({"double_integral_rectangle", rect("(1-x)^(3/2)*cos" + ky), cos_part * 2 / 5});
    rows.push_back({"double_integral_rectangle", rect("sqrt(x*(1-x))*sin" + ky), sin_part * pi / 8});
    // sqrt(y) from y = 0 to x^2 is 2 x^3/3 across.
    const LD s = std::sin(LD(k)), c = std::cos(LD(k)), k2 = LD(k) * k;
    const LD x3_cos = s / k + 3 * c / k2 - 6 * s / (k2 * k) - 6 * (c - 1) / (k2 * k2);
    rows.push_back({"double_integral_region",
                    Inputs{{"f", txt(("sqrt(y)*cos" + kx).c_str())}, {"a", num(0)}, {"b", num(1)}, {"g1", txt("0")},
                           {"g2", txt("x^2")}},
                    x3_cos * 2 / 3});
    // A root the stretch does not read (e^x - 1 is no polynomial), closed
    // by the tanh-sinh product: its integral over [0, 1] is
    // 2 (sqrt(e - 1) - atan(sqrt(e - 1))).
    const LD t = std::sqrt(std::exp(LD(1)) - 1);
    rows.push_back({"double_integral_rectangle", rect("sqrt(exp(x)-1)*sin" + ky), sin_part * 2 * (t - std::atan(t))});
    rows.push_back({"triple_integral_box", cube("sqrt(x)*sin" + ky + "*z"), sin_part / 3});
    rows.push_back({"triple_integral_box", cube("x^(1/3)*sqrt(z)*cos" + ky), cos_part / 2});
  }
  rows.push_back({"triple_integral_box", cube("x^(3/2)*sqrt(y)*z"), LD(2) / 15});
  rows.push_back({"double_integral_rectangle", rect("sqrt(x)*y^(1/3)*(1 + x*y)"), LD(1) / 2 + LD(6) / 35});
  rows.push_back({"double_integral_rectangle", rect("(x - 1/2)*sqrt(x*(1-x))"), 0});
  rows.push_back({"double_integral_region",
                  Inputs{{"f", txt("x*y")}, {"a", num(-1)}, {"b", num(1)}, {"g1", txt("-sqrt(1-x^2)")},
                         {"g2", txt("sqrt(1-x^2)")}},
                  0});
  constexpr uint64_t kSmallPart = kSolveWorkCeiling / 20;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.key + " " + std::get<std::string>(r.inputs.front().second.v));
    const uint64_t before = work_budget().counter;
    const NativeOutcome out = run(r.key.c_str(), r.inputs);
    const uint64_t steps = work_budget().counter - before;
    ASSERT_TRUE(accepted(out));
    EXPECT_NEAR(number(out, "integral"), double(r.want), 2 * DBL_EPSILON);
    EXPECT_LT(steps, kSmallPart);
  }
}

// A field continuous on the closed box whose divergence a root makes
// unbounded on a face, where it is integrable, has the flux the theorem
// gives: (sqrt(x y z), y, z) has the divergence y z/(2 sqrt(x y z)) + 2,
// unbounded on x = 0, and was refused as not continuous there. Faces at
// either end, off 0, on several axes, and roots of other orders; a field
// that is not continuous stays refused. References by the flux through the
// six faces.
TEST(MultivariableIntegrals, FluxOfAFieldWithARootOnAFace) {
  const std::string not_continuous = "the function is not continuous on the box";
  struct Row {
    const char *P, *Q, *R;
    double x0, x1;  // the box is [x0, x1] x [0, 1] x [0, z1]
    double z1;
    double want;  // or the refusal below
    std::string refusal;
  };
  const double r2 = std::sqrt(2.0);
  const Row rows[] = {
      {"sqrt(x*y*z)", "y", "z", 0, 1, 1, 22.0 / 9, ""},
      {"sqrt(x)", "sqrt(y)*z", "sqrt(z)", 0, 1, 1, 2.5, ""},
      {"x^(2/3)*cos(y)", "0", "0", 0, 1, 2, 2 * std::sin(1.0), ""},
      {"x^(1/4)", "0", "0", 0, 16, 1, 2, ""},
      {"sqrt(x-2)*exp(y)", "0", "0", 2, 3, 1, M_E - 1, ""},
      {"sqrt(3-x)", "0", "0", 2, 3, 1, -1, ""},
      {"sqrt(1+x)*(1+y^2)", "0", "0", -1, 1, 1, r2 * 4 / 3, ""},
      {"sqrt(1-x^2)", "0", "0", -1, 1, 1, 0, ""},
      {"sqrt(x^3 + x)", "0", "0", 0, 1, 1, r2, ""},
      {"1/x", "0", "0", 0, 1, 1, 0, not_continuous},
      {"log(x)", "0", "0", 0, 1, 1, 0, not_continuous},
      {"0", "1/sqrt(y)", "0", 0, 1, 1, 0, not_continuous},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.P) + ", " + r.Q + ", " + r.R);
    const uint64_t before = work_budget().counter;
    const NativeOutcome out = run("divergence_theorem_box",
                                  {{"P", txt(r.P)}, {"Q", txt(r.Q)}, {"R", txt(r.R)}, {"x0", num(r.x0)},
                                   {"x1", num(r.x1)}, {"y0", num(0)}, {"y1", num(1)}, {"z0", num(0)}, {"z1", num(r.z1)}});
    const uint64_t steps = work_budget().counter - before;
    if (!r.refusal.empty()) {
      expect_refusal(out, r.refusal);
      continue;
    }
    ASSERT_TRUE(accepted(out));
    EXPECT_NEAR(number(out, "flux"), r.want, 4.5e-16 * std::max(1.0, std::fabs(r.want)));
    // sqrt(x y z) takes some 3.7 M steps with its check, the others below 0.7 M.
    EXPECT_LT(steps, kSolveWorkCeiling / 6);
  }
}

// A narrow peak that the nodes of rules over the whole box step over is
// found by a search of the box and cut at, its highest top moved onto the
// origin, so that every order meets it on the edges of its pieces; one in
// a rectangle's corner is the refinement's. Where no cut along the axes
// resolves a feature (a ridge across them), or the pieces' rules do not
// settle every digit, no value: before, e^(-x^2 - y^2) over [-100, 100]^2
// showed pi/2, and the surface area of a bump over it 40000. References by
// mpmath at 30 digits.
TEST(MultivariableIntegrals, NarrowPeaksAreCutAtOrRefused) {
  const std::string unsettled = "the integral did not settle numerically (singular or strongly oscillating integrand)";
  auto cube = [](const char* key, Inputs fields, double lo, double hi) {
    for (const char* k : {"x0", "y0", "z0"}) fields.emplace_back(k, num(lo));
    for (const char* k : {"x1", "y1", "z1"}) fields.emplace_back(k, num(hi));
    return run(key, std::move(fields));
  };
  expect_outcomes(
      {
          {"a peak in the middle", over_rectangle("exp(-x^2 - y^2)", -100, 100, -100, 100), "",
           {{"integral", 3.14159265358979323846}}},
          {"off the middle", over_rectangle("exp(-(x-30)^2 - y^2)", -100, 100, -100, 100), "",
           {{"integral", 3.14159265358979323846}}},
          {"in a box of 2000", over_rectangle("exp(-x^2 - y^2)", -1000, 1000, -1000, 1000), "",
           {{"integral", 3.14159265358979323846}}},
          {"at no simple point", over_rectangle("exp(-(x-3.3)^2-(y-7.1)^2)", -100, 100, -100, 100), "",
           {{"integral", 3.14159265358979323846}}},
          {"a hundredth wide", over_rectangle("exp(-10000*((x-0.3)^2+(y-0.6)^2))", 0, 1, 0, 1), "",
           {{"integral", 0.000314159265358979323846}}},
          {"on a background", over_rectangle("1 + exp(-1000000*((x-0.31)^2+(y-0.47)^2))", 0, 1, 0, 1), "",
           {{"integral", 1.00000314159265358979}}},
          {"in a corner, on a background", over_rectangle("1 + exp(-1000000000000*(x^2+y^2))", 0, 1, 0, 1), "",
           {{"integral", 1.00000000000078539816}}},
          {"a region between constant curves", over_region("exp(-x^2 - y^2)", -100, 100, "-100", "100"), "",
           {{"integral", 3.14159265358979323846}}},
          {"a curl a unit wide", greens("0", "atan(x)*exp(-y^2)", -100, 100, -100, 100), "",
           {{"circulation", 5.53288010137860503814}, {"double_integral", 5.53288010137860503814}}},
          {"the ring of a bump's slope", run("surface_area_graph", {{"f", txt("exp(-(x-30)^2-(y+20)^2)")},
                                                                    {"a", num(-100)}, {"b", num(100)},
                                                                    {"c", num(-100)}, {"d", num(100)}}),
           "", {{"surface_area", 40001.4166938444164278}}},
          {"a ridge across the axes", over_rectangle("exp(-10000*(x-y)^2)", 0, 1, 0, 1), unsettled, {}},
          {"a ridge on a background", over_rectangle("1 + exp(-100000000*(x-y-0.1)^2)", 0, 1, 0, 1), unsettled, {}},
          {"a box of 200", cube("triple_integral_box", {{"f", txt("exp(-x^2-y^2-z^2)")}}, -100, 100), "",
           {{"integral", 5.56832799683170784528}}},
          {"a flux", cube("divergence_theorem_box",
                          {{"P", txt("atan(x)*exp(-y^2-z^2)")}, {"Q", txt("0")}, {"R", txt("0")}}, -100, 100),
           unsettled, {}},
      },
      4.5e-16);
}

// A narrow peak in a box is cut where it fades by 64 bits and at its top
// (between the two lobes of a bump's derivative), and past those fades the
// box is one piece per side: 14 pieces, where cutting every piece along
// every axis took 64 (7 x 4 x 4 for the lobes, past what the rules afford)
// and these were refused, too large or not settled. Each answers in less
// than half the work ceiling, with its check. A peak a double cannot see
// beside the rest is answered too; two peaks far apart take more pieces
// than the rules afford. A peak at a corner or just past a face, on a
// background, loses bits of its flanks' own values, not of the integral's:
// it is answered, not refused beside the plain rules that step over it.
// References: closed forms of erf and pi^(3/2).
TEST(MultivariableBox, NarrowPeaksAreCutIntoFewPieces) {
  const std::string unsettled = "the integral did not settle numerically (singular or strongly oscillating integrand)";
  auto cube = [](const char* key, Inputs fields, double lo, double hi) {
    for (const char* k : {"x0", "y0", "z0"}) fields.emplace_back(k, num(lo));
    for (const char* k : {"x1", "y1", "z1"}) fields.emplace_back(k, num(hi));
    return std::pair<const char*, Inputs>{key, std::move(fields)};
  };
  auto triple = [&](const char* f, double lo, double hi) {
    return cube("triple_integral_box", {{"f", txt(f)}}, lo, hi);
  };
  auto flux = [&](const char* P, const char* R, double lo, double hi) {
    return cube("divergence_theorem_box", {{"P", txt(P)}, {"Q", txt("y")}, {"R", txt(R)}}, lo, hi);
  };
  const char* bump = "exp(-1e6*((x-0.5)^2+(y-0.5)^2+(z-0.5)^2))";
  const double pi32 = 5.56832799683170784528;  // pi^(3/2)
  const struct {
    const char* what;
    std::pair<const char*, Inputs> request;
    double want;  // when the refusal is empty
    std::string refusal;
  } rows[] = {
      {"a bump below the last digit of 8e9", triple("1+exp(-1e6*((x-0.5)^2+(y-0.5)^2+(z-0.5)^2))", -1000, 1000), 8e9,
       ""},
      {"the lobes of a bump's derivative", flux(bump, "z", 0, 1), 2, ""},
      {"the same in [-1, 1]^3", flux(bump, "z", -1, 1), 16, ""},
      {"the same a hundredth wide", flux("exp(-1e4*((x-0.5)^2+(y-0.5)^2+(z-0.5)^2))", "z", 0, 1), 2, ""},
      {"on a polynomial", flux(bump, "x*y*z", -100, 100), 8e6, ""},
      {"on a polynomial in a box of 2e15", flux(bump, "x*y*z", -1e15, 1e15), 8e45, ""},
      {"a thousandth wide in a box of 2e6", triple("exp(-1e6*(x^2+y^2+z^2))", -1e6, 1e6), pi32 * 1e-9, ""},
      {"a unit wide in a box of 2e6", triple("exp(-x^2-y^2-z^2)", -1e6, 1e6), pi32, ""},
      {"the same in a box of 2000", triple("exp(-x^2-y^2-z^2)", -1000, 1000), pi32, ""},
      {"on a background, off the middle",
       triple("1+1000*exp(-1e6*((x-0.2)^2+(y-0.7)^2+(z-0.4)^2))", 0, 1), 1.0000055683279968317, ""},
      {"a thousandth from a face", triple("1+exp(-1e5*((x-0.999)^2+(y-0.5)^2+(z-0.5)^2))", 0, 1),
       1.00000011844240736707, ""},
      {"a tenth wide in a box of 4", triple("exp(-100*((x-0.5)^2+(y-0.5)^2+(z-0.5)^2))", -2, 2), pi32 * 1e-3, ""},
      {"a sixth wide in a box of 10", triple("exp(-20*(x^2+y^2+z^2))", -5, 5), pi32 / (20 * std::sqrt(20.0)), ""},
      {"a twelfth wide, a third of its side from a face", triple("exp(-70*((x-0.5)^2+(y-0.5)^2+(z-0.5)^2))", -2, 2),
       0.009507749897101331489164, ""},
      {"a hundredth wide at a corner", flux("exp(-1e4*((x-0.001)^2+(y-0.002)^2+(z-0.999)^2))", "z", 0, 1),
       1.9998942322389424153, ""},
      {"a thousandth wide just past a face", flux("exp(-1e6*((x-1.003)^2+(y-0.5)^2+(z-0.4)^2))", "z", 0, 1),
       2.0000000003877033339, ""},
      {"two bumps far apart",
       triple("exp(-1e6*((x-0.2)^2+(y-0.2)^2+(z-0.2)^2))+exp(-1e6*((x-0.8)^2+(y-0.7)^2+(z-0.6)^2))", 0, 1), 0,
       unsettled},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    const uint64_t before = work_budget().counter;
    const NativeOutcome out = run(r.request.first, r.request.second);
    EXPECT_LT(work_budget().counter - before, kSolveWorkCeiling / 2);
    if (!r.refusal.empty()) {
      expect_refusal(out, r.refusal);
      continue;
    }
    ASSERT_TRUE(accepted(out));
    EXPECT_NEAR(number(out, out.values.front().first.c_str()), r.want, 4.5e-16 * r.want);
  }
}

// A peak the search finds changes how the box is cut, and never refuses on
// its own: where the road over its pieces leaves the last digits open, the
// rules over the whole box answer, and where those do not settle, the road
// cut at every top followed, narrow or not (the ring of a bump in a
// surface's area element), or at the sums whose terms cancel into a ridge
// (1 - tanh^2 of a steep step, along an axis). A ridge across the axes on a
// background stays refused (NarrowPeaksAreCutAtOrRefused): the cut road's
// orders contradict the plain rules, which step over it.
TEST(MultivariableIntegrals, FoundPeaksChangeTheCutsNotTheAnswer) {
  auto surface = [](const char* f) {
    return run("surface_area_graph", {{"f", txt(f)}, {"a", num(0)}, {"b", num(1)}, {"c", num(0)}, {"d", num(1)}});
  };
  expect_outcomes(
      {
          // Cut along z alone, the rules along x and y halve their pieces,
          // or they drift from 16 and contradict the plain rules.
          {"a box's peak cut along one axis alone",
           run("divergence_theorem_box", {{"P", txt("y*exp(-1e3*((x-0.001)^2+(y-0.002)^2+(z-0.999)^2))")},
                                          {"Q", txt("y")}, {"R", txt("z")}, {"x0", num(-1)}, {"x1", num(1)},
                                          {"y0", num(-1)}, {"y1", num(1)}, {"z0", num(-1)}, {"z1", num(1)}}),
           "", {{"flux", 16}}},
          {"a peak a thirtieth wide in a rectangle two wide",
           over_rectangle("exp(-1000.0*((x - 5.1377)^2 + (y - 0.0943)^2))", 3.64, 5.64, -0.93, 0.57), "",
           {{"integral", M_PI / 1000}}},
          {"the same at negative places",
           over_rectangle("exp(-1000.0*((x + 2.5266)^2 + (y + 4.3376)^2))", -3.18, -1.18, -4.69, -3.19), "",
           {{"integral", M_PI / 1000}}},
          {"a peak off the middle of the unit square", over_rectangle("exp(-500*((x-0.7)^2+(y-0.2)^2))", 0, 1, 0, 1),
           "", {{"integral", 0.00628318530638173862}}},
          {"the steep end of an exponential at a corner",
           over_region("cos(y-y/3)*(2+sin(2*x))*exp(x/3)*(x+4)*cos(y-y/7)*(2+sin(6*y))*(1+x*x/8)*exp(y/8)*exp(x/9)*(y+10)",
                       -100, 100, "-1", "1"),
           "", {{"integral", 3.32054793287316065e26}}},
          {"a region's curves around a peak",
           over_region("exp(-x^2 - y^2)", -100, 100, "-sqrt(10000-x^2)", "sqrt(10000-x^2)"), "",
           {{"integral", M_PI}}},
          {"the ring of a bump's slope", surface("exp(-1000.0*((x - 0.5)^2 + (y - 0.45)^2))/31.622776601683793"), "",
           {{"surface_area", 1.00141669384441643}}},
          {"a bump away from the middle", surface("exp(-800*((x - 0.55)^2 + (y - 0.4)^2))/sqrt(800)"), "",
           {{"surface_area", 1.00177086730552058}}},
          {"a wider bump elsewhere", surface("exp(-600*((x-0.3)^2+(y-0.65)^2))/sqrt(600)"), "",
           {{"surface_area", 1.00236115640736071}}},
          // Lobes a thousandth apart, whose fades take more pieces than the
          // rules afford: cut at their tops and last fades alone. Before,
          // 1.0, then refused.
          {"a bump a thousandth wide", surface("exp(-1000000.0*((x - 0.5)^2 + (y - 0.45)^2))/1000.0"), "",
           {{"surface_area", 1.00000141669384442}}},
          {"a steep step along y", surface("tanh(1000.0*(x - 0.3))/1000.0 + y"), "",
           {{"surface_area", 1.41465103934295875}}},
          {"a steep step along x", surface("tanh(500*(y - 0.7))/500 + x"), "", {{"surface_area", 1.41508851631282246}}},
          // Steps far steeper than the nodes are apart are flat at every
          // node: the rules settled on 1.0, though each adds 0.6 of length.
          {"a step no node meets", surface("0.3*tanh(10000*(x-0.41))"),
           "the surface has a step too steep for the rules to resolve", {}},
          {"the same across y", surface("0.3*tanh(10000*(y-0.41)) + x/2"),
           "the surface has a step too steep for the rules to resolve", {}},
          // A peak just past a side: the side's values are the peak's flank,
          // and the rectangle's road answers as over any other steep end.
          // Before, left to big floats whole, as if every value underflowed.
          {"a peak a hundredth past a side", over_rectangle("exp(-10000*(x - 1.01)^2)*(1+y)", 0, 1, 0, 1), "",
           {{"integral", 0.0020910418896049648}}},
          {"the same before the other side", over_rectangle("exp(-10000*(x + 0.01)^2)*y", 0, 1, 0, 1), "",
           {{"integral", 0.00069701396320165494}}},
          {"the same factor e^y", over_rectangle("exp(-10000*(x - 1.01)^2)*e^y", 0, 1, 0, 1), "",
           {{"integral", 0.0023953328543032506}}},
          // Highest in the corner (1, 1) for its e^y, yet narrow along x alone:
          // an edge's peak, not a corner's, which only the refinement met.
          {"further past the side, factor e^y", over_rectangle("exp(-10000*(x - 1.05)^2)*e^y", 0, 1, 0, 1), "",
           {{"integral", 2.3412247441187073e-14}}},
          {"the same as a region between constant curves",
           over_region("exp(-10000*(x - 1.01)^2)*(1+y)", 0, 1, "0", "1"), "", {{"integral", 0.0020910418896049648}}},
          // Ten times narrower: the rules over the whole square do not
          // settle, and the cut road's orders, agreeing in every digit,
          // answer (erfc of the exact decimal distance).
          {"a peak a thousandth wide past a side", over_rectangle("exp(-100000*(x - 1.01)^2)*(1+y)", 0, 1, 0, 1), "",
           {{"integral", 3.25546988054149e-08}}},
      },
      4e-15);
}

// A steep step k tanh(m (x - x0)) whose ridge of slope lies between the
// points of the check's coarser grid, or whose whole rules round its
// argument (m x - m x0 near x0 keeps some 1e-13 of it): its area is the
// moved road's, right in every digit, or refused in words. References: the
// area (d - c)(b - a + (1/m) integral of (sqrt(1 + (k m sech^2 u)^2) - 1)
// du over u = m (a - x0) .. m (b - x0)), by tanh-sinh quadrature in 60-digit
// decimals, rounded once. Before, the first was refused as not confirmed
// (the check's grid stepped over the ridge and judged the area 1), and the
// rules over the whole rectangle were 14 and 64 units off in the last place
// of the fourth and fifth. The last stays refused: its moved road's flanks
// lose the bits of k m - k m tanh(u)^2.
TEST(MultivariableIntegrals, SteepStepsAnswerEveryDigitOrRefuse) {
  auto surface = [](const char* f, double a, double b, double c, double d) {
    return run("surface_area_graph", {{"f", txt(f)}, {"a", num(a)}, {"b", num(b)}, {"c", num(c)}, {"d", num(d)}});
  };
  expect_outcomes({
      {"between the check's grid points", surface("0.3*tanh(1000*(x - 0.41))", 0, 1, 0, 1), "",
       {{"surface_area", 1.5926091383001320257}}},
      {"the same along y", surface("0.3*tanh(1000*(y - 0.41))", 0, 1, 0, 1), "",
       {{"surface_area", 1.5926091383001320257}}},
      {"a taller step there", surface("tanh(1000*(x - 0.41))", 0, 1, 0, 1), "",
       {{"surface_area", 2.9914012192143700000}}},
      {"a step near a side", surface("0.5*tanh(1000*(x - 0.77))", 0, 1, 0, 1), "",
       {{"surface_area", 1.9920961412437101517}}},
      {"a steeper one in a wider rectangle", surface("tanh(3000*(x - 0.41))", -1, 1, 0, 3), "",
       {{"surface_area", 11.990301284055314251}}},
      {"its flanks cancelled", surface("tanh(10000*(x - 0.5))", 0, 1, 0, 1),
       "the surface has a step too steep for the rules to resolve", {}},
  });
  // The check's own search finds the ridge its grid steps over: it passes
  // the area and rejects it nudged by 1e-8.
  const Judged j = judge("surface_area_graph",
                         {{"f", py_str_new("0.3*tanh(1000*(x - 0.41))")}, {"a", PyObj::flt(0)}, {"b", PyObj::flt(1)},
                          {"c", PyObj::flt(0)}, {"d", PyObj::flt(1)}},
                         "surface_area", 1 + 1e-8);
  EXPECT_EQ(j.value, 1.5926091383001320257);
  EXPECT_LE(j.residual, kAcceptResidual);
  EXPECT_GT(j.nudged, kAcceptResidual);
}

// A feature no cut along the axes puts on a piece's edge (a ridge across
// them, a round peak that a region's strip shears) is integrated by the
// rules over the whole rectangle at the orders whose nodes lie closer than
// it is wide; a ridge narrower than every order's nodes stays refused. A
// region whose strip has narrow peaks takes its own rules first at such
// orders, where the peaks stay round. A peak centred on a region's
// straight curve is half a peak. References:
// the inner integral as erf, the outer by Gauss-Legendre on 200 parts, or
// closed forms.
TEST(MultivariableIntegrals, FeaturesNoCutResolvesTakeTheOrdersThatResolveThem) {
  const std::string unsettled = "the integral did not settle numerically (singular or strongly oscillating integrand)";
  expect_outcomes(
      {
          {"a ridge along y = x + 0.1", over_rectangle("x*exp(-10000*(y-x-0.1)^2)", 0, 1, 0, 1), "",
           {{"integral", 0.0071788812096300674}}},
          // The check's search cuts this one askew: its reference is the
          // rules over the whole square at orders that resolve the ridge.
          {"a ridge further from the diagonal", over_rectangle("x*exp(-10000*(y-x-0.3)^2)", 0, 1, 0, 1), "",
           {{"integral", 0.004342955048181241}}},
          {"a steeper ridge leaving through the top", over_rectangle("(1+x)*exp(-10000*(y-2*x+0.5)^2)", 0, 1, 0, 1),
           "", {{"integral", 0.013293403881791372}}},
          {"a peak inside a region between curves",
           over_region("2+exp(-1000*((x-1.086)^2+(y-1.485)^2))", 0, 2, "sin(x)", "1+x"), "",
           {{"integral", 2 * (3 + std::cos(2.0)) + M_PI / 1000}}},
          {"a peak centred on the upper curve", over_region("exp(-1000*((x-0.676)^2+(y-1.676)^2))", 0, 2, "sin(x)", "1+x"),
           "", {{"integral", M_PI / 2000}}},
          {"a peak centred on the lower curve", over_region("exp(-2000*((x-0.5)^2+(y-0.25)^2))", 0, 2, "x/2", "2+x"),
           "", {{"integral", M_PI / 4000}}},
          {"two peaks between a cubic and a constant",
           over_region("exp(-3000*((x-0.36)^2+(y-1.023)^2))+exp(-3000*((x-0.84)^2+(y-1.296)^2))", 0, 1.2, "x^3", "2"),
           "", {{"integral", 2 * M_PI / 3000}}},
          {"a ridge no order's nodes resolve", over_rectangle("exp(-1000000*(x-y-0.1)^2)", 0, 1, 0, 1), unsettled, {}},
      },
      4e-15);
}

// Each check searches the box on a grid of its own and judges over its own
// pieces: the values the rules over the whole box gave pass no longer, the
// right ones do, and those nudged by 1e-8 do not.
TEST(MultivariableIntegrals, ChecksCutAtThePeaksTheyFind) {
  auto flt = [](double v) { return PyObj::flt(v); };
  auto txtv = [](const char* s) { return py_str_new(s); };
  const PyInputs rectangle = {{"f", txtv("exp(-x^2 - y^2)")}, {"a", flt(-100)}, {"b", flt(100)}, {"c", flt(-100)},
                              {"d", flt(100)}};
  const PyInputs region = {{"f", txtv("exp(-x^2 - y^2)")}, {"a", flt(-100)}, {"b", flt(100)}, {"g1", txtv("-100")},
                           {"g2", txtv("100")}};
  const PyInputs bump = {{"f", txtv("exp(-(x-30)^2-(y+20)^2)")}, {"a", flt(-100)}, {"b", flt(100)},
                         {"c", flt(-100)}, {"d", flt(100)}};
  const PyInputs curl = {{"P", txtv("0")}, {"Q", txtv("atan(x)*exp(-y^2)")}, {"a", flt(-100)}, {"b", flt(100)},
                         {"c", flt(-100)}, {"d", flt(100)}};
  const struct {
    const char* key;
    const PyInputs& inputs;
    const char* output;
    double before;  // what the rules over the whole box gave
  } rows[] = {
      {"double_integral_rectangle", rectangle, "integral", M_PI / 2},
      {"double_integral_region", region, "integral", M_PI / 2},
      {"surface_area_graph", bump, "surface_area", 40000},
      {"greens_theorem", curl, "double_integral", 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.key) + " " + r.output);
    const Judged j = judge(r.key, r.inputs, r.output, 1 + 1e-8);
    EXPECT_LE(j.residual, kAcceptResidual);
    EXPECT_GT(j.nudged, kAcceptResidual);
    if (r.before == 0) continue;
    std::vector<std::pair<PyObj, PyObj>> in;
    for (const auto& [name, value] : r.inputs) in.emplace_back(py_str_new(name), value);
    const ProcedureEntry* row = find_procedure_entry(r.key);
    ASSERT_TRUE(row && row->verify);
    EXPECT_GT(residual(row->verify(py_dict_new(std::move(in)), dict({{r.output, flt(r.before)}}))), kAcceptResidual);
  }
}

// A ridge 1e-3 to 1e-6 wide along an axis, whose cosh overflows the doubles
// far from its top: the rules run on in big floats over the pieces the
// search cut at the ridge, not over the whole rectangle, whose nodes step
// over it and settled on the background (1.0 for the first row, 1.5 for the
// first region), which the check confirmed. A ridge written as 1 - tanh^2
// (a steep step's slope, in a surface's area element too), which the
// doubles cancel to 0 at every grid point, is searched as sech^2 and cut
// at: 2.0, 2.0, 1.4142... and 1.0 were answered and confirmed; where the
// flanks' cancellation leaves the cut road's digits open it is refused. The check
// judges on its own pieces in big floats too: the value over the whole
// rectangle fails, the right one passes, and one nudged by 1e-8 does not.
// A box's plane ridge and two crossing ridges, whose pieces in big floats
// pass the work the rules may take, are refused, not answered wrong.
// References: the closed form (A/k)(tanh(k(b - c)) - tanh(k(a - c))) of
// A/cosh(k(x - c))^2 across the ridge, its first moment for a region's
// width 1 + x, and the integral of sqrt(B + A sech^4(u)) - sqrt(B) by
// Romberg's rule in 50-digit decimals.
TEST(MultivariableIntegrals, RidgesAlongAnAxisAreIntegratedOnTheirPiecesOrRefused) {
  const std::string unsettled = "the integral did not settle numerically (singular or strongly oscillating integrand)";
  // Under the engine's work ceiling, as a request runs.
  auto within_ceiling = [](auto request) {
    WorkLimitGuard ceiling(kSolveWorkCeiling);
    return request();
  };
  auto box = [](const char* f) {
    Inputs fields{{"f", txt(f)}};
    for (const char* k : {"x0", "y0", "z0"}) fields.emplace_back(k, num(0));
    for (const char* k : {"x1", "y1", "z1"}) fields.emplace_back(k, num(1));
    return run("triple_integral_box", std::move(fields));
  };
  expect_outcomes(
      {
          {"1e-4 wide along x", over_rectangle("1+300/cosh(10000*(x-0.41))^2", 0, 1, 0, 1), "", {{"integral", 1.06}}},
          {"the root of 1 + a ridge's square", over_rectangle("sqrt(1+90000/cosh(10000*(x-0.41))^4)", 0, 1, 0, 1), "",
           {{"integral", 1.0592609138300132026}}},
          {"the same along y, 3e-4 wide", over_rectangle("sqrt(1+40000/cosh(3000*(y-0.55))^4)", 0, 1, 0, 1), "",
           {{"integral", 1.1310057098325896622}}},
          {"1e-5 wide along y, off the origin", over_rectangle("3+20/cosh(100000*(y-1.3))^2", -1, 1, 1, 2), "",
           {{"integral", 6.0008}}},
          {"1e-6 wide", over_rectangle("1+1000/cosh(1000000*(x-0.3))^2", 0, 1, 0, 1), "", {{"integral", 1.002}}},
          {"a two-hundredth from a side", over_rectangle("1+300/cosh(10000*(x-0.995))^2", 0, 1, 0, 1), "",
           {{"integral", 1.06}}},
          {"at negative places", over_rectangle("1+100/cosh(20000*(x+3.3))^2", -5, -1, 0, 1), "",
           {{"integral", 4.01}}},
          {"a region under y = 1 + x", over_region("1+300/cosh(10000*(x-0.41))^2", 0, 1, "0", "1+x"), "",
           {{"integral", 1.5846}}},
          {"a region of width 2", over_region("sqrt(1+90000/cosh(10000*(x-0.41))^4)", 0, 1, "x-1", "x+1"), "",
           {{"integral", 2.1185218276600264051}}},
          {"302 - 300 tanh^2 along y", over_rectangle("302-300*tanh(10000*(y-0.7))^2", 0, 1, 0, 1), "",
           {{"integral", 2.06}}},
          {"a dip 1 + tanh^2", over_rectangle("1+tanh(100000*(x-0.5))^2", 0, 1, 0, 1), "", {{"integral", 1.99998}}},
          {"a steep step's area on a slope", run("surface_area_graph", {{"f", txt("0.03*tanh(10000*(x-0.41))+y")},
                                                                       {"a", num(0)}, {"b", num(1)},
                                                                       {"c", num(0)}, {"d", num(1)}}),
           unsettled, {}},
          {"1 + 300 (1 - tanh^2), its flanks cancelled",
           over_rectangle("1+300*(1-tanh(10000*(x-0.41))^2)", 0, 1, 0, 1), unsettled, {}},
          {"a box's plane ridge", box("1+300/cosh(10000*(z-0.41))^2"), unsettled, {}},
          {"two crossing ridges", within_ceiling([] {
             return over_rectangle("1+300/cosh(10000*(x-0.41))^2+200/cosh(10000*(y-0.62))^2", 0, 1, 0, 1);
           }),
           unsettled, {}},
          // Its strip's ridge is curved, which no cut along the axes
          // resolves. Before, "not continuous": its cosh overflowed.
          {"a region's ridge along y", over_region("300/cosh(10000*(y-0.41))^2", 0, 1, "0", "1+x"), unsettled, {}},
      },
      4.5e-16);
  auto flt = [](double v) { return PyObj::flt(v); };
  auto txtv = [](const char* s) { return py_str_new(s); };
  const PyInputs rectangle = {{"f", txtv("sqrt(1+90000/cosh(10000*(x-0.41))^4)")}, {"a", flt(0)}, {"b", flt(1)},
                              {"c", flt(0)}, {"d", flt(1)}};
  const PyInputs region = {{"f", txtv("1+300/cosh(10000*(x-0.41))^2")}, {"a", flt(0)}, {"b", flt(1)},
                           {"g1", txtv("0")}, {"g2", txtv("1+x")}};
  const PyInputs cube = {{"f", txtv("1+300/cosh(10000*(z-0.41))^2")}, {"x0", flt(0)}, {"x1", flt(1)},
                         {"y0", flt(0)}, {"y1", flt(1)}, {"z0", flt(0)}, {"z1", flt(1)}};
  const struct {
    const char* key;
    const PyInputs& inputs;
    double before;  // what the rules over the whole rectangle or box gave
    bool answered;
  } rows[] = {
      {"double_integral_rectangle", rectangle, 1.0, true},
      {"double_integral_region", region, 1.5, true},
      {"triple_integral_box", cube, 1.0, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.key);
    if (r.answered) {
      const Judged j = judge(r.key, r.inputs, "integral", 1 + 1e-8);
      EXPECT_LE(j.residual, kAcceptResidual);
      EXPECT_GT(j.nudged, kAcceptResidual);
    }
    std::vector<std::pair<PyObj, PyObj>> in;
    for (const auto& [name, value] : r.inputs) in.emplace_back(py_str_new(name), value);
    const ProcedureEntry* row = find_procedure_entry(r.key);
    ASSERT_TRUE(row && row->verify);
    PyResult verdict = row->verify(py_dict_new(std::move(in)), dict({{"integral", flt(r.before)}}));
    EXPECT_TRUE(!verdict.ok() || py_to_float(*verdict).value() > kAcceptResidual);
  }
}

// A value below the normal doubles is stated only where balls bound the
// integral there, not where the rules' nodes all see tiny values: e^(-x^2
// - y^2 - z^2) over [-1000, 1000]^3 was "about 2.3e-7623"; the search now
// cuts at its peak (NarrowPeaksAreCutIntoFewPieces).
TEST(MultivariableIntegrals, BelowTheDoublesOnlyWhereBallsBoundIt) {
  auto cube = [](const char* f, double lo, double hi) {
    Inputs fields = {{"f", txt(f)}};
    for (const char* k : {"x0", "y0", "z0"}) fields.emplace_back(k, num(lo));
    for (const char* k : {"x1", "y1", "z1"}) fields.emplace_back(k, num(hi));
    return run("triple_integral_box", std::move(fields));
  };
  expect_outcomes({
      {"bounded below the doubles", cube("exp(-x-y-z)", 250, 251),
       "the integral is about 4.8e-327, too small for double precision", {}},
      // The flank of a peak past the box's edge, which the rules' nodes see
      // only from afar (they said 1.5e-396 and 5.3e-417): 2.27e-395 where
      // the balls enclose it, and no size where they cannot within their
      // work (7.1e-399).
      {"a peak's flank past the edge", over_rectangle("exp(-10000*(x - 1.3)^2)", 0, 1, 0, 1),
       "the integral is about 2.3e-395, too small for double precision", {}},
      {"the same in a box", cube("exp(-10000*((x - 1.3)^2 + (y - 0.5)^2 + (z - 0.5)^2))", 0, 1),
       "the integral is too small for double precision", {}},
      // Its value, 1.7e-2003, is 4e-1603 beside terms of 1 at each point:
      // past the bits the balls afford, they bound the integral of |f|
      // below the doubles but enclose no size.
      {"cancelling terms bounded", over_rectangle("cos((x*y)) - 1 + (x*y)^2/2", 0, 1e-200, 0, 1e-200),
       "the integral is too small for double precision", {}},
      // The balls' roundings of cos near 1 must lie far below the box's
      // 1e-200 for a bound below the doubles: at 64 bits they bound 5e-220.
      {"cancelling terms bounded with the bits they take",
       over_rectangle("cos((x*y)) - 1 + (x*y)^2/2", 0, 1e-100, 0, 1e-100),
       "the integral is about 1.7e-1003, too small for double precision", {}},
      {"e^(x y) - 1 - x y over [0, 1e-100]^2", over_rectangle("exp(x*y) - 1 - x*y", 0, 1e-100, 0, 1e-100),
       "the integral is about 5.6e-602, too small for double precision", {}},
      // x - sin(x) of the cell's ball is about its width, each term taken
      // over the cell; its expansion about the middle, about its cube.
      {"x - sin(x) bounded by its expansion", over_rectangle("x - sin(x)", 0, 1e-100, 0, 1),
       "the integral is about 4.2e-402, too small for double precision", {}},
      {"a region's width that cancels", over_region("1", 0, 1e-100, "sin(x)", "x"),
       "the integral is about 4.2e-402, too small for double precision", {}},
      // Its strip's integrand, (sin(x) + t (x - sin(x))) (x - sin(x)), is
      // bounded above the doubles by second derivatives along the
      // half-widths as balls, or along unit directions.
      {"y over that region", over_region("y", 0, 1e-100, "sin(x)", "x"),
       "the integral is about 3.3e-502, too small for double precision", {}},
      {"a box whose integrand cancels along one side",
       run("triple_integral_box", {{"f", txt("cos(x) - 1 + x^2/2")}, {"x0", num(0)}, {"x1", num(1e-100)},
                                   {"y0", num(0)}, {"y1", num(1)}, {"z0", num(0)}, {"z1", num(1)}}),
       "the integral is about 8.3e-503, too small for double precision", {}},
  });
  // The bound itself: of e^(-x - y) over [370, 371]^2 (1.67e-322) within
  // 16 times it; of e^(-x^2 - y^2) over [-1000, 1000]^2, whose top no
  // subdivision takes below 1, none below the doubles.
  auto bound = [](const char* f, double lo, double hi, double target) -> std::optional<double> {
    const PyObj e = *steps::parse(py_str_new(f), *names_xy());
    Result<std::optional<BigFloat>> b = ball_bound(e, {"x", "y"}, {{lo, hi}, {lo, hi}}, BigFloat::from_d(target, 64));
    if (!b.ok() || !*b) return std::nullopt;
    return mpfr_get_d((*b)->get(), MPFR_RNDU);
  };
  const std::optional<double> small = bound("exp(-x-y)", 370, 371, 16 * 1.6737e-322);
  ASSERT_TRUE(small);
  EXPECT_LE(*small, 16 * 1.6737e-322);
  EXPECT_GE(*small, 1.6737e-322 * 0.99);
  const std::optional<double> peak = bound("exp(-x^2-y^2)", -1000, 1000, 1e-300);
  EXPECT_TRUE(!peak || *peak > 1);
}

// A region between two constant curves is the rectangle they bound, with
// all of its roads: a 0 that the swap of x and y shows, where the region's
// rules left their rounding; the check judges it as the rectangle, in the
// region's words.
TEST(MultivariableIntegrals, RegionsBetweenConstantCurvesAreRectangles) {
  expect_outcomes({
      {"sin(x) - sin(y)", over_region("sin(x) - sin(y)", 0, 2, "0", "2"), "", {{"integral", 0}}},
      // The decimal ends as typed, 7/10 and 3/5, as the curves 0.7 and 0.6
      // read: squares (b as the double 0.69999999999999995559 bounds no
      // square with the curve 7/10).
      {"tan(2x) - tan(2y)",
       run("double_integral_region", {{"f", txt("tan(2*x) - tan(2*y)")}, {"a", num(0)},
                                      {"b", TypedInput::number(0.7, mpq_class(7, 10))}, {"g1", txt("0")},
                                      {"g2", txt("0.7")}}),
       "", {{"integral", 0}}},
      {"1/(x - 0.5) - 1/(y - 0.5)",
       run("double_integral_region", {{"f", txt("1/(x - 0.5) - 1/(y - 0.5)")},
                                      {"a", TypedInput::number(0.6, mpq_class(3, 5))}, {"b", num(1)},
                                      {"g1", txt("0.6")}, {"g2", txt("1")}}),
       "", {{"integral", 0}}},
      {"exp(x + y) between 0 and 1", over_region("exp(x + y)", 0, 1, "0", "1"), "", {{"integral", 2.9524924420125598}}},
      {"sin(x) cos(y) up to pi/2", over_region("sin(x)*cos(y)", 0, M_PI, "0", "pi/2"), "", {{"integral", 2}}},
      {"a pole, in the region's words", over_region("1/y", 0, 1, "0", "1"),
       "the function is not continuous on the region", {}},
      {"not real, in the evaluation's words", over_region("sqrt(x - 0.5) - sqrt(y - 0.5)", 0, 1, "0", "1"),
       "the expression is not defined there (ValueError)", {}},
      {"a logarithm's pole, in the region's words", over_region("log(x - 0.5) - log(y - 0.5)", 0, 1, "0", "1"),
       "the function is not continuous on the region", {}},
      {"curls the wrong way round", over_region("1", 0, 1, "2", "1"),
       "the lower boundary must lie below the upper boundary on [a, b]", {}},
      {"curves that meet", over_region("1", 0, 1, "1", "1"), "", {{"integral", 0}}},
  });
  auto judged = [](double got) {
    return residual(residual_double_integral_region(
        dict({{"f", py_str_new("sin(x) - sin(y)")}, {"a", PyObj::flt(0)}, {"b", PyObj::flt(2)},
              {"g1", py_str_new("0")}, {"g2", py_str_new("2")}}),
        dict({{"integral", PyObj::flt(got)}})));
  };
  EXPECT_LE(judged(0.0), kAcceptResidual);
  EXPECT_GT(judged(1e-9), kAcceptResidual);
}

namespace {

// A region whose ends are typed as decimals ("-0.999" is -999/1000).
NativeOutcome over_typed_region(const char* f, const char* a, const char* b, const char* g1, const char* g2) {
  return run("double_integral_region",
             {{"f", txt(f)}, {"a", typed_decimal(a)}, {"b", typed_decimal(b)}, {"g1", txt(g1)}, {"g2", txt(g2)}});
}

}  // namespace

// A region's strip f(x, g1 + y (g2 - g1)) (g2 - g1) kinks along x = p where
// a curve does (sqrt(x^2), sqrt((x - 1)^2)), where f does, and where the
// width touches 0 under a root of f (sqrt(y - g1) between curves that meet
// at 1): the rules across it settled on 0.99800075 for 0.998001 (the 7th
// digit), 1 to 2 units off elsewhere, or not at all. Cut at its kinks, each
// slice is smooth and the value is the nearest double of the integral
// (exact, or mpmath's at 40 digits), whatever the kink's place: typed
// (0.3, 0.5), irrational (sqrt(2)), or off the middle of [a, b].
TEST(MultivariableIntegrals, RegionsAreCutWhereTheirStripKinks) {
  expect_outcomes({
      {"area between y = x and |x|", over_typed_region("1", "-0.999", "1", "x", "sqrt(x^2)"), "", {{"integral", 0.998001}}},
      {"the same from -0.5", over_typed_region("1", "-0.5", "1", "x", "sqrt(x^2)"), "", {{"integral", 0.25}}},
      {"x y over it", over_typed_region("x*y", "-0.999", "1", "x", "sqrt(x^2)"), "", {{"integral", 0}}},
      {"x y under |x| + 1", over_region("x*y", -2, 1, "x - 1", "sqrt(x^2) + 1"), "", {{"integral", 0.6666666666666666}}},
      {"under |x - 1|", over_typed_region("1", "0", "2.5", "0", "sqrt((x - 1)^2)"), "", {{"integral", 1.625}}},
      {"between |x - 0.3| and 2", over_typed_region("x^2 + y", "-0.7", "1.3", "sqrt((x - 0.3)^2)", "2"), "",
       {{"integral", 4.77}}},
      {"an irrational kink", over_region("1", 0, 3, "0", "sqrt((x^2 - 2)^2)"), "", {{"integral", 6.771236166328253}}},
      {"e^x between -|x| and |x|", over_region("exp(x)", -1, 2, "-sqrt(x^2)", "sqrt(x^2)"), "",
       {{"integral", 17.30659443317553}}},
      {"e^-y above -|x - 0.5|", over_typed_region("exp(-y)", "-1.3", "2.1", "-sqrt((x - 0.5)^2)", "1"), "",
       {{"integral", 7.751889788825157}}},
      {"sin(x + y) under |x|", over_region("sin(x + y)", -2, 1, "0", "sqrt(x^2)"), "", {{"integral", -0.7038803017792626}}},
      {"a cusp", over_region("exp(x)", -1, 2, "0", "(x^2)^(1/3)"), "", {{"integral", 7.805900411984945}}},
      {"f kinked at 0.2", over_typed_region("sqrt((x - 0.2)^2) + y", "-0.6", "1", "x - 1", "x^2 + 1"), "",
       {{"integral", 2.012842666666667}}},
      {"a root of the distance to curves that meet at 1",
       over_typed_region("sqrt(y - (2*x - 1))", "0", "1.7", "2*x - 1", "x^2"), "", {{"integral", 0.20668333333333333}}},
      {"sqrt(y) under a width that touches 0 at 0.5", over_typed_region("sqrt(y)", "0", "1.6", "0", "(x - 0.5)^2"), "",
       {{"integral", 0.25443333333333334}}},
      {"a curve kinked twice", over_region("1", 0, 7, "0", "sqrt(sin(x)^2)"), "", {{"integral", 4.246097745656695}}},
      {"a root of an absolute value", over_region("sqrt(sqrt((x - 0.5)^2))*y", 0, 1, "x^2", "x"), "",
       {{"integral", 0.027549614851423928}}},
      {"a kink 1e-20 from an end", over_region("1", -1e-20, 1, "x", "sqrt(x^2)"), "", {{"integral", 1e-40}}},
  });
}

// A check by rules across the kink passed 0.99800075 for 0.998001; over the
// strip cut at its kinks, as the procedure took it, only the value passes,
// not that one nor the value moved by a part in 10^7.
TEST(MultivariableIntegrals, RegionChecksSeeTheKinksOfTheirStrip) {
  const PyObj minus = typed_float_new(-0.999, mpq_class(-999, 1000));
  auto inputs = [&](const char* f, const char* g2) {
    return PyInputs{{"f", py_str_new(f)}, {"a", minus}, {"b", PyObj::flt(1)}, {"g1", py_str_new("x")}, {"g2", py_str_new(g2)}};
  };
  for (const char* f : {"1", "exp(y)", "x^2 + 1"}) {
    SCOPED_TRACE(f);
    const Judged j = judge("double_integral_region", inputs(f, "sqrt(x^2)"), "integral", 1 + 1e-7);
    EXPECT_LE(j.residual, kAcceptResidual);
    EXPECT_GT(j.nudged, kAcceptResidual);
  }
  auto judged = [&](double got) {
    std::vector<std::pair<PyObj, PyObj>> in;
    for (auto& [name, value] : inputs("1", "sqrt(x^2)")) in.emplace_back(py_str_new(name), value);
    return residual(residual_double_integral_region(py_dict_new(std::move(in)), dict({{"integral", PyObj::flt(got)}})));
  };
  EXPECT_LE(judged(0.998001), kAcceptResidual);
  EXPECT_GT(judged(0.99800075), kAcceptResidual);
}

// |L| of a linear L whose line crosses a region between two curves kinks
// the strip askew to its axes: the rules gave 0.8333333333333335 for 5/6
// under |x - y| between 0 and 3 x, which their check passed, and did not
// settle elsewhere. Split along the line where it meets the curves (exactly
// for polynomial curves, at doubles for sin(x) + 1, exp(-x), sqrt(1 - x^2))
// the value is the nearest double of the integral: exact, or mpmath's at 35
// digits with its quadrature split at the line. A line that crosses no
// inside (one that is a curve, one touching a corner, one above the
// region) leaves the road as it was.
TEST(MultivariableIntegrals, RegionsAreSplitAlongTheLinesWhereTheyKink) {
  expect_outcomes({
      {"|x - y| under 3 x", over_region("sqrt((x - y)^2)", 0, 1, "0", "3*x"), "", {{"integral", 0.8333333333333334}}},
      {"|y - 0.5| under 1 + x", over_region("sqrt((y - 0.5)^2)", 0, 1, "0", "1 + x"), "",
       {{"integral", 0.6666666666666666}}},
      {"|x + y - 1| between x^2 and 1 + x", over_region("sqrt((x + y - 1)^2)", 0, 1, "x^2", "1 + x"), "",
       {{"integral", 0.7316949906249124}}},
      {"|y| between -1 and x^2", over_region("sqrt(y^2)", -1, 1, "-1", "x^2"), "", {{"integral", 1.2}}},
      {"e^x |x - y|, a product", over_typed_region("exp(x)*sqrt((x - y)^2)", "0", "1.5", "0", "2*x"), "",
       {{"integral", 3.602111337922581}}},
      {"a line across both curves", over_region("sqrt((2*y - x - 1)^2)", -1, 1, "x^2 - 1", "2 - x^2"), "",
       {{"integral", 6.133333333333334}}},
      {"|x - y|^3", over_region("((x - y)^2)^(3/2)", -1, 1, "x^2", "1"), "", {{"integral", 1.0166666666666666}}},
      {"|(x - y) (x + y - 1)|, two lines that meet inside",
       over_region("sqrt(((x - y)*(x + y - 1))^2)", 0, 1, "0", "1 + x^2"), "", {{"integral", 0.28095238095238095}}},
      {"|x - y| + |y - 0.3|", over_region("sqrt((x - y)^2) + sqrt((y - 0.3)^2)", 0, 1, "-x", "1 + x"), "",
       {{"integral", 2.29}}},
      {"a line across exp(-x)", over_region("y*sqrt((x - 2*y + 0.1)^2)", 0, 1, "exp(-x)", "2"), "",
       {{"integral", 4.020006292618433}}},
      {"cos(x y) |3 x + y - 2|", over_region("cos(x*y)*sqrt((3*x + y - 2)^2)", 0, 1, "-x^2", "x"), "",
       {{"integral", 0.48046263449264714}}},
      {"a line across sqrt(x)", over_region("sqrt((y - 1/3)^2)", 0, 1, "0", "sqrt(x)"), "",
       {{"integral", 0.1368312757201646}}},
      {"|x - y| over the unit disk", over_region("sqrt((x - y)^2)", -1, 1, "-sqrt(1 - x^2)", "sqrt(1 - x^2)"), "",
       {{"integral", 1.8856180831641267}}},
      {"a vertical kink beside a crossing line", over_region("sqrt((x - 0.5)^2) + sqrt((x - y)^2)", 0, 1, "0", "1 + x"),
       "", {{"integral", 1.0416666666666667}}},
      {"a crossing line under a kinked curve", over_region("sqrt((x - y)^2)", -1, 1, "0", "sqrt(x^2) + 0.5"), "",
       {{"integral", 1.4166666666666667}}},
      {"the line is the lower curve", over_region("sqrt((x - y)^2)", 0, 1, "x", "2*x"), "",
       {{"integral", 0.16666666666666666}}},
      {"the line touches a corner", over_region("sqrt((x + y - 3)^2)", 0, 1, "x^2", "x + 1"), "", {{"integral", 1.85}}},
      {"the line above the region", over_region("sqrt((y - 5)^2)", 0, 1, "0", "x"), "",
       {{"integral", 2.3333333333333335}}},
  });
}

// The check judges the region split along its line, as the procedure took
// it: the value passes, and the value moved by a part in 10^7 does not,
// where the line crosses one curve, both, or meets another line inside.
TEST(MultivariableIntegrals, RegionChecksSeeTheLinesWhereTheyKink) {
  struct Case {
    const char *f, *g1, *g2;
  };
  for (const Case& c : {Case{"sqrt((x - y)^2)", "0", "3*x"}, Case{"exp(x)*sqrt((x - y)^2)", "0", "2*x"},
                        Case{"cos(x*y)*sqrt((3*x + y - 2)^2)", "-x^2", "x"},
                        Case{"sqrt((2*y - x - 1)^2)", "x^2 - 1", "2 - x^2"},
                        Case{"sqrt(((x - y)*(x + y - 1))^2)", "0", "1 + x^2"}}) {
    SCOPED_TRACE(c.f);
    const PyInputs inputs{{"f", py_str_new(c.f)}, {"a", PyObj::flt(0)}, {"b", PyObj::flt(1)}, {"g1", py_str_new(c.g1)},
                          {"g2", py_str_new(c.g2)}};
    const Judged j = judge("double_integral_region", inputs, "integral", 1 + 1e-7);
    EXPECT_LE(j.residual, kAcceptResidual);
    EXPECT_GT(j.nudged, kAcceptResidual);
  }
}

// An integrand odd under the half turn about the centre of a symmetric
// region, kinked along a line through that centre (|x - y| sin(x) over the
// unit disk), is an exact 0 by the strip's fold. Cut along the line first,
// its subregions are no mirror images and leave parts that cancel below
// what the rules resolve: refused after 20 to 30 M steps. The fold comes
// first and costs a few thousand; the check passes that 0 alone on the same
// ground. A line off the centre leaves the integral non-zero, and its value
// the cut's nearest double (mpmath, 40 digits).
TEST(MultivariableIntegrals, RegionsOddAboutTheirCentreAcrossAKinkLineAreExactlyZero) {
  struct Case {
    const char *f, *g1, *g2;
    double a, b;
  };
  auto judged = [](const Case& c, double got) {
    const PyObj inputs = py_dict_new({{py_str_new("f"), py_str_new(c.f)},
                                      {py_str_new("a"), PyObj::flt(c.a)},
                                      {py_str_new("b"), PyObj::flt(c.b)},
                                      {py_str_new("g1"), py_str_new(c.g1)},
                                      {py_str_new("g2"), py_str_new(c.g2)}});
    return residual(residual_double_integral_region(inputs, dict({{"integral", PyObj::flt(got)}})));
  };
  const Case diamond{"((x - 3*y)^2)^(3/2)*y", "-(1 - sqrt(x^2))", "1 - sqrt(x^2)", -1, 1};
  for (const Case& c : {Case{"sqrt((x - y)^2)*sin(x)", "-sqrt(1 - x^2)", "sqrt(1 - x^2)", -1, 1},
                        Case{"sqrt((x - y)^2)*(x + y)", "-sqrt(1 - x^2)", "sqrt(1 - x^2)", -1, 1},
                        Case{"sqrt((2*x - y)^2)*sin(y)", "-sqrt(1 - x^2/4)/2", "sqrt(1 - x^2/4)/2", -2, 2}, diamond,
                        Case{"sqrt((x + y - 2)^2)*(y - 1)", "1 - sqrt(1 - (x - 1)^2)", "1 + sqrt(1 - (x - 1)^2)", 0, 2}}) {
    SCOPED_TRACE(c.f);
    const uint64_t before = work_budget().counter;
    const NativeOutcome out = over_region(c.f, c.a, c.b, c.g1, c.g2);
    EXPECT_LT(work_budget().counter - before, 200'000u);
    ASSERT_TRUE(accepted(out));
    EXPECT_EQ(number(out, "integral"), 0.0);
    EXPECT_LE(judged(c, 0.0), kAcceptResidual);
  }
  // The check passes the 0 alone, not a value beside it.
  EXPECT_GT(judged(diamond, 1e-6), kAcceptResidual);
  expect_outcomes({
      {"a line off the centre", over_region("sqrt((x - y - 0.3)^2)*sin(x)", -1, 1, "-sqrt(1 - x^2)", "sqrt(1 - x^2)"),
       "", {{"integral", -0.2541774483198901}}},
      {"an even factor", over_region("x*y*sqrt((x + y)^2)", -1, 1, "-sqrt(1 - x^2)", "sqrt(1 - x^2)"), "",
       {{"integral", 0.18856180831641267}}},
      {"a disk off the line's centre", over_region("sqrt((x - y)^2)*sin(x)", -0.5, 1.5, "-sqrt(1 - (x - 0.5)^2)",
                                                   "sqrt(1 - (x - 0.5)^2)"),
       "", {{"integral", 1.284988105387066}}},
  });
}

// sqrt(c^2 + y^2) with c far below the side's length is |y| but within c
// of y = 0: the rules, their check and every search of them stepped over
// that bend and showed values wrong from the 12th digit on (the regions'
// 5.000010000052397e+23 for 5.0000100000735654e+23 over [1e6, 1e6 + 1]
// between x and x^2; 500000000004.7439 for sqrt(1 + y^2) over [0, 1] x
// [0, 1e6]), or did not settle. Written y = t0 + c sinh(s) through the
// layer, each is its nearest double (mpmath, 50 digits, from the inner
// integral in closed form); a layer whose middle line meets the region's
// lower curve at a corner takes a second map along x, which the first one's
// ends bring. A log's layer is taken in pieces of its side in s; one no
// double keeps is left to the rules as typed at an end of its side, and
// inside it where thinner than 1e-50 of it.
TEST(MultivariableIntegrals, BendsWithinAThinLayerAreMappedAway) {
  auto box = [](const char* f, double z1) {
    return run("triple_integral_box", {{"f", txt(f)}, {"x0", num(0)}, {"x1", num(1)}, {"y0", num(0)}, {"y1", num(1)},
                                       {"z0", num(0)}, {"z1", num(z1)}});
  };
  expect_outcomes({
      {"sqrt(1 + x^2 + y^2) between x and x^2", over_region("sqrt(1 + x^2 + y^2)", 1e6, 1e6 + 1, "x", "x^2"), "",
       {{"integral", 5.0000100000735654e+23}}},
      {"the same at 1e4, which did not settle",
       over_region("sqrt(1 + x^2 + y^2)", 1e4, 1e4 + 1, "x", "x^2"), "", {{"integral", 5001000505443066.0}}},
      {"a layer in the middle of a region", over_region("sqrt(1 + y^2)", 0, 1, "-1e6*(1 + x)", "1e6*(1 + x)"), "",
       {{"integral", 2333333333348.7285}}},
      {"a layer meeting a curve at a corner", over_region("sqrt(1e-12 + y^2)", 0, 1, "-x", "1 + x"), "",
       {{"integral", 1.333333333348035}}},
      {"sqrt(1 + y^2) over [0, 1] x [0, 1e6]", over_rectangle("sqrt(1 + y^2)", 0, 1, 0, 1e6), "",
       {{"integral", 500000000007.50433}}},
      {"a layer inside a rectangle", over_rectangle("exp(x)*sqrt(1e-12 + (y - 0.3)^2)", 0, 1, 0, 1), "",
       {{"integral", 0.4983017302775714}}},
      {"sqrt(1 + z^2) over a box 1e6 high", box("sqrt(1 + z^2)", 1e6), "", {{"integral", 500000000007.50433}}},
      {"a log's layer in the middle of a box, in pieces",
       run("triple_integral_box", {{"f", txt("log(1e-10 + x^2)")}, {"x0", num(-1)}, {"x1", num(1)}, {"y0", num(0)},
                                   {"y1", num(1)}, {"z0", num(0)}, {"z1", num(1)}}),
       "", {{"integral", -3.999937168346928}}},
      {"a log's layer in pieces, a unit off as typed", over_rectangle("log(1e-30 + y^2)*exp(x)", 0, 1, -1, 1), "",
       {{"integral", -6.87312731383617}}},
      {"a layer no double keeps, at an end", over_rectangle("sqrt(1 + x^2)", 0, 1e100, 0, 1), "",
       {{"integral", 5e199}}},
      // Inside the side as well: mapped, its side in s some 700 long ran
      // the solve to its ceiling ("too large"). Its sides are the doubles
      // nearest +-1e150, whose square rounds below 1e300.
      {"a layer no double keeps, inside", over_rectangle("sqrt(1 + x^2)", -1e150, 1e150, 0, 1), "",
       {{"integral", 9.999999999999999e+299}}},
      {"a layer no double keeps, off the middle",
       over_rectangle("sqrt(1 + 4*x^2 + 4*y^2)", -1e150, 3e150, 0, 1e-150), "", {{"integral", 1e151}}},
      // Mapped, a unit off in its 15th digit (the sides are the doubles
      // nearest -1e60 and 3e60).
      {"a layer no double keeps, 1e-60 of the side", over_rectangle("sqrt(1 + x^2)", -1e60, 3e60, 0, 1), "",
       {{"integral", 4.9999999999999996e+120}}},
      // Thinner than a double sees, but not past 1e-50 of the side: mapped,
      // where the rules as typed showed 2.5000000000000004.
      {"a layer no double keeps, 1e-12 of the side", over_rectangle("sqrt(1e-24 + x^2)", -1, 2, 0, 1), "",
       {{"integral", 2.5}}},
      {"a log's layer too thin for its pieces (-3.9999999999999982 as typed)",
       over_rectangle("log(1e-300 + y^2)", 0, 1, -1, 1),
       "the integral did not settle numerically: the integrand bends within a layer far thinner than the domain, "
       "which the rules step over and which cannot be mapped away",
       {}},
      {"a layer whose middle line crosses a rectangle's corners",
       over_rectangle("sqrt(1e-10 + (x - y)^2)", 0, 1, 0, 1), "", {{"integral", 0.33333333450394126}}},
      // Along a line across the axes, cut there: each piece's layer on a
      // face. Refused before, as the map of either axis took the other's.
      {"a layer along the diagonal, times a smooth factor", over_rectangle("sqrt((x - y)^2 + 1e-12)*exp(x)", 0, 1, 0, 1),
       "", {{"integral", 0.5774227427126153}}},
      {"a layer along a line off the corners", over_rectangle("sqrt((x - 2*y + 0.3)^2 + 1e-12)*exp(x)", 0, 1, 0, 1), "",
       {{"integral", 0.9392608764443594}}},
      {"a log's layer along the diagonal", over_rectangle("log((x - y)^2 + 1e-12)", 0, 1, 0, 1), "",
       {{"integral", -2.999993716845324}}},
      // Its pieces meet the line at opposite faces: mirror points of the
      // two sides, which cancel here, are never taken together.
      {"an odd layer times x over a square", over_rectangle("(x - y)*sqrt((x - y)^2 + 1e-12)*x", 0, 1, 0, 1), "",
       {{"integral", 0.05000000000008333}}},
      {"a layer a hundredth of the square thick along its diagonal",
       over_rectangle("sqrt((x - y)^2 + 1e-4)*exp(x)", 0, 1, 0, 1), "", {{"integral", 0.5782461250466729}}},
      {"a layer along a plane across a box",
       run("triple_integral_box", {{"f", txt("sqrt((x + y + z - 1.5)^2 + 1e-12)")}, {"x0", num(0)}, {"x1", num(1)},
                                   {"y0", num(0)}, {"y1", num(1)}, {"z0", num(0)}, {"z1", num(1)}}),
       "", {{"integral", 0.40625000001084755}}},
      {"a layer along a line across a box, times z", box("sqrt((x - y)^2 + 1e-12)*z", 1), "",
       {{"integral", 0.166666666673671}}},
      // So thin that only its core departs from the limit to a digit: the
      // limit cut at the middle, and the departure mapped over the core.
      {"a layer whose core alone departs from its limit",
       over_rectangle("sqrt(1e-30 + x^2)*exp(-5*x^2)*y", -2, 2, 0, 1), "", {{"integral", 0.09999999979388464}}},
  });
}

// An exact 0 by the domain's symmetry comes before a layer's map or cut,
// in the procedure and its check: the map's pieces would leave it to the
// rules' rounding (their check refused the 0 they showed). Terms 0 by it
// beside others are left out too, which the map then need not take. The
// check passes the 0 and not 1e-8 beside it.
TEST(MultivariableIntegrals, ExactZerosBySymmetryComeBeforeALayersMap) {
  auto rectangle = [](const char* f, double a, double b) {
    return Inputs{{"f", txt(f)}, {"a", num(a)}, {"b", num(b)}, {"c", num(a)}, {"d", num(b)}};
  };
  auto cube = [](const char* f, double z1) {
    return Inputs{{"f", txt(f)}, {"x0", num(0)}, {"x1", num(1)}, {"y0", num(0)},
                  {"y1", num(1)}, {"z0", num(0)}, {"z1", num(z1)}};
  };
  const struct {
    const char* key;
    Inputs inputs;
    double value;
  } cases[] = {
      {"double_integral_rectangle", rectangle("(x - y)*sqrt((x - y)^2 + 1e-12)", 0, 1), 0.0},
      {"double_integral_rectangle", rectangle("(x - y)*sqrt(x^2 - 2*x*y + y^2 + 1e-30)*exp(x + y)", -1, 1), 0.0},
      {"double_integral_rectangle", rectangle("(x - y)^3/sqrt((x - y)^2 + 1e-10)", 0.25, 0.75), 0.0},
      {"double_integral_rectangle", rectangle("(x - 0.5)*sqrt((x - 0.5)^2 + 1e-12)*exp(y)", 0, 1), 0.0},
      {"double_integral_rectangle", rectangle("x*y + (x - y)*sqrt((x - y)^2 + 1e-12)", 0, 2), 4.0},
      {"double_integral_rectangle", rectangle("x + y + (x - y)/sqrt((x - y)^2 + 1e-16)", 0, 1), 1.0},
      {"triple_integral_box", cube("(x - y)*sqrt((x - y)^2 + 1e-12) + z", 1), 0.5},
      {"triple_integral_box", cube("(x - z)*sqrt((x - z)^2 + 1e-20)*y", 1), 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + std::get<std::string>(c.inputs[0].second.v));
    const NativeOutcome out = run(c.key, c.inputs);
    ASSERT_TRUE(accepted(out));
    EXPECT_EQ(number(out, "integral"), c.value);
  }
  // The checks, on the values as shown and 1e-8 beside them.
  auto flt = [](double v) { return PyObj::flt(v); };
  auto square = [&](const char* f, double a, double b) {
    return PyInputs{{"f", py_str_new(f)}, {"a", flt(a)}, {"b", flt(b)}, {"c", flt(a)}, {"d", flt(b)}};
  };
  const PyInputs unit_cube = {{"f", py_str_new("(x - y)*sqrt((x - y)^2 + 1e-12) + z")},
                              {"x0", flt(0)}, {"x1", flt(1)}, {"y0", flt(0)}, {"y1", flt(1)}, {"z0", flt(0)}, {"z1", flt(1)}};
  const struct {
    const char* key;
    PyInputs inputs;
    double value;
  } checked[] = {
      {"double_integral_rectangle", square("(x - y)*sqrt((x - y)^2 + 1e-12)", 0, 1), 0.0},
      {"double_integral_rectangle", square("x*y + (x - y)*sqrt((x - y)^2 + 1e-12)", 0, 2), 4.0},
      {"triple_integral_box", unit_cube, 0.5},
  };
  for (const auto& c : checked) {
    SCOPED_TRACE(std::string(c.key) + " " + str_of(c.inputs[0].second));
    std::vector<std::pair<PyObj, PyObj>> in;
    for (const auto& [name, value] : c.inputs) in.emplace_back(py_str_new(name), value);
    const PyObj inputs = py_dict_new(std::move(in));
    const ProcedureEntry* row = find_procedure_entry(c.key);
    ASSERT_TRUE(row && row->verify);
    EXPECT_LE(residual(row->verify(inputs, dict({{"integral", flt(c.value)}}))), kAcceptResidual);
    const double beside = c.value + 1e-8 * std::max(1.0, std::fabs(c.value));
    EXPECT_GT(residual(row->verify(inputs, dict({{"integral", flt(beside)}}))), kAcceptResidual);
  }
}

// A surface whose area element bends within a layer so thin that only a
// core about its middle departs from the element's limit, smooth through
// it, takes its own road over the limit, and the departure, settled apart,
// moves the last digit: the limit alone showed 603.2254133032317 for the
// first row and 94.94924059859775 for the second; the side mapped whole ran
// the first to the ceiling, took 7 M steps for the second, and showed
// 41.17062028673187 for the third. Each reference is mpmath's at 30 to 40
// digits, with the layer. A layer mapped whole whose last digit the pass
// leaves open is refused, not shown some units off.
TEST(MultivariableIntegrals, SurfacesOverALayerNoRuleSeesShowTheirNearestDouble) {
  expect_nearest({
      {"surface_area_graph",
       {{"f", "5.5*sqrt(1e-30 + x^2)*(x^2 + y^3)"}, {"a", "-2"}, {"b", "2"}, {"c", "-2"}, {"d", "2"}},
       {"surface_area"}, "603.22541330323161859298774"},
      {"surface_area_graph",
       {{"f", "sqrt(1e-30 + x^2)*(x^2 + y^2)"}, {"a", "-2"}, {"b", "2"}, {"c", "-2"}, {"d", "2"}},
       {"surface_area"}, "94.949240598597741397381"},
      {"surface_area_graph",
       {{"f", "sqrt(1e-40 + x^2)*(x + y^2)"}, {"a", "-1"}, {"b", "2"}, {"c", "-2"}, {"d", "2"}},
       {"surface_area"}, "41.170620286732157248617"},
      {"surface_area_graph",
       {{"f", "2*sqrt(1e-34 + x^2)*(cos(y) + x)"}, {"a", "-1"}, {"b", "1"}, {"c", "0"}, {"d", "2"}},
       {"surface_area"}, "10.61918393455972423259"},
      {"surface_area_graph",
       {{"f", "sqrt(1e-44 + x^2)*(x*y + 1)"}, {"a", "-0.5"}, {"b", "1.5"}, {"c", "0"}, {"d", "1"}},
       {"surface_area"}, "3.988102280179086"},
  });
  // Thicker, the layer is mapped whole, and its element turns within c / 44
  // of x = 0, which the pieces in s close in on too slowly to settle the
  // last digit: refused, where 603.2253266938073 was shown for
  // 603.22532669380845992.
  expect_refusal(run("surface_area_graph", {{"f", txt("5.5*sqrt(1e-12 + x^2)*(x^2 + y^3)")}, {"a", num(-2)},
                                            {"b", num(2)}, {"c", num(-2)}, {"d", num(2)}}),
                 "the integral did not settle numerically (singular or strongly oscillating integrand)");
}

// The checks judge through the layer as the procedures took it: the value
// passes, and the value moved by a part in 10^7 does not, over a region,
// a rectangle and a box (at 1e4 the rules over the region as typed did not
// settle at all); nor by a part in 10^8, over the pieces cut along a line
// or a plane across the axes, and beside a layer's limit.
TEST(MultivariableIntegrals, ChecksSeeTheBendsWithinAThinLayer) {
  struct Case {
    const char* key;
    PyInputs inputs;
    double right;
    const char* output = "integral";
    double nudge = 1e-7;
  };
  auto rectangle = [](const char* f, double a, double b, double c, double d) {
    return PyInputs{{"f", py_str_new(f)}, {"a", PyObj::flt(a)}, {"b", PyObj::flt(b)}, {"c", PyObj::flt(c)},
                    {"d", PyObj::flt(d)}};
  };
  const Case cases[] = {
      {"double_integral_region",
       {{"f", py_str_new("sqrt(1 + x^2 + y^2)")}, {"a", PyObj::flt(1e4)}, {"b", PyObj::flt(1e4 + 1)},
        {"g1", py_str_new("x")}, {"g2", py_str_new("x^2")}},
       5001000505443066.0},
      {"double_integral_rectangle",
       {{"f", py_str_new("sqrt(1 + y^2)")}, {"a", PyObj::flt(0)}, {"b", PyObj::flt(1)}, {"c", PyObj::flt(0)},
        {"d", PyObj::flt(1e6)}},
       500000000007.50433},
      {"triple_integral_box",
       {{"f", py_str_new("sqrt(1 + z^2)")}, {"x0", PyObj::flt(0)}, {"x1", PyObj::flt(1)}, {"y0", PyObj::flt(0)},
        {"y1", PyObj::flt(1)}, {"z0", PyObj::flt(0)}, {"z1", PyObj::flt(1e6)}},
       500000000007.50433},
      // Cut along a line across the axes, and a plane across a box.
      {"double_integral_rectangle", rectangle("sqrt((x - y)^2 + 1e-12)*exp(x)", 0, 1, 0, 1), 0.5774227427126153,
       "integral", 1e-8},
      {"double_integral_rectangle", rectangle("sqrt((x - 2*y + 0.3)^2 + 1e-12)*exp(x)", 0, 1, 0, 1),
       0.9392608764443594, "integral", 1e-8},
      {"triple_integral_box",
       {{"f", py_str_new("sqrt((x + y + z - 1.5)^2 + 1e-12)")}, {"x0", PyObj::flt(0)}, {"x1", PyObj::flt(1)},
        {"y0", PyObj::flt(0)}, {"y1", PyObj::flt(1)}, {"z0", PyObj::flt(0)}, {"z1", PyObj::flt(1)}},
       0.40625000001084755, "integral", 1e-8},
      // A layer's limit and its departure.
      {"double_integral_rectangle", rectangle("sqrt(1e-30 + x^2)*exp(-5*x^2)*y", -2, 2, 0, 1), 0.09999999979388464,
       "integral", 1e-8},
      {"surface_area_graph", rectangle("sqrt(1e-30 + x^2)*(x^2 + y^2)", -2, 2, -2, 2), 94.94924059859774,
       "surface_area", 1e-8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + str_of(c.inputs[0].second));
    const Judged j = judge(c.key, c.inputs, c.output, 1 + c.nudge);
    EXPECT_EQ(j.value, c.right);
    EXPECT_LE(j.residual, kAcceptResidual);
    EXPECT_GT(j.nudged, kAcceptResidual);
  }
}

// A line that crosses a curve more often than its samples see (y = 1 and
// 1 + sin(200 x)/1000, some 640 times over [0, 10]) leaves a slice whose
// sign the balls do not hold, which is refused in words that say so.
TEST(MultivariableIntegrals, RegionsWhoseLineCrossingsCannotBePlacedAreRefused) {
  expect_outcomes({
      {"a line crossing a wavy curve", over_region("sqrt((y - 1)^2)", 0, 10, "0", "1 + sin(200*x)/1000"),
       "the integral did not settle numerically: the integrand is kinked along a line inside the region whose "
       "crossings with the curves cannot all be placed",
       {}},
  });
}

// A kink the samples cannot place (|sin(30 x)| turns sign some 95 times
// over [0, 10], between samples too) is refused in words: a slice that a
// missed zero crosses changes its sign inside, which the balls over it show.
TEST(MultivariableIntegrals, RegionsWhoseKinksCannotBePlacedAreRefused) {
  expect_outcomes({
      {"a curve kinked too often", over_region("1", 0, 10, "0", "sqrt(sin(30*x)^2)"),
       "the integrand kinks along x at places that cannot all be found (an absolute value or a root whose "
       "argument turns sign too often)",
       {}},
  });
}

// A polynomial f between polynomial curves is a polynomial over the strip,
// integrated exactly and rounded once, whatever its ends; the rules in
// doubles were a unit off (16.200000000000003, 0.024999999999999998). A
// smooth region's value is the nearest double of its integral over the
// strip with the ends as typed, as a rectangle's is (mpmath, 40 digits).
TEST(MultivariableIntegrals, RegionsShowTheNearestDoubleOfTheirValue) {
  expect_outcomes({
      {"x y^2 under x", over_region("x*y^2", 0, 3, "0", "x"), "", {{"integral", 16.2}}},
      {"x y^2 between x^2 and x", over_region("x*y^2", 0, 1, "x^2", "x"), "", {{"integral", 0.025}}},
      {"between two parabolas", over_region("1", -1, 1, "x^2 - 1", "1 - x^2"), "", {{"integral", 2.6666666666666665}}},
      {"x y + 1 between x^2 - 7 and x + 5", over_region("x*y + 1", -2, 3, "x^2 - 7", "x + 5"), "", {{"integral", 145.625}}},
      {"y^2 up to x + 0.5", over_typed_region("y^2", "0", "1.1", "x^2", "x + 0.5"), "",
       {{"integral", 0.44812894761904765}}},
      {"exp(x) under x", over_typed_region("exp(x)", "0", "1.5", "0", "x"), "", {{"integral", 3.2408445351690323}}},
      {"sin(x + y) under x^2", over_region("sin(x + y)", 0, 3, "0", "x^2"), "", {{"integral", -0.04829580159642816}}},
      {"exp(x y) between x^2 and 2x", over_region("exp(x*y)", 0, 2, "x^2", "2*x"), "", {{"integral", 72.95387372137616}}},
      {"cos(x) y between sin(x) and 1 + x", over_typed_region("cos(x)*y", "0", "1.2", "sin(x)", "1 + x"), "",
       {{"integral", 0.9857393243722878}}},
      {"a root on a curve", over_region("x^2*y", 0, 1, "x^3", "sqrt(x)"), "", {{"integral", 0.06944444444444445}}},
  });
}

// Where the checks' reference is near the bottom of the doubles they judge
// against the same rule in big floats: the value passes, one nudged by 1e-8
// does not; below the normal doubles only the nearest double of 1.6737e-322
// passes, not its neighbours nor 0.
TEST(MultivariableUnderflow, ChecksJudgeBelowTheDoublesInBigFloats) {
  auto txtv = [](const char* s) { return py_str_new(s); };
  auto flt = [](double v) { return PyObj::flt(v); };
  const PyInputs rect350 = {{"f", txtv("exp(-x-y)")}, {"a", flt(350)}, {"b", flt(351)}, {"c", flt(350)}, {"d", flt(351)}};
  const PyInputs box233 = {{"f", txtv("exp(-x-y-z)")}, {"x0", flt(233)}, {"x1", flt(234)}, {"y0", flt(233)},
                           {"y1", flt(234)}, {"z0", flt(233)}, {"z1", flt(234)}};
  const PyInputs region350 = {{"f", txtv("exp(-x-y)")}, {"a", flt(350)}, {"b", flt(351)}, {"g1", txtv("350")},
                              {"g2", txtv("351")}};
  const PyInputs half370 = {{"f", txtv("x*exp(-y)")}, {"a", flt(0)}, {"b", flt(1)}, {"c", flt(370)}, {"d", flt(371)}};
  const PyInputs green700 = {{"P", txtv("0")}, {"Q", txtv("x*exp(-y)")}, {"a", flt(0)}, {"b", flt(1)}, {"c", flt(700)},
                             {"d", flt(701)}};
  const struct {
    const char* key;
    const PyInputs& inputs;
    const char* output;
  } rows[] = {
      {"double_integral_rectangle", rect350, "integral"},
      {"double_integral_rectangle", half370, "integral"},
      {"double_integral_region", region350, "integral"},
      {"triple_integral_box", box233, "integral"},
      {"greens_theorem", green700, "double_integral"},
      {"greens_theorem", green700, "circulation"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.key) + " " + r.output);
    const Judged j = judge(r.key, r.inputs, r.output, 1 + 1e-8);
    EXPECT_LE(j.residual, kAcceptResidual);
    EXPECT_GT(j.nudged, kAcceptResidual);
  }
  PyObj rect370 = dict({{"f", txtv("exp(-x-y)")}, {"a", flt(370)}, {"b", flt(371)}, {"c", flt(370)}, {"d", flt(371)}});
  EXPECT_LE(residual(residual_double_integral_rectangle(rect370, dict({{"integral", flt(1.7e-322)}}))), kAcceptResidual);
  for (double shown : {1.63e-322, 1.73e-322, 0.0}) {
    SCOPED_TRACE(shown);
    EXPECT_GT(residual(residual_double_integral_rectangle(rect370, dict({{"integral", flt(shown)}}))), kAcceptResidual);
  }
}

// A box whose bounds no double holds (0.1 to 0.7) is integrated exactly
// between their shortest decimals; its check judges the value as shown,
// against the integrand moved onto [0, 1]^3 times the box's volume. Below
// the normal doubles that value is right to half a unit of their last
// place, and only it passes, not its neighbours: divided by the volume
// (0.06) the check once read the right value as off by more. Values: the
// exact rationals 3e-323 and 6e-322 to their nearest doubles (MPFR).
TEST(MultivariableUnderflow, BoxesBetweenDecimalBoundsJudgeTheValueShown) {
  const Inputs bounds = {{"x0", num(0.1)}, {"x1", num(0.7)}, {"y0", num(0.2)},
                         {"y1", num(0.3)}, {"z0", num(0)},   {"z1", num(1)}};
  auto with = [&](Inputs fields) {
    fields.insert(fields.end(), bounds.begin(), bounds.end());
    return fields;
  };
  expect_outcomes({
      {"1e-320 x y z", run("triple_integral_box", with({{"f", txt("1e-320*x*y*z")}})), "",
       {{"integral", 2.9643938750474793e-323}}},
      {"x y + 1e-320 - x y", run("triple_integral_box", with({{"f", txt("x*y + 1e-320 - x*y")}})), "",
       {{"integral", 5.9781943146790832e-322}}},
      {"flux of (x + 1e-320 x, -y, 0)",
       run("divergence_theorem_box", with({{"P", txt("x + 1e-320*x")}, {"Q", txt("-y")}, {"R", txt("0")}})), "",
       {{"flux", 5.9781943146790832e-322}}},
  });
  PyObj box = dict({{"f", py_str_new("1e-320*x*y*z")}, {"x0", PyObj::flt(0.1)}, {"x1", PyObj::flt(0.7)},
                    {"y0", PyObj::flt(0.2)}, {"y1", PyObj::flt(0.3)}, {"z0", PyObj::flt(0)}, {"z1", PyObj::flt(1)}});
  const double unit = 0x1p-1074;
  for (const double shown : {2.9643938750474793e-323 - unit, 2.9643938750474793e-323 + unit, 0.0}) {
    SCOPED_TRACE(shown);
    EXPECT_GT(residual(residual_triple_integral_box(box, dict({{"integral", PyObj::flt(shown)}}))), kAcceptResidual);
  }
}

// Near the top of the doubles the rules of f^2, or f itself at some nodes,
// pass the largest double though the integral is a double: the rules run
// again in big floats and answer the nearest double, or refuse the integral
// that passes the doubles itself, never as singular or oscillating. Values
// from their closed forms (mpmath at 50 digits).
TEST(MultivariableOverflow, MultipleIntegralsNearTheTopOfTheDoubles) {
  const Inputs exp_xy = {{"f", txt("exp(x + y)")}};
  const Inputs exp_xyz = {{"f", txt("exp(x + y + z)")}};
  const Inputs flux_of_exp = {{"P", txt("exp(x + y + z)")}, {"Q", txt("0")}, {"R", txt("0")}};
  const Inputs green_exp = {{"P", txt("0")}, {"Q", txt("exp(x + y)")}};
  const std::string large = " is too large for double precision";
  // Each value the nearest double.
  expect_outcomes({
      // (e^346 - e^345)^2; f^2 passes the doubles.
      {"rectangle at 345", square("double_integral_rectangle", exp_xy, 345, 346, 345, 346), "",
       {{"integral", 1.3595065608564402e300}}},
      // (e^355 - e^354)^2: f itself passes the doubles past x + y = 709.78.
      {"rectangle at 354", square("double_integral_rectangle", exp_xy, 354, 355, 354, 355), "",
       {{"integral", 8.926515882783221e307}}},
      {"rectangle at 355", square("double_integral_rectangle", exp_xy, 355, 356, 355, 356), "the integral" + large, {}},
      {"rectangle, f^2 of 1e600", square("double_integral_rectangle", {{"f", txt("1e300*x*y")}}, 0, 1, 0, 1), "",
       {{"integral", 2.5e299}}},
      // (Ei(720) - gamma - log 720) / 720: steep, past the check's order 32.
      {"rectangle, e^(720 x y)", square("double_integral_rectangle", {{"f", txt("exp(720*x*y)")}}, 0, 1, 0, 1), "",
       {{"integral", 9.50531308032483e306}}},
      // (e^692 - e^690) / 4.
      {"rectangle, x e^(2y)", square("double_integral_rectangle", {{"f", txt("x*exp(2*y)")}}, 0, 1, 345, 346), "",
       {{"integral", 7.354772158413473e299}}},
      // (e - 1) (e^692 - e^690) / 2 over x <= y <= x + 1.
      {"region", run("double_integral_region", {{"f", txt("exp(x + y)")}, {"a", num(345)}, {"b", num(346)},
                                                {"g1", txt("x")}, {"g2", txt("x + 1")}}),
       "", {{"integral", 2.5275142704516763e300}}},
      // (e^231 - e^230)^3 and (e^237 - e^236)^3.
      {"box at 230", cube("triple_integral_box", exp_xyz, 230, 231), "", {{"integral", 2.3360154191904723e300}}},
      {"box at 236", cube("triple_integral_box", exp_xyz, 236, 237), "", {{"integral", 1.5338270032837461e308}}},
      {"box at 237", cube("triple_integral_box", exp_xyz, 237, 238), "the integral" + large, {}},
      {"flux at 230", cube("divergence_theorem_box", flux_of_exp, 230, 231), "", {{"flux", 2.3360154191904723e300}}},
      // 2x + 2y + 2z over [-1e300, 1e300]^3 is 0 of parts near 1e900, which
      // the box's symmetry shows exactly; a rule's rounding there is not 0.
      {"flux 0 over a box 2e300 wide",
       cube("divergence_theorem_box", {{"P", txt("x^2")}, {"Q", txt("y^2")}, {"R", txt("z^2")}}, -1e300, 1e300), "",
       {{"flux", 0.0}}},
      // Parts near 1e400 whose odd halves cancel about the box's middle: x y
      // z + 1 is 8 h^3 of h = 1e100 (the exact path, between the decimals);
      // the divergence of (x^2 + y, y, z) is 2x + 2, 16 h^3; exp(x/1e100) +
      // x y z between the doubles, 8 h^3 sinh(1) with h the double 1e100.
      {"x y z + 1 over a box 2e100 wide", cube("triple_integral_box", {{"f", txt("x*y*z + 1")}}, -1e100, 1e100), "",
       {{"integral", 8e300}}},
      {"flux of (x^2 + y, y, z) over a box 2e100 wide",
       cube("divergence_theorem_box", {{"P", txt("x^2 + y")}, {"Q", txt("y")}, {"R", txt("z")}}, -1e100, 1e100), "",
       {{"flux", 1.6e301}}},
      {"exp(x/1e100) + x y z, by cubature",
       cube("triple_integral_box", {{"f", txt("exp(x/1e100) + x*y*z")}}, -1e100, 1e100), "",
       {{"integral", 9.401609549150413e300}}},
      {"x y z + 1 over a box 2e200 wide", cube("triple_integral_box", {{"f", txt("x*y*z + 1")}}, -1e200, 1e200),
       "the integral" + large, {}},
      // The same over rectangles, between the doubles: x y + 1 is 4 h^2,
      // where the doubles' rules read 0 from h = 1e10 on (and 4e20 less
      // 7.7e11 for x + y + 1); exp(x/1e150) + x y is 4 h^2 sinh(1).
      {"x y + 1 over a rectangle 2e10 wide",
       square("double_integral_rectangle", {{"f", txt("x*y + 1")}}, -1e10, 1e10, -1e10, 1e10), "",
       {{"integral", 4e20}}},
      {"x + y + 1 over a rectangle 2e10 wide",
       square("double_integral_rectangle", {{"f", txt("x + y + 1")}}, -1e10, 1e10, -1e10, 1e10), "",
       {{"integral", 4e20}}},
      {"x y + 1 over a rectangle 2e150 wide",
       square("double_integral_rectangle", {{"f", txt("x*y + 1")}}, -1e150, 1e150, -1e150, 1e150), "",
       {{"integral", 3.9999999999999996e300}}},
      {"x y over a rectangle 2e150 wide",
       square("double_integral_rectangle", {{"f", txt("x*y")}}, -1e150, 1e150, -1e150, 1e150), "", {{"integral", 0.0}}},
      {"exp(x/1e150) + x y", square("double_integral_rectangle", {{"f", txt("exp(x/1e150) + x*y")}}, -1e150, 1e150,
                                    -1e150, 1e150),
       "", {{"integral", 4.7008047745752057e300}}},
      {"x y + 1 over a rectangle 2e200 wide",
       square("double_integral_rectangle", {{"f", txt("x*y + 1")}}, -1e200, 1e200, -1e200, 1e200),
       "the integral" + large, {}},
      // A region is folded as the strip it maps onto: x y + 1 between
      // y = -1e10 and 1e10, and y between -x^2 and x^2, whose 0 the fold
      // shows exactly.
      {"region, x y + 1 2e10 wide",
       run("double_integral_region", {{"f", txt("x*y + 1")}, {"a", num(-1e10)}, {"b", num(1e10)},
                                      {"g1", txt("-1e10")}, {"g2", txt("1e10")}}),
       "", {{"integral", 4e20}}},
      {"region, y between -x^2 and x^2",
       run("double_integral_region",
           {{"f", txt("y")}, {"a", num(0)}, {"b", num(1)}, {"g1", txt("-x^2")}, {"g2", txt("x^2")}}),
       "", {{"integral", 0.0}}},
      // Green's theorem with the curl x y + 1: its double integral too.
      {"Green, curl x y + 1 over a rectangle 2e10 wide",
       square("greens_theorem", {{"P", txt("0")}, {"Q", txt("x^2*y/2 + x")}}, -1e10, 1e10, -1e10, 1e10), "",
       {{"circulation", 4e20}, {"double_integral", 4e20}}},
      // (231 e^231 - 230 e^230)(e^231 - e^230)^2, the divergence (1 + x) e^(x + y + z).
      {"flux of x e^(x + y + z)",
       cube("divergence_theorem_box", {{"P", txt("x*exp(x + y + z)")}, {"Q", txt("0")}, {"R", txt("0")}}, 230, 231),
       "", {{"flux", 5.409790683938555e302}}},
      // The area element sqrt(1 + 2 e^(2(x + y))) over [345, 346]^2, by mpmath.
      {"surface at 345", square("surface_area_graph", exp_xy, 345, 346, 345, 346), "",
       {{"surface_area", 1.9226326164983812e300}}},
      // sqrt(2) (e^170 - 1)^2 / 170 to far below its last digit: too large for
      // an absolute tolerance of 1e-12, not for the doubles.
      {"steep surface", square("surface_area_graph", {{"f", txt("exp(170*x + 170*y)")}}, 0, 1, 0, 1), "",
       {{"surface_area", 3.8035569526580235e145}}},
      {"Green at 354", square("greens_theorem", green_exp, 354, 355, 354, 355), "",
       {{"circulation", 8.926515882783221e307}, {"double_integral", 8.926515882783221e307}}},
      {"Green at 355", square("greens_theorem", green_exp, 355, 356, 355, 356), "the double integral" + large, {}},
  });
}

// The checks judge there in big floats too, at higher orders where their
// own does not resolve the integrand: the value passes, one nudged by 1e-8
// does not.
TEST(MultivariableOverflow, ChecksJudgeNearTheTopOfTheDoublesInBigFloats) {
  auto txtv = [](const char* s) { return py_str_new(s); };
  auto flt = [](double v) { return PyObj::flt(v); };
  const PyInputs rect = {{"f", txtv("exp(x + y)")}, {"a", flt(354)}, {"b", flt(355)}, {"c", flt(354)}, {"d", flt(355)}};
  const PyInputs steep = {{"f", txtv("exp(720*x*y)")}, {"a", flt(0)}, {"b", flt(1)}, {"c", flt(0)}, {"d", flt(1)}};
  const PyInputs region = {{"f", txtv("exp(x + y)")}, {"a", flt(345)}, {"b", flt(346)}, {"g1", txtv("x")},
                           {"g2", txtv("x + 1")}};
  const PyInputs box = {{"f", txtv("exp(x + y + z)")}, {"x0", flt(236)}, {"x1", flt(237)}, {"y0", flt(236)},
                        {"y1", flt(237)}, {"z0", flt(236)}, {"z1", flt(237)}};
  const PyInputs surface = {{"f", txtv("exp(x + y)")}, {"a", flt(345)}, {"b", flt(346)}, {"c", flt(345)}, {"d", flt(346)}};
  const PyInputs green = {{"P", txtv("0")}, {"Q", txtv("exp(x + y)")}, {"a", flt(354)}, {"b", flt(355)}, {"c", flt(354)},
                          {"d", flt(355)}};
  const struct {
    const char* key;
    const PyInputs& inputs;
    const char* output;
  } rows[] = {
      {"double_integral_rectangle", rect, "integral"}, {"double_integral_rectangle", steep, "integral"},
      {"double_integral_region", region, "integral"},
      {"triple_integral_box", box, "integral"},        {"surface_area_graph", surface, "surface_area"},
      {"greens_theorem", green, "double_integral"},    {"greens_theorem", green, "circulation"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.key) + " " + r.output);
    const Judged j = judge(r.key, r.inputs, r.output, 1 + 1e-8);
    EXPECT_LE(j.residual, kAcceptResidual);
    EXPECT_GT(j.nudged, kAcceptResidual);
  }
}

namespace {

// A capability's inputs, the output compared, its value, and the check
// that judges it.
using Verify = PyResult (*)(const PyObj&, const PyObj&);
struct CheckedRow {
  const char* key;
  Inputs inputs;
  const char* output;
  double want;
  Verify verify;
};

// The inputs as the check reads them.
PyObj check_inputs(const Inputs& inputs) {
  std::vector<std::pair<const char*, PyObj>> fields;
  for (const auto& [k, v] : inputs) {
    const std::string* text = std::get_if<std::string>(&v.v);
    fields.emplace_back(k, text ? py_str_new(*text) : PyObj::flt(std::get<double>(v.v)));
  }
  return dict(fields);
}

}  // namespace

// Smooth integrands whose complex poles lie close to the domain, and a
// region thinner than the rounding of its curves: no fixed order settles
// them, the same rules on smaller sub-boxes (or over the strip between the
// curves) do. Values by mpmath. An integrand with an infinite derivative
// still refuses. Each check passes the value and rejects it nudged by 1e-8.
TEST(MultivariableIntegrals, SmoothIntegrandsNearAPoleSettleOnSubBoxes) {
  auto box = [](Inputs fields) {
    for (auto [k, v] : {std::pair{"x0", 1.0}, {"x1", 2.0}, {"y0", 0.0}, {"y1", 0.5}, {"z0", -3.0}, {"z1", 3.0}})
      fields.emplace_back(k, num(v));
    return fields;
  };
  auto square = [](const char* f, double a, double b, double c, double d) {
    return Inputs{{"f", txt(f)}, {"a", num(a)}, {"b", num(b)}, {"c", num(c)}, {"d", num(d)}};
  };
  const CheckedRow rows[] = {
      {"double_integral_rectangle", square("1/(1 + x^2 + y^2)", -3, 3, -3, 3), "integral", 7.8671017392945104,
       residual_double_integral_rectangle},
      {"triple_integral_box", box({{"f", txt("1/(1 + x^2 + y^2 + z^2)")}}), "integral", 0.57234962826513723,
       residual_triple_integral_box},
      {"surface_area_graph", square("x^3*y^2 - y", 0, 2, 0, 3), "surface_area", 82.648508551331570,
       residual_surface_area_graph},
      {"double_integral_region",
       {{"f", txt("1")}, {"a", num(0)}, {"b", num(1)}, {"g1", txt("x^3")}, {"g2", txt("x^3 + 1e-8")}},
       "integral",
       1e-8,
       residual_double_integral_region},
      {"divergence_theorem_box", box({{"P", txt("atan(x)")}, {"Q", txt("atan(y)")}, {"R", txt("atan(z)")}}), "flux",
       4.9961830895930177, residual_divergence_theorem_box},
  };
  for (const CheckedRow& r : rows) {
    auto out = run(r.key, r.inputs);
    ASSERT_TRUE(accepted(out)) << r.key;
    EXPECT_NEAR(number(out, r.output), r.want, 1e-13 * r.want) << r.key;
    const PyObj inputs = check_inputs(r.inputs);
    EXPECT_LE(residual(r.verify(inputs, dict({{r.output, PyObj::flt(r.want)}}))), kAcceptResidual) << r.key;
    EXPECT_GT(residual(r.verify(inputs, dict({{r.output, PyObj::flt(r.want * (1 + 1e-8))}}))), kAcceptResidual)
        << r.key;
  }
  const std::string refusal = "the integral did not settle numerically (singular or strongly oscillating integrand)";
  // Oscillating too fast for every level: refused within the subdivision's
  // work, not as a computation too large.
  Inputs wild = box({{"P", txt("sin(300*x*y*z)*exp(x)")}, {"Q", txt("cos(300*x*y*z)*exp(y)")},
                     {"R", txt("atan(300*x*y*z)")}});
  expect_refusal(run("divergence_theorem_box", wild), refusal);
}

// A surface's area, a curl's integral and a flux are integrals over a
// rectangle or a box: where their own orders do not settle they take the
// roads the rectangle or the box takes, and their checks judge such a
// value as the rectangle's or the box's check does. Each value is the
// area element's or curl's integral as the rectangle gives it (references
// by 40-digit quadrature, of one variable or, for the product of sines,
// of two). Each check, within the engine's ceiling, passes the value and
// rejects it nudged by 1e-8; a surface's also on a thread whose last
// request took the own road (the procedure's note of the road it took
// only orders the checks: the curl's own check of a ridge spends the
// ceiling before the rectangle's). Where the rectangle's roads refuse too,
// within their share of the work, the own road's words stand, not the
// ceiling's.
TEST(MultivariableIntegrals, SurfacesCurlsAndFluxesTakeTheRoadsOfTheirRectangleOrBox) {
  auto square = [](const char* f, double a, double b, double c, double d) {
    return Inputs{{"f", txt(f)}, {"a", num(a)}, {"b", num(b)}, {"c", num(c)}, {"d", num(d)}};
  };
  auto within_ceiling = [](auto&& work) {
    WorkLimitGuard ceiling(kSolveWorkCeiling);
    return work();
  };
  auto surface = [&](const char* f, double a, double b, double c, double d) {
    return within_ceiling([&] { return run("surface_area_graph", square(f, a, b, c, d)); });
  };
  auto flux = [&](const char* P, const char* Q, const char* R) {
    Inputs fields = {{"P", txt(P)}, {"Q", txt(Q)}, {"R", txt(R)}};
    for (const char* k : {"x0", "y0", "z0"}) fields.emplace_back(k, num(0));
    for (const char* k : {"x1", "y1", "z1"}) fields.emplace_back(k, num(1));
    return within_ceiling([&] { return run("divergence_theorem_box", fields); });
  };
  // sqrt(pi)/200 erf(100): the curl of x e^(-10^4 (x - y)^2), a ridge
  // along the diagonal whose flanks cancel, which the curl's own rules
  // refuse and the rectangle's, whose rule of the square settles too,
  // answer.
  const double ridge = 0.0088622692545275801365;
  const Inputs ridge_field = {{"P", txt("0")}, {"Q", txt("x*exp(-10000*(x-y)^2)")}, {"a", num(0)}, {"b", num(1)},
                              {"c", num(0)}, {"d", num(1)}};
  expect_outcomes(
      {
          {"the issue's wave", surface("sin(5*x)", 0, 3, 0, 1), "", {{"surface_area", 10.031311897569407341}}},
          {"its area element as a rectangle's integrand", over_rectangle("sqrt(1+25*cos(5*x)^2)", 0, 3, 0, 1), "",
           {{"integral", 10.031311897569407341}}},
          {"the issue's egg box", surface("5*sin(5*x)*cos(5*y)", 0, 1, 0, 1), "",
           {{"surface_area", 16.923061880981703407}}},
          {"a fast small wave", surface("0.5*sin(40*x)", 0, 1, 0, 1), "", {{"surface_area", 12.706157265433743491}}},
          {"a kink rounded 1/50 wide", surface("log(cosh(50*x))", -1, 1, 0, 1), "",
           {{"surface_area", 98.635468322023218295}}},
          // A narrow peak of the slope that the own check left unresolved.
          {"a steep rise", surface("atan(1000*(x-0.41))", 0, 1, 0, 1), "", {{"surface_area", 4.0344635827117817302}}},
          {"a ridge's curl", within_ceiling([&] { return run("greens_theorem", ridge_field); }), "",
           {{"circulation", ridge}, {"double_integral", ridge}}},
          // The same ridge across the other diagonal: the rectangle's rules
          // leave 3e-14 of it open, which the sides do not confirm.
          {"a ridge's curl the sides do not confirm",
           within_ceiling([&] { return greens("0", "x*exp(-10000*(x+y-1)^2)", 0, 1, 0, 1); }),
           "the integral did not settle numerically (singular or strongly oscillating integrand)", {}},
          // A divergence unbounded on a face, in pieces, as before.
          {"a flux in pieces", flux("sqrt(x)", "sqrt(y)", "sqrt(z)"), "", {{"flux", 3}}},
          {"a ridge of slopes", surface("0.5*exp(-1000*(x-y)^2)", 0, 1, 0, 1),
           "the integral did not settle numerically (singular or strongly oscillating integrand)", {}},
      },
      0x1p-50);

  // The checks, each value from the rectangle's roads.
  auto rejected = [](const PyResult& r) { return !r.ok() || !(py_to_float(*r).value() <= kAcceptResidual); };
  const struct {
    const char* key;
    Inputs inputs;
    std::vector<std::pair<const char*, double>> outputs;
    Verify verify;
    bool without_note;
  } checked[] = {
      {"surface_area_graph", square("sin(5*x)", 0, 3, 0, 1), {{"surface_area", 10.031311897569407341}},
       residual_surface_area_graph, true},
      {"surface_area_graph", square("atan(1000*(x-0.41))", 0, 1, 0, 1), {{"surface_area", 4.0344635827117817302}},
       residual_surface_area_graph, true},
      {"greens_theorem", ridge_field, {{"circulation", ridge}, {"double_integral", ridge}}, residual_greens_theorem,
       false},
  };
  for (const auto& c : checked) {
    SCOPED_TRACE(c.key);
    ASSERT_TRUE(accepted(within_ceiling([&] { return run(c.key, c.inputs); })));
    for (bool own_road_last : {false, true}) {
      if (own_road_last && !c.without_note) continue;
      if (own_road_last) {
        ASSERT_TRUE(accepted(surface("x + y", 0, 1, 0, 1)));
      }
      for (double nudge : {1.0, 1 + 1e-8}) {
        std::vector<std::pair<const char*, PyObj>> outputs;
        for (const auto& [name, v] : c.outputs) outputs.emplace_back(name, PyObj::flt(v * nudge));
        const PyResult r = within_ceiling([&] { return c.verify(check_inputs(c.inputs), dict(outputs)); });
        EXPECT_EQ(rejected(r), nudge != 1.0) << own_road_last << " " << nudge;
      }
    }
  }
}

// The steep-step rule holds only where there is a step: the polygons'
// lengths, summed in long doubles, hold the area of a plane over a
// rectangle 1e307 wide, which their sums in doubles passed, refusing it as
// a step. A plane or a gentle surface at any scale is answered (exact
// areas, and 40-digit quadrature of the gentle ones, each on the doubles
// of the bounds); a step at any scale is still refused.
TEST(MultivariableIntegrals, PlanesAndGentleSurfacesAnswerAtEveryScale) {
  auto surface = [](const char* f, double a, double b, double c, double d) {
    return run("surface_area_graph", {{"f", txt(f)}, {"a", num(a)}, {"b", num(b)}, {"c", num(c)}, {"d", num(d)}});
  };
  const std::string step = "the surface has a step too steep for the rules to resolve";
  expect_outcomes(
      {
          {"a plane 1e-300 wide", surface("x + y", 0, 1e-300, 0, 1), "", {{"surface_area", 1.7320508075688773e-300}}},
          {"a plane 1e-150 square", surface("x + y", 0, 1e-150, 0, 1e-150), "",
           {{"surface_area", 1.7320508075688773e-300}}},
          {"a plane 1e154 square", surface("x + y", 0, 1e154, 0, 1e154), "",
           {{"surface_area", 1.7320508075688774e308}}},
          {"a plane 1e307 wide", surface("x + y + 7", 0, 1e307, 0, 1), "",
           {{"surface_area", 1.7320508075688773e307}}},
          {"a plane 2e307 wide", surface("0.5*x + 7", -1e307, 1e307, 2, 5), "",
           {{"surface_area", 6.708203932499369e307}}},
          {"a gentle wave 1e307 long", surface("1e307*sin(x/1e307)", 0, 1e307, 0, 1), "",
           {{"surface_area", 1.3114424982155470e307}}},
          {"a gentle saddle 1e154 square", surface("x*y/1e154", 0, 1e154, 0, 1e154), "",
           {{"surface_area", 1.2807892752734041e308}}},
          {"a gentle saddle 1e-100 square", surface("x*y/1e-100", 0, 1e-100, 0, 1e-100), "",
           {{"surface_area", 1.2807892752734040e-200}}},
          // Its area element's ridge, searched as sech^2, is cut at, and
          // the doubles, which overflow here, leave it to the big floats
          // over the pieces; under the engine's ceiling, whose shares
          // leave those too little, it is refused as a step too steep.
          {"a step 1e307 wide", surface("3e306*tanh(10000*(x/1e307-0.41))", 0, 1e307, 0, 1), "",
           {{"surface_area", 1.5990301284055314251e307}}},
          {"a step 1e-100 wide", surface("3e-101*tanh(10000*(x/1e-100-0.41))", 0, 1e-100, 0, 1), step, {}},
      },
      0x1p-50);
}

// Ordinary integrals whose checks once paid for references they could not
// afford: a value well above the rounding of its parts is judged by the
// plain rules, in a few million steps at most, and an integrand odd under
// the swap of two variables over equal sides (the curl of P = g(y),
// Q = g(x) on a square) is an exact 0, shown and checked as such. Values by
// mpmath at 30 digits. Each check rejects the value nudged by 1e-8, and a 0
// the swap does not make.
// An integrand as typed that has no narrow peak (a polynomial, an entire
// function slow over the box) is not searched for one: over a region the
// search saw x^2 y with sqrt(x) put in for y and cost a quarter more steps
// than the whole request had taken.
TEST(MultivariableIntegrals, IntegrandsWithoutNarrowPeaksAreNotSearched) {
  const struct {
    const char* what;
    const char* key;
    Inputs inputs;
    uint64_t most_steps;
  } rows[] = {
      {"a polynomial between a cubic and a root", "double_integral_region",
       {{"f", txt("x^2*y")}, {"a", num(0)}, {"b", num(1)}, {"g1", txt("x^3")}, {"g2", txt("sqrt(x)")}}, 36'000},
      {"a cosine over the unit square", "double_integral_rectangle",
       // The rules in doubles, and some 35,000 steps of the same rules in big
       // floats that settle the value's last digits.
       {{"f", txt("cos(x+y)")}, {"a", num(0)}, {"b", num(1)}, {"c", num(0)}, {"d", num(1)}}, 70'000},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    const uint64_t before = work_budget().counter;
    EXPECT_TRUE(accepted(run(r.key, r.inputs)));
    EXPECT_LE(work_budget().counter - before, r.most_steps);
  }
}

TEST(MultivariableIntegrals, OrdinaryIntegralsAnswerWithinAFewMillionSteps) {
  auto region = [](const char* f, double a, double b, const char* g1, const char* g2) {
    return Inputs{{"f", txt(f)}, {"a", num(a)}, {"b", num(b)}, {"g1", txt(g1)}, {"g2", txt(g2)}};
  };
  auto on_square = [](Inputs fields, double lo, double hi) {
    for (const char* k : {"a", "c"}) fields.emplace_back(k, num(lo));
    for (const char* k : {"b", "d"}) fields.emplace_back(k, num(hi));
    return fields;
  };
  auto on_box = [](Inputs fields, double lo, double hi, double z0, double z1) {
    for (auto [k, v] : {std::pair{"x0", lo}, {"x1", hi}, {"y0", lo}, {"y1", hi}, {"z0", z0}, {"z1", z1}})
      fields.emplace_back(k, num(v));
    return fields;
  };
  auto green = [&](const char* P, const char* Q, double lo, double hi) {
    return on_square({{"P", txt(P)}, {"Q", txt(Q)}}, lo, hi);
  };
  const char* h_x = "1/(3+cos(1/(2+sin(1/(3+cos(1/(2+sin(x))))))))";
  const char* h_y = "1/(3+cos(1/(2+sin(1/(3+cos(1/(2+sin(y))))))))";
  const char* h_z = "1/(3+cos(1/(2+sin(1/(3+cos(1/(2+sin(z))))))))";
  const CheckedRow rows[] = {
      {"double_integral_region", region("sin(x*y)*exp(x)", 0, 3, "x^2", "x^3+5"), "integral", 3.0786771286902368,
       residual_double_integral_region},
      {"double_integral_region",
       region("x*y", 0.5, 2.5, "0", "exp(sin(exp(sin(exp(sin(exp(sin(exp(sin(exp(sin(exp(sin(x))))))))))))))"),
       "integral", 8.6460531713150828, residual_double_integral_region},
      {"divergence_theorem_box", on_box({{"P", txt(h_x)}, {"Q", txt(h_y)}, {"R", txt(h_z)}}, 0.5, 2.5, 0.5, 2.5),
       "flux", 2.9756827251936265e-05, residual_divergence_theorem_box},
      {"greens_theorem", green("exp(sin(exp(sin(y))))", "exp(sin(exp(sin(x))))", 0.5, 2.5), "double_integral", 0,
       residual_greens_theorem},
      {"greens_theorem", green("1/(2+sin(y))", "1/(2+sin(x))", 0, 3), "double_integral", 0, residual_greens_theorem},
      {"greens_theorem", green("log(2+cos(y))", "log(2+cos(x))", -1, 2), "double_integral", 0,
       residual_greens_theorem},
      {"greens_theorem", green("y*exp(cos(y))", "x*exp(cos(x))", 1, 4), "double_integral", 0,
       residual_greens_theorem},
      {"double_integral_rectangle", on_square({{"f", txt("sin(exp(x)) - sin(exp(y))")}}, 0.5, 2.5), "integral", 0,
       residual_double_integral_rectangle},
      {"divergence_theorem_box", on_box({{"P", txt("atan(exp(x))")}, {"Q", txt("-atan(exp(y))")}, {"R", txt("0")}},
                                        0.5, 2.5, 0, 1),
       "flux", 0, residual_divergence_theorem_box},
  };
  constexpr uint64_t kOrdinarySteps = 3'000'000;
  for (const CheckedRow& r : rows) {
    SCOPED_TRACE(std::string(r.key) + " " + r.output + " " + std::to_string(r.want));
    const uint64_t before = work_budget().counter;
    const NativeOutcome out = run(r.key, r.inputs);
    const uint64_t steps = work_budget().counter - before;
    ASSERT_TRUE(accepted(out));
    EXPECT_NEAR(number(out, r.output), r.want, 1e-15 * std::fabs(r.want));
    EXPECT_LT(steps, kOrdinarySteps);
    const PyObj inputs = check_inputs(r.inputs);
    // Green's theorem shows both outputs, equal here.
    auto outputs = [&](double v) {
      if (std::string_view(r.key) != "greens_theorem") return dict({{r.output, PyObj::flt(v)}});
      return dict({{"circulation", PyObj::flt(v)}, {"double_integral", PyObj::flt(v)}});
    };
    EXPECT_LE(residual(r.verify(inputs, outputs(r.want))), kAcceptResidual);
    const double nudged = r.want == 0 ? 1e-17 : r.want * (1 + 1e-8);
    EXPECT_GT(residual(r.verify(inputs, outputs(nudged))), kAcceptResidual);
  }
  // The swap proves nothing over sides that differ: (g(x) - g(y)) over
  // [0.5, 2.5] x [0.5, 2.6] is not 0, and its 0 is rejected.
  const PyObj lopsided = dict({{"f", py_str_new("sin(exp(x)) - sin(exp(y))")}, {"a", PyObj::flt(0.5)},
                               {"b", PyObj::flt(2.5)}, {"c", PyObj::flt(0.5)}, {"d", PyObj::flt(2.6)}});
  EXPECT_GT(residual(residual_double_integral_rectangle(lopsided, dict({{"integral", PyObj::flt(0.0)}}))),
            kAcceptResidual);
}

// ---- All capabilities ---------------------------------------------------------------

TEST(MultivariableCapabilities, WorkedExamplesSolveInFewStepsAtTheirPrecision) {
  struct Example {
    const char* key;
    Inputs inputs;
  };
  std::vector<Example> examples;
  examples.push_back({"partial_derivative", {{"f", txt("x^2*y + y^3")}, {"var", txt("x")}, {"p", vec({1, 2})}}});
  examples.push_back({"gradient", {{"f", txt("x^2 + y^2")}, {"p", vec({1, 2})}}});
  examples.push_back({"directional_derivative", {{"f", txt("x^2*y")}, {"p", vec({1, 2})}, {"u", vec({3, 4})}}});
  examples.push_back({"tangent_plane", {{"f", txt("x^2 + y^2")}, {"p", vec({1, 2})}}});
  examples.push_back({"laplacian", {{"f", txt("x^2 + y^2")}, {"p", vec({1, 1})}}});
  examples.push_back({"divergence", {{"P", txt("x*y")}, {"Q", txt("y*z")}, {"R", txt("x*z")}, {"p", vec({1, 2, 3})}}});
  examples.push_back({"curl", {{"P", txt("x*y")}, {"Q", txt("y*z")}, {"R", txt("z*x")}, {"p", vec({1, 2, 3})}}});
  examples.push_back({"jacobian_determinant", {{"xu", txt("u*cos(v)")}, {"yv", txt("u*sin(v)")}, {"p", vec({2, 0.5})}}});
  examples.push_back({"hessian_classification", {{"f", txt("x^2 + 3y^2 - 2x")}, {"p", vec({1, 0})}}});
  examples.push_back(
      {"double_integral_rectangle", {{"f", txt("x*y")}, {"a", num(0)}, {"b", num(2)}, {"c", num(0)}, {"d", num(3)}}});
  examples.push_back(
      {"double_integral_region", {{"f", txt("x*y")}, {"a", num(0)}, {"b", num(1)}, {"g1", txt("x^2")}, {"g2", txt("x")}}});
  examples.push_back({"triple_integral_box",
                      {{"f", txt("x*y*z")}, {"x0", num(0)}, {"x1", num(1)}, {"y0", num(0)}, {"y1", num(2)},
                       {"z0", num(0)}, {"z1", num(3)}}});
  examples.push_back(
      {"surface_area_graph", {{"f", txt("x + y")}, {"a", num(0)}, {"b", num(1)}, {"c", num(0)}, {"d", num(1)}}});
  examples.push_back({"greens_theorem",
                      {{"P", txt("-y")}, {"Q", txt("x")}, {"a", num(0)}, {"b", num(1)}, {"c", num(0)}, {"d", num(2)}}});
  examples.push_back({"divergence_theorem_box",
                      {{"P", txt("x^2")}, {"Q", txt("y^2")}, {"R", txt("z^2")}, {"x0", num(0)}, {"x1", num(1)},
                       {"y0", num(0)}, {"y1", num(1)}, {"z0", num(0)}, {"z1", num(1)}}});
  ASSERT_EQ(examples.size(), 15u);
  const uint64_t before = mp_get_prec();
  for (Example& e : examples) {
    // The first run on a thread builds its node tables; count the second.
    (void)run(e.key, e.inputs);
    const uint64_t steps_before = work_budget().counter;
    auto out = run(e.key, e.inputs);
    EXPECT_TRUE(accepted(out)) << e.key;
    // Ten times the most any takes (some 50,000 steps); their times are
    // benchmarked.
    EXPECT_LE(work_budget().counter - steps_before, 500'000u) << e.key;
    EXPECT_EQ(mp_get_prec(), before) << e.key;
  }
  // Refusals and failures inside the checks leave the precision too.
  (void)run("partial_derivative", {{"f", txt("log(x)")}, {"var", txt("x")}, {"p", vec({-1, 2})}});
  (void)run("hessian_classification", {{"f", txt("x^4 + y^4")}, {"p", vec({0, 0})}});
  EXPECT_EQ(residual_jacobian_determinant(dict({{"xu", py_str_new("+*")}, {"yv", py_str_new("u")},
                                                {"p", floats({1, 1})}}),
                                          dict({{"jacobian", PyObj::flt(1)}}))
                .ok(),
            false);
  EXPECT_EQ(mp_get_prec(), before);
}
