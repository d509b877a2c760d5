// The user expression reader: normalising the typed text into the grammar's
// language, then parsing, bounding and converting it.
#include "sym/read/parse_expr.h"

#include "py/pyre.h"
#include "py/repr.h"
#include "py/unicode.h"
#include "sym/read/reader_names.h"

namespace ko::sym {

namespace uni = ko::unicode;

namespace {

// Powers written after a function name rewritten per text; each rewrite
// rescans the text, and a further one is left for the grammar to refuse.
constexpr int kMaxFunctionPowerRewrites = 4;

const std::string& function_power_pattern() {
  static const std::string pattern = [] {
    std::string alternatives;
    for (std::string_view f : kUserFunctionNames) {
      if (!alternatives.empty()) alternatives += '|';
      alternatives += f;
    }
    return "\\b(" + alternatives + ")\\s*\\*\\*\\s*(\\d+)\\s*\\(";
  }();
  return pattern;
}

// sin**2(x) becomes (sin(x))**2, so that the power applies to the value.
void rewrite_function_powers(std::string& s) {
  std::optional<PyObj> pattern = fixed_pattern(function_power_pattern());
  if (!pattern) return;
  for (int done = 0; done < kMaxFunctionPowerRewrites; ++done) {
    PyObj subject = py_str_new(s);
    PyResult found = re_search_mode(pattern_of(*pattern), "search", subject, 0, std::nullopt);
    if (!found.ok() || found->is_none()) return;
    const MatchData& m = match_of(*found);
    const size_t open = m.spans[0].end - 1;
    std::optional<size_t> close = matching_paren(s, open);
    if (!close) return;
    std::string out;
    out.reserve(s.size() + 4);
    out.append(s, 0, m.spans[0].start);
    out += '(';
    out.append(s, m.spans[1].start, m.spans[1].end - m.spans[1].start);
    out.append(s, open, *close + 1 - open);
    out += ")**";
    out.append(s, m.spans[2].start, m.spans[2].end - m.spans[2].start);
    out.append(s, *close + 1, std::string::npos);
    s = std::move(out);
  }
}

// Identifiers: the caller's names and the constants stay, function names
// stay, runs made only of one-letter names are split into a product, and a
// name or product directly followed by "(" multiplies it.
void split_identifiers(std::string& s, std::span<const std::string> names) {
  split_letter_runs(s, "[A-Za-z_]+", [&](std::string_view run) -> RunChoice {
    if (names_contain(names, run) || run == "e" || run == "pi") return {RunWriting::Operand};
    if (is_user_function_name(run)) return {RunWriting::Keep};
    if (letters_all_named(run, names, true)) return {RunWriting::Product};
    return {RunWriting::Keep};
  });
}

}  // namespace

std::string normalise_expr_text(std::string_view trimmed, std::span<const std::string> names) {
  std::string s(trimmed);
  static constexpr std::pair<std::string_view, std::string_view> kCharacters[] = {
      {"^", "**"},        {"\u2212", "-"},    {"\u00B7", "*"},    {"\u00D7", "*"},
      {"\u03C0", "pi"},   {"\u00B2", "**2"},  {"\u00B3", "**3"},  {"\u03B8", "theta"},
      {"{", "("},         {"}", ")"},         {"[", "("},         {"]", ")"},
  };
  for (auto [from, to] : kCharacters) replace_every(s, from, to);

  rewrite_function_powers(s);
  split_identifiers(s, names);
  s = regex_sub_fixed("(\\d)\\s*(?![eE][-+]?\\d)([A-Za-z(])", "\\1*\\2", std::move(s));
  s = regex_sub_fixed("\\)\\s*([A-Za-z0-9(])", ")*\\1", std::move(s));

  return s;
}

Result<Expr> parse_expr(std::string_view text, std::span<const std::string> names) {
  std::string_view trimmed = uni::trim_white_space(text);
  if (trimmed.empty() || uni::char_count(text) > kMaxTypedChars)
    return reader_refusal("the expression is missing or too long");

  std::string s = normalise_expr_text(trimmed, names);
  std::optional<ParseTree> tree = parse_tree(s);
  if (!tree) return reader_refusal("cannot read the expression " + quote_naming_code_points(text));
  if (tree_size(*tree) >= kMaxReaderTreeSize) return reader_refusal("the expression is too complex");
  KO_TRY(Expr e, tree_to_expr(*tree, text, names));
  if (sym_has_undefined(e)) return reader_refusal("the expression is undefined");
  if (sym_has_oversized_number(e)) return reader_refusal(kMsgNumbersTooLarge);
  return e;
}

}  // namespace ko::sym
