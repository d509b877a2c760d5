// Rewrites of an expression from its leaves up, each distinct node once: a
// tree that shares a subtree (a derivative's chain-rule factors) is
// rebuilt in the time of its distinct nodes, not of every path to them;
// and a read-only walk down from the root.
#pragma once

#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "sym/expr.h"

namespace ko::sym {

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

// e rebuilt from its leaves up: each sum, product, power and function
// value with its operands rebuilt (the node itself where none changed),
// then handed to `at(node, rebuilt)`, whose result stands for the node.
// Leaves stay as they are. `at` may call the rewriter again on other parts
// of the expression (the atoms of a function's argument), which share its
// memo.
template <class At>
class BottomUp {
 public:
  explicit BottomUp(At at) : at_(std::move(at)) {}

  Expr operator()(const Expr& e) {
    if (!(e.is_add() || e.is_mul() || e.is_pow() || e.is_func())) return e;
    if (const Expr* done = memo_.find(e)) return *done;
    Expr out = at_(e, operands_rebuilt(e));
    memo_.put(e, out);
    return out;
  }

 private:
  Expr operands_rebuilt(const Expr& e) {
    if (e.is_add() || e.is_mul()) {
      std::vector<Expr> ops;
      ops.reserve(e.nargs());
      bool changed = false;
      for (const Expr& a : e.args()) {
        ops.push_back((*this)(a));
        changed = changed || ops.back().id() != a.id();
      }
      if (!changed) return e;
      return e.is_add() ? sym_canonical_sum(std::move(ops)) : sym_canonical_product(std::move(ops));
    }
    if (e.is_pow()) {
      Expr base = (*this)(e.base()), exponent = (*this)(e.exponent());
      if (base.id() == e.base().id() && exponent.id() == e.exponent().id()) return e;
      return sym_canonical_power(std::move(base), std::move(exponent));
    }
    Expr u = (*this)(e.arg());
    if (u.id() == e.arg().id()) return e;
    return sym_apply_func(e.func(), std::move(u));
  }

  At at_;
  NodeMemo<Expr> memo_;
};

// Calls `at` on e and, where it returns true, on each of e's operands in
// turn, depth first: a read-only walk down every path (a shared subtree is
// met once for each path to it).
template <class At>
void each_node(const Expr& e, At&& at) {
  if (!at(e)) return;
  if (e.is_pow()) {
    each_node(e.base(), at);
    each_node(e.exponent(), at);
  } else if (e.is_add() || e.is_mul()) {
    for (const Expr& a : e.args()) each_node(a, at);
  } else if (e.is_func()) {
    each_node(e.arg(), at);
  }
}

// Calls `at` on each distinct node of e once (a shared subtree, as a
// derivative's chain-rule factors share them, once however many paths lead
// to it), a node before its operands, until `at` returns false.
template <class At>
void each_distinct_node(const Expr& e, At at) {
  std::unordered_set<const void*> seen;
  bool going = true;
  auto walk = [&](auto&& self, const Expr& t) -> void {
    if (!going || !seen.insert(t.id()).second) return;
    going = at(t);
    if (t.is_pow()) {
      self(self, t.base());
      self(self, t.exponent());
    } else if (t.is_add() || t.is_mul()) {
      for (const Expr& a : t.args()) self(self, a);
    } else if (t.is_func()) {
      self(self, t.arg());
    }
  };
  walk(walk, e);
}

}  // namespace ko::sym
