// The logic readers (see logic_text.h).
#include "figures/svg/logic_text.h"

#include <algorithm>

#include "engine/text.h"
#include "figures/svg/text.h"
#include "py/unicode.h"

namespace ko::figures {

namespace {

bool is_blank(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_name_char(char c) { return is_ascii_letter(c) || is_ascii_digit(c) || c == '_'; }

std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool is_value_word(std::string_view lower) {
  return lower == "true" || lower == "false" || lower == "1" || lower == "0" || lower == "t" || lower == "f";
}

bool is_operator_word(std::string_view lower) {
  static constexpr std::string_view kWords[] = {"and", "or", "not", "xor", "nand", "nor", "xnor", "implies", "iff"};
  return std::find(std::begin(kWords), std::end(kWords), lower) != std::end(kWords);
}

bool is_operator_symbol(char32_t c) {
  switch (c) {
    case '!': case '&': case '^': case '|': case '~':
    case 0x00AC: case 0x2192: case 0x2194: case 0x21D2: case 0x21D4: case 0x2227: case 0x2228: case 0x2295:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool logic_value_word_true(std::string_view word) {
  std::string lower = lowered(word);
  return lower == "true" || lower == "t" || lower == "1";
}

std::optional<std::vector<LogicAssignment>> logic_read_assignments(std::string_view text) {
  if (text.empty() || text.size() > kMaxLogicBytes) return std::nullopt;
  std::vector<LogicAssignment> list;
  size_t i = 0;
  auto skip_blanks = [&] {
    while (i < text.size() && is_blank(text[i])) ++i;
  };
  for (;;) {
    while (i < text.size() && (is_blank(text[i]) || text[i] == ',' || text[i] == ';')) ++i;
    if (i == text.size()) {
      if (list.empty()) return std::nullopt;
      return list;
    }
    if (!is_ascii_letter(text[i]) && text[i] != '_') return std::nullopt;
    size_t name_start = i;
    while (i < text.size() && is_name_char(text[i])) ++i;
    std::string name(text.substr(name_start, i - name_start));
    skip_blanks();
    if (i == text.size() || (text[i] != '=' && text[i] != ':')) return std::nullopt;
    ++i;
    skip_blanks();
    size_t value_start = i;
    while (i < text.size() && (is_ascii_letter(text[i]) || is_ascii_digit(text[i]))) ++i;
    if (i == value_start || !is_value_word(lowered(text.substr(value_start, i - value_start))))
      return std::nullopt;
    for (const LogicAssignment& a : list)
      if (a.name == name) return std::nullopt;
    if (list.size() >= kMaxLogicVariables) return std::nullopt;
    list.push_back(LogicAssignment{std::move(name), value_start, i});
    if (i == text.size()) return list;
  }
}

std::optional<LogicFormulaScan> logic_scan_formula(std::string_view text) {
  if (text.size() > kMaxLogicBytes) return std::nullopt;
  LogicFormulaScan scan;
  size_t operators = 0;
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '(' || c == ')') {
      ++i;
    } else if (c == '-' || c == '=') {
      if (i + 1 >= text.size() || text[i + 1] != '>') return std::nullopt;
      i += 2, ++operators;
    } else if (c == '<') {
      std::string_view rest = text.substr(i);
      if (!rest.starts_with("<->") && !rest.starts_with("<=>")) return std::nullopt;
      i += 3, ++operators;
    } else if (c == '0' || c == '1') {
      ++i;
      if (i < text.size() && (text[i] == '.' || is_ascii_letter(text[i]) || is_ascii_digit(text[i])))
        return std::nullopt;
    } else if (is_ascii_letter(c) || c == '_') {
      size_t start = i;
      while (i < text.size() && is_name_char(text[i])) ++i;
      std::string word(text.substr(start, i - start));
      std::string lower = lowered(word);
      if (is_operator_word(lower))
        ++operators;
      else if (lower != "true" && lower != "false")
        scan.occurrences.push_back(VariableOccurrence{start, i, std::move(word)});
    } else {
      char32_t u = unicode::decode_at(text, i);
      if (is_operator_symbol(u)) {
        ++operators;
      } else if (!unicode::is_white_space(u)) {
        return std::nullopt;
      }
    }
  }
  for (const VariableOccurrence& o : scan.occurrences) scan.variables.push_back(o.name);
  sort_texts_insert_tail(scan.variables, scan.variables.size());
  dedup_texts(scan.variables);
  if (operators == 0 || scan.variables.empty() || scan.variables.size() > kMaxLogicVariables) return std::nullopt;
  return scan;
}

bool logic_text_readable(std::string_view text) {
  return logic_read_assignments(text).has_value() || logic_scan_formula(text).has_value();
}

}  // namespace ko::figures
