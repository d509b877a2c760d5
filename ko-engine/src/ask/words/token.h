// Tokens of a text in words: the one cut of search queries, questions,
// documented questions and capability texts into words, numbers, bracketed
// groups and single symbols, so that all of them are compared alike.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ko {

enum class AskTokenKind : uint8_t { Word = 0, Number = 1, Group = 2, Symbol = 3 };

struct AskToken {
  std::string lower;  // the text lower-cased; a parenthesised number list keeps its text
  std::string text;   // as written, after the character substitutions
  double number;      // a Number's value; NaN for other kinds
  bool space_before;  // first token, or white space right before it
  AskTokenKind kind;
};

// A symbol token written exactly as `text` ("=", ",", "^").
inline bool ask_is_mark(const AskToken& t, std::string_view text) {
  return t.kind == AskTokenKind::Symbol && t.text == text;
}

// At most this many characters of a text are read, and at most this many
// tokens made, so any text costs a bounded amount of work.
inline constexpr size_t kAskMaxChars = 2000;
inline constexpr size_t kAskMaxTokens = 400;

// Cuts a text into tokens, in text order. Never fails; blank text gives none.
std::vector<AskToken> ask_tokenize(std::string_view text);

// The text the tokenizer walks: the first kAskMaxChars characters with the
// look-alike characters replaced (no-break space by a blank, the minus sign
// and dashes by "-", "≤" by "<=", the multiplication signs by "*", curly
// quotes by straight ones). A malformed byte counts as one U+FFFD.
std::u32string ask_working_text(std::string_view text);

}  // namespace ko
