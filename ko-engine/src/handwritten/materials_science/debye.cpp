// The module `materials_science`: the molar heat capacity of the Debye model,
//   Cv = 9 R (T / theta_D)^3 * integral from 0 to theta_D / T of t^4 e^t / (e^t - 1)^2 dt,
// by a composite 20-point Gauss-Legendre rule in doubles.
#include <array>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

#include "handwritten/differential_equations/diffeq.h"
#include "handwritten/registry.h"

namespace ko::hw {

namespace {

constexpr double kNineR = 74.83016356337916;
constexpr double kThreeR = 24.94338785445972;
// Above this ratio theta_D / T the T^3 law is the right tool; below the
// smaller one the integrand's cancellation leaves nothing reliable.
constexpr double kMaxRatio = 300.0;
constexpr double kMinRatio = 3.371339845587423e-05;
constexpr int kNodes = 20;

using NodeTable = std::array<std::pair<double, double>, kNodes>;

// Nodes and weights of the 20-point rule on [-1, 1] by Newton's method on
// the Legendre polynomial P20, largest node first.
NodeTable legendre20() {
  NodeTable table{};
  for (int i = 0; i < kNodes / 2; ++i) {
    double x = std::cos(std::numbers::pi * (i + 0.75) / (kNodes + 0.5));
    double d = 0.0;
    for (int step = 0; step < 100; ++step) {
      double p_prev = 1.0, p = x;
      for (int k = 2; k <= kNodes; ++k) {
        const double next = ((2.0 * k - 1.0) * x * p - (k - 1.0) * p_prev) / k;
        p_prev = p;
        p = next;
      }
      d = kNodes * (x * p - p_prev) / (x * x - 1.0);
      const double delta = p / d;
      x -= delta;
      if (std::fabs(delta) <= 1e-16) break;
    }
    const double w = 2.0 / ((1.0 - x * x) * d * d);
    table[size_t(i)] = {x, w};
    table[size_t(kNodes - 1 - i)] = {-x, w};
  }
  return table;
}

// t^4 e^t / (e^t - 1)^2, written so that it stays finite for large t.
double integrand(double t) {
  const double em = std::expm1(-t);
  return std::pow(t, 4.0) * std::exp(-t) / (em * em);
}

double debye_integral(double x) {
  const NodeTable table = legendre20();
  const double panels = std::max(std::ceil(x), 1.0);
  const double h = x / panels;
  double integral = 0.0;
  for (double j = panels; j >= 1.0; j -= 1.0) {
    const double lower = (j - 1.0) * h;
    const double upper = j == panels ? x : j * h;
    const double half = (upper - lower) / 2.0;
    const double mid = (upper + lower) / 2.0;
    double sum = -0.0;
    for (const auto& [node, w] : table) sum += w * integrand(node * half + mid);
    integral += half * sum;
  }
  return integral;
}

// Numbers as doubles; texts, None and other kinds as NaN, which the
// positivity test then refuses.
Result<double> temperature_of(const PyObj& v) {
  switch (v.kind()) {
    case Kind::Int:
    case Kind::BigInt:
    case Kind::Float: return py_to_float(v);
    case Kind::Bool: return v.as_bool() ? 1.0 : 0.0;
    default: return NAN;
  }
}

Result<double> positive_temperature(const PyObj& v, const char* what) {
  KO_TRY(double d, temperature_of(v));
  if (!(d > 0.0) || !std::isfinite(d)) return PyErr::value(std::string(what) + " must be a positive number");
  return d;
}

PyResult debye_heat_capacity(const PyObj& theta_value, const PyObj& t_value) {
  KO_TRY(double theta, positive_temperature(theta_value, "the Debye temperature"));
  KO_TRY(double t, positive_temperature(t_value, "the temperature"));
  const double x = theta / t;
  if (x > kMaxRatio) return PyErr::value("T is below theta_D/300: use the low-temperature T^3 law");
  if (x < kMinRatio) return PyErr::zero_division();
  const double cv = debye_integral(x) * (std::pow(t / theta, 3.0) * kNineR);
  std::vector<std::pair<PyObj, PyObj>> pairs;
  pairs.emplace_back(py_str_new("Cv"), PyObj::flt(round12(cv)));
  pairs.emplace_back(py_str_new("Cv_over_3R"), PyObj::flt(round12(cv / kThreeR)));
  return py_dict_new(std::move(pairs));
}

PyResult hw_debye_heat_capacity(const HwCall&, HwArgs args) { return debye_heat_capacity(args[0].obj, args[1].obj); }

const HwRow kMaterialsRows[] = {
    {"debye_heat_capacity",
     hw_debye_heat_capacity,
     {{"theta_D", 0, HwFetch::PositionalOrNone, HwConv::Value}, {"T", 1, HwFetch::PositionalOrNone, HwConv::Value}}},
};

}  // namespace

const HwModule& hw_module_materials_science() {
  static const HwModule module{"materials_science", kMaterialsRows, nullptr};
  return module;
}

}  // namespace ko::hw
