#include "py/value.h"

#include <mpfr.h>

#include <cmath>
#include <cstring>

#include "py/mp_bridge.h"
#include "py/numeric.h"
#include "py/sym_bridge.h"
#include "py/work_budget.h"

namespace ko {

// ---- Errors ------------------------------------------------------------------

const char* err_kind_name(ErrKind k) {
  switch (k) {
    case ErrKind::Value: return "Value";
    case ErrKind::ZeroDivision: return "ZeroDivision";
    case ErrKind::Overflow: return "Overflow";
    case ErrKind::Type: return "Type";
    case ErrKind::Key: return "Key";
    case ErrKind::Index: return "Index";
    case ErrKind::Unsupported: return "Unsupported";
    case ErrKind::Other: return "Other";
  }
  return "Other";
}

static bool err_kind_has_text(ErrKind k) {
  return k == ErrKind::Value || k == ErrKind::Type || k == ErrKind::Key || k == ErrKind::Unsupported ||
         k == ErrKind::Other;
}

std::string diagnostic_quote(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          static const char hex[] = "0123456789abcdef";
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string err_diagnostic(const PyErr& e) {
  std::string out = err_kind_name(e.kind);
  if (!err_kind_has_text(e.kind)) return out;
  return out + "(" + diagnostic_quote(e.msg) + ")";
}

PyErr err_work_limit() { return PyErr::unsupported("work limit"); }
PyErr err_int_too_big() { return PyErr::unsupported("an integer beyond 64 bits"); }

// ---- Builders ----------------------------------------------------------------

PyObj py_str_new(std::string_view bytes) { return PyObj::from_heap(Kind::Str, new StrObj(std::string(bytes))); }
PyObj py_str_new(std::string&& bytes) { return PyObj::from_heap(Kind::Str, new StrObj(std::move(bytes))); }
PyObj py_list_new(std::vector<PyObj> items) { return PyObj::from_heap(Kind::List, new SeqObj(std::move(items))); }
PyObj py_float_list_new(const std::vector<double>& xs) {
  std::vector<PyObj> items;
  items.reserve(xs.size());
  for (double x : xs) items.push_back(PyObj::flt(x));
  return py_list_new(std::move(items));
}
PyObj py_tuple_new(std::vector<PyObj> items) { return PyObj::from_heap(Kind::Tuple, new SeqObj(std::move(items))); }
PyObj py_dict_new(std::vector<std::pair<PyObj, PyObj>> pairs) {
  return PyObj::from_heap(Kind::Dict, new DictObj(std::move(pairs)));
}
PyObj py_set_new(std::vector<PyObj> members) { return PyObj::from_heap(Kind::Set, new SetObj(std::move(members))); }
PyObj py_function_new(PyCallable fn) { return PyObj::from_heap(Kind::Function, new FunctionObj(std::move(fn))); }

PyObj py_int_from_bigint(const mpz_class& v) {
  if (mpz_fits_slong_p(v.get_mpz_t())) return PyObj::integer(mpz_get_si(v.get_mpz_t()));
  return PyObj::from_heap(Kind::BigInt, new BigIntObj(v));
}
PyObj py_int_from_bigint(mpz_class&& v) {
  if (mpz_fits_slong_p(v.get_mpz_t())) return PyObj::integer(mpz_get_si(v.get_mpz_t()));
  return PyObj::from_heap(Kind::BigInt, new BigIntObj(std::move(v)));
}
PyObj py_fraction_new(mpq_class q) {
  q.canonicalize();
  return PyObj::from_heap(Kind::Fraction, new FractionObj(std::move(q)));
}

PyObj typed_float_new(double x, const mpq_class& q) {
  Result<mpq_class> exact = fraction_from_float(x);
  if (!exact.ok()) return PyObj::flt(x);
  if (*exact == q) {
    // A bare double is read as its shortest decimal (written_number_of):
    // only where that is q too is there nothing to carry.
    std::optional<mpq_class> shortest = fraction_from_float_repr(x);
    if (shortest && *shortest == q) return PyObj::flt(x);
  }
  return PyObj::flt_with(x, new TypedNumberObj(q));
}

std::optional<mpq_class> exact_number_of(const PyObj& v) {
  switch (v.kind()) {
    case Kind::Int: return mpq_class(mpz_class(static_cast<long>(v.as_int())));
    case Kind::BigInt: return mpq_class(bigint_of(v));
    case Kind::Float: {
      if (const mpq_class* typed = typed_rational_of(v)) return *typed;
      Result<mpq_class> exact = fraction_from_float(v.as_float());
      if (!exact.ok()) return std::nullopt;
      return std::move(exact).value();
    }
    default: return std::nullopt;
  }
}

// ---- Queries -----------------------------------------------------------------

const char* py_type_name(Kind k) {
  static const char* const names[kKindCount] = {
      "NoneType", "bool", "int", "int", "float", "complex", "Fraction", "str", "list",
      "tuple", "dict", "set", "function", "re.Pattern", "re.Match", "Expr", "Poly", "mpf"};
  return names[static_cast<int>(k)];
}

bool py_truth(const PyObj& v) {
  switch (v.kind()) {
    case Kind::None: return false;
    case Kind::Bool: return v.as_bool();
    case Kind::Int: return v.as_int() != 0;
    case Kind::Float: return v.as_float() != 0.0;
    case Kind::Complex: return v.re() != 0.0 || v.im() != 0.0;
    case Kind::Fraction: return sgn(fraction_of(v)) != 0;
    case Kind::Str: return !str_of(v).empty();
    case Kind::List:
    case Kind::Tuple: return !items_of(v).empty();
    case Kind::Dict: return !dict_items_of(v).empty();
    case Kind::Set: return !set_items_of(v).empty();
    case Kind::Poly: return !poly_value_is_zero(v);
    case Kind::Expr: {
      auto q = sym_value_as_rational(v);
      return !(q && sgn(*q) == 0);
    }
    case Kind::Mpf: return !mpf_value_is_zero(v);
    case Kind::BigInt:
    case Kind::Function:
    case Kind::Pattern:
    case Kind::Match: return true;
  }
  return true;
}

bool py_is(const PyObj& a, const PyObj& b) {
  switch (a.kind()) {
    case Kind::None: return b.is_none();
    case Kind::Bool: return b.is(Kind::Bool) && b.as_bool() == a.as_bool();
    case Kind::Int:
      return b.is(Kind::Int) && b.as_int() == a.as_int() && a.as_int() >= -5 && a.as_int() <= 256;
    case Kind::Str:
    case Kind::List:
    case Kind::Tuple:
    case Kind::Dict:
    case Kind::Set: return b.kind() == a.kind() && b.heap() == a.heap();
    default: return false;
  }
}

// ---- Extractors --------------------------------------------------------------

Result<int64_t> py_to_i64(const PyObj& v) {
  switch (v.kind()) {
    case Kind::Bool: return int64_t(v.as_bool() ? 1 : 0);
    case Kind::Int: return v.as_int();
    case Kind::BigInt: return err_int_too_big();
    default: return PyErr::type("an integer is required");
  }
}

// Top 64 bits of |v| with a sticky lowest bit, rounded once by the hardware
// conversion, then scaled: correct rounding to nearest, ties to even.
double bigint_to_double(const mpz_class& v) {
  const mpz_srcptr z = v.get_mpz_t();
  if (mpz_sgn(z) == 0) return 0.0;
  size_t bits = mpz_sizeinbase(z, 2);
  double mag;
  if (bits <= 64) {
    mpz_class a = abs(v);
    uint64_t top = 0;
    mpz_export(&top, nullptr, -1, sizeof top, 0, 0, a.get_mpz_t());
    mag = static_cast<double>(top);
    if (mpz_sgn(z) < 0) mag = -mag;
    return mag;
  }
  size_t drop = bits - 64;
  mpz_class a = abs(v);
  mpz_class top_z;
  mpz_fdiv_q_2exp(top_z.get_mpz_t(), a.get_mpz_t(), drop);
  uint64_t top = 0;
  mpz_export(&top, nullptr, -1, sizeof top, 0, 0, top_z.get_mpz_t());
  if (mpz_scan1(a.get_mpz_t(), 0) < drop) top |= 1;  // sticky bit
  mag = static_cast<double>(top);
  if (drop > 2000) mag = HUGE_VAL;
  else mag = std::ldexp(mag, static_cast<int>(drop));
  return mpz_sgn(z) < 0 ? -mag : mag;
}

std::optional<uint64_t> power_of_two_exponent(const mpz_class& z) {
  if (sgn(z) <= 0) return std::nullopt;
  const mp_bitcnt_t low = mpz_scan1(z.get_mpz_t(), 0);
  if (low + 1 != mpz_sizeinbase(z.get_mpz_t(), 2)) return std::nullopt;
  return uint64_t(low);
}

// The nearest double of an exact rational, subnormals included, through a
// 53-bit big float confined to the double's exponent range.
double rational_to_double(const mpq_class& q) {
  if (mpz_cmp_ui(q.get_den_mpz_t(), 1) == 0) return bigint_to_double(q.get_num());
  // Both parts exact in doubles: their quotient is rounded once, to nearest
  // (subnormal results included), as MPFR rounds it below.
  constexpr long kExact = 1L << 53;
  if (mpz_fits_slong_p(q.get_num_mpz_t()) && mpz_fits_slong_p(q.get_den_mpz_t())) {
    const long n = mpz_get_si(q.get_num_mpz_t()), d = mpz_get_si(q.get_den_mpz_t());
    if (n > -kExact && n < kExact && d < kExact) return static_cast<double>(n) / static_cast<double>(d);
  }
  mpfr_exp_t emin = mpfr_get_emin(), emax = mpfr_get_emax();
  mpfr_set_emin(-1073);
  mpfr_set_emax(1024);
  mpfr_t x;
  mpfr_init2(x, 53);
  int t = mpfr_set_q(x, q.get_mpq_t(), MPFR_RNDN);
  t = mpfr_subnormalize(x, t, MPFR_RNDN);
  (void)t;
  double d = mpfr_get_d(x, MPFR_RNDN);
  mpfr_clear(x);
  mpfr_set_emin(emin);
  mpfr_set_emax(emax);
  return d;
}

Result<double> py_to_float(const PyObj& v) {
  switch (v.kind()) {
    case Kind::Bool: return v.as_bool() ? 1.0 : 0.0;
    case Kind::Int: return static_cast<double>(v.as_int());
    case Kind::Float: return v.as_float();
    case Kind::BigInt: {
      double d = bigint_to_double(bigint_of(v));
      if (std::isinf(d)) return PyErr::overflow();
      return d;
    }
    case Kind::Fraction: return rational_to_double(fraction_of(v));
    case Kind::Expr: {
      auto d = sym_value_to_f64(v);
      if (!d) return PyErr::type("Cannot convert expression to float");
      return *d;
    }
    case Kind::Mpf: return mpf_to_f64(v);
    default: return PyErr::type("a number is required");
  }
}

std::optional<mpq_class> py_to_ratio(const PyObj& v) {
  switch (v.kind()) {
    case Kind::Bool: return mpq_class(v.as_bool() ? 1 : 0);
    case Kind::Int: {
      mpq_class q;
      mpz_set_si(q.get_num_mpz_t(), v.as_int());
      return q;
    }
    case Kind::BigInt: return mpq_class(bigint_of(v));
    case Kind::Fraction: return fraction_of(v);
    default: return std::nullopt;
  }
}

std::optional<std::pair<double, double>> py_to_complex(const PyObj& v) {
  switch (v.kind()) {
    case Kind::Complex: return std::make_pair(v.re(), v.im());
    case Kind::Bool:
    case Kind::Int:
    case Kind::BigInt:
    case Kind::Float:
    case Kind::Fraction:
    case Kind::Mpf:
    case Kind::Expr: {
      auto d = py_to_float(v);
      if (!d) return std::nullopt;
      return std::make_pair(*d, 0.0);
    }
    default: return std::nullopt;
  }
}

Result<mpq_class> fraction_from_float(double x) {
  if (std::isnan(x)) return PyErr::value("cannot convert NaN to integer ratio");
  if (std::isinf(x)) return PyErr::overflow();
  if (x == 0.0) return mpq_class(0);
  int exp = 0;
  double m = std::frexp(std::fabs(x), &exp);  // m in [0.5, 1)
  // Scale the mantissa to a 53-bit integer; exp then counts from there.
  uint64_t mant = static_cast<uint64_t>(std::ldexp(m, 53));
  exp -= 53;
  mpq_class q;
  mpz_set_ui(q.get_num_mpz_t(), mant);
  if (exp >= 0) mpz_mul_2exp(q.get_num_mpz_t(), q.get_num_mpz_t(), exp);
  else mpz_mul_2exp(q.get_den_mpz_t(), q.get_den_mpz_t(), -exp);
  q.canonicalize();
  if (x < 0) q = -q;
  return q;
}

PyResult py_call(const PyObj& f, PyArgs args) {
  if (!f.is(Kind::Function)) return PyErr::type("object is not callable");
  return f.payload<FunctionObj>().fn(args);
}

PyResult py_arg(PyArgs args, size_t i, std::string_view name) {
  if (i >= args.size()) return PyErr::type(std::string(name) + "() missing an argument");
  return args[i];
}

}  // namespace ko
