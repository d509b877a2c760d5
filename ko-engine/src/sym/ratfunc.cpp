#include "sym/ratfunc.h"

#include <cstdlib>

namespace ko::sym {

namespace {

constexpr long kMaxSplitPower = 64;

class Splitter {
 public:
  explicit Splitter(std::string_view gen) : gen_name_(gen), gen_(poly_gen(gen)) {}

  // (n, d) with e = n / d, nothing cancelled on the way.
  std::optional<RationalFunction> split(const Expr& e) {
    switch (e.kind()) {
      case ExprKind::Rational: return RationalFunction{poly_from_constant(gen_, e.rational()), one()};
      case ExprKind::Symbol:
        if (e.name() != gen_name_) return std::nullopt;
        return RationalFunction{poly_from_coeffs(gen_, {mpq_class(0), mpq_class(1)}), one()};
      case ExprKind::Add: {
        RationalFunction acc{poly_from_constant(gen_, 0), one()};
        for (const Expr& t : e.args()) {
          auto r = split(t);
          if (!r) return std::nullopt;
          auto a = mul(acc.num, r->den), b = mul(r->num, acc.den), d = mul(acc.den, r->den);
          if (!a || !b || !d) return std::nullopt;
          acc = {poly_add_coeffs(*a, b->coeffs), std::move(*d)};
        }
        return acc;
      }
      case ExprKind::Mul: {
        RationalFunction acc{one(), one()};
        for (const Expr& f : e.args()) {
          auto r = split(f);
          if (!r) return std::nullopt;
          auto n = mul(acc.num, r->num), d = mul(acc.den, r->den);
          if (!n || !d) return std::nullopt;
          acc = {std::move(*n), std::move(*d)};
        }
        return acc;
      }
      case ExprKind::Pow: {
        const Expr& k = e.exponent();
        if (!k.is_integer() || mpz_cmpabs_ui(k.rational().get_num_mpz_t(), kMaxSplitPower) > 0) return std::nullopt;
        long kv = mpz_get_si(k.rational().get_num_mpz_t());
        auto b = split(e.base());
        if (!b) return std::nullopt;
        if (kv < 0 && b->num.is_zero()) return std::nullopt;
        const Poly& top = kv >= 0 ? b->num : b->den;
        const Poly& bottom = kv >= 0 ? b->den : b->num;
        auto n = poly_pow(top, uint32_t(std::labs(kv)));
        auto d = poly_pow(bottom, uint32_t(std::labs(kv)));
        if (!n || !d) return std::nullopt;
        return RationalFunction{std::move(n).value(), std::move(d).value()};
      }
      default: return std::nullopt;
    }
  }

 private:
  Poly one() const { return poly_from_constant(gen_, 1); }
  static std::optional<Poly> mul(const Poly& a, const Poly& b) {
    if (!poly_product_fits(a.coeffs, b.coeffs)) return std::nullopt;
    return poly_mul_coeffs(a, b.coeffs);
  }

  std::string_view gen_name_;
  Expr gen_;
};

}  // namespace

std::optional<RationalFunction> sym_as_rational_function(const Expr& e, std::string_view gen) {
  auto r = Splitter(gen).split(e);
  if (!r) return std::nullopt;
  Poly n = std::move(r->num), d = std::move(r->den);

  Poly g = poly_gcd(n, d);
  if (g.degree() >= 1) {
    n = poly_divmod(n, g.coeffs).quotient;
    d = poly_divmod(d, g.coeffs).quotient;
  }

  mpz_class l = 1;
  for (const Poly* p : {&n, &d})
    for (const mpq_class& c : p->coeffs) mpz_lcm(l.get_mpz_t(), l.get_mpz_t(), c.get_den_mpz_t());
  if (l != 1) {
    n = poly_scale(n, mpq_class(l));
    d = poly_scale(d, mpq_class(l));
  }

  mpz_class content = 0;
  for (const Poly* p : {&n, &d})
    for (const mpq_class& c : p->coeffs) mpz_gcd(content.get_mpz_t(), content.get_mpz_t(), c.get_num_mpz_t());
  if (sgn(content) != 0 && content != 1) {
    mpq_class inv(mpz_class(1), content);
    n = poly_scale(n, inv);
    d = poly_scale(d, inv);
  }

  if (sgn(d.leading()) < 0) {
    n = poly_neg(n);
    d = poly_neg(d);
  }
  return RationalFunction{std::move(n), std::move(d)};
}

}  // namespace ko::sym
