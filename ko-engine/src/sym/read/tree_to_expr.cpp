// The last step of the user expression reader: a parse tree of the normalised
// text becomes a canonical expression through the builders, or a refusal
// that quotes the user's whole text.
#include <cmath>
#include <string>

#include "py/numeric.h"
#include "py/repr.h"
#include "py/value.h"
#include "sym/eval.h"
#include "sym/read/parse_expr.h"
#include "sym/read/reader_names.h"

namespace ko::sym {

namespace {

class Converter {
 public:
  Converter(std::string_view text, std::span<const std::string> names) : text_(text), names_(names) {}

  Result<Expr> convert(const ParseTree& t) {
    switch (t.kind) {
      case TreeKind::Int:
      case TreeKind::Float: {
        return number_leaf(t);
      }
      case TreeKind::Name:
        return name(t.text);
      case TreeKind::Binary:
        return binary(t);
      case TreeKind::Unary: {
        KO_TRY(Expr x, convert(t.children[0]));
        return t.op == '-' ? sym_neg(std::move(x)) : std::move(x);
      }
      case TreeKind::Call:
        return call(t);
      case TreeKind::Literal:
      case TreeKind::Opaque:
        break;
    }
    return unsupported();
  }

 private:
  PyErr unsupported() const { return reader_refusal("unsupported syntax in " + quote_naming_code_points(text_)); }

  Result<Expr> name(const std::string& n) const {
    for (const std::string& known : names_)
      if (known == n) return sym_symbol(n);
    if (n == "e") return sym_e();
    if (n == "pi") return sym_pi();
    std::string listed;
    for (size_t i = 0; i < names_.size(); ++i) {
      if (i) listed += ", ";
      listed += names_[i];
    }
    return reader_refusal("unknown name " + quote_naming_code_points(n) + " (this capability uses " + listed + ")");
  }

  Result<Expr> binary(const ParseTree& t) {
    KO_TRY(Expr a, convert(t.children[0]));
    KO_TRY(Expr b, convert(t.children[1]));
    switch (t.op) {
      case '/':
        if (b.is_zero()) return reader_refusal("division by zero in the expression");
        return sym_div(std::move(a), std::move(b));
      case '^': {
        std::optional<double> mag = exponent_magnitude(b);
        if (mag && *mag > kMaxReaderExponent) return reader_refusal("exponents are limited to 64 in size");
        return sym_canonical_power(std::move(a), std::move(b));
      }
      default:
        return arith_node(t.op, std::move(a), std::move(b));
    }
  }

  Result<Expr> call(const ParseTree& t) {
    std::optional<UserFunction> f = user_function(t.text);
    if (!f || t.children.size() != 1 || t.keyword_weight != 0) return unsupported();
    KO_TRY(Expr arg, convert(t.children[0]));
    if (f->is_sqrt) return sym_sqrt(std::move(arg));
    return sym_apply_func(f->kind, std::move(arg));
  }

  std::string_view text_;
  std::span<const std::string> names_;
};

}  // namespace

std::optional<double> exponent_magnitude(const Expr& e) {
  if (!sym_is_constant(e)) return std::nullopt;
  // A rational past the double range still has a value, one far above any
  // exponent bound; float() would refuse it and let it through unbounded.
  if (e.is_rational()) return std::fabs(ko::rational_to_double(e.rational()));
  auto v = sym_to_f64(e, no_symbol_lookup);
  if (!v.ok()) return std::nullopt;
  return std::fabs(v.value());
}

Result<Expr> tree_to_expr(const ParseTree& tree, std::string_view text, std::span<const std::string> names) {
  return Converter(text, names).convert(tree);
}

}  // namespace ko::sym
