// float(), int(), abs(), complex(), factorial(), the number attributes and
// atan2, with the float and int text readers.
#include "py/numeric.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "py/mp_bridge.h"
#include "py/ops.h"
#include "py/repr.h"
#include "py/sym_bridge.h"
#include "py/unicode.h"

namespace ko {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

PyErr err_unsupported_operand(const char* what) {
  return PyErr::type(std::string("unsupported operand for ") + what);
}

PyErr err_no_attribute(const char* name) {
  return PyErr::type(std::string("object has no attribute '") + name + "'");
}

PyObj quotient_toward_zero(const mpq_class& q) {
  mpz_class t;
  mpz_tdiv_q(t.get_mpz_t(), q.get_num_mpz_t(), q.get_den_mpz_t());
  return py_int_from_bigint(std::move(t));
}

// int() of a Str in base 10.
PyResult int_from_text(const PyObj& s) {
  std::string_view t = unicode::trim_white_space(str_of(s));
  std::string_view body = t;
  bool neg = false;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    neg = t[0] == '-';
    body.remove_prefix(1);
  }
  auto invalid = [&] { return PyErr::value("invalid literal for int() with base 10: " + py_repr(s)); };
  if (body.empty() || body.front() == '_' || body.back() == '_' ||
      body.find("__") != std::string_view::npos)
    return invalid();
  std::string digits;
  digits.reserve(body.size() + 1);
  if (neg) digits.push_back('-');
  for (char c : body) {
    if (is_digit(c)) digits.push_back(c);
    else if (c != '_') return invalid();
  }
  size_t count = digits.size() - (neg ? 1 : 0);
  if (count > kMaxIntDigits)
    return PyErr::value("Exceeds the limit (" + std::to_string(kMaxIntDigits) +
                        " digits) for integer string conversion: value has " + std::to_string(count) +
                        " digits; use sys.set_int_max_str_digits() to increase the limit");
  if (count <= 18) {  // always fits: skip the big-integer reader
    int64_t v = 0;
    for (char c : digits)
      if (c != '-') v = v * 10 + (c - '0');
    return PyObj::integer(neg ? -v : v);
  }
  mpz_class v;
  mpz_set_str(v.get_mpz_t(), digits.c_str(), 10);  // validated above
  return py_int_from_bigint_limited(std::move(v));
}

}  // namespace

PyResult py_float(const PyObj& x) {
  if (x.is(Kind::Str)) {
    auto d = py_parse_float_text(str_of(x));
    if (!d) return PyErr::value("could not convert string to float: " + py_repr(x));
    return PyObj::flt(*d);
  }
  KO_TRY(double d, py_to_float(x));
  return PyObj::flt(d);
}

PyResult py_int_from_double(double d) {
  if (std::isnan(d)) return PyErr::value("cannot convert float NaN to integer");
  if (std::isinf(d)) return PyErr::overflow();
  double t = std::trunc(d);
  if (std::fabs(t) < 9.2e18) return PyObj::integer(static_cast<int64_t>(t));
  return py_int_from_bigint(mpz_class(t));
}

PyResult py_int(const PyObj& x) {
  switch (x.kind()) {
    case Kind::Bool: return PyObj::integer(x.as_bool() ? 1 : 0);
    case Kind::Int:
    case Kind::BigInt: return x;
    case Kind::Float: return py_int_from_double(x.as_float());
    case Kind::Fraction: return quotient_toward_zero(fraction_of(x));
    case Kind::Str: return int_from_text(x);
    case Kind::Expr: {
      if (auto q = sym_value_as_rational(x)) return quotient_toward_zero(*q);
      KO_TRY(double d, py_to_float(x));
      return py_int_from_double(d);
    }
    case Kind::Mpf: {
      KO_TRY(double d, py_to_float(x));
      return py_int_from_double(d);
    }
    default: return err_unsupported_operand("int");
  }
}

double vector_norm(double v1, double v2, double max, bool found_nan) {
  if (std::isinf(max)) return max;
  if (found_nan) return std::numeric_limits<double>::quiet_NaN();
  if (max == 0.0) return 0.0;
  int e = 0;
  std::frexp(max, &e);
  if (e < -1023) {
    // 2**-e would overflow: lift subnormal components into the normal range.
    const double up = std::ldexp(1.0, 1022);
    return std::ldexp(1.0, -1022) * vector_norm(v1 * up, v2 * up, max * up, false);
  }
  const double scale = std::ldexp(1.0, -e);
  double csum = 1.0, frac1 = 0.0, frac2 = 0.0;
  // Each square is split exactly into hi + lo and each running sum keeps its
  // rounding error, so the only rounding left is the final square root's.
  for (double x : {v1, v2}) {
    x *= scale;
    double hi = x * x;
    double lo = std::fma(x, x, -hi);
    double s = csum + hi;
    frac2 += (csum - s) + hi;
    csum = s;
    frac1 += lo;
  }
  double h = std::sqrt(csum - 1.0 + (frac1 + frac2));
  double hi = -h * h;
  double lo = std::fma(-h, h, -hi);
  double s = csum + hi;
  frac2 += (csum - s) + hi;
  csum = s;
  frac1 += lo;
  double x = csum - 1.0 + (frac1 + frac2);
  h += x / (2.0 * h);
  return h / scale;
}

Result<double> complex_modulus(double re, double im) {
  const double inf = std::numeric_limits<double>::infinity();
  if (std::isnan(re)) return std::isinf(im) ? inf : re;
  if (std::isinf(re) && std::isnan(im)) return inf;
  double ar = std::fabs(re), ai = std::fabs(im);
  double max = std::isnan(ai) ? ar : std::max(ar, ai);
  double r = vector_norm(ar, ai, max, std::isnan(im));
  if (std::isinf(r) && std::isfinite(re) && std::isfinite(im)) return PyErr::overflow();
  return r;
}

PyResult py_abs(const PyObj& a) {
  switch (a.kind()) {
    case Kind::Bool: return PyObj::integer(a.as_bool() ? 1 : 0);
    case Kind::Int: {
      int64_t v = a.as_int();
      if (v == std::numeric_limits<int64_t>::min()) return py_int_from_bigint(mpz_class(1) << 63);
      return PyObj::integer(v < 0 ? -v : v);
    }
    case Kind::BigInt: return py_int_from_bigint(abs(bigint_of(a)));
    case Kind::Float: return PyObj::flt(std::fabs(a.as_float()));
    case Kind::Complex: {
      KO_TRY(double m, complex_modulus(a.re(), a.im()));
      return PyObj::flt(m);
    }
    case Kind::Fraction: {
      const mpq_class& q = fraction_of(a);
      if (sgn(q) >= 0) return a;  // immutable: sharing is unobservable
      return PyObj::from_heap(Kind::Fraction, new FractionObj(-q));
    }
    case Kind::Mpf: return mpf_value_abs(a);
    default: return err_unsupported_operand("abs");
  }
}

PyResult py_complex_new(PyArgs args) {
  if (args.size() == 1) {
    auto z = py_to_complex(args[0]);
    if (!z) return err_unsupported_operand("complex");
    return PyObj::complex(z->first, z->second);
  }
  if (args.size() != 2) return err_unsupported_operand("complex");
  auto a = py_to_complex(args[0]);
  auto b = py_to_complex(args[1]);
  if (!a || !b) return err_unsupported_operand("complex");
  // Adding a zero part only when one is there keeps a negative zero:
  // complex(1, -0.0) has the imaginary part -0.0.
  double re = args[1].is(Kind::Complex) ? a->first - b->second : a->first;
  double im = args[0].is(Kind::Complex) ? b->first + a->second : b->first;
  return PyObj::complex(re, im);
}

mpz_class range_product(int64_t first, int64_t last) {
  if (last < first) return mpz_class(1);
  uint64_t span = static_cast<uint64_t>(last) - static_cast<uint64_t>(first);
  if (span > 15) {
    int64_t mid = static_cast<int64_t>(static_cast<uint64_t>(first) + span / 2);
    mpz_class lo = range_product(first, mid);
    mpz_class hi = range_product(mid + 1, last);
    mpz_class p;
    mpz_mul(p.get_mpz_t(), lo.get_mpz_t(), hi.get_mpz_t());
    return p;
  }
  mpz_class p;
  mpz_set_si(p.get_mpz_t(), first);
  for (uint64_t i = 1; i <= span; ++i)
    mpz_mul_si(p.get_mpz_t(), p.get_mpz_t(), static_cast<int64_t>(static_cast<uint64_t>(first) + i));
  return p;
}

PyResult py_factorial(const PyObj& n) {
  if (!n.is(Kind::Int)) return PyErr::type("factorial() only accepts integral values");
  int64_t v = n.as_int();
  if (v < 0) return PyErr::value("factorial() not defined for negative values");
  if (v > 200000) return err_int_too_big();
  return py_int_from_bigint_limited(range_product(2, v));
}

PyResult py_attr_numerator(const PyObj& v) {
  switch (v.kind()) {
    case Kind::Bool: return PyObj::integer(v.as_bool() ? 1 : 0);
    case Kind::Int:
    case Kind::BigInt: return v;
    case Kind::Fraction: return py_int_from_bigint(fraction_of(v).get_num());
    default: return err_no_attribute("numerator");
  }
}

PyResult py_attr_denominator(const PyObj& v) {
  switch (v.kind()) {
    case Kind::Bool:
    case Kind::Int:
    case Kind::BigInt: return PyObj::integer(1);
    case Kind::Fraction: return py_int_from_bigint(fraction_of(v).get_den());
    default: return err_no_attribute("denominator");
  }
}

PyResult py_attr_real(const PyObj& v) {
  switch (v.kind()) {
    case Kind::Bool: return PyObj::integer(v.as_bool() ? 1 : 0);
    case Kind::Int:
    case Kind::BigInt:
    case Kind::Float: return v;
    case Kind::Complex: return PyObj::flt(v.re());
    default: return err_no_attribute("real");
  }
}

PyResult py_attr_imag(const PyObj& v) {
  switch (v.kind()) {
    case Kind::Bool:
    case Kind::Int:
    case Kind::BigInt: return PyObj::integer(0);
    case Kind::Float: return PyObj::flt(0.0);
    case Kind::Complex: return PyObj::flt(v.im());
    default: return err_no_attribute("imag");
  }
}

PyResult float_atan2(const PyObj& y, const PyObj& x) {
  KO_TRY(double yd, py_to_float(y));
  KO_TRY(double xd, py_to_float(x));
  return PyObj::flt(std::atan2(yd, xd));
}

}  // namespace ko
