// Numerical integration of a function value in double precision: tanh-sinh
// quadrature on finite intervals and adaptive 15-point Gauss-Kronrod
// quadrature (with the usual x -> (1 - x)/x maps for infinite ends).
//
// Integrand values are complex pairs, so real and complex integrands share
// one path. The working precision only chooses the number of tanh-sinh
// levels, the node cut-off and the target error; arithmetic stays in doubles.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>

#include "mp/mp_calculus.h"
#include "py/value.h"

namespace ko {

// A complex integrand value; a real integrand has im == 0.
struct QuadValue {
  double re = 0, im = 0;
};

// The integral over one interval with its error estimate.
struct QuadEstimate {
  double re = 0, im = 0;
  double err = 0;
};

// A borrowed callable x -> Result<QuadValue>; costs no allocation per call.
class QuadFnRef {
 public:
  template <class C>
    requires(!std::is_same_v<std::decay_t<C>, QuadFnRef> &&
             std::is_invocable_r_v<Result<QuadValue>, C&, double>)
  QuadFnRef(C&& c)  // NOLINT: implicit, like a function parameter
      : obj_(const_cast<void*>(static_cast<const void*>(std::addressof(c)))),
        call_([](void* o, double x) -> Result<QuadValue> {
          return (*static_cast<std::remove_reference_t<C>*>(o))(x);
        }) {}
  Result<QuadValue> operator()(double x) const { return call_(obj_, x); }

 private:
  void* obj_;
  Result<QuadValue> (*call_)(void*, double);
};

// The first keyword pair named exactly `name`, or null.
const PyObj* kwarg_lookup(MpKwargs kwargs, std::string_view name);

// mpmath.quad(f, points, method=, maxdegree=, error=): a Float, a Complex
// (when the imaginary part is not exactly 0), or with a true `error` the
// tuple (value, Float error).
PyResult mpmath_quad(const PyObj& f, const PyObj& points, MpKwargs kwargs);

// The error at which adaptive Gauss-Kronrod quadrature stops whatever the
// value: far below any integral near the size of 1.
constexpr double kGaussKronrodFloor = 1e-300;

// The integral of f over (a, b) by adaptive Gauss-Kronrod quadrature; either
// end may be infinite. Does not read the working precision. A `floor` above
// kGaussKronrodFloor stops it once its error is below that too: a part of a
// sum whose whole is far larger needs no more digits of its own than the
// whole keeps: the tail of e^(-(x - 50)^2) from 64 is 1e-87 of the whole,
// and its values, at abscissae rounded to doubles where it falls by e^-28
// a unit, stray some 1e-14 of themselves, about the error of 1e-14 of the
// tail's own size that it would otherwise bisect toward.
Result<QuadEstimate> quad_interval(const PyObj& f, double a, double b, double floor = kGaussKronrodFloor);

// Tanh-sinh quadrature of f over the finite interval (a, b) with `levels`
// levels (at least 1, at most kMaxTanhSinhLevels) and the cut-off and target
// of `prec` bits.
Result<QuadEstimate> quad_tanh_sinh(const PyObj& f, double a, double b, uint64_t prec, uint64_t levels);

// The default number of tanh-sinh levels at `prec` bits.
uint64_t tanh_sinh_default_levels(uint64_t prec);
// Each level doubles the abscissae; past this many levels double precision
// has nothing left to gain and the cost would run to millions of calls.
constexpr uint64_t kMaxTanhSinhLevels = 14;

// f(x) as a complex pair: a Complex result gives its parts, any other result
// goes through float(). f must be a Function value.
Result<QuadValue> integrand_at(const PyObj& f, double x);
// As integrand_at when x lies strictly inside (a, b) (either order);
// otherwise a failed call or a non-finite value counts as 0, since rounding
// can put a node onto an end where the integrand need not be defined.
Result<QuadValue> integrand_at_inner(const PyObj& f, double x, double a, double b);

// One 15-point Gauss-Kronrod rule on [a, b].
Result<QuadEstimate> gauss_kronrod_15(QuadFnRef g, double a, double b);
// Bisects the subinterval of largest error until the total error is at most
// 1e-14 of the total value or `floor`, or 4000 bisections have been made.
Result<QuadEstimate> adaptive_gauss_kronrod(QuadFnRef g, double a, double b, double floor = kGaussKronrodFloor);
constexpr int kMaxGaussKronrodBisections = 4000;

// Number of tanh-sinh levels whose nodes this thread keeps (for tests).
size_t tanh_sinh_cached_levels();

}  // namespace ko
