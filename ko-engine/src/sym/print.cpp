// The printed form of expressions: "**" for powers, "*" for products,
// fractions with "/", sqrt(...) for square roots, sums by falling degree.
#include <algorithm>
#include <cstring>

#include "sym/expr.h"

namespace ko::sym {

namespace {

void print(const Expr& e, std::string& out);

void append_int(const mpz_class& v, std::string& out) {
  size_t old = out.size();
  out.resize(old + mpz_sizeinbase(v.get_mpz_t(), 10) + 2);
  mpz_get_str(out.data() + old, 10, v.get_mpz_t());
  out.resize(old + std::strlen(out.data() + old));
}

void append_rational(const mpq_class& q, std::string& out) {
  append_int(q.get_num(), out);
  if (q.get_den() != 1) {
    out += '/';
    append_int(q.get_den(), out);
  }
}

void print_parens_if(bool parens, const Expr& e, std::string& out) {
  if (parens) out += '(';
  print(e, out);
  if (parens) out += ')';
}

// Total degree over all symbols, for the printing order of a sum's terms.
mpq_class term_degree(const Expr& t) {
  switch (t.kind()) {
    case ExprKind::Symbol:
      return 1;
    case ExprKind::Pow:
      if (t.base().is_symbol() && t.exponent().is_rational()) return t.exponent().rational();
      return 0;
    case ExprKind::Mul: {
      mpq_class d(0);
      for (const Expr& f : t.args()) d += term_degree(f);
      return d;
    }
    default:
      return 0;
  }
}

void print_sum(const Expr& e, std::string& out) {
  struct Item {
    const Expr* term;
    mpq_class degree;
  };
  auto terms = e.args();
  std::vector<Item> items;
  items.reserve(terms.size());
  for (const Expr& t : terms) items.push_back({&t, term_degree(t)});
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    if (int c = cmp(a.degree, b.degree)) return c > 0;
    return !a.term->is_rational() && b.term->is_rational();
  });
  for (size_t i = 0; i < items.size(); ++i) {
    if (i == 0) {
      print(*items[i].term, out);
      continue;
    }
    size_t at = out.size();
    out += " + ";
    print(*items[i].term, out);
    if (out.size() > at + 3 && out[at + 3] == '-') out.replace(at, 4, " - ");
  }
}

// A factor as written inside a product: a sum keeps its own parentheses.
void print_factor(const Expr& f, std::string& out) { print_parens_if(f.is_add(), f, out); }

void print_product(const Expr& e, std::string& out) {
  CoeffSplit s = sym_split_coeff(e);
  const mpq_class& c = s.coeff.rational();
  std::span<const Expr> items = s.rest.is_mul() ? s.rest.args() : std::span<const Expr>(&s.rest, 1);

  std::vector<const Expr*> num;
  std::vector<Expr> den;
  for (const Expr& f : items) {
    if (f.is_pow() && f.exponent().is_rational() && sgn(f.exponent().rational()) < 0)
      den.push_back(sym_canonical_power(f.base(), sym_rational(mpq_class(-f.exponent().rational()))));
    else
      num.push_back(&f);
  }

  if (sgn(c) < 0) out += '-';
  bool first = true;
  if (mpz_cmpabs_ui(c.get_num_mpz_t(), 1) != 0 || num.empty()) {
    mpz_class mag = abs(c.get_num());
    append_int(mag, out);
    first = false;
  }
  for (const Expr* f : num) {
    if (!first) out += '*';
    print_factor(*f, out);
    first = false;
  }

  size_t den_count = den.size() + (c.get_den() != 1 ? 1 : 0);
  if (den_count == 0) return;
  out += '/';
  if (den_count > 1) out += '(';
  first = true;
  if (c.get_den() != 1) {
    append_int(c.get_den(), out);
    first = false;
  }
  for (const Expr& f : den) {
    if (!first) out += '*';
    print_factor(f, out);
    first = false;
  }
  if (den_count > 1) out += ')';
}

bool base_needs_parens(const Expr& b) {
  switch (b.kind()) {
    case ExprKind::Add:
    case ExprKind::Mul:
    case ExprKind::Pow:
      return true;
    case ExprKind::Rational:
      return sgn(b.rational()) < 0 || b.rational().get_den() != 1;
    default:
      return false;
  }
}

bool exponent_needs_parens(const Expr& x) {
  switch (x.kind()) {
    case ExprKind::Pi:
    case ExprKind::E:
    case ExprKind::Symbol:
      return false;
    default:
      return true;
  }
}

void print_power(const Expr& e, std::string& out) {
  const Expr& b = e.base();
  const Expr& x = e.exponent();
  if (!x.is_rational()) {
    print_parens_if(base_needs_parens(b), b, out);
    out += "**";
    print_parens_if(exponent_needs_parens(x), x, out);
    return;
  }
  const mpq_class& q = x.rational();
  if (ratio_equals(q, 1, 2)) {
    out += "sqrt(";
    print(b, out);
    out += ')';
  } else if (ratio_equals(q, -1, 1)) {
    out += "1/";
    print_parens_if(base_needs_parens(b), b, out);
  } else if (ratio_equals(q, -1, 2)) {
    out += "1/sqrt(";
    print(b, out);
    out += ')';
  } else if (q.get_den() == 1 && sgn(q) >= 0) {
    print_parens_if(base_needs_parens(b), b, out);
    out += "**";
    append_int(q.get_num(), out);
  } else {
    print_parens_if(base_needs_parens(b), b, out);
    out += "**(";
    append_rational(q, out);
    out += ')';
  }
}

void print(const Expr& e, std::string& out) {
  switch (e.kind()) {
    case ExprKind::Rational:
      append_rational(e.rational(), out);
      return;
    case ExprKind::Pi:
      out += "pi";
      return;
    case ExprKind::E:
      out += 'E';
      return;
    case ExprKind::Zoo:
      out += "zoo";
      return;
    case ExprKind::Nan:
      out += "nan";
      return;
    case ExprKind::Symbol:
      out += e.name();
      return;
    case ExprKind::Func:
      out += func_kind_name(e.func());
      out += '(';
      print(e.arg(), out);
      out += ')';
      return;
    case ExprKind::Add:
      print_sum(e, out);
      return;
    case ExprKind::Mul:
      print_product(e, out);
      return;
    case ExprKind::Pow:
      print_power(e, out);
      return;
  }
}

}  // namespace

std::string sym_to_str(const Expr& e) {
  std::string out;
  if (e) print(e, out);
  return out;
}

}  // namespace ko::sym
