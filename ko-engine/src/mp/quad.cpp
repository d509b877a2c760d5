#include "mp/quad.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "mp/mpf.h"
#include "mp/node_within.h"
#include "py/containers.h"

namespace ko {

namespace {

constexpr double kHalfPi = 1.5707963267948966;

double modulus(double re, double im) { return std::hypot(re, im); }

bool is_finite_value(const QuadValue& v) { return std::isfinite(v.re) && std::isfinite(v.im); }

// ---- Points -----------------------------------------------------------------

// The items of an iterable value, each through float(); the first failure
// is the result.
Result<std::vector<double>> points_as_doubles(const PyObj& v) {
  KO_TRY(std::vector<PyObj> items, py_iterate(v));
  std::vector<double> out;
  out.reserve(items.size());
  for (const PyObj& it : items) {
    KO_TRY(double x, py_to_float(it));
    out.push_back(x);
  }
  return out;
}

// ---- Tanh-sinh nodes ----------------------------------------------------------

// One abscissa of a level: q = 1 - tanh(u) with u = (pi/2) sinh(t), and the
// two factors of the weight cosh(t) / cosh(u)^2, kept apart so the weight is
// formed as W * cosh(t) / cosh(u)^2 exactly as if generated on the fly.
struct TanhSinhNode {
  double q, cosh_t, cosh_u_sq;
};

// The nodes of one level down to q = 0. The nodes for a precision are the
// prefix with q above that precision's cut-off (q falls as k grows), so one
// list per level serves every precision.
using NodeLevel = std::vector<TanhSinhNode>;

struct NodeCache {
  // Fixed slots: a caller keeps a reference to a level while its integrand
  // runs, and a nested integral may fill other levels meanwhile.
  std::array<std::unique_ptr<NodeLevel>, kMaxTanhSinhLevels + 1> levels;
};

NodeCache& node_cache() {
  static thread_local NodeCache cache;
  return cache;
}

const NodeLevel& tanh_sinh_level(uint64_t d) {
  std::unique_ptr<NodeLevel>& slot = node_cache().levels[d];
  if (slot) return *slot;
  auto level = std::make_unique<NodeLevel>();
  const double h = std::ldexp(1.0, -static_cast<int>(d));
  const double s = d == 1 ? h : 2 * h;
  const uint64_t last = uint64_t{20} << d;
  for (uint64_t k = 0; k <= last; ++k) {
    const double t = static_cast<double>(k) * s + h;
    const double u = kHalfPi * std::sinh(t);
    const double q = 2 / (std::exp(2 * u) + 1);
    if (q <= 0) break;
    const double cu = std::cosh(u);
    level->push_back({q, std::cosh(t), cu * cu});
  }
  slot = std::move(level);
  return *slot;
}

// Neumaier's compensated sum of one real component.
struct CompensatedSum {
  double sum = 0, comp = 0;
  void add(double term) {
    const double t = sum + term;
    if (std::fabs(sum) >= std::fabs(term)) comp += (sum - t) + term;
    else comp += (term - t) + sum;
    sum = t;
  }
  double total() const { return sum + comp; }
};

// The error estimate after level d from the level values r (d >= 2) and the
// level's absolute sum.
double tanh_sinh_error(const std::vector<QuadValue>& r, double abs_level, uint64_t prec, double eps) {
  const size_t d = r.size();
  const QuadValue& r1 = r[d - 1];
  const QuadValue& r2 = r[d - 2];
  const double diff1 = modulus(r1.re - r2.re, r1.im - r2.im);
  if (d == 2) return diff1;
  const QuadValue& r3 = r[d - 3];
  if (r1.re == r2.re && r1.im == r2.im && r1.re == r3.re && r1.im == r3.im) return 0;
  const double diff2 = modulus(r1.re - r3.re, r1.im - r3.im);
  const double d1 = std::log10(diff1);
  const double d2 = std::log10(diff2);
  // The maximum skips NaN operands; -prec is bits against decimal logarithms.
  double m = -static_cast<double>(prec);
  for (double c : {d1 * d1 / d2, 2 * d1})
    if (!std::isnan(c) && c > m) m = c;
  const double d4 = std::min(0.0, m);
  double n = std::trunc(d4);
  if (std::isnan(n)) n = 0;
  n = std::clamp(n, static_cast<double>(std::numeric_limits<int32_t>::min()),
                 static_cast<double>(std::numeric_limits<int32_t>::max()));
  double e = std::pow(10.0, n);
  double scale = std::max(modulus(r1.re, r1.im), 0x1p-1022);
  if (!std::isnan(abs_level)) scale = std::max(scale, abs_level);
  if (diff1 <= 1e-14 * scale && diff2 <= 1e-13 * scale) e = std::min(e, eps);
  return e;
}

// ---- Gauss-Kronrod ------------------------------------------------------------

// The 15-point Kronrod extension of the 7-point Gauss rule (QUADPACK's QK15).
constexpr double kKronrodX[7] = {0.991455371120812639206854697526329, 0.949107912342758524526189684047851,
                                 0.864864423359769072789712788640926, 0.741531185599394439863864773280788,
                                 0.586087235467691130294144845693013, 0.405845151377397166906606412076961,
                                 0.207784955007898467600689403773245};
constexpr double kKronrodW[7] = {0.022935322010529224963732008058970, 0.063092092629978553290700663189204,
                                 0.104790010322250183839876322541518, 0.140653259715525918745189590510238,
                                 0.169004726639267902826583426598550, 0.190350578064785409913256402421014,
                                 0.204432940075298892414161999234649};
constexpr double kKronrodCentreW = 0.20948214108472782;
// Gauss weights of the 2nd, 4th and 6th Kronrod abscissae, and of the centre.
constexpr double kGaussW[3] = {0.129484966168869693270611432679082, 0.279705391489276667901467771423780,
                               0.381830050505118944950369775488975};
constexpr double kGaussCentreW = 0.4179591836734694;

struct GkRecord {
  double lo, hi;
  QuadEstimate est;
};

// Whether error x ranks at or above the best so far: NaN counts as largest.
bool ranks_at_least(double x, double best) {
  if (std::isnan(x)) return true;
  if (std::isnan(best)) return false;
  return x >= best;
}

QuadEstimate sum_records(const std::vector<GkRecord>& recs) {
  QuadEstimate t;
  for (const GkRecord& r : recs) {
    t.re += r.est.re;
    t.im += r.est.im;
    t.err += r.est.err;
  }
  return t;
}

// g over [0, 1] for the tail beyond `end`: f(end +- (1 - x)/x) / x^2, to
// within `floor` (adaptive_gauss_kronrod).
Result<QuadEstimate> quad_tail(const PyObj& f, double end, bool upper, double floor) {
  auto g = [&](double x) -> Result<QuadValue> {
    const double off = (1 - x) / x;
    KO_TRY(QuadValue v, integrand_at(f, upper ? end + off : end - off));
    const double x2 = x * x;
    return QuadValue{v.re / x2, v.im / x2};
  };
  return adaptive_gauss_kronrod(g, 0.0, 1.0, floor);
}

uint64_t levels_from_kwarg(const PyObj* v, uint64_t prec, Status& st) {
  if (!v || !py_truth(*v)) return tanh_sinh_default_levels(prec);
  auto x = py_to_float(*v);
  if (!x.ok()) {
    st = std::move(x).err();
    return 0;
  }
  return std::max<uint64_t>(u64_from_double(*x), 1);
}

}  // namespace

const PyObj* kwarg_lookup(MpKwargs kwargs, std::string_view name) {
  for (const auto& kv : kwargs)
    if (kv.first == name) return &kv.second;
  return nullptr;
}

size_t tanh_sinh_cached_levels() {
  size_t n = 0;
  for (const auto& l : node_cache().levels) n += l ? 1 : 0;
  return n;
}

uint64_t tanh_sinh_default_levels(uint64_t prec) {
  const double extra = std::max(0.0, std::log2(static_cast<double>(prec) / 30));
  return static_cast<uint64_t>(std::trunc(4 + extra)) + 2;
}

Result<QuadValue> integrand_at(const PyObj& f, double x) {
  const PyObj arg = PyObj::flt(x);
  KO_TRY(PyObj r, py_call(f, PyArgs(&arg, 1)));
  if (r.is(Kind::Complex)) return QuadValue{r.re(), r.im()};
  if (r.is(Kind::Float)) return QuadValue{r.as_float(), 0};
  KO_TRY(double v, py_to_float(r));
  return QuadValue{v, 0};
}

Result<QuadValue> integrand_at_inner(const PyObj& f, double x, double a, double b) {
  if (std::min(a, b) < x && x < std::max(a, b)) return integrand_at(f, x);
  auto v = integrand_at(f, x);
  if (!v.ok() || !is_finite_value(*v)) return QuadValue{};
  return v;
}

Result<QuadEstimate> quad_tanh_sinh(const PyObj& f, double a, double b, uint64_t prec, uint64_t levels) {
  levels = std::clamp<uint64_t>(levels, 1, kMaxTanhSinhLevels);
  const double c = (b - a) / 2;
  const double mid = (b + a) / 2;
  const double w_scale = c * kHalfPi;
  // Beyond the double range the cut-off and target are 0: every node whose
  // weight is not yet 0 is used, and only exact agreement meets the target.
  const int pexp = static_cast<int>(std::min<uint64_t>(prec, 1u << 20));
  const double tol = std::ldexp(1.0, -pexp - 10);
  const double eps = std::ldexp(1.0, -pexp - 2);

  std::vector<QuadValue> r;
  r.reserve(levels);
  double abs_prev = 0, err = 0;
  for (uint64_t d = 1; d <= levels; ++d) {
    const double h = std::ldexp(1.0, -static_cast<int>(d));
    CompensatedSum s_re, s_im;
    double abs_sum = 0;
    if (d == 1) {
      KO_TRY(QuadValue fc, integrand_at(f, mid));
      s_re.sum = w_scale * fc.re;
      s_im.sum = w_scale * fc.im;
      abs_sum = std::fabs(w_scale) * modulus(fc.re, fc.im);
    }
    for (const TanhSinhNode& n : tanh_sinh_level(d)) {
      if (n.q <= tol) break;
      const double w = w_scale * n.cosh_t / n.cosh_u_sq;
      KO_TRY(QuadValue f1, integrand_at_inner(f, b - c * n.q, a, b));
      KO_TRY(QuadValue f2, integrand_at_inner(f, a + c * n.q, a, b));
      s_re.add(w * (f1.re + f2.re));
      s_im.add(w * (f1.im + f2.im));
      abs_sum += std::fabs(w) * (modulus(f1.re, f1.im) + modulus(f2.re, f2.im));
    }
    QuadValue rd{s_re.total(), s_im.total()};
    double abs_level = abs_sum;
    if (d > 1) {
      rd.re += r.back().re / (2 * h);
      rd.im += r.back().im / (2 * h);
      abs_level += abs_prev / (2 * h);
    }
    rd.re *= h;
    rd.im *= h;
    abs_level *= h;
    r.push_back(rd);
    abs_prev = abs_level;
    if (d >= 2) {
      err = tanh_sinh_error(r, abs_level, prec, eps);
      if (err <= eps) break;
    }
  }
  return QuadEstimate{r.back().re, r.back().im, err};
}

Result<QuadEstimate> gauss_kronrod_15(QuadFnRef g, double a, double b) {
  const double c = (a + b) * 0.5;
  const double h = (b - a) * 0.5;
  KO_TRY(QuadValue fc, g(c));
  QuadValue k{kKronrodCentreW * fc.re, kKronrodCentreW * fc.im};
  QuadValue gs{kGaussCentreW * fc.re, kGaussCentreW * fc.im};
  for (int i = 0; i < 7; ++i) {
    KO_TRY(QuadValue lo, g(node_within(c - h * kKronrodX[i], a, b)));
    KO_TRY(QuadValue hi, g(node_within(c + h * kKronrodX[i], a, b)));
    const double sre = lo.re + hi.re, sim = lo.im + hi.im;
    k.re += kKronrodW[i] * sre;
    k.im += kKronrodW[i] * sim;
    if (i % 2 == 1) {
      gs.re += kGaussW[i / 2] * sre;
      gs.im += kGaussW[i / 2] * sim;
    }
  }
  return QuadEstimate{h * k.re, h * k.im, std::fabs(h * (k.re - gs.re)) + std::fabs(h * (k.im - gs.im))};
}

Result<QuadEstimate> adaptive_gauss_kronrod(QuadFnRef g, double a, double b, double floor) {
  std::vector<GkRecord> recs;
  recs.reserve(32);
  {
    KO_TRY(QuadEstimate e, gauss_kronrod_15(g, a, b));
    recs.push_back({a, b, e});
  }
  for (int bisections = 0;;) {
    const QuadEstimate t = sum_records(recs);
    if (t.err <= std::max(1e-14 * modulus(t.re, t.im), floor)) return t;
    size_t worst = 0;
    for (size_t i = 1; i < recs.size(); ++i)
      if (ranks_at_least(recs[i].est.err, recs[worst].est.err)) worst = i;
    const GkRecord rec = recs[worst];
    recs[worst] = recs.back();
    recs.pop_back();
    const double mid = (rec.lo + rec.hi) * 0.5;
    if (rec.lo < mid && mid < rec.hi) {
      KO_TRY(QuadEstimate left, gauss_kronrod_15(g, rec.lo, mid));
      recs.push_back({rec.lo, mid, left});
      KO_TRY(QuadEstimate right, gauss_kronrod_15(g, mid, rec.hi));
      recs.push_back({mid, rec.hi, right});
      if (++bisections >= kMaxGaussKronrodBisections) return sum_records(recs);
    } else {
      KO_TRY(QuadEstimate again, gauss_kronrod_15(g, rec.lo, rec.hi));
      recs.push_back({rec.lo, rec.hi, again});
      return sum_records(recs);
    }
  }
}

Result<QuadEstimate> quad_interval(const PyObj& f, double a, double b, double floor) {
  if (a == b) return QuadEstimate{};
  if (a > b) {
    KO_TRY(QuadEstimate e, quad_interval(f, b, a, floor));
    return QuadEstimate{-e.re, -e.im, e.err};
  }
  constexpr double kInf = std::numeric_limits<double>::infinity();
  if (a == -kInf && b == kInf) {
    KO_TRY(QuadEstimate lower, quad_tail(f, 0.0, false, floor));
    KO_TRY(QuadEstimate upper, quad_tail(f, 0.0, true, floor));
    return QuadEstimate{lower.re + upper.re, lower.im + upper.im, lower.err + upper.err};
  }
  if (b == kInf) return quad_tail(f, a, true, floor);
  if (a == -kInf) return quad_tail(f, b, false, floor);
  auto g = [&](double x) { return integrand_at(f, x); };
  return adaptive_gauss_kronrod(g, a, b, floor);
}

PyResult mpmath_quad(const PyObj& f, const PyObj& points, MpKwargs kwargs) {
  KO_TRY(std::vector<double> pts, points_as_doubles(points));
  if (pts.size() < 2) return PyErr::type("quad needs at least two points");
  const PyObj* method = kwarg_lookup(kwargs, "method");
  const bool tanh_sinh = !method || (method->is(Kind::Str) && str_of(*method) == "tanh-sinh");
  const uint64_t prec = mp_get_prec();
  Status st;
  const uint64_t levels = levels_from_kwarg(kwarg_lookup(kwargs, "maxdegree"), prec, st);
  if (!st.ok()) return std::move(st).err();

  QuadEstimate total;
  for (size_t i = 0; i + 1 < pts.size(); ++i) {
    const double a = pts[i], b = pts[i + 1];
    if (a == b) continue;
    Result<QuadEstimate> piece = (!std::isfinite(a) || !std::isfinite(b) || !tanh_sinh)
                                     ? quad_interval(f, a, b)
                                     : quad_tanh_sinh(f, a, b, prec, levels);
    if (!piece.ok()) return std::move(piece).err();
    total.re += piece->re;
    total.im += piece->im;
    total.err += piece->err;
  }
  PyObj value = total.im == 0 ? PyObj::flt(total.re) : PyObj::complex(total.re, total.im);
  const PyObj* want_error = kwarg_lookup(kwargs, "error");
  if (want_error && py_truth(*want_error)) return py_tuple_new({std::move(value), PyObj::flt(total.err)});
  return value;
}

}  // namespace ko
