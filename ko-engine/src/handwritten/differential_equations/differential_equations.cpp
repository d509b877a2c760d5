// The module `differential_equations`: its expression routines, the module
// dispatcher, the linear system solution x(t) = e^(A t) x0, and the small
// operations the module's routines share.
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "handwritten/calculus/calculus.h"
#include "handwritten/differential_equations/diffeq.h"
#include "mp/mpf.h"
#include "py/containers.h"
#include "py/num.h"
#include "py/numeric.h"
#include "py/ops.h"
#include "sym/compile.h"
#include "sym/eval.h"
#include "sym/read/helper_reader.h"
#include "sym/values.h"

namespace ko::hw {

// ---- Shared small operations -------------------------------------------------------

Result<double> finite_input(const PyObj& v) {
  if (v.is(Kind::Int) || v.is(Kind::BigInt) || v.is(Kind::Float)) {
    KO_TRY(double d, py_to_float(v));
    if (std::isfinite(d)) return d;
  }
  return PyErr::value("every input must be a finite number");
}

double round12(double x) {
  if (x == 0.0) return 0.0;
  if (!std::isfinite(x)) return x;
  std::optional<double> back = py_parse_float_text(num_format_sig(x, 12));
  return back ? *back + 0.0 : x;
}

PyObj positional_or_none(const HwCall& call, size_t i) {
  const PyObj* v = call.pos.get(i);
  return v ? *v : PyObj::none();
}

// ---- Expression routines ---------------------------------------------------------------

Result<sym::Expr> diffeq_parse(const PyObj& text, std::span<const std::string> names) {
  if (!text.is(Kind::Str)) return PyErr::value("the expression is missing");
  return sym::parse_helper_expr(str_of(text), names);
}

PyResult diffeq_compile_float(const sym::Expr& e, std::vector<std::string> names) {
  std::vector<std::string> free;
  sym::sym_free_symbols(e, free);
  for (const std::string& s : free) {
    bool known = false;
    for (const std::string& n : names) known = known || n == s;
    if (!known) return PyErr::value("unexpected variable " + s);
  }
  if (auto bad = sym::sym_undefined_name(e)) return PyErr::value(std::string("cannot evaluate ") + *bad);
  return py_function_new([e, names = std::move(names)](PyArgs args) -> PyResult {
    std::vector<double> xs;
    xs.reserve(args.size());
    for (const PyObj& a : args) {
      KO_TRY(double d, py_to_float(a));
      xs.push_back(d);
    }
    auto lookup = [&](std::string_view name) -> std::optional<double> {
      for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return i < xs.size() ? std::optional<double>(xs[i]) : std::nullopt;
      return std::nullopt;
    };
    sym::F64Eval v = sym::sym_eval_args_f64(e, lookup, false);
    if (!v.ok()) return err_not_defined_there(v.issue());
    if (!std::isfinite(v.value())) return PyErr::value("the expression is not finite there");
    return PyObj::flt(v.value());
  });
}

namespace {

const std::vector<std::string>* names_arg(const HwArg& a) { return a.present ? &a.names : nullptr; }

std::vector<std::string> names_or_default(const HwArg& a) {
  if (const auto* n = names_arg(a)) return *n;
  return {"t", "y"};
}

// parse_text and _fn: the names come first in the row, then the text.
PyResult hw_parse_text(const HwCall&, HwArgs args) {
  std::vector<std::string> names = names_or_default(args[0]);
  KO_TRY(sym::Expr e, diffeq_parse(args[1].obj, names));
  return sym::value_from_sym(std::move(e));
}

PyResult hw_fn(const HwCall&, HwArgs args) {
  std::vector<std::string> names = names_or_default(args[0]);
  KO_TRY(sym::Expr e, diffeq_parse(args[1].obj, names));
  return diffeq_compile_float(e, std::move(names));
}

PyResult hw_compile_float(const HwCall&, HwArgs args) {
  return diffeq_compile_float(args[0].expr, names_or_default(args[1]));
}

// ---- Linear systems -----------------------------------------------------------------

using Matrix = std::vector<std::vector<PyObj>>;

// A value rounded to a double first, then made an mpf at the working precision.
PyResult mpf_via_float(const PyObj& v) {
  KO_TRY(double d, py_to_float(v));
  return mpf_new(PyObj::flt(d));
}

Result<Matrix> mat_mul(const PyObj& zero, size_t n, const Matrix& a, const Matrix& b) {
  Matrix out(n, std::vector<PyObj>(n));
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = 0; j < n; ++j) {
      PyObj acc = zero;
      for (size_t k = 0; k < n; ++k) {
        KO_TRY(PyObj p, py_mul(a[i][k], b[k][j]));
        KO_TRY(acc, py_add(acc, p));
      }
      out[i][j] = std::move(acc);
    }
  }
  return out;
}

// The largest value, NaN skipped, starting from 0.0.
void fold_max(double& m, double v) {
  if (!std::isnan(v) && v > m) m = v;
}

constexpr size_t kMaxSystemSize = 6;
constexpr int kMaxTaylorTerms = 399;

// The exponent s of the scaling 2^-s that brings the norm to at most 0.5.
int64_t scaling_exponent(double norm) {
  if (!(norm > 0.5)) return 0;
  // For a norm near the top of the double range 2·norm overflows; log2(norm)
  // + 1 is the same number and keeps the squarings at about 1025.
  const double twice = 2.0 * norm;
  const double l = std::isfinite(twice) ? std::log2(twice) : std::log2(norm) + 1.0;
  const double s = std::ceil(l);
  if (s > double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (s < double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return int64_t(s);
}

// The exponential of A·t and its product with x0, at the 133 bits the
// caller has set.
PyResult linear_system_at_precision(const Matrix& a, const std::vector<PyObj>& x0, double t) {
  const size_t n = a.size();
  KO_TRY(PyObj zero, mpf_via_float(PyObj::integer(0)));
  KO_TRY(PyObj one, mpf_via_float(PyObj::integer(1)));
  KO_TRY(PyObj big_t, mpf_via_float(PyObj::flt(t)));

  double norm = 0.0;
  for (const auto& row : a) {
    double sum = 0.0;
    for (const PyObj& v : row) {
      KO_TRY(double d, py_to_float(v));
      sum += std::fabs(d * t);
    }
    fold_max(norm, sum);
  }
  if (!std::isfinite(norm)) return err_not_finite_result();

  const int64_t s = scaling_exponent(norm);
  KO_TRY(PyObj h, mpf_via_float(PyObj::flt(std::pow(2.0, double(-s)))));
  Matrix m(n, std::vector<PyObj>(n));
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = 0; j < n; ++j) {
      KO_TRY(PyObj aij, mpf_via_float(a[i][j]));
      KO_TRY(PyObj at, py_mul(aij, big_t));
      KO_TRY(m[i][j], py_mul(at, h));
    }
  }

  Matrix e(n, std::vector<PyObj>(n, zero));
  for (size_t i = 0; i < n; ++i) e[i][i] = one;
  Matrix p = e;
  const double tol = std::ldexp(1.0, -int(mp_get_prec() + 4));
  for (int k = 1; k <= kMaxTaylorTerms; ++k) {
    KO_TRY(p, mat_mul(zero, n, p, m));
    const PyObj d = PyObj::integer(k);
    KO_TRY(PyObj dk, mpf_via_float(d));
    double largest = 0.0;
    for (auto& row : p) {
      for (PyObj& v : row) {
        KO_TRY(v, py_truediv(v, dk));
        KO_TRY(double f, py_to_float(v));
        fold_max(largest, std::fabs(f));
      }
    }
    for (size_t i = 0; i < n; ++i)
      for (size_t j = 0; j < n; ++j) {
        KO_TRY(e[i][j], py_add(e[i][j], p[i][j]));
      }
    if (largest <= tol) break;
  }
  for (int64_t i = 0; i < s; ++i) {
    KO_TRY(e, mat_mul(zero, n, e, e));
  }

  std::vector<double> x(n);
  double largest_row = 0.0;
  for (size_t i = 0; i < n; ++i) {
    PyObj acc = PyObj::integer(0);
    double r = 0.0;
    for (size_t j = 0; j < n; ++j) {
      KO_TRY(PyObj xj, mpf_via_float(x0[j]));
      KO_TRY(PyObj prod, py_mul(e[i][j], xj));
      KO_TRY(double pf, py_to_float(prod));
      r += std::fabs(pf);
      KO_TRY(acc, py_add(acc, prod));
    }
    KO_TRY(x[i], py_to_float(acc));
    fold_max(largest_row, r);
  }
  for (double xi : x)
    if (std::fabs(xi) < 1e-6 * largest_row)
      return PyErr::value("a component is lost to cancellation (it is near zero)");

  KO_TRY(std::vector<double> rounded, round_components(x));
  const double first = rounded[0];
  std::vector<std::pair<PyObj, PyObj>> pairs;
  pairs.emplace_back(py_str_new("x"), floats_to_list(rounded));
  pairs.emplace_back(py_str_new("x1"), PyObj::flt(first));
  return py_dict_new(std::move(pairs));
}

}  // namespace

PyResult linear_system_solution(const PyObj& a, const PyObj& x0, const PyObj& t_value) {
  KO_TRY(double t, finite_input(t_value));
  KO_TRY(std::vector<PyObj> rows, py_iterate(a));
  Matrix matrix;
  matrix.reserve(rows.size());
  for (const PyObj& row : rows) {
    KO_TRY(std::vector<PyObj> items, py_iterate(row));
    matrix.push_back(std::move(items));
  }
  const size_t n = matrix.size();
  bool square = n >= 1 && n <= kMaxSystemSize;
  for (const auto& row : matrix) square = square && row.size() == n;
  if (!square) return PyErr::value("A must be square, of size 1 to 6");
  KO_TRY(std::vector<PyObj> x0_items, py_iterate(x0));
  if (x0_items.size() != n) return PyErr::value("x0 needs one entry per row of A");

  MpPrecGuard guard;
  KO_CHECK(guard.enter("workprec", PyObj::integer(133)));
  return linear_system_at_precision(matrix, x0_items, t);
}

// ---- The module --------------------------------------------------------------------

namespace {

// The routines served by name from the call's own arguments, read by position.
std::optional<PyResult> diffeq_dispatch(const HwCall& call) {
  const std::string_view name = call.routine;
  if (name == "linear_system_solution")
    return linear_system_solution(positional_or_none(call, 0), positional_or_none(call, 1),
                                  positional_or_none(call, 2));
  if (name == "inverse_laplace") return inverse_laplace(positional_or_none(call, 0), positional_or_none(call, 1));
  if (name == "_expo_terms") {
    std::optional<PyObj> exact;
    if (const PyObj* v = call.pos.get(1)) exact = *v;
    else if (!call.kw.empty() && call.kw.front().first == "exact") exact = call.kw.front().second;
    PyObj f = positional_or_none(call, 0);
    return expo_terms(f, exact ? &*exact : nullptr);
  }
  return std::nullopt;
}

using F = HwFetch;
using C = HwConv;

constexpr HwArgSpec kNames{"names", 1, F::Optional, C::Names};
constexpr HwArgSpec kText{"text", 0, F::Required, C::Value};

const HwRow kDiffeqRows[] = {
    {"parse_text", hw_parse_text, {kNames, kText}},
    {"_fn", hw_fn, {kNames, kText}},
    {"compile_float", hw_compile_float, {{"e", 0, F::Required, C::Expression}, kNames}},
};

}  // namespace

const HwModule& hw_module_differential_equations() {
  static const HwModule module{"differential_equations", kDiffeqRows, diffeq_dispatch};
  return module;
}

}  // namespace ko::hw
