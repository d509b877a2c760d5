#include "py/pyfmt.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "py/num.h"
#include "py/repr.h"
#include "py/unicode.h"

namespace ko {

namespace {

PyErr err_precision_too_big() { return PyErr::value("Precision too big in format specifier"); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_align(char c) { return c == '<' || c == '=' || c == '>' || c == '^'; }

// Reads a decimal digit run at `pos` into *value; false when it does not fit
// in 64 bits. `pos` moves past the run.
bool read_u64(std::string_view s, size_t& pos, uint64_t* value) {
  size_t end = pos;
  while (end < s.size() && is_digit(s[end])) ++end;
  auto r = std::from_chars(s.data() + pos, s.data() + end, *value);
  pos = end;
  return r.ec == std::errc();
}

// The spec, and where its sign character stands (npos when none is written).
std::optional<FormatSpec> parse_spec(std::string_view spec, size_t* sign_pos) {
  FormatSpec s;
  const size_t n = spec.size();
  size_t i = 0;
  if (n > 0) {
    size_t first = unicode::next_char(spec, 0);
    if (first < n && is_align(spec[first])) {
      s.fill.assign(spec.substr(0, first));
      s.align = spec[first];
      i = first + 1;
    } else if (is_align(spec[0])) {
      s.align = spec[0];
      i = 1;
    }
  }
  *sign_pos = std::string_view::npos;
  if (i < n && (spec[i] == '+' || spec[i] == '-' || spec[i] == ' ')) {
    *sign_pos = i;
    s.sign = spec[i++];
  }
  if (i < n && spec[i] == 'z') ++i;
  if (i < n && spec[i] == '#') s.alternate = true, ++i;
  if (i < n && spec[i] == '0') s.zero = true, ++i;
  if (i < n && is_digit(spec[i])) {
    uint64_t w = 0;
    if (!read_u64(spec, i, &w) || w > kMaxFormatWidth) return std::nullopt;
    s.width = static_cast<uint32_t>(w);
  }
  if (i < n && (spec[i] == ',' || spec[i] == '_')) s.grouping = spec[i++];
  if (i < n && spec[i] == '.') {
    ++i;
    if (i == n || !is_digit(spec[i])) return std::nullopt;
    uint64_t p = 0;
    if (!read_u64(spec, i, &p)) return std::nullopt;
    s.precision = p;
  }
  if (i < n) {
    if (unicode::next_char(spec, i) != n) return std::nullopt;
    s.type.assign(spec.substr(i));
  }
  if (s.zero && !s.align) {
    s.fill = "0";
    s.align = '=';
  }
  return s;
}

// `sep` between every `every` digits of a run, counted from its right end.
std::string insert_separators(std::string_view digits, char sep, size_t every) {
  std::string out;
  out.reserve(digits.size() + digits.size() / every);
  for (size_t k = 0; k < digits.size(); ++k) {
    if (k > 0 && (digits.size() - k) % every == 0) out += sep;
    out += digits[k];
  }
  return out;
}

// The leading digit run (after a "-") grouped by threes with `sep`.
std::string group_leading_digits(std::string_view text, char sep) {
  size_t start = !text.empty() && text[0] == '-' ? 1 : 0, end = start;
  while (end < text.size() && is_digit(text[end])) ++end;
  if (end - start <= 3) return std::string(text);
  std::string out(text.substr(0, start));
  out += insert_separators(text.substr(start, end - start), sep, 3);
  out.append(text.substr(end));
  return out;
}

std::string fixed_text(double x, uint32_t digits, char sep) {
  std::string t = num_format_fixed(x, digits);
  return sep ? group_leading_digits(t, sep) : t;
}

// The float reader for specs without padding: an optional "+", the flags
// Python allows there, grouping, "." precision, and a type from the first
// letter or "%" on. It also reads specs that did not parse, as far as it can.
Result<std::string> format_float_unpadded(double x, std::string_view spec) {
  const size_t n = spec.size();
  size_t i = 0;
  bool plus = false;
  char sep = 0;
  if (i < n && spec[i] == '+') plus = true, ++i;
  // "-" is the default sign, "#" and "z" change nothing here; skipping them
  // lets the precision behind them be read. A lone "z" stays a type.
  if (i < n && spec[i] == '-') ++i;
  if (i + 1 < n && spec[i] == 'z') ++i;
  if (i < n && spec[i] == '#') ++i;
  if (i < n && (spec[i] == ',' || spec[i] == '_')) sep = spec[i++];
  size_t t = i;
  while (t < n && spec[t] != '%' && !is_ascii_letter(spec[t])) ++t;
  std::string_view prec_text = spec.substr(i, t - i), type = spec.substr(t);
  std::optional<uint64_t> prec;
  if (prec_text.size() >= 2 && prec_text[0] == '.') {
    size_t j = prec_text[1] == '+' ? 2 : 1;
    uint64_t p = 0;
    size_t k = j;
    if (j < prec_text.size() && read_u64(prec_text, k, &p) && k == prec_text.size()) prec = p;
  }

  std::string text;
  const char ty = type.size() == 1 ? type[0] : (type.empty() ? '\0' : '?');
  switch (ty) {
    case '\0':
    case 'g':
    case 'G': {
      uint64_t digits = prec.value_or(ty == '\0' ? 12 : 6);
      if (digits > kMaxSignificantPrecision) return err_precision_too_big();
      text = num_format_sig(x, static_cast<uint32_t>(digits));
      if (sep) text = group_leading_digits(text, sep);
      break;
    }
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case '%': {
      uint64_t digits = prec.value_or(6);
      if (digits > kMaxFixedPrecision) return err_precision_too_big();
      const auto d = static_cast<uint32_t>(digits);
      if (ty == 'e' || ty == 'E') {
        text = num_format_exp(x, d);
      } else if (ty == '%') {
        text = fixed_text(100 * x, d, sep);
        text += '%';
      } else {
        text = fixed_text(x, d, sep);
      }
      break;
    }
    default: text = py_float_repr(x); break;
  }
  if (plus && text[0] != '-') text.insert(0, 1, '+');
  return text;
}

// The magnitude of an integer: a machine word, or a big integer.
struct IntMagnitude {
  uint64_t small = 0;
  const mpz_class* big = nullptr;
};

std::string magnitude_digits(const IntMagnitude& m, int base, bool upper) {
  if (!m.big) {
    char tmp[72];
    auto r = std::to_chars(tmp, tmp + sizeof tmp, m.small, base);
    std::string s(tmp, r.ptr);
    if (upper) std::transform(s.begin(), s.end(), s.begin(), [](char c) { return c >= 'a' ? static_cast<char>(c - 32) : c; });
    return s;
  }
  std::string s(mpz_sizeinbase(m.big->get_mpz_t(), base) + 2, '\0');
  mpz_get_str(s.data(), upper ? -base : base, m.big->get_mpz_t());
  s.resize(std::strlen(s.c_str()));
  return s;
}

Result<std::optional<std::string>> format_int_impl(bool negative, const IntMagnitude& m, std::string_view spec_text) {
  size_t sign_pos;
  std::optional<FormatSpec> parsed = parse_spec(spec_text, &sign_pos);
  if (!parsed) return std::optional<std::string>();
  const FormatSpec& spec = *parsed;
  int base = 10;
  bool upper = false;
  const char ty = spec.type.size() == 1 ? spec.type[0] : (spec.type.empty() ? 'd' : '?');
  switch (ty) {
    case 'd':
    case 'n': break;
    case 'b': base = 2; break;
    case 'o': base = 8; break;
    case 'x': base = 16; break;
    case 'X': base = 16, upper = true; break;
    case 'c': {
      const bool fits = !m.big && m.small <= 0x10FFFF && !(m.small >= 0xD800 && m.small <= 0xDFFF);
      if (negative || !fits) return PyErr::value("%c arg not in range(0x110000)");
      std::string ch;
      unicode::append_utf8(ch, static_cast<char32_t>(m.small));
      return std::optional<std::string>(format_pad(spec, "", "", ch, '<'));
    }
    default: return std::optional<std::string>();
  }
  if (spec.precision) return PyErr::value("Precision not allowed in integer format specifier");
  if (spec.grouping == ',' && base != 10) return PyErr::value("Cannot specify ',' with '" + spec.type + "'.");

  std::string digits;
  if (base == 10 && m.big) {
    KO_TRY(digits, py_bigint_decimal(*m.big));
  } else {
    digits = magnitude_digits(m, base, upper);
  }
  if (spec.grouping) digits = insert_separators(digits, spec.grouping, base == 10 ? 3 : 4);
  const char* sign = negative ? "-" : spec.sign == ' ' ? " " : spec.sign == '+' ? "+" : "";
  std::string_view prefix;
  if (spec.alternate && base != 10) prefix = base == 2 ? "0b" : base == 8 ? "0o" : upper ? "0X" : "0x";
  return std::optional<std::string>(format_pad(spec, sign, prefix, digits, '>'));
}

PyErr err_spec_for_value(std::string_view spec) {
  return PyErr::unsupported("format spec " + std::string(spec) + " for this value");
}

PyResult text_value(Result<std::string>&& r) {
  if (!r.ok()) return std::move(r).err();
  return py_str_new(std::move(r).value());
}

// An integer under a non-empty spec, presented as a float when format_int
// hands it over.
PyResult format_machine_int(int64_t v, std::string_view spec) {
  const bool neg = v < 0;
  const uint64_t mag = neg ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  KO_TRY(std::optional<std::string> text, format_int(neg, mag, spec));
  if (text) return py_str_new(std::move(*text));
  return text_value(format_float(static_cast<double>(v), spec));
}

PyResult format_big_int(const mpz_class& v, std::string_view spec) {
  if (spec == "d" || spec == "," || spec == ",d") {
    KO_TRY(std::string text, py_bigint_decimal(v));
    return py_str_new(spec == "d" ? std::move(text) : format_group_commas(text));
  }
  const mpz_class mag = abs(v);
  KO_TRY(std::optional<std::string> text, format_int(v < 0, mag, spec));
  if (text) return py_str_new(std::move(*text));
  double d = bigint_to_double(v);
  if (std::isinf(d)) return PyErr::overflow();
  return text_value(format_float(d, spec));
}

// Each part through the float presentation, joined without parentheses. A
// " " sign is given to the imaginary part as "+", so that it joins as
// Python writes it (" 1.0+2.0j").
PyResult format_complex(double re, double im, std::string_view spec) {
  KO_TRY(std::string re_text, format_float(re, spec));
  std::string im_spec(spec);
  size_t sign_pos;
  if (auto parsed = parse_spec(spec, &sign_pos); parsed && parsed->sign == ' ') im_spec[sign_pos] = '+';
  KO_TRY(std::string im_text, format_float(im, im_spec));
  if (im_text[0] != '-' && im_text[0] != '+') re_text += '+';
  re_text += im_text;
  re_text += 'j';
  return py_str_new(std::move(re_text));
}

}  // namespace

std::optional<FormatSpec> format_spec_parse(std::string_view spec) {
  size_t sign_pos;
  return parse_spec(spec, &sign_pos);
}

std::string format_pad(const FormatSpec& spec, std::string_view sign, std::string_view prefix, std::string_view body,
                       char default_align) {
  const size_t n = unicode::char_count(sign) + unicode::char_count(prefix) + unicode::char_count(body);
  std::string out;
  if (n >= spec.width) {
    out.reserve(sign.size() + prefix.size() + body.size());
    out.append(sign).append(prefix).append(body);
    return out;
  }
  const size_t p = spec.width - n;
  const char align = spec.align ? spec.align : default_align;
  const size_t before = align == '>' ? p : align == '^' ? p / 2 : 0;
  const size_t between = align == '=' ? p : 0;
  const size_t after = p - before - between;
  auto fill = [&](size_t count) {
    for (size_t k = 0; k < count; ++k) out += spec.fill;
  };
  out.reserve(sign.size() + prefix.size() + body.size() + p * spec.fill.size());
  fill(before);
  out.append(sign).append(prefix);
  fill(between);
  out.append(body);
  fill(after);
  return out;
}

Result<std::optional<std::string>> format_int(bool negative, uint64_t magnitude, std::string_view spec) {
  return format_int_impl(negative, IntMagnitude{magnitude, nullptr}, spec);
}

Result<std::optional<std::string>> format_int(bool negative, const mpz_class& magnitude, std::string_view spec) {
  if (mpz_fits_ulong_p(magnitude.get_mpz_t())) return format_int(negative, magnitude.get_ui(), spec);
  return format_int_impl(negative, IntMagnitude{0, &magnitude}, spec);
}

Result<std::string> format_float(double x, std::string_view spec) {
  if (spec.empty()) return py_float_repr(x);
  size_t sign_pos;
  std::optional<FormatSpec> parsed = parse_spec(spec, &sign_pos);
  if (!parsed || (parsed->width == 0 && !parsed->align && parsed->sign != ' ')) return format_float_unpadded(x, spec);
  // Padding: format without width and alignment, then pad around the sign.
  std::string inner;
  if (parsed->sign == '+') inner += '+';
  if (parsed->grouping) inner += parsed->grouping;
  if (parsed->precision) {
    inner += '.';
    inner += std::to_string(*parsed->precision);
  }
  inner += parsed->type;
  std::string text;
  if (inner.empty()) {
    text = py_float_repr(x);
  } else {
    KO_TRY(text, format_float_unpadded(x, inner));
  }
  std::string_view sign, rest = text;
  if (text[0] == '-' || text[0] == '+') {
    sign = rest.substr(0, 1);
    rest.remove_prefix(1);
  } else if (parsed->sign == ' ') {
    sign = " ";
  }
  return format_pad(*parsed, sign, "", rest, '>');
}

std::optional<std::string> format_fraction(const mpq_class& q, std::string_view spec) {
  if (spec.size() < 3 || spec.front() != '.' || spec.back() != 'f') return std::nullopt;
  std::string_view digits = spec.substr(1, spec.size() - 2);
  if (digits[0] == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  size_t pos = 0;
  uint64_t prec = 0;
  if (!read_u64(digits, pos, &prec) || pos != digits.size() || prec > kMaxFixedPrecision) return std::nullopt;
  const auto p = static_cast<unsigned long>(prec);

  // |q| * 10**p rounded to an integer, exact ties to even.
  mpz_class scaled, quot, rem;
  mpz_ui_pow_ui(scaled.get_mpz_t(), 10, p);
  scaled *= abs(q.get_num());
  mpz_fdiv_qr(quot.get_mpz_t(), rem.get_mpz_t(), scaled.get_mpz_t(), q.get_den().get_mpz_t());
  const int half = cmp(2 * rem, q.get_den());
  if (half > 0 || (half == 0 && mpz_odd_p(quot.get_mpz_t()))) ++quot;

  std::string body = quot.get_str();
  if (body.size() < p + 1) body.insert(0, p + 1 - body.size(), '0');
  std::string out;
  out.reserve(body.size() + 2);
  if (sgn(q) < 0) out += '-';
  out.append(body, 0, body.size() - p);
  if (p > 0) {
    out += '.';
    out.append(body, body.size() - p, p);
  }
  return out;
}

std::string format_fixed(double x, uint32_t digits, bool grouping) {
  return fixed_text(x, std::min<uint32_t>(digits, kMaxFixedPrecision), grouping ? ',' : 0);
}

std::string format_group_commas(std::string_view text) { return group_leading_digits(text, ','); }

PyResult py_format(const PyObj& v, std::string_view spec) {
  switch (v.kind()) {
    case Kind::Bool:
      if (spec.empty()) return py_str_new(v.as_bool() ? "True" : "False");
      return format_machine_int(v.as_bool() ? 1 : 0, spec);
    case Kind::Int:
      if (spec.empty()) return py_str_new(py_repr(v));
      return format_machine_int(v.as_int(), spec);
    case Kind::BigInt:
      if (spec.empty()) {
        KO_TRY(std::string text, py_bigint_decimal(bigint_of(v)));
        return py_str_new(std::move(text));
      }
      return format_big_int(bigint_of(v), spec);
    case Kind::Float:
      if (spec.empty()) return py_str_new(py_float_repr(v.as_float()));
      return text_value(format_float(v.as_float(), spec));
    case Kind::Complex:
      if (spec.empty()) return py_str_new(py_str(v));
      return format_complex(v.re(), v.im(), spec);
    case Kind::Fraction: {
      if (spec.empty()) return py_str_new(py_str(v));
      if (auto exact = format_fraction(fraction_of(v), spec)) return py_str_new(std::move(*exact));
      return text_value(format_float(rational_to_double(fraction_of(v)), spec));
    }
    case Kind::Str:
      if (spec.empty()) return v;
      return err_spec_for_value(spec);
    case Kind::None:
    case Kind::List:
    case Kind::Tuple:
    case Kind::Dict:
    case Kind::Set:
    case Kind::Function:
    case Kind::Pattern:
    case Kind::Match:
    case Kind::Expr:
    case Kind::Poly:
    case Kind::Mpf:
      if (spec.empty()) return py_str_new(py_str(v));
      return err_spec_for_value(spec);
  }
  return err_spec_for_value(spec);
}

}  // namespace ko
