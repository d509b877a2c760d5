#include "engine/inputs.h"

#include <cmath>

#include "py/float_text.h"
#include "py/numeric.h"
#include "py/repr.h"
#include "py/value.h"

namespace ko {

namespace {

// Whether a typed number is all its double stands for, so that nothing is
// carried: the double exactly, and the number the double's shortest decimal
// names, which is how a bare double is read exactly (1 + 2^-52 typed with
// all its digits is carried: its double reads back as 1.0000000000000002).
bool is_the_double(double x, const mpq_class& q) {
  Result<mpq_class> exact = fraction_from_float(x);
  if (!exact.ok() || *exact != q) return false;
  std::optional<mpq_class> shortest = fraction_from_float_repr(x);
  return shortest && *shortest == q;
}

}  // namespace

InputValue input_from_json(const JsonValue& v) {
  switch (v.type()) {
    case JsonValue::Type::Number: {
      int64_t i = 0;
      if (json_number_as_i64(v.text(), &i)) return InputValue::integer(i);
      double x = json_number_as_double(v.text());
      // Past the doubles the literal is kept, so that the number is refused
      // in words (or its exponent named), not as a NaN from nowhere.
      if (!std::isfinite(x)) return InputValue::flt(std::nan(""), v.text());
      return InputValue::flt(x, v.text());
    }
    case JsonValue::Type::String: return InputValue::text(v.text());
    default: return InputValue::json(v);
  }
}

TypedInput TypedInput::number(double x, Exact exact) {
  TypedInput t = number(x);
  if (exact && std::isfinite(x) && !is_the_double(x, *exact)) t.typed.push_back(std::move(exact));
  return t;
}

TypedInput TypedInput::vector(std::vector<double> xs, std::vector<Exact> exact) {
  bool any = false;
  for (size_t i = 0; i < xs.size() && i < exact.size(); ++i) {
    if (exact[i] && (!std::isfinite(xs[i]) || is_the_double(xs[i], *exact[i]))) exact[i].reset();
    any = any || exact[i].has_value();
  }
  TypedInput t = vector(std::move(xs));
  if (any) {
    exact.resize(std::get<4>(t.v).size());
    t.typed = std::move(exact);
  }
  return t;
}

std::optional<mpq_class> float_written_number(const InputValue& v) {
  if (!v.is_float()) return std::nullopt;
  std::optional<mpq_class> q = decimal_literal_exact(v.float_literal());
  // A literal past the doubles has a NaN for its double.
  if (!q || (rational_to_double(*q) != v.as_float() && !std::isnan(v.as_float()))) return std::nullopt;
  return q;
}

std::string input_value_repr(const InputValue& v) {
  if (v.is_text()) return quote_naming_code_points(v.as_text());
  return input_value_text(v);
}

std::string input_value_text(const InputValue& v) {
  if (v.is_text()) return v.as_text();
  if (v.is_int()) return std::to_string(v.as_int());
  if (v.is_float()) return py_float_repr(v.as_float());
  return json_value_repr(v.as_json());
}

namespace {

void append_json_repr(std::string& out, const JsonValue& v) {
  switch (v.type()) {
    case JsonValue::Type::Null: out += "None"; return;
    case JsonValue::Type::Bool: out += v.as_bool() ? "True" : "False"; return;
    case JsonValue::Type::Number: {
      int64_t i = 0;
      if (json_number_as_i64(v.text(), &i)) {
        out += std::to_string(i);
        return;
      }
      double x = json_number_as_double(v.text());
      out += std::isfinite(x) ? py_float_repr(x) : "nan";
      return;
    }
    case JsonValue::Type::String: out += py_str_quote(v.text()); return;
    case JsonValue::Type::Array: {
      out += '[';
      bool first = true;
      for (const JsonValue& item : v.items()) {
        if (!first) out += ", ";
        first = false;
        append_json_repr(out, item);
      }
      out += ']';
      return;
    }
    case JsonValue::Type::Object: {
      out += '{';
      bool first = true;
      for (const auto& m : v.members()) {
        if (!first) out += ", ";
        first = false;
        out += py_str_quote(m.first);
        out += ": ";
        append_json_repr(out, m.second);
      }
      out += '}';
      return;
    }
  }
}

}  // namespace

std::string json_value_repr(const JsonValue& v) {
  std::string out;
  append_json_repr(out, v);
  return out;
}

}  // namespace ko
