// "calculus:_gl": the double-precision reference integral of the checks.
// 32-point Gauss-Legendre panels on nodes graded toward both ends of [a, b],
// each panel compared with its two halves, and the worst panel split until
// the estimated error is at rounding level. Equal panels alone leave the
// reference less accurate than what it checks where the integrand has an end
// singularity (sqrt(1 - x^2) on [-1, 1]), a feature hidden next to an end, or
// variation spread over a wide interval (1/x on [1, 66706]). A reference
// that cannot settle within its work says so instead of handing back a sum
// it does not trust.
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "handwritten/calculus/calculus.h"
#include "mp/mpf.h"
#include "mp/node_within.h"
#include "sym/compile.h"

namespace ko::hw {

namespace {

struct GlNode {
  double x, w;
};
using GlTable = std::array<GlNode, 32>;

// Newton's iteration on P32 from the Chebyshev-like start of each node.
GlTable gl32_nodes_computed() {
  GlTable t{};
  constexpr int n = 32;
  for (int i = 0; i < n; ++i) {
    double x = std::cos(M_PI * (i + 0.75) / (n + 0.5));
    double d = 0.0;
    for (int step = 0; step < 100; ++step) {
      double p0 = 1.0, p1 = x;
      for (int k = 2; k <= n; ++k) {
        double pk = ((2.0 * k - 1.0) * x * p1 - (k - 1.0) * p0) / k;
        p0 = p1;
        p1 = pk;
      }
      // p1 = P32, p0 = P31
      d = n * (x * p1 - p0) / (x * x - 1.0);
      double dx = p1 / d;
      x -= dx;
      if (std::fabs(dx) < 1e-16) break;
    }
    t[i] = {x, 2.0 / ((1.0 - x * x) * d * d)};
  }
  return t;
}

// The table is the same for every call and thread: built once per process.
const GlTable& gl32_nodes() {
  static const GlTable nodes = gl32_nodes_computed();
  return nodes;
}

struct CompositeSum {
  double sum;
  double magnitude;
};

// Neumaier-compensated running sum.
struct Neumaier {
  double s = 0.0, c = 0.0;
  void add(double term) {
    double t = s + term;
    if (std::isfinite(t)) {
      if (std::fabs(term) <= std::fabs(s)) c += (s - t) + term;
      else c += (term - t) + s;
    }
    s = t;
  }
  double value() const { return std::isfinite(s) ? s + c : s; }
};

// x(u) = a + (b - a) s(u) with s(u) = 3u^2 - 2u^3 maps [0, 1] onto [a, b] with
// x'(u) = 6 (b - a) u (1 - u), which vanishes at both ends: an integrand that
// behaves like a power of the distance to an end becomes a higher, smoother
// power of u. Since s(u) + s(1 - u) = 1, the half near b is formed from b, so
// that b - x keeps its digits where the integrand is most sensitive to it.
class GradedIntegrand {
 public:
  GradedIntegrand(RealFn fn, double a, double b) : fn_(fn), a_(a), b_(b), width_(b - a) {}

  // f(x(u)) x'(u).
  Result<double> at(double u) {
    const double slope = 6.0 * width_ * u * (1.0 - u);
    if (slope == 0.0) return 0.0;
    const double x = node_within(u <= 0.5 ? a_ + width_ * smooth(u) : b_ - width_ * smooth(1.0 - u), a_, b_);
    KO_TRY(double v, fn_(x));
    return v * slope;
  }

 private:
  static double smooth(double u) { return u * u * (3.0 - 2.0 * u); }
  RealFn fn_;
  double a_, b_, width_;
};

// One 32-point sum over [lo, hi] in u.
Result<CompositeSum> gl32_panel(GradedIntegrand& g, double lo, double hi, const GlTable& nodes) {
  const double half = (hi - lo) * 0.5, mid = (lo + hi) * 0.5;
  Neumaier acc;
  double magnitude = 0.0;
  for (const GlNode& node : nodes) {
    KO_TRY(double v, g.at(node.x * half + mid));
    const double term = node.w * half * v;
    acc.add(term);
    magnitude += std::fabs(term);
  }
  return CompositeSum{acc.value(), magnitude};
}

// The most that rounding to the subnormals' spacing, 2^-1074, can move a
// panel's two halves against its whole: 96 terms and sums, each off by at
// most half that spacing.
constexpr double kSubnormalTermsRounding = 48 * 0x1p-1074;

// A panel of the adaptive partition: its halves' sum, the gap to its whole
// sum (the error estimate), and the halves themselves for the next split.
struct Panel {
  double lo, hi;
  CompositeSum left, right;
  double error;
  double magnitude() const { return left.magnitude + right.magnitude; }
};

Result<Panel> panel_from_whole(GradedIntegrand& g, double lo, double hi, const CompositeSum& whole,
                               const GlTable& nodes) {
  const double mid = (lo + hi) * 0.5;
  KO_TRY(CompositeSum left, gl32_panel(g, lo, mid, nodes));
  KO_TRY(CompositeSum right, gl32_panel(g, mid, hi, nodes));
  double error = std::fabs(left.sum + right.sum - whole.sum);
  if (std::isnan(error)) error = INFINITY;
  // A gap at the rounding of the panel's own terms is not an error that
  // splitting could reduce: relative to their size, or, for terms below the
  // normal doubles, the subnormals' own spacing, which no split refines.
  if (error <= std::max((left.magnitude + right.magnitude) * 0x1p-50, kSubnormalTermsRounding)) error = 0.0;
  return Panel{lo, hi, left, right, error};
}

bool larger_error(const Panel& p, const Panel& q) { return p.error < q.error; }

struct Totals {
  double sum, magnitude, error;
  double error_rss = 0;  // the root of the sum of squared gaps; fresh totals only
};

Totals totals_of(const std::vector<Panel>& panels) {
  Neumaier sum;
  double magnitude = 0.0, error = 0.0, largest = 0.0;
  for (const Panel& p : panels) {
    sum.add(p.left.sum);
    sum.add(p.right.sum);
    magnitude += p.magnitude();
    error += p.error;
    largest = std::max(largest, p.error);
  }
  double squares = 0.0;  // scaled by the largest gap, which cannot overflow
  if (largest > 0 && std::isfinite(largest))
    for (const Panel& p : panels) squares += (p.error / largest) * (p.error / largest);
  return {sum.value(), magnitude, error, largest * std::sqrt(squares)};
}

// The scale every user of the reference compares on: max(1, |I|).
double check_scale(const Totals& t) { return std::max(std::fabs(t.sum), 1.0); }

// Settled: the estimated error is at rounding level.
bool settled_tight(const Totals& t) {
  return t.error <= std::max(std::fabs(t.sum) * 1e-15, t.magnitude * 0x1p-49);
}

// Below this error only the last digits are being polished, and the rounding
// of the abscissae themselves (sin near 1e4 carries 1e-12 of it) can stop
// further splitting from helping.
bool polishing(const Totals& t) { return t.error <= std::max(check_scale(t) * 1e-10, t.magnitude * 0x1p-40); }

// Trusted after the work that helped: ten times below the smallest
// difference a check tells apart. Once splitting has stopped helping, the
// gaps left are rounding noise of independent panels, which adds up as the
// root of their sum of squares.
bool settled_loose(const Totals& t, bool stagnated) {
  const double error = stagnated ? t.error_rss : t.error;
  return error <= std::max(check_scale(t) * 1e-10, t.magnitude * 0x1p-47);
}

// Replaces the worst panel by its two halves, keeping the running totals.
Result<bool> split_worst(GradedIntegrand& g, std::vector<Panel>& heap, Totals& t, const GlTable& nodes) {
  std::pop_heap(heap.begin(), heap.end(), larger_error);
  const Panel worst = heap.back();
  const double mid = (worst.lo + worst.hi) * 0.5;
  if (!(worst.lo < mid && mid < worst.hi)) {  // too narrow to improve
    std::push_heap(heap.begin(), heap.end(), larger_error);
    return false;
  }
  KO_TRY(Panel left, panel_from_whole(g, worst.lo, mid, worst.left, nodes));
  KO_TRY(Panel right, panel_from_whole(g, mid, worst.hi, worst.right, nodes));
  t.sum += (left.left.sum + left.right.sum + right.left.sum + right.right.sum) - (worst.left.sum + worst.right.sum);
  t.magnitude += left.magnitude() + right.magnitude() - worst.magnitude();
  t.error += left.error + right.error - worst.error;
  heap.back() = left;
  std::push_heap(heap.begin(), heap.end(), larger_error);
  heap.push_back(right);
  std::push_heap(heap.begin(), heap.end(), larger_error);
  return true;
}

Result<GlIntegral> graded_adaptive(RealFn fn, double a, double b, uint64_t n, const GlTable& nodes) {
  GradedIntegrand g(fn, a, b);
  std::vector<Panel> heap;
  for (uint64_t j = 0; j < n; ++j) {
    const double lo = double(j) / double(n), hi = double(j + 1) / double(n);
    KO_TRY(CompositeSum whole, gl32_panel(g, lo, hi, nodes));
    KO_TRY(Panel p, panel_from_whole(g, lo, hi, whole, nodes));
    heap.push_back(p);
  }
  std::make_heap(heap.begin(), heap.end(), larger_error);
  // The running totals steer the splitting; the verdict is taken on totals
  // summed afresh, free of the drift of the running ones.
  Totals t = totals_of(heap);
  // While polishing, the error must halve each time the panels double.
  size_t checkpoint_panels = 0;
  double checkpoint_error = 0;
  bool stagnated = false;
  for (int split = 0; split < kGlMaxSplits && std::isfinite(t.sum) && !settled_tight(t); ++split) {
    if (polishing(t)) {
      if (checkpoint_panels == 0) {
        checkpoint_panels = heap.size();
        checkpoint_error = t.error;
      } else if (heap.size() >= 2 * checkpoint_panels) {
        if (t.error > checkpoint_error * 0.5) {
          stagnated = true;
          break;
        }
        checkpoint_panels = heap.size();
        checkpoint_error = t.error;
      }
    }
    KO_TRY(bool split_done, split_worst(g, heap, t, nodes));
    if (!split_done) break;
    if (split % 256 == 255) t = totals_of(heap);
  }
  t = totals_of(heap);
  if (!std::isfinite(t.sum) || !settled_loose(t, stagnated)) return err_unverified();
  return GlIntegral{t.sum, t.magnitude};
}

}  // namespace

PyErr err_unverified() { return PyErr::value(std::string(kUnverifiedText)); }

PyErr err_unverified_at_point() { return PyErr::value(std::string(kUnverifiedAtPointText)); }

PyErr err_unverified_placement() { return PyErr::value(std::string(kUnverifiedPlacementText)); }

PyErr err_unverified_iterates() { return PyErr::value(std::string(kUnverifiedIteratesText)); }

bool is_unverified(const PyErr& e) {
  return e.kind == ErrKind::Value &&
         (e.msg == kUnverifiedText || e.msg == kUnverifiedAtPointText || e.msg == kUnverifiedPlacementText ||
          e.msg == kUnverifiedIteratesText);
}

Result<GlIntegral> gl32_integrate_sized(RealFn f, double a, double b, uint64_t panels) {
  if (panels == 0) panels = 1;
  if (panels > kMaxGlPanels)
    return PyErr::value("too many panels for Gauss-Legendre integration (at most " + std::to_string(kMaxGlPanels) +
                        ")");
  if (a == b) return GlIntegral{0.0, 0.0};
  return graded_adaptive(f, a, b, panels, gl32_nodes());
}

Result<double> gl32_integrate_f64(RealFn f, double a, double b, uint64_t panels) {
  KO_TRY(GlIntegral r, gl32_integrate_sized(f, a, b, panels));
  return r.sum;
}

PyResult gl32_integrate(const PyObj& f, double a, double b, uint64_t panels) {
  if (panels <= kMaxGlPanels && !f.is(Kind::Function)) return PyErr::type("object is not callable");
  // A compiled integrand is evaluated in doubles directly, without a value
  // per point: the same numbers and errors as calling it.
  if (std::optional<sym::CompiledF64> compiled = sym::CompiledF64::of(f)) {
    KO_TRY(double sum, gl32_integrate_f64(*compiled, a, b, panels));
    return PyObj::flt(sum);
  }
  // One compiled for big floats, called above double precision, is evaluated
  // at the point as its Function value would take it (exactly, at 64 bits or
  // more) and read back as a double.
  if (std::optional<sym::CompiledMp> compiled = sym::CompiledMp::of(f)) {
    BigFloat arg(std::max<uint64_t>(mp_get_prec(), 64));
    auto at = [&](double x) -> Result<double> {
      mpfr_set_d(arg.get(), x, MPFR_RNDN);
      KO_TRY(BigFloat y, (*compiled)(std::span<const BigFloat>(&arg, 1)));
      return mpf_to_f64(y);
    };
    KO_TRY(double sum, gl32_integrate_f64(at, a, b, panels));
    return PyObj::flt(sum);
  }
  const PyCallable* fn = f.is(Kind::Function) ? &f.payload<FunctionObj>().fn : nullptr;
  PyObj arg;
  auto at = [&](double x) -> Result<double> {
    arg = PyObj::flt(x);
    KO_TRY(PyObj y, (*fn)(PyArgs(&arg, 1)));
    return py_to_float(y);
  };
  KO_TRY(double sum, gl32_integrate_f64(at, a, b, panels));
  return PyObj::flt(sum);
}

PyResult hw_gl(const HwCall&, HwArgs args) { return gl32_integrate(args[0].obj, args[2].num, args[3].num, args[1].count); }

}  // namespace ko::hw
