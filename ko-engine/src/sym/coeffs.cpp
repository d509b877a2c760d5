#include "sym/coeffs.h"

#include <algorithm>
#include <utility>

#include "py/work_budget.h"
#include "sym/leading_term.h"

namespace ko::sym {

namespace {

constexpr uint64_t kSaturated = uint64_t(1) << 40;
// Coefficient products formed with expression (not rational) coefficients
// in one extraction; each is a canonical product and sum.
constexpr uint64_t kMaxExprProducts = uint64_t(1) << 19;

bool all_rational(const ExprCoeffs& cs) {
  for (const Expr& c : cs)
    if (!c.is_rational()) return false;
  return true;
}

QCoeffs to_q(const ExprCoeffs& cs) {
  QCoeffs q;
  q.reserve(cs.size());
  for (const Expr& c : cs) q.push_back(c.rational());
  return q;
}

// Back to expressions, padded with zeros to `len` entries: the lists keep
// the length the product of their factors' lengths gives, high zeros included.
ExprCoeffs from_q(const QCoeffs& q, size_t len) {
  ExprCoeffs out;
  out.reserve(len);
  for (const mpq_class& c : q) out.push_back(sym_rational(c));
  while (out.size() < len) out.push_back(sym_zero());
  return out;
}

// Each entry is one canonical sum of all its products: the sum builder
// flattens and merges like terms whatever the grouping, and one sum of k
// terms costs far less than k sums of growing length. The sums are bounded
// by the work left: coefficients that are sums of products of sums compare
// deep into their trees.
Result<ExprCoeffs> mul_exprs(const ExprCoeffs& a, const ExprCoeffs& b) {
  ExprCoeffs out(a.size() + b.size() - 1);
  std::vector<Expr> terms;
  for (size_t k = 0; k < out.size(); ++k) {
    terms.clear();
    size_t i0 = k >= b.size() ? k - b.size() + 1 : 0;
    for (size_t i = i0; i < a.size() && i <= k; ++i) terms.push_back(sym_canonical_product({a[i], b[k - i]}));
    KO_TRY(out[k], sym_canonical_sum_within(std::move(terms)));
    terms = {};
  }
  return out;
}

// Work steps of one coefficient product or term of a sum.
constexpr uint64_t kTermSteps = 4;

class Extractor {
 public:
  using Outcome = PolyCoeffs::Outcome;

  explicit Extractor(std::string_view gen) : gen_(gen) {}
  Outcome failure() const { return failure_; }

  // Extraction with the polynomial's size judged first, so that one too
  // large is refused before any of its parts is multiplied out.
  std::optional<ExprCoeffs> run(const Expr& e) {
    auto deg = sym_degree_bound(e, gen_);
    if (!deg) return fail(Outcome::NotPolynomial);
    if (*deg > kMaxPolyDegree) return fail(Outcome::TooLarge);
    return walk(e);
  }

 private:
  std::optional<ExprCoeffs> walk(const Expr& e) {
    if (!sym_has_symbol(e, gen_)) return ExprCoeffs{e};
    switch (e.kind()) {
      case ExprKind::Symbol: return ExprCoeffs{sym_zero(), sym_one()};
      case ExprKind::Add: {
        // Each degree's terms are gathered and summed once: adding them one
        // by one would rebuild a growing canonical sum per term.
        std::vector<std::vector<Expr>> terms(1);
        for (const Expr& op : e.args()) {
          auto l = walk(op);
          if (!l) return std::nullopt;
          if (l->size() > terms.size()) terms.resize(l->size());
          for (size_t i = 0; i < l->size(); ++i) terms[i].push_back(std::move((*l)[i]));
        }
        ExprCoeffs acc;
        acc.reserve(terms.size());
        for (std::vector<Expr>& t : terms) {
          if (!py_work_ticks(kTermSteps * t.size()).ok()) return fail(Outcome::TooLarge);
          Result<Expr> sum = sum_of(std::move(t));
          if (!sum.ok()) return fail(Outcome::TooLarge);
          acc.push_back(std::move(*sum));
        }
        return acc;
      }
      case ExprKind::Mul: {
        ExprCoeffs acc{sym_one()};
        for (const Expr& f : e.args()) {
          auto l = walk(f);
          if (!l) return std::nullopt;
          auto m = mul(acc, *l);
          if (!m) return std::nullopt;
          acc = std::move(*m);
        }
        return acc;
      }
      case ExprKind::Pow: {
        const Expr& k = e.exponent();
        if (!k.is_integer() || sgn(k.rational()) < 0) return fail(Outcome::NotPolynomial);
        if (k.rational() > kMaxPolyDegree) return fail(Outcome::TooLarge);
        uint32_t n = uint32_t(mpz_get_ui(k.rational().get_num_mpz_t()));
        auto b = walk(e.base());
        if (!b) return std::nullopt;
        return pow(*b, n);
      }
      default: return fail(Outcome::NotPolynomial);
    }
  }

  std::optional<ExprCoeffs> mul(const ExprCoeffs& a, const ExprCoeffs& b) {
    if (a.size() + b.size() - 2 > kMaxPolyDegree) return fail(Outcome::TooLarge);
    if (!py_work_ticks(kTermSteps * uint64_t(a.size()) * b.size()).ok()) return fail(Outcome::TooLarge);
    size_t len = a.size() + b.size() - 1;
    if (all_rational(a) && all_rational(b)) {
      QCoeffs qa = to_q(a), qb = to_q(b);
      if (!poly_product_fits(qa, qb)) return fail(Outcome::TooLarge);
      Result<Poly> p = poly_mul_coeffs(Poly{std::move(qa), Expr(), {}}, qb);
      if (!p) return fail(Outcome::TooLarge);
      return from_q(p->coeffs, len);
    }
    uint64_t products = uint64_t(a.size()) * b.size();
    if (products > kMaxExprProducts - expr_products_) return fail(Outcome::TooLarge);
    expr_products_ += products;
    Result<ExprCoeffs> m = mul_exprs(a, b);
    if (!m.ok()) return fail(Outcome::TooLarge);
    return std::move(*m);
  }

  std::optional<ExprCoeffs> pow(const ExprCoeffs& b, uint32_t n) {
    if (uint64_t(b.size() - 1) * n > kMaxPolyDegree) return fail(Outcome::TooLarge);
    if (all_rational(b)) {
      Poly base{to_q(b), Expr(), {}};
      auto p = poly_pow(base, n);
      if (!p) return fail(Outcome::TooLarge);
      return from_q(p->coeffs, (b.size() - 1) * n + 1);
    }
    // The products of the n steps below, counted before any is formed.
    uint64_t len = b.size(), steps = n;
    uint64_t products = len * (steps + (len - 1) * steps * (steps - 1) / 2);
    if (products > kMaxExprProducts - expr_products_) return fail(Outcome::TooLarge);
    ExprCoeffs acc{sym_one()};
    for (uint32_t i = 0; i < n; ++i) {
      auto m = mul(acc, b);
      if (!m) return std::nullopt;
      acc = std::move(*m);
    }
    return acc;
  }

  // One coefficient from its terms: rationals add exactly; any other mix is
  // one canonical sum, which merges like terms whatever their order.
  static Result<Expr> sum_of(std::vector<Expr> terms) {
    bool rational = true;
    for (const Expr& t : terms) rational = rational && t.is_rational();
    if (!rational) return sym_canonical_sum_within(std::move(terms));
    mpq_class total = 0;
    for (const Expr& t : terms) total += t.rational();
    return sym_rational(total);
  }
  std::nullopt_t fail(Outcome why) {
    failure_ = why;
    return std::nullopt;
  }

  std::string_view gen_;
  Outcome failure_ = Outcome::NotPolynomial;
  uint64_t expr_products_ = 0;
};

}  // namespace

std::optional<uint64_t> sym_degree_bound(const Expr& e, std::string_view gen) {
  if (!sym_has_symbol(e, gen)) return 0;
  switch (e.kind()) {
    case ExprKind::Symbol: return 1;
    case ExprKind::Add:
    case ExprKind::Mul: {
      uint64_t d = 0;
      for (const Expr& op : e.args()) {
        auto od = sym_degree_bound(op, gen);
        if (!od) return std::nullopt;
        d = e.is_add() ? std::max(d, *od) : std::min(d + *od, kSaturated);
      }
      return d;
    }
    case ExprKind::Pow: {
      const Expr& k = e.exponent();
      if (!k.is_integer() || sgn(k.rational()) < 0) return std::nullopt;
      auto bd = sym_degree_bound(e.base(), gen);
      if (!bd) return std::nullopt;
      if (k.rational() > kMaxPolyDegree) return kSaturated;  // gen is in the base
      return std::min(*bd * mpz_get_ui(k.rational().get_num_mpz_t()), kSaturated);
    }
    default: return std::nullopt;
  }
}

namespace {

Lead lead_of(const Expr& e, std::string_view gen) {
  if (!sym_has_symbol(e, gen)) return e.is_rational() ? lead_constant(e.rational()) : Lead();
  switch (e.kind()) {
    case ExprKind::Symbol: return lead_generator();
    case ExprKind::Add:
    case ExprKind::Mul: {
      Lead acc = lead_constant(e.is_add() ? 0 : 1);
      for (const Expr& op : e.args()) {
        Lead l = lead_of(op, gen);
        acc = e.is_add() ? lead_add(acc, l) : lead_mul(acc, l);
        if (!acc) return acc;
      }
      return acc;
    }
    case ExprKind::Pow: {
      const Expr& k = e.exponent();
      if (!k.is_integer() || sgn(k.rational()) < 0 || k.rational() > kMaxPolyDegree) return Lead();
      return lead_pow(lead_of(e.base(), gen), mpz_get_ui(k.rational().get_num_mpz_t()));
    }
    default: return Lead();
  }
}

}  // namespace

std::optional<uint64_t> sym_proven_degree(const Expr& e, std::string_view gen) {
  Lead l = lead_of(e, gen);
  if (!l || l->zero) return std::nullopt;
  return l->degree;
}

std::optional<ExprCoeffs> sym_coeffs(const Expr& e, std::string_view gen) { return Extractor(gen).run(e); }

Result<ExprCoeffs> sym_coeffs_mul(const ExprCoeffs& a, const ExprCoeffs& b) {
  if (all_rational(a) && all_rational(b)) {
    QCoeffs qa = to_q(a);
    KO_TRY(Poly p, poly_mul_coeffs(Poly{std::move(qa), Expr(), {}}, to_q(b)));
    return from_q(p.coeffs, a.size() + b.size() - 1);
  }
  return mul_exprs(a, b);
}

PolyCoeffs sym_poly_coeffs(const Expr& e, std::string_view gen) {
  PolyCoeffs out;
  Extractor ex(gen);
  auto cs = ex.run(e);
  if (!cs) {
    out.outcome = ex.failure();
    return out;
  }
  if (!all_rational(*cs)) {
    out.outcome = PolyCoeffs::Outcome::NotRational;
    out.exprs = std::move(*cs);
    return out;
  }
  out.outcome = PolyCoeffs::Outcome::Poly;
  out.poly = poly_from_coeffs(poly_gen(gen), to_q(*cs));
  return out;
}

}  // namespace ko::sym
