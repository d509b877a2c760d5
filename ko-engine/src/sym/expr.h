// Exact symbolic expressions in one canonical form.
//
// An Expr is a handle on an immutable node. Copying a handle counts one more
// reference on the node; the last handle frees it. The counts are plain (not
// atomic), so an Expr and everything reachable from it stays on the thread
// that built it. The shared constants (small integers, pi, E, zoo, nan) are
// cached per thread for the same reason: each thread has its own nodes.
//
// Sums, products, powers and function applications are made only by the
// canonical builders declared below; every builder returns the canonical
// form, and two ways of writing the same sum or product give structurally
// equal values.
#pragma once

#include <gmpxx.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "py/result.h"

namespace ko::sym {

// The ten variants; the numbers are the first key of sym_order.
enum class ExprKind : uint8_t { Rational = 1, Pi, E, Symbol, Add, Mul, Pow, Func, Zoo, Nan };

// Functions of one argument, in the order their numbers compare.
enum class FuncKind : uint8_t {
  Sin, Cos, Tan, Sec, Csc, Cot, Asin, Acos, Atan, Sinh, Cosh, Tanh, Exp, Log, Abs
};
constexpr int kFuncKindCount = 15;

// Printed name of a function kind ("sin", ..., "exp", "log", "Abs").
const char* func_kind_name(FuncKind k);
// The kind printed under this exact name, if any.
std::optional<FuncKind> func_kind_from_name(std::string_view name);

namespace detail {
// The common head of every node. The count is plain: see the file comment.
struct Node {
  uint32_t rc;
  ExprKind kind;
  FuncKind fkind;  // Func only
  uint32_t nops;   // Add and Mul only: operand count
};
void node_free(Node* n);
}  // namespace detail

class Expr {
 public:
  // A null handle: no expression. Builders never return one; it exists so
  // that containers and "not yet known" slots need no dummy expression.
  Expr() = default;
  Expr(const Expr& o) : n_(o.n_) { retain(); }
  Expr(Expr&& o) noexcept : n_(o.n_) { o.n_ = nullptr; }
  Expr& operator=(const Expr& o) {
    if (o.n_ != n_) {
      Expr tmp(o);
      std::swap(n_, tmp.n_);
    }
    return *this;
  }
  Expr& operator=(Expr&& o) noexcept {
    if (this != &o) {
      Expr tmp(std::move(o));
      std::swap(n_, tmp.n_);
    }
    return *this;
  }
  ~Expr() {
    if (n_ && --n_->rc == 0) detail::node_free(n_);
  }

  bool is_null() const { return n_ == nullptr; }
  explicit operator bool() const { return n_ != nullptr; }

  ExprKind kind() const { return n_->kind; }
  bool is(ExprKind k) const { return kind() == k; }
  bool is_rational() const { return is(ExprKind::Rational); }
  bool is_symbol() const { return is(ExprKind::Symbol); }
  bool is_add() const { return is(ExprKind::Add); }
  bool is_mul() const { return is(ExprKind::Mul); }
  bool is_pow() const { return is(ExprKind::Pow); }
  bool is_func() const { return is(ExprKind::Func); }
  bool is_func(FuncKind f) const { return is_func() && func() == f; }

  // Rational: the reduced value (denominator positive).
  const mpq_class& rational() const;
  // A Rational whose denominator is 1.
  bool is_integer() const;
  bool is_zero() const;
  bool is_one() const;
  bool is_minus_one() const;

  // Symbol: its name.
  const std::string& name() const;

  // Add and Mul: the operands in canonical order; empty for other variants.
  std::span<const Expr> args() const;
  size_t nargs() const { return args().size(); }

  // Pow: base and exponent.
  const Expr& base() const;
  const Expr& exponent() const;

  // Func: kind and argument.
  FuncKind func() const;
  const Expr& arg() const;

  // Identity of the node, for callers that want a cheap "same node" test.
  const void* id() const { return n_; }

  // Takes over a node whose count already includes this handle.
  static Expr adopt(detail::Node* n) {
    Expr e;
    e.n_ = n;
    return e;
  }
  detail::Node* node() const { return n_; }

 private:
  void retain() const {
    if (n_) ++n_->rc;
  }
  detail::Node* n_ = nullptr;
};

namespace detail {
struct RationalNode : Node {
  mpq_class q;
};
struct SymbolNode : Node {
  std::string name;
};
struct PowNode : Node {
  Expr base, exp;
};
struct FuncNode : Node {
  Expr arg;
};
// Add and Mul keep their operands in an array right after the head.
struct ListNode : Node {
  static constexpr size_t kOpsOffset = (sizeof(Node) + alignof(Expr) - 1) / alignof(Expr) * alignof(Expr);
  const Expr* ops() const {
    return reinterpret_cast<const Expr*>(reinterpret_cast<const char*>(this) + kOpsOffset);
  }
  Expr* ops() { return reinterpret_cast<Expr*>(reinterpret_cast<char*>(this) + kOpsOffset); }
};
}  // namespace detail

inline const mpq_class& Expr::rational() const { return static_cast<const detail::RationalNode*>(n_)->q; }
inline bool Expr::is_integer() const { return is_rational() && rational().get_den() == 1; }
inline bool Expr::is_zero() const { return is_rational() && sgn(rational().get_num()) == 0; }
inline bool Expr::is_one() const { return is_rational() && rational().get_den() == 1 && rational().get_num() == 1; }
inline bool Expr::is_minus_one() const {
  return is_rational() && rational().get_den() == 1 && rational().get_num() == -1;
}
inline const std::string& Expr::name() const { return static_cast<const detail::SymbolNode*>(n_)->name; }
inline std::span<const Expr> Expr::args() const {
  if (n_->kind != ExprKind::Add && n_->kind != ExprKind::Mul) return {};
  return {static_cast<const detail::ListNode*>(n_)->ops(), n_->nops};
}
inline const Expr& Expr::base() const { return static_cast<const detail::PowNode*>(n_)->base; }
inline const Expr& Expr::exponent() const { return static_cast<const detail::PowNode*>(n_)->exp; }
inline FuncKind Expr::func() const { return n_->fkind; }
inline const Expr& Expr::arg() const { return static_cast<const detail::FuncNode*>(n_)->arg; }

// ---- Leaves ------------------------------------------------------------------

Expr sym_rational(const mpq_class& q);  // q must be canonical (reduced, den > 0)
Expr sym_rational(mpq_class&& q);
Expr sym_integer(long v);
Expr sym_integer(const mpz_class& v);
// num/den reduced here; a zero den gives zoo (or nan for 0/0).
Expr sym_fraction(long num, long den);
Expr sym_symbol(std::string_view name);
Expr sym_pi();
Expr sym_e();
Expr sym_zoo();
Expr sym_nan();
inline Expr sym_zero() { return sym_integer(0L); }
inline Expr sym_one() { return sym_integer(1L); }
inline Expr sym_minus_one() { return sym_integer(-1L); }
Expr sym_half();

// ---- Order, equality and structural queries ------------------------------------

// Total order: negative, zero or positive; zero exactly when sym_eq holds.
int sym_order(const Expr& a, const Expr& b);

// The nodes that comparisons visit, which is their cost: terms that agree
// far into their trees (the coefficients of a power expanded in one
// variable, which share their subtrees) are compared node by node, and such
// a tree can hold far more nodes than its shared nodes. Past `bound` visits
// every comparison calls the rest equal, so that a sort that uses it ends
// at once; its caller then reads stopped() and drops what it built.
struct OrderWork {
  uint64_t visits = 0;
  uint64_t bound = UINT64_MAX;
  bool stopped() const { return visits > bound; }
};
// sym_order with its visits counted; of lists, as of the operands of sums
// or products.
int sym_order(const Expr& a, const Expr& b, OrderWork& work);
int sym_order_lists(std::span<const Expr> xs, std::span<const Expr> ys, OrderWork& work);
bool sym_eq(const Expr& a, const Expr& b);
struct SymLess {
  bool operator()(const Expr& a, const Expr& b) const { return sym_order(a, b) < 0; }
};

// Appends the names of e's symbols that names does not yet hold, depth first.
void sym_free_symbols(const Expr& e, std::vector<std::string>& names);
bool sym_is_constant(const Expr& e);
bool sym_has_symbol(const Expr& e, std::string_view name);
// True when sub occurs in e as a whole node.
bool sym_has(const Expr& e, const Expr& sub);

// e = coeff * rest with coeff a Rational Expr: a Rational r gives (r, 1); a
// Mul with a leading Rational c gives c and the other factors; else (1, e).
struct CoeffSplit {
  Expr coeff;
  Expr rest;
};
CoeffSplit sym_split_coeff(const Expr& e);

// ---- Canonical builders (all take their operands over; none but the bounded sum can fail)

// Sorting and merging a sum's terms counts the work of its comparisons
// (work_sym_sort_units); the count never fails the sum.
Expr sym_canonical_sum(std::vector<Expr> items);
// The same sum, its comparisons bounded by the steps left to the work
// limit: fails with the work limit, before it is built, where they pass it,
// or where summing its rationals passes the limit.
Result<Expr> sym_canonical_sum_within(std::vector<Expr> items);
Expr sym_canonical_product(std::vector<Expr> items);
Expr sym_add2(Expr a, Expr b);
Expr sym_sub(Expr a, Expr b);
Expr sym_mul2(Expr a, Expr b);
Expr sym_neg(Expr x);
Expr sym_div(Expr a, Expr b);  // b = 0 gives zoo through the power
// The term c*t rebuilt without a new merge; t is never a Rational other than 1.
Expr sym_scale(const mpq_class& c, const Expr& t);

Expr sym_canonical_power(Expr base, Expr exponent);
Expr sym_sqrt(Expr x);
// r**e exactly, or nothing when no exact value is formed (the caller then
// keeps a Pow node). Integer results beyond kMaxPowerBits give nothing too.
std::optional<Expr> sym_rational_pow(const mpq_class& r, const mpq_class& e);
// N = outside**q * inside, with outside as large as trial factors below
// 100000 (or an exact q-th root of what is left) can make it. N > 0, q >= 2
// (other arguments give (1, N), or (N, 1) for q = 1).
std::pair<mpz_class, mpz_class> int_root_split(const mpz_class& n, uint32_t q);

// Exact powers of rationals whose numerator or denominator would pass this
// many bits are left as Pow nodes (the runtime's integer size bound).
constexpr uint64_t kMaxPowerBits = 4194304;
// True when e holds a power of a rational too large to evaluate: the base's
// bit length times (|exponent| + 1) passes kMaxPowerBits. Every such power
// the builder left as a Pow node is found; ordinary roots (sqrt(2), 2**(1/3))
// are not. Readers refuse such input rather than hand it on.
bool sym_has_oversized_power(const Expr& e);
// What a reader answers for such an expression.
inline constexpr const char* kMsgNumbersTooLarge = "the numbers in the expression are too large";

// ---- Function values -------------------------------------------------------------

Expr sym_apply_func(FuncKind kind, Expr arg);
// sin(c*pi) exactly when c reduced modulo 2 has denominator 1, 2, 3, 4 or 6.
std::optional<Expr> sym_sin_pi_multiple(const mpq_class& c);
// -x when x looks negative and the rewrite cannot loop; else nothing.
std::optional<Expr> sym_try_negate(const Expr& x);
bool sym_looks_negative(const Expr& x);
mpq_class ratio_abs(const mpq_class& r);
// q == num/den for a reduced num/den (den > 0), without a temporary.
inline bool ratio_equals(const mpq_class& q, long num, unsigned long den) {
  return mpz_cmp_ui(q.get_den_mpz_t(), den) == 0 && mpz_cmp_si(q.get_num_mpz_t(), num) == 0;
}

// ---- Printing --------------------------------------------------------------------

// The printed form ("x**2 - 2*x + 1", "sqrt(3)/sqrt(2)"); a null handle
// prints as the empty text.
std::string sym_to_str(const Expr& e);

}  // namespace ko::sym
