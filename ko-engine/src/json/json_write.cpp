// The JSON writer: compact text, written with an explicit stack so that no
// value is too deep to write.
#include <cmath>

#include "json/json.h"
#include "py/num.h"
#include "py/unicode.h"

namespace ko {

void json_write_string(std::string& out, std::string_view s) {
  static const char hex[] = "0123456789abcdef";
  out += '"';
  const char* run = s.data();
  const char* end = s.data() + s.size();
  for (const char* p = run; p != end; ++p) {
    auto c = static_cast<unsigned char>(*p);
    if (c >= 0x80) {
      // Malformed UTF-8 becomes U+FFFD, so the text always reads back.
      size_t n = unicode::well_formed_length(p, end);
      if (n > 0) {
        p += n - 1;
        continue;
      }
      out.append(run, p);
      out += "\xEF\xBF\xBD";
      run = p + 1;
      continue;
    }
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(run, p);
    run = p + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 15];
    }
  }
  out.append(run, end);
  out += '"';
}

namespace {

void write_scalar(std::string& out, const JsonValue& v) {
  switch (v.type()) {
    case JsonValue::Type::Null: out += "null"; break;
    case JsonValue::Type::Bool: out += v.as_bool() ? "true" : "false"; break;
    case JsonValue::Type::Number: out += v.text(); break;
    case JsonValue::Type::String: json_write_string(out, v.text()); break;
    default: break;
  }
}

struct Frame {
  const JsonValue* container;
  size_t next;
};

}  // namespace

void json_write_to(std::string& out, const JsonValue& root) {
  std::vector<Frame> stack;
  const JsonValue* v = &root;
  for (;;) {
    // Write v, descending into it when it is a non-empty container.
    if (v) {
      if (v->is_array()) {
        out += '[';
        stack.push_back({v, 0});
      } else if (v->is_object()) {
        out += '{';
        stack.push_back({v, 0});
      } else {
        write_scalar(out, *v);
      }
      v = nullptr;
    }
    if (stack.empty()) return;
    Frame& f = stack.back();
    if (f.container->is_array()) {
      const auto& items = f.container->items();
      if (f.next == items.size()) {
        out += ']';
        stack.pop_back();
        continue;
      }
      if (f.next > 0) out += ',';
      v = &items[f.next++];
    } else {
      const auto& members = f.container->members();
      if (f.next == members.size()) {
        out += '}';
        stack.pop_back();
        continue;
      }
      if (f.next > 0) out += ',';
      const auto& m = members[f.next++];
      json_write_string(out, m.first);
      out += ':';
      v = &m.second;
    }
  }
}

std::string json_write(const JsonValue& v) {
  std::string out;
  json_write_to(out, v);
  return out;
}

std::string json_number_text(double x) {
  x += 0.0;  // -0.0 becomes 0.0
  if (x == 0) return "0.0";
  NumDigits d = num_digits(x, DigitMode::Shortest);
  std::string_view digits = d.digits();
  int e = d.exp10;
  int n = static_cast<int>(digits.size());

  std::string out;
  if (x < 0) out += '-';
  if (e >= -5 && e <= 15) {
    num_append_positional(out, d);
    if (e + 1 >= n) out += ".0";
  } else {
    out += digits[0];
    if (n > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'e';
    out += e < 0 ? '-' : '+';
    out += std::to_string(e < 0 ? -e : e);
  }
  return out;
}

}  // namespace ko
