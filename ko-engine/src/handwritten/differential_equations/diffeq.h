// The module `differential_equations`: the operations its routines share
// across files (the materials_science routine uses round12 too), and the routines
// themselves as plain functions of positional values (the module rows and
// the module dispatcher call these).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "handwritten/differential_equations/mp_complex.h"
#include "handwritten/registry.h"
#include "py/value.h"
#include "sym/expr.h"
#include "sym/poly.h"

namespace ko::hw {

// ---- Shared small operations -------------------------------------------------------

// An Int, BigInt or Float whose double is finite; anything else is Value
// "every input must be a finite number" (errors of float() pass on).
Result<double> finite_input(const PyObj& v);
// x rounded to 12 significant digits through its decimal text; zeros give
// +0.0 and a non-finite x comes back unchanged.
double round12(double x);
// Positional argument i of a module call; an absent or missing slot reads
// as None.
PyObj positional_or_none(const HwCall& call, size_t i);

// A stable merge sort by `before(a, b)` ("a must come before b"). Unlike
// std::stable_sort it needs no strict weak order: comparisons that hold
// neither way (NaN keys) just keep the input order of that pair at the merge.
template <class T, class Before>
void stable_merge_sort(std::vector<T>& items, Before before) {
  const size_t n = items.size();
  if (n < 2) return;
  std::vector<T> buf(n);
  for (size_t width = 1; width < n; width *= 2) {
    for (size_t lo = 0; lo < n; lo += 2 * width) {
      const size_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
      size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) buf[k++] = before(items[j], items[i]) ? std::move(items[j++]) : std::move(items[i++]);
      while (i < mid) buf[k++] = std::move(items[i++]);
      while (j < hi) buf[k++] = std::move(items[j++]);
    }
    items.swap(buf);
  }
}

// ---- Expression routines ---------------------------------------------------------------

// Text (a Str, else Value "the expression is missing") read by the helper reader.
Result<sym::Expr> diffeq_parse(const PyObj& text, std::span<const std::string> names);
// A Function value evaluating e in doubles, one argument per name; refuses a
// free symbol outside the names and an expression holding zoo or nan.
PyResult diffeq_compile_float(const sym::Expr& e, std::vector<std::string> names);

// ---- Linear systems -------------------------------------------------------------------

// x(t) = e^(A t) x0 for a square A of size 1 to 6, at 133 bits: {"x", "x1"}.
PyResult linear_system_solution(const PyObj& a, const PyObj& x0, const PyObj& t);

// ---- Exponential-polynomial terms -------------------------------------------------------

// f(t) as a List of (Complex coefficient, Int power of t, Complex rate) Tuples.
PyResult expo_terms(const PyObj& f, const PyObj* exact);

// ---- Inverse Laplace transform ----------------------------------------------------------

// Why an expression is no rational function of s that the transform takes.
enum class RationalWalkFailure : uint8_t { NotRational = 0, TooLarge = 1 };
struct RationalOfS {
  sym::Poly num;
  sym::Poly den;
};
// F(s) as numerator and denominator with rational coefficients; constants
// that are not rational numbers stand as 1 and set `irrational`.
std::variant<RationalOfS, RationalWalkFailure> rational_of_expr(const sym::Expr& e, bool& irrational, int depth = 0);

struct Pole {
  MpComplex value;
  uint32_t multiplicity = 1;
};
// Every complex root of D with the multiplicity of its square-free factor,
// factor by factor; Other "NoConvergence" when an iteration stalls.
Result<std::vector<Pole>> poles_of(const sym::Poly& d);

// f(t) of a strictly proper rational F(s) given as text: {"f", "poles"}.
PyResult inverse_laplace(const PyObj& f, const PyObj& t);

}  // namespace ko::hw
