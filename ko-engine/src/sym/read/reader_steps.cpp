// The shared steps of the typed-expression readers.
#include "sym/read/reader_steps.h"

#include "py/float_text.h"
#include "py/numeric.h"
#include "py/pyre.h"

namespace ko::sym {

namespace {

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

std::optional<PyObj> fixed_pattern(std::string_view pattern) {
  PyResult p = re_compile(pattern, 0);
  if (!p.ok()) return std::nullopt;
  return std::move(p).value();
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

std::optional<size_t> matching_paren(std::string_view text, size_t open) {
  long depth = 0;
  for (size_t i = open; i < text.size(); ++i) {
    if (text[i] == '(') ++depth;
    else if (text[i] == ')' && --depth == 0) return i;
  }
  return std::nullopt;
}

void split_letter_runs(std::string& s, std::string_view run_pattern, FnRef<RunChoice(std::string_view)> choose) {
  auto spans = regex_spans_fixed(run_pattern, s);
  if (!spans || spans->empty()) return;
  std::string out;
  out.reserve(s.size() * 2);
  size_t last = 0;
  for (auto [start, end] : *spans) {
    out.append(s, last, start - last);
    last = end;
    std::string_view run(s.data() + start, end - start);
    const bool follows = end < s.size() && s[end] == '(';
    const RunChoice choice = choose(run);
    switch (choice.how) {
      case RunWriting::Keep:
        out += choice.replacement.empty() ? run : choice.replacement;
        break;
      case RunWriting::Operand:
        out += run;
        if (follows) out += '*';
        break;
      case RunWriting::Product:
        for (size_t i = 0; i < run.size(); ++i) {
          if (i) out += '*';
          out += run[i];
        }
        if (follows) out += '*';
        break;
    }
  }
  out.append(s, last, std::string::npos);
  s = std::move(out);
}

bool letters_all_named(std::string_view run, std::span<const std::string> names, bool e_is_named) {
  for (char c : run) {
    if (e_is_named && c == 'e') continue;
    if (!names_contain(names, std::string_view(&c, 1))) return false;
  }
  return true;
}

Result<Expr> number_leaf(const ParseTree& t) {
  if (t.kind == TreeKind::Int) return sym_integer(t.int_value);
  // The decimal as written (0.30000000000000001 is not 0.3, 1e-500 is not
  // 0); one past what is kept exact is refused, not read as its double.
  if (std::optional<std::string> why = ko::decimal_literal_past_exact(t.text))
    return reader_refusal("the number " + t.text + " " + *why);
  std::optional<mpq_class> q = ko::decimal_literal_exact(t.text);
  if (!q) return reader_refusal("cannot read the number " + t.text);
  q->canonicalize();
  return sym_rational(std::move(*q));
}

Expr arith_node(char op, Expr a, Expr b) {
  switch (op) {
    case '+': return sym_add2(std::move(a), std::move(b));
    case '-': return sym_sub(std::move(a), std::move(b));
    default: return sym_mul2(std::move(a), std::move(b));
  }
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

}  // namespace ko::sym
