// The operators +, -, *, / and unary minus with Python's results across all
// number kinds, plus the sequence cases (concatenation, repetition, the set
// difference of lists and sets).
//
// These are the hottest functions of the engine: two Ints or two Floats are
// answered before any other rule is looked at, without allocation.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "py/mp_bridge.h"
#include "py/arith_support.h"
#include "py/ops.h"
#include "py/sym_bridge.h"
#include "py/work_budget.h"
#include "py/work_exact.h"

namespace ko {

namespace {

enum class BinOp : uint8_t { Add, Sub, Mul };

const char* op_text(BinOp op) {
  switch (op) {
    case BinOp::Add: return "+";
    case BinOp::Sub: return "-";
    case BinOp::Mul: return "*";
  }
  return "+";
}

// ---- Small integers ------------------------------------------------------------

// The exact result of a 64-bit operation that overflowed; it needs at most
// 128 bits, so no size limit applies. Kept out of line so the fast path of
// the operators stays small.
[[gnu::noinline]] PyObj small_int_overflow(BinOp op, int64_t x, int64_t y) {
  mpz_class bx(static_cast<long>(x)), by(static_cast<long>(y)), br;
  switch (op) {
    case BinOp::Add: mpz_add(br.get_mpz_t(), bx.get_mpz_t(), by.get_mpz_t()); break;
    case BinOp::Sub: mpz_sub(br.get_mpz_t(), bx.get_mpz_t(), by.get_mpz_t()); break;
    case BinOp::Mul: mpz_mul(br.get_mpz_t(), bx.get_mpz_t(), by.get_mpz_t()); break;
  }
  return py_int_from_bigint(std::move(br));
}

// x op y in 64 bits; true when it overflowed.
inline bool small_int_overflows(BinOp op, int64_t x, int64_t y, int64_t* r) {
  switch (op) {
    case BinOp::Add: return __builtin_add_overflow(x, y, r);
    case BinOp::Sub: return __builtin_sub_overflow(x, y, r);
    case BinOp::Mul: return __builtin_mul_overflow(x, y, r);
  }
  return true;
}

// Each branch builds its result in place: a PyObj merged from both branches
// first would go through a stack copy on the hot path.
inline PyResult small_int_binop(BinOp op, int64_t x, int64_t y) {
  int64_t r;
  if (!small_int_overflows(op, x, y, &r)) [[likely]]
    return PyObj::integer(r);
  return small_int_overflow(op, x, y);
}

// ---- Big integers --------------------------------------------------------------

// The operators' step is counted; what a long operand costs beyond it is
// charged by its limbs before the operation (py/work_exact.h).
PyResult bigint_binop(BinOp op, const mpz_class& x, const mpz_class& y) {
  mpz_class r;
  switch (op) {
    case BinOp::Add:
    case BinOp::Sub:
      KO_CHECK(work_charge_units(work_int_add_units(std::max(limbs_of(x), limbs_of(y)))));
      if (op == BinOp::Add) mpz_add(r.get_mpz_t(), x.get_mpz_t(), y.get_mpz_t());
      else mpz_sub(r.get_mpz_t(), x.get_mpz_t(), y.get_mpz_t());
      break;
    case BinOp::Mul:
      // A product has at least bits(x) + bits(y) - 1 bits: refuse before
      // GMP allocates it.
      if (sgn(x) != 0 && sgn(y) != 0 && bit_length(x) + bit_length(y) - 1 > kMaxIntBits) return err_int_too_big();
      KO_CHECK(work_charge_units(work_int_mul_units(limbs_of(x), limbs_of(y))));
      mpz_mul(r.get_mpz_t(), x.get_mpz_t(), y.get_mpz_t());
      return py_int_from_bigint_limited(std::move(r));
  }
  return py_int_from_bigint(std::move(r));
}

// ---- Fractions -----------------------------------------------------------------

// (n1/d1) * (n2/d2), bounded like integer products. When even the unreduced
// parts n1*n2 and d1*d2 are within the bound, GMP's product (which cancels
// common factors itself) is safe to call; otherwise the cancellation is done
// first, so the size of the reduced result is known before the big
// multiplications run.
Result<mpq_class> ratio_mul_parts(const mpz_class& n1, const mpz_class& d1, const mpz_class& n2,
                                  const mpz_class& d2) {
  if (sgn(n1) == 0 || sgn(n2) == 0) return mpq_class(0);
  mpz_class g1, g2, a, b, c, d;
  mpz_gcd(g1.get_mpz_t(), n1.get_mpz_t(), d2.get_mpz_t());
  mpz_gcd(g2.get_mpz_t(), n2.get_mpz_t(), d1.get_mpz_t());
  mpz_divexact(a.get_mpz_t(), n1.get_mpz_t(), g1.get_mpz_t());
  mpz_divexact(d.get_mpz_t(), d2.get_mpz_t(), g1.get_mpz_t());
  mpz_divexact(b.get_mpz_t(), n2.get_mpz_t(), g2.get_mpz_t());
  mpz_divexact(c.get_mpz_t(), d1.get_mpz_t(), g2.get_mpz_t());
  if (bit_length(a) + bit_length(b) - 1 > kMaxIntBits || bit_length(c) + bit_length(d) - 1 > kMaxIntBits)
    return err_int_too_big();
  mpq_class r;
  mpz_mul(r.get_num_mpz_t(), a.get_mpz_t(), b.get_mpz_t());
  mpz_mul(r.get_den_mpz_t(), c.get_mpz_t(), d.get_mpz_t());
  if (bit_length(r.get_num()) > kMaxIntBits || bit_length(r.get_den()) > kMaxIntBits) return err_int_too_big();
  if (sgn(r.get_den()) < 0) {  // a divisor's negative numerator became the denominator
    mpz_neg(r.get_num_mpz_t(), r.get_num_mpz_t());
    mpz_neg(r.get_den_mpz_t(), r.get_den_mpz_t());
  }
  return r;
}

bool unreduced_product_fits(const mpz_class& n1, const mpz_class& d1, const mpz_class& n2, const mpz_class& d2) {
  return bit_length(n1) + bit_length(n2) <= kMaxIntBits && bit_length(d1) + bit_length(d2) <= kMaxIntBits;
}

Result<mpq_class> ratio_mul(const mpq_class& x, const mpq_class& y) {
  KO_CHECK(work_charge_units(work_ratio_mul_units(x, y)));
  if (unreduced_product_fits(x.get_num(), x.get_den(), y.get_num(), y.get_den())) {
    mpq_class r;
    mpq_mul(r.get_mpq_t(), x.get_mpq_t(), y.get_mpq_t());
    return r;
  }
  return ratio_mul_parts(x.get_num(), x.get_den(), y.get_num(), y.get_den());
}

// x / y for a non-zero y: x times (d2/n2).
Result<mpq_class> ratio_div(const mpq_class& x, const mpq_class& y) {
  KO_CHECK(work_charge_units(work_ratio_mul_units(limbs_of(x.get_num()), den_limbs_of(x), limbs_of(y.get_den()),
                                                  limbs_of(y.get_num()))));
  if (unreduced_product_fits(x.get_num(), x.get_den(), y.get_den(), y.get_num())) {
    mpq_class r;
    mpq_div(r.get_mpq_t(), x.get_mpq_t(), y.get_mpq_t());
    return r;
  }
  return ratio_mul_parts(x.get_num(), x.get_den(), y.get_den(), y.get_num());
}

PyResult ratio_binop(BinOp op, const mpq_class& x, const mpq_class& y) {
  mpq_class r;
  switch (op) {
    case BinOp::Add:
      KO_CHECK(work_charge_units(work_ratio_add_units(x, y)));
      mpq_add(r.get_mpq_t(), x.get_mpq_t(), y.get_mpq_t());
      break;
    case BinOp::Sub:
      KO_CHECK(work_charge_units(work_ratio_add_units(x, y)));
      mpq_sub(r.get_mpq_t(), x.get_mpq_t(), y.get_mpq_t());
      break;
    case BinOp::Mul: {
      KO_TRY(r, ratio_mul(x, y));
      break;
    }
  }
  return fraction_value(std::move(r));
}

// ---- Complex -------------------------------------------------------------------

PyObj complex_binop(BinOp op, ComplexPair a, ComplexPair b) {
  switch (op) {
    case BinOp::Add: return PyObj::complex(a.first + b.first, a.second + b.second);
    case BinOp::Sub: return PyObj::complex(a.first - b.first, a.second - b.second);
    case BinOp::Mul:
      return PyObj::complex(a.first * b.first - a.second * b.second, a.first * b.second + a.second * b.first);
  }
  return PyObj::complex(0, 0);
}

double float_binop(BinOp op, double x, double y) {
  switch (op) {
    case BinOp::Add: return x + y;
    case BinOp::Sub: return x - y;
    case BinOp::Mul: return x * y;
  }
  return 0.0;
}

PyResult apply_binop(BinOp op, const PyObj& a, const PyObj& b) {
  switch (op) {
    case BinOp::Add: return py_add(a, b);
    case BinOp::Sub: return py_sub(a, b);
    case BinOp::Mul: return py_mul(a, b);
  }
  return py_add(a, b);
}

// ---- Sequences -----------------------------------------------------------------

// Repetition builds the whole result at once, so a huge count of a non-empty
// text or list would exhaust memory: results beyond this many bytes (text) or
// items (list) are refused.
constexpr uint64_t kMaxRepeatLength = 10'000'000;

std::optional<PyResult> repeat(const PyObj& a, const PyObj& b) {
  const PyObj* seq;
  int64_t n;
  if ((a.is(Kind::Str) || a.is(Kind::List)) && b.is(Kind::Int)) {
    seq = &a;
    n = b.as_int();
  } else if (a.is(Kind::Int) && (b.is(Kind::Str) || b.is(Kind::List))) {
    seq = &b;
    n = a.as_int();
  } else {
    return std::nullopt;
  }
  const bool text = seq->is(Kind::Str);
  const uint64_t len = text ? str_of(*seq).size() : items_of(*seq).size();
  const uint64_t count = n < 1 || len == 0 ? 0 : static_cast<uint64_t>(n);
  if (count > kMaxRepeatLength / std::max<uint64_t>(len, 1))
    return PyResult(PyErr::unsupported(text ? "a repeated text beyond 10000000 bytes"
                                            : "a repeated list beyond 10000000 items"));
  if (text) {
    const std::string& s = str_of(*seq);
    std::string out;
    out.reserve(len * count);
    for (uint64_t i = 0; i < count; ++i) out += s;
    return PyResult(py_str_new(std::move(out)));
  }
  const std::vector<PyObj>& items = items_of(*seq);
  std::vector<PyObj> out;
  out.reserve(len * count);
  for (uint64_t i = 0; i < count; ++i) out.insert(out.end(), items.begin(), items.end());
  return PyResult(py_list_new(std::move(out)));
}

std::optional<PyObj> concatenate(const PyObj& a, const PyObj& b) {
  if (a.kind() != b.kind()) return std::nullopt;
  switch (a.kind()) {
    case Kind::Str: {
      std::string out;
      out.reserve(str_of(a).size() + str_of(b).size());
      out += str_of(a);
      out += str_of(b);
      return py_str_new(std::move(out));
    }
    case Kind::List:
    case Kind::Tuple: {
      const auto& x = items_of(a);
      const auto& y = items_of(b);
      std::vector<PyObj> out;
      out.reserve(x.size() + y.size());
      out.insert(out.end(), x.begin(), x.end());
      out.insert(out.end(), y.begin(), y.end());
      return a.is(Kind::List) ? py_list_new(std::move(out)) : py_tuple_new(std::move(out));
    }
    default: return std::nullopt;
  }
}

bool is_list_or_set(const PyObj& v) { return v.is(Kind::List) || v.is(Kind::Set); }
const std::vector<PyObj>& members_of(const PyObj& v) { return v.is(Kind::Set) ? set_items_of(v) : items_of(v); }

PyObj set_difference(const PyObj& a, const PyObj& b) {
  const auto& drop = members_of(b);
  std::vector<PyObj> kept;
  for (const PyObj& item : members_of(a)) {
    bool dropped = false;
    for (const PyObj& d : drop) {
      if (py_eq(item, d)) {
        dropped = true;
        break;
      }
    }
    if (!dropped) kept.push_back(item);
  }
  return py_set_new(py_dedup(std::move(kept)));
}

// +, - and * once the tick has been counted and the Int and Float fast paths
// did not apply.
PyResult binop_rules(BinOp op, const PyObj& a, const PyObj& b) {
  if (a.is(Kind::Fraction) && b.is(Kind::Fraction)) return ratio_binop(op, fraction_of(a), fraction_of(b));
  const char* text = op_text(op);
  if (auto r = arith_hand_over(a, b, text)) return std::move(*r);
  if (op == BinOp::Sub && is_list_or_set(a) && is_list_or_set(b)) return set_difference(a, b);
  if (is_small_int(a.kind()) && is_small_int(b.kind())) return small_int_binop(op, small_int_of(a), small_int_of(b));
  if (auto p = py_to_bigint_pair(a, b)) return bigint_binop(op, p->first, p->second);
  if (auto p = py_to_complex_pair(a, b)) return complex_binop(op, p->first, p->second);
  if (auto p = py_to_ratio_pair(a, b)) return ratio_binop(op, p->first, p->second);
  // Applied again to the two Floats, which counts a second step.
  if (auto p = py_fraction_float_pair(a, b)) return apply_binop(op, PyObj::flt(p->first), PyObj::flt(p->second));
  if (op == BinOp::Mul)
    if (auto r = repeat(a, b)) return std::move(*r);
  if (is_double_convertible(a.kind()) && is_double_convertible(b.kind())) {
    KO_TRY(double x, py_to_float(a));
    KO_TRY(double y, py_to_float(b));
    return PyObj::flt(float_binop(op, x, y));
  }
  if (op == BinOp::Add)
    if (auto r = concatenate(a, b)) return std::move(*r);
  return err_unsupported_operand(text);
}

template <BinOp op>
PyResult binop(const PyObj& a, const PyObj& b) {
  KO_CHECK(py_work_tick());
  if (a.is(Kind::Int) && b.is(Kind::Int)) return small_int_binop(op, a.as_int(), b.as_int());
  if (a.is(Kind::Float)) {
    if (b.is(Kind::Float)) return PyObj::flt(float_binop(op, a.as_float(), b.as_float()));
    if (b.is(Kind::Int)) return PyObj::flt(float_binop(op, a.as_float(), static_cast<double>(b.as_int())));
  } else if (a.is(Kind::Int) && b.is(Kind::Float)) {
    return PyObj::flt(float_binop(op, static_cast<double>(a.as_int()), b.as_float()));
  }
  return binop_rules(op, a, b);
}

// The exact quotient of two rationals, as a Fraction.
PyResult ratio_quotient(const mpq_class& x, const mpq_class& y) {
  if (sgn(y) == 0) return PyErr::zero_division();
  KO_TRY(mpq_class q, ratio_div(x, y));
  return fraction_value(std::move(q));
}

PyResult truediv_rules(const PyObj& a, const PyObj& b) {
  if (a.is(Kind::Fraction) && b.is(Kind::Fraction)) return ratio_quotient(fraction_of(a), fraction_of(b));
  if (auto r = arith_hand_over(a, b, "/")) return std::move(*r);
  if (auto p = py_to_complex_pair(a, b)) {
    KO_TRY(ComplexPair q, complex_div(p->first, p->second));
    return PyObj::complex(q.first, q.second);
  }
  if (auto p = py_to_ratio_pair(a, b)) return ratio_quotient(p->first, p->second);
  if (auto p = py_fraction_float_pair(a, b)) return py_truediv(PyObj::flt(p->first), PyObj::flt(p->second));
  if (auto p = py_to_bigint_pair(a, b)) {
    if (sgn(p->second) == 0) return PyErr::zero_division();
    // The fraction is reduced before it is rounded: a gcd and two divisions.
    const uint64_t la = limbs_of(p->first), lb = limbs_of(p->second);
    KO_CHECK(work_charge_units(work_int_gcd_units(la, lb) + work_int_div_units(la, 1) + work_int_div_units(lb, 1)));
    mpq_class q;
    mpz_swap(q.get_num_mpz_t(), p->first.get_mpz_t());
    mpz_swap(q.get_den_mpz_t(), p->second.get_mpz_t());
    q.canonicalize();
    double d = rational_to_double(q);
    if (std::isinf(d)) return PyErr::overflow();
    return PyObj::flt(d);
  }
  if (!is_double_convertible(a.kind()) || !is_double_convertible(b.kind())) return err_unsupported_operand("/");
  KO_TRY(double y, py_to_float(b));
  if (y == 0.0) return PyErr::zero_division();
  KO_TRY(double x, py_to_float(a));
  return PyObj::flt(x / y);
}

}  // namespace

// ---- Shared pieces ---------------------------------------------------------------

PyErr err_unsupported_operand(std::string_view op) {
  std::string msg = "unsupported operand for ";
  msg += op;
  return PyErr::type(std::move(msg));
}

PyResult py_int_from_bigint_limited(mpz_class v) {
  if (bit_length(v) > kMaxIntBits) return err_int_too_big();
  return py_int_from_bigint(std::move(v));
}

std::optional<std::pair<mpz_class, mpz_class>> py_to_bigint_pair(const PyObj& a, const PyObj& b) {
  const Kind ka = a.kind(), kb = b.kind();
  if (!(ka == Kind::BigInt || kb == Kind::BigInt) || !is_int_kind(ka) || !is_int_kind(kb)) return std::nullopt;
  auto as_mpz = [](const PyObj& v) {
    return v.is(Kind::BigInt) ? bigint_of(v) : mpz_class(static_cast<long>(small_int_of(v)));
  };
  return std::make_pair(as_mpz(a), as_mpz(b));
}

std::optional<std::pair<mpq_class, mpq_class>> py_to_ratio_pair(const PyObj& a, const PyObj& b) {
  if (!a.is(Kind::Fraction) && !b.is(Kind::Fraction)) return std::nullopt;
  auto qa = py_to_ratio(a);
  if (!qa) return std::nullopt;
  auto qb = py_to_ratio(b);
  if (!qb) return std::nullopt;
  return std::make_pair(std::move(*qa), std::move(*qb));
}

std::optional<std::pair<double, double>> py_fraction_float_pair(const PyObj& a, const PyObj& b) {
  const Kind ka = a.kind(), kb = b.kind();
  if (!((ka == Kind::Fraction && kb == Kind::Float) || (ka == Kind::Float && kb == Kind::Fraction))) return std::nullopt;
  return std::make_pair(*py_to_float(a), *py_to_float(b));
}

std::optional<std::pair<ComplexPair, ComplexPair>> py_to_complex_pair(const PyObj& a, const PyObj& b) {
  if (!a.is(Kind::Complex) && !b.is(Kind::Complex)) return std::nullopt;
  auto ca = py_to_complex(a);
  if (!ca) return std::nullopt;
  auto cb = py_to_complex(b);
  if (!cb) return std::nullopt;
  return std::make_pair(*ca, *cb);
}

Result<ComplexPair> complex_div(ComplexPair a, ComplexPair b) {
  const auto [ar, ai] = a;
  const auto [br, bi] = b;
  if (std::fabs(br) >= std::fabs(bi)) {
    if (br == 0.0) return PyErr::zero_division();
    double r = bi / br, d = br + bi * r;
    return ComplexPair((ar + ai * r) / d, (ai - ar * r) / d);
  }
  if (std::fabs(bi) >= std::fabs(br)) {
    double r = br / bi, d = br * r + bi;
    return ComplexPair((ar * r + ai) / d, (ai * r - ar) / d);
  }
  const double nan = std::numeric_limits<double>::quiet_NaN();
  return ComplexPair(nan, nan);
}

// ---- The operators ---------------------------------------------------------------

PyResult py_add(const PyObj& a, const PyObj& b) { return binop<BinOp::Add>(a, b); }
PyResult py_sub(const PyObj& a, const PyObj& b) { return binop<BinOp::Sub>(a, b); }
PyResult py_mul(const PyObj& a, const PyObj& b) { return binop<BinOp::Mul>(a, b); }

PyResult py_truediv(const PyObj& a, const PyObj& b) {
  KO_CHECK(py_work_tick());
  if (a.is(Kind::Float) && b.is(Kind::Float)) {
    if (b.as_float() == 0.0) return PyErr::zero_division();
    return PyObj::flt(a.as_float() / b.as_float());
  }
  if (a.is(Kind::Int) && b.is(Kind::Int)) {
    if (b.as_int() == 0) return PyErr::zero_division();
    return PyObj::flt(static_cast<double>(a.as_int()) / static_cast<double>(b.as_int()));
  }
  return truediv_rules(a, b);
}

PyResult py_neg(const PyObj& a) {
  switch (a.kind()) {
    case Kind::Bool: return PyObj::integer(a.as_bool() ? -1 : 0);
    case Kind::Int: {
      int64_t r;
      if (!__builtin_sub_overflow(int64_t(0), a.as_int(), &r)) return PyObj::integer(r);
      return py_int_from_bigint(-mpz_class(static_cast<long>(a.as_int())));
    }
    case Kind::BigInt: return py_int_from_bigint(mpz_class(-bigint_of(a)));
    case Kind::Float: return PyObj::flt(-a.as_float());
    case Kind::Complex: return PyObj::complex(-a.re(), -a.im());
    case Kind::Fraction: return fraction_value(mpq_class(-fraction_of(a)));
    case Kind::Expr:
    case Kind::Poly: return sym_value_neg(a);
    case Kind::Mpf: return mpf_value_neg(a);
    default: return err_unsupported_operand("unary -");
  }
}

PyResult py_iadd(const PyObj& a, const PyObj& b) {
  if (a.is(Kind::List) && (b.is(Kind::List) || b.is(Kind::Tuple))) {
    // Copied first, so that x += x appends x's old items once.
    std::vector<PyObj> extra = items_of(b);
    auto& items = items_of(a);
    items.insert(items.end(), std::make_move_iterator(extra.begin()), std::make_move_iterator(extra.end()));
    return a;
  }
  return py_add(a, b);
}

}  // namespace ko
