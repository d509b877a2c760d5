// The expression reader's tokenizer and grammar: accepted forms, their
// trees and exact sizes, and the texts it refuses.
#include <gtest/gtest.h>

#include <pthread.h>

#include <cmath>
#include <string>
#include <vector>

#include "sym/read/grammar.h"

using ko::sym::parse_tree;
using ko::sym::ParseTree;
using ko::sym::tree_size;
using ko::sym::TreeKind;

namespace {

// A compact picture of a tree: numbers and names bare, operators prefix.
std::string show(const ParseTree& t) {
  switch (t.kind) {
    case TreeKind::Int:
      return t.int_value.get_str();
    case TreeKind::Float: {
      if (std::isinf(t.float_value)) return "inf";
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.17g", t.float_value);
      return std::string("f") + buf;
    }
    case TreeKind::Literal:
      return "lit";
    case TreeKind::Name:
      return t.text;
    case TreeKind::Binary:
      return std::string("(") + t.op + " " + show(t.children[0]) + " " + show(t.children[1]) + ")";
    case TreeKind::Unary:
      return std::string("(u") + t.op + " " + show(t.children[0]) + ")";
    case TreeKind::Call: {
      std::string s = t.text + "[";
      for (size_t i = 0; i < t.children.size(); ++i) s += (i ? " " : "") + show(t.children[i]);
      return s + "]kw" + std::to_string(t.keyword_weight);
    }
    case TreeKind::Opaque:
      return "opaque" + std::to_string(t.opaque_size);
  }
  return "?";
}

struct Accept {
  const char* text;
  const char* tree;
  uint64_t size;
};

}  // namespace

TEST(SymGrammar, AcceptedFormsAndSizes) {
  const std::vector<Accept> rows = {
      {"x + 1  # note", "(+ x 1)", 5},
      {"2**3**2", "(^ 2 (^ 3 2))", 7},
      {"-2**2", "(u- (^ 2 2))", 6},
      {"2**-1", "(^ 2 (u- 1))", 6},
      {"a - b - c", "(- (- a b) c)", 10},
      {"(x)", "x", 2},
      {"((x + 1))", "(+ x 1)", 5},
      {"a*b/c", "(/ (* a b) c)", 10},
      {"--x", "(u- (u- x))", 6},
      {"+x", "(u+ x)", 4},
      {"sin(x)", "sin[x]kw0", 5},
      {"f()", "f[]kw0", 3},
      {"f(x, y,)", "f[x y]kw0", 7},
      {"sin(x, base=2)", "sin[x]kw2", 7},
      {"f(*a)", "opaque7", 7},
      {"f(x)(y)", "opaque8", 8},
      {"f(**k)", "opaque6", 6},
      {"f(x for x in y)", "opaque11", 11},
      {"a.b(c)", "opaque7", 7},
      {"x, y", "opaque6", 6},
      {"x, y,", "opaque6", 6},
      {"x if y else z", "opaque7", 7},
      {"lambda x: x", "opaque6", 6},
      {"lambda: 0", "opaque3", 3},
      {"lambda *a, **k: 0", "opaque7", 7},
      {"a < b < c", "opaque9", 9},
      {"a not in b", "opaque6", 6},
      {"a is not b", "opaque6", 6},
      {"not x", "opaque4", 4},
      {"a and b or c", "opaque10", 10},
      {"x[1:2]", "opaque7", 7},
      {"x[]", "opaque4", 4},
      {"x[::]", "opaque5", 5},
      {"x[1, 2:3]", "opaque8", 8},
      {"[1, 2]", "opaque4", 4},
      {"[]", "opaque2", 2},
      {"[x for x in y if x]", "opaque12", 12},
      {"{}", "opaque1", 1},
      {"{1: 2, **d}", "opaque5", 5},
      {"{k: v for k in d}", "opaque11", 11},
      {"()", "opaque2", 2},
      {"(1,)", "opaque3", 3},
      {"x.y", "opaque4", 4},
      {"x := 1", "opaque4", 4},
      {"*x", "opaque4", 4},
      {"~x", "opaque4", 4},
      {"a | b & c ^ d", "opaque14", 14},
      {"a << 1", "opaque5", 5},
      {"a // b % c @ d", "opaque14", 14},
      {"True + 1", "(+ lit 1)", 4},
      {"None", "lit", 1},
      {"...", "lit", 1},
      {"1_000", "1000", 1},
      {"0x_1F", "31", 1},
      {"0o17", "15", 1},
      {"0b1_01", "5", 1},
      {"000", "0", 1},
      {"123456789012345678901234567890", "123456789012345678901234567890", 1},
      {"1e3", "f1000", 1},
      {".5", "f0.5", 1},
      {"5.", "f5", 1},
      {"1E-2", "f0.01", 1},
      {"0.1", "f0.10000000000000001", 1},
      {"1e999", "inf", 1},
      {"1e-999", "f0", 1},
      {"3j", "lit", 1},
      {"1.5e3J", "lit", 1},
      {"'abc'", "lit", 1},
      {"r'\\d'", "lit", 1},
      {"'a' 'b'", "lit", 1},
      {"b\"x\" + 1", "(+ lit 1)", 4},
      {"'''a'b'''", "lit", 1},
      {"\"\"\"\"\"\"", "lit", 1},
      {"(x\n+ 1)", "(+ x 1)", 5},
      {"x + 1\n# end", "(+ x 1)", 5},
      {"x + 1\r\n\n  # end\n", "(+ x 1)", 5},
      {"x + \\\n1", "(+ x 1)", 5},
      {"\xce\xb8 + x\xc2\xb2", "(+ \xce\xb8 x\xc2\xb2)", 6},
      {"\tx\f", "x", 2},
  };
  for (const auto& r : rows) {
    auto t = parse_tree(r.text);
    ASSERT_TRUE(t.has_value()) << r.text;
    EXPECT_EQ(show(*t), r.tree) << r.text;
    EXPECT_EQ(tree_size(*t), r.size) << r.text;
  }
}

TEST(SymGrammar, RefusedTexts) {
  const std::vector<const char*> rows = {
      "", "   ", "# only a comment", "x y", "x if y", "lambda x=1: x", "lambda (x): x", "await x",
      "f(a=1, 2)", "f(**k, 2)", "x.if", "if", "x +", "x += 1", "x -> y", "x; y", "a not b",
      "[x for x]", "1__0", "1_", "0x__1", "0x", "0xg", "0b2", "0777", "1e", "1e+", "1.2.3", "2x", "1.e", "'abc",
      "x'a'", "(1, 2", "1)", "x ]", "x\n+ 1", "x \\ 1", "x \\", "$", "x ? y", "a ! b", "`x`", "x\xc2\xa0+ 1",
      "\xff", "'a\nb'", "'''abc''", "''' ", "x[,]", "async", "(yield)", "a.b.1",
  };
  for (const char* text : rows) EXPECT_FALSE(parse_tree(text).has_value()) << text;
}

TEST(SymGrammar, TokenKindsAndOperatorsLongestFirst) {
  using ko::sym::TokenKind;
  auto toks = ko::sym::tokenize("a**=b //= 1e-3 0x1e+2 rb'q' ...");
  ASSERT_TRUE(toks.has_value());
  std::vector<std::string> seen;
  for (const auto& t : *toks) {
    switch (t.kind) {
      case TokenKind::Number: seen.push_back("N:" + t.text); break;
      case TokenKind::Name: seen.push_back("I:" + t.text); break;
      case TokenKind::String: seen.push_back("S"); break;
      case TokenKind::Operator: seen.push_back("O:" + t.text); break;
      case TokenKind::End: seen.push_back("END"); break;
    }
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"I:a", "O:**=", "I:b", "O://=", "N:1e-3", "N:0x1e", "O:+", "N:2", "S",
                                            "O:...", "END"}));
}

TEST(SymGrammar, SizesAreExactForTheReadersLimits) {
  // The readers refuse trees of size 160 or more: 40 terms x+...+x give 158.
  std::string sum = "x";
  for (int i = 1; i < 40; ++i) sum += "+x";
  auto t = parse_tree(sum);
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(tree_size(*t), 158u);
  t = parse_tree(sum + "+x");
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(tree_size(*t), 162u);
  // Every part of an opaque form counts, keyword values and starred
  // arguments included, nested displays too.
  EXPECT_EQ(tree_size(*parse_tree("f(x + 1, k=y*2, *z)")), 5u + 6u + 4u + 2u + 1u);
  EXPECT_EQ(tree_size(*parse_tree("[[1, 2], {3: (4, 5)}]")), 4u + (1u + 4u + 1u) + 2u);
  EXPECT_EQ(tree_size(*parse_tree("g(h(x))")), 3u + 3u + 2u);
}

// The nesting guard holds on small stacks and in builds with large frames:
// a deep text is refused on a thread of any stack size, and the deepest
// text a reader takes (300 characters) is read on an ordinary one.
TEST(SymGrammar, NestingGuardHoldsOnSmallStacks) {
  struct Row {
    size_t stack_bytes;
    bool reads_150_levels;
  };
  const Row rows[] = {{size_t(1) << 20, false}, {size_t(2) << 20, false}, {size_t(8) << 20, true}};
  for (const Row& r : rows) {
    struct Job {
      bool deep_refused = false, shallow_read = false;
    } job;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, r.stack_bytes);
    pthread_t thread;
    auto body = [](void* arg) -> void* {
      Job& j = *static_cast<Job*>(arg);
      j.deep_refused = !parse_tree(std::string(100000, '(') + "x" + std::string(100000, ')')).has_value() &&
                       !parse_tree(std::string(100000, '-') + "x").has_value();
      j.shallow_read = parse_tree(std::string(150, '(') + "x" + std::string(150, ')')).has_value();
      return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, body, &job), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_TRUE(job.deep_refused) << r.stack_bytes;
    if (r.reads_150_levels) {
      EXPECT_TRUE(job.shallow_read) << r.stack_bytes;
    }
  }
}

TEST(SymGrammar, DeepNestingFailsInsteadOfOverflowing) {
  std::string deep(100000, '(');
  deep += "x";
  deep += std::string(100000, ')');
  EXPECT_FALSE(parse_tree(deep).has_value());
  EXPECT_FALSE(parse_tree(std::string(100000, '-') + "x").has_value());
  std::string chain = "x";
  for (int i = 0; i < 100000; ++i) chain += "+x";
  EXPECT_FALSE(parse_tree(chain).has_value());
  // Within the guards the same shapes read normally.
  EXPECT_TRUE(parse_tree(std::string(150, '(') + "x" + std::string(150, ')')).has_value());
  EXPECT_TRUE(parse_tree(std::string(299, '-') + "x").has_value());
}
