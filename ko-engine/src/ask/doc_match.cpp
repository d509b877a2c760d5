// The documented-question matcher and the value comparisons of the index.
#include "ask/doc_match.h"

#include <algorithm>
#include <cmath>

#include "ask/words/readers.h"
#include "ask/words/words.h"
#include "engine/text.h"
#include "engine/units.h"
#include "py/unicode.h"

namespace ko {

namespace {

// Whole numbers beyond this are not read as integers: doubles stop holding
// every integer near 2^53, and a documented integer is never that large.
constexpr double kMaxWholeNumber = 9e15;

bool close(double x, double y, double rel) {
  return std::fabs(x - y) <= rel * std::max({std::fabs(x), std::fabs(y), 1e-300});
}

// Two arrays of pairwise close items, or two numbers close at 1e-9.
bool numbers_close(const JsonValue& a, const JsonValue& b) {
  if (a.is_array() && b.is_array()) {
    if (a.items().size() != b.items().size()) return false;
    for (size_t i = 0; i < a.items().size(); ++i)
      if (!numbers_close(a.items()[i], b.items()[i])) return false;
    return true;
  }
  if (!a.is_number() || !b.is_number()) return false;
  double x = json_number_as_double(a.text()), y = json_number_as_double(b.text());
  return std::isfinite(x) && std::isfinite(y) && close(x, y, 1e-9);
}

// Levels of arrays along the first items; an empty array is one level.
int list_depth(const JsonValue& v) {
  int depth = 0;
  const JsonValue* at = &v;
  while (at->is_array()) {
    ++depth;
    if (at->items().empty()) break;
    at = &at->items().front();
  }
  return depth;
}

std::string strip_white_space(std::string_view s) {
  std::string out;
  for (size_t pos = 0; pos < s.size();) {
    size_t start = pos;
    char32_t c = unicode::decode_at(s, pos);
    if (!unicode::is_white_space(c)) out.append(s.substr(start, pos - start));
  }
  return out;
}

// x, written as `literal`, as a whole number or a Float.
std::optional<InputValue> whole_or_float(double x, std::string literal, bool integer) {
  if (!std::isfinite(x)) return std::nullopt;
  if (!integer) return InputValue::flt(x, std::move(literal));
  if (x != std::floor(x) || std::fabs(x) > kMaxWholeNumber) return std::nullopt;
  return InputValue::integer(static_cast<int64_t>(x));
}

// The sources that read from each position.
std::vector<std::vector<const SlotBinding*>> sources_by_position(const DocumentedQuestion& doc) {
  std::vector<std::vector<const SlotBinding*>> at(doc.tokens.size());
  for (const QuestionSlot& slot : doc.slots)
    if (slot.bound() && slot.binding().token < at.size()) at[slot.binding().token].push_back(&slot.binding());
  return at;
}

bool slot_position_fits(const AskToken& d, const AskToken& q, const std::vector<const SlotBinding*>& sources) {
  if (d.kind != q.kind) return false;
  std::vector<size_t> element_positions;
  for (const SlotBinding* s : sources)
    if (auto* e = std::get_if<SlotListElement>(&s->form)) element_positions.push_back(e->position);
  if (element_positions.empty()) return true;
  auto dl = ask_group_values(d.text), ql = ask_group_values(q.text);
  if (!dl || !ql || dl->items().size() != ql->items().size()) return false;
  for (size_t i = 0; i < ql->items().size(); ++i) {
    if (!ql->items()[i].is_number()) return false;
    bool read_here = std::find(element_positions.begin(), element_positions.end(), i) != element_positions.end();
    if (!read_here && !numbers_close(dl->items()[i], ql->items()[i])) return false;
  }
  return true;
}

bool plain_position_fits(const AskToken& d, const AskToken& q, bool as_written) {
  if (as_written || ask_token_is_symbol(d) || ask_token_is_symbol(q)) {
    if (d.text == q.text) return true;
  } else if (d.kind == q.kind && d.lower == q.lower) {
    return true;
  }
  return d.kind == AskTokenKind::Group && q.kind == AskTokenKind::Group &&
         strip_white_space(d.lower) == strip_white_space(q.lower);
}

std::optional<InputValue> read_slot(const SlotBinding& b, const AskToken& d, const AskToken& q) {
  return std::visit(
      [&](const auto& form) -> std::optional<InputValue> {
        using F = std::decay_t<decltype(form)>;
        if constexpr (std::is_same_v<F, SlotPlain>) {
          return whole_or_float(q.number, q.text, form.integer);
        } else if constexpr (std::is_same_v<F, SlotPercent>) {
          return ask_number_value(q, true);
        } else if constexpr (std::is_same_v<F, SlotWithUnit>) {
          std::string text = q.text;
          if (form.negated) {
            size_t plus = text.find_first_not_of('+');
            text = "-" + (plus == std::string::npos ? std::string() : text.substr(plus));
          }
          text = replace_all(text, "--", "");
          if (!form.unit.empty()) text += " " + form.unit;
          return InputValue::text(std::move(text));
        } else if constexpr (std::is_same_v<F, SlotConverted>) {
          auto unit = parse_unit(form.unit);
          if (!unit.ok()) return std::nullopt;
          return InputValue::flt(q.number * unit.value().scale + unit.value().offset);
        } else if constexpr (std::is_same_v<F, SlotListElement>) {
          auto list = ask_group_values(q.text);
          if (!list || form.position >= list->items().size()) return std::nullopt;
          const JsonValue& item = list->items()[form.position];
          if (!item.is_number()) return std::nullopt;
          return whole_or_float(json_number_as_double(item.text()), item.text(), form.integer);
        } else if constexpr (std::is_same_v<F, SlotWholeList>) {
          auto list = ask_group_values(q.text);
          auto documented = d.kind == AskTokenKind::Group ? ask_group_values(d.text) : std::nullopt;
          if (!list || !documented || list_depth(*list) != list_depth(*documented)) return std::nullopt;
          return InputValue::json(std::move(*list));
        } else {
          auto list = ask_group_values(q.text), documented = ask_group_values(d.text);
          if (!list || !documented || list_depth(*list) != list_depth(*documented)) return std::nullopt;
          std::string_view t = trim_white_space(q.text);
          size_t first = unicode::next_char(t, 0), last = unicode::prev_char(t, t.size());
          std::string inside(t.substr(first, last > first ? last - first : 0));
          return InputValue::text(form.bracketed ? "[" + inside + "]" : inside);
        }
      },
      b.form);
}

// A string as a number list, read again inside brackets when it is not one.
std::optional<JsonValue> string_as_list(const std::string& s) {
  if (auto list = ask_group_values(s)) return list;
  return ask_group_values("[" + s + "]");
}

double number_or_nan(const JsonValue& v) {
  double x = json_number_as_double(v.text());
  return std::isfinite(x) ? x : std::nan("");
}

}  // namespace

std::optional<NamedInputs> ask_match_documented(const DocumentedQuestion& doc, std::span<const AskToken> question) {
  size_t n = doc.tokens.size();
  if (question.size() != n) return std::nullopt;
  auto sources = sources_by_position(doc);
  for (size_t i = 0; i < n; ++i) {
    const AskToken &d = doc.tokens[i], &q = question[i];
    bool fits = sources[i].empty() ? plain_position_fits(d, q, i < doc.marks.size() && doc.marks[i])
                                   : slot_position_fits(d, q, sources[i]);
    if (!fits) return std::nullopt;
  }
  NamedInputs values;
  for (const QuestionSlot& slot : doc.slots) {
    if (!slot.bound()) {
      values.emplace_back(slot.name, input_from_json(slot.fixed()));
      continue;
    }
    size_t at = slot.binding().token;
    if (at >= n) return std::nullopt;
    auto v = read_slot(slot.binding(), doc.tokens[at], question[at]);
    if (!v) return std::nullopt;
    values.emplace_back(slot.name, std::move(*v));
  }
  return values;
}

bool ask_matches_exactly(const DocumentedQuestion& doc, std::span<const AskToken> question) {
  if (question.size() != doc.tokens.size()) return false;
  for (size_t i = 0; i < question.size(); ++i)
    if (!plain_position_fits(doc.tokens[i], question[i], i < doc.marks.size() && doc.marks[i])) return false;
  return true;
}

JsonValue input_value_to_json(const InputValue& v) {
  if (v.is_text()) return JsonValue::string(v.as_text());
  if (v.is_int()) return JsonValue::integer(v.as_int());
  if (v.is_float()) return JsonValue::number(v.as_float());
  return v.as_json();
}

bool ask_token_is_symbol(const AskToken& t) {
  if (t.kind != AskTokenKind::Word || ask_is_stop_word(t.lower)) return false;
  if (unicode::char_count(t.text) < 3) return true;
  size_t pos = 0;
  unicode::decode_at(t.text, pos);
  while (pos < t.text.size())
    if (unicode::is_uppercase(unicode::decode_at(t.text, pos))) return true;
  return false;
}

bool json_values_equal(const JsonValue& a, const JsonValue& b) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case JsonValue::Type::Null: return true;
    case JsonValue::Type::Bool: return a.as_bool() == b.as_bool();
    case JsonValue::Type::Number:
    case JsonValue::Type::String: return a.text() == b.text();
    case JsonValue::Type::Array:
      if (a.items().size() != b.items().size()) return false;
      for (size_t i = 0; i < a.items().size(); ++i)
        if (!json_values_equal(a.items()[i], b.items()[i])) return false;
      return true;
    case JsonValue::Type::Object:
      if (a.members().size() != b.members().size()) return false;
      for (const auto& [key, value] : a.members()) {
        const JsonValue* other = b.find(key);
        if (!other || !json_values_equal(value, *other)) return false;
      }
      return true;
  }
  return false;
}

bool json_values_equivalent(const JsonValue& a, const JsonValue& b, bool si) {
  if (si) {
    const JsonValue* x = a.find("si");
    const JsonValue* y = b.find("si");
    if (!x || !y || !x->is_number() || !y->is_number()) return false;
    double u = json_number_as_double(x->text()), v = json_number_as_double(y->text());
    return std::isfinite(u) && std::isfinite(v) && close(u, v, 1e-6);
  }
  if (a.is_number() && b.is_number()) {
    double x = number_or_nan(a), y = number_or_nan(b);
    // Written as "not farther apart than": a NaN side counts as equivalent.
    return !(1e-6 * std::max({std::fabs(x), std::fabs(y), 1e-300}) < std::fabs(x - y));
  }
  if (a.is_string() && b.is_string()) {
    auto la = string_as_list(a.text()), lb = string_as_list(b.text());
    if (la && lb) return json_values_equivalent(*la, *lb, false);
    auto ta = ask_tokenize(a.text()), tb = ask_tokenize(b.text());
    return ta.size() == tb.size() && !token_lists_differ(ta, tb);
  }
  if ((a.is_array() && b.is_string()) || (a.is_string() && b.is_array())) {
    const JsonValue& text = a.is_string() ? a : b;
    const JsonValue& array = a.is_array() ? a : b;
    auto list = string_as_list(text.text());
    return list && json_values_equivalent(array, *list, false);
  }
  if (a.is_array() && b.is_array()) {
    if (a.items().size() != b.items().size()) return false;
    for (size_t i = 0; i < a.items().size(); ++i)
      if (!json_values_equivalent(a.items()[i], b.items()[i], false)) return false;
    return true;
  }
  return json_values_equal(a, b);
}

bool token_lists_differ(const std::vector<AskToken>& a, const std::vector<AskToken>& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const AskToken &x = a[i], &y = b[i];
    if (x.kind == AskTokenKind::Number && y.kind == AskTokenKind::Number) {
      if (!(std::isfinite(x.number) && std::isfinite(y.number) && close(x.number, y.number, 1e-9))) return true;
    } else if (x.text != y.text) {
      return true;
    }
  }
  return false;
}

}  // namespace ko
