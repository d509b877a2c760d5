#include "sym/ratfunc.h"

#include <cstdlib>

#include "py/work_exact.h"
#include "sym/leading_term.h"

namespace ko::sym {

namespace {

constexpr long kMaxSplitPower = 64;

template <class P>
struct Parts {
  P num;
  P den;
};

// The polynomials themselves, each product and power within the size
// bounds of polynomials and the work budget.
struct PolyDomain {
  using P = Poly;
  Expr gen;
  P constant(const mpq_class& c) const { return poly_from_constant(gen, c); }
  P generator() const { return poly_from_coeffs(gen, {mpq_class(0), mpq_class(1)}); }
  static bool is_zero(const P& p) { return p.is_zero(); }
  static P add(const P& a, const P& b) { return poly_add_coeffs(a, b.coeffs); }
  static std::optional<P> mul(const P& a, const P& b) {
    if (!poly_product_fits(a.coeffs, b.coeffs)) return std::nullopt;
    Result<Poly> p = poly_mul_coeffs(a, b.coeffs);
    if (!p) return std::nullopt;
    return std::move(p).value();
  }
  static std::optional<P> pow(const P& a, uint32_t k) {
    Result<Poly> p = poly_pow(a, k);
    if (!p) return std::nullopt;
    return std::move(p).value();
  }
};

// Their leading terms only (sym/leading_term.h): a product or a power whose
// degree is proved past the polynomials' degree bound fails here as it
// would there, before any coefficient is multiplied out.
struct LeadDomain {
  using P = Lead;
  P constant(const mpq_class& c) const { return lead_constant(c); }
  P generator() const { return lead_generator(); }
  static bool is_zero(const P& p) { return p && p->zero; }
  static P add(const P& a, const P& b) { return lead_add(a, b); }
  static std::optional<P> within_bound(P p) {
    if (p && !p->zero && p->degree > kMaxPolyDegree) return std::nullopt;
    return p;
  }
  static std::optional<P> mul(const P& a, const P& b) { return within_bound(lead_mul(a, b)); }
  static std::optional<P> pow(const P& a, uint32_t k) { return within_bound(lead_pow(a, k)); }
};

template <class Domain>
class Splitter {
 public:
  using P = typename Domain::P;
  using Split = std::optional<Parts<P>>;

  Splitter(std::string_view gen, Domain domain) : gen_name_(gen), d_(std::move(domain)) {}

  // (n, d) with e = n / d, nothing cancelled on the way.
  Split split(const Expr& e) {
    switch (e.kind()) {
      case ExprKind::Rational: return Parts<P>{d_.constant(e.rational()), one()};
      case ExprKind::Symbol:
        if (e.name() != gen_name_) return std::nullopt;
        return Parts<P>{d_.generator(), one()};
      case ExprKind::Add: {
        Parts<P> acc{d_.constant(0), one()};
        for (const Expr& t : e.args()) {
          auto r = split(t);
          if (!r) return std::nullopt;
          auto a = Domain::mul(acc.num, r->den), b = Domain::mul(r->num, acc.den), d = Domain::mul(acc.den, r->den);
          if (!a || !b || !d) return std::nullopt;
          acc = {Domain::add(*a, *b), std::move(*d)};
        }
        return acc;
      }
      case ExprKind::Mul: {
        Parts<P> acc{one(), one()};
        for (const Expr& f : e.args()) {
          auto r = split(f);
          if (!r) return std::nullopt;
          auto n = Domain::mul(acc.num, r->num), d = Domain::mul(acc.den, r->den);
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
        if (kv < 0 && Domain::is_zero(b->num)) return std::nullopt;
        const P& top = kv >= 0 ? b->num : b->den;
        const P& bottom = kv >= 0 ? b->den : b->num;
        auto n = Domain::pow(top, uint32_t(std::labs(kv)));
        auto d = Domain::pow(bottom, uint32_t(std::labs(kv)));
        if (!n || !d) return std::nullopt;
        return Parts<P>{std::move(*n), std::move(*d)};
      }
      default: return std::nullopt;
    }
  }

 private:
  P one() const { return d_.constant(1); }

  std::string_view gen_name_;
  Domain d_;
};

}  // namespace

std::optional<RationalFunction> sym_as_rational_function(const Expr& e, std::string_view gen) {
  // The leading terms first: a split that must fail (a product or power of
  // too high a degree, a part that is no polynomial) fails before any
  // polynomial of it is built.
  if (!Splitter<LeadDomain>(gen, LeadDomain{}).split(e)) return std::nullopt;
  auto r = Splitter<PolyDomain>(gen, PolyDomain{poly_gen(gen)}).split(e);
  if (!r) return std::nullopt;
  Poly n = std::move(r->num), d = std::move(r->den);

  // Past the work budget, no quotient is made: the caller sees none.
  Result<Poly> g = poly_gcd(n, d);
  if (!g) return std::nullopt;
  if (g->degree() >= 1) {
    Result<PolyDivMod> nq = poly_divmod(n, g->coeffs);
    if (!nq) return std::nullopt;
    Result<PolyDivMod> dq = poly_divmod(d, g->coeffs);
    if (!dq) return std::nullopt;
    n = std::move(nq->quotient);
    d = std::move(dq->quotient);
  }

  auto scale_both = [&](const mpq_class& c) {
    Result<Poly> sn = poly_scale(n, c);
    if (!sn) return false;
    Result<Poly> sd = poly_scale(d, c);
    if (!sd) return false;
    n = std::move(sn).value();
    d = std::move(sd).value();
    return true;
  };
  ExactWork work;
  mpz_class l = 1;
  for (const Poly* p : {&n, &d})
    for (const mpq_class& c : p->coeffs) {
      const uint64_t ll = limbs_of(l), dl = den_limbs_of(c);
      if (!work.charge(work_int_gcd_units(ll, dl) + work_int_mul_units(ll, dl)).ok()) return std::nullopt;
      mpz_lcm(l.get_mpz_t(), l.get_mpz_t(), c.get_den_mpz_t());
    }
  if (l != 1 && !scale_both(mpq_class(l))) return std::nullopt;

  mpz_class content = 0;
  for (const Poly* p : {&n, &d})
    for (const mpq_class& c : p->coeffs)
      if (!work_gcd_into(content, c.get_num(), work).ok()) return std::nullopt;
  if (sgn(content) != 0 && content != 1 && !scale_both(mpq_class(mpz_class(1), content))) return std::nullopt;

  if (sgn(d.leading()) < 0) {
    n = poly_neg(n);
    d = poly_neg(d);
  }
  return RationalFunction{std::move(n), std::move(d)};
}

}  // namespace ko::sym
