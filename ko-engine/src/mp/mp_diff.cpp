// mpmath.diff: derivatives of a function value at a point, exactly through
// the expression of a compiled function, or by differences of calls.
#include <string>
#include <vector>

#include "mp/diff_sym_bridge.h"
#include "mp/mp_calculus.h"
#include "mp/mpf.h"
#include "py/ops.h"
#include "py/sym_bridge.h"

namespace ko {

namespace {

bool is_seq(const PyObj& v) { return v.is(Kind::List) || v.is(Kind::Tuple); }

// The orders value: the third positional argument, else the keyword n when
// it is the first or the second keyword.
const PyObj* orders_value(PyArgs args, MpKwargs kwargs) {
  if (args.size() == 3) return &args[2];
  for (size_t i = 0; i < kwargs.size() && i < 2; ++i)
    if (kwargs[i].first == "n") return &kwargs[i].second;
  return nullptr;
}

Result<uint64_t> order_count(const PyObj& v) {
  KO_TRY(double d, py_to_float(v));
  return u64_from_double(d);
}

Result<std::vector<uint64_t>> read_orders(const PyObj* v, size_t m) {
  std::vector<uint64_t> orders;
  if (!v) {
    orders.assign(m, 0);
    if (m > 0) orders[0] = 1;
    return orders;
  }
  if (is_seq(*v)) {
    for (const PyObj& item : items_of(*v)) {
      KO_TRY(uint64_t n, order_count(item));
      orders.push_back(n);
    }
  } else {
    KO_TRY(uint64_t n, order_count(*v));
    orders.push_back(n);
  }
  if (orders.size() != m) return PyErr::type("diff(): the orders do not match the point");
  return orders;
}

// Differentiates the expression symbolically and calls the compiled
// derivative with the point values as given, so mpf coordinates keep their
// precision.
PyResult symbolic_derivative(const CompiledFnExpr& fe, const std::vector<uint64_t>& orders, PyArgs raw_point) {
  PyObj d = fe.expr;
  for (size_t j = 0; j < fe.names.size(); ++j) {
    for (uint64_t t = 0; t < orders[j]; ++t) {
      // Further derivatives of zero are zero; stop instead of counting on.
      if (auto q = sym_value_as_rational(d); q && *q == 0) break;
      KO_TRY(d, sym_diff_by_name(d, fe.names[j]));
    }
  }
  KO_TRY(PyObj g, sym_compile_value(d, fe.names, true));
  return py_call(g, raw_point);
}

// (f(x0 + h) - f(x0 - h)) / (2 h) at 2p + 40 bits, rounded back to p bits.
PyResult central_difference(const PyObj& f, const PyObj& x0) {
  const uint64_t p = mp_get_prec();
  PyObj q;
  {
    MpPrecGuard guard;
    KO_CHECK(guard.enter("workprec", PyObj::integer(static_cast<int64_t>(2 * p + 40))));
    // The step 2^(-10-p) is built exactly: as a double it underflows to zero
    // above 1064 bits and the quotient would divide by zero.
    BigFloat step(64);
    mpfr_set_si_2exp(step.get(), 1, -10 - static_cast<long>(p), MPFR_RNDN);
    PyObj h = mpf_value(std::move(step));
    KO_TRY(PyObj xu, py_add(x0, h));
    KO_TRY(PyObj xd, py_sub(x0, h));
    KO_TRY(PyObj u, py_call(f, PyArgs(&xu, 1)));
    KO_TRY(PyObj v, py_call(f, PyArgs(&xd, 1)));
    KO_TRY(PyObj num, py_sub(u, v));
    KO_TRY(PyObj den, py_mul(PyObj::integer(2), h));
    KO_TRY(q, py_truediv(num, den));
  }
  KO_TRY(PyObj zero, mpf_new(PyObj::integer(0)));
  return py_add(q, zero);
}

}  // namespace

PyResult mpmath_diff(PyArgs args, MpKwargs kwargs) {
  if (args.size() < 2) return PyErr::type("diff() needs a point");
  const PyObj& f = args[0];
  const PyObj& pv = args[1];
  std::vector<double> point;
  PyArgs raw_point = is_seq(pv) ? PyArgs(items_of(pv)) : PyArgs(&pv, 1);
  for (const PyObj& c : raw_point) {
    KO_TRY(double x, py_to_float(c));
    point.push_back(x);
  }
  const size_t m = point.size();
  KO_TRY(std::vector<uint64_t> orders, read_orders(orders_value(args, kwargs), m));

  if (auto fe = compiled_fn_expr(f); fe && fe->names.size() == m) {
    if (mp_get_prec() > 53) return symbolic_derivative(*fe, orders, raw_point);
    KO_TRY(double d, sym_derivatives_at(fe->expr, fe->names, point, orders));
    return PyObj::flt(d);
  }
  if (m != 1 || orders[0] >= 2)
    return PyErr::unsupported("mpmath.diff of higher order of a function with no expression");
  if (orders[0] == 0) {
    PyObj x = PyObj::flt(point[0]);
    return py_call(f, PyArgs(&x, 1));
  }
  if (mp_get_prec() <= 53) {
    KO_TRY(double d, numeric_diff_callable(f, point[0]));
    return PyObj::flt(d);
  }
  return central_difference(f, raw_point[0]);
}

}  // namespace ko
