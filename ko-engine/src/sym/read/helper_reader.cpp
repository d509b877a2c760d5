// The second expression reader. Its rules differ from parse_expr's on
// purpose (see helper_reader.h) and the differential-equation routines rely
// on them; the mechanics both readers use are shared (reader_steps.h).
#include "sym/read/helper_reader.h"

#include <array>

#include "py/repr.h"
#include "py/unicode.h"
#include "sym/read/parse_expr.h"
#include "sym/subs_expand.h"

namespace ko::sym {

namespace uni = ko::unicode;

namespace {

constexpr std::array<std::string_view, 12> kHelperFunctionNames = {
    "sin", "cos", "tan", "exp", "log", "sqrt", "asin", "acos", "atan", "sinh", "cosh", "tanh"};

// The functions the grammar text may call; sinh, cosh and tanh never reach
// the grammar (they are read first and stand there as placeholders).
constexpr std::array<std::string_view, 8> kHelperCallable = {"sin", "cos", "tan", "exp",
                                                             "log", "asin", "acos", "atan"};

template <size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view s) {
  for (std::string_view x : list)
    if (x == s) return true;
  return false;
}

// Known words first (so "e" is always the constant), then the caller's
// names, then runs made only of one-letter names.
void split_identifiers(std::string& s, std::span<const std::string> names) {
  split_letter_runs(s, "(?<![\\w.])[A-Za-z_]+", [&](std::string_view run) -> RunChoice {
    if (run == "e") return {RunWriting::Keep, "exp(1)"};
    if (run == "pi" || listed(kHelperFunctionNames, run)) return {RunWriting::Keep};
    if (names_contain(names, run)) return {RunWriting::Operand};
    if (letters_all_named(run, names, false)) return {RunWriting::Product};
    return {RunWriting::Keep};
  });
}

FuncKind hyperbolic_kind(std::string_view name) {
  if (name == "sinh") return FuncKind::Sinh;
  if (name == "cosh") return FuncKind::Cosh;
  return FuncKind::Tanh;
}

PyErr unsupported() { return reader_refusal("unsupported syntax"); }

Result<Expr> power(Expr base, Expr exponent) {
  if (sym_is_constant(exponent)) {
    if (!exponent.is_rational() || ratio_abs(exponent.rational()) > kMaxHelperExponent)
      return reader_refusal("only small rational exponents are allowed");
    if (base.is_zero() && sgn(exponent.rational()) < 0) return sym_zoo();
  }
  return sym_canonical_power(std::move(base), std::move(exponent));
}

}  // namespace

std::string read_error_text(std::string_view text, std::string_view message) {
  std::string out = "cannot read the expression " + quote_naming_code_points(text) + ": ";
  out += message;
  return out;
}

Result<Expr> second_tree_to_expr(const ParseTree& t, std::span<const std::string> names) {
  switch (t.kind) {
    case TreeKind::Int:
    case TreeKind::Float: {
      return number_leaf(t);
    }
    case TreeKind::Name:
      if (names_contain(names, t.text)) return sym_symbol(t.text);
      if (t.text == "pi") return sym_pi();
      return reader_refusal("unknown name: " + t.text);
    case TreeKind::Binary: {
      KO_TRY(Expr a, second_tree_to_expr(t.children[0], names));
      KO_TRY(Expr b, second_tree_to_expr(t.children[1], names));
      switch (t.op) {
        case '/':
          if (b.is_zero()) return a.is_zero() ? sym_nan() : sym_zoo();
          return sym_div(std::move(a), std::move(b));
        case '^':
          return power(std::move(a), std::move(b));
        default:
          return arith_node(t.op, std::move(a), std::move(b));
      }
    }
    case TreeKind::Unary: {
      KO_TRY(Expr x, second_tree_to_expr(t.children[0], names));
      return t.op == '-' ? sym_neg(std::move(x)) : std::move(x);
    }
    case TreeKind::Call: {
      const bool sqrt = t.text == "sqrt";
      if ((!sqrt && !listed(kHelperCallable, t.text)) || t.children.size() != 1 || t.keyword_weight != 0)
        return unsupported();
      KO_TRY(Expr arg, second_tree_to_expr(t.children[0], names));
      if (sqrt) return sym_sqrt(std::move(arg));
      return sym_apply_func(*func_kind_from_name(t.text), std::move(arg));
    }
    case TreeKind::Literal:
    case TreeKind::Opaque:
      break;
  }
  return unsupported();
}

Result<Expr> second_parse_core(std::string_view text, std::span<const std::string> names) {
  std::string_view trimmed = uni::trim_white_space(text);
  if (trimmed.empty() || uni::char_count(text) > kMaxHelperGrammarChars)
    return reader_refusal("expression missing or too long");
  std::optional<ParseTree> tree = parse_tree(trimmed);
  if (!tree) return reader_refusal("cannot parse: " + std::string(text));
  if (tree_size(*tree) >= kMaxHelperTreeSize) return reader_refusal("expression too complex");
  return second_tree_to_expr(*tree, names);
}

std::string normalise_helper_text(std::string_view trimmed, std::span<const std::string> names) {
  std::string s(trimmed);
  static constexpr std::pair<std::string_view, std::string_view> kCharacters[] = {
      {"^", "**"},      {"\u2212", "-"},   {"\u00B7", "*"},   {"\u00D7", "*"}, {"\u03C0", "pi"},
      {"\u00B2", "**2"}, {"\u00B3", "**3"}, {"[", "("},        {"]", ")"},
  };
  for (auto [from, to] : kCharacters) replace_every(s, from, to);
  s = regex_sub_fixed("\\bln\\b", "log", std::move(s));
  s = regex_sub_fixed("(\\d)\\s*(?![eE][-+]?\\d)([A-Za-z(])", "\\1*\\2", std::move(s));
  split_identifiers(s, names);
  s = regex_sub_fixed("\\)\\s*([A-Za-z0-9(])", ")*\\1", std::move(s));
  return s;
}

Result<Expr> parse_helper_expr(std::string_view text, std::span<const std::string> names) {
  std::string_view trimmed = uni::trim_white_space(text);
  if (trimmed.empty()) return reader_refusal("the expression is missing");
  auto wrapped = [&](std::string_view message) { return reader_refusal(read_error_text(text, message)); };

  std::string s = normalise_helper_text(trimmed, names);

  // sinh, cosh and tanh are read on their own and stand in the text as the
  // placeholders H0, H1, ... until the whole expression is built.
  std::vector<SubsPair> placeholders;
  bool any_hyperbolic = false;
  for (std::string_view f : {"sinh", "cosh", "tanh"}) {
    if (s.find(f) == std::string::npos) continue;
    any_hyperbolic = true;
    std::string pattern = "\\b" + std::string(f) + "\\(";
    s = regex_sub_fixed(pattern, "_" + std::string(f) + "(", std::move(s));
  }
  if (any_hyperbolic) {
    // The matches cannot overlap (each begins with the only "_" it holds),
    // so walking the list of all matches is the same as searching again
    // after each argument, without rescanning the text.
    auto spans = regex_spans_fixed("_(sinh|cosh|tanh)\\(", s);
    std::string out;
    size_t at = 0;
    if (spans) {
      for (auto [start, end] : *spans) {
        if (start < at) continue;  // inside an argument already read
        const size_t open = end - 1;
        std::optional<size_t> close = matching_paren(s, open);
        if (!close) return wrapped("unbalanced parentheses");
        Result<Expr> arg = second_parse_core(std::string_view(s).substr(open + 1, *close - open - 1), names);
        if (!arg.ok()) return wrapped(arg.err().msg);
        std::string_view fname(s.data() + start + 1, open - start - 1);
        std::string name = "H" + std::to_string(placeholders.size());
        placeholders.push_back({name, sym_apply_func(hyperbolic_kind(fname), std::move(arg).value())});
        out.append(s, at, start - at);
        out += name;
        at = *close + 1;
      }
    }
    out.append(s, at, std::string::npos);
    s = std::move(out);
  }

  std::vector<std::string> all_names(names.begin(), names.end());
  for (const SubsPair& p : placeholders) all_names.push_back(p.first);
  Result<Expr> read = second_parse_core(s, all_names);
  if (!read.ok()) return wrapped(read.err().msg);
  Expr e = std::move(read).value();
  if (!placeholders.empty()) e = sym_subs(e, placeholders);
  if (sym_has_undefined(e)) return reader_refusal("the expression is undefined");
  if (sym_has_oversized_number(e)) return reader_refusal(kMsgNumbersTooLarge);
  return e;
}

}  // namespace ko::sym
