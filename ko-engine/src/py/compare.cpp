// Equality, ordering and sorting of runtime values.
//
// Numbers of different kinds compare by value: exactly when a big integer or
// a fraction takes part, at multiprecision when an mpf takes part, and as
// doubles otherwise. Values are never hashed, so == is also how containers
// find their keys and members.
#include <algorithm>
#include <cmath>
#include <utility>

#include "py/mp_bridge.h"
#include "py/arith_support.h"
#include "py/ops.h"
#include "py/sym_bridge.h"
#include "py/work_budget.h"

namespace ko {

namespace {

template <class T>
Ordering order_of(T x, T y) {
  return x < y ? Ordering::Less : (y < x ? Ordering::Greater : Ordering::Equal);
}

Ordering order_of_sign(int s) { return s < 0 ? Ordering::Less : (s > 0 ? Ordering::Greater : Ordering::Equal); }

PyErr err_nan() { return PyErr::unsupported("nan"); }
PyErr err_not_ordered() { return PyErr::type("'<' not supported"); }

// A list that contains itself would make the container comparisons recurse
// until the stack overflows; past this nesting depth == answers false and the
// ordering fails instead.
constexpr int kMaxCompareDepth = 1000;
thread_local int compare_depth = 0;

class CompareDepthGuard {
 public:
  CompareDepthGuard() : ok_(++compare_depth <= kMaxCompareDepth) {}
  ~CompareDepthGuard() { --compare_depth; }
  CompareDepthGuard(const CompareDepthGuard&) = delete;
  CompareDepthGuard& operator=(const CompareDepthGuard&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_;
};

PyErr err_too_deep() { return PyErr::unsupported("maximum recursion depth exceeded in comparison"); }

bool seq_eq(const std::vector<PyObj>& x, const std::vector<PyObj>& y) {
  if (x.size() != y.size()) return false;
  CompareDepthGuard guard;
  if (!guard.ok()) return false;
  for (size_t i = 0; i < x.size(); ++i)
    if (!py_eq(x[i], y[i])) return false;
  return true;
}

bool contains_eq(const std::vector<PyObj>& haystack, const PyObj& needle) {
  for (const PyObj& h : haystack)
    if (py_eq(needle, h)) return true;
  return false;
}

bool members_subset(const std::vector<PyObj>& x, const std::vector<PyObj>& y) {
  CompareDepthGuard guard;
  if (!guard.ok()) return false;
  for (const PyObj& m : x)
    if (!contains_eq(y, m)) return false;
  return true;
}

bool dict_eq(const PyObj& a, const PyObj& b) {
  const auto& x = dict_items_of(a);
  const auto& y = dict_items_of(b);
  if (x.size() != y.size()) return false;
  CompareDepthGuard guard;
  if (!guard.ok()) return false;
  for (const auto& [k, v] : x) {
    bool found = false;
    for (const auto& [j, w] : y) {
      if (py_eq(k, j) && py_eq(v, w)) {
        found = true;
        break;
      }
    }
    if (!found) return false;
  }
  return true;
}

// Everything but the two most common pairings, which py_eq answers inline.
bool eq_general(const PyObj& a, const PyObj& b) {
  const Kind ka = a.kind(), kb = b.kind();
  if (ka == Kind::None || kb == Kind::None) return ka == kb;
  if (ka == Kind::Str && kb == Kind::Str) return str_of(a) == str_of(b);
  if ((ka == Kind::List && kb == Kind::List) || (ka == Kind::Tuple && kb == Kind::Tuple))
    return seq_eq(items_of(a), items_of(b));
  if (ka == Kind::Set && kb == Kind::Set) {
    const auto& x = set_items_of(a);
    const auto& y = set_items_of(b);
    return x.size() == y.size() && members_subset(x, y);
  }
  if (ka == Kind::Poly && kb == Kind::Poly) return sym_value_eq(a, b);
  if (ka == Kind::Mpf || kb == Kind::Mpf) return py_cmp_mpf(a, b) == Ordering::Equal;
  if (ka == Kind::Poly || kb == Kind::Poly) return false;
  if (ka == Kind::Expr || kb == Kind::Expr) {
    auto sa = py_to_sym(a);
    if (!sa) return false;
    auto sb = py_to_sym(b);
    return sb && sym_value_eq(*sa, *sb);
  }
  if (ka == Kind::Dict && kb == Kind::Dict) return dict_eq(a, b);
  if (ka == Kind::Complex || kb == Kind::Complex) {
    auto ca = py_to_complex(a);
    auto cb = ca ? py_to_complex(b) : std::nullopt;
    if (ca && cb) return ca->first == cb->first && ca->second == cb->second;
  }
  if (ka == Kind::BigInt || kb == Kind::BigInt || ka == Kind::Fraction || kb == Kind::Fraction) {
    auto o = py_cmp_exact(a, b);
    return o.ok() && *o == Ordering::Equal;
  }
  if (is_small_int(ka) && is_small_int(kb)) return small_int_of(a) == small_int_of(b);
  auto plain_number = [](Kind k) { return is_small_int(k) || k == Kind::Float; };
  if (plain_number(ka) && plain_number(kb)) return *py_to_float(a) == *py_to_float(b);
  return false;
}

// One side of an exact comparison, read without copying big numbers.
struct ExactSide {
  enum Tag : uint8_t { Small, Big, Ratio, Double } tag;
  int64_t i = 0;
  const mpz_class* z = nullptr;
  const mpq_class* q = nullptr;
  double d = 0.0;  // finite
};

// Compares two exact sides; only a double against a fraction builds a
// temporary rational.
int exact_sign(const ExactSide& x, const ExactSide& y) {
  if (x.tag > y.tag) return -exact_sign(y, x);
  switch (x.tag) {
    case ExactSide::Small:
      switch (y.tag) {
        case ExactSide::Small: return (x.i > y.i) - (x.i < y.i);
        case ExactSide::Big: return -mpz_cmp_si(y.z->get_mpz_t(), x.i);
        case ExactSide::Ratio: return -mpq_cmp_si(y.q->get_mpq_t(), x.i, 1);
        case ExactSide::Double: {
          mpz_class zx(x.i);
          return mpz_cmp_d(zx.get_mpz_t(), y.d);
        }
      }
      break;
    case ExactSide::Big:
      switch (y.tag) {
        case ExactSide::Big: return mpz_cmp(x.z->get_mpz_t(), y.z->get_mpz_t());
        case ExactSide::Ratio: return -mpq_cmp_z(y.q->get_mpq_t(), x.z->get_mpz_t());
        case ExactSide::Double: return mpz_cmp_d(x.z->get_mpz_t(), y.d);
        default: break;
      }
      break;
    case ExactSide::Ratio:
      switch (y.tag) {
        case ExactSide::Ratio: return mpq_cmp(x.q->get_mpq_t(), y.q->get_mpq_t());
        case ExactSide::Double: {
          mpq_class qy = *fraction_from_float(y.d);  // finite: cannot fail
          return mpq_cmp(x.q->get_mpq_t(), qy.get_mpq_t());
        }
        default: break;
      }
      break;
    case ExactSide::Double: return (x.d > y.d) - (x.d < y.d);
  }
  return 0;
}

// Reads one side: false when the value is no real number; `nan` is set for a
// NaN Float. Infinities are answered by the caller first.
bool exact_side_of(const PyObj& v, ExactSide& side, bool& nan) {
  switch (v.kind()) {
    case Kind::Bool:
    case Kind::Int: side = {ExactSide::Small, small_int_of(v)}; return true;
    case Kind::BigInt: side = {ExactSide::Big}; side.z = &bigint_of(v); return true;
    case Kind::Fraction: side = {ExactSide::Ratio}; side.q = &fraction_of(v); return true;
    case Kind::Float:
      side = {ExactSide::Double};
      side.d = v.as_float();
      if (std::isnan(side.d)) nan = true;
      return true;
    default: return false;
  }
}

Result<Ordering> cmp_doubles(const PyObj& a, const PyObj& b) {
  KO_TRY(double x, py_to_float(a));
  KO_TRY(double y, py_to_float(b));
  if (std::isnan(x) || std::isnan(y)) return err_nan();
  return order_of(x, y);
}

Result<Ordering> cmp_sequences(const std::vector<PyObj>& x, const std::vector<PyObj>& y) {
  CompareDepthGuard guard;
  if (!guard.ok()) return err_too_deep();
  const size_t n = std::min(x.size(), y.size());
  for (size_t i = 0; i < n; ++i)
    if (!py_eq(x[i], y[i])) return py_cmp(x[i], y[i]);
  return order_of(x.size(), y.size());
}

}  // namespace

bool py_eq(const PyObj& a, const PyObj& b) {
  if (a.is(Kind::Int) && b.is(Kind::Int)) return a.as_int() == b.as_int();
  if (a.is(Kind::Float) && b.is(Kind::Float)) return a.as_float() == b.as_float();
  return eq_general(a, b);
}

Result<std::optional<Ordering>> py_cmp_exact(const PyObj& a, const PyObj& b) {
  if (b.is(Kind::Float) && std::isinf(b.as_float()))
    return std::optional<Ordering>(b.as_float() > 0 ? Ordering::Less : Ordering::Greater);
  if (a.is(Kind::Float) && std::isinf(a.as_float()))
    return std::optional<Ordering>(a.as_float() > 0 ? Ordering::Greater : Ordering::Less);
  ExactSide x{}, y{};
  bool nan = false;
  if (!exact_side_of(a, x, nan) || !exact_side_of(b, y, nan)) return PyErr::type("unsupported operand for <");
  if (nan) return std::optional<Ordering>();
  return std::optional<Ordering>(order_of_sign(exact_sign(x, y)));
}

std::optional<Ordering> py_cmp_mpf(const PyObj& a, const PyObj& b) {
  auto c = mpf_compare(a, b);
  if (!c) return std::nullopt;
  return order_of_sign(*c);
}

Result<Ordering> py_cmp(const PyObj& a, const PyObj& b) {
  const Kind ka = a.kind(), kb = b.kind();
  if (is_small_int(ka) && is_small_int(kb)) return order_of(small_int_of(a), small_int_of(b));
  if (ka == Kind::Float && kb == Kind::Float) {
    double x = a.as_float(), y = b.as_float();
    if (std::isnan(x) || std::isnan(y)) return err_nan();
    return order_of(x, y);
  }
  if (ka == Kind::Mpf || kb == Kind::Mpf) {
    auto o = py_cmp_mpf(a, b);
    if (!o) return PyErr::unsupported("nan or not a number");
    return *o;
  }
  if (ka == Kind::Expr || kb == Kind::Expr) return cmp_doubles(a, b);
  if (ka == Kind::BigInt || kb == Kind::BigInt || ka == Kind::Fraction || kb == Kind::Fraction) {
    KO_TRY(auto o, py_cmp_exact(a, b));
    if (!o) return err_nan();
    return *o;
  }
  auto plain_number = [](Kind k) { return is_small_int(k) || k == Kind::Float; };
  if (plain_number(ka) && plain_number(kb)) return cmp_doubles(a, b);
  if (ka == Kind::Str && kb == Kind::Str) return order_of_sign(str_of(a).compare(str_of(b)));
  if ((ka == Kind::List && kb == Kind::List) || (ka == Kind::Tuple && kb == Kind::Tuple))
    return cmp_sequences(items_of(a), items_of(b));
  return err_not_ordered();
}

Result<bool> py_lt(const PyObj& a, const PyObj& b) {
  KO_CHECK(py_work_tick());
  const Kind ka = a.kind(), kb = b.kind();
  if (ka == Kind::Int && kb == Kind::Int) return a.as_int() < b.as_int();
  if (ka == Kind::Float && kb == Kind::Float) return a.as_float() < b.as_float();
  if (ka == Kind::Int && kb == Kind::Float) return static_cast<double>(a.as_int()) < b.as_float();
  if (ka == Kind::Float && kb == Kind::Int) return a.as_float() < static_cast<double>(b.as_int());
  if (ka == Kind::Set || kb == Kind::Set) {
    if (ka != kb) return PyErr::type("unsupported operand for <");
    return py_set_subset(a, b) && !py_set_subset(b, a);
  }
  if (ka == Kind::Mpf || kb == Kind::Mpf) return py_cmp_mpf(a, b) == Ordering::Less;
  if (is_int_kind(ka) || ka == Kind::Float) {
    if (is_int_kind(kb) || kb == Kind::Float) {
      // Exact where a big integer takes part; otherwise as doubles, where a
      // NaN answers false instead of failing.
      bool exact = (is_small_int(ka) && is_int_kind(kb)) || ka == Kind::BigInt ||
                   (ka == Kind::Float && kb == Kind::BigInt);
      if (!exact) return *py_to_float(a) < *py_to_float(b);
    }
  }
  KO_TRY(Ordering o, py_cmp(a, b));
  return o == Ordering::Less;
}

Result<bool> py_le(const PyObj& a, const PyObj& b) {
  KO_CHECK(py_work_tick());
  const Kind ka = a.kind(), kb = b.kind();
  if (ka == Kind::Int && kb == Kind::Int) return a.as_int() <= b.as_int();
  if (ka == Kind::Float && kb == Kind::Float) return a.as_float() <= b.as_float();
  if (ka == Kind::Int && kb == Kind::Float) return static_cast<double>(a.as_int()) <= b.as_float();
  if (ka == Kind::Float && kb == Kind::Int) return a.as_float() <= static_cast<double>(b.as_int());
  if (ka == Kind::Set || kb == Kind::Set) {
    if (ka != kb) return PyErr::type("unsupported operand for <=");
    return py_set_subset(a, b);
  }
  if (is_double_convertible(ka) && is_double_convertible(kb)) {
    // An Mpf is compared here as its nearest double, unlike in py_lt.
    bool exact = ka == Kind::BigInt || kb == Kind::BigInt || (is_small_int(ka) && is_small_int(kb));
    if (!exact) return *py_to_float(a) <= *py_to_float(b);
  }
  KO_TRY(Ordering o, py_cmp(a, b));
  return o != Ordering::Greater;
}

bool py_set_subset(const PyObj& a, const PyObj& b) { return members_subset(set_items_of(a), set_items_of(b)); }

std::vector<PyObj> py_dedup(std::vector<PyObj> items) {
  std::vector<PyObj> kept;
  kept.reserve(items.size());
  for (PyObj& item : items)
    if (!contains_eq(kept, item)) kept.push_back(std::move(item));
  return kept;
}

// ---- Sorting -------------------------------------------------------------------

namespace {

// A stable sort that stays well defined when the comparison is inconsistent
// (a failed comparison answers "not less"): insertion sort for short runs,
// then bottom-up merging through one scratch buffer. Every index it touches is
// bounded by the run limits, never by what the comparison answered.
template <class T, class Less>
void insertion_sort(T* first, T* last, Less& less) {
  for (T* i = first + 1; i < last; ++i) {
    T x = std::move(*i);
    T* j = i;
    while (j > first && less(x, *(j - 1))) {
      *j = std::move(*(j - 1));
      --j;
    }
    *j = std::move(x);
  }
}

template <class T, class Less>
void merge_runs(T* src, T* dst, size_t lo, size_t mid, size_t hi, Less& less) {
  size_t i = lo, j = mid, k = lo;
  while (i < mid && j < hi) {
    if (less(src[j], src[i])) dst[k++] = std::move(src[j++]);
    else dst[k++] = std::move(src[i++]);
  }
  while (i < mid) dst[k++] = std::move(src[i++]);
  while (j < hi) dst[k++] = std::move(src[j++]);
}

constexpr size_t kInsertionSortMax = 20;
constexpr size_t kMergeRun = 16;

template <class T, class Less>
void tolerant_stable_sort(std::vector<T>& v, Less less) {
  const size_t n = v.size();
  if (n < 2) return;
  if (n <= kInsertionSortMax) {
    insertion_sort(v.data(), v.data() + n, less);
    return;
  }
  for (size_t lo = 0; lo < n; lo += kMergeRun) insertion_sort(v.data() + lo, v.data() + std::min(n, lo + kMergeRun), less);
  std::vector<T> scratch(n);
  T* src = v.data();
  T* dst = scratch.data();
  for (size_t width = kMergeRun; width < n; width *= 2) {
    for (size_t lo = 0; lo < n; lo += 2 * width) {
      size_t mid = std::min(n, lo + width), hi = std::min(n, lo + 2 * width);
      merge_runs(src, dst, lo, mid, hi, less);
    }
    std::swap(src, dst);
  }
  if (src != v.data())
    for (size_t i = 0; i < n; ++i) v[i] = std::move(src[i]);
}

// The ordering of two sort keys; a failure is recorded in the slot (the last
// one wins) and reads as Equal, which never moves an item.
Ordering sort_order(const PyObj& x, const PyObj& y, std::optional<PyErr>* err) {
  if (x.is(Kind::Int) && y.is(Kind::Int)) return order_of(x.as_int(), y.as_int());
  auto o = py_cmp(x, y);
  if (o.ok()) return *o;
  if (err) *err = std::move(o).err();
  return Ordering::Equal;
}

}  // namespace

void py_sort_values(std::vector<PyObj>& items, std::optional<PyErr>* err) {
  tolerant_stable_sort(items, [err](const PyObj& x, const PyObj& y) {
    return sort_order(x, y, err) == Ordering::Less;
  });
}

void py_sort_keyed(std::vector<std::pair<PyObj, PyObj>>& pairs, bool descending, std::optional<PyErr>* err) {
  const Ordering wanted = descending ? Ordering::Greater : Ordering::Less;
  tolerant_stable_sort(pairs, [err, wanted](const std::pair<PyObj, PyObj>& x, const std::pair<PyObj, PyObj>& y) {
    return sort_order(x.first, y.first, err) == wanted;
  });
}

}  // namespace ko
