// The probe of digits_probe.h: a few points of the box, each value in doubles
// against the same value settled in balls.
#include "procedures/multivariable/digits_probe.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "procedures/numerical/cubature.h"
#include "procedures/steps.h"
#include "py/containers.h"
#include "py/numeric.h"
#include "py/ops.h"

namespace ko::calculus {

namespace {

// Below 2^-1048 a double holds fewer than 27 bits of a value: the
// subnormals are 2^-1074 apart.
constexpr double kSubnormalScale = 0x1p-1048;

// The centre, then the points a quarter in from each corner.
std::vector<std::vector<double>> probe_points(const std::vector<std::pair<double, double>>& sides) {
  const size_t n = sides.size();
  std::vector<std::vector<double>> out;
  std::vector<double> centre;
  for (const auto& [lo, hi] : sides) centre.push_back(lo + (hi - lo) / 2);
  out.push_back(centre);
  for (size_t corner = 0; corner < (size_t{1} << n); ++corner) {
    std::vector<double> p;
    for (size_t i = 0; i < n; ++i) {
      const auto& [lo, hi] = sides[i];
      p.push_back((corner >> i & 1) ? hi - (hi - lo) / 4 : lo + (hi - lo) / 4);
    }
    out.push_back(std::move(p));
  }
  return out;
}

}  // namespace

Status require_digits_in_doubles(const PyObj& e, const PyObj& names, const std::vector<std::pair<double, double>>& sides,
                                 std::string_view where) {
  KO_TRY(PyObj F, compile_double(e, names));
  double largest = 0, worst = 0;
  for (const std::vector<double>& p : probe_points(sides)) {
    std::vector<PyObj> args;
    for (double v : p) args.push_back(PyObj::flt(v));
    const PyObj point = py_tuple_new(args);
    const std::optional<double> settled = steps::settled_value_at(e, names, point);
    // A value that a double holds with fewer than 27 bits for its smallness
    // alone (e^x x^2 near -760) lost them to the subnormals, not to
    // cancellation: the rules' sums below 2^-900 run again in big floats.
    if (!settled || !std::isfinite(*settled) || std::fabs(*settled) < kSubnormalScale) continue;
    PyResult in_doubles = py_call(F, PyArgs(args.data(), args.size()));
    Result<double> d = in_doubles.ok() ? py_to_float(*in_doubles) : Result<double>(in_doubles.err());
    if (!d.ok() || !std::isfinite(*d)) continue;
    largest = std::max(largest, std::fabs(*settled));
    worst = std::max(worst, std::fabs(*d - *settled));
  }
  if (worst > std::ldexp(largest, -26))
    return PyErr::value("the integrand loses its digits to cancellation in double precision on the " + std::string(where));
  return {};
}

}  // namespace ko::calculus
