#include "sym/integrate.h"

#include <string>
#include <vector>

#include "sym/coeffs.h"
#include "sym/subs_expand.h"
#include "sym/values.h"

namespace ko::sym {

namespace {

PyErr err_not_covered() { return PyErr::unsupported("integrate of a non-polynomial"); }

// The largest degree of a polynomial factor integrated by parts.
constexpr size_t kMaxPartsDegree = 64;

// An antiderivative of f(u), f sin, cos or exp and u = a x + b linear in x
// (a = slope): F(u) / a, F f's own antiderivative.
Expr integrate_linear_func(FuncKind f, const Expr& u, const Expr& slope) {
  Expr anti;
  switch (f) {
    case FuncKind::Sin: anti = sym_neg(sym_apply_func(FuncKind::Cos, u)); break;
    case FuncKind::Cos: anti = sym_apply_func(FuncKind::Sin, u); break;
    default: anti = sym_apply_func(FuncKind::Exp, u); break;
  }
  return sym_div(std::move(anti), slope);
}

// The integral of one term that is not a polynomial in x: a product of
// factors free of x, a polynomial in x, and one sin, cos or exp of a linear
// argument. A polynomial P is integrated by parts, P F1 - P' F2 + P'' F3
// ..., F_m the m-th antiderivative of the function.
Result<Expr> integrate_trig_exp_term(const Expr& t, std::string_view x) {
  std::span<const Expr> factors = t.is_mul() ? t.args() : std::span<const Expr>(&t, 1);
  std::vector<Expr> constant, polynomial;
  const Expr* inner = nullptr;
  for (const Expr& f : factors) {
    const bool func = f.is_func(FuncKind::Sin) || f.is_func(FuncKind::Cos) || f.is_func(FuncKind::Exp);
    if (!sym_has_symbol(f, x)) {
      constant.push_back(f);
    } else if (!func && sym_coeffs(f, x)) {
      polynomial.push_back(f);
    } else if (inner || !func) {
      return err_not_covered();
    } else {
      inner = &f;
    }
  }
  if (!inner) return err_not_covered();
  const Expr& u = inner->arg();
  KO_TRY(Expr ue, sym_expand(u));
  auto cs = sym_coeffs(ue, x);
  if (!cs || cs->size() != 2 || cs->at(1).is_zero()) return err_not_covered();
  auto p = sym_coeffs(sym_canonical_product(std::move(polynomial)), x);
  if (!p || p->size() > kMaxPartsDegree + 1) return err_not_covered();
  std::vector<Expr> derivative = std::move(*p);
  std::vector<Expr> terms;
  Expr antiderivative = integrate_linear_func(inner->func(), u, cs->at(1));
  for (long sign = 1; !derivative.empty(); sign = -sign) {
    std::vector<Expr> powers;
    for (size_t i = 0; i < derivative.size(); ++i)
      powers.push_back(sym_mul2(derivative[i], sym_canonical_power(sym_symbol(x), sym_integer(long(i)))));
    Expr P = sym_canonical_sum(std::move(powers));
    terms.push_back(sym_mul2(sym_integer(sign), sym_mul2(std::move(P), antiderivative)));
    // The next derivative of P and antiderivative of f.
    std::vector<Expr> next;
    for (size_t i = 1; i < derivative.size(); ++i) next.push_back(sym_mul2(derivative[i], sym_integer(long(i))));
    derivative = std::move(next);
    if (derivative.empty()) break;
    KO_TRY(Expr again, integrate_trig_exp_term(antiderivative, x));
    antiderivative = std::move(again);
  }
  return sym_mul2(sym_canonical_product(std::move(constant)), sym_canonical_sum(std::move(terms)));
}

}  // namespace

Expr sym_integrate_poly_coeffs(std::span<const Expr> coeffs, std::string_view name) {
  const Expr x = sym_symbol(name);
  std::vector<Expr> terms;
  terms.reserve(coeffs.size());
  for (size_t i = 0; i < coeffs.size(); ++i) {
    if (coeffs[i].is_zero()) continue;
    Expr scaled = sym_mul2(coeffs[i], sym_fraction(1, long(i + 1)));
    terms.push_back(sym_mul2(std::move(scaled), sym_canonical_power(x, sym_integer(long(i + 1)))));
  }
  return sym_canonical_sum(std::move(terms));
}

Result<Expr> sym_antiderivative(const Expr& e, std::string_view name) {
  KO_TRY(Expr ex, sym_expand(e));
  if (auto cs = sym_coeffs(ex, name)) return sym_integrate_poly_coeffs(*cs, name);
  std::span<const Expr> terms = ex.is_add() ? ex.args() : std::span<const Expr>(&ex, 1);
  std::vector<Expr> poly_terms, found;
  for (const Expr& t : terms) {
    if (sym_coeffs(t, name)) {
      poly_terms.push_back(t);
      continue;
    }
    KO_TRY(Expr integral, integrate_trig_exp_term(t, name));
    found.push_back(std::move(integral));
  }
  if (!poly_terms.empty()) {
    auto cs = sym_coeffs(sym_canonical_sum(std::move(poly_terms)), name);
    if (!cs) return err_not_covered();
    found.push_back(sym_integrate_poly_coeffs(*cs, name));
  }
  return sym_canonical_sum(std::move(found));
}

PyResult sympy_integrate(const Expr& f, PyArgs args) {
  if (args.empty()) return PyErr::unsupported("integrate without a variable");
  Expr current = f;
  for (const PyObj& a : args) {
    if (a.is(Kind::Tuple) && items_of(a).size() == 3) {
      const std::vector<PyObj>& triple = items_of(a);
      KO_TRY(std::string x, variable_name_of(triple[0]));
      KO_TRY(Expr lo, sym_from_value(triple[1]));
      KO_TRY(Expr hi, sym_from_value(triple[2]));
      KO_TRY(Expr anti, sym_antiderivative(current, x));
      // The bounds' values stop at the work limit: at bounds such as 1e-300
      // each term's fraction has thousands of digits, and summing thousands
      // of them ran seconds past the limit.
      const SubsPair at_hi[] = {{x, std::move(hi)}};
      const SubsPair at_lo[] = {{x, std::move(lo)}};
      KO_TRY(Expr upper, sym_subs_within(anti, at_hi));
      KO_TRY(Expr lower, sym_subs_within(anti, at_lo));
      KO_TRY(current, sym_canonical_sum_within({std::move(upper), sym_neg(std::move(lower))}));
    } else {
      KO_TRY(std::string x, variable_name_of(a));
      KO_TRY(current, sym_antiderivative(current, x));
    }
  }
  KO_TRY(Expr out, sym_expand(current));
  return value_from_sym(std::move(out));
}

}  // namespace ko::sym
