// math.<name>(x): domain and range rules, the logarithm of huge integers, and
// gamma and log-gamma by the Lanczos approximation (the digits of Python's
// math module, which the platform's tgamma does not reproduce).
#include "py/pymath.h"

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "py/numeric.h"

namespace ko {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kLogPi = 1.1447298858494002;
constexpr double kLanczosG = 6.024680040776729583740234375;
constexpr double kLanczosGMinusHalf = 5.524680040776729583740234375;

constexpr int kLanczosN = 13;
constexpr double kLanczosNum[kLanczosN] = {
    23531376880.41076,  42919803642.6491,   35711959237.35567,  17921034426.03721,  6039542586.352028,
    1439720407.3117216, 248874557.86205417, 31426415.585400194, 2876370.6289353725, 186056.26539522348,
    8071.672002365816,  210.82427775157936, 2.5066282746310002};
// The coefficients of x(x+1)...(x+11), by power of x.
constexpr double kLanczosDen[kLanczosN] = {0.0,      39916800.0, 120543840.0, 150917976.0, 105258076.0,
                                           45995730.0, 13339535.0, 2637558.0,  357423.0,    32670.0,
                                           1925.0,   66.0,       1.0};

// 0! .. 22!, all exact doubles: gamma(n) = (n-1)! for n in 1..23.
constexpr int kGammaIntegral = 23;
constexpr double kFactorials[kGammaIntegral] = {1.0,
                                                1.0,
                                                2.0,
                                                6.0,
                                                24.0,
                                                120.0,
                                                720.0,
                                                5040.0,
                                                40320.0,
                                                362880.0,
                                                3628800.0,
                                                39916800.0,
                                                479001600.0,
                                                6227020800.0,
                                                87178291200.0,
                                                1307674368000.0,
                                                20922789888000.0,
                                                355687428096000.0,
                                                6402373705728000.0,
                                                121645100408832000.0,
                                                2432902008176640000.0,
                                                51090942171709440000.0,
                                                1124000727777607680000.0};

PyErr domain_error() { return PyErr::value("math domain error"); }

enum class MathFn {
  Exp, Expm1, Sinh, Cosh, Log, Log2, Log10, Log1p, Sqrt, Sin, Cos, Tan, Asin, Acos, Acosh, Atanh,
  Atan, Tanh, Asinh, Erf, Erfc, Fabs, Radians, Degrees, Isnan, Isinf, Isfinite, Floor, Ceil, Trunc,
  Gamma, Lgamma
};

struct NamedFn {
  std::string_view name;
  MathFn fn;
};

constexpr NamedFn kMathNames[] = {
    {"sqrt", MathFn::Sqrt},       {"exp", MathFn::Exp},         {"log", MathFn::Log},
    {"sin", MathFn::Sin},         {"cos", MathFn::Cos},         {"floor", MathFn::Floor},
    {"ceil", MathFn::Ceil},       {"tan", MathFn::Tan},         {"atan", MathFn::Atan},
    {"log10", MathFn::Log10},     {"log2", MathFn::Log2},       {"fabs", MathFn::Fabs},
    {"trunc", MathFn::Trunc},     {"asin", MathFn::Asin},       {"acos", MathFn::Acos},
    {"expm1", MathFn::Expm1},     {"log1p", MathFn::Log1p},     {"sinh", MathFn::Sinh},
    {"cosh", MathFn::Cosh},       {"tanh", MathFn::Tanh},       {"asinh", MathFn::Asinh},
    {"acosh", MathFn::Acosh},     {"atanh", MathFn::Atanh},     {"erf", MathFn::Erf},
    {"erfc", MathFn::Erfc},       {"radians", MathFn::Radians}, {"degrees", MathFn::Degrees},
    {"isnan", MathFn::Isnan},     {"isinf", MathFn::Isinf},     {"isfinite", MathFn::Isfinite},
    {"gamma", MathFn::Gamma},     {"lgamma", MathFn::Lgamma},
};

std::optional<MathFn> math_fn_named(std::string_view name) {
  for (const NamedFn& f : kMathNames)
    if (f.name == name) return f.fn;
  return std::nullopt;
}

bool is_rounding(MathFn fn) { return fn == MathFn::Floor || fn == MathFn::Ceil || fn == MathFn::Trunc; }
bool is_logarithm(MathFn fn) { return fn == MathFn::Log || fn == MathFn::Log2 || fn == MathFn::Log10; }

double logarithm(MathFn fn, double x) {
  switch (fn) {
    case MathFn::Log2: return std::log2(x);
    case MathFn::Log10: return std::log10(x);
    default: return std::log(x);
  }
}

// The logarithm of a positive integer too large for a double: x = f * 2**m
// with f in [0.5, 1) correctly rounded, so log(x) = log(f) + m * log(2).
double huge_int_logarithm(MathFn fn, const mpz_class& x) {
  size_t m = mpz_sizeinbase(x.get_mpz_t(), 2);
  // The top 64 bits with a sticky lowest bit round to f exactly as the
  // whole quotient x / 2**m would.
  mpz_class top;
  mpz_fdiv_q_2exp(top.get_mpz_t(), x.get_mpz_t(), m - 64);
  uint64_t t = mpz_get_ui(top.get_mpz_t());
  if (mpz_scan1(x.get_mpz_t(), 0) < m - 64) t |= 1;
  double f = std::ldexp(static_cast<double>(t), -64);
  if (f == 1.0) {
    f = 0.5;
    ++m;
  }
  double c = fn == MathFn::Log ? std::log(2.0) : fn == MathFn::Log2 ? 1.0 : 0.3010299956639812;
  return logarithm(fn, f) + static_cast<double>(m) * c;
}

PyResult math_float_result(Result<double> r) {
  if (!r) return std::move(r).err();
  return PyObj::flt(*r);
}

// exp, expm1, sinh and cosh: a NaN from a finite argument is a domain error,
// an infinity from a finite argument an overflow.
PyResult range_checked(double d, double r) {
  if (std::isfinite(d)) {
    if (std::isnan(r)) return domain_error();
    if (std::isinf(r)) return PyErr::overflow();
  }
  return PyObj::flt(r);
}

PyResult rounded_to_int(MathFn fn, const PyObj& x, double d) {
  if (x.is(Kind::Int)) return x;
  double r = fn == MathFn::Floor ? std::floor(d) : fn == MathFn::Ceil ? std::ceil(d) : std::trunc(d);
  return py_int_from_double(r);
}

PyObj rational_rounded(MathFn fn, const mpq_class& q) {
  mpz_class r;
  if (fn == MathFn::Floor) mpz_fdiv_q(r.get_mpz_t(), q.get_num_mpz_t(), q.get_den_mpz_t());
  else if (fn == MathFn::Ceil) mpz_cdiv_q(r.get_mpz_t(), q.get_num_mpz_t(), q.get_den_mpz_t());
  else mpz_tdiv_q(r.get_mpz_t(), q.get_num_mpz_t(), q.get_den_mpz_t());
  return py_int_from_bigint(std::move(r));
}

}  // namespace

double lanczos_sum(double x) {
  double num = 0.0, den = 0.0;
  if (x < 5.0) {
    for (int i = kLanczosN - 1; i >= 0; --i) {
      num = num * x + kLanczosNum[i];
      den = den * x + kLanczosDen[i];
    }
  } else {
    // In 1/x, so that large x cannot overflow the partial sums.
    for (int i = 0; i < kLanczosN; ++i) {
      num = num / x + kLanczosNum[i];
      den = den / x + kLanczosDen[i];
    }
  }
  return num / den;
}

double pi_multiple(double k, double d) {
  constexpr double kPiHi = 3.141592653589793116, kPiLo = 1.2246467991473532e-16;
  double p = k * kPiHi, tail = std::fma(k, kPiHi, -p) + k * kPiLo;
  double q = p / d;
  return q + (std::fma(-q, d, p) + tail) / d;
}

double sin_pi(double x) {
  double y = std::fmod(std::fabs(x), 2.0);
  double r = 0.0;
  switch (static_cast<int>(std::round(2.0 * y))) {
    case 0: r = std::sin(kPi * y); break;
    case 1: r = std::cos(kPi * (y - 0.5)); break;
    // Not -sin(pi * (y - 1)): that gives -0.0 at y = 1.
    case 2: r = std::sin(kPi * (1.0 - y)); break;
    case 3: r = -std::cos(kPi * (y - 1.5)); break;
    default: r = std::sin(kPi * (y - 2.0)); break;
  }
  return std::copysign(1.0, x) * r;
}

namespace math {

Result<double> gamma(double x) {
  if (!std::isfinite(x)) {
    if (std::isnan(x) || x > 0.0) return x;
    return domain_error();
  }
  if (x == 0.0) return domain_error();
  if (x == std::trunc(x)) {
    if (x < 0.0) return domain_error();
    if (x <= kGammaIntegral) return kFactorials[static_cast<int>(x) - 1];
  }
  double a = std::fabs(x);
  if (a < 1e-20) {
    double r = 1.0 / x;
    if (std::isinf(r)) return PyErr::overflow();
    return r;
  }
  if (a > 200.0) {
    if (x < 0.0) return 0.0 / sin_pi(x);
    return PyErr::overflow();
  }
  double y = a + kLanczosGMinusHalf;
  // The rounding error of that sum, carried into the result below.
  double z = a > kLanczosGMinusHalf ? (y - a) - kLanczosGMinusHalf : (y - kLanczosGMinusHalf) - a;
  z = z * kLanczosG / y;
  double r;
  if (x < 0.0) {
    r = -kPi / sin_pi(a) / a * std::exp(y) / lanczos_sum(a);
    r -= z * r;
    if (a < 140.0) {
      r /= std::pow(y, a - 0.5);
    } else {
      double s = std::pow(y, a / 2.0 - 0.25);  // split so the power cannot overflow
      r /= s;
      r /= s;
    }
  } else {
    r = lanczos_sum(a) / std::exp(y);
    r += z * r;
    if (a < 140.0) {
      r *= std::pow(y, a - 0.5);
    } else {
      double s = std::pow(y, a / 2.0 - 0.25);
      r *= s;
      r *= s;
    }
  }
  if (std::isinf(r)) return PyErr::overflow();
  return r;
}

Result<double> lgamma(double x) {
  if (std::isnan(x)) return x;
  if (std::isinf(x)) return std::numeric_limits<double>::infinity();
  if (x == std::trunc(x) && x <= 2.0) {
    if (x <= 0.0) return domain_error();
    return 0.0;
  }
  double a = std::fabs(x);
  if (a < 1e-20) return -std::log(a);
  double r = std::log(lanczos_sum(a)) - kLanczosG;
  r += (a - 0.5) * (std::log(a + kLanczosG - 0.5) - 1.0);
  if (x < 0.0) r = kLogPi - std::log(std::fabs(sin_pi(a))) - std::log(a) - r;
  if (std::isinf(r)) return PyErr::overflow();
  return r;
}

}  // namespace math

PyResult call_math(std::string_view name, const PyObj& x) {
  std::optional<MathFn> fn = math_fn_named(name);
  if (fn && x.is(Kind::BigInt)) {
    if (is_rounding(*fn)) return x;
    if (is_logarithm(*fn) && std::isinf(bigint_to_double(bigint_of(x)))) {
      if (sgn(bigint_of(x)) < 0) return domain_error();
      return PyObj::flt(huge_int_logarithm(*fn, bigint_of(x)));
    }
  }
  if (fn && x.is(Kind::Fraction) && is_rounding(*fn)) return rational_rounded(*fn, fraction_of(x));

  KO_TRY(double d, py_to_float(x));
  if (!fn) return PyErr::unsupported("math." + std::string(name));
  switch (*fn) {
    case MathFn::Exp: return range_checked(d, std::exp(d));
    case MathFn::Expm1: return range_checked(d, std::expm1(d));
    case MathFn::Sinh: return range_checked(d, std::sinh(d));
    case MathFn::Cosh: return range_checked(d, std::cosh(d));
    case MathFn::Log:
    case MathFn::Log2:
    case MathFn::Log10:
      if (d <= 0.0) return domain_error();
      return PyObj::flt(logarithm(*fn, d));
    case MathFn::Log1p:
      if (d <= -1.0) return domain_error();
      return PyObj::flt(std::log1p(d));
    case MathFn::Sqrt:
      if (d < 0.0) return domain_error();
      return PyObj::flt(std::sqrt(d));
    case MathFn::Sin:
    case MathFn::Cos:
    case MathFn::Tan:
      if (std::isinf(d)) return domain_error();
      return PyObj::flt(*fn == MathFn::Sin ? std::sin(d) : *fn == MathFn::Cos ? std::cos(d) : std::tan(d));
    case MathFn::Asin:
    case MathFn::Acos:
      if (!(d >= -1.0 && d <= 1.0)) return domain_error();
      return PyObj::flt(*fn == MathFn::Asin ? std::asin(d) : std::acos(d));
    case MathFn::Acosh:
      if (d < 1.0) return domain_error();
      return PyObj::flt(std::acosh(d));
    case MathFn::Atanh:
      if (d <= -1.0 || d >= 1.0) return domain_error();
      return PyObj::flt(std::atanh(d));
    case MathFn::Atan: return PyObj::flt(std::atan(d));
    case MathFn::Tanh: return PyObj::flt(std::tanh(d));
    case MathFn::Asinh: return PyObj::flt(std::asinh(d));
    case MathFn::Erf: return PyObj::flt(std::erf(d));
    case MathFn::Erfc: return PyObj::flt(std::erfc(d));
    case MathFn::Fabs: return PyObj::flt(std::fabs(d));
    case MathFn::Radians: return PyObj::flt(d * 0.017453292519943295);
    case MathFn::Degrees: return PyObj::flt(d * 57.29577951308232);
    case MathFn::Isnan: return PyObj::boolean(std::isnan(d));
    case MathFn::Isinf: return PyObj::boolean(std::isinf(d));
    case MathFn::Isfinite: return PyObj::boolean(std::isfinite(d));
    case MathFn::Floor:
    case MathFn::Ceil:
    case MathFn::Trunc: return rounded_to_int(*fn, x, d);
    case MathFn::Gamma: return math_float_result(math::gamma(d));
    case MathFn::Lgamma: return math_float_result(math::lgamma(d));
  }
  return PyErr::unsupported("math." + std::string(name));
}

}  // namespace ko
