// "calculus:improper_integral": the integral of f(x) from a to +infinity,
// computed only after the integrand is shown continuous and real on
// [a, infinity) and to decay faster than 1/x^1.01. What cannot be shown
// either way is refused as such. An integrand far from the size of 1 (e^-x
// from 690 is 2e-300, its tail subnormal in doubles) is integrated scaled
// by a power of two, so no digit is lost near the ends of the doubles.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "handwritten/calculus/calculus.h"
#include "handwritten/calculus/continuity_internal.h"
#include "handwritten/sym_access.h"
#include "limits/limit.h"
#include "mp/mpf.h"
#include "py/containers.h"
#include "py/numeric.h"
#include "sym/coeffs.h"
#include "py/work_budget.h"
#include "sym/ball_jets.h"
#include "sym/compile.h"
#include "sym/pythagorean.h"
#include "sym/real_roots.h"
#include "sym/vanishes.h"

namespace ko::hw {

namespace {

enum class Holds : uint8_t { No = 0, Yes = 1, Undecidable = 2 };

PyErr err_not_continuous_from_a() {
  return PyErr::value("the integrand is not continuous on the whole interval [a, infinity)");
}

// The condition on c1 x + c0 (c1 not 0) from A on, read off its value at A
// and its slope: the roots and signs the general rule finds would work
// through every bit of a constant like 10^-10000 twice over.
Holds linear_holds_from(CondKind kind, sym::QSpan cs, const mpq_class& A) {
  Result<mpq_class> at_A = sym::poly_eval_exact(cs, A);
  if (!at_A.ok()) return Holds::Undecidable;
  const int slope = sgn(cs[1]), start = sgn(*at_A);
  switch (kind) {
    case CondKind::NonZero: return start != 0 && start == slope ? Holds::Yes : Holds::No;
    case CondKind::Positive: return start > 0 && slope > 0 ? Holds::Yes : Holds::No;
    default: return start >= 0 && slope > 0 ? Holds::Yes : Holds::No;
  }
}

// Does the condition hold on all of [A, infinity)? Decided exactly, so only
// rational polynomials can be decided.
Holds condition_holds_from(CondKind kind, const sym::Expr& g, std::string_view var, const mpq_class& A) {
  if (kind == CondKind::InUnitRange) {
    Holds upper = condition_holds_from(CondKind::NonNegative, sym::sym_canonical_sum({sym::sym_one(), sym::sym_neg(g)}),
                                       var, A);
    if (upper != Holds::Yes) return upper;
    return condition_holds_from(CondKind::NonNegative, sym::sym_canonical_sum({sym::sym_one(), g}), var, A);
  }
  sym::PolyCoeffs pc = sym::sym_poly_coeffs(g, var);
  if (pc.outcome != sym::PolyCoeffs::Outcome::Poly) return Holds::Undecidable;
  const sym::Poly& p = pc.poly;
  if (p.is_zero()) return kind == CondKind::NonNegative ? Holds::Yes : Holds::No;
  if (p.coeffs.size() == 2) return linear_holds_from(kind, p.coeffs, A);
  Result<std::vector<sym::RealRoot>> roots = sym::isolate_real_roots(p);
  if (!roots.ok()) return Holds::Undecidable;
  Result<sym::Poly> part = sym::poly_sqf_part(p);
  if (!part.ok()) return Holds::Undecidable;
  std::vector<sym::RealRoot> from_a;
  for (sym::RealRoot& r : *roots) {
    Result<int> from = sym::real_root_cmp(r, part->coeffs, A);
    if (!from.ok()) return Holds::Undecidable;
    if (*from >= 0) from_a.push_back(r);
  }
  auto sign_at = [&](const mpq_class& x) -> std::optional<int> {
    Result<mpq_class> v = sym::poly_eval_exact(p.coeffs, x);
    if (!v.ok()) return std::nullopt;
    return sgn(*v);
  };
  switch (kind) {
    case CondKind::NonZero: return from_a.empty() ? Holds::Yes : Holds::No;
    case CondKind::Positive: {
      if (!from_a.empty()) return Holds::No;
      std::optional<int> s = sign_at(A);
      if (!s) return Holds::Undecidable;
      return *s > 0 ? Holds::Yes : Holds::No;
    }
    default: break;
  }
  std::optional<int> s = sign_at(A);
  if (!s) return Holds::Undecidable;
  Holds answer = *s >= 0 && (p.coeffs.size() == 1 || sgn(p.leading()) > 0) ? Holds::Yes : Holds::No;
  std::vector<mpq_class> points{A};
  for (const sym::RealRoot& r : from_a) points.push_back(r.exact ? r.lo : mpq_class((r.lo + r.hi) / 2));
  for (size_t i = 0; i + 1 < points.size(); ++i) {
    if (!(points[i] < points[i + 1])) continue;
    std::optional<int> m = sign_at(mpq_class((points[i] + points[i + 1]) / 2));
    if (!m) return Holds::Undecidable;
    if (*m < 0) answer = Holds::No;
  }
  return answer;
}

using Sign = HalfLineSign;

Sign weaker(Sign s, Sign t) { return s == Sign::Unknown || t == Sign::Unknown ? Sign::Unknown : std::max(s, t); }

}  // namespace

Sign sign_from(const sym::Expr& g, std::string_view var, const mpq_class& A) {
  if (!sym::sym_has_symbol(g, var)) {
    sym::F64Eval v = sym::sym_eval_f64(g, sym::no_symbol_lookup);
    if (!v.ok() || !(v.value() >= 0)) return Sign::Unknown;
    return v.value() > 0 ? Sign::Positive : Sign::NonNegative;
  }
  if (sym::sym_poly_coeffs(g, var).outcome == sym::PolyCoeffs::Outcome::Poly) {
    if (condition_holds_from(CondKind::Positive, g, var, A) == Holds::Yes) return Sign::Positive;
    if (condition_holds_from(CondKind::NonNegative, g, var, A) == Holds::Yes) return Sign::NonNegative;
    return Sign::Unknown;
  }
  switch (g.kind()) {
    case sym::ExprKind::Add: {
      Sign all = Sign::NonNegative;
      bool positive = false;
      for (const sym::Expr& op : g.args()) {
        const Sign s = sign_from(op, var, A);
        all = weaker(all, s);
        positive = positive || s == Sign::Positive;
      }
      return all == Sign::Unknown ? Sign::Unknown : positive ? Sign::Positive : Sign::NonNegative;
    }
    case sym::ExprKind::Mul: {
      Sign all = Sign::Positive;
      for (const sym::Expr& op : g.args()) all = weaker(all, sign_from(op, var, A));
      return all;
    }
    case sym::ExprKind::Pow: {
      const Sign base = sign_from(g.base(), var, A);
      if (base == Sign::Positive) return Sign::Positive;
      const sym::Expr& ex = g.exponent();
      if (ex.is_integer() && mpz_even_p(ex.rational().get_num_mpz_t())) return Sign::NonNegative;
      if (base == Sign::NonNegative && ex.is_rational() && sgn(ex.rational()) > 0) return Sign::NonNegative;
      return Sign::Unknown;
    }
    case sym::ExprKind::Func:
      if (g.func() == sym::FuncKind::Exp || g.func() == sym::FuncKind::Cosh) return Sign::Positive;
      return Sign::Unknown;
    default: return Sign::Unknown;
  }
}

namespace {

// condition_holds_from, with the sign rule where the exact test cannot
// decide.
Holds decide_from(const DomainCondition& c, std::string_view var, const mpq_class& A) {
  const Holds exact = condition_holds_from(c.kind, c.g, var, A);
  if (exact != Holds::Undecidable || c.kind == CondKind::InUnitRange) return exact;
  const Sign s = sign_from(c.g, var, A);
  if (s == Sign::Positive || (s == Sign::NonNegative && c.kind == CondKind::NonNegative)) return Holds::Yes;
  return Holds::Undecidable;
}

// The work the proof that an integrand multiplies out to 0 may take.
constexpr uint64_t kVanishProofSteps = 200'000;

// Whether e (in x) is 0 as written (sym_vanishes_as_written) within
// `steps` of work: a sum too large to multiply out says nothing. A ball of
// e away from 0 at a point past a of no particular kind says no at once.
bool vanishes_within(const sym::Expr& e, double a, uint64_t steps) {
  if (!sym::sym_may_vanish(e)) return e.is_zero();
  const std::string names[] = {"x"};
  const double at = a + 1.3819660112501051;
  const std::optional<BallSign> sign = sym::sym_ball_sign_at(e, names, std::span<const double>(&at, 1));
  if (sign && (*sign == BallSign::Positive || *sign == BallSign::Negative)) return false;
  WorkLimitGuard bounded(steps);
  Result<bool> zero = sym::sym_vanishes_as_written(e);
  return !bounded.exhausted() && zero.ok() && *zero;
}

PyErr err_not_established() { return PyErr::value("convergence on [a, infinity) could not be established"); }

// The bits to which the tail's rule in doubles holds its part, and those of
// the head's sums (20 digits); the tail's error need be no smaller than
// kTailFloorBits below the head's size, past the head's own digits.
constexpr int kTailDoubleBits = 50;
constexpr uint64_t kHeadSumBits = 70;
constexpr int kTailFloorBits = 80;

// The bits past a's own size at which f's constants are rounded: far below
// what the head's sums resolve.
constexpr uint64_t kConstantBits = 128;

// The octaves spanned by each piece of the quadrature in big floats.
constexpr int kHeadOctaves = 8;

// The break points as a list value, None for none.
PyObj points_value(const std::vector<double>& points) {
  return points.empty() ? PyObj::none() : py_float_list_new(points);
}

// The break points in (lo, hi).
std::vector<double> points_between(const std::vector<double>& points, double lo, double hi) {
  std::vector<double> out;
  for (double p : points)
    if (lo < p && p < hi) out.push_back(p);
  return out;
}

// The integral of g 2^scale_exp from `start` to infinity through the
// points, in two parts where g has faded by `faded_at` (mass_layout): up to
// there by the quadrature in big floats, right in every digit, and from
// there on in doubles, whose rule rounds the abscissa and g at every node
// (e^-x from 300 takes that as 300 units of its last place) but whose part
// is a small part of the whole, with `lead`, the integral from the number
// typed for the start to its double, at the same scale. The sum is not yet
// rounded: the caller rounds it once, at the scale it answers in. Without a
// faded point, all of it in doubles.
Result<BigFloat> head_and_tail_sum(const PyObj& g, double start, double faded_at, const std::vector<double>& points,
                                   const BigFloat& lead, long scale_exp = 0) {
  // The rule in doubles takes the values scaled, in big floats up to there.
  const PyObj scaled = scale_exp == 0 ? g : shifted_and_scaled(g, 0.0, 1.0, scale_exp);
  if (std::isnan(faded_at)) {
    // From a start away from 0 the rule's nodes a + t are formed in big
    // floats: the doubles beside 1e8 are 1.5e-8 apart, which e^(c - x)
    // would take as 1.5e-8 of its value.
    std::vector<double> ts;
    for (double p : points) ts.push_back(p - start);
    const bool shift = std::fabs(start) >= 1;
    KO_TRY(PyObj whole, shift ? quad_rising(shifted_and_scaled(g, start, 1.0, scale_exp), 0.0, INFINITY,
                                            points_value(ts))
                              : quad_rising(scaled, start, INFINITY, points_value(points)));
    BigFloat sum(kHeadSumBits);
    mpfr_set_d(sum.get(), whole.as_float(), MPFR_RNDN);
    mpfr_add(sum.get(), sum.get(), lead.get(), MPFR_RNDN);
    return sum;
  }
  // A slow decay (1/(1 + x^2) fades by 2^-16 only at 2^16) spans many
  // octaves: pieces of 2^kHeadOctaves each settle at a low degree where one
  // piece would need the retry at degree 10.
  std::vector<double> head_points = points_between(points, start, faded_at);
  for (double d = std::ldexp(1.0, kHeadOctaves); start + d < faded_at; d = std::ldexp(d, kHeadOctaves))
    head_points.push_back(start + d);
  std::sort(head_points.begin(), head_points.end());
  // The pieces past the bulk of the mass (the flanks of a peak, the fade
  // of a decay) are judged against the sum before them.
  KO_TRY(SizedQuad head, quad_rising_big_sized(g, start, faded_at, points_value(head_points),
                                               SumTerms{.scale_exp = scale_exp, .judged_with_earlier = true}));
  // The tail is wanted only to the head's digits and some more: held to its
  // own (1e-87 of the head past the peak of 1e-300 e^(-(x - 50)^2), scaled)
  // it ran 4000 bisections on values rounded at abscissae in doubles.
  const double floor = std::ldexp(head.magnitude, -kTailFloorBits);
  KO_TRY(PyObj tail, quad_to_infinity_within(scaled, faded_at,
                                             points_value(points_between(points, faded_at, INFINITY)), floor));
  BigFloat sum(head.value.prec());
  mpfr_add_d(sum.get(), head.value.get(), tail.as_float(), MPFR_RNDN);
  mpfr_add(sum.get(), sum.get(), lead.get(), MPFR_RNDN);
  // Parts that cancel below what the head's sums and the tail's doubles
  // resolve ((x - 1) e^-x is 0) leave only their rounding: refused, not
  // shown with wrong digits.
  const double tail_rounding = std::max(std::ldexp(std::fabs(tail.as_float()), -kTailDoubleBits), floor);
  if (quad_value_cancels(sum, tail_rounding, head.magnitude, kHeadSumBits)) return err_cancels_too_far();
  if (!std::isfinite(mpf_to_f64(sum))) return PyErr::value("the integral is not finite");
  return sum;
}

// The same sum rounded once to a double.
PyResult head_and_tail(const PyObj& g, double start, double faded_at, const std::vector<double>& points,
                       const BigFloat& lead) {
  KO_TRY(BigFloat sum, head_and_tail_sum(g, start, faded_at, points, lead));
  return finite_float_or_error(mpf_to_f64(sum), "the integral");
}

// Where f is far from the size of 1 near a, or a far from 0, the integral
// of f(A + w t) w 2^k over t from 0 (tail_scaling), k bringing it near 1,
// and A + w t formed in big floats from A, the number typed for the start:
// the doubles nearest x = 690 + t are 1e-13 apart, which e^-x would take
// as 1e-13 of its value, and 18500964153.134 lies 1.1e-6 from its double.
// Up to where f has faded (by the samples near a, else by the layout's) the
// quadrature works in big floats; the rest, a small part of the whole, in
// doubles. The sum is 2^-k times the integral, not yet rounded.
// From a start near 0, with a faded point and no stretch, only the size is
// far from 1 (1e-300 e^(-(x - 50)^2) from 0): the sums run in x as the
// plain road's do, the factor 2^k on their weights, where a call through
// the change of variable at every node cost a tenth more; `lead`, the
// integral from A to a, is scaled with them.
Result<BigFloat> scaled_integral(const PyObj& f, double a, const mpq_class& A, const TailScaling& s,
                                 const MassLayout& layout, const BigFloat& lead) {
  if (!s.far_start && s.stretch == 1.0 && !(std::isnan(s.faded_at) && std::isnan(layout.faded_at))) {
    BigFloat scaled_lead(lead.prec());
    mpfr_mul_2si(scaled_lead.get(), lead.get(), -s.exponent, MPFR_RNDN);
    const double faded_x = std::isnan(s.faded_at) ? layout.faded_at : a + s.faded_at;
    return head_and_tail_sum(f, a, faded_x, layout.points, scaled_lead, -s.exponent);
  }
  const PyObj g = shifted_and_scaled(f, a, s.stretch, -s.exponent, &A);
  std::vector<double> ts;
  for (double p : layout.points) ts.push_back((p - a) / s.stretch);
  const double faded = std::isnan(s.faded_at) ? (layout.faded_at - a) / s.stretch : s.faded_at;
  return head_and_tail_sum(g, 0.0, faded, ts, BigFloat::from_si(0, kHeadSumBits));
}

// The largest log2 |f| at the layout's break points: a peak far from a
// that the samples near a do not see sets the size of the integral (e^(-x^2)
// from -1000 peaks at 0). f's own value, with the constant factors the
// layout's parts leave out: the part of 1e-300 e^-x is e^-x, whose size
// near 1 would have its integral taken in doubles, 1e-11 off below 1e-300.
double peak_level(const PyObj& f, const MassLayout& layout) {
  const LevelProbe probe(f);
  double top = -INFINITY;
  for (double x : layout.points) top = std::max(top, probe.at(x));
  return top;
}

// v as the integral's value: a double, or past the largest or below the
// normal doubles the big float itself, which the model words or rounds
// once to the subnormal nearest it.
PyResult rounded_once(const BigFloat& v) {
  const double d = mpf_to_f64(v);
  if (std::isinf(d) || (!v.is_zero() && !(std::fabs(d) >= DBL_MIN))) return mpf_obj_new(BigFloat(v));
  return finite_float_or_error(d, "the integral");
}

// The integral of the compiled f (of the expression e) from a to infinity,
// through the peaks too narrow for a rule spread over [a, infinity) (e^(-(x
// - 500)^2) from 0 would read 0). One below the smallest normal double
// (e^-x from 800), which a double would hold with only some of its digits
// or as 0, or past the largest (e^-x from -710) is handed back as an mpf of
// its value, which the model words; one below even the big floats' range
// is refused as too small. `before`, the integral up to a of an integrand
// cut there, is added before the sum is rounded once.
PyResult integral_to_infinity(const sym::Expr& e, const PyObj& f, double a, const mpq_class& A, const BigFloat& lead,
                              const BigFloat& before, uint64_t extra_bits) {
  KO_TRY(MassLayout layout, mass_layout(e, "x", a, INFINITY, extra_bits));
  const TailScaling s = tail_scaling(f, a, peak_level(f, layout));
  // An integrand whose size lies below even the big floats' range (e^-x
  // from 1e10, about 2^-1.44e10) leaves its scaled sums nothing but 0s:
  // beside a part before a the integral adds nothing the sum keeps, and
  // alone it is too small for any number.
  if (s.needed && s.exponent < long(mpfr_get_emin()) + kOrdinarySizeExp) {
    if (before.is_zero()) return err_integral_too_small();
    return rounded_once(before);
  }
  // What the sums start from: the typed start's lead and the part before a.
  BigFloat leads(std::max(lead.prec(), before.prec()));
  mpfr_add(leads.get(), lead.get(), before.get(), MPFR_RNDN);
  if (!s.needed) return head_and_tail(f, a, layout.faded_at, layout.points, leads);
  Result<BigFloat> attempt = scaled_integral(f, a, A, s, layout, lead);
  // Scaled values past the doubles: f is largest where no sample looked, and
  // is taken as it is.
  if (!attempt.ok() && attempt.err() == PyErr::value("the integral is not finite"))
    return head_and_tail(f, a, layout.faded_at, layout.points, leads);
  KO_TRY(BigFloat scaled, std::move(attempt));
  // Far beyond the doubles either way the result is 0 or infinite anyway.
  const long k = std::clamp(s.exponent, -4L * DBL_MAX_EXP, 4L * DBL_MAX_EXP);
  BigFloat v(std::max(scaled.prec(), before.prec()) + 2);
  mpfr_mul_2si(v.get(), scaled.get(), k, MPFR_RNDN);
  mpfr_add(v.get(), v.get(), before.get(), MPFR_RNDN);
  const double d = mpf_to_f64(v);
  // One below the normal doubles is handed on unrounded: the model rounds
  // it once, to the subnormal nearest it or to its own words.
  if (std::isinf(d) || (!v.is_zero() && !(std::fabs(d) >= DBL_MIN))) {
    BigFloat beyond(v.prec());
    mpfr_mul_2si(beyond.get(), scaled.get(), s.exponent, MPFR_RNDN);
    mpfr_add(beyond.get(), beyond.get(), before.get(), MPFR_RNDN);
    if (beyond.is_zero()) return err_integral_too_small();
    return mpf_obj_new(std::move(beyond));
  }
  return finite_float_or_error(d, "the integral");
}

// The integral from the number typed for the start, A, to its double a,
// for the road that starts at a (f near the size of 1, a below 2^20): -f(A) (A - a), where the two differ by a
// rounding (2.3 is 2.2999999999999998 as a double, and the integral of
// 1/x^2 from there is 1/2.3 only with this part added); the next term of its
// expansion lies some 16 digits below. f is taken at A, where it is defined
// (sqrt(x - 2.3) is not at the double below 2.3), in big floats: near the
// doubles' floor (sin(x) e^-x from 708.88) the product in doubles would
// keep only the few digits of a subnormal.
Result<BigFloat> typed_start_lead(const PyObj& fn, double a, const mpq_class& A) {
  BigFloat lead = BigFloat::from_si(0, kHeadSumBits);
  const mpq_class gap = A - mpq_class(a);
  if (sgn(gap) == 0) return lead;
  MpPrecGuard guard;
  KO_CHECK(guard.enter("workdps", PyObj::integer(kQuadDigits)));
  BigFloat at_A(mp_get_prec() + uint64_t(std::max(0, std::ilogb(std::fabs(a)))));
  mpfr_set_q(at_A.get(), A.get_mpq_t(), MPFR_RNDN);
  const PyObj at = mpf_obj_new(std::move(at_A));
  Result<PyObj> at_start = py_call(fn, PyArgs(&at, 1));
  // A rounded at these bits may fall a rounding short of a constant as f's
  // compile rounded it, where a root of x - 4/5 from 4/5 has no real value:
  // f is taken at the least double from A on instead, inside the domain
  // shown from A; the term is as small either way (2e-25 beside the 0.063
  // of sqrt(x - 0.8) e^-2x from 0.8).
  if (!at_start.ok() && sym::is_not_real_error(at_start.err())) {
    const PyObj inside = PyObj::flt(sgn(gap) < 0 ? a : std::nextafter(a, INFINITY));
    at_start = py_call(fn, PyArgs(&inside, 1));
  }
  KO_TRY(PyObj y, std::move(at_start));
  BigFloatArg fa(y);
  if (!fa || !mpfr_number_p((*fa).get())) return lead;
  BigFloat g(kHeadSumBits);
  mpfr_set_q(g.get(), gap.get_mpq_t(), MPFR_RNDN);
  mpfr_mul(lead.get(), (*fa).get(), g.get(), MPFR_RNDN);
  mpfr_neg(lead.get(), lead.get(), MPFR_RNDN);
  return lead;
}

// f compiled in x with its constants at the bits the head's sums take and
// a's size more: a decimal standing alone in f (the 2.3 of e^(2.3 - x), the
// 100000000.1 of e^(100000000.1 - x)) rounded at a double's bits would move
// the integral by its rounding (1.8e-16 of e^(2.3 - x)'s 1, one unit in its
// last place). Where f's parts cancel, `extra_bits` more: the 1 - 1e-100 of
// (x + 1)^2 - x^2 - 2x - 1 + 1e-100 keeps its 1e-100 only so.
PyResult compile_with_exact_constants(const sym::Expr& e, double a, uint64_t extra_bits) {
  MpPrecGuard guard;
  const int size_bits = std::isfinite(a) && a != 0 ? std::max(0, std::ilogb(a)) : 0;
  mp_set_prec(kConstantBits + uint64_t(std::min(size_bits, DBL_MAX_EXP)) + extra_bits);
  const std::string x = "x";
  return compile_expr(e, std::span<const std::string>(&x, 1), true);
}

}  // namespace

PyResult improper_domain(const sym::Expr& e, const mpq_class& A) {
  // What cannot be decided is refused as such: the integral may well exist.
  DomainOutcome domain = continuous_domain(e, "x");
  switch (domain.kind) {
    case DomainOutcome::Kind::NotContinuous: return err_not_continuous_from_a();
    case DomainOutcome::Kind::Undecided: return err_not_established();
    case DomainOutcome::Kind::Decided: break;
  }
  bool fails = false;
  for (const DomainCondition& c : domain.conditions) {
    Holds h = decide_from(c, "x", A);
    if (h == Holds::Undecidable) return err_not_established();
    if (h == Holds::No) fails = true;
  }
  if (fails) return err_not_continuous_from_a();
  return PyObj::none();
}

PyResult improper_domain_cut(const sym::Expr& e, const PyObj& a_in, const mpq_class& A, const PyObj& cut,
                             const mpq_class& start, const sym::Expr& settled) {
  PyResult whole = improper_domain(e, A);
  if (whole.ok() || !(whole.err() == err_not_established()) || sym::sym_eq(settled, e)) return whole;
  // Undecided as typed (whether 1 + |x - 2| is 0 from 0 on is no
  // polynomial's question): decided on either side of the cut, up to it as a
  // finite interval's continuity, past it on the form settled there.
  if (!cut.is_none()) {
    PyResult head = continuous_on(e, "x", a_in, cut);
    if (!head.ok()) {
      if (head.err() == err_work_limit()) return head;
      const bool unknown = head.err().msg.rfind("could not establish", 0) == 0;
      return unknown ? err_not_established() : err_not_continuous_from_a();
    }
  }
  return improper_domain(settled, start);
}

Result<bool> zero_or_decaying(const sym::Expr& e, double a) {
  // An integrand that is 0 as written ((sin(x)^2 + cos(x)^2 - 1) e^-x)
  // decays and has the integral 0; its sums would hold only the rounding
  // of its parts, and its limit at infinity may not be told.
  if (vanishes_within(e, a, kVanishProofSteps)) return true;

  // Decay faster than 1/x^1.01: f * x^(101/100) must have a finite limit.
  sym::Expr scaled =
      sym::sym_mul2(e, sym::sym_canonical_power(sym::sym_symbol("x"), sym::sym_rational(mpq_class(101, 100))));
  const PyErr no_decay =
      PyErr::value("convergence cannot be established (the integrand does not decay faster than 1/x^1.01)");
  limits::Modelled<limits::LimitValue> limit = limits::sym_limit_at_infinity(scaled, "x", +1);
  // Parts 0 by the Pythagorean identities ((sin(x)^2 + cos(x)^2 - 1 +
  // 1e-20) e^-x), which the limit takes as terms that oscillate, cancel in
  // the form that writes cosines as sines.
  if (!limit.ok()) {
    const sym::Expr pythagorean = sym::sym_pythagorean_form(scaled);
    if (!sym::sym_eq(pythagorean, scaled)) limit = limits::sym_limit_at_infinity(pythagorean, "x", +1);
  }
  if (!limit.ok()) return err_not_established();
  const limits::LimitValue& lv = limit.value();
  if (lv.kind != limits::LimitKind::Finite || !sym::sym_is_constant(lv.value) || sym::sym_undefined_name(lv.value))
    return no_decay;
  return false;
}

PyResult integral_from(const sym::Expr& e, double a, const mpq_class& A, const BigFloat& before, uint64_t extra_bits) {
  KO_TRY(PyObj fn, compile_with_exact_constants(e, a, extra_bits));
  // Parts that cancel below a double's bits ((sqrt(4x) - 2 sqrt(x) +
  // 1e-20) e^-x, which a double reads as 0) are kept at as many more.
  if (extra_bits > 0) fn = with_added_bits(std::move(fn), extra_bits);
  KO_TRY(BigFloat lead, typed_start_lead(fn, a, A));
  KO_TRY(PyObj value, integral_to_infinity(e, fn, a, A, lead, before, extra_bits));
  // A positive integrand has a positive integral: a 0 comes from nodes that
  // all missed its mass (e^(-x^2) from -1e308, sampled nowhere near 0).
  if (value.is(Kind::Float) && value.as_float() == 0 && sign_from(e, "x", A) == Sign::Positive &&
      before.is_zero())
    return err_unverified();
  return py_dict_new({{py_str_new("integral"), std::move(value)}});
}

PyResult improper_integral_core(const PyObj& f, const PyObj& a_in, uint64_t extra_bits) {
  KO_TRY(double a, py_to_float(a_in));
  KO_TRY(sym::Expr e, f.is(Kind::Expr) ? expr_from_value(f) : parse_expr_with_names(f, nullptr));
  std::optional<mpq_class> A = written_number_of(a_in);
  if (!A) return PyErr::value("not a finite number");
  KO_CHECK(improper_domain(e, *A));
  KO_TRY(bool zero, zero_or_decaying(e, a));
  if (zero) return py_dict_new({{py_str_new("integral"), PyObj::flt(0.0)}});
  return integral_from(e, a, *A, BigFloat::from_si(0, kHeadSumBits), extra_bits);
}

PyResult hw_improper_integral(const HwCall&, HwArgs args) {
  return improper_integral_core(args[0].obj, args[1].obj, args[2].count);
}

}  // namespace ko::hw
