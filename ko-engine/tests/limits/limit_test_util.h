// Test shorthand for the limit and series tests: expressions read from text
// through the shared grammar and built with the canonical builders, and a
// printed form of series values that a table can state.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "limits/series.h"
#include "sym/expr.h"
#include "sym/read/grammar.h"

namespace limtest {

using ko::sym::Expr;
using ko::sym::FuncKind;

inline std::optional<Expr> from_tree(const ko::sym::ParseTree& t) {
  using namespace ko::sym;
  switch (t.kind) {
    case TreeKind::Int: return sym_integer(t.int_value);
    case TreeKind::Name:
      if (t.text == "pi") return sym_pi();
      if (t.text == "E") return sym_e();
      return sym_symbol(t.text);
    case TreeKind::Unary: {
      auto a = from_tree(t.children[0]);
      if (!a) return std::nullopt;
      return t.op == '-' ? sym_neg(*a) : *a;
    }
    case TreeKind::Binary: {
      auto a = from_tree(t.children[0]), b = from_tree(t.children[1]);
      if (!a || !b) return std::nullopt;
      switch (t.op) {
        case '+': return sym_add2(*a, *b);
        case '-': return sym_sub(*a, *b);
        case '*': return sym_mul2(*a, *b);
        case '/': return sym_div(*a, *b);
        case '^': return sym_canonical_power(*a, *b);
      }
      return std::nullopt;
    }
    case TreeKind::Call: {
      if (t.children.size() != 1) return std::nullopt;
      auto a = from_tree(t.children[0]);
      if (!a) return std::nullopt;
      if (t.text == "sqrt") return sym_sqrt(*a);
      if (auto k = func_kind_from_name(t.text)) return sym_apply_func(*k, *a);
      return std::nullopt;
    }
    default: return std::nullopt;
  }
}

// The expression a text writes ("sin(x)/x", "x**(1/2)", "E**x").
inline Expr ex(std::string_view text) {
  auto tree = ko::sym::parse_tree(text);
  std::optional<Expr> e = tree ? from_tree(*tree) : std::nullopt;
  EXPECT_TRUE(e.has_value()) << "unreadable test expression " << text;
  return e ? *e : ko::sym::sym_nan();
}

inline std::string rat_str(const mpq_class& q) { return q.get_str(); }

// "1 + 2*t - 1/6*t^3 + O(t^9)": coefficients printed as the printer writes
// them, in parentheses when they are sums; "0" for the exact zero, "O(t^3)"
// for an expansion known only to vanish.
inline std::string show(const ko::limits::Expansion& s) {
  std::string out;
  for (const auto& term : s.terms) {
    std::string c = ko::sym::sym_to_str(term.coef);
    if (term.coef.is_add()) c = "(" + c + ")";
    if (!out.empty()) out += " + ";
    if (term.exp == 0) {
      out += c;
      continue;
    }
    if (!term.coef.is_one()) out += c + "*";
    out += "t";
    if (term.exp != 1) out += "^" + rat_str(term.exp);
  }
  if (s.order) {
    if (!out.empty()) out += " + ";
    out += "O(t^" + rat_str(*s.order) + ")";
  }
  return out.empty() ? "0" : out;
}

inline std::string show(const ko::limits::Series& s) {
  using ko::limits::SeriesKind;
  switch (s.kind) {
    case SeriesKind::Expansion: return show(s.ex);
    case SeriesKind::ExpSmall: return "ExpSmall";
    case SeriesKind::ExpLarge: return s.sign > 0 ? "ExpLarge(+1)" : "ExpLarge(-1)";
    case SeriesKind::Oscillating: return "Oscillating";
  }
  return "?";
}

template <class T>
std::string show(const ko::limits::Modelled<T>& r) {
  if (!r.ok()) return r.err().debug();
  return show(r.value());
}

}  // namespace limtest
