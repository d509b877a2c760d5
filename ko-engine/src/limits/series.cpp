// Expansions in t: construction, normalisation, sums, products, the leading
// term, reciprocals and composition with a power series.
#include "limits/series.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "py/work_budget.h"
#include "sym/eval.h"
#include "sym/expr_size.h"

namespace ko::limits {

using sym::Expr;
using sym::ExprKind;
using sym::F64Eval;

// ---- Work bounds ---------------------------------------------------------------------

namespace {

struct SeriesWork {
  uint64_t steps = 0;
  bool active = false;
};

SeriesWork& series_work() {
  static thread_local SeriesWork w;
  return w;
}

}  // namespace

SeriesWorkScope::SeriesWorkScope() {
  SeriesWork& w = series_work();
  outermost_ = !w.active;
  if (outermost_) {
    w.active = true;
    w.steps = 0;
  }
}

SeriesWorkScope::~SeriesWorkScope() {
  if (outermost_) series_work().active = false;
}

ModelledStatus series_charge(uint64_t n) {
  if (!py_work_ticks(n).ok()) return NotModelled{nm::kTooLarge};
  SeriesWork& w = series_work();
  if (!w.active) return modelled_ok();
  w.steps = sym::size_add(w.steps, n);
  if (w.steps > kMaxSeriesSteps) return NotModelled{nm::kTooLarge};
  return modelled_ok();
}

// ---- The error -------------------------------------------------------------------------

std::string NotModelled::debug() const {
  std::string out = "NotModelled(\"";
  for (const char* p = reason; *p; ++p) {
    if (*p == '"' || *p == '\\') out += '\\';
    out += *p;
  }
  out += "\")";
  return out;
}

// ---- Coefficient rules -------------------------------------------------------------

Expr CoefRule::at(uint32_t m) const {
  switch (kind) {
    case CoefRuleKind::Exp: {
      mpz_class f = 1;
      for (uint32_t i = 2; i <= m; ++i) f *= i;
      return sym::sym_rational(mpq_class(mpz_class(1), f));
    }
    case CoefRuleKind::Log1p: {
      if (m == 0) return sym::sym_zero();
      return sym::sym_fraction(m % 2 == 1 ? 1 : -1, long(m));
    }
    case CoefRuleKind::Binomial: {
      mpq_class c = 1;
      for (uint32_t i = 1; i <= m; ++i) {
        c *= p - (i - 1);
        c /= i;
      }
      return sym::sym_rational(std::move(c));
    }
    case CoefRuleKind::Alternating:
      return m % 2 == 0 ? sym::sym_one() : sym::sym_minus_one();
    case CoefRuleKind::FromList:
      return m < list.size() ? list[m] : sym::sym_zero();
  }
  return sym::sym_zero();
}

// ---- Construction ------------------------------------------------------------------

namespace {

bool exp_less(const Term& a, const Term& b) { return a.exp < b.exp; }

// The smaller of an optional order and a value.
void lower_order(std::optional<mpq_class>& order, const mpq_class& v) {
  if (!order || v < *order) order = v;
}

// A rational coefficient beyond this size would make every later product slow.
bool rational_too_large(const mpq_class& q) {
  return mpz_sizeinbase(q.get_num_mpz_t(), 2) > kMaxCoefficientBits ||
         mpz_sizeinbase(q.get_den_mpz_t(), 2) > kMaxCoefficientBits;
}

// Walks at most kMaxCoefficientSize nodes and kMaxCoefficientDepth levels;
// false once either bound is passed. Shared subtrees count each time they
// occur, as the evaluator visits them.
bool within_coefficient_bounds(const Expr& e, uint64_t& budget, uint32_t depth) {
  if (budget == 0 || depth > kMaxCoefficientDepth) return false;
  --budget;
  switch (e.kind()) {
    case ExprKind::Add:
    case ExprKind::Mul:
      for (const Expr& a : e.args())
        if (!within_coefficient_bounds(a, budget, depth + 1)) return false;
      return true;
    case ExprKind::Pow:
      return within_coefficient_bounds(e.base(), budget, depth + 1) &&
             within_coefficient_bounds(e.exponent(), budget, depth + 1);
    case ExprKind::Func:
      return within_coefficient_bounds(e.arg(), budget, depth + 1);
    case ExprKind::Rational:
      return !rational_too_large(e.rational());
    default:
      return true;
  }
}

// A symbolic coefficient small enough to evaluate, or kTooLarge.
ModelledStatus check_coefficient_size(const Expr& c) {
  uint64_t budget = kMaxCoefficientSize;
  if (!within_coefficient_bounds(c, budget, 0)) return NotModelled{nm::kTooLarge};
  return modelled_ok();
}

// Nonzero and a number, decided in doubles with the dead band.
ModelledStatus check_symbolic_nonzero(const Expr& c) {
  KO_CHECK(check_coefficient_size(c));
  F64Eval v = sym::sym_eval_f64(c, sym::no_symbol_lookup);
  if (!v.ok()) return NotModelled{nm::kCoefUndecidable};
  if (std::isnan(v.value())) return NotModelled{nm::kCoefNotNumber};
  if (!(std::fabs(v.value()) > 1e-25)) return NotModelled{nm::kCoefUndecidable};
  return modelled_ok();
}

}  // namespace

Expansion series_exact(std::vector<Term> terms) {
  std::stable_sort(terms.begin(), terms.end(), exp_less);
  Expansion out;
  out.terms.reserve(terms.size());
  for (Term& t : terms) {
    if (t.coef.is_zero()) continue;
    out.terms.push_back(std::move(t));
  }
  return out;
}

Expansion series_const(Expr v) {
  Expansion out;
  if (!v.is_zero()) out.terms.push_back(Term{mpq_class(0), std::move(v)});
  return out;
}

const Term* series_first_term(const Expansion& s) { return s.terms.empty() ? nullptr : &s.terms.front(); }

// ---- Normalisation, sum, negation ----------------------------------------------------

Modelled<Expansion> series_normalize(Expansion s) {
  KO_CHECK(series_charge(s.terms.size()));
  size_t kept = 0;
  for (size_t i = 0; i < s.terms.size(); ++i) {
    Term& t = s.terms[i];
    // Past the order nothing is carried, so the coefficient is never looked at.
    if (s.order && t.exp >= *s.order) break;
    if (t.coef.is_rational()) {
      if (t.coef.is_zero()) continue;
      if (rational_too_large(t.coef.rational())) return NotModelled{nm::kTooLarge};
    } else {
      KO_CHECK(check_symbolic_nonzero(t.coef));
    }
    if (kept != i) s.terms[kept] = std::move(t);
    ++kept;
  }
  s.terms.resize(kept);
  return s;
}

Modelled<Expansion> series_add(const Expansion& a, const Expansion& b) {
  KO_CHECK(series_charge(a.terms.size() + b.terms.size()));
  Expansion out;
  out.terms.reserve(a.terms.size() + b.terms.size());
  size_t i = 0, j = 0;
  while (i < a.terms.size() || j < b.terms.size()) {
    if (j == b.terms.size() || (i < a.terms.size() && a.terms[i].exp < b.terms[j].exp)) {
      out.terms.push_back(a.terms[i++]);
    } else if (i == a.terms.size() || b.terms[j].exp < a.terms[i].exp) {
      out.terms.push_back(b.terms[j++]);
    } else {
      out.terms.push_back(Term{a.terms[i].exp, sym::sym_add2(a.terms[i].coef, b.terms[j].coef)});
      ++i;
      ++j;
    }
  }
  if (a.order && b.order) out.order = std::min(*a.order, *b.order);
  else if (a.order) out.order = a.order;
  else if (b.order) out.order = b.order;
  return series_normalize(std::move(out));
}

Expansion series_neg(Expansion s) {
  for (Term& t : s.terms) {
    if (t.coef.is_rational()) t.coef = sym::sym_rational(mpq_class(-t.coef.rational()));
    else t.coef = sym::sym_neg(std::move(t.coef));
  }
  return s;
}

// ---- Products ----------------------------------------------------------------------------

namespace {

// The coefficient gathered at one exponent of a product: rational products
// summed exactly, symbolic ones collected for one canonical sum.
struct CoefAcc {
  mpq_class rational = 0;
  std::vector<Expr> symbolic;

  // Returns the work of the product in steps: one, plus one for every 1024
  // bits of rational operands, whose products and reductions cost that much.
  uint64_t add_product(const Expr& x, const Expr& y) {
    if (x.is_rational() && y.is_rational()) {
      rational += x.rational() * y.rational();
      return 1 + (limbs(x.rational()) + limbs(y.rational())) / 16;
    }
    symbolic.push_back(sym::sym_mul2(x, y));
    return 1;
  }
  static uint64_t limbs(const mpq_class& q) {
    return mpz_size(q.get_num_mpz_t()) + mpz_size(q.get_den_mpz_t());
  }
  Expr take() {
    if (symbolic.empty()) return sym::sym_rational(std::move(rational));
    if (rational != 0) symbolic.push_back(sym::sym_rational(std::move(rational)));
    return sym::sym_canonical_sum(std::move(symbolic));
  }
};

}  // namespace

Modelled<Expansion> series_mul_terms(const Expansion& a, const Expansion& b) {
  if (!a.has_terms() || !b.has_terms()) {
    Expansion out;
    if (!a.has_terms() && !b.has_terms()) {
      if (a.order && b.order) out.order = *a.order + *b.order;
    } else if (!a.has_terms()) {
      if (a.order) out.order = *a.order + b.leading_exp();
    } else if (b.order) {
      out.order = *b.order + a.leading_exp();
    }
    return out;
  }
  const mpq_class& ka = a.leading_exp();
  const mpq_class& kb = b.leading_exp();
  // Even two exact factors keep only 8 units of exponent past their leading
  // product, which bounds every product's size.
  std::optional<mpq_class> order = mpq_class(ka + kb + 8);
  if (a.order) lower_order(order, *a.order + kb);
  if (b.order) lower_order(order, *b.order + ka);

  std::map<mpq_class, CoefAcc> acc;
  uint64_t steps = 0;
  mpq_class e;
  for (const Term& x : a.terms) {
    ++steps;
    for (const Term& y : b.terms) {
      e = x.exp + y.exp;
      if (e >= *order) break;  // b ascends, so every later y lands past it too
      steps += acc[e].add_product(x.coef, y.coef);
    }
  }
  KO_CHECK(series_charge(steps));
  Expansion out;
  out.order = std::move(order);
  out.terms.reserve(acc.size());
  for (auto& [exp, c] : acc) out.terms.push_back(Term{exp, c.take()});
  return series_normalize(std::move(out));
}

// ---- Leading term, reciprocal, composition --------------------------------------------

Modelled<LeadingSplit> series_split_leading(const Expansion& s) {
  if (!s.has_terms()) return NotModelled{nm::kSplitCancels};
  LeadingSplit out{s.leading_exp(), s.leading_coef(), {}};
  Expr inv = sym::sym_canonical_power(out.c, sym::sym_minus_one());
  out.rest.terms.reserve(s.terms.size() - 1);
  for (size_t i = 1; i < s.terms.size(); ++i) {
    const Term& t = s.terms[i];
    Expr c = t.coef.is_rational() && inv.is_rational()
                 ? sym::sym_rational(mpq_class(t.coef.rational() * inv.rational()))
                 : sym::sym_mul2(t.coef, inv);
    out.rest.terms.push_back(Term{t.exp - out.k, std::move(c)});
  }
  if (s.order) out.rest.order = *s.order - out.k;
  return out;
}

Modelled<Expansion> series_recip(const Expansion& s) {
  KO_TRY(LeadingSplit split, series_split_leading(s));
  KO_TRY(Expansion inv_rest, series_compose(CoefRule::alternating(), split.rest));
  std::vector<Term> lead;
  lead.push_back(Term{mpq_class(-split.k), sym::sym_canonical_power(split.c, sym::sym_minus_one())});
  return series_mul_terms(inv_rest, series_exact(std::move(lead)));
}

namespace {

// min(ceil(8/k), 64) for k > 0.
uint32_t composition_count(const mpq_class& k) {
  mpq_class q = mpq_class(8) / k;
  mpz_class c;
  mpz_cdiv_q(c.get_mpz_t(), q.get_num_mpz_t(), q.get_den_mpz_t());
  if (c >= 64) return 64;
  return uint32_t(c.get_ui());
}

}  // namespace

Modelled<Expansion> series_compose(const CoefRule& rule, const Expansion& r) {
  Expansion acc = series_const(rule.at(0));
  if (!r.has_terms()) {
    acc.order = r.order;
    return acc;
  }
  const mpq_class k = r.leading_exp();
  if (k <= 0) return NotModelled{nm::kComposeNotVanishing};
  const uint32_t n = composition_count(k);
  Expansion power = series_const(sym::sym_one());
  for (uint32_t m = 1; m <= n + 1; ++m) {
    KO_TRY(power, series_mul_terms(power, r));
    Expr c = rule.at(m);
    if (c.is_zero()) continue;
    KO_TRY(Expansion scaled, series_mul_terms(power, series_const(std::move(c))));
    KO_TRY(acc, series_add(acc, scaled));
  }
  lower_order(acc.order, k * (n + 2));
  return series_normalize(std::move(acc));
}

Modelled<int> coefficient_sign(const Expr& c) {
  if (c.is_rational()) return sgn(c.rational());
  KO_CHECK(check_coefficient_size(c));
  F64Eval v = sym::sym_eval_f64(c, sym::no_symbol_lookup);
  if (v.ok()) {
    if (v.value() > 1e-25) return 1;
    if (v.value() < -1e-25) return -1;
  }
  return NotModelled{nm::kSignUndecidable};
}

}  // namespace ko::limits
