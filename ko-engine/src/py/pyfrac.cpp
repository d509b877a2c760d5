// Fraction(): construction from numbers and from text.
#include <charconv>
#include <cmath>
#include <string>

#include "py/numeric.h"
#include "py/repr.h"
#include "py/unicode.h"

namespace ko {

namespace {

// A non-empty run of ASCII digits.
bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The integer value of a run of ASCII digits (empty gives 0).
mpz_class digits_value(std::string_view digits) {
  size_t nz = digits.find_first_not_of('0');
  if (nz == std::string_view::npos) return mpz_class(0);
  std::string text(digits.substr(nz));
  mpz_class v;
  mpz_set_str(v.get_mpz_t(), text.c_str(), 10);  // validated by the caller
  return v;
}

// The exponent text of a decimal: an optional sign and digits that fit in a
// signed 64-bit integer.
std::optional<int64_t> read_exponent(std::string_view t) {
  bool neg = false;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    neg = t[0] == '-';
    t.remove_prefix(1);
  }
  if (!all_digits(t)) return std::nullopt;
  uint64_t mag = 0;
  auto r = std::from_chars(t.data(), t.data() + t.size(), mag);
  if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return std::nullopt;
  if (neg) {
    if (mag > uint64_t(1) << 63) return std::nullopt;
    return static_cast<int64_t>(0 - mag);
  }
  if (mag > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
  return static_cast<int64_t>(mag);
}

constexpr int64_t kMaxDecimalExponent = 100000;

}  // namespace

Result<mpq_class> fraction_from_str(std::string_view text) {
  std::string_view s = unicode::trim_white_space(text);
  auto invalid = [&] { return PyErr::value("Invalid literal for Fraction: " + py_str_quote(text)); };
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }

  mpq_class q;
  size_t slash = s.find('/');
  if (slash != std::string_view::npos) {
    std::string_view num = s.substr(0, slash), den = s.substr(slash + 1);
    if (!all_digits(num) || !all_digits(den)) return invalid();
    q.get_den() = digits_value(den);
    if (sgn(q.get_den()) == 0) return PyErr::zero_division();
    q.get_num() = digits_value(num);
    q.canonicalize();
  } else {
    size_t epos = s.find_first_of("eE");
    std::string_view mant = s.substr(0, epos);
    size_t dot = mant.find('.');
    std::string_view ip = mant.substr(0, dot);
    std::string_view fp = dot == std::string_view::npos ? std::string_view() : mant.substr(dot + 1);
    if ((!ip.empty() && !all_digits(ip)) || (!fp.empty() && !all_digits(fp)) || (ip.empty() && fp.empty()))
      return invalid();
    int64_t exp = 0;
    if (epos != std::string_view::npos) {
      auto e = read_exponent(s.substr(epos + 1));
      if (!e) return invalid();
      exp = *e;
    }
    // Refused before the power of ten is built, so a short text cannot ask
    // for an enormous integer.
    __int128 k = static_cast<__int128>(exp) - static_cast<__int128>(fp.size());
    if (k > kMaxDecimalExponent || k < -kMaxDecimalExponent)
      return PyErr::unsupported("a decimal exponent beyond 100000");
    std::string digits;
    digits.reserve(ip.size() + fp.size());
    digits.append(ip);
    digits.append(fp);
    mpz_class d = digits_value(digits);
    mpz_class p;
    mpz_ui_pow_ui(p.get_mpz_t(), 10, static_cast<unsigned long>(k >= 0 ? k : -k));
    if (k >= 0) {
      q.get_num() = d * p;
    } else {
      q.get_num() = std::move(d);
      q.get_den() = std::move(p);
      q.canonicalize();
    }
  }
  if (neg) q = -q;
  return q;
}

std::optional<mpq_class> fraction_from_float_repr(double x) {
  if (!std::isfinite(x)) return std::nullopt;
  // The shortest round-trip digits are those of repr(); only the value of
  // the text matters here, not its layout. Scientific form is required: the
  // plain form of a large integral double writes its exact binary value.
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  auto q = fraction_from_str(std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
  if (!q) return std::nullopt;
  return std::move(q).value();
}

std::optional<mpq_class> written_number_of(const PyObj& v) {
  if (v.is(Kind::Float)) {
    if (const mpq_class* typed = typed_rational_of(v)) return *typed;
    return fraction_from_float_repr(v.as_float());
  }
  if (v.is(Kind::Int) || v.is(Kind::BigInt)) return exact_number_of(v);
  return std::nullopt;
}

PyResult fraction_new(PyArgs args) {
  if (args.size() == 2) {
    auto n = py_to_ratio(args[0]);
    auto d = py_to_ratio(args[1]);
    if (!n || !d) return PyErr::type("unsupported operand for Fraction");
    if (sgn(*d) == 0) return PyErr::zero_division();
    return PyObj::from_heap(Kind::Fraction, new FractionObj(*n / *d));  // mpq_div reduces
  }
  if (args.empty()) return PyObj::from_heap(Kind::Fraction, new FractionObj(mpq_class(0)));
  const PyObj& x = args[0];
  switch (x.kind()) {
    case Kind::Float: {
      KO_TRY(mpq_class q, fraction_from_float(x.as_float()));
      return PyObj::from_heap(Kind::Fraction, new FractionObj(std::move(q)));
    }
    case Kind::Str: {
      KO_TRY(mpq_class q, fraction_from_str(str_of(x)));
      return PyObj::from_heap(Kind::Fraction, new FractionObj(std::move(q)));
    }
    case Kind::Fraction: return x;
    case Kind::Bool:
    case Kind::Int:
    case Kind::BigInt: return PyObj::from_heap(Kind::Fraction, new FractionObj(*py_to_ratio(x)));
    default: return PyErr::type("argument should be a string or a Rational instance");
  }
}

}  // namespace ko
