// call_mpmath: the by-name table of the mpmath functions. Most names work in
// doubles at every precision; the one-argument elementary functions, mpf,
// fsum, diff and polyroots follow the working precision.
#include "mp/mpmath_dispatch.h"

#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "mp/gammainc.h"
#include "mp/mp_sums.h"
#include "mp/mp_taylor.h"
#include "mp/mpf.h"
#include "mp/mpf_elementary.h"
#include "mp/polyroots.h"
#include "mp/quad.h"
#include "py/containers.h"
#include "py/numeric.h"
#include "py/ops.h"
#include "py/pymath.h"

namespace ko {

Result<uint64_t> mp_count(const PyObj& v) {
  KO_TRY(double d, py_to_float(v));
  return u64_from_double(d);
}

bool mp_prec_above_double() { return mp_get_prec() > 53; }

PyObj linspace_values(double a, double b, uint64_t n) {
  std::vector<PyObj> xs;
  xs.reserve(n);
  const double span = b - a, last = static_cast<double>(n) - 1;
  for (uint64_t i = 0; i < n; ++i) xs.push_back(PyObj::flt((static_cast<double>(i) * span) / last + a));
  return py_list_new(std::move(xs));
}

namespace {

// One call: the name as called (without the module prefix), its positional
// arguments and its keywords.
struct Call {
  std::string_view name;
  PyArgs args;
  MpKwargs kwargs;
};

PyErr err_missing(std::string_view name) { return PyErr::type(std::string(name) + "() missing an argument"); }
PyErr err_mpmath(std::string_view what) { return PyErr::unsupported("mpmath." + std::string(what)); }

// Positional argument i converted to a double; Type "<name>() missing an
// argument" when it was not given.
Result<double> float_arg(const Call& c, size_t i) {
  if (i >= c.args.size()) return err_missing(c.name);
  return py_to_float(c.args[i]);
}

Status need_args(const Call& c, size_t count) {
  if (c.args.size() < count) return err_missing(c.name);
  return {};
}

// ---- Elementary functions in doubles ----------------------------------------------

PyResult elementary_f64(const Call& c) {
  const PyObj& arg = c.args[0];
  const std::string_view name = c.name;
  if (arg.is(Kind::Complex)) return call_cmath(name == "ln" ? "log" : name, PyArgs(&arg, 1));
  KO_TRY(double x, py_to_float(arg));
  const PyObj fx = PyObj::flt(x);
  if (name == "ln" || name == "log") {
    if (x < 0) return call_cmath("log", PyArgs(&fx, 1));
    if (x == 0) return PyObj::flt(-HUGE_VAL);
    return call_math("log", fx);
  }
  if (name == "sqrt") {
    if (x < 0) return call_cmath("sqrt", PyArgs(&fx, 1));
    return call_math("sqrt", fx);
  }
  if (name == "asin" || name == "acos") {
    if (std::fabs(x) > 1) return call_cmath(name, PyArgs(&fx, 1));
    return call_math(name, fx);
  }
  if (name == "fabs") return PyObj::flt(std::fabs(x));
  if (name == "ceil") return PyObj::flt(std::ceil(x));
  if (name == "floor") return PyObj::flt(std::floor(x));
  return call_math(name, fx);
}

PyResult reciprocal_trig(const Call& c) {
  KO_TRY(double x, py_to_float(c.args[0]));
  const double s = std::sin(x), co = std::cos(x);
  const double num = c.name == "cot" ? co : 1.0;
  const double den = c.name == "sec" ? co : s;
  if (den == 0) return PyErr::zero_division();
  return PyObj::flt(num / den);
}

PyResult error_function(const Call& c) {
  KO_TRY(double x, py_to_float(c.args[0]));
  return PyObj::flt(c.name == "erf" ? std::erf(x) : std::erfc(x));
}

PyResult gamma_fn(const Call& c) {
  KO_TRY(double x, py_to_float(c.args[0]));
  const bool factorial = c.name == "factorial";
  auto g = math::gamma(factorial ? x + 1 : x);
  if (!g.ok()) return factorial ? factorial_error() : gamma_error();
  return PyObj::flt(*g);
}

// ---- Special functions -----------------------------------------------------------

PyResult beta_fn(const Call& c) {
  KO_TRY(double x, py_to_float(c.args[0]));
  KO_TRY(double y, float_arg(c, 1));
  return mpmath_beta(x, y);
}

PyResult zeta_fn(const Call& c) {
  KO_TRY(double s, py_to_float(c.args[0]));
  return mpmath_zeta(s);
}

// Orders beyond this are refused rather than computed by a long recurrence.
constexpr double kMaxBesselOrder = 1000000;

PyResult besselj_fn(const Call& c) {
  KO_TRY(double n, py_to_float(c.args[0]));
  KO_TRY(double x, float_arg(c, 1));
  if (!(n == std::trunc(n)) || std::fabs(n) > kMaxBesselOrder) return err_mpmath("besselj of a non-integer order");
  return PyObj::flt(jn(static_cast<int>(n), x));
}

constexpr double kMaxOrthogonalDegree = 5000;

PyResult orthogonal_fn(const Call& c) {
  KO_TRY(double n, py_to_float(c.args[0]));
  if (!(n >= 0 && n <= kMaxOrthogonalDegree && n == std::trunc(n)))
    return err_mpmath("orthogonal polynomial of this degree");
  KO_TRY(double x, float_arg(c, 1));
  KO_TRY(mpq_class q, fraction_from_float(x));
  const OrthoPoly kind = c.name == "legendre" ? OrthoPoly::Legendre : OrthoPoly::Chebyshev;
  KO_TRY(double value, orthogonal_poly_value(kind, static_cast<uint64_t>(n), q));
  return PyObj::flt(value);
}

// ---- Arithmetic and number helpers -------------------------------------------------

PyResult power_fn(const Call& c) {
  KO_TRY(double x, py_to_float(c.args[0]));
  KO_CHECK(need_args(c, 2));
  return py_pow(PyObj::flt(x), c.args[1]);
}

PyResult atan2_fn(const Call& c) {
  KO_CHECK(need_args(c, 2));
  return float_atan2(c.args[0], c.args[1]);
}

PyResult real_part(const Call& c) {
  const PyObj& x = c.args[0];
  if (c.name == "re") return x.is(Kind::Mpf) ? PyResult(x) : py_attr_real(x);
  return x.is(Kind::Mpf) ? PyResult(PyObj::flt(0.0)) : py_attr_imag(x);
}

PyResult mpf_fn(const Call& c) {
  const PyObj& x = c.args[0];
  if (!mp_prec_above_double() && x.is(Kind::Str)) return py_float(x);
  return mpf_new(x);
}

PyResult mpc_fn(const Call& c) { return py_complex_new(c.args); }

PyResult polyval_fn(const Call& c) {
  KO_CHECK(need_args(c, 2));
  KO_TRY(double x, py_to_float(c.args[1]));
  KO_TRY(std::vector<PyObj> coeffs, py_iterate(c.args[0]));
  double r = 0.0;
  for (const PyObj& k : coeffs) {
    KO_TRY(double v, py_to_float(k));
    r = r * x + v;
  }
  return PyObj::flt(r);
}

PyResult linspace_fn(const Call& c) {
  KO_TRY(double a, py_to_float(c.args[0]));
  if (c.args.size() != 3) return err_missing(c.name);
  KO_TRY(double b, py_to_float(c.args[1]));
  KO_TRY(uint64_t n, mp_count(c.args[2]));
  if (n > kMaxLinspacePoints) return err_mpmath("linspace of more than " + std::to_string(kMaxLinspacePoints) + " points");
  if (n == 1) return py_list_new({PyObj::flt(a)});
  return linspace_values(a, b, n);
}

// ---- Calculus ----------------------------------------------------------------------

PyResult taylor_fn(const Call& c) {
  if (c.args.size() < 2) return PyErr::type("taylor() needs a point");
  KO_TRY(double x0, py_to_float(c.args[1]));
  if (c.args.size() != 3) return PyErr::type("taylor() needs an order");
  KO_TRY(uint64_t n, mp_count(c.args[2]));
  return mpmath_taylor(c.args[0], x0, n);
}

PyResult diff_fn(const Call& c) { return mpmath_diff(c.args, c.kwargs); }

PyResult findroot_fn(const Call& c) {
  KO_CHECK(need_args(c, 2));
  return mpmath_findroot(c.args[0], c.args[1]);
}

PyResult polyroots_fn(const Call& c) { return mpmath_polyroots(c.args, c.kwargs); }

// ---- Integrals and sums ---------------------------------------------------------------

PyResult gammainc_fn(const Call& c) {
  KO_TRY(double z, py_to_float(c.args[0]));
  double a = 0, b = HUGE_VAL;
  if (c.args.size() >= 2) {
    KO_TRY(a, py_to_float(c.args[1]));
  }
  if (c.args.size() == 3) {
    KO_TRY(b, py_to_float(c.args[2]));
  }
  const PyObj* regularized = kwarg_lookup(c.kwargs, "regularized");
  KO_TRY(double r, mpmath_gammainc(z, a, b, regularized && py_truth(*regularized)));
  return PyObj::flt(r);
}

PyResult e1_fn(const Call& c) { return mpmath_e1(c.args[0]); }

PyResult quad_fn(const Call& c) {
  KO_CHECK(need_args(c, 2));
  return mpmath_quad(c.args[0], c.args[1], c.kwargs);
}

PyResult fsum_fn(const Call& c) {
  KO_TRY(std::vector<PyObj> items, py_iterate(c.args[0]));
  if (auto r = mp_fsum(items)) return std::move(*r);
  return py_fsum(c.args[0]);
}

// ---- The table ----------------------------------------------------------------------

using Handler = PyResult (*)(const Call&);

struct Row {
  std::string_view name;
  Handler fn;
};

constexpr Row kRows[] = {
    {"ln", elementary_f64},       {"log", elementary_f64},     {"sqrt", elementary_f64},
    {"exp", elementary_f64},      {"sin", elementary_f64},     {"cos", elementary_f64},
    {"tan", elementary_f64},      {"sinh", elementary_f64},    {"cosh", elementary_f64},
    {"tanh", elementary_f64},     {"atan", elementary_f64},    {"expm1", elementary_f64},
    {"log1p", elementary_f64},    {"log10", elementary_f64},   {"asin", elementary_f64},
    {"acos", elementary_f64},     {"fabs", elementary_f64},    {"ceil", elementary_f64},
    {"floor", elementary_f64},    {"sec", reciprocal_trig},    {"csc", reciprocal_trig},
    {"cot", reciprocal_trig},     {"erf", error_function},     {"erfc", error_function},
    {"gamma", gamma_fn},          {"factorial", gamma_fn},     {"beta", beta_fn},
    {"zeta", zeta_fn},            {"besselj", besselj_fn},     {"legendre", orthogonal_fn},
    {"chebyt", orthogonal_fn},    {"gammainc", gammainc_fn}, {"e1", e1_fn},
    {"power", power_fn},          {"atan2", atan2_fn},         {"re", real_part},
    {"im", real_part},            {"mpf", mpf_fn},             {"mpc", mpc_fn},
    {"polyval", polyval_fn},      {"linspace", linspace_fn},   {"fsum", fsum_fn},
    {"quad", quad_fn},      {"taylor", taylor_fn},       {"diff", diff_fn},
    {"findroot", findroot_fn},    {"polyroots", polyroots_fn},
};
static_assert(std::size(kRows) == 47);

Handler handler_for(std::string_view name) {
  for (const Row& r : kRows)
    if (r.name == name) return r.fn;
  return nullptr;
}

}  // namespace

PyResult call_mpmath(std::string_view name, PyArgs args, MpKwargs kwargs) {
  constexpr std::string_view kPrefix = "mpmath.";
  if (name.starts_with(kPrefix)) name.remove_prefix(kPrefix.size());
  if (args.size() == 1) {
    if (auto r = mp_elementary(name, args[0])) return std::move(*r);
  }
  const Handler fn = handler_for(name);
  if (!fn) return err_mpmath(name);
  if (args.empty()) return err_missing(name);
  return fn(Call{name, args, kwargs});
}

}  // namespace ko
