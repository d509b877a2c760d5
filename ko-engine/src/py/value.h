// PyObj: the one dynamic value of the runtime, with Python's semantics.
//
// A value is a kind tag and an inline payload of at most two machine words:
// scalars (None, Bool, Int, Float, Complex) are copied without allocation;
// every other payload lives on the heap behind a plain (non-atomic) reference
// count, so values never cross threads. A Float may also carry, in its
// second word, the exact number that was typed for it (0.3 is not the double
// 0.29999999999999998890): the value is still that double to every operation
// of the runtime, and the evaluations that can use the typed number ask for
// it (typed_rational_of).
#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "py/result.h"

namespace ko {

// The 18 kinds, in kind-number order.
enum class Kind : uint8_t {
  None, Bool, Int, BigInt, Float, Complex, Fraction, Str, List, Tuple, Dict, Set,
  Function, Pattern, Match, Expr, Poly, Mpf
};
constexpr int kKindCount = 18;

// Base of every heap payload. The count is plain: values are thread-confined.
struct PyHeap {
  uint32_t rc = 1;
  PyHeap() = default;
  PyHeap(const PyHeap&) = delete;
  PyHeap& operator=(const PyHeap&) = delete;
  virtual ~PyHeap() = default;
};

class PyObj;
using PyResult = Result<PyObj>;
using PyArgs = std::span<const PyObj>;

class PyObj {
 public:
  PyObj() : kind_(Kind::None) { u_.i = 0; }
  PyObj(const PyObj& o) : kind_(o.kind_), u_(o.u_) {
    if (PyHeap* h = owned()) ++h->rc;
  }
  PyObj(PyObj&& o) noexcept : kind_(o.kind_), u_(o.u_) {
    o.kind_ = Kind::None;
    o.u_.i = 0;
  }
  PyObj& operator=(const PyObj& o) {
    if (PyHeap* h = o.owned()) ++h->rc;
    release();
    kind_ = o.kind_;
    u_ = o.u_;
    return *this;
  }
  PyObj& operator=(PyObj&& o) noexcept {
    if (this != &o) {
      release();
      kind_ = o.kind_;
      u_ = o.u_;
      o.kind_ = Kind::None;
      o.u_.i = 0;
    }
    return *this;
  }
  ~PyObj() { release(); }

  // Scalar builders.
  static PyObj none() { return PyObj(); }
  static PyObj boolean(bool b) {
    PyObj o(Kind::Bool);
    o.u_.i = 0;
    o.u_.b = b;
    return o;
  }
  static PyObj integer(int64_t i) {
    PyObj o(Kind::Int);
    o.u_.i = i;
    return o;
  }
  static PyObj flt(double f) {
    PyObj o(Kind::Float);
    o.u_.fl.v = f;
    o.u_.fl.typed = nullptr;
    return o;
  }
  // A Float that carries the payload `typed` (its count already 1) beside
  // its double: see typed_float_new.
  static PyObj flt_with(double f, PyHeap* typed) {
    PyObj o(Kind::Float);
    o.u_.fl.v = f;
    o.u_.fl.typed = typed;
    return o;
  }
  static PyObj complex(double re, double im) {
    PyObj o(Kind::Complex);
    o.u_.c.re = re;
    o.u_.c.im = im;
    return o;
  }
  // Takes over a freshly allocated payload (its count already 1).
  static PyObj from_heap(Kind k, PyHeap* h) {
    PyObj o(k);
    o.u_.h = h;
    return o;
  }

  Kind kind() const { return kind_; }
  bool is(Kind k) const { return kind_ == k; }
  bool is_none() const { return kind_ == Kind::None; }
  bool is_heap() const { return kind_ >= Kind::BigInt && kind_ != Kind::Float && kind_ != Kind::Complex; }

  bool as_bool() const { return u_.b; }
  int64_t as_int() const { return u_.i; }
  double as_float() const { return u_.fl.v; }
  // The payload a Float carries beside its double, or nullptr.
  PyHeap* float_extra() const { return kind_ == Kind::Float ? u_.fl.typed : nullptr; }
  double re() const { return u_.c.re; }
  double im() const { return u_.c.im; }
  PyHeap* heap() const { return u_.h; }
  template <class T>
  T& payload() const { return *static_cast<T*>(u_.h); }

 private:
  explicit PyObj(Kind k) : kind_(k) {}
  // The heap payload whose count this value holds, or nullptr.
  PyHeap* owned() const {
    if (is_heap()) return u_.h;
    return kind_ == Kind::Float ? u_.fl.typed : nullptr;
  }
  void release() {
    PyHeap* h = owned();
    if (h && --h->rc == 0) delete h;
  }

  Kind kind_;
  union U {
    bool b;
    int64_t i;
    PyHeap* h;
    struct {
      double v;
      PyHeap* typed;  // TypedNumberObj or nullptr
    } fl;
    struct {
      double re, im;
    } c;
  } u_;
};

static_assert(sizeof(PyObj) == 24, "PyObj stays a tag and two words");

// ---- Heap payloads owned by the value runtime ------------------------------

// An integer outside the signed 64-bit range (never zero, never fits in 64 bits).
struct BigIntObj final : PyHeap {
  mpz_class v;
  explicit BigIntObj(mpz_class x) : v(std::move(x)) {}
};

// An exact rational, reduced, denominator positive; never turned into an integer.
struct FractionObj final : PyHeap {
  mpq_class v;
  explicit FractionObj(mpq_class x) : v(std::move(x)) {}
};

// The exact number typed for a Float (a decimal, a fraction), where it is
// not that double itself.
struct TypedNumberObj final : PyHeap {
  mpq_class q;
  explicit TypedNumberObj(mpq_class x) : q(std::move(x)) {}
};

// Immutable UTF-8 text.
struct StrObj final : PyHeap {
  std::string s;
  explicit StrObj(std::string x) : s(std::move(x)) {}
};

// List and Tuple share one payload shape; a List is mutable in place.
struct SeqObj final : PyHeap {
  std::vector<PyObj> items;
  explicit SeqObj(std::vector<PyObj> x) : items(std::move(x)) {}
};

// Key/value pairs in insertion order; keys found by ==, never hashed.
struct DictObj final : PyHeap {
  std::vector<std::pair<PyObj, PyObj>> items;
  explicit DictObj(std::vector<std::pair<PyObj, PyObj>> x) : items(std::move(x)) {}
};

// Distinct members in insertion order; found by ==.
struct SetObj final : PyHeap {
  std::vector<PyObj> items;
  explicit SetObj(std::vector<PyObj> x) : items(std::move(x)) {}
};

using PyCallable = std::function<PyResult(PyArgs)>;

struct FunctionObj final : PyHeap {
  PyCallable fn;
  explicit FunctionObj(PyCallable f) : fn(std::move(f)) {}
};

// Pattern, Match, Expr, Poly and Mpf payloads are defined by their own layers
// (regular expressions, symbolic algebra, multiprecision); each derives from
// PyHeap, so the runtime can share and free them without knowing their shape.

// ---- Builders --------------------------------------------------------------

PyObj py_str_new(std::string_view bytes);
PyObj py_str_new(std::string&& bytes);
inline PyObj py_str_new(const char* s) { return py_str_new(std::string_view(s)); }
inline PyObj py_str_new(const std::string& s) { return py_str_new(std::string_view(s)); }
PyObj py_list_new(std::vector<PyObj> items);
PyObj py_float_list_new(const std::vector<double>& xs);
PyObj py_tuple_new(std::vector<PyObj> items);
PyObj py_dict_new(std::vector<std::pair<PyObj, PyObj>> pairs);
PyObj py_set_new(std::vector<PyObj> members);  // members already distinct
PyObj py_function_new(PyCallable fn);
// An integer from a big integer: Int when it fits in 64 bits, else BigInt.
PyObj py_int_from_bigint(const mpz_class& v);
PyObj py_int_from_bigint(mpz_class&& v);
// A Fraction value from a rational (canonicalised here).
PyObj py_fraction_new(mpq_class q);
// The Float x that carries the number q typed for it; a plain Float where q
// is x exactly and the number x's shortest decimal names (nothing to carry:
// 0.5, but not 1 + 2^-52 typed with all its digits, whose double reads back
// as 1.0000000000000002). q must be canonical; x is its rounding.
PyObj typed_float_new(double x, const mpq_class& q);
// The number typed for a Float, where it carries one; nullptr otherwise
// (any other kind, or a Float that is its own exact value and shortest
// decimal).
inline const mpq_class* typed_rational_of(const PyObj& v) {
  PyHeap* h = v.float_extra();
  return h ? &static_cast<const TypedNumberObj*>(h)->q : nullptr;
}
// The exact number a Float, Int or BigInt stands for: a Float's typed number
// where it carries one, else its double exactly; nothing for an infinity, a
// NaN or another kind.
std::optional<mpq_class> exact_number_of(const PyObj& v);

// ---- Payload access (the caller has checked the kind) ------------------------

inline const mpz_class& bigint_of(const PyObj& v) { return v.payload<BigIntObj>().v; }
inline const mpq_class& fraction_of(const PyObj& v) { return v.payload<FractionObj>().v; }
inline const std::string& str_of(const PyObj& v) { return v.payload<StrObj>().s; }
inline std::vector<PyObj>& items_of(const PyObj& v) { return v.payload<SeqObj>().items; }  // List, Tuple
inline std::vector<std::pair<PyObj, PyObj>>& dict_items_of(const PyObj& v) { return v.payload<DictObj>().items; }
inline std::vector<PyObj>& set_items_of(const PyObj& v) { return v.payload<SetObj>().items; }

// ---- Queries and extractors ------------------------------------------------

const char* py_type_name(Kind k);
inline const char* py_type_name(const PyObj& v) { return py_type_name(v.kind()); }

bool py_truth(const PyObj& v);
bool py_is(const PyObj& a, const PyObj& b);

Result<int64_t> py_to_i64(const PyObj& v);
Result<double> py_to_float(const PyObj& v);
std::optional<mpq_class> py_to_ratio(const PyObj& v);
std::optional<std::pair<double, double>> py_to_complex(const PyObj& v);
Result<mpq_class> fraction_from_float(double x);

// Correctly rounded (nearest, ties to even, subnormals included) conversions.
// Overflow gives +-infinity; callers that must refuse it check isinf.
double bigint_to_double(const mpz_class& v);
double rational_to_double(const mpq_class& q);
// k where z = 2^k, or nothing (z not a positive power of two).
std::optional<uint64_t> power_of_two_exponent(const mpz_class& z);

PyResult py_call(const PyObj& f, PyArgs args);
// Positional argument i of a by-name call, or Type "{name}() missing an argument".
PyResult py_arg(PyArgs args, size_t i, std::string_view name);

// Size limits checked before any big-number call (GMP aborts the process on
// allocation failure): integer results beyond this many bits are refused with
// Unsupported "an integer beyond 64 bits".
constexpr uint64_t kMaxIntBits = 4194304;
// Integer texts beyond this many digits are refused with a Value error.
constexpr size_t kMaxIntDigits = 4300;

PyErr err_int_too_big();  // Unsupported "an integer beyond 64 bits"

}  // namespace ko
