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

// A fixed pattern from this thread's cache; its texts always compile.
std::optional<PyObj> fixed_pattern(std::string_view pattern) {
  PyResult p = re_compile(pattern, 0);
  if (!p.ok()) return std::nullopt;
  return std::move(p).value();
}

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
  auto spans = regex_spans_fixed("[A-Za-z_]+", s);
  if (!spans || spans->empty()) return;
  std::string out;
  out.reserve(s.size() * 2);
  size_t last = 0;
  for (auto [start, end] : *spans) {
    out.append(s, last, start - last);
    last = end;
    std::string_view run(s.data() + start, end - start);
    const bool follows = end < s.size() && s[end] == '(';
    if (names_contain(names, run) || run == "e" || run == "pi") {
      out += run;
      if (follows) out += '*';
      continue;
    }
    if (is_user_function_name(run)) {
      out += run;
      continue;
    }
    bool all_letters_named = true;
    for (char c : run) {
      std::string_view letter(&c, 1);
      if (letter != "e" && !names_contain(names, letter)) {
        all_letters_named = false;
        break;
      }
    }
    if (!all_letters_named) {
      out += run;
      continue;
    }
    for (size_t i = 0; i < run.size(); ++i) {
      if (i) out += '*';
      out += run[i];
    }
    if (follows) out += '*';
  }
  out.append(s, last, std::string::npos);
  s = std::move(out);
}

bool has_oversized_rational(const Expr& e) {
  switch (e.kind()) {
    case ExprKind::Rational:
      return mpz_sizeinbase(e.rational().get_num_mpz_t(), 2) > kMaxPowerBits ||
             mpz_sizeinbase(e.rational().get_den_mpz_t(), 2) > kMaxPowerBits;
    case ExprKind::Add:
    case ExprKind::Mul:
      for (const Expr& x : e.args())
        if (has_oversized_rational(x)) return true;
      return false;
    case ExprKind::Pow:
      return has_oversized_rational(e.base()) || has_oversized_rational(e.exponent());
    case ExprKind::Func:
      return has_oversized_rational(e.arg());
    default:
      return false;
  }
}

}  // namespace

void replace_every(std::string& s, std::string_view from, std::string_view to) {
  size_t at = s.find(from);
  if (at == std::string::npos) return;
  std::string out;
  out.reserve(s.size() + to.size());
  size_t last = 0;
  for (; at != std::string::npos; at = s.find(from, last)) {
    out.append(s, last, at - last);
    out += to;
    last = at + from.size();
  }
  out.append(s, last, std::string::npos);
  s = std::move(out);
}

bool names_contain(std::span<const std::string> names, std::string_view run) {
  for (const std::string& n : names)
    if (n == run) return true;
  return false;
}

std::string_view trim_white_space(std::string_view text) {
  size_t start = 0;
  while (start < text.size()) {
    size_t next = start;
    if (!uni::is_white_space(uni::decode_at(text, next))) break;
    start = next;
  }
  size_t end = text.size();
  while (end > start) {
    size_t prev = uni::prev_char(text, end);
    size_t at = prev;
    if (!uni::is_white_space(uni::decode_at(text, at))) break;
    end = prev;
  }
  return text.substr(start, end - start);
}

std::optional<size_t> matching_paren(std::string_view text, size_t open) {
  long depth = 0;
  for (size_t i = open; i < text.size(); ++i) {
    if (text[i] == '(') ++depth;
    else if (text[i] == ')' && --depth == 0) return i;
  }
  return std::nullopt;
}

std::string regex_sub_fixed(std::string_view pattern, std::string_view replacement, std::string text) {
  std::optional<PyObj> p = fixed_pattern(pattern);
  if (!p) return text;
  PyResult r = re_sub(pattern_of(*p), py_str_new(replacement), text, 0);
  if (!r.ok() || !r->is(Kind::Str)) return text;
  return str_of(*r);
}

std::optional<std::vector<std::pair<uint64_t, uint64_t>>> regex_spans_fixed(std::string_view pattern,
                                                                            std::string_view text) {
  std::optional<PyObj> p = fixed_pattern(pattern);
  if (!p) return std::nullopt;
  auto spans = re_spans(pattern_of(*p), text);
  if (!spans.ok()) return std::nullopt;
  return std::move(spans).value();
}

bool sym_has_undefined(const Expr& e) {
  switch (e.kind()) {
    case ExprKind::Zoo:
    case ExprKind::Nan:
      return true;
    case ExprKind::Add:
    case ExprKind::Mul:
      for (const Expr& x : e.args())
        if (sym_has_undefined(x)) return true;
      return false;
    case ExprKind::Pow:
      return sym_has_undefined(e.base()) || sym_has_undefined(e.exponent());
    case ExprKind::Func:
      return sym_has_undefined(e.arg());
    default:
      return false;
  }
}

bool sym_has_oversized_number(const Expr& e) { return sym_has_oversized_power(e) || has_oversized_rational(e); }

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
  std::string_view trimmed = trim_white_space(text);
  if (trimmed.empty() || uni::char_count(text) > kMaxTypedChars)
    return reader_refusal("the expression is missing or too long");

  std::string s = normalise_expr_text(trimmed, names);
  std::optional<ParseTree> tree = parse_tree(s);
  if (!tree) return reader_refusal("cannot read the expression " + py_str_quote(text));
  if (tree_size(*tree) >= kMaxReaderTreeSize) return reader_refusal("the expression is too complex");
  KO_TRY(Expr e, tree_to_expr(*tree, text, names));
  if (sym_has_undefined(e)) return reader_refusal("the expression is undefined");
  if (sym_has_oversized_number(e)) return reader_refusal(kMsgNumbersTooLarge);
  return e;
}

}  // namespace ko::sym
