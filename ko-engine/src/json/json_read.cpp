// The JSON reader: recursive descent over a byte view, with the depth bounded
// so that the recursion (and every later walk of the result) stays shallow.
#include <cstring>

#include "json/json.h"
#include "py/unicode.h"

namespace ko {

namespace {

class Reader {
 public:
  explicit Reader(std::string_view text) : p_(text.data()), begin_(text.data()), end_(text.data() + text.size()) {}

  Result<JsonValue> run() {
    JsonValue v;
    skip_ws();
    if (!parse_value(v, 0)) return fault();
    skip_ws();
    if (p_ != end_) {
      fail(*p_ == '\0' ? "NUL byte after the value" : "trailing characters after the value");
      return fault();
    }
    return v;
  }

 private:
  void skip_ws() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  // Records the first fault at the current position; always returns false.
  bool fail(const char* what) {
    if (!what_) {
      what_ = what;
      at_ = p_;
    }
    return false;
  }

  PyErr fault() const {
    // Line and column are only needed on failure, so they are counted here
    // rather than tracked while reading.
    size_t line = 1;
    const char* line_start = begin_;
    for (const char* q = begin_; q < at_; ++q) {
      if (*q == '\n') {
        ++line;
        line_start = q + 1;
      }
    }
    size_t column = 1;
    for (const char* q = line_start; q < at_; ++q)
      if (!unicode::is_continuation(static_cast<unsigned char>(*q))) ++column;
    return PyErr::value(std::string(what_) + " at line " + std::to_string(line) + " column " + std::to_string(column));
  }

  bool parse_value(JsonValue& out, int depth) {
    if (p_ == end_) return fail("unexpected end of text, expected a value");
    switch (*p_) {
      case '{': return parse_object(out, depth + 1);
      case '[': return parse_array(out, depth + 1);
      case '"': {
        std::string s;
        if (!parse_string(s)) return false;
        out = JsonValue::string(std::move(s));
        return true;
      }
      case 't': return parse_literal("true", out, JsonValue::boolean(true));
      case 'f': return parse_literal("false", out, JsonValue::boolean(false));
      case 'n': return parse_literal("null", out, JsonValue::null());
      case '\0': return fail("NUL byte where a value was expected");
      default:
        if (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')) return parse_number(out);
        return fail("expected a value");
    }
  }

  bool parse_literal(const char* word, JsonValue& out, JsonValue v) {
    size_t n = std::strlen(word);
    if (static_cast<size_t>(end_ - p_) < n || std::memcmp(p_, word, n) != 0) return fail("expected a value");
    p_ += n;
    out = std::move(v);
    return true;
  }

  static bool is_digit(char c) { return c >= '0' && c <= '9'; }

  bool parse_number(JsonValue& out) {
    const char* start = p_;
    if (*p_ == '-') ++p_;
    if (p_ == end_ || !is_digit(*p_)) return fail("invalid number");
    if (*p_ == '0') {
      ++p_;
    } else {
      while (p_ != end_ && is_digit(*p_)) ++p_;
    }
    if (p_ != end_ && *p_ == '.') {
      ++p_;
      if (p_ == end_ || !is_digit(*p_)) return fail("invalid number");
      while (p_ != end_ && is_digit(*p_)) ++p_;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || !is_digit(*p_)) return fail("invalid number");
      while (p_ != end_ && is_digit(*p_)) ++p_;
    }
    out = JsonValue::number_text(std::string(start, p_));
    return true;
  }

  static int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  bool read_hex4(unsigned* out) {
    if (end_ - p_ < 4) return fail("invalid \\u escape");
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) {
      int d = hex_digit(p_[i]);
      if (d < 0) return fail("invalid \\u escape");
      v = v * 16 + static_cast<unsigned>(d);
    }
    p_ += 4;
    *out = v;
    return true;
  }


  bool parse_string(std::string& s) {
    ++p_;  // opening quote
    for (;;) {
      // Copy the longest run of plain ASCII at once.
      const char* run = p_;
      while (p_ != end_) {
        auto c = static_cast<unsigned char>(*p_);
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
        ++p_;
      }
      s.append(run, p_);
      if (p_ == end_) return fail("unexpected end of text inside a string");
      auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c == '\\') {
        if (!parse_escape(s)) return false;
        continue;
      }
      if (c < 0x20) return fail(c == 0 ? "NUL byte in a string" : "control character in a string");
      size_t n = unicode::well_formed_length(p_, end_);
      if (n == 0) return fail("invalid UTF-8 in a string");
      s.append(p_, n);
      p_ += n;
    }
  }

  bool parse_escape(std::string& s) {
    ++p_;  // backslash
    if (p_ == end_) return fail("unexpected end of text inside a string");
    char e = *p_++;
    switch (e) {
      case '"': s += '"'; return true;
      case '\\': s += '\\'; return true;
      case '/': s += '/'; return true;
      case 'b': s += '\b'; return true;
      case 'f': s += '\f'; return true;
      case 'n': s += '\n'; return true;
      case 'r': s += '\r'; return true;
      case 't': s += '\t'; return true;
      case 'u': break;
      default:
        --p_;
        return fail("invalid escape in a string");
    }
    unsigned cp;
    if (!read_hex4(&cp)) return false;
    if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("unpaired surrogate in a string");
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      unsigned lo;
      if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return fail("unpaired surrogate in a string");
      p_ += 2;
      if (!read_hex4(&lo)) return false;
      if (lo < 0xDC00 || lo > 0xDFFF) return fail("unpaired surrogate in a string");
      cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
    }
    unicode::append_utf8(s, static_cast<char32_t>(cp));
    return true;
  }

  bool parse_array(JsonValue& out, int depth) {
    if (depth > kJsonMaxDepth) return fail("nesting too deep");
    ++p_;  // '['
    JsonValue::Array items;
    skip_ws();
    if (p_ != end_ && *p_ != ']') items.reserve(4);  // most arrays are short: one allocation
    if (p_ != end_ && *p_ == ']') {
      ++p_;
      out = JsonValue::array(std::move(items));
      return true;
    }
    for (;;) {
      skip_ws();
      items.emplace_back();
      if (!parse_value(items.back(), depth)) return false;
      skip_ws();
      if (p_ == end_) return fail("unexpected end of text, expected ',' or ']'");
      if (*p_ == ',') {
        ++p_;
        continue;
      }
      if (*p_ == ']') {
        ++p_;
        out = JsonValue::array(std::move(items));
        return true;
      }
      return fail("expected ',' or ']'");
    }
  }

  bool parse_object(JsonValue& out, int depth) {
    if (depth > kJsonMaxDepth) return fail("nesting too deep");
    ++p_;  // '{'
    JsonValue::Object members;
    skip_ws();
    if (p_ != end_ && *p_ == '}') {
      ++p_;
      out = JsonValue::object(std::move(members));
      return true;
    }
    for (;;) {
      skip_ws();
      if (p_ == end_) return fail("unexpected end of text, expected a member name");
      if (*p_ != '"') return fail("expected a member name in double quotes");
      members.emplace_back();
      if (!parse_string(members.back().first)) return false;
      skip_ws();
      if (p_ == end_) return fail("unexpected end of text, expected ':'");
      if (*p_ != ':') return fail("expected ':'");
      ++p_;
      skip_ws();
      if (!parse_value(members.back().second, depth)) return false;
      skip_ws();
      if (p_ == end_) return fail("unexpected end of text, expected ',' or '}'");
      if (*p_ == ',') {
        ++p_;
        continue;
      }
      if (*p_ == '}') {
        ++p_;
        out = JsonValue::object(std::move(members));
        return true;
      }
      return fail("expected ',' or '}'");
    }
  }

  const char* p_;
  const char* begin_;
  const char* end_;
  const char* what_ = nullptr;
  const char* at_ = nullptr;
};

}  // namespace

Result<JsonValue> json_parse(std::string_view text) { return Reader(text).run(); }

}  // namespace ko
