#include "py/repr.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "py/mp_bridge.h"
#include "py/pyre.h"
#include "py/sym_bridge.h"
#include "py/unicode.h"

namespace ko {

namespace {

// 2**14284 has 4300 digits and 2**14288 already 4302, so only magnitudes in
// between need their digits counted against the limit.
constexpr size_t kBitsAlwaysWithinDigitLimit = 14284;
constexpr size_t kBitsAlwaysBeyondDigitLimit = 14288;

size_t bit_length(const mpz_class& v) { return mpz_sgn(v.get_mpz_t()) == 0 ? 0 : mpz_sizeinbase(v.get_mpz_t(), 2); }

void append_mpz(std::string& out, const mpz_class& v) {
  size_t old = out.size();
  out.resize(old + mpz_sizeinbase(v.get_mpz_t(), 10) + 2);
  mpz_get_str(&out[old], 10, v.get_mpz_t());
  out.resize(old + std::strlen(&out[old]));
}

void append_i64(std::string& out, int64_t v) {
  char tmp[24];
  auto r = std::to_chars(tmp, tmp + sizeof tmp, v);
  out.append(tmp, r.ptr);
}

void append_quoted(std::string& out, std::string_view t) {
  const bool has_single = t.find('\'') != std::string_view::npos;
  const char quote = has_single && t.find('"') == std::string_view::npos ? '"' : '\'';
  static const char kHex[] = "0123456789abcdef";
  out.reserve(out.size() + t.size() + 2);
  out += quote;
  size_t run = 0;  // start of the pending run of characters copied unchanged
  for (size_t i = 0; i < t.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(t[i]);
    if (c >= 32 && c != 127 && c != '\\' && c != static_cast<unsigned char>(quote)) continue;
    out.append(t.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\\': out += "\\\\"; break;
      default:
        if (c == static_cast<unsigned char>(quote)) {
          out += '\\';
          out += quote;
        } else {
          out += "\\x";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        }
    }
  }
  out.append(t.data() + run, t.size() - run);
  out += quote;
}

void append_complex(std::string& out, double re, double im) {
  if (re == 0 && !std::signbit(re)) {
    out += py_complex_part_repr(im);
    out += 'j';
    return;
  }
  std::string t = py_complex_part_repr(im);
  out += '(';
  out += py_complex_part_repr(re);
  if (t[0] != '-') out += '+';
  out += t;
  out += "j)";
}

bool is_container(Kind k) { return k == Kind::List || k == Kind::Tuple || k == Kind::Dict || k == Kind::Set; }

// The repr of a value that holds no other values.
void append_leaf_repr(std::string& out, const PyObj& v) {
  switch (v.kind()) {
    case Kind::None: out += "None"; return;
    case Kind::Bool: out += v.as_bool() ? "True" : "False"; return;
    case Kind::Int: append_i64(out, v.as_int()); return;
    case Kind::BigInt: {
      auto text = py_bigint_decimal(bigint_of(v));
      if (text.ok()) {
        out += *text;
      } else {
        out += "<int of ";
        append_i64(out, static_cast<int64_t>(bit_length(bigint_of(v))));
        out += " bits>";
      }
      return;
    }
    case Kind::Float: out += py_float_repr(v.as_float()); return;
    case Kind::Complex: append_complex(out, v.re(), v.im()); return;
    case Kind::Fraction: {
      const mpq_class& q = fraction_of(v);
      out += "Fraction(";
      append_mpz(out, q.get_num());
      out += ", ";
      append_mpz(out, q.get_den());
      out += ')';
      return;
    }
    case Kind::Str: append_quoted(out, str_of(v)); return;
    case Kind::Function: out += "<function>"; return;
    case Kind::Pattern:
    case Kind::Match: out += re_value_repr(v); return;
    case Kind::Expr:
    case Kind::Poly: out += sym_value_repr(v); return;
    case Kind::Mpf:
      out += "mpf('";
      out += py_float_repr(mpf_to_f64(v));
      out += "')";
      return;
    case Kind::List:
    case Kind::Tuple:
    case Kind::Dict:
    case Kind::Set: return;  // written by ContainerRepr
  }
}

// Writes nested containers with an explicit stack, so neither deep nesting
// nor a container that holds itself can exhaust the call stack; a container
// met again while it is still being written prints as Python's "[...]".
class ContainerRepr {
 public:
  explicit ContainerRepr(std::string& out) : out_(out) {}

  void write(const PyObj& root) {
    visit(root);
    while (!stack_.empty()) step();
  }

 private:
  struct Frame {
    const PyObj* obj;
    size_t next = 0;        // next item (or pair) to write
    bool at_value = false;  // Dict: the key of pair `next` is written, its value is due
  };
  // Frames below this depth are searched directly; deeper ones go through a set.
  static constexpr size_t kScanDepth = 32;

  static size_t size_of(const PyObj& v) {
    switch (v.kind()) {
      case Kind::Dict: return dict_items_of(v).size();
      case Kind::Set: return set_items_of(v).size();
      default: return items_of(v).size();
    }
  }

  bool in_progress(const PyHeap* h) const {
    size_t n = std::min(stack_.size(), kScanDepth);
    for (size_t i = 0; i < n; ++i)
      if (stack_[i].obj->heap() == h) return true;
    return !deep_.empty() && deep_.count(h) != 0;
  }

  void visit(const PyObj& v) {
    if (!is_container(v.kind())) {
      append_leaf_repr(out_, v);
      return;
    }
    const Kind k = v.kind();
    if (in_progress(v.heap())) {
      out_ += k == Kind::List ? "[...]" : k == Kind::Tuple ? "(...)" : k == Kind::Dict ? "{...}" : "set(...)";
      return;
    }
    if (size_of(v) == 0) {
      out_ += k == Kind::List ? "[]" : k == Kind::Tuple ? "()" : k == Kind::Dict ? "{}" : "set()";
      return;
    }
    out_ += k == Kind::List ? '[' : k == Kind::Tuple ? '(' : '{';
    if (stack_.size() >= kScanDepth) deep_.insert(v.heap());
    stack_.push_back(Frame{&v});
  }

  void close(const Frame& f) {
    const PyObj& v = *f.obj;
    switch (v.kind()) {
      case Kind::List: out_ += ']'; break;
      case Kind::Tuple: out_ += items_of(v).size() == 1 ? ",)" : ")"; break;
      default: out_ += '}'; break;
    }
    if (stack_.size() > kScanDepth) deep_.erase(v.heap());
    stack_.pop_back();
  }

  // Writes the next item of the innermost container (or closes it).
  void step() {
    Frame& f = stack_.back();
    const PyObj& v = *f.obj;
    if (v.is(Kind::Dict)) {
      auto& pairs = dict_items_of(v);
      if (f.next == pairs.size()) return close(f);
      const auto& pair = pairs[f.next];
      if (!f.at_value) {
        if (f.next > 0) out_ += ", ";
        f.at_value = true;
        return visit(pair.first);  // may push: f is not used afterwards
      }
      out_ += ": ";
      f.at_value = false;
      ++f.next;
      return visit(pair.second);
    }
    auto& items = v.is(Kind::Set) ? set_items_of(v) : items_of(v);
    if (f.next == items.size()) return close(f);
    if (f.next > 0) out_ += ", ";
    return visit(items[f.next++]);
  }

  std::string& out_;
  std::vector<Frame> stack_;
  std::unordered_set<const PyHeap*> deep_;
};

}  // namespace

Result<std::string> py_bigint_decimal(const mpz_class& v) {
  const size_t bits = bit_length(v);
  if (bits > kBitsAlwaysBeyondDigitLimit) return err_int_digit_limit();
  std::string text;
  append_mpz(text, v);
  if (bits > kBitsAlwaysWithinDigitLimit) {
    size_t digits = text.size() - (text[0] == '-' ? 1 : 0);
    if (digits > kMaxIntDigits) return err_int_digit_limit();
  }
  return text;
}

PyErr err_int_digit_limit() {
  return PyErr::value(
      "Exceeds the limit (4300 digits) for integer string conversion; use sys.set_int_max_str_digits() to "
      "increase the limit");
}

std::string py_complex_part_repr(double x) {
  std::string t = py_float_repr(x);
  if (std::isfinite(x) && t.size() >= 2 && t.compare(t.size() - 2, 2, ".0") == 0) t.resize(t.size() - 2);
  return t;
}

std::string py_str_quote(std::string_view text) {
  std::string out;
  append_quoted(out, text);
  return out;
}

std::string quote_naming_code_points(std::string_view text) {
  constexpr size_t kNamed = 8;
  std::string out = py_str_quote(text);
  std::vector<char32_t> named;
  std::unordered_set<char32_t> seen;
  for (size_t pos = 0; pos < text.size();) {
    const char32_t c = unicode::decode_at(text, pos);
    if (c >= 0x80 && seen.insert(c).second && named.size() < kNamed) named.push_back(c);
  }
  if (named.empty()) return out;
  out += " (";
  for (size_t i = 0; i < named.size(); ++i) {
    if (i) out += ", ";
    out += unicode::code_point_name(named[i]);
  }
  if (seen.size() > kNamed) out += " and " + std::to_string(seen.size() - kNamed) + " more";
  out += ')';
  return out;
}

std::string py_repr(const PyObj& v) {
  std::string out;
  if (is_container(v.kind())) ContainerRepr(out).write(v);
  else append_leaf_repr(out, v);
  return out;
}

std::string py_str(const PyObj& v) {
  switch (v.kind()) {
    case Kind::Str: return str_of(v);
    case Kind::Fraction: {
      const mpq_class& q = fraction_of(v);
      std::string out;
      append_mpz(out, q.get_num());
      if (q.get_den() != 1) {
        out += '/';
        append_mpz(out, q.get_den());
      }
      return out;
    }
    case Kind::Expr:
    case Kind::Poly: return sym_value_to_str(v);
    default: return py_repr(v);
  }
}

}  // namespace ko
