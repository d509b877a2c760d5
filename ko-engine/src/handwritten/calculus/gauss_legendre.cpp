// "calculus:_gl": composite 32-point Gauss-Legendre in doubles, doubling the
// panel count until two successive sums agree.
#include <algorithm>
#include <array>
#include <cmath>

#include "handwritten/calculus/calculus.h"

namespace ko::hw {

namespace {

struct GlNode {
  double x, w;
};
using GlTable = std::array<GlNode, 32>;

// Newton's iteration on P32 from the Chebyshev-like start of each node.
GlTable gl32_nodes() {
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

Result<CompositeSum> gl32_composite(const PyObj& f, double a, double b, uint64_t n, const GlTable& nodes) {
  if (!f.is(Kind::Function)) return PyErr::type("object is not callable");
  const PyCallable& fn = f.payload<FunctionObj>().fn;
  double h = (b - a) / double(n);
  Neumaier acc;
  double magnitude = 0.0;
  PyObj arg;
  for (uint64_t j = 0; j < n; ++j) {
    double lo = double(j) * h + a, hi = double(j + 1) * h + a;
    double half = (hi - lo) * 0.5, mid = (lo + hi) * 0.5;
    for (const GlNode& node : nodes) {
      arg = PyObj::flt(node.x * half + mid);
      KO_TRY(PyObj y, fn(PyArgs(&arg, 1)));
      KO_TRY(double v, py_to_float(y));
      double term = node.w * half * v;
      acc.add(term);
      magnitude += std::fabs(term);
    }
  }
  return CompositeSum{acc.value(), magnitude};
}

}  // namespace

PyResult gl32_integrate(const PyObj& f, double a, double b, uint64_t panels) {
  if (panels == 0) panels = 1;
  // 64 times the start count must stay a bounded amount of work.
  if (panels > kMaxGlPanels)
    return PyErr::value("too many panels for Gauss-Legendre integration (at most " + std::to_string(kMaxGlPanels) +
                        ")");
  const GlTable nodes = gl32_nodes();
  KO_TRY(CompositeSum prev, gl32_composite(f, a, b, panels, nodes));
  CompositeSum cur = prev;
  for (int k = 1; k <= 6; ++k) {
    KO_TRY(cur, gl32_composite(f, a, b, panels << k, nodes));
    double diff = std::fabs(cur.sum - prev.sum);
    if (diff <= std::max(std::fabs(cur.sum), 1.0) * 1e-15) break;
    double mag = std::isnan(prev.magnitude) ? cur.magnitude : std::max(prev.magnitude, cur.magnitude);
    if (diff <= mag * 0x1p-49) break;
    prev = cur;
  }
  return PyObj::flt(cur.sum);
}

PyResult hw_gl(const HwCall&, HwArgs args) { return gl32_integrate(args[0].obj, args[2].num, args[3].num, args[1].count); }

}  // namespace ko::hw
