// "calculus:poly_of" (text to a rational polynomial) and
// "calculus:real_roots_in" (the real roots of a polynomial in an interval).
#include <cmath>

#include "handwritten/calculus/calculus.h"
#include "handwritten/sym_access.h"
#include "py/numeric.h"
#include "sym/coeffs.h"
#include "sym/real_roots.h"

namespace ko::hw {

PyResult hw_poly_of(const HwCall&, HwArgs args) {
  const std::string& var = args[0].text;
  PyObj names = py_tuple_new({py_str_new(var)});
  KO_TRY(sym::Expr e, parse_expr_with_names(args[1].obj, &names));
  sym::PolyCoeffs pc = sym::sym_poly_coeffs(e, var);
  switch (pc.outcome) {
    case sym::PolyCoeffs::Outcome::Poly: return value_from_poly(std::move(pc.poly));
    case sym::PolyCoeffs::Outcome::NotRational: return PyErr::value("the polynomial needs rational coefficients");
    case sym::PolyCoeffs::Outcome::TooLarge: return sym::err_poly_too_large();
    case sym::PolyCoeffs::Outcome::NotPolynomial: break;
  }
  return PyErr::value("this capability needs a polynomial");
}

PyResult real_roots_in(const sym::Poly& p, const PyObj& a, const PyObj& b, bool open) {
  if (p.is_zero()) return PyErr::value("the polynomial is identically zero");
  if (p.coeffs.size() == 1) return py_list_new({});
  std::optional<mpq_class> lo = written_number_of(a);
  if (!lo) return PyErr::value("not a finite number");
  std::optional<mpq_class> hi = written_number_of(b);
  if (!hi) return PyErr::value("not a finite number");
  // The degree bound is judged before the square-free part is formed, whose
  // gcds are the costly part of a polynomial of high degree.
  if (uint64_t(p.degree()) > sym::kMaxRootDegree) return sym::err_roots_too_large();
  KO_TRY(sym::Poly part, sym::poly_sqf_part(p));
  KO_TRY(std::vector<sym::RealRoot> roots, sym::isolate_real_roots(p));
  std::vector<PyObj> out;
  for (sym::RealRoot& r : roots) {
    KO_TRY(int from_lo, sym::real_root_cmp(r, part.coeffs, *lo));
    KO_TRY(int from_hi, sym::real_root_cmp(r, part.coeffs, *hi));
    bool inside = open ? (from_lo > 0 && from_hi < 0) : (from_lo >= 0 && from_hi <= 0);
    if (!inside) continue;
    if (r.exact) {
      KO_TRY(PyObj v, value_from_expr(sym::sym_rational(r.value())));
      out.push_back(std::move(v));
    } else {
      KO_TRY(double d, sym::real_root_to_f64(r, part.coeffs));
      out.push_back(PyObj::flt(d));
    }
  }
  return py_list_new(std::move(out));
}

PyResult hw_real_roots_in(const HwCall&, HwArgs args) {
  return real_roots_in(*args[0].poly, args[2].obj, args[3].obj, args[1].flag);
}

}  // namespace ko::hw
