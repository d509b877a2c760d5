// Compiled expression functions: an expression and an ordered list of
// variable names made into a callable runtime value.
//
// A compiled function computes in doubles; one compiled with use_mp and
// called while the working precision is above 53 bits computes at that
// precision and returns an mpf. Each thread keeps a registry that maps its
// live compiled functions back to their expressions, so that numerical
// derivatives can be taken exactly instead.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "mp/bigfloat.h"
#include "py/value.h"
#include "sym/expr.h"

namespace ko::sym {

// The most entries the per-thread registry keeps; functions compiled beyond
// it still work but are not found by compiled_fn_lookup.
constexpr size_t kMaxCompiledFns = 4096;

// A Function value, or Value "unexpected variable {}" for the first free
// symbol not among the names, or Value "cannot evaluate {}" ("ComplexInfinity"
// or "NaN") for an expression that holds zoo or nan.
PyResult sym_compile(const Expr& e, std::vector<std::string> names, bool use_mp);

// Value "the expression is not real there": a compiled function's refusal
// of a point where its value is not real, and the test for it.
PyErr err_not_real();
bool is_not_real_error(const PyErr& e);

struct CompiledExprState;

// A compiled function's evaluation in doubles for loops that call it at
// many points: the same values, errors and work steps as calling the
// function value with Float arguments, without a value per call. It borrows
// the function: the caller keeps the value alive while it uses this.
class CompiledF64 {
 public:
  // Nothing unless f is a compiled function that computes in doubles now (a
  // use_mp function at a working precision above 53 bits does not).
  static std::optional<CompiledF64> of(const PyObj& f);
  Result<double> operator()(std::span<const double> args) const;
  Result<double> operator()(double x) const { return (*this)(std::span<const double>(&x, 1)); }

 private:
  explicit CompiledF64(const CompiledExprState* state) : state_(state) {}
  const CompiledExprState* state_;
};

// The same for a function compiled with use_mp while the working precision
// is above 53 bits: its value for mpf arguments as a big float (what the
// function value would hold in the mpf it returns), with the same errors.
class CompiledMp {
 public:
  static std::optional<CompiledMp> of(const PyObj& f);
  Result<BigFloat> operator()(std::span<const BigFloat> args) const;

 private:
  explicit CompiledMp(const CompiledExprState* state) : state_(state) {}
  const CompiledExprState* state_;
};

struct CompiledFnInfo {
  Expr expr;
  std::vector<std::string> names;
};
// The expression and names behind a live compiled function of this thread;
// nothing for any other value.
std::optional<CompiledFnInfo> compiled_fn_lookup(const PyObj& f);

// "ComplexInfinity" for the first zoo, "NaN" for the first nan, depth first;
// nothing when e holds neither.
std::optional<const char*> sym_undefined_name(const Expr& e);

}  // namespace ko::sym
