// Symbolic expressions evaluated in big floats: at the working precision
// with symbols bound by a resolver (compiled functions called at a working
// precision above double, and the procedures' own big-float checks), and as
// a sign and a logarithm at a huge value of n (the ratio test), so that n**n
// or n! at n = 10^12 stay representable.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mp/bigfloat.h"
#include "sym/eval.h"
#include "sym/expr.h"

namespace ko {

// Why an evaluation has no value; the numbers are those of the symbolic
// layer's double evaluation, so callers word both the same way.
enum class EvalFailure : uint8_t { ZeroDivision = 0, Overflow = 1, Value = 2, NotReal = 3 };

// The double evaluation's issue of the same number, for its error wording
// (sym::err_from_eval_outcome).
inline sym::EvalIssue eval_issue_of(EvalFailure f) {
  static_assert(static_cast<int>(sym::EvalIssue::Pole) == static_cast<int>(EvalFailure::ZeroDivision));
  static_assert(static_cast<int>(sym::EvalIssue::Infinite) == static_cast<int>(EvalFailure::Overflow));
  static_assert(static_cast<int>(sym::EvalIssue::Undefined) == static_cast<int>(EvalFailure::Value));
  static_assert(static_cast<int>(sym::EvalIssue::NotReal) == static_cast<int>(EvalFailure::NotReal));
  return static_cast<sym::EvalIssue>(f);
}

// A value of T or the reason there is none.
template <class T>
class [[nodiscard]] EvalOr {
 public:
  EvalOr(T v) : v_(std::move(v)) {}  // NOLINT: implicit like a return value
  EvalOr(EvalFailure f) : f_(f) {}   // NOLINT
  bool ok() const { return v_.has_value(); }
  const T& value() const& { return *v_; }
  T& value() & { return *v_; }
  T&& value() && { return std::move(*v_); }
  EvalFailure failure() const { return f_; }

 private:
  std::optional<T> v_;
  EvalFailure f_ = EvalFailure::Value;
};

// Binds symbol names to big floats for one evaluation; null for a name it
// does not bind. The answer is copied by the evaluator.
class MpResolver {
 public:
  virtual ~MpResolver() = default;
  virtual const BigFloat* lookup(std::string_view name) const = 0;
};

// The value at the position of the first equal name; nothing when the name
// is absent or its position has no value.
class ResolveByName final : public MpResolver {
 public:
  ResolveByName(std::span<const std::string> names, std::span<const BigFloat> values)
      : names_(names), values_(values) {}
  const BigFloat* lookup(std::string_view name) const override;

 private:
  std::span<const std::string> names_;
  std::span<const BigFloat> values_;
};

// Binds the one name "__a".
class ResolveDummy final : public MpResolver {
 public:
  explicit ResolveDummy(BigFloat v) : v_(std::move(v)) {}
  const BigFloat* lookup(std::string_view name) const override { return name == "__a" ? &v_ : nullptr; }

 private:
  BigFloat v_;
};

// The work steps of one node of an expression in big floats at p bits, its
// operands apart (py/work_cost.h), counted before the node is computed; a
// function's argument adds the part of its work the argument decides once
// it is known. The tree walk and the flattened program count the same.
struct MpNodeCost {
  // ScaledProduct: a product with a fraction p/q (sym::product_fraction),
  // its other factors multiplied, then a product by p and a division by q.
  enum class Kind : uint8_t { Leaf, Sum, Product, ScaledProduct, Root, IntPower, Function, SlowFunction, Power };
  Kind kind = Kind::Leaf;
  uint64_t count = 1;     // Sum, Product, ScaledProduct: the operands; IntPower: |n|
  bool negative = false;  // IntPower: n < 0
  // ScaledProduct: the limbs of p (0 when it is 1 or -1, a sign) and of q.
  uint64_t num_limbs = 0, den_limbs = 0;
  uint64_t steps(uint64_t p) const;
};
MpNodeCost mp_node_cost(const sym::Expr& e);

// The value of e at the working precision P (read once at entry); rational
// constants standing alone are rounded to rational_bits bits (0 counts as
// 1), and a product's fraction p/q (sym::product_fraction) is applied with
// its exact integers, a product by p and a division by q, each rounded at P.
EvalOr<BigFloat> sym_eval_mp(const sym::Expr& e, const MpResolver& resolver, uint64_t rational_bits);

// The same evaluation flattened for expressions evaluated at many points
// over positional arguments: what sym_eval_mp gives with each name bound to
// the argument at its first position (ResolveByName), with the same value,
// precision, failure and work steps in the same order, but with the nodes'
// big floats kept in registers from call to call instead of made per node.
// It keeps those registers and its constants for the last precision it ran
// at, so a program stays on the thread that built it.
class MpProgram {
 public:
  // Nothing for a tree deeper than the walk evaluates.
  static std::optional<MpProgram> build(const sym::Expr& e, std::span<const std::string> names,
                                        uint64_t rational_bits);
  // At the working precision.
  EvalOr<BigFloat> run(std::span<const BigFloat> args) const;

 private:
  enum class Code : uint8_t { Tick, Const, Arg, Fail, Add, Mul, Fraction, PowInt, Sqrt, Pow, Func };
  struct Op {
    Code code;
    sym::FuncKind func = sym::FuncKind::Sin;
    EvalFailure failure = EvalFailure::Value;  // Fail
    uint32_t index = 0;  // Tick: cost; Const: constant; Arg: position; Add, Mul: count; Fraction: fraction
    long power = 0;                            // PowInt
  };
  // A constant node: a rational, pi or e.
  struct Constant {
    sym::Expr expr;
  };

  MpProgram() = default;
  bool emit(const sym::Expr& e, std::span<const std::string> names, size_t height, uint32_t depth);
  void prepare(uint64_t wp) const;
  BigFloat& destination(size_t i) const;
  void commit(size_t i) const;

  std::vector<Op> ops_;
  std::vector<MpNodeCost> costs_;
  std::vector<Constant> constants_;
  std::vector<mpq_class> fractions_;  // the fractions p/q of products
  size_t stack_size_ = 0;
  uint64_t rational_bits_ = 1;
  mutable uint64_t prepared_wp_ = 0;
  mutable std::vector<BigFloat> constant_values_;
  mutable std::vector<BigFloat> registers_;
  mutable std::vector<BigFloat> scratch_;  // the next result of each register
  mutable std::vector<const BigFloat*> slots_;
  mutable std::vector<uint64_t> cost_steps_;  // each cost's steps at the prepared precision
};

// s * e^L with s in {-1, 0, +1}; zero is (0, 0), NaN (1, NaN), an infinity
// (its sign, +infinity).
struct SignedLog {
  int sign = 0;
  BigFloat log;
};

// The value of e with the symbol n bound to x, all arithmetic at prec bits;
// depth counts the levels already entered (0 from outside) and past 64 the
// evaluation fails with Overflow.
EvalOr<SignedLog> sym_eval_mp_at(const sym::Expr& e, const BigFloat& x, uint64_t prec, uint32_t depth = 0);
constexpr uint32_t kMaxSignedLogDepth = 64;

SignedLog to_signed_log(const BigFloat& v, uint64_t p);
// e^L signed; Overflow when |L| is above 100000.
EvalOr<BigFloat> from_signed_log(int sign, const BigFloat& log, uint64_t p);

// A function kind applied to x at p bits.
EvalOr<BigFloat> mp_apply_func(sym::FuncKind kind, const BigFloat& x, uint64_t p);
// x^y by the big-float library at p bits.
BigFloat mp_pow(const BigFloat& x, const BigFloat& y, uint64_t p);
// An integer as a big float: exact when it fits in 64 bits, else rounded to p.
BigFloat bigint_to_bigfloat(const mpz_class& z, uint64_t p);

}  // namespace ko
