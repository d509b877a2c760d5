// Recursive-descent grammar of the expression language, one level per
// precedence row, lowest binding first. Every level that meets a form the
// conversion cannot use folds it into an Opaque node of the exact size.
#include "sym/read/grammar.h"

#include <algorithm>

#include "py/float_text.h"
#include "py/stack_room.h"

namespace ko::sym {

namespace {

using Tree = std::optional<ParseTree>;

constexpr const char* kKeywords[] = {"False", "None",   "True",    "and",      "as",     "assert", "async",
                                     "await", "break",  "class",   "continue", "def",    "del",    "elif",
                                     "else",  "except", "finally", "for",      "from",   "global", "if",
                                     "import", "in",    "is",      "lambda",   "nonlocal", "not",  "or",
                                     "pass",  "raise",  "return",  "try",      "while",  "with",   "yield"};

bool is_keyword(std::string_view s) {
  for (const char* k : kKeywords)
    if (s == k) return true;
  return false;
}

ParseTree leaf(TreeKind k) {
  ParseTree t;
  t.kind = k;
  return t;
}

ParseTree opaque(uint64_t size) {
  ParseTree t;
  t.kind = TreeKind::Opaque;
  t.opaque_size = size;
  return t;
}

uint32_t height_over(const std::vector<ParseTree>& children) {
  uint32_t h = 0;
  for (const ParseTree& c : children) h = std::max(h, c.height);
  return h + 1;
}

// ---- Number literals -------------------------------------------------------------

bool is_hex_char(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// No leading or trailing "_", and every "_" between two of 0-9 and a-f.
bool underscores_ok(std::string_view s) {
  if (s.empty()) return true;
  if (s.front() == '_' || s.back() == '_') return false;
  for (size_t i = 1; i + 1 < s.size(); ++i)
    if (s[i] == '_' && !(is_hex_char(s[i - 1]) && is_hex_char(s[i + 1]))) return false;
  return true;
}

std::string without_underscores(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (c != '_') out += c;
  return out;
}

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

Tree number_literal(std::string_view raw) {
  if (raw.empty()) return std::nullopt;
  std::string s(raw);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');

  if (s.size() > 1 && s[0] == '0' && (s[1] == 'x' || s[1] == 'o' || s[1] == 'b')) {
    int radix = s[1] == 'x' ? 16 : s[1] == 'o' ? 8 : 2;
    std::string_view rest = std::string_view(s).substr(2);
    if (!rest.empty() && rest[0] == '_') rest.remove_prefix(1);
    if (!underscores_ok(rest)) return std::nullopt;
    std::string digits = without_underscores(rest);
    if (digits.empty()) return std::nullopt;
    for (char c : digits) {
      int v = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'z') ? c - 'a' + 10 : 99;
      if (v >= radix) return std::nullopt;
    }
    ParseTree t = leaf(TreeKind::Int);
    mpz_set_str(t.int_value.get_mpz_t(), digits.c_str(), radix);
    return t;
  }
  if (s.back() == 'j') {
    if (!number_literal(std::string_view(s).substr(0, s.size() - 1))) return std::nullopt;
    return leaf(TreeKind::Literal);
  }
  if (!underscores_ok(s)) return std::nullopt;
  std::string d = without_underscores(s);
  if (all_digits(d)) {
    if (d.size() >= 2 && d[0] == '0' && d.find_first_not_of('0') != std::string::npos) return std::nullopt;
    ParseTree t = leaf(TreeKind::Int);
    mpz_set_str(t.int_value.get_mpz_t(), d.c_str(), 10);
    return t;
  }
  size_t e = d.find('e');
  std::string_view mant = std::string_view(d).substr(0, e);
  bool has_exp = e != std::string::npos;
  if (has_exp) {
    std::string_view ex = std::string_view(d).substr(e + 1);
    if (!ex.empty() && (ex[0] == '+' || ex[0] == '-')) ex.remove_prefix(1);
    if (!all_digits(ex)) return std::nullopt;
  }
  if (mant.empty() || mant == ".") return std::nullopt;
  size_t dots = 0;
  for (char c : mant) {
    if (c == '.') ++dots;
    else if (c < '0' || c > '9') return std::nullopt;
  }
  if (dots > 1) return std::nullopt;
  if (dots == 0 && !has_exp) return std::nullopt;
  ParseTree t = leaf(TreeKind::Float);
  t.float_value = decimal_literal_value(d);
  t.text = d;
  return t;
}

// ---- The parser ---------------------------------------------------------------------

class Parser {
 public:
  explicit Parser(std::vector<Token> toks) : toks_(std::move(toks)) {}

  Tree top() {
    if (at_end()) return std::nullopt;
    Tree first = star_expr();
    if (!first) return std::nullopt;
    if (is_op(",")) {
      uint64_t sum = tree_size(*first);
      while (is_op(",")) {
        ++pos_;
        if (at_end()) break;
        Tree item = star_expr();
        if (!item) return std::nullopt;
        sum += tree_size(*item);
      }
      first = opaque(sum + 2);
    }
    if (!at_end()) return std::nullopt;
    return first;
  }

 private:
  // Bounds the recursion of the reader on any text, and on any stack: a
  // level stops the reading as well when the thread's stack runs low.
  class Nest {
   public:
    explicit Nest(Parser& p) : p_(p) { ok_ = ++p_.nesting_ <= kMaxParseNesting && stack_room() > kMinStackRoom; }
    ~Nest() { --p_.nesting_; }
    bool ok() const { return ok_; }

   private:
    Parser& p_;
    bool ok_;
  };

  const Token& cur() const { return toks_[pos_]; }
  bool at_end() const { return cur().kind == TokenKind::End; }
  bool is_op(std::string_view s) const { return cur().kind == TokenKind::Operator && cur().text == s; }
  bool is_name(std::string_view s) const { return cur().kind == TokenKind::Name && cur().text == s; }
  bool is_op_at(size_t i, std::string_view s) const {
    return i < toks_.size() && toks_[i].kind == TokenKind::Operator && toks_[i].text == s;
  }
  bool is_name_at(size_t i, std::string_view s) const {
    return i < toks_.size() && toks_[i].kind == TokenKind::Name && toks_[i].text == s;
  }
  bool accept_op(std::string_view s) {
    if (!is_op(s)) return false;
    ++pos_;
    return true;
  }
  bool accept_name(std::string_view s) {
    if (!is_name(s)) return false;
    ++pos_;
    return true;
  }

  static Tree binary(char op, ParseTree l, ParseTree r) {
    ParseTree t = leaf(TreeKind::Binary);
    t.op = op;
    t.children.reserve(2);
    t.children.push_back(std::move(l));
    t.children.push_back(std::move(r));
    t.height = height_over(t.children);
    if (t.height > kMaxTreeHeight) return std::nullopt;
    return t;
  }

  Tree star_expr() {
    if (accept_op("*")) {
      Tree x = bitwise_or();
      if (!x) return std::nullopt;
      return opaque(tree_size(*x) + 2);
    }
    return named_expr();
  }

  Tree named_expr() {
    Tree l = expression();
    if (!l) return std::nullopt;
    if (accept_op(":=")) {
      Tree r = expression();
      if (!r) return std::nullopt;
      return opaque(tree_size(*l) + tree_size(*r) + 1);
    }
    return l;
  }

  Tree expression() {
    Nest nest(*this);
    if (!nest.ok()) return std::nullopt;
    if (accept_name("lambda")) {
      uint64_t names = 0;
      while (!is_op(":")) {
        const Token& t = cur();
        if (t.kind == TokenKind::Name && !is_keyword(t.text)) ++names;
        else if (!(is_op("**") || is_op("*") || is_op(",") || is_op("/") || is_op("="))) return std::nullopt;
        ++pos_;
      }
      ++pos_;
      Tree body = expression();
      if (!body) return std::nullopt;
      return opaque(tree_size(*body) + 2 * names + 2);
    }
    Tree a = disjunction();
    if (!a) return std::nullopt;
    if (accept_name("if")) {
      Tree b = disjunction();
      if (!b || !accept_name("else")) return std::nullopt;
      Tree c = expression();
      if (!c) return std::nullopt;
      return opaque(tree_size(*a) + tree_size(*b) + tree_size(*c) + 1);
    }
    return a;
  }

  // a OP b OP c ... with a keyword operator; two or more operands fold.
  template <class Next>
  Tree keyword_chain(const char* word, Next next) {
    Tree first = (this->*next)();
    if (!first) return std::nullopt;
    if (!is_name(word)) return first;
    uint64_t sum = tree_size(*first);
    while (accept_name(word)) {
      Tree x = (this->*next)();
      if (!x) return std::nullopt;
      sum += tree_size(*x);
    }
    return opaque(sum + 2);
  }

  Tree disjunction() { return keyword_chain("or", &Parser::conjunction); }
  Tree conjunction() { return keyword_chain("and", &Parser::inversion); }

  Tree inversion() {
    Nest nest(*this);
    if (!nest.ok()) return std::nullopt;
    if (accept_name("not")) {
      Tree x = inversion();
      if (!x) return std::nullopt;
      return opaque(tree_size(*x) + 2);
    }
    return comparison();
  }

  // Consumes a comparison operator; fails on "not" without "in".
  enum class Cmp { None, Taken, Bad };
  Cmp comparison_operator() {
    static constexpr const char* ops[] = {"==", "!=", "<", ">", "<=", ">="};
    for (const char* o : ops)
      if (accept_op(o)) return Cmp::Taken;
    if (accept_name("in")) return Cmp::Taken;
    if (accept_name("is")) {
      accept_name("not");
      return Cmp::Taken;
    }
    if (is_name("not")) {
      if (!is_name_at(pos_ + 1, "in")) return Cmp::Bad;
      pos_ += 2;
      return Cmp::Taken;
    }
    return Cmp::None;
  }

  Tree comparison() {
    Tree first = bitwise_or();
    if (!first) return std::nullopt;
    uint64_t sum = tree_size(*first), n = 0;
    for (;;) {
      Cmp c = comparison_operator();
      if (c == Cmp::Bad) return std::nullopt;
      if (c == Cmp::None) break;
      Tree x = bitwise_or();
      if (!x) return std::nullopt;
      sum += tree_size(*x);
      ++n;
    }
    if (n == 0) return first;
    return opaque(sum + n + 1);
  }

  // Left-associative levels whose every operator folds into an Opaque.
  template <class Next>
  Tree opaque_chain(std::initializer_list<const char*> ops, Next next) {
    Tree l = (this->*next)();
    if (!l) return std::nullopt;
    for (;;) {
      bool found = false;
      for (const char* o : ops) found = found || accept_op(o);
      if (!found) return l;
      Tree r = (this->*next)();
      if (!r) return std::nullopt;
      l = opaque(tree_size(*l) + tree_size(*r) + 2);
    }
  }

  Tree bitwise_or() { return opaque_chain({"|"}, &Parser::bitwise_xor); }
  Tree bitwise_xor() { return opaque_chain({"^"}, &Parser::bitwise_and); }
  Tree bitwise_and() { return opaque_chain({"&"}, &Parser::shift_expr); }
  Tree shift_expr() { return opaque_chain({"<<", ">>"}, &Parser::sum); }

  Tree sum() {
    Tree l = term();
    if (!l) return std::nullopt;
    for (;;) {
      char op = is_op("+") ? '+' : is_op("-") ? '-' : 0;
      if (!op) return l;
      ++pos_;
      Tree r = term();
      if (!r) return std::nullopt;
      l = binary(op, std::move(*l), std::move(*r));
      if (!l) return std::nullopt;
    }
  }

  Tree term() {
    Tree l = factor();
    if (!l) return std::nullopt;
    for (;;) {
      char op = is_op("*") ? '*' : is_op("/") ? '/' : 0;
      bool other = is_op("//") || is_op("%") || is_op("@");
      if (!op && !other) return l;
      ++pos_;
      Tree r = factor();
      if (!r) return std::nullopt;
      if (op) l = binary(op, std::move(*l), std::move(*r));
      else l = opaque(tree_size(*l) + tree_size(*r) + 2);
      if (!l) return std::nullopt;
    }
  }

  Tree factor() {
    Nest nest(*this);
    if (!nest.ok()) return std::nullopt;
    if (is_op("+") || is_op("-")) {
      char op = cur().text[0];
      ++pos_;
      Tree x = factor();
      if (!x) return std::nullopt;
      ParseTree t = leaf(TreeKind::Unary);
      t.op = op;
      t.children.push_back(std::move(*x));
      t.height = height_over(t.children);
      if (t.height > kMaxTreeHeight) return std::nullopt;
      return t;
    }
    if (accept_op("~")) {
      Tree x = factor();
      if (!x) return std::nullopt;
      return opaque(tree_size(*x) + 2);
    }
    if (is_name("await")) return std::nullopt;
    return power();
  }

  Tree power() {
    Tree base = primary();
    if (!base) return std::nullopt;
    if (!accept_op("**")) return base;
    Tree exp = factor();
    if (!exp) return std::nullopt;
    return binary('^', std::move(*base), std::move(*exp));
  }

  // ---- Primaries, atoms and trailers ------------------------------------------------

  Tree primary() {
    Tree p = atom();
    if (!p) return std::nullopt;
    for (;;) {
      if (accept_op(".")) {
        if (cur().kind != TokenKind::Name || is_keyword(cur().text)) return std::nullopt;
        ++pos_;
        p = opaque(tree_size(*p) + 2);
      } else if (accept_op("[")) {
        p = subscript(std::move(*p));
      } else if (accept_op("(")) {
        p = call(std::move(*p));
      } else {
        return p;
      }
      if (!p) return std::nullopt;
    }
  }

  bool starts_slice_part_end() const { return is_op(":") || is_op(",") || is_op("]"); }

  // After "[": items separated by ",", each an expression or a slice.
  Tree subscript(ParseTree prim) {
    uint64_t size = tree_size(prim) + 2;
    bool first = true;
    while (!is_op("]")) {
      if (!first && !accept_op(",")) return std::nullopt;
      first = false;
      if (is_op("]")) break;  // trailing comma
      bool any = false, slice = false;
      if (!starts_slice_part_end()) {
        Tree x = expression();
        if (!x) return std::nullopt;
        size += tree_size(*x);
        any = true;
      }
      while (accept_op(":")) {
        slice = any = true;
        if (!starts_slice_part_end()) {
          Tree x = expression();
          if (!x) return std::nullopt;
          size += tree_size(*x);
        }
      }
      if (!any) return std::nullopt;
      if (slice) ++size;
    }
    ++pos_;
    return opaque(size);
  }

  // After "(": positional, keyword, starred and generator arguments.
  Tree call(ParseTree callee) {
    std::vector<ParseTree> positional;
    uint64_t kw = 0, star = 0;
    bool seen_keyword = false, seen_double_star = false;
    bool first = true;
    while (!is_op(")")) {
      if (!first && !accept_op(",")) return std::nullopt;
      first = false;
      if (is_op(")")) break;  // trailing comma
      if (cur().kind == TokenKind::Name && is_op_at(pos_ + 1, "=")) {
        pos_ += 2;
        Tree x = expression();
        if (!x) return std::nullopt;
        kw += tree_size(*x) + 1;
        seen_keyword = true;
      } else if (accept_op("*")) {
        Tree x = expression();
        if (!x) return std::nullopt;
        star += tree_size(*x) + 2;
      } else if (accept_op("**")) {
        Tree x = expression();
        if (!x) return std::nullopt;
        star += tree_size(*x) + 1;
        seen_double_star = true;
      } else {
        Tree x = expression();
        if (!x) return std::nullopt;
        if (is_name("for")) {
          auto c = comprehension(tree_size(*x));
          if (!c) return std::nullopt;
          star += *c;
        } else {
          if (seen_keyword || seen_double_star) return std::nullopt;
          positional.push_back(std::move(*x));
        }
      }
    }
    ++pos_;
    if (star == 0 && callee.kind == TreeKind::Name) {
      ParseTree t = leaf(TreeKind::Call);
      t.text = std::move(callee.text);
      t.children = std::move(positional);
      t.keyword_weight = kw;
      t.height = height_over(t.children);
      if (t.height > kMaxTreeHeight) return std::nullopt;
      return t;
    }
    uint64_t size = kw + star + tree_size(callee) + 1;
    for (const ParseTree& a : positional) size += tree_size(a);
    return opaque(size);
  }

  // "for" target "in" iterable {"if" condition}, one or more clauses, after
  // an element of the given size; gives the comprehension's size.
  std::optional<uint64_t> comprehension(uint64_t element) {
    uint64_t size = element + 1;
    if (!is_name("for")) return std::nullopt;
    while (accept_name("for")) {
      Tree target = bitwise_or();
      if (!target || !accept_name("in")) return std::nullopt;
      Tree iter = disjunction();
      if (!iter) return std::nullopt;
      size += tree_size(*target) + tree_size(*iter) + 1;
      while (accept_name("if")) {
        Tree cond = disjunction();
        if (!cond) return std::nullopt;
        size += tree_size(*cond);
      }
    }
    return size;
  }

  Tree atom() {
    const Token& t = cur();
    switch (t.kind) {
      case TokenKind::Number: {
        Tree n = number_literal(t.text);
        if (n) ++pos_;
        return n;
      }
      case TokenKind::Name: {
        if (t.text == "True" || t.text == "False" || t.text == "None") {
          ++pos_;
          return leaf(TreeKind::Literal);
        }
        if (is_keyword(t.text)) return std::nullopt;
        ParseTree n = leaf(TreeKind::Name);
        n.text = t.text;
        ++pos_;
        return n;
      }
      case TokenKind::String:
        while (cur().kind == TokenKind::String) ++pos_;
        return leaf(TreeKind::Literal);
      case TokenKind::End:
        return std::nullopt;
      case TokenKind::Operator:
        break;
    }
    if (accept_op("...")) return leaf(TreeKind::Literal);
    if (accept_op("(")) return paren();
    if (accept_op("[")) return list_display();
    if (accept_op("{")) return brace_display();
    return std::nullopt;
  }

  Tree paren() {
    if (accept_op(")")) return opaque(2);
    Tree first = star_expr();
    if (!first) return std::nullopt;
    if (is_name("for")) {
      auto c = comprehension(tree_size(*first));
      if (!c || !accept_op(")")) return std::nullopt;
      return opaque(*c);
    }
    if (is_op(",")) {
      uint64_t sum = tree_size(*first);
      while (accept_op(",")) {
        if (is_op(")")) break;
        Tree x = star_expr();
        if (!x) return std::nullopt;
        sum += tree_size(*x);
      }
      if (!accept_op(")")) return std::nullopt;
      return opaque(sum + 2);
    }
    if (!accept_op(")")) return std::nullopt;
    return first;
  }

  Tree list_display() {
    if (accept_op("]")) return opaque(2);
    Tree first = star_expr();
    if (!first) return std::nullopt;
    if (is_name("for")) {
      auto c = comprehension(tree_size(*first));
      if (!c || !accept_op("]")) return std::nullopt;
      return opaque(*c + 2);
    }
    uint64_t sum = tree_size(*first);
    while (accept_op(",")) {
      if (is_op("]")) break;
      Tree x = star_expr();
      if (!x) return std::nullopt;
      sum += tree_size(*x);
    }
    if (!accept_op("]")) return std::nullopt;
    return opaque(sum + 2);
  }

  Tree brace_display() {
    uint64_t sum = 0;
    bool first = true;
    while (!is_op("}")) {
      if (!first && !accept_op(",")) return std::nullopt;
      first = false;
      if (is_op("}")) break;  // trailing comma
      accept_op("**");
      Tree x = star_expr();
      if (!x) return std::nullopt;
      uint64_t last = tree_size(*x);
      if (accept_op(":")) {
        Tree v = expression();
        if (!v) return std::nullopt;
        sum += last;
        last = tree_size(*v);
      }
      if (is_name("for")) {
        auto c = comprehension(last);
        if (!c) return std::nullopt;
        last = *c;
      }
      sum += last;
    }
    ++pos_;
    return opaque(sum + 1);
  }

  std::vector<Token> toks_;
  size_t pos_ = 0;
  uint32_t nesting_ = 0;
};

}  // namespace

std::optional<ParseTree> parse_tree(std::string_view text) {
  auto toks = tokenize(text);
  if (!toks) return std::nullopt;
  Parser p(std::move(*toks));
  return p.top();
}

uint64_t tree_size(const ParseTree& t) {
  switch (t.kind) {
    case TreeKind::Int:
    case TreeKind::Float:
    case TreeKind::Literal:
      return 1;
    case TreeKind::Name:
      return 2;
    case TreeKind::Binary:
      return 2 + tree_size(t.children[0]) + tree_size(t.children[1]);
    case TreeKind::Unary:
      return 2 + tree_size(t.children[0]);
    case TreeKind::Call: {
      uint64_t s = 3 + t.keyword_weight;
      for (const ParseTree& a : t.children) s += tree_size(a);
      return s;
    }
    case TreeKind::Opaque:
      return t.opaque_size;
  }
  return 0;
}

}  // namespace ko::sym
