// Value builders and result matchers for the operator and comparison tests.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>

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
