// Substitution and expansion walk the expression once per distinct node:
// results are remembered by node for the length of one call, so inputs that
// share subtrees (derivatives do, heavily) cost their DAG size, not their
// printed size.
#include "sym/subs_expand.h"

#include <unordered_map>

#include "sym/expr_size.h"

namespace ko::sym {

namespace {

// Results by input node. The entry keeps its input node alive, so a freed
// node's address cannot come back as a different expression during the call.
template <class V>
class NodeMemo {
 public:
  const V* find(const Expr& e) const {
    auto it = map_.find(e.id());
    return it == map_.end() ? nullptr : &it->second.second;
  }
  void put(const Expr& e, V v) { map_.emplace(e.id(), std::make_pair(e, std::move(v))); }

 private:
  std::unordered_map<const void*, std::pair<Expr, V>> map_;
};

bool is_leaf(const Expr& e) { return !(e.is_add() || e.is_mul() || e.is_pow() || e.is_func()); }

class Substituter {
 public:
  explicit Substituter(std::span<const SubsPair> pairs) : pairs_(pairs) {}

  Expr subs(const Expr& e) {
    if (e.is_symbol()) {
      for (const SubsPair& p : pairs_)
        if (p.first == e.name()) return p.second;
      return e;
    }
    if (is_leaf(e)) return e;
    if (const Expr* done = memo_.find(e)) return *done;
    Expr out = rebuild(e);
    memo_.put(e, out);
    return out;
  }

 private:
  Expr rebuild(const Expr& e) {
    switch (e.kind()) {
      case ExprKind::Add:
      case ExprKind::Mul: {
        std::vector<Expr> ops;
        ops.reserve(e.nargs());
        for (const Expr& a : e.args()) ops.push_back(subs(a));
        return e.is_add() ? sym_canonical_sum(std::move(ops)) : sym_canonical_product(std::move(ops));
      }
      case ExprKind::Pow: return sym_canonical_power(subs(e.base()), subs(e.exponent()));
      case ExprKind::Func: return sym_apply_func(e.func(), subs(e.arg()));
      default: return e;
    }
  }

  std::span<const SubsPair> pairs_;
  NodeMemo<Expr> memo_;
};

struct Sized {
  Expr e;
  uint64_t size;
};

PyErr too_complex() { return err_expr_too_complex("expand"); }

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
  std::vector<Expr> products;
  products.reserve(pairs);
  for (const Expr& t : ta)
    for (const Expr& u : tb) products.push_back(sym_canonical_product({t, u}));
  return measured(sym_canonical_sum(std::move(products)));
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
          long times = mpz_get_si(n.rational().get_num_mpz_t());
          Sized acc{sym_one(), 1};
          for (long i = 0; i < times; ++i) {
            KO_TRY(acc, expand_mul(acc, b));
          }
          return acc;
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
