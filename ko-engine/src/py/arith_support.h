// Operand-kind predicates and a result builder shared by the comparison and
// arithmetic rules.
#pragma once

#include <cstdint>
#include <optional>

#include "py/mp_bridge.h"
#include "py/sym_bridge.h"
#include "py/value.h"

namespace ko {

// Bool or Int: a value held as a signed 64-bit integer.
inline bool is_small_int(Kind k) { return k == Kind::Bool || k == Kind::Int; }
inline int64_t small_int_of(const PyObj& v) { return v.is(Kind::Bool) ? int64_t(v.as_bool()) : v.as_int(); }
// Bool, Int or BigInt.
inline bool is_int_kind(Kind k) { return is_small_int(k) || k == Kind::BigInt; }
// The kinds py_to_float reads as plain numbers (Fraction excluded: it has its
// own exact and mixed rules).
inline bool is_double_convertible(Kind k) {
  return is_int_kind(k) || k == Kind::Float || k == Kind::Mpf;
}
// The real number kinds.
inline bool is_real_kind(Kind k) { return is_double_convertible(k) || k == Kind::Fraction; }
inline bool is_symbolic(Kind k) { return k == Kind::Expr || k == Kind::Poly; }

// A Fraction from a rational already in lowest terms with a positive
// denominator (what GMP's rational operations answer): skips the builder's gcd.
inline PyObj fraction_value(mpq_class&& q) {
  return PyObj::from_heap(Kind::Fraction, new FractionObj(std::move(q)));
}

// The operators hand an Mpf operand (with no Complex) to the multiprecision
// layer first, then an Expr or Poly operand to the symbolic layer; nothing
// when neither applies.
inline std::optional<PyResult> arith_hand_over(const PyObj& a, const PyObj& b, std::string_view op) {
  if (a.is(Kind::Mpf) || b.is(Kind::Mpf))
    if (auto r = mpf_binop(a, b, op)) return r;
  if (is_symbolic(a.kind()) || is_symbolic(b.kind())) return sym_binary_op(a, b, op);
  return std::nullopt;
}

inline size_t bit_length(const mpz_class& v) { return mpz_sizeinbase(v.get_mpz_t(), 2); }

}  // namespace ko
