// The shared reader of the expression language: a tokenizer and a grammar
// modelled on Python's expression grammar.
//
// The grammar accepts every Python expression form it knows but keeps in
// full only the arithmetic subset (numbers, names, + - * / **, signs, calls
// of a plain name). Literals without a number become Literal nodes; every
// other accepted form becomes an Opaque node that records only its size, so
// that the readers can refuse a too-large tree before converting it.
#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ko::sym {

enum class TokenKind : uint8_t { Number, Name, String, Operator, End };

struct Token {
  TokenKind kind;
  std::string text;  // Number, Name and Operator only
};

enum class TreeKind : uint8_t { Int, Float, Literal, Name, Binary, Unary, Call, Opaque };

struct ParseTree {
  TreeKind kind = TreeKind::Opaque;
  char op = 0;                      // Binary: + - * / ^ (^ is power); Unary: + -
  mpz_class int_value;              // Int
  double float_value = 0;           // Float
  std::string text;                 // Name: the identifier; Call: the function name; Float: the literal
  std::vector<ParseTree> children;  // Binary: left, right; Unary: operand; Call: positional arguments
  uint64_t keyword_weight = 0;      // Call: summed size of the keyword arguments
  uint64_t opaque_size = 0;         // Opaque: its size
  uint32_t height = 1;              // levels of nodes from this one down
};

// Reader guards. Texts that reach the readers are at most a few hundred
// characters and stay far below both; they bound the recursion of the reader
// and of every walk over its trees on any text. The reader also stops while
// kMinStackRoom of the thread's stack is left (py/stack_room.h), whatever
// the size of its frames in this build.
constexpr uint32_t kMaxParseNesting = 1000;
constexpr uint32_t kMaxTreeHeight = 4000;

// The tokens of a text, ending with the End token; nothing when the text
// cannot be tokenized. The text is UTF-8 (invalid UTF-8 does not tokenize).
std::optional<std::vector<Token>> tokenize(std::string_view text);

// The parse tree of a text, or nothing (failures carry no message).
std::optional<ParseTree> parse_tree(std::string_view text);

// Int, Float, Literal: 1; Name: 2; Binary: 2 + both operands; Unary: 2 + the
// operand; Call: 3 + the arguments + the keyword weight; Opaque: its size.
uint64_t tree_size(const ParseTree& t);

}  // namespace ko::sym
