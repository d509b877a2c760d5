// The runtime's +, -, *, / and ** when an operand is an Expr or a Poly.
//
// A polynomial stays a polynomial while both operands are polynomials in the
// same generator with rational coefficients; everything else is done on
// expressions, where nothing can fail on mathematical grounds (a division by
// zero gives zoo).
#include <string>

#include "py/sym_bridge.h"
#include "sym/values.h"

namespace ko {

namespace {

using sym::Expr;
using sym::Poly;

// A polynomial operand of rule A: a Poly with rational coefficients in the
// generator g (borrowed), or a value whose exact expression has rational
// coefficients in g (built). A Poly in another generator, or one carrying
// expression coefficients, is not: its rational list alone would misread it.
struct PolyOperand {
  std::optional<Poly> built;
  const Poly* p = nullptr;
};

bool read_poly_operand(const std::string& g, const PyObj& v, PolyOperand& out) {
  if (v.is(Kind::Poly)) {
    const Poly& p = sym::poly_of(v);
    if (p.has_exprs() || p.gen_name() != g) return false;
    out.p = &p;
    return true;
  }
  out.built = sym::value_as_poly(g, v);
  out.p = out.built ? &*out.built : nullptr;
  return out.p != nullptr;
}

PyResult poly_rule_a(const Poly& a, const Poly& b, char op) {
  switch (op) {
    case '+': return sym::value_from_poly(sym::poly_add_coeffs(a, b.coeffs));
    case '-': return sym::value_from_poly(sym::poly_sub_coeffs(a, b.coeffs));
    default:
      if (!sym::poly_product_fits(a.coeffs, b.coeffs)) return sym::err_poly_too_large();
      KO_TRY(Poly product, sym::poly_mul_coeffs(a, b.coeffs));
      return sym::value_from_poly(std::move(product));
  }
}

// Rule B: a rational Poly base to a whole exponent 0..512.
std::optional<PyResult> poly_rule_b(const PyObj& a, const PyObj& b) {
  const Poly& p = sym::poly_of(a);
  if (p.has_exprs()) return std::nullopt;
  auto e = sym::value_to_sym(b);
  if (!e || !e->is_integer()) return std::nullopt;
  const mpz_class& n = e->rational().get_num();
  if (sgn(n) < 0 || n > 512) return std::nullopt;
  auto r = sym::poly_pow(p, static_cast<uint32_t>(n.get_ui()));
  if (!r) return PyResult(std::move(r).err());
  return PyResult(sym::value_from_poly(std::move(r).value()));
}

PyResult expr_op(Expr a, Expr b, char op) {
  switch (op) {
    case '+': return sym::value_from_sym(sym::sym_add2(std::move(a), std::move(b)));
    case '-': return sym::value_from_sym(sym::sym_sub(std::move(a), std::move(b)));
    case '*': return sym::value_from_sym(sym::sym_mul2(std::move(a), std::move(b)));
    case '/':
      if (b.is_zero()) return sym::value_from_sym(sym::sym_zoo());
      return sym::value_from_sym(sym::sym_div(std::move(a), std::move(b)));
    default: return sym::value_from_sym(sym::sym_canonical_power(std::move(a), std::move(b)));
  }
}

// Rule C: both operands as expressions, a Poly as its expression.
PyResult poly_as_expressions(const PyObj& a, const PyObj& b, char op) {
  KO_TRY(Expr ea, sym::sym_from_value(a));
  KO_TRY(Expr eb, sym::sym_from_value(b));
  return expr_op(std::move(ea), std::move(eb), op);
}

char op_code(std::string_view op) {
  if (op == "**") return '^';
  return op.size() == 1 ? op[0] : '\0';
}

}  // namespace

std::optional<PyResult> sym_binary_op(const PyObj& a, const PyObj& b, std::string_view op) {
  const bool poly_a = a.is(Kind::Poly), poly_b = b.is(Kind::Poly);
  if (!poly_a && !poly_b && !a.is(Kind::Expr) && !b.is(Kind::Expr)) return std::nullopt;
  const char c = op_code(op);
  if (c != '+' && c != '-' && c != '*' && c != '/' && c != '^')
    return PyResult(PyErr::type("unsupported operand for " + std::string(op)));
  if (poly_a || poly_b) {
    if (c == '+' || c == '-' || c == '*') {
      const std::string g = sym::poly_of(poly_a ? a : b).gen_name();
      PolyOperand pa, pb;
      if (read_poly_operand(g, a, pa) && read_poly_operand(g, b, pb)) return poly_rule_a(*pa.p, *pb.p, c);
    } else if (c == '^' && poly_a) {
      if (auto r = poly_rule_b(a, b)) return std::move(*r);
    }
    return poly_as_expressions(a, b, c);
  }
  auto ea = sym::value_to_sym(a);
  auto eb = ea ? sym::value_to_sym(b) : std::nullopt;
  if (!ea || !eb) return PyResult(PyErr::type("unsupported operand for " + std::string(op)));
  return expr_op(std::move(*ea), std::move(*eb), c);
}

}  // namespace ko
