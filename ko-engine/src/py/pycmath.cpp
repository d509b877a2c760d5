// cmath.<name>(z): the complex elementary functions, written to avoid the
// intermediate overflow and underflow that the textbook formulas suffer, and
// to keep the sign of zero on the branch cuts.
#include <cmath>
#include <string>

#include "py/numeric.h"
#include "py/pymath.h"

namespace ko {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kE = 2.718281828459045;
constexpr double kLn2 = 0.6931471805599453;
constexpr double kTwoLn2 = 1.3862943611198906;
constexpr double k53Ln2 = 36.7368005696771;
constexpr double kLn10 = 2.302585092994046;
// A quarter of the largest double, its square root and its logarithm: past
// these the formulas switch to forms that cannot overflow.
constexpr double kLarge = 4.4942328371557893e307;
constexpr double kSqrtLarge = 6.703903964971298e153;
constexpr double kLogLarge = 708.3964185322641;
constexpr double kMinNormal = 2.2250738585072014e-308;
constexpr double kSqrtMin = 1.4916681462400413e-154;

PyErr err_not_finite(const char* kernel) {
  return PyErr::unsupported(std::string("cmath.") + kernel + " of an infinite or nan argument");
}

bool parts_finite(double x, double y) { return std::isfinite(x) && std::isfinite(y); }

Result<ComplexParts> overflow_checked(double re, double im) {
  if (std::isinf(re) || std::isinf(im)) return PyErr::overflow();
  return ComplexParts{re, im};
}

// cosh and sinh share the split that keeps e**|x| from overflowing when the
// result itself still fits.
Result<ComplexParts> cosh_or_sinh(double x, double y, bool is_cosh) {
  if (!parts_finite(x, y)) return err_not_finite(is_cosh ? "cosh" : "sinh");
  double re, im;
  if (std::fabs(x) > kLogLarge) {
    double x1 = x - std::copysign(1.0, x);
    double ch = std::cosh(x1), sh = std::sinh(x1);
    re = std::cos(y) * (is_cosh ? ch : sh) * kE;
    im = std::sin(y) * (is_cosh ? sh : ch) * kE;
  } else {
    double ch = std::cosh(x), sh = std::sinh(x);
    re = std::cos(y) * (is_cosh ? ch : sh);
    im = std::sin(y) * (is_cosh ? sh : ch);
  }
  return overflow_checked(re, im);
}

// Both parts of a hypotenuse-based logarithm of large arguments.
double log_of_large(double x, double y) { return std::log(std::hypot(x / 2.0, y / 2.0)) + kTwoLn2; }

PyObj complex_value(const ComplexParts& z) { return PyObj::complex(z.first, z.second); }

PyResult complex_result(Result<ComplexParts> r) {
  if (!r) return std::move(r).err();
  return complex_value(*r);
}

// f(z) = rotated g(i z): sin, tan, asin and atan from sinh, tanh, asinh and
// atanh as (q, -p) where (p, q) = g(-im, re).
PyResult rotated(Result<ComplexParts> (*g)(double, double), double x, double y) {
  auto r = g(-y, x);
  if (!r) return std::move(r).err();
  return PyObj::complex(r->second, -r->first);
}

}  // namespace

namespace cmath {

Result<ComplexParts> exp(double x, double y) {
  if (!parts_finite(x, y)) return PyErr::unsupported("cmath.exp of an infinite or nan argument");
  double re, im;
  if (x > kLogLarge) {
    double l = std::exp(x - 1.0);
    re = std::cos(y) * l * kE;
    im = std::sin(y) * l * kE;
  } else {
    double l = std::exp(x);
    re = std::cos(y) * l;
    im = std::sin(y) * l;
  }
  return overflow_checked(re, im);
}

Result<ComplexParts> cosh(double x, double y) { return cosh_or_sinh(x, y, true); }
Result<ComplexParts> sinh(double x, double y) { return cosh_or_sinh(x, y, false); }

Result<ComplexParts> tanh(double x, double y) {
  if (!parts_finite(x, y)) return err_not_finite("tanh");
  if (std::fabs(x) > kLogLarge)
    return ComplexParts{std::copysign(1.0, x), 4.0 * std::sin(y) * std::cos(y) * std::exp(-2.0 * std::fabs(x))};
  double tx = std::tanh(x);
  double ty = std::tan(y);
  double cx = 1.0 / std::cosh(x);
  double t = tx * ty;
  double denom = 1.0 + t * t;
  return ComplexParts{(1.0 + ty * ty) * tx / denom, (ty / denom) * cx * cx};
}

Result<ComplexParts> sqrt(double x, double y) {
  if (!parts_finite(x, y)) return PyErr::unsupported("cmath.sqrt of an infinite or nan argument");
  if (x == 0.0 && y == 0.0) return ComplexParts{0.0, y};
  double u = std::fabs(x), v = std::fabs(y);
  double s;
  if (u < kMinNormal && v < kMinNormal) {
    // hypot(u, v) could be subnormal: scale up by 2**53, back by 2**-27.
    double us = std::ldexp(u, 53);
    s = std::ldexp(std::sqrt(us + std::hypot(us, std::ldexp(v, 53))), -27);
  } else {
    double u8 = u / 8.0;
    s = 2.0 * std::sqrt(u8 + std::hypot(u8, v / 8.0));
  }
  double d = v / (2.0 * s);
  if (x >= 0.0) return ComplexParts{s, std::copysign(d, y)};
  return ComplexParts{d, std::copysign(s, y)};
}

Result<ComplexParts> log(double x, double y) {
  if (!parts_finite(x, y)) return PyErr::unsupported("cmath.log of an infinite or nan argument");
  double u = std::fabs(x), v = std::fabs(y);
  double re;
  if (u > kLarge || v > kLarge) {
    re = std::log(std::hypot(u / 2.0, v / 2.0)) + kLn2;
  } else if (u < kMinNormal && v < kMinNormal) {
    if (u == 0.0 && v == 0.0) return PyErr::value("math domain error");
    re = std::log(std::hypot(std::ldexp(u, 53), std::ldexp(v, 53))) - k53Ln2;
  } else {
    double h = std::hypot(u, v);
    if (0.71 <= h && h <= 1.73) {
      // Near |z| = 1, log(h) loses the digits that log1p keeps.
      double p = u > v ? u : v, q = u > v ? v : u;
      re = std::log1p((p - 1.0) * (p + 1.0) + q * q) / 2.0;
    } else {
      re = std::log(h);
    }
  }
  return ComplexParts{re, std::atan2(y, x)};
}

Result<ComplexParts> acos(double x, double y) {
  if (!parts_finite(x, y)) return err_not_finite("acos");
  if (std::fabs(x) > kLarge || std::fabs(y) > kLarge) {
    double l = std::fabs(log_of_large(x, y));
    return ComplexParts{std::atan2(std::fabs(y), x), y >= 0.0 ? -l : l};
  }
  KO_TRY(ComplexParts s1, cmath::sqrt(1.0 - x, -y));
  KO_TRY(ComplexParts s2, cmath::sqrt(1.0 + x, y));
  return ComplexParts{2.0 * std::atan2(s1.first, s2.first),
                      std::asinh(s2.first * s1.second - s2.second * s1.first)};
}

Result<ComplexParts> asinh(double x, double y) {
  if (!parts_finite(x, y)) return err_not_finite("asinh");
  if (std::fabs(x) > kLarge || std::fabs(y) > kLarge)
    return ComplexParts{std::copysign(log_of_large(x, y), x), std::atan2(y, std::fabs(x))};
  KO_TRY(ComplexParts s1, cmath::sqrt(1.0 + y, -x));
  KO_TRY(ComplexParts s2, cmath::sqrt(1.0 - y, x));
  return ComplexParts{std::asinh(s1.first * s2.second - s1.second * s2.first),
                      std::atan2(y, s1.first * s2.first - s1.second * s2.second)};
}

Result<ComplexParts> acosh(double x, double y) {
  if (!parts_finite(x, y)) return err_not_finite("acosh");
  if (std::fabs(x) > kLarge || std::fabs(y) > kLarge) return ComplexParts{log_of_large(x, y), std::atan2(y, x)};
  KO_TRY(ComplexParts s1, cmath::sqrt(x - 1.0, y));
  KO_TRY(ComplexParts s2, cmath::sqrt(x + 1.0, y));
  return ComplexParts{std::asinh(s1.first * s2.first + s1.second * s2.second),
                      2.0 * std::atan2(s1.second, s2.first)};
}

Result<ComplexParts> atanh(double x, double y) {
  if (!parts_finite(x, y)) return err_not_finite("atanh");
  if (x < 0.0) {
    KO_TRY(ComplexParts r, cmath::atanh(-x, -y));
    return ComplexParts{-r.first, -r.second};
  }
  double ay = std::fabs(y);
  if (x > kSqrtLarge || ay > kSqrtLarge) {
    double h = std::hypot(x / 2.0, y / 2.0);
    return ComplexParts{x * 0.25 / h / h, std::copysign(kPi / 2.0, y)};
  }
  if (x == 1.0 && ay < kSqrtMin) {
    if (ay == 0.0) return PyErr::value("math domain error");
    return ComplexParts{-std::log(std::sqrt(ay) / std::sqrt(std::hypot(ay, 2.0))),
                        std::copysign(std::fabs(std::atan2(2.0, -ay) * 0.5), y)};
  }
  return ComplexParts{std::log1p(4.0 * x / ((1.0 - x) * (1.0 - x) + y * y)) * 0.25,
                      std::atan2(-2.0 * y, (1.0 + x) * (1.0 - x) - y * y) * -0.5};
}

}  // namespace cmath

PyResult call_cmath(std::string_view name, PyArgs args) {
  if (args.empty()) return PyErr::type(std::string(name) + "() missing an argument");
  auto z = py_to_complex(args[0]);
  if (!z) return PyErr::type("unsupported operand for " + std::string(name));
  const double x = z->first, y = z->second;
  if (name == "exp") return complex_result(cmath::exp(x, y));
  if (name == "log") return complex_result(cmath::log(x, y));
  if (name == "sqrt") return complex_result(cmath::sqrt(x, y));
  if (name == "log10") {
    KO_TRY(ComplexParts r, cmath::log(x, y));
    return PyObj::complex(r.first / kLn10, r.second / kLn10);
  }
  if (name == "sin") return rotated(cmath::sinh, x, y);
  if (name == "cos") return complex_result(cmath::cosh(-y, x));
  if (name == "tan") return rotated(cmath::tanh, x, y);
  if (name == "asin") return rotated(cmath::asinh, x, y);
  if (name == "acos") return complex_result(cmath::acos(x, y));
  if (name == "atan") return rotated(cmath::atanh, x, y);
  if (name == "sinh") return complex_result(cmath::sinh(x, y));
  if (name == "cosh") return complex_result(cmath::cosh(x, y));
  if (name == "tanh") return complex_result(cmath::tanh(x, y));
  if (name == "asinh") return complex_result(cmath::asinh(x, y));
  if (name == "acosh") return complex_result(cmath::acosh(x, y));
  if (name == "atanh") return complex_result(cmath::atanh(x, y));
  if (name == "phase") return PyObj::flt(std::atan2(y, x));
  if (name == "polar") {
    KO_TRY(double r, complex_modulus(x, y));
    return py_tuple_new({PyObj::flt(r), PyObj::flt(std::atan2(y, x))});
  }
  if (name == "isnan") return PyObj::boolean(std::isnan(x) || std::isnan(y));
  if (name == "isfinite") return PyObj::boolean(parts_finite(x, y));
  return PyErr::unsupported("cmath." + std::string(name));
}

}  // namespace ko
