// Rays from a point where a factor vanishes, and the balls along them that
// tell a removable point from a pole or a jump.
#include "procedures/multivariable/pole_points.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <optional>
#include <utility>

#include "py/work_budget.h"
#include "py/work_cost.h"
#include "sym/ball_jets.h"

namespace ko::calculus {

namespace {

// The bits at which a zero found between two doubles is held.
constexpr uint64_t kPointBits = 400;
// The steps along a ray: t = 2^-k of the domain's width for k from
// kFirstStep to kLastStep by kStepBits, far inside the bits the point is
// held to.
constexpr long kFirstStep = 4;
constexpr long kLastStep = 124;
constexpr long kStepBits = 10;
// log2 of how far past the size of the integrand's values over the domain
// a value along a ray may lie and still be bounded: a pole of any positive
// order passes it before the last step (1/sqrt(x) is 2^62 there).
constexpr int kBoundBits = 20;
// log2 of how far the last two values along a ray may differ, and the
// limits along two rays, against that size: a continuous integrand tends
// to its value at the point (x (x^2)^(-1/3) moves by 2^-41 from the last
// step but one to the last), a logarithm moves by 14 at each step.
constexpr int kSettledBits = 30;
constexpr int kOneLimitBits = 24;
// How near a zero the doubles are looked at (2^-44 of the width: a rule's
// nodes, refined, come some 2^-40 near), and how far from the settled
// value, against the integrand's size, they may lie.
constexpr long kLastHeldStep = 44;
constexpr int kHeldBits = 40;

// Unit directions in d dimensions, none along an axis or a diagonal: in
// the plane 8 about the circle, in space two in each octant.
std::vector<std::vector<double>> directions(size_t d) {
  std::vector<std::vector<double>> out;
  if (d == 2) {
    for (int k = 0; k < 8; ++k) {
      const double angle = (k + 0.381966) * M_PI / 4;
      out.push_back({std::cos(angle), std::sin(angle)});
    }
    return out;
  }
  if (d == 3) {
    const double phi = 1.618033988749895;
    const double n = std::sqrt(1 + phi * phi + phi * phi * phi * phi);
    for (const std::vector<double>& shape :
         {std::vector<double>{1, phi, phi * phi}, std::vector<double>{phi * phi, 1, phi}})
      for (int signs = 0; signs < 8; ++signs) {
        std::vector<double> u(3);
        for (size_t i = 0; i < 3; ++i) u[i] = ((signs >> i) & 1 ? -1 : 1) * shape[i] / n;
        out.push_back(std::move(u));
      }
    return out;
  }
  for (size_t i = 0; i < d; ++i)
    for (double s : {1.0, -1.0}) {
      std::vector<double> u(d, 0.0);
      u[i] = s;
      out.push_back(std::move(u));
    }
  return out;
}

// c + 2^-k step, exactly (or to some thousands of bits where the two lie
// that far apart); its two numbers made and its sum count their work.
BigFloat offset_exactly(const BigFloat& c, double step, long k) {
  BigFloat d = BigFloat::from_d(step, 64);
  mpfr_mul_2si(d.get(), d.get(), -k, MPFR_RNDN);
  if (mpfr_zero_p(c.get())) return d;
  if (mpfr_zero_p(d.get())) return c;
  const long hi = std::max(long(mpfr_get_exp(c.get())), long(mpfr_get_exp(d.get())));
  const long lo = std::min(long(mpfr_get_exp(c.get())) - long(c.prec()), long(mpfr_get_exp(d.get())) - 64);
  const uint64_t bits = uint64_t(std::clamp(hi - lo + 2, 64L, 16384L));
  // Past the work limit the evaluation that asked for the point fails at
  // its next charge.
  (void)py_work_ticks(kWorkBallMadeSteps + work_mp_add_steps(bits));
  BigFloat sum(bits);
  mpfr_add(sum.get(), c.get(), d.get(), MPFR_RNDN);
  return sum;
}

// The point p + 2^-k step as the balls read it: each variable's value at
// p bits, with no slope.
struct RayLookup {
  const std::vector<std::string>& vars;
  const ExactPoint& point;
  const std::vector<double>& step;
  long k;
  std::optional<std::pair<Ball, Ball>> operator()(std::string_view name, uint64_t p) const {
    for (size_t i = 0; i < vars.size() && i < point.size(); ++i) {
      if (vars[i] != name) continue;
      const BigFloat at = step.empty() ? point[i] : offset_exactly(point[i], step[i], k);
      return std::make_pair(ball_of(at, p), ball_of_si(0, p));
    }
    return std::nullopt;
  }
};

sym::BallValue ball_at(const sym::Expr& e, const RayLookup& lookup, uint64_t p) {
  sym::EvalResult<sym::BallJet, sym::BallIssue> jet = sym::sym_taylor_jet_ball(e, lookup, 0, p);
  if (!jet.ok()) return sym::BallValue(jet.issue());
  return sym::BallValue(jet.value()[0]);
}

// e's values along one ray, from its longest step to its shortest;
// nothing where e has no real value on it, and `pole` set where a value
// is not finite or the balls cannot settle it.
std::optional<std::vector<double>> values_along(const sym::Expr& e, const std::vector<std::string>& vars,
                                               const ExactPoint& p, const std::vector<double>& step, bool* pole) {
  std::vector<double> values;
  for (long k = kFirstStep; k <= kLastStep; k += kStepBits) {
    const RayLookup lookup{vars, p, step, k};
    sym::EvalResult<double, sym::BallIssue> v =
        sym::sym_settle([&](uint64_t bits) { return ball_at(e, lookup, bits); });
    if (!v.ok()) {
      if (v.issue() == sym::BallIssue::Undefined || v.issue() == sym::BallIssue::NotReal) return std::nullopt;
      *pole = true;
      return std::nullopt;
    }
    if (!std::isfinite(v.value())) {
      *pole = true;
      return std::nullopt;
    }
    values.push_back(v.value());
  }
  return values;
}

// Whether e's doubles hold its value to 2^-kHeldBits of `size` at the
// points of doubles a(t) + 2^-k step, k from kFirstStep to
// kLastHeldStep, where the rules' nodes come near a zero at `at`.
bool held_in_doubles(const sym::Expr& e, const std::vector<std::string>& vars, const std::vector<double>& at,
                     const std::vector<double>& step, double size) {
  for (long k = kFirstStep; k <= kLastHeldStep; k += kStepBits) {
    std::vector<double> point(at.size());
    for (size_t i = 0; i < at.size(); ++i) point[i] = at[i] + std::ldexp(step[i], int(-k));
    auto lookup = [&](std::string_view name) -> std::optional<double> {
      for (size_t i = 0; i < vars.size() && i < point.size(); ++i)
        if (vars[i] == name) return point[i];
      return std::nullopt;
    };
    const sym::F64Eval in_doubles = sym::sym_eval_f64(e, lookup);
    const ExactPoint exact = exact_point(point);
    static const std::vector<double> kNoStep;
    const RayLookup balls{vars, exact, kNoStep, 0};
    sym::EvalResult<double, sym::BallIssue> settled =
        sym::sym_settle([&](uint64_t bits) { return ball_at(e, balls, bits); });
    if (!in_doubles.ok() || !settled.ok() || !std::isfinite(in_doubles.value())) continue;
    if (std::fabs(in_doubles.value() - settled.value()) > std::ldexp(size, -kHeldBits)) return false;
  }
  return true;
}

}  // namespace

ExactPoint exact_point(const std::vector<double>& coords) {
  ExactPoint p;
  for (double c : coords) p.push_back(BigFloat::from_d(c, 64));
  return p;
}

ExactPoint point_between(const ExactPoint& a, const ExactPoint& b, const BigFloat& s) {
  ExactPoint p;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    BigFloat c(kPointBits);
    mpfr_sub(c.get(), b[i].get(), a[i].get(), MPFR_RNDN);
    mpfr_mul(c.get(), c.get(), s.get(), MPFR_RNDN);
    mpfr_add(c.get(), c.get(), a[i].get(), MPFR_RNDN);
    p.push_back(std::move(c));
  }
  return p;
}

std::vector<double> doubles_of(const ExactPoint& p) {
  std::vector<double> out;
  for (const BigFloat& c : p) out.push_back(mpfr_get_d(c.get(), MPFR_RNDN));
  return out;
}

BallSign sign_at(const sym::Expr& g, const std::vector<std::string>& vars, const ExactPoint& p) {
  static const std::vector<double> kNoStep;
  const RayLookup lookup{vars, p, kNoStep, 0};
  for (uint64_t bits : {uint64_t{128}, kPointBits + 64, uint64_t{1024}}) {
    sym::BallValue b = ball_at(g, lookup, bits);
    if (!b.ok()) return BallSign::Unknown;
    if (!ball_finite(b.value())) continue;
    const BallSign s = ball_sign(b.value());
    if (s != BallSign::Unknown) return s;
  }
  return BallSign::Unknown;
}

AboutZero about_zero(const sym::Expr& e, const std::vector<std::string>& vars, const ExactPoint& p,
                     const RayFrame& frame, double scale) {
  const std::vector<double> at = doubles_of(p);
  std::vector<std::vector<double>> rays, steps;
  for (const std::vector<double>& u : directions(vars.size())) {
    std::vector<double> step(u.size()), near(at);
    for (size_t i = 0; i < u.size(); ++i) {
      const double width = i < frame.widths.size() ? frame.widths[i] : 1.0;
      step[i] = u[i] * width;
      near[i] = at[i] + std::ldexp(step[i], -24);
    }
    bool pole = false;
    if (!frame.inside(near)) continue;
    std::optional<std::vector<double>> values = values_along(e, vars, p, step, &pole);
    if (pole) return AboutZero::Pole;
    if (!values) continue;
    rays.push_back(std::move(*values));
    steps.push_back(std::move(step));
  }
  if (rays.empty()) return AboutZero::Pole;
  double size = std::isfinite(scale) ? std::fabs(scale) : DBL_MAX;
  for (const std::vector<double>& values : rays) size = std::max(size, std::fabs(values.front()));
  size = std::max(size, DBL_MIN);
  double largest = size;
  for (const std::vector<double>& values : rays)
    for (double v : values) {
      if (std::fabs(v) > std::ldexp(size, kBoundBits)) return AboutZero::Pole;
      largest = std::max(largest, std::fabs(v));
    }
  for (const std::vector<double>& values : rays) {
    const double last = values.back(), before = values[values.size() - 2];
    if (std::fabs(last - before) > std::ldexp(largest, -kSettledBits)) return AboutZero::Pole;
    if (std::fabs(last - rays.front().back()) > std::ldexp(largest, -kOneLimitBits)) return AboutZero::Pole;
  }
  for (const std::vector<double>& step : steps)
    if (!held_in_doubles(e, vars, at, step, size)) return AboutZero::Cancels;
  return AboutZero::Removable;
}

}  // namespace ko::calculus
