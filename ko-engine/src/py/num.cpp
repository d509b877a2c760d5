#include "py/num.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "py/repr.h"

namespace ko {

namespace {

// Past these counts every further digit of a double is zero, so asking
// to_chars for more would only add zeros (and need a bigger buffer).
constexpr uint32_t kExactSignificant = 800;  // exact expansions have at most 767
constexpr uint32_t kExactAfterPoint = 1074;  // 2**-1074 has the longest fraction

// Reads to_chars' scientific text "d[.ddd]e[+-]xx" into d.
void read_scientific(const char* p, const char* end, NumDigits& d) {
  uint32_t n = 0;
  for (; p < end && *p != 'e'; ++p)
    if (*p != '.') d.buf[n++] = *p;
  d.len = n;
  int e = 0;
  bool neg = false;
  if (p < end) ++p;  // 'e'
  if (p < end && (*p == '+' || *p == '-')) neg = *p++ == '-';
  std::from_chars(p, end, e);
  d.exp10 = neg ? -e : e;
}

// Reads to_chars' fixed text "iii[.fff]" into d.
void read_fixed(const char* p, const char* end, NumDigits& d) {
  const char* point = std::find(p, end, '.');
  int int_len = static_cast<int>(point - p);
  int k = 0;  // position of the first nonzero digit among all digits
  uint32_t n = 0;
  bool seen = false;
  for (const char* q = p; q < end; ++q) {
    if (*q == '.') continue;
    if (!seen && *q == '0') {
      ++k;
      continue;
    }
    seen = true;
    d.buf[n++] = *q;
  }
  d.len = n;
  d.exp10 = n ? int_len - 1 - k : 0;
}

void append_exponent(std::string& out, int e) {
  out += 'e';
  out += e < 0 ? '-' : '+';
  unsigned m = static_cast<unsigned>(e < 0 ? -e : e);
  if (m < 10) out += '0';
  char tmp[8];
  auto r = std::to_chars(tmp, tmp + sizeof tmp, m);
  out.append(tmp, r.ptr);
}

// "nan", "inf" or "-inf" for a non-finite x.
const char* non_finite_text(double x) {
  if (std::isnan(x)) return "nan";
  return x > 0 ? "inf" : "-inf";
}

}  // namespace

NumDigits num_digits(double x, DigitMode mode, uint32_t count) {
  NumDigits d;
  double ax = std::fabs(x);
  if (!(ax > 0) || !std::isfinite(ax)) return d;
  char text[NumDigits::kCapacity];
  char* end = text + sizeof text;
  switch (mode) {
    case DigitMode::Shortest: {
      auto r = std::to_chars(text, end, ax, std::chars_format::scientific);
      read_scientific(text, r.ptr, d);
      break;
    }
    case DigitMode::Significant: {
      uint32_t n = std::clamp<uint32_t>(count, 1, kExactSignificant);
      auto r = std::to_chars(text, end, ax, std::chars_format::scientific, static_cast<int>(n - 1));
      read_scientific(text, r.ptr, d);
      break;
    }
    case DigitMode::AfterPoint: {
      uint32_t n = std::min(count, kExactAfterPoint);
      auto r = std::to_chars(text, end, ax, std::chars_format::fixed, static_cast<int>(n));
      read_fixed(text, r.ptr, d);
      break;
    }
  }
  while (d.len > 0 && d.buf[d.len - 1] == '0') --d.len;
  return d;
}

std::string py_float_repr(double x) {
  if (!std::isfinite(x)) return non_finite_text(x);
  if (x == 0) return std::signbit(x) ? "-0.0" : "0.0";
  NumDigits d = num_digits(x, DigitMode::Shortest);
  std::string_view ds = d.digits();
  const int n = static_cast<int>(d.len), e = d.exp10;
  std::string out;
  out.reserve(32);
  if (x < 0) out += '-';
  if (e < -4 || e >= 16) {
    out += ds[0];
    if (n > 1) {
      out += '.';
      out.append(ds.substr(1));
    }
    append_exponent(out, e);
  } else if (e < 0) {
    out += "0.";
    out.append(static_cast<size_t>(-e - 1), '0');
    out.append(ds);
  } else if (e + 1 < n) {
    out.append(ds.substr(0, static_cast<size_t>(e + 1)));
    out += '.';
    out.append(ds.substr(static_cast<size_t>(e + 1)));
  } else {
    out.append(ds);
    out.append(static_cast<size_t>(e + 1 - n), '0');
    out += ".0";
  }
  return out;
}

std::string num_format_sig(double x, uint32_t n) { return num_format_sig_exp10(x, n, 0); }

std::string num_format_sig_exp10(double x, uint32_t n, int exp10, SigLayout layout) {
  if (!std::isfinite(x)) return non_finite_text(x);
  std::string out;
  if (std::signbit(x)) out += '-';
  if (x == 0) return out += '0';
  const int64_t N = std::max<uint32_t>(n, 1);
  NumDigits d = num_digits(x, DigitMode::Significant, static_cast<uint32_t>(N));
  std::string_view ds = d.digits();  // trailing zeros already dropped
  const int64_t E = static_cast<int64_t>(d.exp10) + exp10, len = d.len;
  bool exponent_form = layout == SigLayout::ByExponent ? E < -4 || E >= N : layout == SigLayout::Exponent;
  if (exponent_form) {
    out += ds[0];
    if (len > 1) {
      out += '.';
      out.append(ds.substr(1));
    }
    append_exponent(out, static_cast<int>(E));
  } else if (E >= 0) {
    if (len <= E + 1) {
      out.append(ds);
      out.append(static_cast<size_t>(E + 1 - len), '0');
    } else {
      out.append(ds.substr(0, static_cast<size_t>(E + 1)));
      out += '.';
      out.append(ds.substr(static_cast<size_t>(E + 1)));
    }
  } else {
    out += "0.";
    out.append(static_cast<size_t>(-E - 1), '0');
    out.append(ds);
  }
  return out;
}

std::string num_format_exp(double x, uint32_t frac) {
  if (!std::isfinite(x)) return num_format_sig(x, 6);
  NumDigits d = num_digits(x, DigitMode::Significant, frac == UINT32_MAX ? frac : frac + 1);
  std::string out;
  out.reserve(frac + 8);
  if (std::signbit(x)) out += '-';
  out += d.len ? d.buf[0] : '0';
  if (frac > 0) {
    out += '.';
    size_t have = d.len > 1 ? std::min<size_t>(d.len - 1, frac) : 0;
    out.append(d.buf + 1, have);
    out.append(frac - have, '0');
  }
  append_exponent(out, d.len ? d.exp10 : 0);
  return out;
}

std::string num_format_fixed(double x, uint32_t frac) {
  if (!std::isfinite(x)) return num_format_sig(x, 6);
  NumDigits d = num_digits(x, DigitMode::AfterPoint, frac);
  std::string_view ds = d.digits();
  const int64_t E = d.exp10, len = d.len;
  std::string out;
  out.reserve(frac + (E > 0 ? E : 0) + 4);
  if (std::signbit(x)) out += '-';
  // Digits at index < int_digits of ds belong before the point.
  int64_t int_digits = len && E >= 0 ? E + 1 : 0;
  if (int_digits == 0) {
    out += '0';
  } else {
    out.append(ds.substr(0, static_cast<size_t>(std::min(int_digits, len))));
    if (int_digits > len) out.append(static_cast<size_t>(int_digits - len), '0');
  }
  if (frac == 0) return out;
  out += '.';
  size_t start = out.size();
  out.append(frac, '0');
  if (len > int_digits) {
    // The first fraction digit has exponent -1; digit i of ds has exponent E - i.
    int64_t first = int_digits;                    // first index of ds after the point
    int64_t pos = -1 - (E - first);                // its place after the point
    int64_t count = std::min<int64_t>(len - first, static_cast<int64_t>(frac) - pos);
    if (count > 0) std::memcpy(&out[start + static_cast<size_t>(pos)], ds.data() + first, static_cast<size_t>(count));
  }
  return out;
}

void num_append_positional(std::string& out, const NumDigits& d) {
  std::string_view digits = d.digits();
  int e = d.exp10;
  int n = static_cast<int>(digits.size());
  if (e < 0) {
    out += "0.";
    out.append(static_cast<size_t>(-e - 1), '0');
    out += digits;
  } else if (e + 1 < n) {
    out.append(digits, 0, static_cast<size_t>(e + 1));
    out += '.';
    out.append(digits, static_cast<size_t>(e + 1));
  } else {
    out += digits;
    out.append(static_cast<size_t>(e + 1 - n), '0');
  }
}

std::string num_format_positional(double x) {
  if (std::isnan(x)) return "nan";
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  if (x == 0) return "0";
  std::string out = x < 0 ? "-" : "";
  num_append_positional(out, num_digits(x, DigitMode::Shortest));
  return out;
}

}  // namespace ko
