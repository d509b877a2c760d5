// Sweep ranges, sample values and their solving order (see sweep_values.h).
#include "figures/sweep_values.h"

#include <algorithm>
#include <cmath>
#include <deque>

namespace ko::figures {

namespace {

// Whether `xs` holds v within 1e-12 relative.
bool holds_value(const std::vector<double>& xs, double v) {
  double tol = std::max(std::fabs(v), 1e-300) * 1e-12;
  for (double x : xs)
    if (std::fabs(x - v) <= tol) return true;
  return false;
}

std::vector<double> stepped_samples(const SampleAxis& axis, size_t count) {
  auto [low, high] = figures_sweep_range(axis);
  double s = *axis.step;
  long h = count <= 1 ? 1 : count < 16 ? static_cast<long>(count / 2) : 8;
  std::vector<double> out;
  for (long k = -h; k <= h; ++k) {
    double x = axis.value + static_cast<double>(k) * s;
    if (low <= x && x <= high) out.push_back(x);
  }
  return out;
}

std::vector<double> integer_samples(const SampleAxis& axis, size_t count) {
  auto [low, high] = figures_sweep_range(axis);
  double span = high - low;
  // Whole values from low: at most `count` of them, spread by a whole step.
  double m = !(span >= 0) ? 1 : span >= 1.8e19 ? 1.8e19 : std::floor(span) + 1;
  double step = std::max(std::ceil(m / static_cast<double>(count)), 1.0);
  std::vector<double> out;
  for (double k = 0; k * step < m; k += 1) out.push_back(low + k * step);
  return out;
}

}  // namespace

std::pair<double, double> figures_sweep_range(const SampleAxis& axis) {
  double v = axis.value;
  double low, high;
  if (axis.step) {
    low = v - 8 * *axis.step, high = v + 8 * *axis.step;
  } else if (axis.multiplicative && v > 0) {
    low = v / 10, high = v * 10;
  } else if (axis.wide) {
    double d = v == 0 ? 3 : 2 * std::fabs(v);
    low = v - d, high = v + d;
  } else if (axis.integer && v >= 10) {
    low = v - 20, high = v + 20;
  } else if (axis.integer) {
    double d = std::max(std::ceil(0.75 * std::fabs(v)), 4.0);
    low = v >= 0 && v - d <= 0 ? 0 : v - d;
    high = v + d;
  } else if (v != 0) {
    low = std::min(1.75 * v, 0.25 * v), high = std::max(1.75 * v, 0.25 * v);
  } else {
    low = -1, high = 1;
  }
  if (axis.min) low = std::max(low, *axis.min);
  if (axis.max) high = std::min(high, *axis.max);
  if (!(low < high)) high = low + (axis.integer ? 4 : 1);
  return {low, high};
}

std::vector<double> figures_sweep_samples(const SampleAxis& axis, size_t count) {
  std::vector<double> xs;
  if (axis.sample_values) {
    for (double x : *axis.sample_values)
      if (std::isfinite(x) && xs.size() < 64) xs.push_back(x);
  } else if (axis.step) {
    xs = stepped_samples(axis, count);
  } else if (axis.integer) {
    xs = integer_samples(axis, count);
  } else {
    auto [low, high] = figures_sweep_range(axis);
    double last = static_cast<double>(count > 1 ? count - 1 : 1);
    bool geometric = axis.multiplicative && low > 0;
    for (size_t i = 0; i < count; ++i) {
      double t = static_cast<double>(i) / last;
      xs.push_back(geometric ? low * std::pow(high / low, t) : low + static_cast<double>(i) * (high - low) / last);
    }
  }
  if (!holds_value(xs, axis.value)) {
    xs.push_back(axis.value);
    std::stable_sort(xs.begin(), xs.end());
  }
  return xs;
}

std::vector<size_t> figures_bisection_order(size_t n) {
  std::vector<size_t> out;
  if (n == 0) return out;
  out.reserve(n);
  out.push_back(0);
  if (n == 1) return out;
  out.push_back(n - 1);
  std::deque<std::pair<size_t, size_t>> queue{{0, n - 1}};
  while (!queue.empty()) {
    auto [a, b] = queue.front();
    queue.pop_front();
    size_t m = (a + b) / 2;
    if (m == a || m == b) continue;
    out.push_back(m);
    queue.emplace_back(a, m);
    queue.emplace_back(m, b);
  }
  return out;
}

}  // namespace ko::figures
