#include "sym/integrate.h"

#include <string>
#include <vector>

#include "sym/coeffs.h"
#include "sym/subs_expand.h"
#include "sym/values.h"

namespace ko::sym {

namespace {

PyErr err_not_covered() { return PyErr::unsupported("integrate of a non-polynomial"); }

// The integral of one term that is not a polynomial in x: a product of
// factors free of x and one sin, cos or exp of a linear argument.
Result<Expr> integrate_trig_exp_term(const Expr& t, std::string_view x) {
  std::span<const Expr> factors = t.is_mul() ? t.args() : std::span<const Expr>(&t, 1);
  std::vector<Expr> constant;
  const Expr* inner = nullptr;
  for (const Expr& f : factors) {
    if (!sym_has_symbol(f, x)) {
      constant.push_back(f);
    } else if (inner) {
      return err_not_covered();
    } else {
      inner = &f;
    }
  }
  if (!inner || !(inner->is_func(FuncKind::Sin) || inner->is_func(FuncKind::Cos) || inner->is_func(FuncKind::Exp)))
    return err_not_covered();
  const Expr& u = inner->arg();
  KO_TRY(Expr ue, sym_expand(u));
  auto cs = sym_coeffs(ue, x);
  if (!cs || cs->size() != 2 || cs->at(1).is_zero()) return err_not_covered();
  Expr anti;
  switch (inner->func()) {
    case FuncKind::Sin: anti = sym_neg(sym_apply_func(FuncKind::Cos, u)); break;
    case FuncKind::Cos: anti = sym_apply_func(FuncKind::Sin, u); break;
    default: anti = sym_apply_func(FuncKind::Exp, u); break;
  }
  Expr c = sym_canonical_product(std::move(constant));
  return sym_div(sym_mul2(std::move(c), std::move(anti)), cs->at(1));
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
      const SubsPair at_hi[] = {{x, std::move(hi)}};
      const SubsPair at_lo[] = {{x, std::move(lo)}};
      current = sym_sub(sym_subs(anti, at_hi), sym_subs(anti, at_lo));
    } else {
      KO_TRY(std::string x, variable_name_of(a));
      KO_TRY(current, sym_antiderivative(current, x));
    }
  }
  KO_TRY(Expr out, sym_expand(current));
  return value_from_sym(std::move(out));
}

}  // namespace ko::sym
