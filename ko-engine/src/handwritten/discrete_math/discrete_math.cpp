// The module `discrete_math`: primes by the sieve of Eratosthenes (the n-th
// prime, the count up to x) and the depth-first visiting order of a graph
// whose neighbours are taken in natural order (integers by value, then texts).
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "handwritten/differential_equations/diffeq.h"
#include "handwritten/registry.h"
#include "py/containers.h"
#include "py/numeric.h"
#include "py/ops.h"
#include "py/repr.h"
#include "py/unicode.h"

namespace ko::hw {

namespace {

// ---- Integer arguments ------------------------------------------------------------

PyErr err_whole(std::string_view name) { return PyErr::value(std::string(name) + " must be a whole number"); }
PyErr err_at_most(std::string_view name, int64_t max) {
  return PyErr::value(std::string(name) + " must be at most " + std::to_string(max) + " in size");
}
PyErr err_at_least(std::string_view name, int64_t min) {
  return PyErr::value(std::string(name) + " must be at least " + std::to_string(min));
}

Result<int64_t> in_range(int64_t v, std::string_view name, int64_t min, int64_t max) {
  if (v < min) return err_at_least(name, min);
  if (v > max) return err_at_most(name, max);
  return v;
}

// A decimal text with optional sign and underscores between digits.
Result<int64_t> int_from_text(std::string_view text, std::string_view name, int64_t min, int64_t max) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || text.front() == '_' || text.back() == '_' || text.find("__") != std::string_view::npos)
    return err_whole(name);
  // Accumulated as a negative number so that the most negative value fits.
  int64_t acc = 0;
  bool overflow = false;
  for (char ch : text) {
    if (ch == '_') continue;
    if (ch < '0' || ch > '9') return err_whole(name);
    const int digit = ch - '0';
    if (acc < (std::numeric_limits<int64_t>::min() + digit) / 10) overflow = true;
    if (!overflow) acc = acc * 10 - digit;
  }
  if (overflow || (!negative && acc == std::numeric_limits<int64_t>::min())) return err_at_most(name, max);
  return in_range(negative ? acc : -acc, name, min, max);
}

Result<int64_t> int_arg(const PyObj& v, std::string_view name, int64_t min, int64_t max) {
  switch (v.kind()) {
    case Kind::Bool: return err_whole(name);
    case Kind::Int: return in_range(v.as_int(), name, min, max);
    case Kind::BigInt: return err_at_most(name, max);
    case Kind::Float: {
      const double d = v.as_float();
      if (!std::isfinite(d) || d != std::trunc(d)) return err_whole(name);
      if (std::fabs(d) >= 9.2e18) return err_at_most(name, max);
      return in_range(int64_t(d), name, min, max);
    }
    default: return int_from_text(unicode::trim_white_space(py_str(v)), name, min, max);
  }
}

// ---- The sieve --------------------------------------------------------------------

std::vector<uint8_t> prime_sieve(uint64_t limit) {
  std::vector<uint8_t> flags(limit + 1, 1);
  flags[0] = 0;
  if (limit >= 1) flags[1] = 0;
  for (uint64_t i = 2; i * i <= limit; ++i)
    if (flags[i])
      for (uint64_t j = i * i; j <= limit; j += i) flags[j] = 0;
  return flags;
}

int64_t count_primes_to(uint64_t n) {
  if (n < 2) return 0;
  int64_t count = 0;
  for (uint8_t f : prime_sieve(n)) count += f;
  return count;
}

constexpr int64_t kMaxNthPrime = 300000;
constexpr int64_t kMaxPrimeCountingX = 5000000;
// The sieve behind _odd_sieve_count takes n + 1 bytes; beyond this it is
// refused rather than allocated.
constexpr int64_t kMaxOddSieveN = 100000000;

PyObj dict1(const char* key, int64_t v) {
  std::vector<std::pair<PyObj, PyObj>> pairs;
  pairs.emplace_back(py_str_new(key), PyObj::integer(v));
  return py_dict_new(std::move(pairs));
}

PyResult nth_prime(const PyObj& arg) {
  KO_TRY(int64_t n, int_arg(arg, "n", 1, kMaxNthPrime));
  uint64_t limit = 15;
  if (n >= 6) {
    const double dn = double(n);
    limit = uint64_t(std::trunc(dn * (std::log(dn) + std::log(std::log(dn))))) + 3;
  }
  const std::vector<uint8_t> flags = prime_sieve(limit);
  int64_t seen = 0;
  for (uint64_t i = 0; i < flags.size(); ++i)
    if (flags[i] && ++seen == n) return dict1("prime", int64_t(i));
  return PyErr::value("internal bound too small");
}

PyResult prime_counting(const PyObj& arg) {
  KO_TRY(int64_t x, int_arg(arg, "x", 0, kMaxPrimeCountingX));
  return dict1("count", count_primes_to(uint64_t(x)));
}

PyResult odd_sieve_count(const PyObj& arg) {
  int64_t n = 0;
  if (arg.is(Kind::Int)) {
    n = arg.as_int();
  } else {
    KO_TRY(double d, py_to_float(arg));
    const double t = std::trunc(d);
    if (std::isnan(t)) n = 0;
    else if (t >= 9223372036854775808.0) n = std::numeric_limits<int64_t>::max();
    else if (t <= -9223372036854775808.0) n = std::numeric_limits<int64_t>::min();
    else n = int64_t(t);
  }
  if (n > kMaxOddSieveN) return err_at_most("n", kMaxOddSieveN);
  return PyObj::integer(count_primes_to(n < 2 ? 0 : uint64_t(n)));
}

// ---- Natural order ------------------------------------------------------------------

struct NaturalKey {
  bool is_integer = false;
  bool negative = false;
  std::string text;  // the digits without leading zeros, or the whole text
};

// The key of a text in natural order, or Unsupported for digits outside ASCII.
Result<NaturalKey> natural_key(std::string_view text) {
  NaturalKey key;
  if (text.empty() || text == "-") {
    key.text = std::string(text);
    return key;
  }
  std::string_view rest = text;
  bool negative = false;
  if (rest[0] == '-') {
    negative = true;
    rest.remove_prefix(1);
  }
  bool all_digits = !rest.empty();
  for (char ch : rest) all_digits = all_digits && ch >= '0' && ch <= '9';
  if (all_digits) {
    const size_t first = rest.find_first_not_of('0');
    key.is_integer = true;
    key.text = first == std::string_view::npos ? std::string() : std::string(rest.substr(first));
    key.negative = negative && !key.text.empty();
    return key;
  }
  for (size_t pos = 0; pos < rest.size();) {
    const char32_t c = unicode::decode_at(rest, pos);
    if (c >= 0x80 && unicode::is_numeric(c)) return PyErr::unsupported("_nkey: non-ASCII digits");
  }
  key.text = std::string(text);
  return key;
}

int compare_keys(const NaturalKey& a, const NaturalKey& b) {
  if (a.is_integer != b.is_integer) return a.is_integer ? -1 : 1;
  if (!a.is_integer) return a.text.compare(b.text) < 0 ? -1 : (a.text == b.text ? 0 : 1);
  if (a.negative != b.negative) return a.negative ? -1 : 1;
  int magnitude = 0;
  if (a.text.size() != b.text.size()) magnitude = a.text.size() < b.text.size() ? -1 : 1;
  else magnitude = a.text < b.text ? -1 : (a.text == b.text ? 0 : 1);
  return a.negative ? -magnitude : magnitude;
}

// Three-way compare of the keys of two values (written with str()).
Result<int> nkey_compare(const PyObj& u, const PyObj& v) {
  KO_TRY(NaturalKey ku, natural_key(py_str(u)));
  KO_TRY(NaturalKey kv, natural_key(py_str(v)));
  return compare_keys(ku, kv);
}

// The neighbours of node, stably sorted in natural order. A failed
// comparison lets the sort finish and is then the result.
Result<std::vector<PyObj>> sorted_neighbours(const PyObj& graph, const PyObj& node) {
  KO_TRY(PyObj adjacent, py_getitem(graph, node));
  KO_TRY(std::vector<PyObj> items, py_iterate(adjacent));
  std::optional<PyErr> failure;
  stable_merge_sort(items, [&](const PyObj& a, const PyObj& b) {
    Result<int> c = nkey_compare(a, b);
    if (!c.ok()) {
      if (!failure) failure = c.err();
      return false;
    }
    return *c < 0;
  });
  if (failure) return std::move(*failure);
  return items;
}

PyResult depth_first(const PyObj& graph, const PyObj& start) {
  struct Frame {
    std::vector<PyObj> neighbours;
    size_t next = 0;
  };
  std::vector<PyObj> visited{start};
  std::vector<Frame> stack;
  KO_TRY(std::vector<PyObj> first, sorted_neighbours(graph, start));
  stack.push_back({std::move(first), 0});
  auto is_visited = [&](const PyObj& v) {
    for (const PyObj& seen : visited)
      if (py_eq(seen, v)) return true;
    return false;
  };
  while (!stack.empty()) {
    Frame& top = stack.back();
    while (top.next < top.neighbours.size() && is_visited(top.neighbours[top.next])) ++top.next;
    if (top.next == top.neighbours.size()) {
      stack.pop_back();
      continue;
    }
    PyObj found = top.neighbours[top.next];
    visited.push_back(found);
    KO_TRY(std::vector<PyObj> next, sorted_neighbours(graph, found));
    stack.push_back({std::move(next), 0});
  }
  // The visiting order is the order in which nodes became visited.
  return py_list_new(std::move(visited));
}

PyResult hw_nth_prime(const HwCall&, HwArgs args) { return nth_prime(args[0].obj); }
PyResult hw_prime_counting(const HwCall&, HwArgs args) { return prime_counting(args[0].obj); }
PyResult hw_odd_sieve_count(const HwCall&, HwArgs args) { return odd_sieve_count(args[0].obj); }
PyResult hw_dfs(const HwCall&, HwArgs args) { return depth_first(args[0].obj, args[1].obj); }

constexpr HwArgSpec positional(std::string_view name, uint8_t pos) {
  return {name, pos, HwFetch::PositionalOrNone, HwConv::Value};
}

const HwRow kDiscreteRows[] = {
    {"_dfs", hw_dfs, {positional("graph", 0), positional("start", 1)}},
    {"nth_prime", hw_nth_prime, {positional("n", 0)}},
    {"prime_counting", hw_prime_counting, {positional("x", 0)}},
    {"_odd_sieve_count", hw_odd_sieve_count, {positional("n", 0)}},
};

}  // namespace

const HwModule& hw_module_discrete_math() {
  static const HwModule module{"discrete_math", kDiscreteRows, nullptr};
  return module;
}

}  // namespace ko::hw
