// The integrand compiled with the bits its cancellation takes, and the probe
// of digits_probe.h: a few points of the box, each value so compiled against
// the same value settled in balls.
#include "procedures/multivariable/digits_probe.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "handwritten/calculus/calculus.h"
#include "mp/mpf.h"
#include "procedures/helpers.h"
#include "procedures/integrals/gl_check.h"
#include "procedures/multivariable/wide_rules.h"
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
constexpr uint64_t kDoubleBits = 53;

// Values already taken, by their point: the rules of f, |f| and f^2 at one
// order meet the same nodes, each value of which costs a big-float
// evaluation here.
using TakenValues = std::map<std::vector<double>, double>;

// The point of Float arguments as doubles; nothing for any other argument.
std::optional<std::vector<double>> point_of(PyArgs args) {
  std::vector<double> point;
  for (const PyObj& a : args) {
    if (!a.is(Kind::Float)) return std::nullopt;
    point.push_back(a.as_float());
  }
  return point;
}

// e compiled for big floats at `bits` (its constants rounded there too),
// each value taken at those bits and handed back as its nearest double.
PyResult compiled_rounded_to_doubles(const PyObj& e, const PyObj& names, uint64_t bits) {
  PyObj F;
  {
    MpPrecGuard prec;
    mp_set_prec(bits);
    KO_TRY(F, steps::hw("calculus:_compile", {e, names}));
  }
  auto taken = std::make_shared<TakenValues>();
  return py_function_new([F = std::move(F), bits, taken](PyArgs args) -> PyResult {
    const std::optional<std::vector<double>> point = point_of(args);
    if (point)
      if (auto it = taken->find(*point); it != taken->end()) return PyObj::flt(it->second);
    MpPrecGuard prec;
    mp_set_prec(bits);
    KO_TRY(PyObj v, py_call(F, args));
    KO_TRY(PyObj d, py_float(v));
    if (point && d.is(Kind::Float)) taken->emplace(std::move(*point), d.as_float());
    return d;
  });
}

// The key of a point of numbers at the working precision in force: that
// precision and each number's exact digits in base 16; nothing for any
// other argument.
std::optional<std::string> point_key(PyArgs args) {
  std::string key = std::to_string(mp_get_prec());
  for (const PyObj& a : args) {
    std::optional<BigFloat> b = to_bigfloat(a);
    if (!b) return std::nullopt;
    mpfr_exp_t exponent = 0;
    char* digits = mpfr_get_str(nullptr, &exponent, 16, 0, b->get(), MPFR_RNDN);
    if (!digits) return std::nullopt;
    key += ' ';
    key += digits;
    key += '@';
    key += std::to_string(exponent);
    mpfr_free_str(digits);
  }
  return key;
}

// The most values remembering_values keeps: the nodes of the orders 24, 40
// and 64 of a product rule, past which the rules are subdivided and meet
// their nodes fewer times.
constexpr size_t kValuesKept = 8192;

// F remembering its values by their point (point_key): in big floats the
// rules of f, |f| and f^2 at one order meet the same nodes too, and an
// integrand that cancels takes each value at thousands of bits.
PyObj remembering_values(PyObj F) {
  auto taken = std::make_shared<std::map<std::string, PyObj>>();
  return py_function_new([F = std::move(F), taken](PyArgs args) -> PyResult {
    const std::optional<std::string> key = point_key(args);
    if (key)
      if (auto it = taken->find(*key); it != taken->end()) return it->second;
    KO_TRY(PyObj v, py_call(F, args));
    if (key && taken->size() < kValuesKept) taken->emplace(*key, v);
    return v;
  });
}


// A probe already made: its integrand, names and first points, whether it
// might go deep, and the bits it found. A request probes the same
// integrand over the same box in its procedure (the test of its digits,
// then its rules) and again in its check, each probe a few balls per
// point.
struct ProbeMade {
  PyObj e, names;
  std::vector<std::vector<double>> points;
  bool deep = false;
  uint64_t lost = 0;
  bool out_of_reach = false;
};

// The probes this thread made last, the latest first.
std::vector<ProbeMade>& probes_made() {
  static thread_local std::vector<ProbeMade> made;
  return made;
}

constexpr size_t kProbesKept = 4;

// The probe of e (cancelled_bits_at) at the points of `points`, made once
// for each integrand and box among the last few. Where every point of the
// simple set tells only a 0, they all lie where the integrand vanishes, not
// where it cancels (sin(pi x)^2 + sin(pi y)^2 over [0, 4]^2 is a multiple
// of pi's rounding at each): the offset set joins them, and where those
// tell only a 0 too, within a DeepProbeScope the balls go on to
// kDeepProbeBits.
Result<ProbeMade> probe_at(const PyObj& e, const PyObj& names, ProbePointsFn points_of) {
  KO_TRY(std::vector<std::vector<double>> points, points_of(ProbeSet::Simple));
  const bool deep = deep_probes_in_scope();
  std::vector<ProbeMade>& made = probes_made();
  for (const ProbeMade& m : made)
    if (m.points == points && m.deep == deep && py_eq(m.names, names) && py_eq(m.e, e)) return m;
  KO_TRY(std::vector<std::string> strings, hw::names_from_value(names));
  ProbeMade probe{e, names, points, deep};
  KO_TRY(probe.lost, cancelled_bits_at(e, strings, points, &probe.out_of_reach));
  if (probe.out_of_reach) {
    KO_TRY(std::vector<std::vector<double>> offset, points_of(ProbeSet::Offset));
    std::vector<std::vector<double>> both = points;
    both.insert(both.end(), offset.begin(), offset.end());
    KO_TRY(probe.lost, cancelled_bits_at(e, strings, both, &probe.out_of_reach));
    if (probe.out_of_reach && deep) {
      KO_TRY(probe.lost, cancelled_bits_at(e, strings, both, &probe.out_of_reach, kDeepProbeBits));
    }
  }
  made.insert(made.begin(), std::move(probe));
  if (made.size() > kProbesKept) made.pop_back();
  return made.front();
}

// The bits past the working precision that e's values take at the probe's
// points: nothing where it loses no more than kDoublesLostBits. Where no
// point tells its loss for a loss past the probe's reach (cos(x y) - 1
// where x y is 1e-3000, its value 5e-6001 against terms of 1), no precision
// the rules may take is known to hold e's digits: refused in the
// settling's words (hw::err_cancels_too_far), not integrated as its
// rounding.
Result<ExtraBits> extra_bits_at(const PyObj& e, const PyObj& names, ProbePointsFn points) {
  KO_TRY(ProbeMade probe, probe_at(e, names, points));
  if (probe.out_of_reach) return hw::err_cancels_too_far();
  if (probe.lost <= kDoublesLostBits) return ExtraBits();
  return ExtraBits(probe.lost + kLostBitsMargin);
}

// The probe's points over the box of `sides`.
Result<ExtraBits> extra_bits_over(const PyObj& e, const PyObj& names,
                                  const std::vector<std::pair<double, double>>& sides) {
  return extra_bits_at(e, names, [&](ProbeSet set) -> Result<std::vector<std::vector<double>>> {
    return probe_points(sides, set);
  });
}

}  // namespace

namespace {

// Fractions of a side that no simple fraction is near, along each axis its
// own, so that no point of the offset set lies on a diagonal of a square
// or a cube (where g(x) - g(y) is 0): the middle's, and the one a corner's
// point stands in from the side's lower end.
constexpr double kOffsetMiddle[] = {0.5590169943749474, 0.4472135954999579, 0.5257311121191336};
constexpr double kOffsetCorner[] = {0.2763932022500210, 0.3090169943749474, 0.2236067977499790};

}  // namespace

std::vector<std::vector<double>> probe_points(const std::vector<std::pair<double, double>>& sides, ProbeSet set) {
  const size_t n = sides.size();
  const bool offset = set == ProbeSet::Offset && n <= std::size(kOffsetCorner);
  auto middle = [&](size_t i) { return offset ? kOffsetMiddle[i] : 0.5; };
  auto corner = [&](size_t i) { return offset ? kOffsetCorner[i] : 0.25; };
  std::vector<std::vector<double>> out;
  std::vector<double> centre;
  for (size_t i = 0; i < n; ++i) {
    const auto& [lo, hi] = sides[i];
    centre.push_back(lo + (hi - lo) * middle(i));
  }
  out.push_back(centre);
  for (size_t corner_bits = 0; corner_bits < (size_t{1} << n); ++corner_bits) {
    std::vector<double> p;
    for (size_t i = 0; i < n; ++i) {
      const auto& [lo, hi] = sides[i];
      p.push_back((corner_bits >> i & 1) ? hi - (hi - lo) * corner(i) : lo + (hi - lo) * corner(i));
    }
    out.push_back(std::move(p));
  }
  return out;
}

Result<ExtraBits> bits_for_digits_at(const PyObj& e, const PyObj& names, ProbePointsFn points) {
  return extra_bits_at(e, names, points);
}

Result<ExtraBits> bits_for_digits(const PyObj& e, const PyObj& names, const std::vector<PyObj>& bounds) {
  KO_TRY(auto sides, sides_of(bounds));
  return extra_bits_over(e, names, sides);
}

Result<bool> holds_its_digits(const PyObj& e, const PyObj& names, const std::vector<PyObj>& bounds) {
  KO_TRY(auto sides, sides_of(bounds));
  KO_TRY(ProbeMade probe, probe_at(e, names, [&](ProbeSet set) -> Result<std::vector<std::vector<double>>> {
    return probe_points(sides, set);
  }));
  return !probe.out_of_reach && probe.lost <= kHeldLostBits;
}

Result<bool> holds_its_digits_at(const PyObj& e, const PyObj& names, const std::vector<std::vector<double>>& points) {
  KO_TRY(ProbeMade probe, probe_at(e, names, [&](ProbeSet) -> Result<std::vector<std::vector<double>>> {
    return points;
  }));
  return !probe.out_of_reach && probe.lost <= kHeldLostBits;
}

Result<bool> holds_its_digits_weighed(const PyObj& e, const PyObj& names,
                                      const std::vector<std::vector<double>>& points, double size) {
  KO_TRY(std::vector<std::string> strings, hw::names_from_value(names));
  bool out_of_reach = false;
  const double least = size > 0 && std::isfinite(size) ? std::log2(size) : -INFINITY;
  KO_TRY(uint64_t lost, cancelled_bits_at(e, strings, points, &out_of_reach, kProbeReachBits, least));
  return !out_of_reach && lost <= kHeldLostBits;
}

PyResult compile_with_bits(const PyObj& e, const PyObj& names, ExtraBits extra) {
  if (!extra) return compile_double(e, names);
  return compiled_rounded_to_doubles(e, names, kDoubleBits + *extra);
}

PyResult compile_wide_with_bits(const PyObj& e, const PyObj& names, ExtraBits extra) {
  if (!extra) return compile_wide(e, names);
  PyObj F;
  {
    MpPrecGuard prec;
    KO_CHECK(prec.enter("workdps", PyObj::integer(kWideDigits)));
    mp_set_prec(mp_get_prec() + *extra);
    KO_TRY(F, compile_wide(e, names));
  }
  return remembering_values(with_added_bits(std::move(F), *extra));
}

PyResult compile_holding_digits(const PyObj& e, const PyObj& names, const std::vector<PyObj>& bounds) {
  KO_TRY(ExtraBits extra, bits_for_digits(e, names, bounds));
  return compile_with_bits(e, names, extra);
}

Result<std::vector<std::pair<double, double>>> sides_of(const std::vector<PyObj>& bounds) {
  std::vector<std::pair<double, double>> sides;
  for (size_t i = 0; i + 1 < bounds.size(); i += 2) {
    KO_TRY(double lo, py_to_float(bounds[i]));
    KO_TRY(double hi, py_to_float(bounds[i + 1]));
    sides.emplace_back(lo, hi);
  }
  return sides;
}

Result<CompiledForDoubles> compile_for_doubles(const PyObj& e, const PyObj& names, const std::vector<PyObj>& bounds) {
  KO_TRY(ExtraBits extra, bits_for_digits(e, names, bounds));
  CompiledForDoubles compiled;
  KO_TRY(compiled.F, compile_with_bits(e, names, extra));
  if (extra) {
    KO_TRY(auto sides, sides_of(bounds));
    KO_TRY(PyObj plain, compile_double(e, names));
    KO_TRY(compiled.underflows, near_the_bottom_at_probe(compiled.F, sides, plain));
  }
  return compiled;
}

PyResult compile_wide_holding_digits(const PyObj& e, const PyObj& names, const std::vector<PyObj>& bounds) {
  KO_TRY(ExtraBits extra, bits_for_digits(e, names, bounds));
  return compile_wide_with_bits(e, names, extra);
}

Status require_digits_in_doubles(const PyObj& e, const PyObj& names, const std::vector<std::pair<double, double>>& sides,
                                 std::string_view where) {
  const std::vector<std::vector<double>> points = probe_points(sides);
  KO_TRY(ExtraBits extra, extra_bits_over(e, names, sides));
  KO_TRY(PyObj F, compile_with_bits(e, names, extra));
  double largest = 0, worst = 0;
  for (const std::vector<double>& p : points) {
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
