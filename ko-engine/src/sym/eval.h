// Numeric evaluation of expressions in doubles.
//
// Three evaluators walk an Expr once each:
// - sym_eval_f64: the general one; infinities and NaN come back as values.
// - sym_eval_args_f64: Python's `math` and `**` rules, so that a compiled
//   formula fails where the same formula written with math functions would.
// - sym_to_f64: the finite value of a constant expression (float()).
// A failure is an EvalIssue, never an exception; err_from_eval_outcome turns
// it into the runtime's error. Each evaluation counts its work steps, by the
// nodes it computed (py/work_cost.h), when it ends; past the thread's work
// limit it is Undefined, and the caller can tell by work_exhausted().
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "py/value.h"
#include "sym/expr.h"

namespace ko::sym {

// Why an evaluation has no value. The numbers are read by callers.
enum class EvalIssue : uint8_t {
  Pole = 0,       // zero to a negative power, csc/cot where the sine is 0
  Infinite = 1,   // a finite input with an infinite result
  Undefined = 2,  // no value: unknown symbol, zoo, nan, a math domain error
  NotReal = 3,    // the value exists but is complex
  // A truncated series whose order or integer power passes the bounds of the
  // jet evaluator (jets.h); the plain evaluators never report it.
  TooLarge = 4,
};

// Why sym_to_f64 has no value; callers only test for failure.
enum class ConstEvalFailure : uint8_t { NoValue = 0, NotReal = 1 };

// A value of T or the reason E why there is none.
template <class T, class E = EvalIssue>
class [[nodiscard]] EvalResult {
 public:
  EvalResult(T v) : value_(std::move(v)), ok_(true) {}
  EvalResult(E why) : issue_(why), ok_(false) {}
  bool ok() const { return ok_; }
  const T& value() const& { return value_; }
  T&& value() && { return std::move(value_); }
  E issue() const { return issue_; }

 private:
  T value_{};
  E issue_{};
  bool ok_;
};

// A borrowed callable: the referenced callable must outlive every call. It
// costs no allocation, unlike std::function, which matters for evaluators
// that compiled functions call in tight loops.
template <class Sig>
class FnRef;
template <class R, class... A>
class FnRef<R(A...)> {
 public:
  template <class C>
    requires(!std::is_same_v<std::decay_t<C>, FnRef> && std::is_invocable_r_v<R, C&, A...>)
  FnRef(C&& c)  // NOLINT: implicit on purpose, like a function parameter
      : obj_(const_cast<void*>(static_cast<const void*>(std::addressof(c)))),
        call_([](void* o, A... a) -> R { return (*static_cast<std::remove_reference_t<C>*>(o))(std::forward<A>(a)...); }) {}
  R operator()(A... a) const { return call_(obj_, std::forward<A>(a)...); }

 private:
  void* obj_;
  R (*call_)(void*, A...);
};

// The value of a symbol by name for one evaluation, or nothing.
using SymbolLookup = FnRef<std::optional<double>(std::string_view)>;

// The lookup that knows no symbol.
struct NoSymbolLookup {
  std::optional<double> operator()(std::string_view) const { return std::nullopt; }
};
inline constexpr NoSymbolLookup no_symbol_lookup{};

using F64Eval = EvalResult<double>;

// The rules of the three evaluators: sym_eval_f64 (Plain), sym_eval_args_f64
// (Args: Python's math rules) and sym_to_f64 (Const: finite values only).
enum class F64Rules : uint8_t { Plain, Args, Const };
// One function node, and one power node whose exponent is neither an
// integer nor 1/2, by those rules: what every double evaluation computes.
// A trigonometric function of a wide argument charges its reduction
// (kF64WideTrigSteps) itself, whichever evaluation calls it.
F64Eval f64_apply_func(FuncKind f, double x, F64Rules rules);
F64Eval f64_power(double d, double x, F64Rules rules);

// The rational coefficient p/q (q != 1) of a canonical product, or null
// for a product without one and for any other node. Every evaluator applies
// it as (rest * p) / q, the product of the other factors multiplied by the
// integer p and divided by the integer q, never as a product with a rounded
// p/q: a typed decimal divides (x/2.5 reads x*2/5, which at x = 2.5 is
// exactly 1, where x times the double 0.4 is not). A rational standing
// alone keeps its rounded value.
const mpq_class* product_fraction(const Expr& e);
// The limbs of the integers a fraction p/q is applied with, as the work of
// those operations is charged: p's are 0 when p is 1 or -1, a sign with
// nothing to multiply, and q's 0 when q is a power of two, an exponent moved.
struct FractionLimbs {
  uint64_t num, den;
};
FractionLimbs fraction_limbs(const mpq_class& f);

// A product's fraction p/q in doubles, where both are exact there
// (|p|, |q| <= 2^53); otherwise the product takes its coefficient's double
// as a factor like any other.
struct F64Fraction {
  double num, den;
};
std::optional<F64Fraction> f64_fraction(const Expr& e);
// (rest * num) / den, rounded twice; where rest * num alone overflows and
// the quotient may not, rest / den first.
double f64_apply_fraction(double rest, F64Fraction f);

F64Eval sym_eval_f64(const Expr& e, SymbolLookup lookup);
// With precise set, the operands of every sum are added with one rounding
// (math.fsum); otherwise left to right like sym_eval_f64.
F64Eval sym_eval_args_f64(const Expr& e, SymbolLookup lookup, bool precise);
EvalResult<double, ConstEvalFailure> sym_to_f64(const Expr& e, SymbolLookup lookup);
// The work units (py/work_cost.h) of one evaluation of all of e in doubles,
// which each evaluation counts whether or not it succeeds.
uint64_t sym_f64_eval_units(const Expr& e);
// sym_eval_f64 (Plain) or sym_eval_args_f64 (Args, not precise) without
// their work count, for a compiled function, which counts its calls' work
// as its flattened program's whether a call walks the tree or runs the
// program.
F64Eval sym_eval_f64_uncounted(const Expr& e, SymbolLookup lookup, F64Rules rules);

// Pole: ZeroDivision; NotReal: Value "the expression is not real there";
// Infinite and Undefined: Value "the expression is not defined there ({})"
// with "OverflowError" or "ValueError"; TooLarge: a Value refusal.
PyErr err_from_eval_outcome(EvalIssue issue);
// The Python exception a failed evaluation stands for, by issue code.
const char* eval_issue_exception_name(EvalIssue issue);
// float(value), consuming the value.
Result<double> float_consume(PyObj&& value);

// The sum of doubles rounded once, as Python's math.fsum computes it:
// nothing when a partial sum overflows or infinities of both signs meet.
std::optional<double> fsum_f64(const double* xs, size_t n);

}  // namespace ko::sym
