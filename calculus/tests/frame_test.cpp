#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <thread>

#include "engine/models.h"
#include "engine/solve_json.h"
#include "handwritten/calculus/calculus.h"
#include "lib/calculus_model.h"
#include "procedures/check.h"
#include "procedures/registry.h"
#include "procedures/series/special_functions.h"
#include "py/work_budget.h"
#include "sym/poly.h"
#include "sym/real_roots.h"

using namespace ko;
using namespace ko::calculus;

namespace {

PyObj dict1(const char* k, PyObj v) { return py_dict_new({{py_str_new(k), std::move(v)}}); }

// Verifications that answer whatever the test put in `planned`.
thread_local PyResult planned = PyObj::flt(0.0);
PyResult planned_verify(const PyObj&, const PyObj&) { return planned; }

TypedInputMap one_input() {
  TypedInputMap m;
  m.emplace("a", TypedInput::number(2.0));
  return m;
}

}  // namespace

TEST(CheckFinisher, ImplementationErrorsAndShapes) {
  auto inputs = one_input();
  auto refusal = finish_with_check(PyErr::value("the interval needs a < b"), inputs, planned_verify);
  EXPECT_EQ(refusal.type, NativeOutcome::Type::Refusal);
  EXPECT_EQ(refusal.message, "the interval needs a < b");
  EXPECT_EQ(finish_with_check(PyErr::type("x"), inputs, planned_verify).type, NativeOutcome::Type::InternalFailure);
  EXPECT_EQ(finish_with_check(py_list_new({}), inputs, planned_verify).type, NativeOutcome::Type::InternalFailure);

  planned = PyObj::flt(0.0);
  auto ok = finish_with_check(dict1("y", PyObj::flt(NAN)), inputs, planned_verify);
  ASSERT_EQ(ok.type, NativeOutcome::Type::Computed);
  ASSERT_EQ(ok.values.size(), 1u);
  EXPECT_EQ(ok.values[0].first, "y");
  EXPECT_TRUE(ok.values[0].second.is_null());
  EXPECT_EQ(ok.check, 0.0);
}

TEST(CheckFinisher, VerificationErrorKindsGiveOneOrNaN) {
  struct Case {
    PyResult verdict;
    double residual;  // NaN: expect NaN
  };
  Case cases[] = {
      {PyErr::value("v"), 1.0},          {PyErr::zero_division(), 1.0},
      {PyErr::overflow(), 1.0},          {PyErr::type("t"), 1.0},
      {PyErr::key("'k'"), 1.0},          {PyErr::other("TypeError"), 1.0},
      {PyErr::index(), NAN},             {PyErr::unsupported("work limit"), NAN},
      {PyErr::other("PolynomialError"), NAN}, {PyObj::flt(NAN), 1.0},
      {py_str_new("0.5"), 0.5},          {py_str_new("abc"), 1.0},
      {PyObj::flt(INFINITY), INFINITY},  {PyObj::integer(0), 0.0},
  };
  auto inputs = one_input();
  for (auto& c : cases) {
    planned = c.verdict;
    auto out = finish_with_check(dict1("y", PyObj::flt(1.0)), inputs, planned_verify);
    ASSERT_EQ(out.type, NativeOutcome::Type::Computed);
    if (std::isnan(c.residual)) EXPECT_TRUE(std::isnan(out.check));
    else EXPECT_EQ(out.check, c.residual);
  }
}

TEST(CheckFinisher, UnsettledReferenceIsARefusalNotAFailedCheck) {
  auto inputs = one_input();
  planned = ko::hw::err_unverified();
  auto out = finish_with_check(dict1("y", PyObj::flt(1.0)), inputs, planned_verify);
  EXPECT_EQ(out.type, NativeOutcome::Type::Refusal);
  EXPECT_EQ(out.message, "the answer could not be verified");
  // A reference at a point that does not settle says so in its own words.
  planned = ko::hw::err_unverified_at_point();
  out = finish_with_check(dict1("y", PyObj::flt(1.0)), inputs, planned_verify);
  EXPECT_EQ(out.type, NativeOutcome::Type::Refusal);
  EXPECT_EQ(out.message, "the value cannot be verified at this point");
  // Any other Value error of a verification stays a failed check.
  planned = PyErr::value("the answer could not be verified!");
  EXPECT_EQ(finish_with_check(dict1("y", PyObj::flt(1.0)), inputs, planned_verify).check, 1.0);
}

TEST(CheckFinisher, SizeBoundsOfTheExactAlgebraAreRefusals) {
  // A polynomial too large for exact roots is a property of the question,
  // in the procedure and in its check alike.
  auto inputs = one_input();
  for (const PyErr& bound : {sym::err_roots_too_large(), sym::err_poly_too_large()}) {
    auto out = finish_with_check(bound, inputs, planned_verify);
    EXPECT_EQ(out.type, NativeOutcome::Type::Refusal);
    EXPECT_EQ(out.message, bound.msg);
    planned = bound;
    auto checked = finish_with_check(dict1("y", PyObj::flt(1.0)), inputs, planned_verify);
    EXPECT_EQ(checked.type, NativeOutcome::Type::Refusal);
    EXPECT_EQ(checked.message, "the answer could not be verified");
  }
  // Other unsupported cases stay internal failures.
  EXPECT_EQ(finish_with_check(PyErr::unsupported("work limit"), inputs, planned_verify).type,
            NativeOutcome::Type::InternalFailure);
}

TEST(CheckFinisher, VerificationSeesFreshInputsDict) {
  auto inputs = one_input();
  auto verify = [](const PyObj& in, const PyObj& out) -> PyResult {
    EXPECT_TRUE(in.is(Kind::Dict));
    EXPECT_EQ(dict_items_of(in).size(), 1u);
    EXPECT_EQ(str_of(dict_items_of(in)[0].first), "a");
    EXPECT_EQ(dict_items_of(in)[0].second.as_float(), 2.0);
    EXPECT_TRUE(out.is(Kind::Dict));
    return PyObj::flt(1e-12);
  };
  auto out = finish_with_check(dict1("y", PyObj::flt(1.0)), inputs, +verify);
  EXPECT_EQ(out.check, 1e-12);
}

TEST(Residuals, RelativeResidualTable) {
  struct Case {
    PyObj got, expected;
    double tol, want;
  };
  Case cases[] = {
      {PyObj::flt(2.0), PyObj::flt(2.0), 1e-12, 0.0},
      {PyObj::flt(101.0), PyObj::flt(100.0), 0.0, 0.01},
      {PyObj::flt(0.5), PyObj::flt(0.0), 0.0, 0.5},
      {PyObj::flt(NAN), PyObj::flt(1.0), 1e-12, 1.0},
      {py_str_new("abc"), PyObj::flt(1.0), 1e-12, 1.0},
      {PyObj::complex(1, 2), PyObj::complex(1, 2), 0.0, 0.0},
      {PyObj::flt(1.0), PyObj::flt(INFINITY), 0.0, 1.0},
      {PyObj::flt(INFINITY), PyObj::flt(1.0), 0.0, INFINITY},
      {py_int_from_bigint(mpz_class(1) << 2000), PyObj::flt(1.0), 0.0, 1.0},
      {PyObj::integer(3), PyObj::integer(3), 0.5, 0.0},
  };
  for (auto& c : cases) {
    auto r = rel_residual(c.got, c.expected, c.tol);
    ASSERT_TRUE(r.ok()) << err_diagnostic(r.err());
    EXPECT_DOUBLE_EQ(r->as_float(), c.want);
  }
}

TEST(Residuals, ScaledResidualAllowsTheRoundingOfLargeParts) {
  struct Case {
    double got, expected, scale, tol, want;
  };
  const Case cases[] = {
      // Parts of size 1e8 cancelling to 0: 1e-8 is their rounding, 1e-3 is not.
      {1e-8, 0.0, 1e8, 0.0, 1e-13},
      {1e-3, 0.0, 1e8, 0.0, 1e-8},
      // Without cancellation the value's own size is the scale, 1 or not:
      // small parts are not judged against 1.
      {101.0, 100.0, 100.0, 0.0, 0.01},
      {1e-20 * (1 + 1e-6), 1e-20, 1e-20, 0.0, 1e-6},
      {1e-20, 1e-20 * (1 + 1e-13), 3e-20, 1e-11, 0.0},
      {0.5, 0.0, 0.0, 0.0, 0.5},
      {2.0, 2.0, 1e9, 1e-12, 0.0},
      {NAN, 1.0, 1.0, 0.0, 1.0},
  };
  for (const Case& c : cases) {
    auto r = scaled_residual(PyObj::flt(c.got), PyObj::flt(c.expected), PyObj::flt(c.scale), c.tol);
    ASSERT_TRUE(r.ok());
    EXPECT_NEAR(r->as_float(), c.want, 1e-6 * c.want) << c.got << " " << c.expected;
  }
}

TEST(Residuals, SettledResidualJudgesSmallValuesInTheirOwnDigits) {
  struct Case {
    double got, expected, tol, want;
  };
  const Case cases[] = {
      // 1e-5 off in its 6th digit: rel_residual would call it 4e-11.
      {9.99996e-6, 1e-5, 0.0, 4e-6},
      {1e-5 * (1 + 1e-8), 1e-5, 1e-9, 9e-9},
      {2.0000001e-20, 2e-20, 0.0, 5e-8},
      {2.0, 2.0, 1e-12, 0.0},
      // An exact zero is judged absolutely: 1e-12 is the most it allows.
      {1e-13, 0.0, 1e-9, 0.0},
      {1e-11, 0.0, 0.0, 1e-8},
      // Down to the smallest normal double a value is judged in its own
      // digits; below it the scale stops shrinking, so subnormal rounding
      // passes.
      {1.0000001e-305, 1e-305, 0.0, 1e-7},
      {5e-320, 4.9e-320, 1e-9, 0.0},
      {NAN, 1.0, 0.0, 1.0},
      {1.0, INFINITY, 0.0, 1.0},
  };
  for (const Case& c : cases) {
    auto r = settled_residual(PyObj::flt(c.got), PyObj::flt(c.expected), c.tol);
    ASSERT_TRUE(r.ok());
    EXPECT_NEAR(r->as_float(), c.want, 1e-6 * c.want) << c.got << " " << c.expected;
  }
  EXPECT_EQ(settled_residual(py_str_new("abc"), PyObj::flt(1.0), 0.0)->as_float(), 1.0);
}

// A value against a reference that holds 60 bits of itself passes only as
// the reference's nearest double: the double beside it fails, on either
// side of a power of two, unless the reference lies within those bits of
// halfway between them, where either passes; below the normal doubles the
// spacing is the subnormals'. Each reference is a double plus powers of
// two, exactly; u is the last place of 1.
TEST(Residuals, LastDigitResidualPassesOnlyTheNearestDouble) {
  const double u = 0x1p-52;
  constexpr long kNone = -2000;
  struct Case {
    double got, base;
    long plus[2];  // exponents of the powers of two added, kNone for none
    bool passes;
  } cases[] = {
      {1.0, 1.0, {kNone, kNone}, true},
      {1.0 + u, 1.0, {kNone, kNone}, false},
      {1.0 - u / 2, 1.0, {kNone, kNone}, false},
      // 1 + u/4: 1 is nearest, 1 + u fails.
      {1.0, 1.0, {-54, kNone}, true},
      {1.0 + u, 1.0, {-54, kNone}, false},
      // 2^-70 past halfway between 1 and 1 + u: within what the reference
      // holds of halfway, both pass.
      {1.0, 1.0, {-53, -70}, true},
      {1.0 + u, 1.0, {-53, -70}, true},
      // Subnormals: half of 2^-1074 is the room.
      {0x1p-1074 * 3, 0x1p-1074 * 3, {kNone, kNone}, true},
      {0x1p-1074 * 4, 0x1p-1074 * 3, {kNone, kNone}, false},
      {-2.8362044582968658e-05, -2.8362044582968658e-05, {kNone, kNone}, true},
      {-2.836204458296839e-05, -2.8362044582968658e-05, {kNone, kNone}, false},
  };
  for (const Case& c : cases) {
    BigFloat reference = BigFloat::from_d(c.base, 2200), part(64);
    for (long e : c.plus)
      if (e != kNone) {
        mpfr_set_ui_2exp(part.get(), 1, e, MPFR_RNDN);
        mpfr_add(reference.get(), reference.get(), part.get(), MPFR_RNDN);
      }
    PyResult r = last_digit_residual(PyObj::flt(c.got), reference, 60);
    ASSERT_TRUE(r.ok());
    if (c.passes) EXPECT_EQ(r->as_float(), 0.0) << c.got;
    else EXPECT_GT(r->as_float(), kAcceptResidual) << c.got;
  }
  EXPECT_EQ(last_digit_residual(PyObj::flt(0.0), BigFloat::from_si(0, 64), 60)->as_float(), 0.0);
  EXPECT_EQ(last_digit_residual(PyObj::flt(1e-300), BigFloat::from_si(0, 64), 60)->as_float(), 1.0);
  EXPECT_EQ(last_digit_residual(PyObj::flt(NAN), BigFloat::from_si(1, 64), 60)->as_float(), 1.0);
}

// An integral is judged in its own digits from 1 up, and below that at
// most absolutely; but never finer than its reference holds, 1e-15 of the
// integral of |f|: a 0 whose reference is 1e282 of noise beside a magnitude
// of 8e300 passes, a value off by 1e-6 of that magnitude does not.
TEST(Residuals, IntegralResidualStopsAtWhatTheReferenceHolds) {
  struct Case {
    double got, expected, magnitude, want;
  };
  const Case cases[] = {
      {100.0, 100.0 * (1 + 1e-11), 100.0, 0.0},
      {101.0, 100.0, 1e4, 0.01 - 1e-10},
      {101.0, 100.0, NAN, 0.01 - 1e-10},
      {1e-11, 0.0, 10.0, 0.0},
      {1e-3, 2e-3, 10.0, 1e-3 - 1e-10},
      {0.0, 1.161731959748268e+282, 8e300, 0.0},
      {8e294, 1.161731959748268e+282, 8e300, 0.1 - 1e-10},
  };
  for (const Case& c : cases) {
    auto r = integral_residual(PyObj::flt(c.got), PyObj::flt(c.expected), c.magnitude, 1e-10);
    ASSERT_TRUE(r.ok());
    EXPECT_NEAR(r->as_float(), c.want, 1e-6 * c.want) << c.got << " " << c.expected;
  }
}

TEST(Residuals, VectorsMaxAndFinite) {
  auto two = py_list_new({PyObj::flt(1), PyObj::flt(2)});
  auto three = py_list_new({PyObj::flt(1), PyObj::flt(2), PyObj::flt(3)});
  EXPECT_EQ(vector_residual(two, three, PyObj::flt(0))->as_float(), 1.0);
  EXPECT_EQ(vector_residual(py_list_new({}), py_list_new({}), PyObj::flt(0))->as_float(), 0.0);
  auto off = py_list_new({PyObj::flt(1), PyObj::flt(2.5)});
  EXPECT_DOUBLE_EQ(vector_residual(off, two, PyObj::flt(0))->as_float(), 0.25);
  EXPECT_EQ(vector_residual(PyObj::integer(1), two, PyObj::flt(0)).err().msg, "object is not iterable");

  EXPECT_EQ(max_or_zero(py_tuple_new({}))->as_float(), 0.0);
  EXPECT_EQ(max_or_zero(py_tuple_new({PyObj::flt(0.1), PyObj::flt(0.3)}))->as_float(), 0.3);

  EXPECT_EQ(require_finite(PyObj::flt(INFINITY), "the result").err(), PyErr::value("the result is not finite"));
  EXPECT_EQ(require_finite(PyObj::integer(2), "x")->as_float(), 2.0);
}

TEST(Residuals, DiagnosticTexts) {
  EXPECT_EQ(pyerr_debug(PyErr::unsupported("work limit")), "Unsupported(\"work limit\")");
  EXPECT_EQ(pyerr_debug(PyErr::index()), "Index");
  EXPECT_EQ(plain_decimal(1.0), "1");
  EXPECT_EQ(plain_decimal(1e-7), "0.0000001");
  EXPECT_EQ(plain_decimal(NAN), "NaN");
  EXPECT_EQ(plain_decimal(INFINITY), "inf");
  EXPECT_EQ(plain_decimal(0.25), "0.25");
  EXPECT_EQ(plain_decimal(1.5e20), "150000000000000000000");
}

TEST(Dispatcher, ExactKeysAndMissingInputs) {
  EXPECT_EQ(procedure_entry_count(), 71u);
  EXPECT_NE(find_procedure_entry("curl"), nullptr);
  EXPECT_EQ(find_procedure_entry("Curl"), nullptr);
  EXPECT_EQ(find_procedure_entry("curl "), nullptr);
  TypedInputMap none;
  EXPECT_EQ(calculus_run("riemann_zeta", none).type, NativeOutcome::Type::InternalFailure);
  EXPECT_EQ(calculus_run("", none).type, NativeOutcome::Type::InternalFailure);
  TypedInputMap s;
  s.emplace("s", TypedInput::number(2.0));
  s.emplace("unused", TypedInput::number(9.0));
  auto out = calculus_run("riemann_zeta", s);
  ASSERT_EQ(out.type, NativeOutcome::Type::Computed);
  EXPECT_LE(out.check, kAcceptResidual);
}

TEST(Dispatcher, EveryRowMatchesItsPackRecord) {
  const ModelPack& m = calculus_model();
  ASSERT_EQ(m.procedures.size(), 71u);
  for (const auto& p : m.procedures) {
    const ProcedureEntry* row = find_procedure_entry(p.key);
    ASSERT_NE(row, nullptr) << p.key;
    ASSERT_EQ(row->inputs.size(), p.inputs.size()) << p.key;
    for (size_t i = 0; i < p.inputs.size(); ++i) EXPECT_EQ(row->inputs[i], p.inputs[i].symbol) << p.key;
  }
}

TEST(Model, LoadedOnceWithItsDispatcher) {
  const ModelPack* first = &calculus_model();
  const ModelPack* other = nullptr;
  std::thread([&] { other = &calculus_model(); }).join();
  EXPECT_EQ(first, other);
  EXPECT_TRUE(static_cast<bool>(first->native_run));
  EXPECT_EQ(first->forms.size(), 209u);
  EXPECT_EQ(first->procedures.front().key, "arc_length");
  EXPECT_EQ(first->procedures.back().key, "washer_volume");
  register_calculus_model();
  EXPECT_EQ(find_model("calculus"), first);
}

TEST(RiemannZeta, ValuesRefusalsAndTheCheck) {
  auto run = [](double s) {
    PyObj args[] = {PyObj::flt(s)};
    return riemann_zeta(args);
  };
  auto z2 = run(2.0);
  ASSERT_TRUE(z2.ok());
  EXPECT_EQ(dict_items_of(*z2)[0].second.as_float(), M_PI * M_PI / 6);
  EXPECT_EQ(run(1.0).err(), PyErr::value("this capability covers s > 1 (where the defining series converges)"));
  EXPECT_FALSE(run(NAN).ok());
  EXPECT_EQ(dict_items_of(*run(20000.0))[0].second.as_float(), 1.0);
  for (double s : {1.0001, 1.5, 3.0, 7.25, 40.0, 900.0}) {
    auto z = run(s);
    ASSERT_TRUE(z.ok());
    auto r = residual_riemann_zeta(dict1("s", PyObj::flt(s)), *z);
    ASSERT_TRUE(r.ok());
    EXPECT_LE(r->as_float(), 1e-9) << s;
  }
  auto wrong = residual_riemann_zeta(dict1("s", PyObj::flt(3.0)), dict1("zeta", PyObj::flt(1.3)));
  EXPECT_GT(wrong->as_float(), 1e-9);
}

TEST(RiemannZeta, ThroughTheJsonEntry) {
  std::string r = solve_json(calculus_model(), R"({"key": "riemann_zeta", "inputs": {"s": "3"}})");
  EXPECT_NE(r.find("\"outcome\":\"SOLVED\""), std::string::npos) << r;
  EXPECT_NE(r.find("\"value\":1.2020569031595942"), std::string::npos) << r;
}
