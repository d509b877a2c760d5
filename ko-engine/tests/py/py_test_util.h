// Test helpers of the value-runtime tests, one section per group of tests:
// value builders and result matchers for the operator and comparison tests
// (kt); builders and a kind-strict printer for the container and method tests
// (ko::test), where `show` keeps kinds visible (1, 1.0 and True differ, a Set
// prints as set{...}) and writes an error in its diagnostic form, so a whole
// case fits in one expected text without leaning on the runtime's own repr or
// equality; small builders and a plain text form of results for the text and
// regex tests (strre_test).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "py/containers.h"
#include "py/methods.h"
#include "py/ops.h"
#include "py/value.h"

namespace kt {

using ko::ErrKind;
using ko::Kind;
using ko::PyErr;
using ko::PyObj;
using ko::PyResult;

inline PyObj I(int64_t v) { return PyObj::integer(v); }
inline PyObj B(bool v) { return PyObj::boolean(v); }
inline PyObj F(double v) { return PyObj::flt(v); }
inline PyObj C(double re, double im) { return PyObj::complex(re, im); }
inline PyObj S(const char* s) { return ko::py_str_new(s); }
inline PyObj None() { return PyObj::none(); }
inline PyObj Big(const char* dec) { return ko::py_int_from_bigint(mpz_class(dec)); }
// 2**k + add, normalised.
inline PyObj Pow2(unsigned k, long add = 0) { return ko::py_int_from_bigint((mpz_class(1) << k) + add); }
inline PyObj Q(const mpz_class& n, const mpz_class& d) { return ko::py_fraction_new(mpq_class(n, d)); }
inline PyObj Q(long n, long d) { return Q(mpz_class(n), mpz_class(d)); }
inline PyObj L(std::initializer_list<PyObj> xs) { return ko::py_list_new(xs); }
inline PyObj T(std::initializer_list<PyObj> xs) { return ko::py_tuple_new(xs); }
inline PyObj Set(std::initializer_list<PyObj> xs) { return ko::py_set_new(xs); }
inline PyObj D(std::initializer_list<std::pair<PyObj, PyObj>> kv) { return ko::py_dict_new(kv); }

inline PyErr TypeErr(const char* m) { return PyErr::type(m); }
inline PyErr Unsup(const char* m) { return PyErr::unsupported(m); }
inline PyErr ZeroDiv() { return PyErr::zero_division(); }
inline PyErr Ovf() { return PyErr::overflow(); }

// A compact text of a value for failure messages.
inline std::string show(const PyObj& v) {
  auto seq = [](const std::vector<PyObj>& xs, const char* open, const char* close) {
    std::string s = open;
    for (size_t i = 0; i < xs.size(); ++i) s += (i ? ", " : "") + show(xs[i]);
    return s + close;
  };
  char buf[64];
  switch (v.kind()) {
    case Kind::None: return "None";
    case Kind::Bool: return v.as_bool() ? "True" : "False";
    case Kind::Int: return std::to_string(v.as_int());
    case Kind::BigInt: {
      std::string s = ko::bigint_of(v).get_str();
      return s.size() > 40 ? "BigInt(" + std::to_string(mpz_sizeinbase(ko::bigint_of(v).get_mpz_t(), 2)) + " bits)" : "BigInt " + s;
    }
    case Kind::Float: std::snprintf(buf, sizeof buf, "%.17g", v.as_float()); return buf;
    case Kind::Complex: std::snprintf(buf, sizeof buf, "complex(%.17g, %.17g)", v.re(), v.im()); return buf;
    case Kind::Fraction: return "Fraction(" + ko::fraction_of(v).get_str() + ")";
    case Kind::Str: return "'" + ko::str_of(v) + "'";
    case Kind::List: return seq(ko::items_of(v), "[", "]");
    case Kind::Tuple: return seq(ko::items_of(v), "(", ")");
    case Kind::Set: return seq(ko::set_items_of(v), "{", "}");
    default: return ko::py_type_name(v);
  }
}

inline std::string show(const PyErr& e) { return ko::err_diagnostic(e); }

inline bool same_bits(double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; }

// Same kind and equal value; Floats and Complex parts bit for bit, so -0.0
// and NaN are told apart; container items recursively.
inline bool same_value(const PyObj& got, const PyObj& want) {
  if (got.kind() != want.kind()) return false;
  switch (want.kind()) {
    case Kind::Float: return same_bits(got.as_float(), want.as_float());
    case Kind::Complex: return same_bits(got.re(), want.re()) && same_bits(got.im(), want.im());
    case Kind::List:
    case Kind::Tuple:
    case Kind::Set: {
      const auto& x = want.is(Kind::Set) ? ko::set_items_of(got) : ko::items_of(got);
      const auto& y = want.is(Kind::Set) ? ko::set_items_of(want) : ko::items_of(want);
      if (x.size() != y.size()) return false;
      for (size_t i = 0; i < x.size(); ++i)
        if (!same_value(x[i], y[i])) return false;
      return true;
    }
    default: return ko::py_eq(got, want);
  }
}

// The expected outcome of an operation: a value or an error.
struct Want {
  std::optional<PyObj> value;
  std::optional<PyErr> err;
  Want(PyObj v) : value(std::move(v)) {}
  Want(PyErr e) : err(std::move(e)) {}
};

inline std::string show(const Want& w) { return w.value ? show(*w.value) : show(*w.err); }

template <class T>
std::string show_result(const ko::Result<T>& r) {
  if (!r.ok()) return show(r.err());
  if constexpr (std::is_same_v<T, PyObj>) return show(*r);
  else return std::to_string(static_cast<int>(*r));
}

inline ::testing::AssertionResult Matches(const PyResult& got, const Want& want) {
  bool ok = want.value ? (got.ok() && same_value(*got, *want.value)) : (!got.ok() && got.err() == *want.err);
  if (ok) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got " << show_result(got) << ", want " << show(want);
}

}  // namespace kt

// ---- Containers and methods ----------------------------------------------------

namespace ko::test {

using kt::B;
using kt::Big;
using kt::D;
using kt::F;
using kt::I;
using kt::L;
using kt::S;
using kt::T;
inline PyObj Fr(long p, long q) { return kt::Q(p, q); }
inline PyObj St(std::initializer_list<PyObj> xs) { return kt::Set(xs); }
inline PyObj floats(size_t n, double x) { return py_float_list_new(std::vector<double>(n, x)); }

// Python's repr of a double: shortest round-trip digits, positional for
// decimal exponents -5..15, else mantissa and exponent.
inline std::string show_float(double x) {
  if (std::isnan(x)) return "nan";
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  char buf[40];
  for (int prec = 0; prec <= 16; ++prec) {
    std::snprintf(buf, sizeof buf, "%.*e", prec, x);
    if (std::strtod(buf, nullptr) == x) break;
  }
  std::string e = buf;  // [-]d[.ddd]e[+-]xx
  size_t epos = e.find('e');
  int exp = std::atoi(e.c_str() + epos + 1);
  bool neg = e[0] == '-';
  std::string digits;
  for (size_t k = neg ? 1 : 0; k < epos; ++k)
    if (e[k] != '.') digits += e[k];
  std::string out = neg ? "-" : "";
  if (exp >= -5 && exp < 16) {
    if (exp < 0) {
      out += "0." + std::string(-exp - 1, '0') + digits;
    } else if (static_cast<size_t>(exp) + 1 >= digits.size()) {
      out += digits + std::string(exp + 1 - digits.size(), '0') + ".0";
    } else {
      out += digits.substr(0, exp + 1) + "." + digits.substr(exp + 1);
    }
    return out;
  }
  out += digits.substr(0, 1);
  if (digits.size() > 1) out += "." + digits.substr(1);
  char ex[16];
  std::snprintf(ex, sizeof ex, "e%c%02d", exp < 0 ? '-' : '+', exp < 0 ? -exp : exp);
  return out + ex;
}

inline std::string show(const PyObj& v);

inline std::string show_seq(const std::vector<PyObj>& xs, const char* open, const char* close) {
  std::string s = open;
  for (size_t i = 0; i < xs.size(); ++i) s += (i ? ", " : "") + show(xs[i]);
  return s + close;
}

inline std::string show(const PyObj& v) {
  switch (v.kind()) {
    case Kind::None: return "None";
    case Kind::Bool: return v.as_bool() ? "True" : "False";
    case Kind::Int: return std::to_string(v.as_int());
    case Kind::BigInt: return bigint_of(v).get_str();
    case Kind::Float: return show_float(v.as_float());
    case Kind::Complex: return "(" + show_float(v.re()) + (std::signbit(v.im()) ? "-" : "+") +
                               show_float(std::fabs(v.im())) + "j)";
    case Kind::Fraction: return "F(" + fraction_of(v).get_str() + ")";
    case Kind::Str: return "'" + str_of(v) + "'";
    case Kind::List: return show_seq(items_of(v), "[", "]");
    case Kind::Tuple: return show_seq(items_of(v), "(", items_of(v).size() == 1 ? ",)" : ")");
    case Kind::Set: return show_seq(set_items_of(v), "set{", "}");
    case Kind::Dict: {
      std::string s = "{";
      bool first = true;
      for (const auto& [k, x] : dict_items_of(v)) {
        s += (first ? "" : ", ") + show(k) + ": " + show(x);
        first = false;
      }
      return s + "}";
    }
    default: return std::string("<") + py_type_name(v) + ">";
  }
}

inline std::string show(const PyResult& r) { return r.ok() ? show(*r) : err_diagnostic(r.err()); }

// receiver.name(args...)
inline PyResult M(const PyObj& receiver, const char* name, std::initializer_list<PyObj> args = {}) {
  std::vector<PyObj> a(args);
  return call_method(receiver, name, a);
}

}  // namespace ko::test

// ---- Text and regular expressions ----------------------------------------------

namespace strre_test {

using Args = std::vector<ko::PyObj>;

using kt::B;
using kt::Big;
using kt::I;
using kt::None;
using kt::S;
inline ko::PyObj T(std::vector<ko::PyObj> items) { return ko::py_tuple_new(std::move(items)); }
inline ko::PyObj L(std::vector<ko::PyObj> items) { return ko::py_list_new(std::move(items)); }

// Python-like text of the kinds these results hold: texts in single quotes
// without escapes, so expectations read like the interpreter's output.
inline std::string show(const ko::PyObj& v) {
  using ko::Kind;
  switch (v.kind()) {
    case Kind::None: return "None";
    case Kind::Bool: return v.as_bool() ? "True" : "False";
    case Kind::Int: return std::to_string(v.as_int());
    case Kind::Str: return "'" + ko::str_of(v) + "'";
    case Kind::List:
    case Kind::Tuple: {
      const auto& items = ko::items_of(v);
      std::string out = v.is(Kind::List) ? "[" : "(";
      for (size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + show(items[i]);
      if (v.is(Kind::Tuple) && items.size() == 1) out += ",";
      return out + (v.is(Kind::List) ? "]" : ")");
    }
    case Kind::Dict: {
      std::string out = "{";
      const auto& items = ko::dict_items_of(v);
      for (size_t i = 0; i < items.size(); ++i)
        out += (i ? ", " : "") + show(items[i].first) + ": " + show(items[i].second);
      return out + "}";
    }
    case Kind::Pattern: return "<Pattern>";
    case Kind::Match: return "<Match>";
    default: return std::string("<") + ko::py_type_name(v) + ">";
  }
}

// A result's text, or its error in diagnostic form (Type("...")).
inline std::string show(const ko::PyResult& r) { return r.ok() ? show(*r) : ko::err_diagnostic(r.err()); }

}  // namespace strre_test
