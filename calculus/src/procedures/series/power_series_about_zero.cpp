// f's power series about 0: the engine's expansions of f at x = t and at
// x = -t for a small t > 0, which must agree term by term, each c_j (-1)^j
// on the left, for the series to hold on both sides of 0 (|x| expands to t
// on either side, and is no power series).
#include "procedures/series/power_series_about_zero.h"

#include <gmpxx.h>
#include <mpfr.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "limits/series.h"
#include "mp/mpf.h"
#include "sym/eval_mp.h"

namespace ko::calculus::series {

namespace {

// The highest power a series is read to: far past the twelve terms the
// engine keeps of a function.
constexpr long kMaxPower = 64;
// Bits within which the two sides' coefficients must agree: they are the
// same rationals, rounded once each.
constexpr long kAgreeBits = 100;

// f's expansion in t at x = side t, where the engine gives one in powers of t.
std::optional<limits::Expansion> expansion_at(const sym::Expr& f, long side) {
  std::vector<limits::Term> x;
  x.push_back(limits::Term{mpq_class(1), sym::sym_integer(side)});
  limits::Modelled<limits::Series> s = limits::series_of(f, "x", limits::series_exact(std::move(x)));
  if (!s.ok() || s.value().kind != limits::SeriesKind::Expansion) return std::nullopt;
  return std::move(s.value().ex);
}

// A coefficient's value at kPowerSeriesBits: nothing where it is not a
// finite number (a symbol left in it).
std::optional<BigFloat> coefficient_value(const sym::Expr& c) {
  MpPrecGuard prec;
  mp_set_prec(kPowerSeriesBits);
  const ResolveByName nothing({}, {});
  EvalOr<BigFloat> v = sym_eval_mp(c, nothing, kPowerSeriesBits);
  if (!v.ok() || !mpfr_number_p(v.value().get())) return std::nullopt;
  return std::move(v).value();
}

bool agree(const BigFloat& a, const BigFloat& b) {
  BigFloat d(kPowerSeriesBits);
  mpfr_sub(d.get(), a.get(), b.get(), MPFR_RNDN);
  if (mpfr_zero_p(d.get())) return true;
  return !mpfr_zero_p(a.get()) && mpfr_get_exp(d.get()) <= mpfr_get_exp(a.get()) - kAgreeBits;
}

// A whole power 0 <= j <= kMaxPower, or nothing.
std::optional<uint64_t> whole_power(const mpq_class& e) {
  if (e.get_den() != 1 || sgn(e) < 0 || e > kMaxPower) return std::nullopt;
  return e.get_num().get_ui();
}

}  // namespace

std::optional<PowerSeries> power_series_about_zero(const sym::Expr& f) {
  std::vector<std::string> names;
  sym::sym_free_symbols(f, names);
  if (std::any_of(names.begin(), names.end(), [](const std::string& n) { return n != "x"; })) return std::nullopt;
  std::optional<limits::Expansion> right = expansion_at(f, 1), left = expansion_at(f, -1);
  if (!right || !left || right->terms.size() != left->terms.size() || right->order != left->order)
    return std::nullopt;
  PowerSeries out;
  for (size_t i = 0; i < right->terms.size(); ++i) {
    const limits::Term &r = right->terms[i], &l = left->terms[i];
    std::optional<uint64_t> j = whole_power(r.exp);
    if (!j || r.exp != l.exp) return std::nullopt;
    std::optional<BigFloat> c = coefficient_value(r.coef), mirrored = coefficient_value(l.coef);
    if (!c || !mirrored) return std::nullopt;
    if (*j % 2 == 1) mpfr_neg(mirrored->get(), mirrored->get(), MPFR_RNDN);
    if (!agree(*c, *mirrored)) return std::nullopt;
    if (c->is_zero()) continue;
    if (*j >= 1) {
      long e = 0;
      const double m = mpfr_get_d_2exp(&e, c->get(), MPFR_RNDN);
      out.growth_log2 = std::max(out.growth_log2, (std::log2(std::fabs(m)) + double(e)) / double(*j));
    }
    out.terms.push_back(PowerTerm{*j, std::move(*c)});
  }
  if (right->order) {
    mpz_class whole;
    mpz_cdiv_q(whole.get_mpz_t(), right->order->get_num_mpz_t(), right->order->get_den_mpz_t());
    if (sgn(whole) <= 0 || whole > kMaxPower) return std::nullopt;
    out.order = whole.get_ui();
  }
  return out;
}

double remainder_log2(const PowerSeries& s, double L) {
  if (!s.order) return -INFINITY;
  // The terms of power n >= order, each at most (B L)^n with B = 2^growth,
  // sum to at most twice the first where B L <= 1/2; against a weight of at
  // most 1 over [-1, 1] twice that again; and twice once more for room.
  return 3 + double(*s.order) * (s.growth_log2 + std::log2(L));
}

}  // namespace ko::calculus::series
