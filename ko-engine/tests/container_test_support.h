// Builders and a kind-strict printer for the container and method tests.
//
// `show` writes a value so that kinds stay visible (1, 1.0 and True differ,
// a Set prints as set{...}) and writes an error in its diagnostic form, so a
// whole case fits in one expected text and does not lean on the runtime's own
// repr or equality.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "py/containers.h"
#include "py/methods.h"
#include "py/value.h"

namespace ko::test {

inline PyObj I(int64_t i) { return PyObj::integer(i); }
inline PyObj F(double x) { return PyObj::flt(x); }
inline PyObj B(bool b) { return PyObj::boolean(b); }
inline PyObj S(const char* s) { return py_str_new(s); }
inline PyObj Big(const char* dec) { return py_int_from_bigint(mpz_class(dec)); }
inline PyObj Fr(long p, long q) { return py_fraction_new(mpq_class(p, q)); }
inline PyObj L(std::initializer_list<PyObj> xs) { return py_list_new(std::vector<PyObj>(xs)); }
inline PyObj T(std::initializer_list<PyObj> xs) { return py_tuple_new(std::vector<PyObj>(xs)); }
inline PyObj St(std::initializer_list<PyObj> xs) { return py_set_new(std::vector<PyObj>(xs)); }
inline PyObj D(std::initializer_list<std::pair<PyObj, PyObj>> kv) {
  return py_dict_new(std::vector<std::pair<PyObj, PyObj>>(kv));
}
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
