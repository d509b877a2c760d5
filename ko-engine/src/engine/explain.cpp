#include "engine/explain.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "engine/text.h"
#include "py/num.h"

namespace ko {

namespace {

// The significant digits of a number's text: those of its mantissa without
// the zeros that lead or trail.
int significant_digits(std::string_view number_text) {
  std::string digits;
  for (char c : number_text.substr(0, number_text.find_first_of("eE")))
    if (c >= '0' && c <= '9') digits += c;
  const size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return 1;
  return int(digits.find_last_not_of('0') - first + 1);
}

// To 6 significant digits; a subnormal, which holds fewer, with no more
// digits than its shortest text (4.15e-322, not the 4.15015e-322 its bits
// spell out).
std::string sig6(std::string_view number_text) {
  const double x = json_number_as_double(number_text);
  int digits = 6;
  if (x != 0 && std::fabs(x) < DBL_MIN) digits = std::min(digits, significant_digits(number_text));
  return num_format_sig(x, digits);
}

bool append_value_text(std::string& out, const JsonValue& v) {
  switch (v.type()) {
    case JsonValue::Type::Null: return false;
    case JsonValue::Type::Bool: out += v.as_bool() ? "yes" : "no"; return true;
    case JsonValue::Type::Number: {
      const std::string& t = v.text();
      if (t.find_first_of(".eE") == std::string::npos) {
        out += t == "-0" ? "0" : t;
      } else {
        out += sig6(t);
      }
      return true;
    }
    case JsonValue::Type::String: out += v.text(); return true;
    case JsonValue::Type::Array: {
      out += '[';
      bool first = true;
      for (const JsonValue& item : v.items()) {
        if (!first) out += ", ";
        first = false;
        if (!append_value_text(out, item)) return false;
      }
      out += ']';
      return true;
    }
    case JsonValue::Type::Object: {
      const auto& m = v.members();
      bool complex_shape = m.size() == 2 && ((m[0].first == "re" && m[1].first == "im") ||
                                             (m[0].first == "im" && m[1].first == "re"));
      if (complex_shape) {
        const JsonValue& re = m[0].first == "re" ? m[0].second : m[1].second;
        const JsonValue& im = m[0].first == "im" ? m[0].second : m[1].second;
        if (!re.is_number() || !im.is_number()) return false;
        double y = json_number_as_double(im.text());
        out += sig6(re.text());
        out += (y < 0 || (y == 0 && std::signbit(y))) ? " - " : " + ";
        out += num_format_sig(std::fabs(y), 6);
        out += 'i';
        return true;
      }
      out += '{';
      bool first = true;
      for (const auto& [key, value] : m) {
        if (!first) out += ", ";
        first = false;
        out += key;
        out += ": ";
        if (!append_value_text(out, value)) return false;
      }
      out += '}';
      return true;
    }
  }
  return false;
}

std::string unit_text(const JsonValue& entry) {
  const JsonValue* u = entry.find("unit");
  std::string text;
  if (!u || u->is_null()) return text;
  text = u->is_string() ? u->text() : json_write(*u);
  if (text == "1") text.clear();
  return text;
}

bool is_name(std::string_view s) {
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (s.empty() || !letter(s[0])) return false;
  for (char c : s)
    if (!letter(c) && !(c >= '0' && c <= '9')) return false;
  return true;
}

const JsonValue* section(const JsonValue& context, std::string_view key) {
  const JsonValue* s = context.find(key);
  return s && s->is_object() ? s : nullptr;
}

// " (text; text)" of an entry's notes, or nothing.
void append_notes(std::string& out, const JsonValue& entry) {
  const JsonValue* notes = entry.find("notes");
  if (!notes || !notes->is_array()) return;
  const char* separator = " (";
  for (const JsonValue& n : notes->items()) {
    if (!n.is_string()) continue;
    out += separator;
    out += n.text();
    separator = "; ";
  }
  if (separator[0] == ';') out += ')';
}

}  // namespace

std::optional<std::string> explain_value_text(const JsonValue& value) {
  std::string out;
  if (!append_value_text(out, value)) return std::nullopt;
  return out;
}

std::optional<std::string> render_explanation(std::string_view tmpl, const JsonValue& context) {
  const JsonValue* inputs = section(context, "inputs");
  const JsonValue* outputs = section(context, "outputs");
  std::string out;
  bool complete = true;
  std::vector<const JsonValue*> noted;  // entries whose notes are given
  size_t i = 0;
  while (i < tmpl.size()) {
    size_t open = tmpl.find('{', i);
    if (open == std::string_view::npos) {
      out.append(tmpl.substr(i));
      break;
    }
    out.append(tmpl.substr(i, open - i));
    size_t colon = tmpl.find(':', open + 1);
    size_t close = colon == std::string_view::npos ? colon : tmpl.find('}', colon + 1);
    std::string_view kind, name;
    if (close != std::string_view::npos) {
      kind = tmpl.substr(open + 1, colon - open - 1);
      name = tmpl.substr(colon + 1, close - colon - 1);
    }
    bool known_kind = kind == "in" || kind == "out" || kind == "val" || kind == "unit";
    if (close == std::string_view::npos || !known_kind || !is_name(name)) {
      out += '{';
      i = open + 1;
      continue;
    }
    i = close + 1;
    const JsonValue* entry = nullptr;
    if (kind == "in") {
      entry = inputs ? inputs->find(name) : nullptr;
    } else if (kind == "out") {
      entry = outputs ? outputs->find(name) : nullptr;
    } else {
      entry = outputs ? outputs->find(name) : nullptr;
      if (!entry && inputs) entry = inputs->find(name);
    }
    if (!entry || !entry->is_object()) {
      complete = false;
      continue;
    }
    std::string unit = unit_text(*entry);
    if (kind == "unit") {
      if (unit.empty()) complete = false;
      out += unit;
      continue;
    }
    const JsonValue* value = entry->find("value");
    if (!value || !append_value_text(out, *value)) {
      complete = false;
      continue;
    }
    if (!unit.empty()) {
      out += ' ';
      out += unit;
    }
    // A sentence that names a value again is read beside the first mention.
    if (std::find(noted.begin(), noted.end(), entry) == noted.end()) {
      noted.push_back(entry);
      append_notes(out, *entry);
    }
  }
  if (!complete) return std::nullopt;
  return out;
}

}  // namespace ko
