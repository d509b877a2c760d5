#include "sym/invariants.h"

#include <numeric>

#include "sym/raw.h"

namespace ko::sym {

namespace {

std::string fail(const char* rule, const Expr& e) { return std::string(rule) + ": " + sym_to_str(e); }

bool is_even_int(const Expr& e) { return e.is_integer() && mpz_even_p(e.rational().get_num_mpz_t()); }

bool is_positive_int(const Expr& e) { return e.is_integer() && sgn(e.rational()) > 0; }

// The one product left unsorted: a rational root split into a numerator
// root and a denominator root, p**f * q**(-f), kept in that order.
bool is_root_pair(std::span<const Expr> fs) {
  if (fs.size() != 2 || !fs[0].is_pow() || !fs[1].is_pow()) return false;
  const Expr &a = fs[0], &b = fs[1];
  if (!is_positive_int(a.base()) || !is_positive_int(b.base())) return false;
  if (!a.exponent().is_rational() || !b.exponent().is_rational()) return false;
  const mpq_class& f = a.exponent().rational();
  return f > 0 && f < 1 && f == -b.exponent().rational();
}

std::string check_rational(const Expr& e) {
  const mpq_class& q = e.rational();
  if (sgn(q.get_den()) <= 0) return fail("denominator not positive", e);
  mpz_class g = gcd(q.get_num(), q.get_den());
  if (g != 1) return fail("rational not reduced", e);
  return {};
}

std::string check_add(const Expr& e) {
  auto ts = e.args();
  if (ts.size() < 2) return fail("sum with fewer than two operands", e);
  for (size_t i = 0; i < ts.size(); ++i) {
    const Expr& t = ts[i];
    if (t.is_add()) return fail("nested sum", e);
    if (t.is(ExprKind::Zoo) || t.is(ExprKind::Nan)) return fail("zoo or nan inside a sum", e);
    if (t.is_rational() && (i != 0 || t.is_zero())) return fail("sum constant misplaced or zero", e);
    if (i > 0 && sym_order(ts[i - 1], t) >= 0) return fail("sum operands not ascending", e);
  }
  // Like terms compare by the form a term takes when scaled, which for a few
  // roots of fractions differs from the term as written.
  auto merge_rest = [](const Expr& t) {
    return sym_split_coeff(detail::changes_under_product(t) ? detail::product_form(t) : t).rest;
  };
  for (size_t i = 0; i < ts.size(); ++i) {
    if (ts[i].is_rational()) continue;
    Expr ri = merge_rest(ts[i]);
    for (size_t j = i + 1; j < ts.size(); ++j)
      if (sym_eq(ri, merge_rest(ts[j]))) return fail("like terms not merged", e);
  }
  return {};
}

std::string check_mul(const Expr& e) {
  auto fs = e.args();
  if (fs.size() < 2) return fail("product with fewer than two factors", e);
  for (size_t i = 0; i < fs.size(); ++i) {
    const Expr& f = fs[i];
    if (f.is_mul()) return fail("nested product", e);
    if (f.is(ExprKind::Zoo) || f.is(ExprKind::Nan)) return fail("zoo or nan inside a product", e);
    if (f.is_rational() && (i != 0 || f.is_zero() || f.is_one())) return fail("product coefficient misplaced, 0 or 1", e);
  }
  if (fs.size() == 2 && fs[0].is_rational() && fs[1].is_add()) return fail("rational not distributed over a sum", e);
  auto rest = fs[0].is_rational() ? fs.subspan(1) : fs;
  if (!is_root_pair(rest)) {
    for (size_t i = 1; i < fs.size(); ++i)
      if (sym_order(fs[i - 1], fs[i]) > 0) return fail("product factors not ascending", e);
  }
  return {};
}

// A power of a rational exists only where the builder found no exact value.
std::string check_rational_power(const Expr& e) {
  const mpq_class& r = e.base().rational();
  const mpq_class& x = e.exponent().rational();
  std::optional<Expr> v = sym_rational_pow(r, x);
  if (!v || sym_eq(*v, e)) return {};
  // A denominator root left on its own: (1/2)**(1/2) is 2**(-1/2).
  if (x < 0 && x > -1 && r.get_den() == 1 && sgn(r) > 0) {
    auto w = sym_rational_pow(r, -x);
    if (w && w->is_pow() && sym_eq(w->base(), e.base())) return {};
  }
  return fail("power of a rational not evaluated", e);
}

std::string check_pow(const Expr& e) {
  const Expr& b = e.base();
  const Expr& x = e.exponent();
  if (b.is(ExprKind::Nan) || x.is(ExprKind::Nan)) return fail("nan in a power", e);
  if (b.is(ExprKind::Zoo)) return fail("power of zoo", e);
  if (x.is_zero() || x.is_one()) return fail("exponent 0 or 1", e);
  if (b.is_one() || b.is(ExprKind::E)) return fail("base 1 or E", e);
  if (!x.is_rational()) return {};
  if (b.is_func(FuncKind::Abs) && is_even_int(x)) return fail("even power of Abs", e);
  if (b.is_pow() && ratio_equals(x.rational(), 1, 2) && is_even_int(b.exponent()) && sgn(b.exponent().rational()) > 0 &&
      !sym_is_constant(b.base()))
    return fail("square root of an even power", e);
  if (b.is_rational()) return check_rational_power(e);
  if (x.is_integer() && (b.is_func(FuncKind::Exp) || b.is_pow() || b.is_mul()))
    return fail("integer power not folded", e);
  return {};
}

std::string check_func(const Expr& e) {
  const Expr& a = e.arg();
  if (a.is(ExprKind::Zoo) || a.is(ExprKind::Nan)) return fail("function of zoo or nan", e);
  Expr again = sym_apply_func(e.func(), a);
  if (!again.is_func() || again.func() != e.func() || !sym_eq(again.arg(), a))
    return fail("function value not applied", e);
  return {};
}

std::string check_node(const Expr& e) {
  switch (e.kind()) {
    case ExprKind::Rational:
      return check_rational(e);
    case ExprKind::Add:
      return check_add(e);
    case ExprKind::Mul:
      return check_mul(e);
    case ExprKind::Pow:
      return check_pow(e);
    case ExprKind::Func:
      return check_func(e);
    default:
      return {};
  }
}

}  // namespace

std::string sym_check_canonical(const Expr& e) {
  if (e.is_null()) return "null expression";
  switch (e.kind()) {
    case ExprKind::Add:
    case ExprKind::Mul:
      for (const Expr& x : e.args())
        if (auto m = sym_check_canonical(x); !m.empty()) return m;
      break;
    case ExprKind::Pow:
      if (auto m = sym_check_canonical(e.base()); !m.empty()) return m;
      if (auto m = sym_check_canonical(e.exponent()); !m.empty()) return m;
      break;
    case ExprKind::Func:
      if (auto m = sym_check_canonical(e.arg()); !m.empty()) return m;
      break;
    default:
      break;
  }
  return check_node(e);
}

}  // namespace ko::sym
