// Differentiation by recursion over the variants. Derivatives of shared
// subtrees are remembered for the length of one call, so an expression that
// repeats a subexpression (as derivatives do) differentiates it once and the
// result shares the derivative too.
#include "sym/diff.h"

#include <unordered_map>
#include <vector>

#include "py/work_budget.h"
#include "sym/expr_size.h"

namespace ko::sym {

namespace {

struct Sized {
  Expr e;
  uint64_t size;
};

class Differ {
 public:
  explicit Differ(std::string_view name) : name_(name) {}

  Result<Sized> d(const Expr& e) {
    switch (e.kind()) {
      case ExprKind::Rational:
      case ExprKind::Pi:
      case ExprKind::E: return Sized{sym_zero(), 1};
      case ExprKind::Symbol: return Sized{e.name() == name_ ? sym_one() : sym_zero(), 1};
      case ExprKind::Zoo:
      case ExprKind::Nan: return Sized{sym_nan(), 1};
      default: break;
    }
    auto it = memo_.find(e.id());
    if (it != memo_.end()) return it->second.d;
    Result<Expr> r = derive(e);
    if (!r.ok()) return std::move(r).err();
    Sized out{std::move(r).value(), 0};
    out.size = sym_tree_size(out.e);
    if (out.size > kMaxBuiltExprSize) return too_complex();
    // Building a derivative walks and merges about its size in nodes, each
    // costing about as much as an operator step.
    KO_CHECK(py_work_ticks(1 + out.size));
    memo_.emplace(e.id(), Entry{e, out});
    return out;
  }

 private:
  struct Entry {
    Expr key;  // keeps the node alive so its address is not reused
    Sized d;
  };

  static PyErr too_complex() { return err_expr_too_complex("differentiate"); }

  // Adds a piece of a growing result to the running size; false once the
  // pieces together pass the transient bound, before they are combined.
  static bool grow(uint64_t& total, uint64_t piece) {
    total = size_add(total, piece);
    return total <= kMaxTransientExprSize;
  }

  Result<Expr> derive(const Expr& e) {
    switch (e.kind()) {
      case ExprKind::Add: return derive_sum(e);
      case ExprKind::Mul: return derive_product(e);
      case ExprKind::Pow: return derive_power(e);
      case ExprKind::Func: return derive_func(e);
      default: return sym_zero();
    }
  }

  Result<Expr> derive_sum(const Expr& e) {
    std::vector<Expr> terms;
    terms.reserve(e.nargs());
    uint64_t total = 1;
    for (const Expr& t : e.args()) {
      KO_TRY(Sized dt, d(t));
      if (!grow(total, dt.size)) return too_complex();
      terms.push_back(std::move(dt.e));
    }
    return sym_canonical_sum(std::move(terms));
  }

  // Product rule: for each factor with a nonzero derivative, the other
  // factors in order followed by that derivative.
  Result<Expr> derive_product(const Expr& e) {
    std::span<const Expr> fs = e.args();
    std::vector<Expr> contributions;
    uint64_t total = 1;
    for (size_t j = 0; j < fs.size(); ++j) {
      KO_TRY(Sized dj, d(fs[j]));
      if (dj.e.is_zero()) continue;
      std::vector<Expr> parts;
      parts.reserve(fs.size());
      for (size_t i = 0; i < fs.size(); ++i)
        if (i != j) parts.push_back(fs[i]);
      parts.push_back(std::move(dj.e));
      Expr c = sym_canonical_product(std::move(parts));
      if (!grow(total, sym_tree_size(c, kMaxTransientExprSize))) return too_complex();
      contributions.push_back(std::move(c));
    }
    return sym_canonical_sum(std::move(contributions));
  }

  Result<Expr> derive_power(const Expr& e) {
    const Expr& b = e.base();
    const Expr& x = e.exponent();
    KO_TRY(Sized db, d(b));
    KO_TRY(Sized dx, d(x));
    if (!dx.e.is_zero()) {
      // b**x * (x'*log(b) + x*b'/b)
      Expr log_term = sym_canonical_product({dx.e, sym_apply_func(FuncKind::Log, b)});
      Expr ratio_term = sym_div(sym_canonical_product({x, db.e}), b);
      return sym_canonical_product(
          {sym_canonical_power(b, x), sym_canonical_sum({std::move(log_term), std::move(ratio_term)})});
    }
    // x * b**(x - 1) * b'
    Expr lowered = sym_canonical_power(b, sym_canonical_sum({x, sym_minus_one()}));
    return sym_canonical_product({x, std::move(lowered), std::move(db.e)});
  }

  Result<Expr> derive_func(const Expr& e) {
    const Expr& u = e.arg();
    KO_TRY(Sized du, d(u));
    if (du.e.is_zero()) return sym_zero();
    Expr outer = outer_derivative(e.func(), u);
    return sym_canonical_product({std::move(outer), std::move(du.e)});
  }

  static Expr square(const Expr& x) { return sym_canonical_power(x, sym_integer(2L)); }

  static Expr outer_derivative(FuncKind f, const Expr& u) {
    auto apply = [&](FuncKind k) { return sym_apply_func(k, u); };
    switch (f) {
      case FuncKind::Sin: return apply(FuncKind::Cos);
      case FuncKind::Cos: return sym_neg(apply(FuncKind::Sin));
      case FuncKind::Tan: return sym_add2(sym_one(), square(apply(FuncKind::Tan)));
      case FuncKind::Sec: return sym_mul2(apply(FuncKind::Sec), apply(FuncKind::Tan));
      case FuncKind::Csc: return sym_neg(sym_mul2(apply(FuncKind::Cot), apply(FuncKind::Csc)));
      case FuncKind::Cot: return sym_neg(sym_add2(sym_one(), square(apply(FuncKind::Cot))));
      case FuncKind::Asin: return sym_canonical_power(sym_sub(sym_one(), square(u)), sym_fraction(-1, 2));
      case FuncKind::Acos: return sym_neg(sym_canonical_power(sym_sub(sym_one(), square(u)), sym_fraction(-1, 2)));
      case FuncKind::Atan: return sym_canonical_power(sym_add2(sym_one(), square(u)), sym_minus_one());
      case FuncKind::Sinh: return apply(FuncKind::Cosh);
      case FuncKind::Cosh: return apply(FuncKind::Sinh);
      case FuncKind::Tanh: return sym_sub(sym_one(), square(apply(FuncKind::Tanh)));
      case FuncKind::Exp: return apply(FuncKind::Exp);
      case FuncKind::Log: return sym_canonical_power(u, sym_minus_one());
      case FuncKind::Abs: return sym_mul2(u, sym_canonical_power(apply(FuncKind::Abs), sym_minus_one()));
    }
    return sym_nan();
  }

  std::string_view name_;
  std::unordered_map<const void*, Entry> memo_;
};

}  // namespace

Result<Expr> sym_diff(const Expr& e, std::string_view name) {
  Differ differ(name);
  KO_TRY(Sized r, differ.d(e));
  return std::move(r.e);
}

Result<Expr> sym_diff_n(const Expr& e, std::string_view name, uint64_t times) {
  // Derivatives of the elementary functions often cycle (exp with period 1,
  // sin and cos with period 4): once the newest derivative repeats one of the
  // last few, the order's remainder in that cycle gives the answer at once.
  // An order that neither cycles nor grows past the size bound within
  // kMaxPlainOrder steps is refused rather than counted through.
  constexpr size_t kLookback = 8;
  constexpr uint64_t kMaxPlainOrder = 4096;
  std::vector<Expr> recent{e};
  for (uint64_t i = 0; i < times; ++i) {
    KO_TRY(Expr next, sym_diff(recent.back(), name));
    for (size_t back = 1; back <= std::min(kLookback, recent.size()); ++back) {
      if (!sym_eq(next, recent[recent.size() - back])) continue;
      uint64_t period = back;
      uint64_t left = times - (i + 1);  // derivatives still to take after `next`
      // `next` equals recent[size - back]; walking `left` more steps lands
      // (left mod period) places further along the cycle.
      return recent[recent.size() - back + left % period];
    }
    if (i + 1 >= kMaxPlainOrder) return err_expr_too_complex("differentiate");
    recent.push_back(std::move(next));
    if (recent.size() > kLookback) recent.erase(recent.begin());
  }
  return recent.back();
}

}  // namespace ko::sym
