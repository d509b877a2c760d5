// Substitution and expansion walk the expression once per distinct node:
// results are remembered by node for the length of one call, so inputs that
// share subtrees (derivatives do, heavily) cost their DAG size, not their
// printed size.
#include "sym/subs_expand.h"

#include <optional>
#include <string_view>

#include "py/work_budget.h"
#include "sym/bottom_up.h"
#include "sym/expr_size.h"

namespace ko::sym {

namespace {

bool is_leaf(const Expr& e) { return !(e.is_add() || e.is_mul() || e.is_pow() || e.is_func()); }

// |c x^p| for x >= 0 as |c| x^p, c rational and p a positive rational
// (x^p then real and >= 0); nothing for other arguments.
std::optional<Expr> abs_of_monomial(const Expr& arg, std::string_view name) {
  CoeffSplit split = sym_split_coeff(arg);
  const Expr& power = split.rest;
  const bool plain = power.is_symbol() && power.name() == name;
  const bool raised = power.is_pow() && power.base().is_symbol() && power.base().name() == name &&
                      power.exponent().is_rational() && sgn(power.exponent().rational()) > 0;
  if (!plain && !raised) return std::nullopt;
  return sym_scale(ratio_abs(split.coeff.rational()), power);
}

// What a substitution rewrites beside the symbols it replaces.
struct Rewrites {
  // The symbol taken to be >= 0 (sym_on_nonnegative), if any.
  std::string_view nonnegative;
  // Stop at the work limit (past_limit), with a result to drop.
  bool within = false;
  // acos(u) with u looking negative written pi - acos(-u).
  bool reflect_arc_cosines = false;
};

// acos(arg) as pi - acos(-arg) where arg looks negative; nothing otherwise.
std::optional<Expr> reflected_arc_cosine(const Expr& arg) {
  std::optional<Expr> negated = sym_try_negate(arg);
  if (!negated) return std::nullopt;
  return sym_sub(sym_pi(), sym_apply_func(FuncKind::Acos, std::move(*negated)));
}

class Substituter {
 public:
  explicit Substituter(std::span<const SubsPair> pairs, Rewrites rewrites = {})
      : pairs_(pairs), rewrites_(rewrites) {}

  Expr subs(const Expr& e) {
    if (e.is_symbol()) {
      for (const SubsPair& p : pairs_)
        if (p.first == e.name()) return p.second;
      return e;
    }
    if (is_leaf(e) || past_limit_) return e;
    if (const Expr* done = memo_.find(e)) return *done;
    Expr out = rebuild(e);
    past_limit_ = past_limit_ || (rewrites_.within && work_exhausted());
    memo_.put(e, out);
    return out;
  }

  // Whether a substitution `within` the work limit passed it.
  bool past_limit() const { return past_limit_; }

 private:
  Expr rebuild(const Expr& e) {
    switch (e.kind()) {
      case ExprKind::Add:
      case ExprKind::Mul: {
        std::vector<Expr> ops;
        ops.reserve(e.nargs());
        for (const Expr& a : e.args()) {
          ops.push_back(subs(a));
          if (past_limit_) return e;
        }
        if (e.is_mul()) return sym_canonical_product(std::move(ops));
        if (!rewrites_.within) return sym_canonical_sum(std::move(ops));
        Result<Expr> sum = sym_canonical_sum_within(std::move(ops));
        past_limit_ = !sum.ok();
        return sum.ok() ? std::move(*sum) : e;
      }
      case ExprKind::Pow: return sym_canonical_power(subs(e.base()), subs(e.exponent()));
      case ExprKind::Func: {
        Expr arg = subs(e.arg());
        if (!rewrites_.nonnegative.empty() && e.is_func(FuncKind::Abs)) {
          if (std::optional<Expr> plain = abs_of_monomial(arg, rewrites_.nonnegative)) return *plain;
        }
        if (rewrites_.reflect_arc_cosines && e.is_func(FuncKind::Acos)) {
          if (std::optional<Expr> reflected = reflected_arc_cosine(arg)) return *reflected;
        }
        return sym_apply_func(e.func(), std::move(arg));
      }
      default: return e;
    }
  }

  std::span<const SubsPair> pairs_;
  Rewrites rewrites_;
  bool past_limit_ = false;
  NodeMemo<Expr> memo_;
};

struct Sized {
  Expr e;
  uint64_t size;
};

PyErr too_complex() { return err_expr_too_complex("expand"); }

// Work steps of one canonical product and its share of the merging sum.
constexpr uint64_t kProductSteps = 4;

Result<Sized> measured(Expr e) {
  uint64_t size = sym_tree_size(e);
  if (size > kMaxBuiltExprSize) return too_complex();
  return Sized{std::move(e), size};
}

std::span<const Expr> terms_of(const Expr& e) { return e.is_add() ? e.args() : std::span<const Expr>(&e, 1); }

// The product of two expanded expressions. Its terms before merging are
// bounded by |B|*size(a) + |A|*size(b) + 2*|A|*|B|; that bound is checked
// before any of them is built.
Result<Sized> expand_mul(const Sized& a, const Sized& b) {
  std::span<const Expr> ta = terms_of(a.e), tb = terms_of(b.e);
  uint64_t pairs = size_mul(ta.size(), tb.size());
  uint64_t bound = size_add(size_add(size_mul(tb.size(), a.size), size_mul(ta.size(), b.size)), size_mul(2, pairs));
  if (bound > kMaxTransientExprSize) return too_complex();
  KO_CHECK(py_work_ticks(size_mul(kProductSteps, pairs)));
  std::vector<Expr> products;
  products.reserve(pairs);
  for (const Expr& t : ta)
    for (const Expr& u : tb) products.push_back(sym_canonical_product({t, u}));
  return measured(sym_canonical_sum(std::move(products)));
}

// A term whose powers stay single terms: a rational, a symbol, a symbol to a
// positive integer power, or a product of these.
bool is_plain_factor(const Expr& f) {
  if (f.is_rational() || f.is_symbol()) return true;
  return f.is_pow() && f.base().is_symbol() && f.exponent().is_integer() && sgn(f.exponent().rational()) > 0;
}
bool is_monomial(const Expr& t) {
  if (!t.is_mul()) return is_plain_factor(t);
  for (const Expr& f : t.args())
    if (!is_plain_factor(f)) return false;
  return true;
}

// (t_1 + ... + t_m)^k of monomial terms by the multinomial theorem: each
// term of the result is built once, coefficient k! / (k_1! ... k_m!) times
// t_1^k_1 ... t_m^k_m, instead of k passes over a growing sum. The sum
// builder merges like terms, so the result is the expression repeated
// multiplication gives.
class Multinomial {
 public:
  Multinomial(std::span<const Expr> terms, long k) : terms_(terms), k_(k), picks_(terms.size()) {
    factorial_.push_back(mpz_class(1));
    for (long i = 1; i <= k; ++i) factorial_.push_back(factorial_.back() * i);
    for (const Expr& t : terms) {
      std::vector<Expr> ps{sym_one()};
      for (long j = 1; j <= k; ++j) ps.push_back(sym_canonical_product({ps.back(), t}));
      powers_.push_back(std::move(ps));
    }
  }

  // The number of terms before merging, C(k + m - 1, m - 1), saturating.
  static uint64_t term_count(uint64_t m, uint64_t k) {
    uint64_t c = 1;
    for (uint64_t i = 1; i < m; ++i) {
      c = size_mul(c, k + i) / i;
      if (c > kMaxTransientExprSize) return UINT64_MAX;
    }
    return c;
  }

  Result<Sized> run() {
    KO_CHECK(py_work_ticks(size_mul(kProductSteps, term_count(terms_.size(), uint64_t(k_)))));
    pick(0, k_);
    if (overflow_) return too_complex();
    return measured(sym_canonical_sum(std::move(out_)));
  }

 private:
  void pick(size_t i, long left) {
    if (overflow_) return;
    if (i + 1 == terms_.size()) {
      picks_[i] = left;
      emit();
      return;
    }
    for (long j = left; j >= 0; --j) {
      picks_[i] = j;
      pick(i + 1, left - j);
    }
  }

  void emit() {
    mpz_class c = factorial_[size_t(k_)];
    std::vector<Expr> factors;
    for (size_t i = 0; i < picks_.size(); ++i) {
      c /= factorial_[size_t(picks_[i])];
      if (picks_[i] > 0) factors.push_back(powers_[i][size_t(picks_[i])]);
    }
    factors.push_back(sym_rational(mpq_class(c)));
    out_.push_back(sym_canonical_product(std::move(factors)));
    built_ = size_add(built_, sym_tree_size(out_.back()));
    overflow_ = built_ > kMaxTransientExprSize;
  }

  std::span<const Expr> terms_;
  long k_;
  std::vector<long> picks_;
  std::vector<mpz_class> factorial_;
  std::vector<std::vector<Expr>> powers_;
  std::vector<Expr> out_;
  uint64_t built_ = 0;
  bool overflow_ = false;
};

// The k-th power of the expanded sum b, multiplied out.
Result<Sized> expand_power(const Sized& b, long k) {
  std::span<const Expr> terms = b.e.args();
  bool monomials = true;
  for (const Expr& t : terms) monomials = monomials && is_monomial(t);
  if (monomials) {
    if (Multinomial::term_count(terms.size(), uint64_t(k)) > kMaxBuiltExprSize) return too_complex();
    return Multinomial(terms, k).run();
  }
  Sized acc{sym_one(), 1};
  for (long i = 0; i < k; ++i) {
    KO_TRY(acc, expand_mul(acc, b));
  }
  return acc;
}

class Expander {
 public:
  Result<Sized> expand(const Expr& e) {
    if (is_leaf(e)) return Sized{e, sym_tree_size(e)};
    if (const Sized* done = memo_.find(e)) return *done;
    KO_TRY(Sized out, rebuild(e));
    memo_.put(e, out);
    return out;
  }

 private:
  Result<Sized> rebuild(const Expr& e) {
    switch (e.kind()) {
      case ExprKind::Add: {
        std::vector<Expr> ops;
        ops.reserve(e.nargs());
        uint64_t total = 1;
        for (const Expr& t : e.args()) {
          KO_TRY(Sized x, expand(t));
          total = size_add(total, x.size);
          if (total > kMaxTransientExprSize) return too_complex();
          ops.push_back(std::move(x.e));
        }
        return measured(sym_canonical_sum(std::move(ops)));
      }
      case ExprKind::Mul: {
        Sized acc{sym_one(), 1};
        for (const Expr& f : e.args()) {
          KO_TRY(Sized x, expand(f));
          KO_TRY(acc, expand_mul(acc, x));
        }
        return acc;
      }
      case ExprKind::Pow: {
        KO_TRY(Sized b, expand(e.base()));
        const Expr& n = e.exponent();
        if (b.e.is_add() && n.is_integer() && n.rational() >= 1 && n.rational() <= kMaxExpandPower) {
          return expand_power(b, mpz_get_si(n.rational().get_num_mpz_t()));
        }
        return measured(sym_canonical_power(std::move(b.e), n));
      }
      case ExprKind::Func: {
        KO_TRY(Sized u, expand(e.arg()));
        return measured(sym_apply_func(e.func(), std::move(u.e)));
      }
      default: return Sized{e, sym_tree_size(e)};
    }
  }

  NodeMemo<Sized> memo_;
};

}  // namespace

Expr sym_subs(const Expr& e, std::span<const SubsPair> pairs) {
  Substituter s(pairs);
  return s.subs(e);
}

Result<Expr> sym_subs_within(const Expr& e, std::span<const SubsPair> pairs) {
  Substituter s(pairs, Rewrites{.nonnegative = {}, .within = true, .reflect_arc_cosines = false});
  Expr out = s.subs(e);
  if (s.past_limit()) return err_work_limit();
  return out;
}

Expr sym_on_nonnegative(const Expr& e, std::string_view name) {
  Substituter s({}, Rewrites{.nonnegative = name, .within = false, .reflect_arc_cosines = false});
  return s.subs(e);
}

Expr sym_arc_cosines_reflected(const Expr& e) {
  Substituter s({}, Rewrites{.nonnegative = {}, .within = false, .reflect_arc_cosines = true});
  return s.subs(e);
}

Result<Expr> sym_expand(const Expr& e) {
  Expander x;
  KO_TRY(Sized r, x.expand(e));
  return std::move(r.e);
}

Result<Expr> sym_expand_mul(const Expr& a, const Expr& b) {
  uint64_t sa = sym_tree_size(a), sb = sym_tree_size(b);
  if (sa > kMaxBuiltExprSize || sb > kMaxBuiltExprSize) return too_complex();
  KO_TRY(Sized r, expand_mul(Sized{a, sa}, Sized{b, sb}));
  return std::move(r.e);
}

}  // namespace ko::sym
