// Jet operations and the walk that applies them. Each coefficient i >= 1 is
// one sum over k = 1..i taken with k ascending; the digits of the results
// depend on that order, so the loops below keep it even where a rearranged
// sum would be shorter.
#include "sym/jets.h"

#include <cmath>

namespace ko::sym {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kE = 2.718281828459045;

using JetEval = EvalResult<Jet>;

class JetOps {
 public:
  explicit JetOps(size_t len) : len_(len) {}

  Jet constant(double c) const {
    Jet j(len_, 0.0);
    j[0] = c;
    return j;
  }
  Jet zeros() const { return Jet(len_, 0.0); }

  // The Cauchy product: c_i = a0*b_i + a1*b_(i-1) + ... + a_i*b0.
  Jet mul(const Jet& a, const Jet& b) const {
    Jet c(len_);
    c[0] = a[0] * b[0];
    for (size_t i = 1; i < len_; ++i) {
      double s = a[0] * b[i];
      for (size_t k = 1; k <= i; ++k) s += a[k] * b[i - k];
      c[i] = s;
    }
    return c;
  }

  JetEval recip(const Jet& u) const {
    if (u[0] == 0) return EvalIssue::Pole;
    Jet r(len_);
    r[0] = 1.0 / u[0];
    for (size_t i = 1; i < len_; ++i) {
      double s = u[1] * r[i - 1];
      for (size_t k = 2; k <= i; ++k) s += u[k] * r[i - k];
      r[i] = -s / u[0];
    }
    return r;
  }

  JetEval pow_real(const Jet& u, double a) const {
    if (u[0] == 0) return EvalIssue::Pole;
    Jet f(len_);
    f[0] = std::pow(u[0], a);
    for (size_t i = 1; i < len_; ++i) {
      double s = 0.0;
      for (size_t k = 1; k <= i; ++k) {
        double term = (static_cast<double>(k) * a - static_cast<double>(i - k)) * u[k] * f[i - k];
        s = k == 1 ? term : s + term;
      }
      f[i] = s / (static_cast<double>(i) * u[0]);
    }
    return f;
  }

  // f with f' = w*u' and f0 = start.
  Jet integrate(const Jet& u, const Jet& w, double start) const {
    Jet f(len_);
    f[0] = start;
    for (size_t i = 1; i < len_; ++i) f[i] = weighted_sum(u, w, i) / static_cast<double>(i);
    return f;
  }

  // exp of g: f' = f*g'.
  Jet exp(const Jet& g) const {
    Jet f(len_);
    f[0] = std::exp(g[0]);
    for (size_t i = 1; i < len_; ++i) f[i] = weighted_sum(g, f, i) / static_cast<double>(i);
    return f;
  }

  // Both the sine and the cosine (hyperbolic when asked) series of u.
  std::pair<Jet, Jet> sin_cos(const Jet& u, bool hyperbolic) const {
    Jet s(len_), c(len_);
    s[0] = hyperbolic ? std::sinh(u[0]) : std::sin(u[0]);
    c[0] = hyperbolic ? std::cosh(u[0]) : std::cos(u[0]);
    for (size_t i = 1; i < len_; ++i) {
      s[i] = weighted_sum(u, c, i) / static_cast<double>(i);
      double sc = weighted_sum(u, s, i) / static_cast<double>(i);
      c[i] = hyperbolic ? sc : -sc;
    }
    return {std::move(s), std::move(c)};
  }

  Jet neg(Jet u) const {
    for (double& x : u) x = -x;
    return u;
  }
  Jet scale(Jet u, double c) const {
    for (double& x : u) x *= c;
    return u;
  }
  // 1 - u*u and 1 + u*u, coefficient by coefficient from the constant 1.
  Jet one_minus(const Jet& m) const {
    Jet r = constant(1.0);
    for (size_t i = 0; i < len_; ++i) r[i] = r[i] - m[i];
    return r;
  }
  Jet one_plus(const Jet& m) const {
    Jet r = constant(1.0);
    for (size_t i = 0; i < len_; ++i) r[i] = r[i] + m[i];
    return r;
  }

 private:
  // sum over k = 1..i of k * u_k * w_(i-k), k ascending.
  static double weighted_sum(const Jet& u, const Jet& w, size_t i) {
    double s = 1.0 * u[1] * w[i - 1];
    for (size_t k = 2; k <= i; ++k) s += static_cast<double>(k) * u[k] * w[i - k];
    return s;
  }

  size_t len_;
};

class JetEvaluator {
 public:
  JetEvaluator(JetLookup lookup, size_t len) : lookup_(lookup), ops_(len) {}

  JetEval eval(const Expr& e) {
    switch (e.kind()) {
      case ExprKind::Rational: return ops_.constant(rational_to_double(e.rational()));
      case ExprKind::Pi: return ops_.constant(kPi);
      case ExprKind::E: return ops_.constant(kE);
      case ExprKind::Symbol: {
        auto vs = lookup_(e.name());
        if (!vs) return EvalIssue::Undefined;
        Jet j = ops_.constant(vs->first);
        if (j.size() > 1) j[1] = vs->second;
        return j;
      }
      case ExprKind::Zoo:
      case ExprKind::Nan: return EvalIssue::Undefined;
      case ExprKind::Add: {
        Jet acc = ops_.zeros();
        for (const Expr& t : e.args()) {
          JetEval r = eval(t);
          if (!r.ok()) return r;
          const Jet& j = r.value();
          for (size_t i = 0; i < acc.size(); ++i) acc[i] += j[i];
        }
        return acc;
      }
      case ExprKind::Mul: {
        // A fraction p/q exact in doubles scales the other factors' product.
        std::span<const Expr> factors = e.args();
        const std::optional<F64Fraction> fraction = f64_fraction(e);
        if (fraction) factors = factors.subspan(1);
        Jet acc = ops_.constant(1.0);
        for (const Expr& f : factors) {
          JetEval r = eval(f);
          if (!r.ok()) return r;
          acc = ops_.mul(acc, r.value());
        }
        if (fraction)
          for (double& c : acc) c = f64_apply_fraction(c, *fraction);
        return acc;
      }
      case ExprKind::Pow: return eval_pow(e);
      case ExprKind::Func: return eval_func(e);
    }
    return EvalIssue::Undefined;
  }

 private:
  JetEval eval_pow(const Expr& e) {
    JetEval ur = eval(e.base());
    if (!ur.ok()) return ur;
    const Jet& u = ur.value();
    const Expr& ex = e.exponent();
    if (!ex.is_rational()) {
      // b**e = exp(e*log(b)); the log's jet refuses a base at 0 or below.
      JetEval lr = eval(sym_apply_func(FuncKind::Log, e.base()));
      if (!lr.ok()) return lr;
      JetEval er = eval(ex);
      if (!er.ok()) return er;
      return ops_.exp(ops_.mul(er.value(), lr.value()));
    }
    if (ex.is_integer()) {
      const mpz_class& n = ex.rational().get_num();
      mpz_class m = abs(n);
      if (mpz_sizeinbase(m.get_mpz_t(), 2) > 32) return EvalIssue::Infinite;
      uint64_t count = mpz_get_ui(m.get_mpz_t());
      if (count > kMaxJetIntPower) return EvalIssue::TooLarge;
      Jet acc = ops_.constant(1.0);
      for (uint64_t i = 0; i < count; ++i) acc = ops_.mul(acc, u);
      if (sgn(n) > 0) return acc;
      return ops_.recip(acc);
    }
    if (u[0] < 0) return EvalIssue::NotReal;
    return ops_.pow_real(u, rational_to_double(ex.rational()));
  }

  JetEval eval_func(const Expr& e) {
    JetEval ur = eval(e.arg());
    if (!ur.ok()) return ur;
    const Jet& u = ur.value();
    const double u0 = u[0];
    switch (e.func()) {
      case FuncKind::Sin: return ops_.sin_cos(u, false).first;
      case FuncKind::Cos: return ops_.sin_cos(u, false).second;
      case FuncKind::Sinh: return ops_.sin_cos(u, true).first;
      case FuncKind::Cosh: return ops_.sin_cos(u, true).second;
      case FuncKind::Tan:
      case FuncKind::Tanh: {
        auto [s, c] = ops_.sin_cos(u, e.func() == FuncKind::Tanh);
        JetEval rc = ops_.recip(c);
        if (!rc.ok()) return rc;
        return ops_.mul(s, rc.value());
      }
      case FuncKind::Sec: return ops_.recip(ops_.sin_cos(u, false).second);
      case FuncKind::Csc: return ops_.recip(ops_.sin_cos(u, false).first);
      case FuncKind::Cot: {
        auto [s, c] = ops_.sin_cos(u, false);
        JetEval rs = ops_.recip(s);
        if (!rs.ok()) return rs;
        return ops_.mul(c, rs.value());
      }
      case FuncKind::Asin:
      case FuncKind::Acos: {
        if (std::fabs(u0) >= 1) return EvalIssue::NotReal;
        JetEval w = ops_.pow_real(ops_.one_minus(ops_.mul(u, u)), -0.5);
        if (!w.ok()) return w;
        Jet as = ops_.integrate(u, w.value(), std::asin(u0));
        if (e.func() == FuncKind::Asin) return as;
        Jet ac = ops_.neg(std::move(as));
        ac[0] = std::acos(u0);
        return ac;
      }
      case FuncKind::Atan: {
        JetEval w = ops_.recip(ops_.one_plus(ops_.mul(u, u)));
        if (!w.ok()) return w;
        return ops_.integrate(u, w.value(), std::atan(u0));
      }
      case FuncKind::Exp: return ops_.exp(u);
      case FuncKind::Log: {
        if (u0 <= 0) return u0 == 0 ? EvalIssue::Pole : EvalIssue::NotReal;
        JetEval w = ops_.recip(u);
        if (!w.ok()) return w;
        return ops_.integrate(u, w.value(), std::log(u0));
      }
      case FuncKind::Abs: {
        if (u0 == 0) return EvalIssue::Undefined;
        double sign = std::isnan(u0) ? u0 : (u0 > 0 ? 1.0 : -1.0);
        return ops_.scale(u, sign);
      }
    }
    return EvalIssue::Undefined;
  }

  JetLookup lookup_;
  JetOps ops_;
};

}  // namespace

EvalResult<Jet> sym_taylor_jet_f64(const Expr& e, JetLookup lookup, uint64_t order) {
  if (order > kMaxJetOrder) return EvalIssue::TooLarge;
  return JetEvaluator(lookup, static_cast<size_t>(order) + 1).eval(e);
}

std::vector<PyObj> values_from_f64s(std::vector<double>&& xs) {
  std::vector<double> in = std::move(xs);
  std::vector<PyObj> out;
  out.reserve(in.size());
  for (double x : in) out.push_back(PyObj::flt(x));
  return out;
}

}  // namespace ko::sym
