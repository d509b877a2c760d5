#include <gtest/gtest.h>

#include <cmath>

#include "procedures/integrals/gl_check.h"
#include "procedures/integrals/hw_call.h"

using ko::calculus::ig::names_of;
#include "py/ops.h"

using namespace ko;
using namespace ko::calculus;

namespace {

double as_double(const PyResult& r) {
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.err().msg);
  if (!r.ok() || !r->is(Kind::Float)) return NAN;
  return r->as_float();
}

}  // namespace

TEST(GlCheckIntegral, IntegratesTextOrientedAndThroughPost) {
  EXPECT_NEAR(as_double(gl_check_integral(py_str_new("x^2"), PyObj::flt(0), PyObj::flt(3))), 9.0, 1e-14);
  EXPECT_NEAR(as_double(gl_check_integral(py_str_new("x^2"), PyObj::flt(3), PyObj::flt(0))), -9.0, 1e-14);
  EXPECT_EQ(as_double(gl_check_integral(py_str_new("x^2"), PyObj::flt(2), PyObj::flt(2))), 0.0);
  EXPECT_NEAR(as_double(gl_check_integral(py_str_new("1 + cos(theta)"), PyObj::flt(0), PyObj::flt(M_PI),
                                          names_of({"theta"}), PyObj::none())),
              M_PI, 1e-14);
  // The post function receives the compiled integrand and the abscissa.
  PyObj square = py_function_new([](PyArgs args) -> PyResult {
    PyObj x[] = {args[1]};
    KO_TRY(PyObj y, py_call(args[0], x));
    return py_pow(y, PyObj::integer(2));
  });
  EXPECT_NEAR(as_double(gl_check_integral(py_str_new("x^2"), PyObj::flt(0), PyObj::flt(1), names_of({"x"}), square)),
              0.2, 1e-15);
}

TEST(GlCheckIntegral, ErrorsPassThrough) {
  auto r = gl_check_integral(py_str_new("t^2"), PyObj::flt(0), PyObj::flt(1));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.err().msg, "unknown name 't' (this capability uses x)");
  auto pole = gl_check_integral(py_str_new("1/x"), PyObj::flt(0), PyObj::flt(0));
  ASSERT_FALSE(pole.ok());
  EXPECT_EQ(pole.err().msg, "the expression is not defined there (ZeroDivisionError)");
  auto not_callable = gl_check_integral(py_str_new("x"), PyObj::flt(0), PyObj::flt(1), names_of({"x"}), PyObj::integer(3));
  ASSERT_FALSE(not_callable.ok());
  EXPECT_EQ(not_callable.err().msg, "object is not callable");
}
