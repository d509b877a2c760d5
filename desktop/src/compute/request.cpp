// The request text and the typed explanation values of a form's rows.
#include "compute/request.h"

#include <cmath>

#include "engine/text.h"
#include "py/float_text.h"

namespace ko::desktop {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A signed run of digits as a JSON integer text with leading zeros dropped
// ("-000" gives "-0"); nothing for any other text.
std::optional<std::string> integer_text(std::string_view t) {
  std::string out;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    if (t[0] == '-') out = "-";
    t.remove_prefix(1);
  }
  if (t.empty()) return std::nullopt;
  for (char c : t)
    if (!is_digit(c)) return std::nullopt;
  size_t first = t.find_first_not_of('0');
  out += first == std::string_view::npos ? std::string_view("0") : t.substr(first);
  return out;
}

// Digits, signs, points and exponent letters, beginning (after one sign)
// with a digit or a point, that read as a finite double, nonzero unless the
// number typed is 0.
std::optional<double> number_value(std::string_view t) {
  std::string_view body = t;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) body.remove_prefix(1);
  if (body.empty() || !(is_digit(body[0]) || body[0] == '.')) return std::nullopt;
  if (body.find_first_not_of("0123456789+-.eE") != std::string_view::npos) return std::nullopt;
  auto x = parse_decimal_literal(t);
  if (!x || !std::isfinite(*x)) return std::nullopt;
  // A number typed below the doubles (1e-600) is not its double 0: it
  // stays the text typed.
  if (*x == 0 && decimal_literal_exponent(body)) return std::nullopt;
  return x;
}

}  // namespace

JsonValue compute_typed_value(std::string_view text, std::string_view type) {
  if (type == "boolean" && text.size() <= 5) {
    std::string lower = unicode::to_lower(text);
    if (lower == "true" || lower == "false") return JsonValue::boolean(lower == "true");
  }
  if (auto digits = integer_text(text)) return JsonValue::number_text(std::move(*digits));
  if (auto x = number_value(text)) return JsonValue::number(*x);
  return JsonValue::string(std::string(text));
}

ComputeRequest compute_request(std::string_view key, const std::vector<FormRow>& rows,
                               const std::optional<std::string>& target) {
  JsonValue::Object inputs, explain;
  for (const FormRow& row : rows) {
    if (target && row.symbol == *target) continue;
    std::string_view value = trim_white_space(row.value);
    if (value.empty()) continue;
    std::string sent(value);
    std::string_view unit;
    if (!row.kind_display_unit.empty() && row.kind_display_unit != "1") {
      unit = trim_white_space(row.unit);
      if (!unit.empty()) (sent += ' ') += unit;
    }
    inputs.emplace_back(row.symbol, JsonValue::string(std::move(sent)));
    explain.emplace_back(row.symbol, JsonValue::object({{"value", compute_typed_value(value, row.type)},
                                                        {"unit", JsonValue::string(std::string(unit))}}));
  }
  JsonValue request = JsonValue::object({{"key", JsonValue::string(std::string(key))},
                                         {"inputs", JsonValue::object(std::move(inputs))},
                                         {"target", target ? JsonValue::string(*target) : JsonValue::null()}});
  return ComputeRequest{json_write(request), JsonValue::object(std::move(explain))};
}

}  // namespace ko::desktop
