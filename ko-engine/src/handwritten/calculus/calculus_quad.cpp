// "calculus:quad": tanh-sinh quadrature in multiprecision at rising degree,
// with one retry at a higher degree, and a double-precision path for
// infinite ends.
//
// This is the integrator behind most integral capabilities, so the inner
// loop works on preallocated big floats: the nodes of each (degree,
// precision) are made once per process, the integrand's argument object is
// rewritten in place while the integrand does not keep it, and the weighted
// sum runs in scratch numbers owned by the summation.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "handwritten/calculus/calculus.h"
#include "handwritten/calculus/calculus_quad.h"
#include "mp/mp_constants.h"
#include "mp/mpf.h"
#include "mp/mpf_elementary.h"
#include "mp/node_within.h"
#include "mp/quad.h"
#include "py/containers.h"
#include "py/numeric.h"
#include "py/ops.h"
#include "py/work_budget.h"
#include "py/work_cost.h"
#include "sym/compile.h"

namespace ko::hw {

PyErr err_not_converged() { return PyErr::value("the integral did not converge numerically"); }

namespace {
using sym::err_not_real;

double to_f64(const BigFloat& x) { return mpf_to_f64(x); }

// An mpf number of the given precision as a value, for the mp helpers that
// take values.
PyResult mp_exp_at_working_precision(const BigFloat& x) {
  PyObj arg = mpf_obj_new(x);
  std::optional<PyResult> r = mp_elementary("exp", arg);
  if (!r) return PyErr::value("exp is not available at this precision");
  return std::move(*r);
}

Result<BigFloat> bigfloat_of_result(PyResult r) {
  if (!r.ok()) return std::move(r).err();
  BigFloatArg b(*r);
  if (!b) return PyErr::type("a number is required");
  return BigFloat(*b);
}

// The integrand's argument, reused while the integrand keeps no handle on it.
class ArgSlot {
 public:
  explicit ArgSlot(uint64_t prec) : prec_(prec) {}
  // Arguments of `prec` bits from here on.
  void set_prec(uint64_t prec) {
    if (prec != prec_) obj_ = PyObj::none();
    prec_ = prec;
  }
  // The argument object holding a ± b rounded to the slot's precision.
  const PyObj& set_sum(const BigFloat& a, const BigFloat& b, bool subtract) {
    if (obj_.is_none() || obj_.heap()->rc != 1) obj_ = mpf_obj_new(BigFloat(prec_));
    BigFloat& v = obj_.payload<MpfObj>().v;
    if (subtract) mpfr_sub(v.get(), a.get(), b.get(), MPFR_RNDN);
    else mpfr_add(v.get(), a.get(), b.get(), MPFR_RNDN);
    return obj_;
  }
  // The same, kept within [lo, hi].
  const PyObj& set_node(const BigFloat& a, const BigFloat& b, bool subtract, const BigFloat& lo, const BigFloat& hi) {
    set_sum(a, b, subtract);
    node_within(obj_.payload<MpfObj>().v, lo, hi);
    return obj_;
  }
  const PyObj& set(const BigFloat& a) {
    if (obj_.is_none() || obj_.heap()->rc != 1) obj_ = mpf_obj_new(BigFloat(prec_));
    mpfr_set(obj_.payload<MpfObj>().v.get(), a.get(), MPFR_RNDN);
    return obj_;
  }

 private:
  uint64_t prec_;
  PyObj obj_;
};

// Runs the weighted sum of one level: each term weight * f(x) rounded to
// the product precision, added into a running sum with 64 more bits, the
// total rounded to the product precision and then to the summation one.
// The sum of the terms' sizes, in doubles, goes along: the level's estimate
// of the integral of |f|, the scale its error is judged on.
class LevelSum {
 public:
  explicit LevelSum(uint64_t product_prec)
      : term_(product_prec), sum_(product_prec + 64), total_(product_prec) {}
  void reset() {
    mpfr_set_zero(sum_.get(), 1);
    magnitude_ = 0.0;
  }
  // weight * value, where the value is a big float already.
  void add(const BigFloat& weight, const BigFloat& value) {
    mpfr_mul(term_.get(), weight.get(), value.get(), MPFR_RNDN);
    accumulate();
  }
  Status add(const BigFloat& weight, const PyObj& value) {
    if (value.is(Kind::Mpf)) {
      mpfr_mul(term_.get(), weight.get(), mpf_of(value).get(), MPFR_RNDN);
    } else if (value.is(Kind::Float)) {
      mpfr_mul_d(term_.get(), weight.get(), value.as_float(), MPFR_RNDN);
    } else if (value.is(Kind::Complex)) {
      return err_not_real();
    } else if (std::optional<BigFloat> b = to_bigfloat(value)) {
      mpfr_mul(term_.get(), weight.get(), b->get(), MPFR_RNDN);
    } else {
      return err_unsupported_operand("*");
    }
    accumulate();
    return {};
  }
  // The level's sum at `out`'s precision.
  void result(BigFloat& out) {
    mpfr_set(total_.get(), sum_.get(), MPFR_RNDN);
    mpfr_set(out.get(), total_.get(), MPFR_RNDN);
  }
  double magnitude() const { return magnitude_; }

 private:
  void accumulate() {
    mpfr_add(sum_.get(), sum_.get(), term_.get(), MPFR_RNDN);
    magnitude_ += std::fabs(mpfr_get_d(term_.get(), MPFR_RNDN));
  }

  BigFloat term_, sum_, total_;
  double magnitude_ = 0.0;
};

PyResult call_real_arg(const PyCallable& fn, const PyObj& arg) {
  PyResult r = fn(PyArgs(&arg, 1));
  if (r.ok() && r->is(Kind::Complex)) return err_not_real();
  return r;
}

// An end of an interval as the user wrote it: where x is a double whose
// shortest decimal lies inside the interval (1.1 is read as
// 1.1000000000000000888), that decimal rounded inward to `prec` bits, else
// x itself.
BigFloat written_end(const BigFloat& x, bool upper, uint64_t prec) {
  BigFloat end(prec);
  mpfr_set(end.get(), x.get(), MPFR_RNDN);
  const double d = to_f64(x);
  if (!std::isfinite(d) || mpfr_cmp_d(x.get(), d) != 0) return end;
  std::optional<mpq_class> q = fraction_from_float_repr(d);
  if (!q) return end;
  BigFloat decimal(prec);
  mpfr_set_q(decimal.get(), q->get_mpq_t(), upper ? MPFR_RNDD : MPFR_RNDU);
  if (upper ? mpfr_less_p(decimal.get(), end.get()) : mpfr_greater_p(decimal.get(), end.get()))
    mpfr_set(end.get(), decimal.get(), MPFR_RNDN);
  return end;
}

// The closed interval [lo, hi] between two points that the nodes keep to,
// and where a node's failure to be real is the end's and not the
// integrand's.
struct NodeBand {
  BigFloat lo, hi;
  NodeBand(const BigFloat& a, const BigFloat& b, uint64_t prec)
      : lo(mpfr_less_p(a.get(), b.get()) ? a : b), hi(mpfr_less_p(a.get(), b.get()) ? b : a),
        written_lo(written_end(lo, false, prec)), written_hi(written_end(hi, true, prec)) {}

  // Whether x lies past an end as written (the integrand was proved real
  // between the decimals, and one real up to 11/10 is not real a rounding
  // past it), or within 2^-reach_bits of the larger end's size from an end,
  // where the integrand's own rounding (its constants rounded at the
  // quadrature's precision: 1 - x (2/3) a step below 1.5) can take its
  // argument past where it is real though x is inside.
  bool at_end(const BigFloat& x, long reach_bits) const {
    if (mpfr_less_p(x.get(), written_lo.get()) || mpfr_greater_p(x.get(), written_hi.get())) return true;
    const long size = std::max(exponent_of(lo), exponent_of(hi));
    return within(x, lo, size - reach_bits) || within(x, hi, size - reach_bits);
  }

 private:
  BigFloat written_lo, written_hi;
  static long exponent_of(const BigFloat& v) {
    return mpfr_regular_p(v.get()) ? long(mpfr_get_exp(v.get())) : std::numeric_limits<long>::min() / 2;
  }
  static bool within(const BigFloat& x, const BigFloat& end, long exp) {
    BigFloat gap(x.prec());
    mpfr_sub(gap.get(), x.get(), end.get(), MPFR_RNDN);
    return mpfr_zero_p(gap.get()) || long(mpfr_get_exp(gap.get())) <= exp;
  }
};

// The level-to-level error estimate after degree d >= 2, in units of
// `unit` (the differences are divided by it before their logarithms are
// taken, so the estimate's floor of 10^-P is relative to it).
double level_error(const std::vector<BigFloat>& levels, uint64_t prec, uint64_t P, double unit) {
  const size_t d = levels.size();
  BigFloat diff(prec);
  auto abs_diff = [&](const BigFloat& x, const BigFloat& y) {
    mpfr_sub(diff.get(), x.get(), y.get(), MPFR_RNDN);
    return std::fabs(to_f64(diff)) / unit;
  };
  if (d == 2) return abs_diff(levels[1], levels[0]);
  double d1 = abs_diff(levels[d - 1], levels[d - 2]);
  double d12 = abs_diff(levels[d - 2], levels[d - 3]);
  if (d1 == 0 && d12 == 0) return 0.0;
  double D1 = std::log10(d1);
  double D2 = std::log10(abs_diff(levels[d - 1], levels[d - 3]));
  double candidates[] = {D1 * D1 / D2, 2 * D1, -double(P)};
  double m = NAN;
  for (double c : candidates)
    if (!std::isnan(c) && (std::isnan(m) || c > m)) m = c;
  // At most one unit where the levels differ by less, as the
  // extrapolation assumes; where they differ by more, that difference: an
  // integral far above the unit (a long product of exponentials and waves
  // near 1e33) whose levels still differ by 1e25 has not settled, and an
  // estimate held at one unit would pass it as settled to 1e-33.
  double D4 = std::min(std::max(0.0, D1), m);
  double t = std::trunc(D4);
  int n = std::isnan(t) ? 0 : t < -2147483648.0 ? INT32_MIN : t > 2147483647.0 ? INT32_MAX : int(t);
  return std::pow(10.0, double(n));
}

}  // namespace

// The nodes of degree d at P + 40 bits by the recurrences a_k = (pi/4) e^t_k,
// b_k = (pi/4) e^-t_k, with one exponential per node.
Result<std::shared_ptr<const TanhSinhNodes>> make_tanh_sinh_nodes(uint64_t d, uint64_t P) {
  MpPrecGuard guard;
  const uint64_t wp = P + 40;
  mp_set_prec(wp);
  std::optional<PyObj> pi_obj = mp_pi_cached("pi");
  if (!pi_obj) return PyErr::value("pi is not available at this precision");
  auto mk = [wp] { return BigFloat(wp); };
  BigFloat pi4 = mk();
  mpfr_div_2ui(pi4.get(), mpf_of(*pi_obj).get(), 2, MPFR_RNDN);
  const double tol = std::ldexp(1.0, -int(P) - 10);
  BigFloat t0 = BigFloat::from_d(std::ldexp(1.0, -int(d)), wp);
  BigFloat h = mk();
  if (d == 1) mpfr_set(h.get(), t0.get(), MPFR_RNDN);
  else mpfr_mul_2ui(h.get(), t0.get(), 1, MPFR_RNDN);
  KO_TRY(BigFloat expt0, bigfloat_of_result(mp_exp_at_working_precision(t0)));
  BigFloat a = mk(), b = mk();
  mpfr_mul(a.get(), pi4.get(), expt0.get(), MPFR_RNDN);
  mpfr_div(b.get(), pi4.get(), expt0.get(), MPFR_RNDN);
  KO_TRY(BigFloat udelta, bigfloat_of_result(mp_exp_at_working_precision(h)));
  BigFloat urdelta = mk();
  mpfr_ui_div(urdelta.get(), 1, udelta.get(), MPFR_RNDN);

  auto nodes = std::make_shared<TanhSinhNodes>();
  BigFloat diff = mk(), c = mk(), dd = mk(), co = mk(), si = mk(), sum = mk(), co2 = mk(), gap = mk();
  const uint64_t rounds = 20 * (uint64_t(1) << d);
  for (uint64_t k = 0; k <= rounds; ++k) {
    mpfr_sub(diff.get(), a.get(), b.get(), MPFR_RNDN);
    KO_TRY(c, bigfloat_of_result(mp_exp_at_working_precision(diff)));
    mpfr_ui_div(dd.get(), 1, c.get(), MPFR_RNDN);
    mpfr_add(co.get(), c.get(), dd.get(), MPFR_RNDN);
    mpfr_div_2ui(co.get(), co.get(), 1, MPFR_RNDN);
    mpfr_sub(si.get(), c.get(), dd.get(), MPFR_RNDN);
    mpfr_div_2ui(si.get(), si.get(), 1, MPFR_RNDN);
    BigFloat x = mk(), w = mk();
    mpfr_div(x.get(), si.get(), co.get(), MPFR_RNDN);
    mpfr_add(sum.get(), a.get(), b.get(), MPFR_RNDN);
    mpfr_sqr(co2.get(), co.get(), MPFR_RNDN);
    mpfr_div(w.get(), sum.get(), co2.get(), MPFR_RNDN);
    mpfr_sub_ui(gap.get(), x.get(), 1, MPFR_RNDN);
    if (std::fabs(to_f64(gap)) <= tol) break;
    nodes->push_back({std::move(x), std::move(w)});
    mpfr_mul(a.get(), a.get(), udelta.get(), MPFR_RNDN);
    mpfr_mul(b.get(), b.get(), urdelta.get(), MPFR_RNDN);
  }
  return std::shared_ptr<const TanhSinhNodes>(std::move(nodes));
}

namespace {

// Node lists are plain big floats, only read once made: one list per
// (degree, precision) serves every thread. The quadrature asks for a handful
// of precisions; past kSharedNodeLists keys a list is made for its caller
// alone.
constexpr size_t kSharedNodeLists = 256;

class SharedNodeLists {
 public:
  using List = std::shared_ptr<const TanhSinhNodes>;
  Result<List> get(uint64_t d, uint64_t P) {
    const auto key = std::make_pair(d, P);
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (auto it = lists_.find(key); it != lists_.end()) return it->second;
    }
    // Made outside the lock; when two threads race, the first kept wins.
    KO_TRY(List made, make_tanh_sinh_nodes(d, P));
    std::lock_guard<std::mutex> hold(lock_);
    if (lists_.size() >= kSharedNodeLists) return made;
    auto [it, inserted] = lists_.emplace(key, std::move(made));
    if (inserted) made_ += 1;
    return it->second;
  }
  uint64_t made() {
    std::lock_guard<std::mutex> hold(lock_);
    return made_;
  }

 private:
  std::mutex lock_;
  std::map<std::pair<uint64_t, uint64_t>, List> lists_;
  uint64_t made_ = 0;
};

SharedNodeLists& shared_node_lists() {
  static SharedNodeLists lists;
  return lists;
}

// The bits of the quadrature's first sums (kQuadDigits digits), whose lists
// every integral asks for: a process makes them once (every degree in some
// 8 ms) and every solve after finds them made.
uint64_t first_sum_bits() {
  static const uint64_t bits = [] {
    MpPrecGuard guard;
    return guard.enter("workdps", PyObj::integer(kQuadDigits)).ok() ? mp_get_prec() : 0;
  }();
  return bits;
}

// The lists this thread's solve has been charged for.
struct ChargedLists {
  uint64_t solve = 0;
  std::set<std::pair<uint64_t, uint64_t>> keys;
};

// Charges the making of the list of degree d at P bits to this thread's
// solve the first time the solve asks for it, made or found made, so that
// a solve counts the same steps whatever ran before it; the lists of the
// first sums are not charged.
Status charge_node_list(uint64_t d, uint64_t P) {
  if (P == first_sum_bits()) return {};
  static thread_local ChargedLists charged;
  const uint64_t solve = work_budget().solves;
  if (charged.solve != solve) {
    charged.keys.clear();
    charged.solve = solve;
  }
  if (!charged.keys.insert({d, P}).second) return {};
  return py_work_ticks(tanh_sinh_node_list_steps(d, P));
}

}  // namespace

uint64_t tanh_sinh_node_count(uint64_t d, uint64_t P) {
  // 1 - x is looked at in doubles, which hold nothing below 2^-1074.
  const double gap_bits = double(std::min<uint64_t>(P + 10, uint64_t(-(DBL_MIN_EXP - DBL_MANT_DIG))));
  const double t_end = std::asinh((gap_bits + 1) * std::log(2.0) / M_PI);
  const double per_unit_t = d == 1 ? 2.0 : std::ldexp(1.0, int(d) - 1);
  return uint64_t(std::ceil(t_end * per_unit_t));
}

uint64_t tanh_sinh_node_list_steps(uint64_t d, uint64_t P) {
  return tanh_sinh_node_count(d, P) * work_tanh_sinh_node_steps(P + 40);
}

Result<std::shared_ptr<const TanhSinhNodes>> tanh_sinh_nodes(uint64_t d, uint64_t P) {
  if (d < 1 || d > kMaxTanhSinhDegree) return PyErr::value("tanh-sinh degree out of range");
  KO_CHECK(charge_node_list(d, P));
  return shared_node_lists().get(d, P);
}

uint64_t tanh_sinh_node_lists_made() { return shared_node_lists().made(); }

uint64_t tanh_sinh_degree_for(uint64_t P) {
  const uint64_t m = uint64_t(std::trunc(4 + std::max(0.0, std::log2(double(P) / 30)))) + 2;
  return std::min(m, kMaxTanhSinhDegree);
}

double quad_error_unit(double magnitude) {
  if (!(magnitude < 1.0)) return 1.0;
  return std::max(magnitude, std::ldexp(1.0, -1000));
}

// The bits a node D + C x needs beyond the summation's so that its
// position in [D - C, D + C] keeps all but kNodeSpareBits of them: none
// on an interval whose middle is within 2^kNodeSpareBits of its half width,
// and over [1e15, 1e15 + 1], whose nodes the summation's bits would hold to
// 1e-12 and the integral of tan(x)/x to 1e-14 of itself, 31.
constexpr long kNodeSpareBits = 20;
uint64_t position_bits(const BigFloat& C, const BigFloat& D) {
  if (!mpfr_regular_p(C.get()) || !mpfr_regular_p(D.get())) return 0;
  const long above = long(mpfr_get_exp(D.get())) - long(mpfr_get_exp(C.get())) - kNodeSpareBits;
  return above > 0 ? uint64_t(above) : 0;
}

Result<TanhSinhSum> tanh_sinh_summation(const PyObj& f, std::span<const BigFloat> points, uint64_t m,
                                        SumTerms terms) {
  const uint64_t P = mp_get_prec();
  const double epsilon = std::ldexp(1.0, 1 - int(P)) / 8;
  const uint64_t sp = P + 20;
  MpPrecGuard guard;

  mp_set_prec(P + 40);
  std::optional<PyObj> pi_obj = mp_pi_cached("pi");
  if (!pi_obj) return PyErr::value("pi is not available at this precision");
  BigFloat half_pi(P + 40);
  mpfr_div_2ui(half_pi.get(), mpf_of(*pi_obj).get(), 1, MPFR_RNDN);
  mp_set_prec(sp);

  BigFloat total = BigFloat::from_si(0, sp);
  double err_sum = 0.0, magnitude_sum = 0.0;
  BigFloat C(sp), D(sp), Cx(sp), Cw(sp), S(sp), gap(sp), scaled(sp), C_scaled(sp);
  ArgSlot arg(sp);
  LevelSum level(4 * P + 600);
  std::vector<BigFloat> levels;
  // A value that is not a function is refused at its first evaluation, so an
  // empty range calls nothing and fails nothing.
  const PyCallable* fn = f.is(Kind::Function) ? &f.payload<FunctionObj>().fn : nullptr;
  auto eval = [&](const PyObj& x) -> PyResult {
    if (!fn) return PyErr::type("object is not callable");
    return call_real_arg(*fn, x);
  };
  // A compiled integrand is evaluated into a big float directly, without
  // the value it would hand back: the same number, the same errors.
  const std::optional<sym::CompiledMp> direct = sym::CompiledMp::of(f);
  // The loop's own work on each pair of nodes, which the integrand's
  // evaluations do not count.
  const uint64_t pair_steps = work_tanh_sinh_pair_steps(P);
  auto add_at = [&](const BigFloat& weight, const PyObj& x) -> Status {
    if (direct) {
      KO_TRY(BigFloat y, (*direct)(std::span<const BigFloat>(&mpf_of(x), 1)));
      level.add(weight, y);
      return {};
    }
    KO_TRY(PyObj y, eval(x));
    return level.add(weight, y);
  };
  // A node at an end (NodeBand::at_end) where the integrand is not real
  // counts 0: the integral was asked of an integrand real up to the end,
  // and such a node's weight is below the sum's last bits.
  const long reach_bits = long(P) - 8;
  auto add_node = [&](const BigFloat& weight, const PyObj& x, const NodeBand& band) -> Status {
    Status added = add_at(weight, x);
    if (!added.ok() && sym::is_not_real_error(added.err()) && band.at_end(mpf_of(x), reach_bits)) return {};
    return added;
  };

  for (size_t i = 0; i + 1 < points.size(); ++i) {
    const BigFloat& a = points[i];
    const BigFloat& b = points[i + 1];
    mpfr_sub(gap.get(), a.get(), b.get(), MPFR_RNDN);
    if (to_f64(gap) == 0.0) continue;
    mpfr_sub(C.get(), b.get(), a.get(), MPFR_RNDN);
    mpfr_div_2ui(C.get(), C.get(), 1, MPFR_RNDN);
    // The middle keeps the bits its nodes keep: a middle rounded at the
    // summation's bits beside a half width 2^40 times smaller would move
    // every node by 2^-(P - 20) of that width, |x - 1/10| over typed ends
    // 1e-13 from 1/10 by 5e-10 of its integral.
    mpfr_add(D.get(), b.get(), a.get(), MPFR_RNDN);
    const uint64_t node_bits = sp + position_bits(C, D);
    mpfr_set_prec(D.get(), mpfr_prec_t(node_bits));
    mpfr_add(D.get(), b.get(), a.get(), MPFR_RNDN);
    mpfr_div_2ui(D.get(), D.get(), 1, MPFR_RNDN);
    arg.set_prec(node_bits);
    mpfr_mul_2si(C_scaled.get(), C.get(), terms.scale_exp, MPFR_RNDN);
    const NodeBand band(a, b, sp);
    levels.clear();
    double e = 0.0, magnitude = 0.0;
    for (uint64_t d = 1; d <= m; ++d) {
      KO_TRY(std::shared_ptr<const TanhSinhNodes> nodes, tanh_sinh_nodes(d, P));
      level.reset();
      if (d == 1) {
        mpfr_mul(Cw.get(), C_scaled.get(), half_pi.get(), MPFR_RNDN);
        KO_CHECK(add_at(Cw, arg.set(D)));
      }
      for (const TanhSinhNode& node : *nodes) {
        KO_CHECK(py_work_ticks(pair_steps));
        mpfr_mul(Cx.get(), C.get(), node.x.get(), MPFR_RNDN);
        mpfr_mul(Cw.get(), C_scaled.get(), node.w.get(), MPFR_RNDN);
        KO_CHECK(add_node(Cw, arg.set_node(D, Cx, false, band.lo, band.hi), band));
        KO_CHECK(add_node(Cw, arg.set_node(D, Cx, true, band.lo, band.hi), band));
      }
      level.result(S);
      // h = 2^-d: the previous level's sum reused at half the step.
      magnitude = std::ldexp(std::ldexp(magnitude, int(d) - 1) + level.magnitude(), -int(d));
      if (!levels.empty()) {
        mpfr_mul_2si(scaled.get(), levels.back().get(), long(d) - 1, MPFR_RNDN);
        mpfr_add(S.get(), scaled.get(), S.get(), MPFR_RNDN);
      }
      BigFloat r(sp);
      mpfr_mul_2si(r.get(), S.get(), -long(d), MPFR_RNDN);
      levels.push_back(std::move(r));
      if (d >= 2) {
        const double unit =
            quad_error_unit(terms.judged_with_earlier ? std::max(magnitude, magnitude_sum) : magnitude);
        const double relative = level_error(levels, sp, P, unit);
        e = relative * unit;
        if (relative <= epsilon) break;
      }
    }
    mpfr_add(total.get(), total.get(), levels.back().get(), MPFR_RNDN);
    err_sum += e;
    magnitude_sum += magnitude;
  }
  return TanhSinhSum{std::move(total), err_sum, magnitude_sum};
}

namespace {

// Each consecutive pair of points integrated in doubles (an end may be
// infinite), their errors together within `floor` where that is larger
// than the doubles' own target.
PyResult quad_double_path(const PyObj& f, const std::vector<double>& pts, double floor = kGaussKronrodFloor) {
  double total = 0.0, err_sum = 0.0;
  const double piece_floor = std::max(kGaussKronrodFloor, floor / double(std::max<size_t>(1, pts.size() - 1)));
  for (size_t i = 0; i + 1 < pts.size(); ++i) {
    KO_TRY(QuadEstimate q, quad_interval(f, pts[i], pts[i + 1], piece_floor));
    // An infinite real estimate multiplies into a NaN imaginary part (inf * 0)
    // even for a real integrand: that piece diverged numerically, it did not
    // turn complex.
    if (!std::isfinite(q.re) && std::isnan(q.im)) return err_not_converged();
    if (q.im != 0.0 || std::isnan(q.im)) return err_not_real();
    total += q.re;
    err_sum += q.err;
  }
  if (err_sum > std::max(std::max(std::fabs(total), 1.0) * 1e-12, floor)) return err_not_converged();
  return finite_float_or_error(total, "the integral");
}

}  // namespace

PyResult quad_to_infinity_within(const PyObj& f, double a, const PyObj& points, double floor) {
  KO_TRY(QuadPoints pts, quad_point_list(a, INFINITY, points));
  return quad_double_path(f, pts.xs, floor);
}

Result<QuadEnd> quad_end_of(const PyObj& v) {
  KO_TRY(double x, py_to_float(v));
  return QuadEnd(x, typed_rational_of(v));
}

Result<QuadPoints> quad_point_list(QuadEnd a, QuadEnd b, const PyObj& points) {
  QuadPoints pts{{a.x}, a.typed, b.typed, {}};
  if (!points.is_none()) {
    KO_TRY(std::vector<PyObj> items, py_iterate(points));
    for (const PyObj& p : items) {
      KO_TRY(double x, py_to_float(p));
      if (const mpq_class* q = typed_rational_of(p)) pts.typed_inner.emplace_back(pts.xs.size(), *q);
      pts.xs.push_back(x);
    }
  }
  pts.xs.push_back(b.x);
  return pts;
}

namespace {

// A typed point's bits beside P: as many more as its size passes the
// narrower piece beside it by, so that its rounding is 2^-P of that piece
// (the typed 0.1 beside a piece 1e-13 wide takes 40 more; rounded at P
// bits it would move the piece's integral by 2^-(P - 40) of itself).
uint64_t typed_point_bits(const std::vector<double>& xs, size_t i, uint64_t P) {
  double gap = INFINITY;
  if (i > 0) gap = std::min(gap, std::fabs(xs[i] - xs[i - 1]));
  if (i + 1 < xs.size()) gap = std::min(gap, std::fabs(xs[i + 1] - xs[i]));
  if (!(gap > 0) || !std::isfinite(gap) || xs[i] == 0 || !std::isfinite(xs[i])) return P;
  return P + uint64_t(std::max(0, std::ilogb(xs[i]) - std::ilogb(gap)));
}

BigFloat typed_point(const mpq_class& q, uint64_t bits) {
  BigFloat v(bits);
  mpfr_set_q(v.get(), q.get_mpq_t(), MPFR_RNDN);
  return v;
}

}  // namespace

std::vector<BigFloat> QuadPoints::at(uint64_t P) const {
  std::vector<BigFloat> out;
  out.reserve(xs.size());
  for (double x : xs) out.push_back(BigFloat::from_d(x, P));
  if (out.empty()) return out;
  if (typed_first) out.front() = typed_point(*typed_first, typed_point_bits(xs, 0, P));
  if (typed_last) out.back() = typed_point(*typed_last, typed_point_bits(xs, xs.size() - 1, P));
  for (const auto& [i, q] : typed_inner) out[i] = typed_point(q, typed_point_bits(xs, i, P));
  return out;
}

namespace {

// x rounded once to a double where that is 0 or a normal double, otherwise
// (past the largest double, or below the smallest normal one) x itself as
// an mpf.
PyObj float_unless_beyond_doubles(const BigFloat& x) {
  const double d = to_f64(x);
  return x.is_zero() || (std::isfinite(d) && std::fabs(d) >= DBL_MIN) ? PyObj::flt(d) : mpf_obj_new(x);
}

struct RisingValue {
  BigFloat value;
  double error, magnitude;
  uint64_t bits;  // the working precision its sums were formed at
};

// Rescalings tried before a sum is taken as it is: one brings a size that a
// double holds near 1; a size past the doubles' takes more.
constexpr int kMaxRescales = 3;

// The binary exponent of the size of a sum: of its estimate of the integral
// of |f|, or where that passed the largest double (its terms did), of its
// value, at least the doubles' largest exponent.
long summed_size_exp(const TanhSinhSum& s) {
  if (std::isfinite(s.magnitude)) return s.magnitude > 0 ? long(std::ilogb(s.magnitude)) + 1 : 0;
  const long value_exp = mpfr_regular_p(s.value.get()) ? long(mpfr_get_exp(s.value.get())) : 0;
  return std::max(value_exp, long(DBL_MAX_EXP));
}

// A sum that passed even the big floats' range (cosh x up to 1e300): the
// integral of a continuous integrand over a bounded interval is finite, and
// the callers word this as too large. A NaN (cos of an overflowed e^(2x))
// goes on to the convergence test, which refuses it.
Status within_big_floats(const TanhSinhSum& s) {
  if (!mpfr_inf_p(s.value.get())) return {};
  return PyErr::value("the integral is not finite");
}

// Whether an unsettled sum, taken scaled by 2^-k, lies past the largest
// double by more than its error: it is too large for a double whatever its
// last digits, and it is never shown (e^750 sqrt(4 - x^2) under a surface,
// whose kink at 0 keeps the levels from settling).
bool surely_past_doubles(double v, double error, long k) {
  const double lower = std::fabs(v) - error;
  return k > 0 && lower > 0 && long(std::ilogb(lower)) + k >= long(DBL_MAX_EXP);
}

// The tanh-sinh path over finite points at 20 digits, with its one retry,
// of f as `terms` takes it; the working precision is the caller's again on
// return.
Result<RisingValue> rising_value(const PyObj& f, const QuadPoints& pts, bool have_points, SumTerms terms) {
  MpPrecGuard guard;
  KO_CHECK(guard.enter("workdps", PyObj::integer(kQuadDigits)));
  const uint64_t P = mp_get_prec();
  const std::vector<BigFloat> mp_points = pts.at(P);

  const uint64_t m = tanh_sinh_degree_for(P);
  KO_TRY(TanhSinhSum s, tanh_sinh_summation(f, mp_points, m, terms));
  KO_CHECK(within_big_floats(s));
  // An integrand far above the size of 1 (e^x near 710, whose values pass
  // the largest double) is summed again as f 2^-k, with k its size's
  // exponent: above 2^kOrdinarySizeExp the error estimate, judged against 1,
  // no longer tells whether the levels have settled.
  long k = 0;
  SumTerms rescaled = terms;
  for (int pass = 0; pass < kMaxRescales && summed_size_exp(s) > kOrdinarySizeExp; ++pass) {
    k += summed_size_exp(s);
    rescaled.scale_exp = terms.scale_exp - k;
    KO_TRY(s, tanh_sinh_summation(f, mp_points, m, rescaled));
    KO_CHECK(within_big_floats(s));
  }
  double v = to_f64(s.value);
  if (!(s.error <= std::max(std::fabs(v), quad_error_unit(s.magnitude)) * 1e-15)) {
    if (have_points) {
      KO_TRY(s, tanh_sinh_summation(f, mp_points, kQuadRetryDegree, rescaled));
    } else {
      // 16 equal pieces, the last ending exactly at b.
      const BigFloat& lo = mp_points.front();
      const BigFloat& hi = mp_points.back();
      BigFloat h(P), ih(P);
      mpfr_sub(h.get(), hi.get(), lo.get(), MPFR_RNDN);
      mpfr_div_ui(h.get(), h.get(), 16, MPFR_RNDN);
      std::vector<BigFloat> pieces;
      pieces.reserve(17);
      for (unsigned long i = 0; i <= 16; ++i) {
        if (i == 16) {
          pieces.push_back(hi);
          break;
        }
        BigFloat p(P);
        mpfr_mul_ui(ih.get(), h.get(), i, MPFR_RNDN);
        mpfr_add(p.get(), ih.get(), lo.get(), MPFR_RNDN);
        pieces.push_back(std::move(p));
      }
      KO_TRY(s, tanh_sinh_summation(f, pieces, kQuadRetryDegree, rescaled));
    }
    v = to_f64(s.value);
  }
  if (!(s.error <= std::max(std::fabs(v), quad_error_unit(s.magnitude)) * 1e-12) &&
      !surely_past_doubles(v, s.error, k))
    return err_not_converged();
  // Back to f's own size, exactly: the big float's exponent has room.
  mpfr_mul_2si(s.value.get(), s.value.get(), k, MPFR_RNDN);
  return RisingValue{std::move(s.value), std::ldexp(s.error, int(k)), std::ldexp(s.magnitude, int(k)), P};
}

}  // namespace

Result<SizedQuad> quad_rising_big_sized(const PyObj& f, QuadEnd a, QuadEnd b, const PyObj& points, SumTerms terms) {
  KO_TRY(QuadPoints pts, quad_point_list(a, b, points));
  KO_TRY(RisingValue r, rising_value(f, pts, !points.is_none(), terms));
  return SizedQuad{std::move(r.value), r.magnitude, r.error, r.bits};
}

Result<BigFloat> quad_rising_big(const PyObj& f, QuadEnd a, QuadEnd b, const PyObj& points) {
  KO_TRY(SizedQuad q, quad_rising_big_sized(f, a, b, points));
  return std::move(q.value);
}

Result<ScaledQuad> quad_rising_scaled(const PyObj& f, QuadEnd a, QuadEnd b, const PyObj& points, const BigFloat& scale,
                                      bool settled_later) {
  KO_TRY(QuadPoints pts, quad_point_list(a, b, points));
  for (double x : pts.xs)
    if (!std::isfinite(x)) {
      // Piecewise in doubles: the scaled value is the rounded one times the scale.
      KO_TRY(PyObj value, quad_double_path(f, pts.xs));
      KO_TRY(double v, py_to_float(value));
      return ScaledQuad{value, PyObj::flt(v * to_f64(scale))};
    }
  KO_TRY(RisingValue r, rising_value(f, pts, !points.is_none(), SumTerms{}));
  const double v = to_f64(r.value);
  const bool cancels = quad_value_cancels(r.value, r.error, r.magnitude, r.bits);
  // A value below the normal doubles would keep only some of its digits (e^-x
  // over [740, 741] is 2.66e-322, which a double holds as 2.67e-322) or
  // none (over [800, 801] it would read 0): it is handed on in big floats
  // only where the integrand's samples agree that it is that small, since
  // nodes that stepped over a narrow peak see nothing but its flanks too.
  // A value the sums do not resolve goes back unjudged to a caller that
  // settles it: the settled value answers for its size.
  if ((!cancels || !settled_later) && (v == 0 ? !r.value.is_zero() : std::fabs(v) < DBL_MIN) &&
      !(sampled_log2_integral(f, a.x, b.x) < kSmallestNormalExp + kSampledSlackBits))
    return err_unverified();
  // The scaled value is rounded once, from the summation's bits.
  BigFloat scaled(r.value.prec());
  mpfr_mul(scaled.get(), r.value.get(), scale.get(), MPFR_RNDN);
  return ScaledQuad{float_unless_beyond_doubles(r.value), float_unless_beyond_doubles(scaled), cancels,
                    r.magnitude, std::move(r.value)};
}

PyResult quad_rising(const PyObj& f, QuadEnd a, QuadEnd b, const PyObj& points) {
  KO_TRY(ScaledQuad q, quad_rising_scaled(f, a, b, points, BigFloat::from_d(1.0, 53)));
  if (!q.value.is(Kind::Mpf)) return std::move(q.value);
  if (std::isfinite(to_f64(mpf_of(q.value)))) return err_integral_too_small();
  return finite_float_or_error(INFINITY, "the integral");
}

bool quad_value_resolved(const BigFloat& v, double error, double magnitude, uint64_t bits) {
  if (!mpfr_regular_p(v.get())) return false;
  // |v| >= 2^size; the noise is compared in logarithms, which neither
  // overflow nor underflow.
  const double size = double(mpfr_get_exp(v.get()) - 1);
  double noise = -INFINITY;
  if (error != 0) noise = std::log2(std::fabs(error));
  if (magnitude != 0) noise = std::max(noise, std::log2(std::fabs(magnitude)) - double(bits + kSumRoundingBits));
  return noise <= size - double(kQuadSettledBits);
}

bool quad_value_cancels(const BigFloat& v, double error, double magnitude, uint64_t bits) {
  if (quad_value_resolved(v, error, magnitude, bits)) return false;
  if (!mpfr_regular_p(v.get())) return true;
  const double unit_exp = std::log2(quad_error_unit(magnitude));
  return double(mpfr_get_exp(v.get())) < unit_exp - double(kCancelledBits);
}

PyErr err_integral_too_small() { return PyErr::value("the integral is too small for double precision"); }

PyResult hw_quad(const HwCall&, HwArgs args) {
  return quad_rising(args[0].obj, QuadEnd(args[1].num, typed_rational_of(args[1].obj)),
                     QuadEnd(args[2].num, typed_rational_of(args[2].obj)), args[3].obj);
}

}  // namespace ko::hw
