#include "sym/eval_mp.h"

#include "mp/mpf.h"

namespace ko::sym {

namespace {

using MpEval = MpEvalResult;

bool is_whole(const BigFloat& x) { return mpfr_integer_p(x.get()) != 0; }

class MpEvaluator {
 public:
  MpEvaluator(BigFloatLookup lookup, uint64_t const_bits)
      : lookup_(lookup), prec_(mp_get_prec()), const_bits_(const_bits) {}

  MpEval eval(const Expr& e) {
    switch (e.kind()) {
      case ExprKind::Rational: {
        BigFloat c(const_bits_);
        mpfr_set_q(c.get(), e.rational().get_mpq_t(), MPFR_RNDN);
        return c;
      }
      case ExprKind::Pi: {
        mp_consts_touch();
        BigFloat r = fresh();
        mpfr_const_pi(r.get(), MPFR_RNDN);
        return r;
      }
      case ExprKind::E: {
        BigFloat r = fresh();
        mpfr_set_ui(r.get(), 1, MPFR_RNDN);
        mpfr_exp(r.get(), r.get(), MPFR_RNDN);
        return r;
      }
      case ExprKind::Symbol: {
        const BigFloat* v = lookup_(e.name());
        if (!v) return EvalIssue::Undefined;
        return *v;
      }
      case ExprKind::Add:
      case ExprKind::Mul: return eval_list(e);
      case ExprKind::Pow: return eval_pow(e);
      case ExprKind::Func: return eval_func(e);
      case ExprKind::Zoo:
      case ExprKind::Nan: return EvalIssue::Undefined;
    }
    return EvalIssue::Undefined;
  }

 private:
  BigFloat fresh() const { return BigFloat(prec_); }

  MpEval eval_list(const Expr& e) {
    const bool add = e.is_add();
    BigFloat acc = fresh();
    bool first = true;
    for (const Expr& t : e.args()) {
      MpEval r = eval(t);
      if (!r.ok()) return r;
      if (first) mpfr_set(acc.get(), r.value->get(), MPFR_RNDN);
      else if (add) mpfr_add(acc.get(), acc.get(), r.value->get(), MPFR_RNDN);
      else mpfr_mul(acc.get(), acc.get(), r.value->get(), MPFR_RNDN);
      first = false;
    }
    return acc;
  }

  MpEval eval_pow(const Expr& e) {
    MpEval base = eval(e.base());
    if (!base.ok()) return base;
    const BigFloat& d = *base.value;
    const Expr& ex = e.exponent();
    BigFloat r = fresh();
    if (ex.is_integer()) {
      const mpz_class& n = ex.rational().get_num();
      if (d.is_zero() && sgn(n) < 0) return EvalIssue::Pole;
      mpfr_pow_z(r.get(), d.get(), n.get_mpz_t(), MPFR_RNDN);
      return r;
    }
    if (ex.is_rational() && ex.rational() == mpq_class(1, 2)) {
      if (mpfr_sgn(d.get()) < 0) return EvalIssue::NotReal;
      mpfr_sqrt(r.get(), d.get(), MPFR_RNDN);
      return r;
    }
    MpEval xr = eval(ex);
    if (!xr.ok()) return xr;
    const BigFloat& x = *xr.value;
    if (d.is_zero() && mpfr_sgn(x.get()) < 0) return EvalIssue::Pole;
    if (!is_whole(x) && mpfr_sgn(d.get()) < 0 && mpfr_number_p(x.get())) return EvalIssue::NotReal;
    mpfr_pow(r.get(), d.get(), x.get(), MPFR_RNDN);
    return r;
  }

  MpEval eval_func(const Expr& e) {
    MpEval ar = eval(e.arg());
    if (!ar.ok()) return ar;
    const BigFloat& x = *ar.value;
    BigFloat r = fresh();
    mpfr_ptr o = r.get();
    mpfr_srcptr a = x.get();
    switch (e.func()) {
      case FuncKind::Sin: mpfr_sin(o, a, MPFR_RNDN); break;
      case FuncKind::Cos: mpfr_cos(o, a, MPFR_RNDN); break;
      case FuncKind::Tan: mpfr_tan(o, a, MPFR_RNDN); break;
      case FuncKind::Sec: mpfr_sec(o, a, MPFR_RNDN); break;
      case FuncKind::Csc:
      case FuncKind::Cot: {
        BigFloat s = fresh();
        mpfr_sin(s.get(), a, MPFR_RNDN);
        if (s.is_zero()) return EvalIssue::Pole;
        if (e.func() == FuncKind::Csc) mpfr_ui_div(o, 1, s.get(), MPFR_RNDN);
        else mpfr_cot(o, a, MPFR_RNDN);
        break;
      }
      case FuncKind::Asin:
      case FuncKind::Acos:
        if (mpfr_cmpabs_ui(a, 1) > 0) return EvalIssue::NotReal;
        if (e.func() == FuncKind::Asin) mpfr_asin(o, a, MPFR_RNDN);
        else mpfr_acos(o, a, MPFR_RNDN);
        break;
      case FuncKind::Atan: mpfr_atan(o, a, MPFR_RNDN); break;
      case FuncKind::Sinh: mpfr_sinh(o, a, MPFR_RNDN); break;
      case FuncKind::Cosh: mpfr_cosh(o, a, MPFR_RNDN); break;
      case FuncKind::Tanh: mpfr_tanh(o, a, MPFR_RNDN); break;
      case FuncKind::Exp: mpfr_exp(o, a, MPFR_RNDN); break;
      case FuncKind::Log:
        if (mpfr_sgn(a) < 0) return EvalIssue::NotReal;
        mpfr_log(o, a, MPFR_RNDN);  // log(0) is minus infinity, as in doubles
        break;
      case FuncKind::Abs: mpfr_abs(o, a, MPFR_RNDN); break;
    }
    return r;
  }

  BigFloatLookup lookup_;
  uint64_t prec_;
  uint64_t const_bits_;
};

}  // namespace

MpEvalResult sym_eval_mp(const Expr& e, BigFloatLookup lookup, uint64_t const_bits) {
  return MpEvaluator(lookup, const_bits).eval(e);
}

}  // namespace ko::sym
