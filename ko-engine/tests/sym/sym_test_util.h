// Test shorthand of the symbolic tests. symtest builds expressions through
// the canonical builders and checks every value made against the canonical
// invariants, so a builder that returns an almost-canonical result fails the
// test that made it. symvals builds symbolic runtime values through the
// runtime's own operators and the sympy-named functions, so a test reads like
// the procedure code it stands for.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "py/ops.h"
#include "py/repr.h"
#include "py/sym_bridge.h"
#include "py/value.h"
#include "sym/expr.h"
#include "sym/invariants.h"

namespace symtest {

using ko::sym::Expr;
using ko::sym::FuncKind;

inline Expr checked(Expr e) {
  std::string why = ko::sym::sym_check_canonical(e);
  EXPECT_EQ(why, "") << "not canonical";
  return e;
}

// A value wrapper whose operators go through the builders.
struct X {
  Expr e;
  X(Expr v) : e(checked(std::move(v))) {}
  X(long v) : e(ko::sym::sym_integer(v)) {}
  X(int v) : e(ko::sym::sym_integer(long(v))) {}
  std::string str() const { return ko::sym::sym_to_str(e); }
};

inline X operator+(const X& a, const X& b) { return X(ko::sym::sym_add2(a.e, b.e)); }
inline X operator-(const X& a, const X& b) { return X(ko::sym::sym_sub(a.e, b.e)); }
inline X operator*(const X& a, const X& b) { return X(ko::sym::sym_mul2(a.e, b.e)); }
inline X operator/(const X& a, const X& b) { return X(ko::sym::sym_div(a.e, b.e)); }
inline X operator-(const X& a) { return X(ko::sym::sym_neg(a.e)); }
inline X pw(const X& a, const X& b) { return X(ko::sym::sym_canonical_power(a.e, b.e)); }
inline X sqrt(const X& a) { return X(ko::sym::sym_sqrt(a.e)); }
inline X fn(FuncKind k, const X& a) { return X(ko::sym::sym_apply_func(k, a.e)); }
inline X sin(const X& a) { return fn(FuncKind::Sin, a); }
inline X cos(const X& a) { return fn(FuncKind::Cos, a); }
inline X tan(const X& a) { return fn(FuncKind::Tan, a); }
inline X exp(const X& a) { return fn(FuncKind::Exp, a); }
inline X log(const X& a) { return fn(FuncKind::Log, a); }
inline X Abs(const X& a) { return fn(FuncKind::Abs, a); }

inline X sym(const char* name) { return X(ko::sym::sym_symbol(name)); }
inline X frac(long p, long q) { return X(ko::sym::sym_fraction(p, q)); }
inline X pi() { return X(ko::sym::sym_pi()); }
inline X E() { return X(ko::sym::sym_e()); }
inline X zoo() { return X(ko::sym::sym_zoo()); }
inline X nan() { return X(ko::sym::sym_nan()); }

}  // namespace symtest

// ---- Symbolic runtime values ---------------------------------------------------

namespace symvals {

using ko::PyErr;
using ko::PyObj;
using ko::PyResult;

// A value that must exist: a failed step is reported where it happened.
inline PyObj ok(PyResult r) {
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : ko::err_diagnostic(r.err()));
  return r.ok() ? std::move(r).value() : PyObj();
}

struct V {
  PyObj v;
  V(PyObj o) : v(std::move(o)) {}
  V(int i) : v(PyObj::integer(i)) {}
  V(double d) : v(PyObj::flt(d)) {}
  operator const PyObj&() const { return v; }
  std::string str() const { return ko::py_str(v); }
};

inline V operator+(const V& a, const V& b) { return ok(ko::py_add(a.v, b.v)); }
inline V operator-(const V& a, const V& b) { return ok(ko::py_sub(a.v, b.v)); }
inline V operator*(const V& a, const V& b) { return ok(ko::py_mul(a.v, b.v)); }
inline V operator/(const V& a, const V& b) { return ok(ko::py_truediv(a.v, b.v)); }
inline V operator-(const V& a) { return ok(ko::py_neg(a.v)); }
inline V pw(const V& a, const V& b) { return ok(ko::py_pow(a.v, b.v)); }

inline std::vector<PyObj> values(std::initializer_list<V> items) {
  std::vector<PyObj> out;
  for (const V& v : items) out.push_back(v.v);
  return out;
}
inline PyResult sympy(std::string_view name, std::initializer_list<V> args) { return ko::call_sympy(name, values(args)); }
inline V fn(std::string_view name, const V& a) { return ok(sympy(name, {a.v})); }

inline V sym(const char* name) { return ko::sym_symbol_value(name); }
inline V str(const char* text) { return ko::py_str_new(text); }
inline V tup(std::initializer_list<V> items) { return ko::py_tuple_new(values(items)); }
inline V lst(std::initializer_list<V> items) { return ko::py_list_new(values(items)); }
inline V poly(const V& e, const V& gen) { return ok(sympy("Poly", {e.v, gen.v})); }

// The printed form of a result, or the diagnostic of its error, so that one
// expectation covers both.
inline std::string shown(const PyResult& r) { return r.ok() ? ko::py_repr(*r) : ko::err_diagnostic(r.err()); }

}  // namespace symvals
