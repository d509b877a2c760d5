// The sum and product builders: flatten, fold the rational parts into one
// number, merge like terms and equal bases, and sort by the total order.
#include <algorithm>

#include "sym/expr.h"
#include "sym/raw.h"

namespace ko::sym {

namespace {

// Moves the items into out, replacing every item of the given kind (Add for
// sums, Mul for products) by its operands, which are never of that kind.
void flatten_into(std::vector<Expr>& items, ExprKind kind, std::vector<Expr>& out) {
  size_t n = 0;
  for (const Expr& x : items) n += x.is(kind) ? x.nargs() : 1;
  out.reserve(n);
  for (Expr& x : items) {
    if (x.is(kind)) {
      for (const Expr& y : x.args()) out.push_back(y);
    } else {
      out.push_back(std::move(x));
    }
  }
}

bool order_less(const Expr& a, const Expr& b) { return sym_order(a, b) < 0; }

// The rational factors of a power result go to the coefficient, the others to
// the factor list.
void absorb_power(Expr&& p, mpq_class& coef, std::vector<Expr>& factors) {
  if (p.is_rational()) {
    coef *= p.rational();
  } else if (p.is_mul()) {
    for (const Expr& f : p.args()) {
      if (f.is_rational()) coef *= f.rational();
      else factors.push_back(f);
    }
  } else {
    factors.push_back(std::move(p));
  }
}

struct Term {
  Expr rest;
  mpq_class coeff;
};

struct PowerEntry {
  Expr base;
  Expr exp;
  const Expr* item;  // the item it came from
};

// A canonical item that would be rebuilt unchanged by the power builder: a
// power of a non-rational base, an exp application, or any plain item (its
// exponent is 1). Powers of rationals are rebuilt, since a root of a rational
// can split differently once it stands alone (2**(-1/2) becomes 2**(1/2)/2).
bool is_power_fixed_point(const Expr& item) { return !(item.is_pow() && item.base().is_rational()); }

}  // namespace

Expr sym_scale(const mpq_class& c, const Expr& t) {
  if (sgn(c) == 0) return sym_zero();
  if (t.is_one()) return sym_rational(c);
  if (c == 1) return t;
  if (t.is_add()) {
    std::vector<Expr> terms;
    terms.reserve(t.nargs());
    for (const Expr& term : t.args()) terms.push_back(sym_canonical_product({sym_rational(c), term}));
    return sym_canonical_sum(std::move(terms));
  }
  std::vector<Expr> ops;
  if (t.is_mul()) {
    ops.reserve(t.nargs() + 1);
    ops.push_back(sym_rational(c));
    for (const Expr& f : t.args()) ops.push_back(f);
  } else {
    ops.reserve(2);
    ops.push_back(sym_rational(c));
    ops.push_back(t);
  }
  return detail::make_list(ExprKind::Mul, std::move(ops));
}

Expr sym_canonical_sum(std::vector<Expr> items) {
  if (items.size() == 1 && !items[0].is_add()) return std::move(items[0]);
  std::vector<Expr> flat;
  flatten_into(items, ExprKind::Add, flat);

  int zoos = 0;
  for (const Expr& x : flat) {
    if (x.is(ExprKind::Nan)) return sym_nan();
    if (x.is(ExprKind::Zoo)) ++zoos;
  }
  if (zoos >= 2) return sym_nan();
  if (zoos == 1) return sym_zoo();

  mpq_class constant(0);
  std::vector<Term> terms;
  terms.reserve(flat.size());
  for (Expr& x : flat) {
    if (x.is_rational()) {
      constant += x.rational();
      continue;
    }
    CoeffSplit s = sym_split_coeff(x);
    terms.push_back({std::move(s.rest), s.coeff.rational()});
  }
  std::stable_sort(terms.begin(), terms.end(),
                   [](const Term& a, const Term& b) { return sym_order(a.rest, b.rest) < 0; });

  std::vector<Expr> out;
  out.reserve(terms.size() + 1);
  if (sgn(constant) != 0) out.push_back(sym_rational(std::move(constant)));
  for (size_t i = 0; i < terms.size();) {
    size_t j = i + 1;
    while (j < terms.size() && sym_eq(terms[j].rest, terms[i].rest)) terms[i].coeff += terms[j++].coeff;
    if (sgn(terms[i].coeff) != 0) out.push_back(sym_scale(terms[i].coeff, terms[i].rest));
    i = j;
  }
  // A rebuilt term can sort apart from its key: the key x gives 2*x, a Mul,
  // which sorts after the symbol y.
  std::stable_sort(out.begin(), out.end(), order_less);
  if (out.empty()) return sym_zero();
  if (out.size() == 1) return std::move(out[0]);
  return detail::make_list(ExprKind::Add, std::move(out));
}

Expr sym_canonical_product(std::vector<Expr> items) {
  if (items.size() == 1 && !items[0].is_mul()) return std::move(items[0]);
  std::vector<Expr> flat;
  flatten_into(items, ExprKind::Mul, flat);

  bool zero = false, zoo = false;
  for (const Expr& x : flat) {
    if (x.is(ExprKind::Nan)) return sym_nan();
    if (x.is_zero()) zero = true;
    if (x.is(ExprKind::Zoo)) zoo = true;
  }
  if (zoo) return zero ? sym_nan() : sym_zoo();
  if (zero) return sym_zero();

  mpq_class coef(1);
  std::vector<PowerEntry> entries;
  entries.reserve(flat.size());
  for (const Expr& x : flat) {
    if (x.is_rational()) coef *= x.rational();
    else if (x.is_func(FuncKind::Exp)) entries.push_back({sym_e(), x.arg(), &x});
    else if (x.is_pow()) entries.push_back({x.base(), x.exponent(), &x});
    else entries.push_back({x, sym_one(), &x});
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const PowerEntry& a, const PowerEntry& b) { return sym_order(a.base, b.base) < 0; });

  std::vector<Expr> factors;
  factors.reserve(entries.size());
  for (size_t i = 0; i < entries.size();) {
    size_t j = i + 1;
    while (j < entries.size() && sym_eq(entries[j].base, entries[i].base)) ++j;
    Expr p;
    if (j == i + 1 && is_power_fixed_point(*entries[i].item)) {
      p = *entries[i].item;
    } else {
      std::vector<Expr> exps;
      exps.reserve(j - i);
      for (size_t k = i; k < j; ++k) exps.push_back(std::move(entries[k].exp));
      p = sym_canonical_power(entries[i].base, sym_canonical_sum(std::move(exps)));
    }
    if (p.is(ExprKind::Zoo) || p.is(ExprKind::Nan)) return p;
    absorb_power(std::move(p), coef, factors);
    i = j;
  }
  if (sgn(coef) == 0) return sym_zero();
  std::stable_sort(factors.begin(), factors.end(), order_less);

  if (factors.empty()) return sym_rational(std::move(coef));
  if (factors.size() == 1) {
    if (coef == 1) return std::move(factors[0]);
    if (factors[0].is_add()) return sym_scale(coef, factors[0]);
    return detail::make_list(ExprKind::Mul, std::vector<Expr>{sym_rational(std::move(coef)), std::move(factors[0])});
  }
  if (coef != 1) factors.insert(factors.begin(), sym_rational(std::move(coef)));
  return detail::make_list(ExprKind::Mul, std::move(factors));
}

Expr sym_add2(Expr a, Expr b) {
  std::vector<Expr> v;
  v.reserve(2);
  v.push_back(std::move(a));
  v.push_back(std::move(b));
  return sym_canonical_sum(std::move(v));
}

Expr sym_sub(Expr a, Expr b) { return sym_add2(std::move(a), sym_neg(std::move(b))); }

Expr sym_mul2(Expr a, Expr b) {
  std::vector<Expr> v;
  v.reserve(2);
  v.push_back(std::move(a));
  v.push_back(std::move(b));
  return sym_canonical_product(std::move(v));
}

Expr sym_neg(Expr x) { return sym_mul2(sym_minus_one(), std::move(x)); }

Expr sym_div(Expr a, Expr b) { return sym_mul2(std::move(a), sym_canonical_power(std::move(b), sym_minus_one())); }

}  // namespace ko::sym
