// Integrands that are 0 as written: the symbolic test, with roots read as
// symbols of their own, and the domain's test before it is trusted.
#include "procedures/multivariable/zero_integrand.h"

#include <gmpxx.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "handwritten/calculus/calculus.h"
#include "mp/ball.h"
#include "procedures/abs_signs.h"
#include "py/work_budget.h"
#include "sym/values.h"
#include "procedures/integrals/vanishing_integral.h"
#include "sym/ball_jets.h"
#include "sym/bottom_up.h"
#include "sym/powers_apart.h"
#include "sym/pythagorean.h"
#include "sym/vanishes.h"

namespace ko::calculus {

namespace {

using sym::Expr;

// The work the symbolic test may take: an everyday integrand multiplies
// out in a few hundred steps; a large power of a sum is not worth judging.
constexpr uint64_t kZeroTestSteps = 200'000;

// What a witness's rule cancels to beside its parts, and what its two
// orders agree to, in zero_witness.
constexpr double kZeroWitnessCancels = 1e-9;
constexpr double kZeroWitnessAgrees = 1e-6;

// Whether e is a power whose exponent is a rational but not an integer.
bool is_root(const Expr& e) { return e.is_pow() && e.exponent().is_rational() && !e.exponent().is_integer(); }

// The bases of e's roots, each once (sym_eq), with the least common
// denominator of the exponents it is raised to.
class RootBases {
 public:
  void collect(const Expr& e) {
    if (!seen_.emplace(e.id(), e).second) return;
    if (e.is_add() || e.is_mul()) {
      for (const Expr& a : e.args()) collect(a);
    } else if (e.is_pow()) {
      collect(e.base());
      collect(e.exponent());
      if (is_root(e)) note(e.base(), e.exponent().rational().get_den());
    } else if (e.is_func()) {
      collect(e.arg());
    }
  }

  // The index of `base` among the bases, and its denominator; nothing
  // where it is not one.
  const std::pair<Expr, mpz_class>* find(const Expr& base) const {
    for (const auto& b : bases_)
      if (sym::sym_eq(b.first, base)) return &b;
    return nullptr;
  }
  size_t index_of(const std::pair<Expr, mpz_class>* b) const { return size_t(b - bases_.data()); }
  bool empty() const { return bases_.empty(); }

 private:
  void note(const Expr& base, const mpz_class& den) {
    for (auto& b : bases_)
      if (sym::sym_eq(b.first, base)) {
        mpz_lcm(b.second.get_mpz_t(), b.second.get_mpz_t(), den.get_mpz_t());
        return;
      }
    bases_.emplace_back(base, den);
  }

  std::unordered_map<const void*, Expr> seen_;
  std::vector<std::pair<Expr, mpz_class>> bases_;
};

// A root's symbol: the name standing for base^(1/den).
struct RootSymbol {
  std::string name;
  Expr base;
  mpz_class den;
};

// e with its roots written as symbols (vanishes_with_roots), each distinct
// node rebuilt once.
class RootRewriter {
 public:
  explicit RootRewriter(const RootBases& bases)
      : bases_(bases), rewrite_([this](const Expr& node, const Expr& rebuilt) { return as_symbols(node, rebuilt); }) {}

  Expr rewrite(const Expr& e) { return rewrite_(e); }

  const std::vector<RootSymbol>& symbols() const { return symbols_; }

 private:
  // A root of one of the bases as t^r b^n (vanishes_with_roots); any other
  // node as rebuilt.
  Expr as_symbols(const Expr& node, const Expr& rebuilt) {
    if (!is_root(node)) return rebuilt;
    const Expr base = rewrite(node.base());
    const auto* b = bases_.find(node.base());
    if (!b) return sym::sym_canonical_power(base, node.exponent());
    // q = n + r/D with 0 <= r < D: q D = n D + r.
    const mpq_class& q = node.exponent().rational();
    const mpz_class scaled = q.get_num() * (b->second / q.get_den());
    mpz_class n, r;
    mpz_fdiv_qr(n.get_mpz_t(), r.get_mpz_t(), scaled.get_mpz_t(), b->second.get_mpz_t());
    const Expr root = sym::sym_symbol(symbol_of(*b, base));
    return sym::sym_canonical_product(
        {sym::sym_canonical_power(root, sym::sym_integer(r)), sym::sym_canonical_power(base, sym::sym_integer(n))});
  }

  // The name of the symbol that stands for the root of `b` (whose base is
  // rebuilt as `base`), made at its first use.
  std::string symbol_of(const std::pair<Expr, mpz_class>& b, const Expr& base) {
    const std::string name = "root#" + std::to_string(bases_.index_of(&b));
    for (const RootSymbol& s : symbols_)
      if (s.name == name) return name;
    symbols_.push_back(RootSymbol{name, base, b.second});
    return name;
  }

  const RootBases& bases_;
  sym::BottomUp<std::function<Expr(const Expr&, const Expr&)>> rewrite_;
  std::vector<RootSymbol> symbols_;
};

// A factor t^k of a multiplied-out term, t a root's symbol standing for
// b^(1/D) and k >= D, as t^(k mod D) b^(k div D); any other factor as it is.
Expr reduced_factor(const Expr& f, const std::vector<RootSymbol>& roots) {
  const Expr& t = f.is_pow() ? f.base() : f;
  if (!t.is_symbol()) return f;
  for (const RootSymbol& root : roots) {
    if (root.name != t.name()) continue;
    if (!f.is_pow() || !f.exponent().is_integer()) return f;
    const mpz_class& k = f.exponent().rational().get_num();
    if (k < root.den) return f;
    mpz_class n, r;
    mpz_fdiv_qr(n.get_mpz_t(), r.get_mpz_t(), k.get_mpz_t(), root.den.get_mpz_t());
    return sym::sym_canonical_product(
        {sym::sym_canonical_power(t, sym::sym_integer(r)), sym::sym_canonical_power(root.base, sym::sym_integer(n))});
  }
  return f;
}

// The multiplied-out e with each power of a root's symbol past its
// denominator reduced (reduced_factor).
Result<Expr> roots_reduced(const Expr& e, const std::vector<RootSymbol>& roots) {
  KO_TRY(Expr expanded, sym::sym_expand(e));
  std::vector<Expr> terms;
  if (expanded.is_add()) terms.assign(expanded.args().begin(), expanded.args().end());
  else terms.push_back(expanded);
  for (Expr& term : terms) {
    std::vector<Expr> factors;
    if (term.is_mul()) factors.assign(term.args().begin(), term.args().end());
    else factors.push_back(term);
    for (Expr& f : factors) f = reduced_factor(f, roots);
    term = sym::sym_canonical_product(std::move(factors));
  }
  return sym::sym_canonical_sum_within(std::move(terms));
}

// Whether e has a value other than 0 at a point of no particular kind, by
// balls: e is then not 0 as written, and nothing need be multiplied out
// (an everyday integrand, (x + y + z + 1)^25, costs a ball evaluation, not
// its expansion). False where the ball holds 0 or e has none there.
bool nonzero_somewhere(const Expr& e) {
  static constexpr double kPoint[] = {0.5377, 1.3061, -0.7373, 0.8653, -1.2109};
  std::vector<std::string> names;
  sym::sym_free_symbols(e, names);
  if (names.size() > std::size(kPoint)) return false;
  const std::optional<BallSign> sign =
      sym::sym_ball_sign_at(e, names, std::span<const double>(kPoint, names.size()));
  return sign == BallSign::Positive || sign == BallSign::Negative;
}

// Whether e with its roots as symbols vanishes as written (vanishes_with_roots).
// Constant factors come out of the roots first, so that sqrt(4 r) and
// sqrt(r) have one base.
Result<bool> vanishes_once_roots_are_symbols(const Expr& written) {
  const Expr e = sym::sym_constants_out_of_powers(written);
  RootBases bases;
  bases.collect(e);
  if (bases.empty()) return false;
  RootRewriter rewriter(bases);
  const Expr rewritten = rewriter.rewrite(e);
  Result<Expr> reduced = roots_reduced(rewritten, rewriter.symbols());
  if (!reduced.ok()) {
    if (reduced.err() == err_work_limit()) return reduced.err();
    return false;
  }
  return sym::sym_vanishes_as_written(*reduced);
}

}  // namespace

Result<bool> vanishes_with_roots(const PyObj& e) {
  if (!e.is(Kind::Expr)) return false;
  return vanishes_with_roots(sym::expr_of(e));
}

Result<bool> vanishes_with_roots(const Expr& e) {
  if (!sym::sym_may_vanish(e)) return e.is_zero();
  if (nonzero_somewhere(e)) return false;
  KO_TRY(bool as_written, vanishes_as_written(e));
  if (as_written) return true;
  const uint64_t outer_limit = work_budget().limit;
  WorkLimitGuard bounded(kZeroTestSteps);
  Result<bool> zero = vanishes_once_roots_are_symbols(e);
  if (zero.ok()) return *zero && !bounded.exhausted();
  // Past the test's own share of the work, nothing shown; past the solve's,
  // its refusal.
  if (zero.err() == err_work_limit() && work_budget().counter <= outer_limit) return false;
  return zero.err();
}

namespace {

// e with its absolute values settled by their arguments' signs over the
// box that holds the domain (abs_signs_resolved); e where no such box is
// found.
Expr abs_settled_on(const Expr& e, const IntegrationDomain& domain) {
  if (!has_sign_to_settle(e)) return e;
  std::optional<std::vector<std::pair<double, double>>> box = bounding_box(domain.vars, domain.lo, domain.hi);
  if (!box) return e;
  return abs_signs_resolved(e, domain.vars, *box);
}

}  // namespace

namespace {

// Whether e vanishes as written on the domain (zero_as_written's first test).
Result<bool> vanishes_on_domain(const PyObj& e, const IntegrationDomain& domain) {
  if (!e.is(Kind::Expr)) return false;
  return vanishes_with_roots(abs_settled_on(sym::expr_of(e), domain));
}

}  // namespace

Result<bool> zero_as_written(const PyObj& e, const IntegrationDomain& domain, std::string_view where) {
  KO_TRY(bool vanishes, vanishes_on_domain(e, domain));
  if (!vanishes) return false;
  return real_and_defined(e, domain, where);
}

namespace {

// The fraction of each variable's side at which a sum's value is taken: no
// simple fraction is near it, so that a sum that is not constant (x + y at
// the middle of [0, 1]^2 is 1) seldom looks like one.
constexpr double kInnerFraction = 0.3819660112501051;
// The bits within which a sum's ball must hold a rational, and the largest
// denominator it is looked for with.
constexpr long kHeldRationalBits = 64;
constexpr long kLargestDenominator = 16;
// The bits of that ball.
constexpr uint64_t kSumBallBits = 128;

// A point inside the domain, each variable at kInnerFraction of its side at
// the values of those before it; nothing where a bound has no value there.
std::optional<std::vector<double>> inner_point(const IntegrationDomain& domain) {
  std::vector<double> at;
  auto lookup = [&](std::string_view name) -> std::optional<double> {
    for (size_t i = 0; i < at.size(); ++i)
      if (domain.vars[i] == name) return at[i];
    return std::nullopt;
  };
  for (size_t i = 0; i < domain.vars.size(); ++i) {
    sym::F64Eval lo = sym::sym_eval_f64(domain.lo[i], lookup), hi = sym::sym_eval_f64(domain.hi[i], lookup);
    if (!lo.ok() || !hi.ok() || !std::isfinite(lo.value()) || !std::isfinite(hi.value())) return std::nullopt;
    at.push_back(lo.value() + kInnerFraction * (hi.value() - lo.value()));
  }
  return at;
}

}  // namespace

namespace {

// Whether e's factors that must not vanish are to be tested as written
// (real_and_defined): it has some, and is 0 as written. With none, the
// tests as written and not are one, and no test of a zero need tell them
// apart.
Result<bool> tested_as_written(const PyObj& e, const IntegrationDomain& domain) {
  KO_TRY(sym::Expr ex, sym::sym_from_value(e));
  if (hw::nonvanishing_factors(ex).empty()) return false;
  return vanishes_on_domain(e, domain);
}

}  // namespace

Status require_real_as_written(const PyObj& e, const IntegrationDomain& domain, std::string_view where) {
  KO_TRY(bool as_written, tested_as_written(e, domain));
  KO_CHECK(as_written ? real_and_defined(e, domain, where) : real_and_continuous(e, domain, where));
  return {};
}

Status require_real_values(const PyObj& e, const IntegrationDomain& domain, std::string_view where) {
  KO_TRY(bool as_written, tested_as_written(e, domain));
  KO_CHECK(as_written ? real_and_defined(e, domain, where) : arguments_in_range(e, domain));
  return {};
}

namespace {

// The rational p/d, d at most kLargestDenominator, that s's ball at the
// point holds within 2^-kHeldRationalBits of its size: the constant s may
// be as written. Nothing where the ball holds none.
std::optional<mpq_class> rational_held(const Expr& s, const IntegrationDomain& domain, const std::vector<double>& at) {
  const sym::BallPointSeed seed{domain.vars, at, {}};
  sym::EvalResult<sym::BallJet, sym::BallIssue> jet = sym::sym_taylor_jet_ball(s, seed, 0, kSumBallBits);
  if (!jet.ok()) return std::nullopt;
  const Ball& b = jet.value()[0];
  const double mid = mpfr_get_d(b.mid.get(), MPFR_RNDN), rad = mpfr_get_d(b.rad.get(), MPFR_RNDU);
  if (!std::isfinite(mid) || !std::isfinite(rad)) return std::nullopt;
  for (long d = 1; d <= kLargestDenominator; ++d) {
    const double p = std::nearbyint(mid * double(d));
    const double near = std::ldexp(std::max(1.0, std::fabs(p / double(d))), -kHeldRationalBits);
    if (std::fabs(mid - p / double(d)) + rad <= near) return mpq_class(mpz_class(p), mpz_class(d));
  }
  return std::nullopt;
}

// A sum of two terms or more in the domain's variables, and its constant
// terms beside them, as the constant those terms add up to as written
// (constant_sums_settled); the sum as rebuilt otherwise.
class ConstantSums {
 public:
  ConstantSums(const IntegrationDomain& domain, std::vector<double> at)
      : domain_(domain), at_(std::move(at)),
        rewrite_([this](const Expr& node, const Expr& rebuilt) { return settled(node, rebuilt); }) {}

  Result<Expr> rewrite(const Expr& e) {
    Expr out = rewrite_(e);
    if (failure_) return *failure_;
    return out;
  }
  bool changed() const { return changed_; }

 private:
  bool varies(const Expr& t) const {
    return std::any_of(domain_.vars.begin(), domain_.vars.end(),
                       [&](const std::string& v) { return sym::sym_has_symbol(t, v); });
  }

  Expr settled(const Expr&, const Expr& rebuilt) {
    if (!rebuilt.is_add() || failure_) return rebuilt;
    std::vector<Expr> varying, constant;
    for (const Expr& t : rebuilt.args()) (varies(t) ? varying : constant).push_back(t);
    if (varying.size() < 2) return rebuilt;
    const Expr terms = sym::sym_canonical_sum(varying);
    const std::optional<mpq_class> q = rational_held(terms, domain_, at_);
    if (!q) return rebuilt;
    Result<bool> zero = vanishes_with_roots(
        abs_settled_on(sym::sym_canonical_sum({terms, sym::sym_rational(-*q)}), domain_));
    if (!zero.ok()) failure_ = zero.err();
    if (!zero.ok() || !*zero) return rebuilt;
    changed_ = true;
    constant.push_back(sym::sym_rational(*q));
    return sym::sym_canonical_sum(std::move(constant));
  }

  const IntegrationDomain& domain_;
  const std::vector<double> at_;
  sym::BottomUp<std::function<Expr(const Expr&, const Expr&)>> rewrite_;
  bool changed_ = false;
  std::optional<PyErr> failure_;
};

}  // namespace

Result<std::optional<PyObj>> constant_sums_settled(const PyObj& e, const IntegrationDomain& domain,
                                                   std::string_view where) {
  using Settled = std::optional<PyObj>;
  if (!e.is(Kind::Expr) || !sym::sym_may_vanish(sym::expr_of(e))) return Settled();
  std::optional<std::vector<double>> at = inner_point(domain);
  if (!at) return Settled();
  ConstantSums sums(domain, std::move(*at));
  KO_TRY(Expr settled, sums.rewrite(sym::expr_of(e)));
  if (!sums.changed()) return Settled();
  KO_TRY(bool real, real_and_continuous(e, domain, where));
  if (!real) return Settled();
  return Settled(sym::value_from_sym(settled));
}

std::optional<double> zero_witness(double coarse, double fine, double size) {
  if (!(size > 0) || !std::isfinite(size) || !std::isfinite(coarse) || !std::isfinite(fine)) return std::nullopt;
  const double cancelled = std::min(std::fabs(coarse), std::fabs(fine)) / size;
  if (cancelled <= kZeroWitnessCancels) return cancelled;
  if (std::fabs(coarse - fine) <= kZeroWitnessAgrees * std::fabs(fine)) return std::fabs(fine) / size;
  return std::nullopt;
}

}  // namespace ko::calculus
