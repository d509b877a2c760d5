// Jet operations on balls and the walk that applies them, with the driver
// that raises the precision until the wanted coefficient has settled.
#include "sym/ball_jets.h"

#include <algorithm>

#include "mp/kernels.h"
#include "py/work_budget.h"
#include "py/work_cost.h"
#include "py/work_exact.h"
#include "sym/jets.h"

namespace ko::sym {

namespace {

using BallEval = EvalResult<BallJet, BallIssue>;

class BallJetOps {
 public:
  BallJetOps(size_t len, uint64_t p) : len_(len), p_(p) {}

  uint64_t prec() const { return p_; }
  // Counts n products (a multiplication and an addition each), n additions,
  // a function of a ball; false once past the work limit. Every charge here
  // comes before the work it pays for, which a refusal leaves undone, so it
  // books steps only as far as the limit (py_work_steps): a function at
  // tens of thousands of bits is charged hundreds of thousands of steps,
  // and a caller bounding a nested attempt (a figure's sample) must not be
  // told it spent them.
  bool charge(uint64_t n) const { return py_work_steps(n * (work_ball_mul_steps(p_) + work_ball_add_steps(p_))).ok(); }
  bool charge_adds(uint64_t n) const { return py_work_steps(n * work_ball_add_steps(p_)).ok(); }
  // Counts the making of a jet of constants (py/work_cost.h): its balls,
  // and the value of a rational at p bits.
  bool charge_jet() const { return py_work_steps((len_ + 1) * kWorkBallMadeSteps).ok(); }
  bool charge_rational(const mpq_class& q) const {
    const uint64_t value = work_ball_of_rational_steps(p_, limbs_of(q.get_num()), limbs_of(q.get_den()));
    return charge_jet() && py_work_steps(value).ok();
  }
  // A function of x: as an elementary function at p bits of an argument of
  // x's significant bits, slow or not, hard to round or not, a logarithm near
  // 1 or not, a sine of a tiny argument that cancels, a sine or a cosine of
  // a large argument reduced by pi, near a multiple of pi/2 or not
  // (py/work_cost.h), with the bound of its slope.
  bool charge_function(BallFn f, const Ball& x) const {
    if (!mpfr_regular_p(x.mid.get())) return py_work_steps(kWorkBallSlopeSteps + work_mp_function_steps(p_)).ok();
    const bool inverse_trig = f == BallFn::Atan || f == BallFn::Asin || f == BallFn::Acos;
    const uint64_t q = uint64_t(mpfr_min_prec(x.mid.get()));
    const bool trig = f == BallFn::Sin || f == BallFn::Cos;
    const uint64_t function = trig ? work_mp_trig_steps(p_, q) : work_mp_function_steps(p_, q);
    const uint64_t hard = f == BallFn::Log ? work_mp_log_near_one_extra_steps(p_, mp_bits_near_one(x.mid), q)
                                           : work_mp_hard_rounding_extra_steps(p_, mpfr_get_exp(x.mid.get()), q, tiny_shape(f));
    const bool odd = tiny_shape(f) == WorkTinyShape::Odd;
    const uint64_t ends = odd && mp_significand_multiple_of_three(x.mid)
                              ? work_mp_odd_term_ends_extra_steps(p_, mpfr_get_exp(x.mid.get()), q)
                              : 0;
    const uint64_t cancel = f == BallFn::Sin ? work_mp_odd_tiny_cancel_extra_steps(p_, mpfr_get_exp(x.mid.get()), q) : 0;
    // ball_apply takes no sine past kMaxBallTrigExponent.
    const int64_t e = mpfr_get_exp(x.mid.get());
    const uint64_t reduce = trig && e <= kMaxBallTrigExponent ? work_mp_trig_reduction_extra_steps(p_, e) : 0;
    const uint64_t near = f == BallFn::Sin   ? mp_trig_near_extra_steps(WorkTrig::Sine, x.mid, p_)
                          : f == BallFn::Cos ? mp_trig_near_extra_steps(WorkTrig::Cosine, x.mid, p_)
                                             : 0;
    const uint64_t steps = kWorkBallSlopeSteps + (inverse_trig ? work_mp_inverse_trig_factor(p_) : 1) * function + hard + ends + cancel + reduce;
    return py_work_steps(steps).ok() && py_work_steps(near).ok();
  }

  // How f's value at a tiny argument is shaped, for the rounding of it.
  static WorkTinyShape tiny_shape(BallFn f) {
    switch (f) {
      case BallFn::Cos:
      case BallFn::Cosh: return WorkTinyShape::Even;
      case BallFn::Sin: return WorkTinyShape::Odd;
      case BallFn::Exp: return WorkTinyShape::Exp;
      default: return WorkTinyShape::Plain;
    }
  }

  BallJet constant(Ball c) const {
    BallJet j;
    j.reserve(len_);
    j.push_back(std::move(c));
    for (size_t i = 1; i < len_; ++i) j.push_back(ball_of_si(0, p_));
    return j;
  }
  BallJet zeros() const { return BallJet(len_, ball_of_si(0, p_)); }

  BallJet add(const BallJet& a, const BallJet& b) const {
    BallJet c;
    c.reserve(len_);
    for (size_t i = 0; i < len_; ++i) c.push_back(ball_add(a[i], b[i], p_));
    return c;
  }

  // The Cauchy product: c_i = a0*b_i + a1*b_(i-1) + ... + a_i*b0.
  BallJet mul(const BallJet& a, const BallJet& b) const {
    BallJet c;
    c.reserve(len_);
    for (size_t i = 0; i < len_; ++i) {
      Ball s = ball_mul(a[0], b[i], p_);
      for (size_t k = 1; k <= i; ++k) s = ball_add(s, ball_mul(a[k], b[i - k], p_), p_);
      c.push_back(std::move(s));
    }
    return c;
  }

  BallEval recip(const BallJet& u) const {
    const BallSign s = ball_sign(u[0]);
    if (s == BallSign::Zero) return BallIssue::Pole;
    if (!charge(len_ * (len_ + 1) / 2)) return BallIssue::Imprecise;
    std::optional<Ball> r0 = ball_recip(u[0], p_);
    if (!r0) return BallIssue::Imprecise;
    BallJet r;
    r.reserve(len_);
    r.push_back(std::move(*r0));
    for (size_t i = 1; i < len_; ++i) {
      Ball s = ball_mul(u[1], r[i - 1], p_);
      for (size_t k = 2; k <= i; ++k) s = ball_add(s, ball_mul(u[k], r[i - k], p_), p_);
      r.push_back(ball_neg(ball_mul(s, r[0], p_)));
    }
    return r;
  }

  // f with f' = w*u' and f0 = start.
  BallJet integrate(const BallJet& u, const BallJet& w, Ball start) const {
    BallJet f;
    f.reserve(len_);
    f.push_back(std::move(start));
    for (size_t i = 1; i < len_; ++i) f.push_back(weighted_sum(u, w, i));
    return f;
  }

  // exp of g: f' = f*g'.
  BallJet exp(const BallJet& g, Ball f0) const {
    BallJet f;
    f.reserve(len_);
    f.push_back(std::move(f0));
    for (size_t i = 1; i < len_; ++i) f.push_back(weighted_sum(g, f, i));
    return f;
  }

  // Both the sine and the cosine (hyperbolic when asked) series of u.
  std::pair<BallJet, BallJet> sin_cos(const BallJet& u, Ball s0, Ball c0, bool hyperbolic) const {
    BallJet s, c;
    s.reserve(len_);
    c.reserve(len_);
    s.push_back(std::move(s0));
    c.push_back(std::move(c0));
    for (size_t i = 1; i < len_; ++i) {
      s.push_back(weighted_sum(u, c, i));
      Ball sc = weighted_sum(u, s, i);
      c.push_back(hyperbolic ? std::move(sc) : ball_neg(std::move(sc)));
    }
    return {std::move(s), std::move(c)};
  }

  BallJet neg(BallJet u) const {
    for (Ball& x : u) x = ball_neg(std::move(x));
    return u;
  }
  // 1 - m and 1 + m.
  BallJet one_minus(const BallJet& m) const { return add(constant(ball_of_si(1, p_)), neg(m)); }
  BallJet one_plus(const BallJet& m) const { return add(constant(ball_of_si(1, p_)), m); }

 private:
  // (sum over k = 1..i of k * u_k * w_(i-k)) / i
  Ball weighted_sum(const BallJet& u, const BallJet& w, size_t i) const {
    Ball s = ball_mul(u[1], w[i - 1], p_);
    for (size_t k = 2; k <= i; ++k) s = ball_add(s, ball_mul_si(ball_mul(u[k], w[i - k], p_), long(k), p_), p_);
    return ball_div_ui(s, i, p_);
  }

  size_t len_;
  uint64_t p_;
};

class BallJetEvaluator {
 public:
  BallJetEvaluator(BallLookup lookup, size_t len, uint64_t p) : lookup_(lookup), ops_(len, p), len_(len) {}

  BallEval eval(const Expr& e) {
    const uint64_t p = ops_.prec();
    switch (e.kind()) {
      case ExprKind::Rational:
        if (!ops_.charge_rational(e.rational())) return BallIssue::Imprecise;
        return ops_.constant(ball_of_q(e.rational(), p));
      case ExprKind::Pi:
        if (!ops_.charge_jet()) return BallIssue::Imprecise;
        return ops_.constant(ball_pi(p));
      case ExprKind::E:
        // e to p bits is an exponential of 1.
        if (!ops_.charge_jet() || !py_work_steps(work_mp_function_steps(p, 1)).ok()) return BallIssue::Imprecise;
        return ops_.constant(ball_e(p));
      case ExprKind::Symbol: {
        // Its value and slope, and the jet that holds them.
        if (!ops_.charge_jet() || !py_work_steps(kWorkBallMadeSteps).ok()) return BallIssue::Imprecise;
        auto vs = lookup_(e.name(), p);
        if (!vs) return BallIssue::Undefined;
        BallJet j = ops_.constant(std::move(vs->first));
        if (j.size() > 1) j[1] = std::move(vs->second);
        return j;
      }
      case ExprKind::Zoo:
      case ExprKind::Nan: return BallIssue::Undefined;
      case ExprKind::Add: return fold(e, false);
      case ExprKind::Mul: return fold(e, true);
      case ExprKind::Pow: return eval_pow(e);
      case ExprKind::Func: return eval_func(e);
    }
    return BallIssue::Undefined;
  }

 private:
  uint64_t products() const { return len_ * (len_ + 1) / 2; }

  // The sum or product of the terms, each added to (multiplied into) the
  // first's jet: a start from 0 or 1 would add an exact pass. A product's
  // fraction p/q scales the other factors' product, coefficient by
  // coefficient (scaled).
  BallEval fold(const Expr& e, bool product) {
    const mpq_class* fraction = product ? product_fraction(e) : nullptr;
    std::optional<BallJet> acc;
    for (const Expr& t : fraction ? e.args().subspan(1) : e.args()) {
      BallEval r = eval(t);
      if (!r.ok()) return r;
      if (!acc) {
        acc = std::move(r).value();
        continue;
      }
      if (!(product ? ops_.charge(products()) : ops_.charge_adds(len_))) return BallIssue::Imprecise;
      acc = product ? ops_.mul(*acc, r.value()) : ops_.add(*acc, r.value());
    }
    if (!acc) return ops_.constant(ball_of_si(product ? 1 : 0, ops_.prec()));
    if (fraction) return scaled(std::move(*acc), *fraction);
    return std::move(*acc);
  }

  // u * p / q, each coefficient by the exact integers.
  BallEval scaled(BallJet u, const mpq_class& f) {
    const uint64_t p = ops_.prec();
    const FractionLimbs limbs = fraction_limbs(f);
    const uint64_t num = limbs.num ? work_ball_mul_int_steps(p, limbs.num) : 0;
    if (!py_work_steps(len_ * (num + work_ball_div_int_steps(p, limbs.den))).ok()) return BallIssue::Imprecise;
    for (Ball& b : u) b = ball_scale_q(b, f, p);
    return u;
  }

  // u^n by repeated squaring, n >= 1.
  BallEval int_power(const BallJet& u, uint64_t n) {
    BallJet result = u, square = u;
    for (n -= 1; n > 0; n >>= 1) {
      if (!ops_.charge(2 * products())) return BallIssue::Imprecise;
      if (n & 1) result = ops_.mul(result, square);
      if (n > 1) square = ops_.mul(square, square);
    }
    return result;
  }

  BallEval eval_pow(const Expr& e) {
    BallEval ur = eval(e.base());
    if (!ur.ok()) return ur;
    const BallJet& u = ur.value();
    const Expr& ex = e.exponent();
    if (ex.is_integer()) {
      const mpz_class& n = ex.rational().get_num();
      mpz_class m = abs(n);
      if (mpz_sizeinbase(m.get_mpz_t(), 2) > 32) return BallIssue::Infinite;
      // Repeated squaring takes a power in at most 64 charged products, so
      // no bound on the count applies here: x^4096, which (x^64)^64 reads
      // as, has its jet like x^64.
      const uint64_t count = mpz_get_ui(m.get_mpz_t());
      if (count == 0) return ops_.constant(ball_of_si(1, ops_.prec()));
      BallEval power = int_power(u, count);
      if (!power.ok() || sgn(n) > 0) return power;
      return ops_.recip(power.value());
    }
    // b**e = exp(e*log(b)); a rational exponent of a negative base is not
    // real, of a zero base a pole.
    if (ex.is_rational()) {
      const BallSign s = ball_sign(u[0]);
      if (s == BallSign::Negative) return BallIssue::NotReal;
      // A value alone (no derivative) of 0^a is 0 for a > 0.
      if (s == BallSign::Zero && len_ == 1 && sgn(ex.rational()) > 0) return ops_.zeros();
      if (s == BallSign::Zero) return BallIssue::Pole;
    } else if (len_ == 1 && ball_sign(u[0]) == BallSign::Zero) {
      // A value alone of 0^e, e an expression: 0 for e > 0, and 1 for e = 0
      // exactly, as the engine's own evaluation reads 0^0 (t^t at t = 0).
      BallEval er = eval(ex);
      if (!er.ok()) return er;
      switch (ball_sign(er.value()[0])) {
        case BallSign::Zero: return ops_.constant(ball_of_si(1, ops_.prec()));
        case BallSign::Positive: return ops_.zeros();
        case BallSign::Unknown: return BallIssue::Imprecise;
        case BallSign::Negative: return BallIssue::Pole;
      }
    }
    BallEval lr = log_of(u);
    if (!lr.ok()) return lr;
    BallEval er = eval(ex);
    if (!er.ok()) return er;
    if (!ops_.charge(products())) return BallIssue::Imprecise;
    return exp_of(ops_.mul(er.value(), lr.value()));
  }

  BallValue apply(BallFn f, const Ball& x) {
    if (!ops_.charge_function(f, x)) return BallIssue::Imprecise;
    std::optional<Ball> v = ball_apply(f, x, ops_.prec());
    if (!v) return BallIssue::Imprecise;
    return std::move(*v);
  }

  // f of a value alone (order 0): the function, with none of the series
  // its derivatives take.
  BallEval lone(BallFn f, const Ball& x) {
    BallValue v = apply(f, x);
    if (!v.ok()) return v.issue();
    return BallJet{std::move(v).value()};
  }

  BallEval exp_of(const BallJet& g) {
    if (len_ == 1) return lone(BallFn::Exp, g[0]);
    BallValue f0 = apply(BallFn::Exp, g[0]);
    if (!f0.ok()) return f0.issue();
    if (!ops_.charge(2 * products())) return BallIssue::Imprecise;
    return ops_.exp(g, std::move(f0).value());
  }

  BallEval log_of(const BallJet& u) {
    switch (ball_sign(u[0])) {
      case BallSign::Zero: return BallIssue::Pole;
      case BallSign::Negative: return BallIssue::NotReal;
      case BallSign::Unknown: return BallIssue::Imprecise;
      case BallSign::Positive: break;
    }
    if (len_ == 1) return lone(BallFn::Log, u[0]);
    BallEval w = ops_.recip(u);
    if (!w.ok()) return w;
    return integrated(BallFn::Log, u, w.value());
  }

  // f with f' = w*u' starting at fn(u0).
  BallEval integrated(BallFn fn, const BallJet& u, const BallJet& w) {
    BallValue f0 = apply(fn, u[0]);
    if (!f0.ok()) return f0.issue();
    if (!ops_.charge(2 * products())) return BallIssue::Imprecise;
    return ops_.integrate(u, w, std::move(f0).value());
  }

  // The sine and cosine series of u (hyperbolic when asked).
  EvalResult<std::pair<BallJet, BallJet>, BallIssue> sin_cos(const BallJet& u, bool hyperbolic) {
    BallValue s0 = apply(hyperbolic ? BallFn::Sinh : BallFn::Sin, u[0]);
    if (!s0.ok()) return s0.issue();
    BallValue c0 = apply(hyperbolic ? BallFn::Cosh : BallFn::Cos, u[0]);
    if (!c0.ok()) return c0.issue();
    if (!ops_.charge(4 * products())) return BallIssue::Imprecise;
    return ops_.sin_cos(u, std::move(s0).value(), std::move(c0).value(), hyperbolic);
  }

  BallEval eval_func(const Expr& e) {
    BallEval ur = eval(e.arg());
    if (!ur.ok()) return ur;
    const BallJet& u = ur.value();
    switch (e.func()) {
      case FuncKind::Sin:
      case FuncKind::Cos:
      case FuncKind::Sinh:
      case FuncKind::Cosh: {
        const bool hyperbolic = e.func() == FuncKind::Sinh || e.func() == FuncKind::Cosh;
        const bool sine = e.func() == FuncKind::Sin || e.func() == FuncKind::Sinh;
        if (len_ == 1) return lone(sine ? (hyperbolic ? BallFn::Sinh : BallFn::Sin) : (hyperbolic ? BallFn::Cosh : BallFn::Cos), u[0]);
        auto sc = sin_cos(u, hyperbolic);
        if (!sc.ok()) return sc.issue();
        return sine ? std::move(sc).value().first : std::move(sc).value().second;
      }
      case FuncKind::Tan: return quotient(u, false);
      case FuncKind::Cot: return quotient(u, true);
      case FuncKind::Sec: return reciprocal_of(u, false);
      case FuncKind::Csc: return reciprocal_of(u, true);
      case FuncKind::Tanh: {
        // tanh' = 1/cosh^2: no 1 - tanh^2 that cancels where tanh saturates.
        if (len_ == 1) return lone(BallFn::Tanh, u[0]);
        auto sc = sin_cos(u, true);
        if (!sc.ok()) return sc.issue();
        const BallJet& c = sc.value().second;
        if (!ops_.charge(products())) return BallIssue::Imprecise;
        BallEval w = ops_.recip(ops_.mul(c, c));
        if (!w.ok()) return w;
        return integrated(BallFn::Tanh, u, w.value());
      }
      case FuncKind::Asin:
      case FuncKind::Acos: return arcsine(u, e.func() == FuncKind::Acos);
      case FuncKind::Atan: {
        if (len_ == 1) return lone(BallFn::Atan, u[0]);
        if (!ops_.charge(products())) return BallIssue::Imprecise;
        BallEval w = ops_.recip(ops_.one_plus(ops_.mul(u, u)));
        if (!w.ok()) return w;
        return integrated(BallFn::Atan, u, w.value());
      }
      case FuncKind::Exp: return exp_of(u);
      case FuncKind::Log: return log_of(u);
      case FuncKind::Abs: {
        switch (ball_sign(u[0])) {
          case BallSign::Zero: return len_ == 1 ? ops_.zeros() : BallEval(BallIssue::Undefined);
          case BallSign::Unknown: return BallIssue::Imprecise;
          case BallSign::Negative: return ops_.neg(u);
          case BallSign::Positive: return u;
        }
        return BallIssue::Undefined;
      }
    }
    return BallIssue::Undefined;
  }

  // tan = sin/cos and cot = cos/sin.
  BallEval quotient(const BallJet& u, bool cotangent) {
    auto sc = sin_cos(u, false);
    if (!sc.ok()) return sc.issue();
    const auto& [s, c] = sc.value();
    BallEval r = ops_.recip(cotangent ? s : c);
    if (!r.ok()) return r;
    if (!ops_.charge(products())) return BallIssue::Imprecise;
    return ops_.mul(cotangent ? c : s, r.value());
  }

  // sec = 1/cos and csc = 1/sin.
  BallEval reciprocal_of(const BallJet& u, bool cosecant) {
    if (len_ == 1) {
      BallEval v = lone(cosecant ? BallFn::Sin : BallFn::Cos, u[0]);
      if (!v.ok()) return v;
      return ops_.recip(v.value());
    }
    auto sc = sin_cos(u, false);
    if (!sc.ok()) return sc.issue();
    return ops_.recip(cosecant ? sc.value().first : sc.value().second);
  }

  // asin with asin' = (1 - u^2)^(-1/2); acos = pi/2 - asin, started at acos(u0).
  BallEval arcsine(const BallJet& u, bool cosine) {
    // The value alone at an end of the domain, where the derivative is
    // infinite but the function is not: asin(1) at g(x0) = 1.
    if (len_ == 1 && is_exact_unit(u[0])) return end_of_arcsine(mpfr_sgn(u[0].mid.get()) > 0, cosine);
    switch (ball_against_one(u[0])) {
      case BallUnit::Outside: return BallIssue::NotReal;
      case BallUnit::Unknown: return BallIssue::Imprecise;
      case BallUnit::Inside: break;
    }
    if (len_ == 1) return lone(cosine ? BallFn::Acos : BallFn::Asin, u[0]);
    if (!ops_.charge(products())) return BallIssue::Imprecise;
    BallEval lr = log_of(ops_.one_minus(ops_.mul(u, u)));
    if (!lr.ok()) return lr;
    BallJet half_log = lr.value();
    for (Ball& b : half_log) b = ball_neg(ball_div_ui(b, 2, ops_.prec()));
    BallEval w = exp_of(half_log);
    if (!w.ok()) return w;
    BallEval as = integrated(BallFn::Asin, u, w.value());
    if (!as.ok() || !cosine) return as;
    BallValue a0 = apply(BallFn::Acos, u[0]);
    if (!a0.ok()) return a0.issue();
    BallJet ac = ops_.neg(std::move(as).value());
    ac[0] = std::move(a0).value();
    return ac;
  }

  static bool is_exact_unit(const Ball& b) {
    return mpfr_zero_p(b.rad.get()) && mpfr_cmpabs_ui(b.mid.get(), 1) == 0;
  }

  // asin(+-1) = +-pi/2, acos(1) = 0, acos(-1) = pi.
  BallEval end_of_arcsine(bool at_one, bool cosine) {
    const uint64_t p = ops_.prec();
    Ball half_pi = ball_div_ui(ball_pi(p), 2, p);
    if (!cosine) return BallJet{at_one ? std::move(half_pi) : ball_neg(std::move(half_pi))};
    return BallJet{at_one ? ball_of_si(0, p) : ball_pi(p)};
  }

  BallLookup lookup_;
  BallJetOps ops_;
  size_t len_;
};

// n! * c at p bits.
Ball times_factorial(Ball c, uint64_t n, uint64_t p) {
  for (uint64_t k = 2; k <= n; ++k) c = ball_mul_si(c, long(k), p);
  return c;
}

}  // namespace

EvalIssue eval_issue_from_ball(BallIssue issue) {
  switch (issue) {
    case BallIssue::Pole: return EvalIssue::Pole;
    case BallIssue::Infinite: return EvalIssue::Infinite;
    case BallIssue::NotReal: return EvalIssue::NotReal;
    case BallIssue::TooLarge: return EvalIssue::TooLarge;
    case BallIssue::Undefined:
    case BallIssue::Imprecise: return EvalIssue::Undefined;
  }
  return EvalIssue::Undefined;
}

EvalResult<BallJet, BallIssue> sym_taylor_jet_ball(const Expr& e, BallLookup lookup, uint64_t order, uint64_t p) {
  if (order > kMaxJetOrder) return BallIssue::TooLarge;
  return BallJetEvaluator(lookup, static_cast<size_t>(order) + 1, p).eval(e);
}

EvalResult<std::vector<double>, BallIssue> sym_settle_all(BallsAttempt attempt) {
  for (uint64_t p = kFirstBallBits;;) {
    EvalResult<std::vector<Ball>, BallIssue> b = attempt(p);
    if (!b.ok() && b.issue() != BallIssue::Imprecise) return b.issue();
    // The most bits any ball misses; nothing when some ball is not finite.
    std::optional<long> excess;
    if (b.ok()) {
      excess = -kSettledBits;
      for (const Ball& ball : b.value()) {
        std::optional<long> e = ball_excess_bits(ball, kSettledBits, kSettledFloorExp);
        if (!e) {
          excess.reset();
          break;
        }
        excess = std::max(*excess, *e);
      }
      if (excess && *excess <= 0) {
        std::vector<double> values;
        values.reserve(b.value().size());
        for (const Ball& ball : b.value()) values.push_back(mpfr_get_d(ball.mid.get(), MPFR_RNDN));
        return values;
      }
    }
    if (p >= kMaxBallBits || work_exhausted()) return BallIssue::Imprecise;
    // As many more bits as the radius says are missing, at least twice as
    // many; four times as many when the precision did not even decide.
    const uint64_t wanted = excess ? std::max(2 * p, p + uint64_t(*excess) + 32) : 4 * p;
    p = std::min(wanted, kMaxBallBits);
  }
}

EvalResult<double, BallIssue> sym_settle(BallAttempt attempt) {
  EvalResult<std::vector<double>, BallIssue> v = sym_settle_all([&](uint64_t p) -> EvalResult<std::vector<Ball>, BallIssue> {
    BallValue b = attempt(p);
    if (!b.ok()) return b.issue();
    return std::vector<Ball>{std::move(b).value()};
  });
  if (!v.ok()) return v.issue();
  return v.value()[0];
}

EvalResult<double, BallIssue> sym_settled_derivative(const Expr& e, BallLookup lookup, uint64_t order) {
  return sym_settle([&](uint64_t p) -> EvalResult<Ball, BallIssue> {
    BallEval jet = sym_taylor_jet_ball(e, lookup, order, p);
    if (!jet.ok()) return jet.issue();
    return times_factorial(std::move(jet).value()[order], order, p);
  });
}

Ball ball_of_coordinate(double x, const mpq_class* typed, uint64_t p) {
  if (typed) return ball_of_q(*typed, p);
  return ball_of(BigFloat::from_d(x, 64), p);
}

std::optional<std::pair<Ball, Ball>> BallPointSeed::operator()(std::string_view n, uint64_t p) const {
  for (size_t i = 0; i < names.size() && i < point.size(); ++i) {
    if (names[i] != n) continue;
    const double slope = i < direction.size() ? direction[i] : 0.0;
    const mpq_class* q = i < typed.size() ? typed[i] : nullptr;
    return std::make_pair(ball_of_coordinate(point[i], q, p), ball_of(BigFloat::from_d(slope, 64), p));
  }
  return std::nullopt;
}

std::optional<BallSign> sym_ball_sign_at(const Expr& e, std::span<const std::string> names,
                                         std::span<const double> point, uint64_t bits) {
  const BallPointSeed seed{names, point, {}};
  EvalResult<BallJet, BallIssue> v = sym_taylor_jet_ball(e, seed, 0, bits);
  if (!v.ok()) return std::nullopt;
  return ball_sign(v.value()[0]);
}

}  // namespace ko::sym
