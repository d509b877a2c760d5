// Test shorthand for building expressions through the canonical builders.
// Every value made here is checked against the canonical invariants, so a
// builder that returns an almost-canonical result fails the test that made it.
#pragma once

#include <gtest/gtest.h>

#include <string>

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
