#include "engine/coerce.h"

#include <cmath>

#include "engine/text.h"
#include "py/float_text.h"
#include "py/num.h"
#include "py/repr.h"

namespace ko {

namespace {

constexpr std::string_view kMinus = "\u2212";

PyErr fail(std::string msg) { return PyErr::value(std::move(msg)); }
PyErr fail_without_message() { return PyErr::value(std::string()); }

std::string prefix(std::string_view name) { return std::string(name) + ": "; }

// The length limits shared by texts, vectors and edge lists; a text counts
// characters, the others entries.
Status check_length(const InputSpec& spec, size_t n, std::string_view counted = "entries") {
  const std::string got = " " + std::string(counted) + ", got " + std::to_string(n);
  if (spec.min_length && n < *spec.min_length)
    return fail(prefix(spec.symbol) + "needs at least " + std::to_string(*spec.min_length) + got);
  if (spec.max_length && n > *spec.max_length)
    return fail(prefix(spec.symbol) + "allows at most " + std::to_string(*spec.max_length) + got);
  return {};
}

// The characters of a text, one Text value each.
std::vector<InputValue> characters(std::string_view s) {
  std::vector<InputValue> out;
  for (size_t i = 0; i < s.size();) {
    size_t start = i;
    unicode::decode_at(s, i);
    out.push_back(InputValue::text(std::string(s.substr(start, i - start))));
  }
  return out;
}

std::vector<InputValue> texts(const std::vector<std::string>& pieces) {
  std::vector<InputValue> out;
  out.reserve(pieces.size());
  for (const std::string& p : pieces) out.push_back(InputValue::text(p));
  return out;
}

std::string normalized_text(std::string_view s) { return unicode::to_lower(trim_white_space(s)); }

// ---- Types ------------------------------------------------------------------------

Result<TypedInput> coerce_text(const InputSpec& spec, const InputValue& value) {
  if (value.is_text()) {
    KO_CHECK(check_length(spec, unicode::char_count(value.as_text()), "characters"));
    return TypedInput::text(value.as_text());
  }
  if (value.is_json() && value.as_json().is_string()) return TypedInput::text(value.as_json().text());
  return fail(prefix(spec.symbol) + "expected text, got " + input_value_repr(value));
}

Result<TypedInput> coerce_choice(const InputSpec& spec, const InputValue& value) {
  std::string t = normalized_text(input_value_text(value));
  for (const std::string& c : spec.choices)
    if (unicode::to_lower(c) == t) return TypedInput::text(c);
  std::string listed;
  for (size_t i = 0; i < spec.choices.size(); ++i) {
    if (i) listed += ", ";
    listed += spec.choices[i];
  }
  return fail(prefix(spec.symbol) + "one of " + listed + "; got " + input_value_repr(value));
}

Result<TypedInput> coerce_boolean(const InputSpec& spec, const InputValue& value) {
  if (value.is_json() && value.as_json().is_bool()) return TypedInput::boolean(value.as_json().as_bool());
  std::string t = normalized_text(input_value_text(value));
  if (t == "1" || t == "yes" || t == "true") return TypedInput::boolean(true);
  if (t == "0" || t == "no" || t == "false") return TypedInput::boolean(false);
  return fail(prefix(spec.symbol) + "expected true or false, got " + input_value_repr(value));
}

Result<int64_t> whole_number(const InputSpec& spec, const InputValue& value) {
  auto inexact = [&] {
    return fail(prefix(spec.symbol) + "expected a whole number written exactly, got " + input_value_repr(value));
  };
  if (value.is_json() && value.as_json().is_bool())
    return fail(prefix(spec.symbol) + "expected a whole number, got " + input_value_repr(value));
  if (value.is_int()) return value.as_int();
  int64_t n = 0;
  if (value.is_json() && value.as_json().is_number() && json_number_as_i64(value.as_json().text(), &n)) return n;
  if (value.is_text() && is_integer_text(value.as_text())) {
    std::string t = replace_all(trim_white_space(value.as_text()), kMinus, "-");
    std::string digits;
    for (char c : t)
      if (c != ',' && c != '_') digits += c;
    auto v = parse_i64(digits);
    if (!v) return inexact();
    return *v;
  }
  KO_TRY(double x, input_number(value, spec.symbol));
  if (x != std::trunc(x) || std::fabs(x) > 9007199254740992.0) return inexact();
  return static_cast<int64_t>(x);
}

Result<TypedInput> coerce_integer(const InputSpec& spec, const InputValue& value) {
  KO_TRY(int64_t n, whole_number(spec, value));
  double x = static_cast<double>(n);
  if (spec.min && spec.min->value > x)
    return fail(prefix(spec.symbol) + "must be at least " + spec.min->text + ", got " + num_format_sig(x, 6));
  if (spec.max && x > spec.max->value)
    return fail(prefix(spec.symbol) + "must be at most " + spec.max->text + ", got " + num_format_sig(x, 6));
  return TypedInput::integer(n);
}

// The numbers of a list's items, each the double nearest the number typed,
// with that number where it was typed exactly.
struct NumbersTyped {
  std::vector<double> xs;
  std::vector<TypedInput::Exact> exact;
};
Result<NumbersTyped> numbers_of(const std::vector<InputValue>& items, std::string_view name) {
  NumbersTyped out;
  out.xs.reserve(items.size());
  out.exact.reserve(items.size());
  for (const InputValue& item : items) {
    KO_TRY(double x, input_number(item, name));
    TypedInput::Exact exact = input_number_exact(item);
    if (exact) x = rational_to_double(*exact);
    out.xs.push_back(x);
    out.exact.push_back(std::move(exact));
  }
  return out;
}

Result<TypedInput> coerce_vector(const InputSpec& spec, const InputValue& value) {
  std::vector<InputValue> items;
  if (value.is_text()) {
    items = texts(split_number_list(value.as_text()));
  } else {
    auto list = input_list_items(value);
    if (!list) return fail_without_message();
    items = std::move(*list);
  }
  KO_TRY(NumbersTyped numbers, numbers_of(items, spec.symbol));
  KO_CHECK(check_length(spec, numbers.xs.size()));
  return TypedInput::vector(std::move(numbers.xs), std::move(numbers.exact));
}

Result<TypedInput> coerce_matrix(const InputSpec& spec, const InputValue& value) {
  std::vector<std::vector<InputValue>> rows;
  if (value.is_text()) {
    std::string_view t = trim_white_space(value.as_text());
    std::vector<std::string> row_texts;
    if (t.substr(0, 2) == "[[") {
      size_t start = t.find_first_not_of("[]");
      size_t end = t.find_last_not_of("[]");
      std::string_view inner = start == std::string_view::npos ? std::string_view() : t.substr(start, end - start + 1);
      row_texts = split_matrix_rows(inner);
    } else {
      size_t i = 0;
      for (;;) {
        size_t semi = t.find(';', i);
        std::string_view piece = t.substr(i, semi == std::string_view::npos ? std::string_view::npos : semi - i);
        if (!trim_white_space(piece).empty()) row_texts.emplace_back(piece);
        if (semi == std::string_view::npos) break;
        i = semi + 1;
      }
    }
    for (const std::string& r : row_texts) rows.push_back(texts(split_number_list(r)));
  } else {
    auto list = input_list_items(value);
    if (!list) return fail_without_message();
    for (const InputValue& row : *list) {
      if (row.is_text()) {
        rows.push_back(characters(row.as_text()));
        continue;
      }
      auto items = input_list_items(row);
      if (!items) return fail_without_message();
      rows.push_back(std::move(*items));
    }
  }
  TypedInput::Matrix m;
  m.reserve(rows.size());
  for (const auto& row : rows) {
    KO_TRY(NumbersTyped numbers, numbers_of(row, spec.symbol));
    m.push_back(std::move(numbers.xs));
  }
  bool rectangular = !m.empty() && !m[0].empty();
  for (const auto& row : m) rectangular = rectangular && row.size() == m[0].size();
  if (!rectangular) return fail(prefix(spec.symbol) + "expected a rectangular matrix (rows of equal length)");
  return TypedInput::matrix(std::move(m));
}

// ---- Edge texts -------------------------------------------------------------------
// The two written forms, "A-B 4" and "A B 4", are matched by hand: both
// patterns are deterministic (every run is maximal), so no backtracking is
// needed to find the one way they can match.

struct CodePoints {
  std::vector<char32_t> cp;
  std::vector<size_t> at;  // byte offset of each code point, plus the end
  std::string_view text;

  explicit CodePoints(std::string_view s) : text(s) {
    for (size_t i = 0; i < s.size();) {
      at.push_back(i);
      cp.push_back(unicode::decode_at(s, i));
    }
    at.push_back(s.size());
  }
  size_t size() const { return cp.size(); }
  std::string slice(size_t from, size_t to) const { return std::string(text.substr(at[from], at[to] - at[from])); }
};

bool is_dash(char32_t c) { return c == '-' || c == 0x2013; }

size_t skip_spaces(const CodePoints& s, size_t i) {
  while (i < s.size() && unicode::is_white_space(s.cp[i])) ++i;
  return i;
}

// [-+−]?[\d.]+(?:[eE][-+]?\d+)? as a whole run from i; the end, or 0 when
// it does not match.
size_t weight_end(const CodePoints& s, size_t i) {
  if (i < s.size() && (s.cp[i] == '-' || s.cp[i] == '+' || s.cp[i] == 0x2212)) ++i;
  size_t d = i;
  while (i < s.size() && (unicode::is_decimal_digit(s.cp[i]) || s.cp[i] == '.')) ++i;
  if (i == d) return 0;
  if (i < s.size() && (s.cp[i] == 'e' || s.cp[i] == 'E')) {
    size_t k = i + 1;
    if (k < s.size() && (s.cp[k] == '-' || s.cp[k] == '+')) ++k;
    size_t e = k;
    while (k < s.size() && unicode::is_decimal_digit(s.cp[k])) ++k;
    if (k > e) i = k;
  }
  return i;
}

// After the two names: nothing but blanks, or blanks, a weight and blanks.
bool read_weight_tail(const CodePoints& s, size_t i, std::vector<std::string>& groups) {
  size_t j = skip_spaces(s, i);
  if (j == s.size()) return true;
  if (j == i) return false;  // the weight needs a blank before it
  size_t end = weight_end(s, j);
  if (end == 0 || skip_spaces(s, end) != s.size()) return false;
  groups.push_back(s.slice(j, end));
  return true;
}

// \s*([^\s\-–]+)\s*[-–]\s*([^\s\-–]+)(?:\s+(weight))?\s*
bool match_dash_form(const CodePoints& s, std::vector<std::string>& groups) {
  auto name_end = [&](size_t i) {
    while (i < s.size() && !unicode::is_white_space(s.cp[i]) && !is_dash(s.cp[i])) ++i;
    return i;
  };
  size_t i = skip_spaces(s, 0);
  size_t e1 = name_end(i);
  if (e1 == i) return false;
  size_t j = skip_spaces(s, e1);
  if (j == s.size() || !is_dash(s.cp[j])) return false;
  j = skip_spaces(s, j + 1);
  size_t e2 = name_end(j);
  if (e2 == j) return false;
  groups = {s.slice(i, e1), s.slice(j, e2)};
  return read_weight_tail(s, e2, groups);
}

// \s*(\S+)\s+(\S+)(?:\s+(weight))?\s*
bool match_blank_form(const CodePoints& s, std::vector<std::string>& groups) {
  auto word_end = [&](size_t i) {
    while (i < s.size() && !unicode::is_white_space(s.cp[i])) ++i;
    return i;
  };
  size_t i = skip_spaces(s, 0);
  size_t e1 = word_end(i);
  if (e1 == i) return false;
  size_t j = skip_spaces(s, e1);
  if (j == e1) return false;
  size_t e2 = word_end(j);
  if (e2 == j) return false;
  groups = {s.slice(i, e1), s.slice(j, e2)};
  return read_weight_tail(s, e2, groups);
}

Result<std::vector<std::vector<InputValue>>> edge_records_from_text(const InputSpec& spec, std::string_view text) {
  std::vector<std::vector<InputValue>> records;
  std::string_view t = trim_white_space(text);
  size_t i = 0;
  for (;;) {
    size_t sep = t.find_first_of(",;", i);
    std::string_view piece = t.substr(i, sep == std::string_view::npos ? std::string_view::npos : sep - i);
    if (!trim_white_space(piece).empty()) {
      CodePoints cps(piece);
      std::vector<std::string> groups;
      if (!match_dash_form(cps, groups) && !match_blank_form(cps, groups))
        return fail(prefix(spec.symbol) + "cannot read the edge " + quote_naming_code_points(trim_white_space(piece)) +
                    "; write 'A-B 4' or 'A B 4'");
      records.push_back(texts(groups));
    }
    if (sep == std::string_view::npos) break;
    i = sep + 1;
  }
  return records;
}

Result<TypedInput> coerce_edges(const InputSpec& spec, const InputValue& value) {
  std::vector<std::vector<InputValue>> records;
  if (value.is_text()) {
    KO_TRY(records, edge_records_from_text(spec, value.as_text()));
  } else {
    auto list = input_list_items(value);
    if (!list) return fail_without_message();
    for (const InputValue& item : *list) {
      if (item.is_text()) {
        records.push_back(characters(item.as_text()));
      } else if (item.is_json() && item.as_json().is_string()) {
        records.push_back(characters(item.as_json().text()));
      } else if (item.is_json() && (item.as_json().is_array() || item.as_json().is_object())) {
        records.push_back(*input_list_items(item));
      } else {
        return fail_without_message();
      }
    }
  }
  std::vector<Edge> edges;
  edges.reserve(records.size());
  for (const auto& rec : records) {
    if (rec.size() != 2 && rec.size() != 3)
      return fail(prefix(spec.symbol) + "each edge is (u, v) or (u, v, weight); got " + input_list_repr(rec));
    Edge e;
    e.u = trim_white_space(input_value_text(rec[0]));
    e.v = trim_white_space(input_value_text(rec[1]));
    if (e.u.empty() || e.v.empty())
      return fail(prefix(spec.symbol) + "an edge needs two node names; got " + input_list_repr(rec));
    if (rec.size() == 3) {
      KO_TRY(double w, input_number(rec[2], spec.symbol));
      e.weight = w;
    }
    edges.push_back(std::move(e));
  }
  size_t weighted = 0;
  for (const Edge& e : edges) weighted += e.weight.has_value();
  if (weighted != 0 && weighted != edges.size())
    return fail(prefix(spec.symbol) + "give a weight for every edge or for none");
  KO_CHECK(check_length(spec, edges.size()));
  return TypedInput::edges(std::move(edges));
}

}  // namespace

// ---- Shared steps -----------------------------------------------------------------

namespace {

// The text of a given value that is read as a number: a Text, or a JSON
// string; nullptr for any other value.
const std::string* number_text_of(const InputValue& value) {
  if (value.is_text()) return &value.as_text();
  if (value.is_json() && value.as_json().is_string()) return &value.as_json().text();
  return nullptr;
}

// A number item's text as the float reader takes it: the minus sign U+2212
// as "-", and the commas of digit groups dropped.
std::string number_item_text(const std::string& text) {
  std::string t;
  for (char c : replace_all(text, kMinus, "-"))
    if (c != ',') t += c;
  return t;
}

}  // namespace

std::optional<mpq_class> input_number_exact(const InputValue& value) {
  if (value.is_int()) return mpq_class(mpz_class(static_cast<long>(value.as_int())));
  if (value.is_float()) return float_written_number(value);
  if (const std::string* text = number_text_of(value)) return parse_float_text_exact(number_item_text(*text), true);
  if (value.as_json().is_number()) return decimal_literal_exact(value.as_json().text());
  return std::nullopt;
}

std::optional<std::string> input_number_past_exact(const InputValue& value, std::string_view name) {
  std::optional<std::string> why;
  if (value.is_float()) why = float_text_past_exact(value.float_literal(), false);
  else if (const std::string* text = number_text_of(value)) why = float_text_past_exact(number_item_text(*text), true);
  else if (value.is_json() && value.as_json().is_number()) why = float_text_past_exact(value.as_json().text(), false);
  if (!why) return std::nullopt;
  return prefix(name) + "the number typed " + *why;
}

std::string input_number_past_doubles(std::string_view name) {
  return prefix(name) + "the number typed is past the largest double (about 1.8e308), the largest number an input holds";
}

Result<double> input_number(const InputValue& value, std::string_view name) {
  if (std::optional<std::string> past = input_number_past_exact(value, name)) return fail(std::move(*past));
  std::string shown = input_value_repr(value);
  auto not_a_number = [&] { return fail(prefix(name) + shown + " is not a number"); };
  // A decimal typed past the doubles is named as such; "inf" is not finite.
  auto not_finite = [&] {
    if (input_number_exact(value)) return fail(input_number_past_doubles(name));
    return fail(prefix(name) + shown + " is not a finite number");
  };
  if (value.is_int()) return static_cast<double>(value.as_int());
  if (value.is_float()) {
    if (!std::isfinite(value.as_float())) return not_finite();
    return value.as_float();
  }
  if (const std::string* text = number_text_of(value)) {
    auto x = py_parse_float_text(number_item_text(*text));
    if (!x) return not_a_number();
    if (!std::isfinite(*x)) return not_finite();
    return *x;
  }
  const JsonValue& j = value.as_json();
  if (j.is_bool()) return fail(prefix(name) + "expected a number, got " + shown);
  if (j.is_number()) {
    double x = json_number_as_double(j.text());
    if (!std::isfinite(x)) return not_a_number();
    return x;
  }
  return not_a_number();
}

std::optional<std::vector<InputValue>> input_list_items(const InputValue& value) {
  if (!value.is_json()) return std::nullopt;
  const JsonValue& j = value.as_json();
  std::vector<InputValue> out;
  if (j.is_array()) {
    out.reserve(j.items().size());
    for (const JsonValue& item : j.items()) out.push_back(input_from_json(item));
    return out;
  }
  if (j.is_object()) {
    out.reserve(j.members().size());
    for (const auto& m : j.members()) out.push_back(InputValue::text(m.first));
    return out;
  }
  return std::nullopt;
}

std::vector<std::string> split_number_list(std::string_view text) {
  std::string_view t = trim_white_space(text);
  if (t.size() >= 2 && t.front() == '[' && t.back() == ']') t = t.substr(1, t.size() - 2);
  std::vector<std::string> out;
  std::string cur;
  for (size_t i = 0; i < t.size();) {
    size_t start = i;
    char32_t c = unicode::decode_at(t, i);
    if (c == ',' || c == ';' || unicode::is_white_space(c)) {
      if (!cur.empty()) out.push_back(std::move(cur));
      cur.clear();
    } else {
      cur.append(t.substr(start, i - start));
    }
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

std::vector<std::string> split_matrix_rows(std::string_view text) {
  std::vector<std::string> rows;
  std::string cur;
  auto close_row = [&] {
    if (!trim_white_space(cur).empty()) rows.push_back(std::move(cur));
    cur.clear();
  };
  auto skip_blanks = [&](size_t i) {
    while (i < text.size()) {
      size_t j = i;
      if (!unicode::is_white_space(unicode::decode_at(text, j))) break;
      i = j;
    }
    return i;
  };
  for (size_t i = 0; i < text.size();) {
    if (text[i] == ']') {
      size_t j = skip_blanks(i + 1);
      if (j < text.size() && text[j] == ',') j = skip_blanks(j + 1);
      if (j < text.size() && text[j] == '[') {
        close_row();
        i = j + 1;
        continue;
      }
    }
    size_t start = i;
    unicode::decode_at(text, i);
    cur.append(text.substr(start, i - start));
  }
  close_row();
  return rows;
}

bool is_integer_text(std::string_view text) {
  std::string_view t = trim_white_space(text);
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) t.remove_prefix(1);
  else if (t.substr(0, kMinus.size()) == kMinus) t.remove_prefix(kMinus.size());
  if (t.empty() || t[0] < '0' || t[0] > '9') return false;
  for (char c : t)
    if (!((c >= '0' && c <= '9') || c == ',' || c == '_')) return false;
  return true;
}

std::string input_list_repr(const std::vector<InputValue>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += input_value_repr(items[i]);
  }
  out += ']';
  return out;
}

Result<TypedInput> coerce_input(const InputSpec& spec, const InputValue& value) {
  const std::string& type = spec.type;
  if (type == "text") return coerce_text(spec, value);
  if (type == "choice") return coerce_choice(spec, value);
  if (type == "boolean") return coerce_boolean(spec, value);
  if (type == "integer") return coerce_integer(spec, value);
  if (type == "vector") return coerce_vector(spec, value);
  if (type == "matrix") return coerce_matrix(spec, value);
  if (type == "edges") return coerce_edges(spec, value);
  return fail(prefix(spec.symbol) + "unknown input type " + py_str_quote(type));
}

}  // namespace ko
