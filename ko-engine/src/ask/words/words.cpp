// Stop words, the word normaliser and content words.
#include "ask/words/words.h"

#include <algorithm>
#include <unordered_set>

#include "ask/words/token.h"
#include "py/unicode.h"

namespace ko {

const std::array<std::string_view, 110> ask_stop_words = {
    "a",       "an",     "the",     "of",      "in",      "on",       "at",      "to",     "for",    "and",
    "or",      "is",     "are",     "was",     "were",    "be",       "been",    "by",     "with",   "from",
    "as",      "that",   "this",    "these",   "those",   "it",       "its",     "what",   "which",  "who",
    "whom",    "find",   "compute", "calculate", "determine", "given", "give",    "using",  "use",    "how",
    "does",    "do",     "if",      "when",    "where",   "there",    "then",    "than",   "into",   "per",
    "has",     "have",   "had",     "will",    "would",   "can",      "could",   "should", "must",   "we",
    "you",     "your",   "our",     "i",       "me",      "my",       "they",    "their",  "he",     "she",
    "his",     "her",    "them",    "so",      "such",    "each",     "any",     "all",    "some",   "about",
    "after",   "before", "over",    "under",   "between", "through",  "during",  "out",    "up",     "down",
    "off",     "not",    "no",      "only",    "also",    "very",     "just",    "please", "evaluate", "obtain",
    "get",     "whats",  "what's",  "let",     "suppose", "assume",   "consider", "value", "result", "answer",
};

bool ask_is_stop_word(std::string_view word) {
  static const std::unordered_set<std::string_view> set(ask_stop_words.begin(), ask_stop_words.end());
  return set.count(word) != 0;
}

namespace {

// The name of a word that is one Greek letter (or the micro sign), or nothing.
std::string_view greek_name(std::string_view word) {
  size_t pos = 0;
  if (word.empty()) return {};
  char32_t c = unicode::decode_at(word, pos);
  if (pos != word.size()) return {};
  switch (c) {
    case U'σ': return "sigma";
    case U'μ':
    case U'µ': return "mu";
    case U'λ': return "lambda";
    case U'α': return "alpha";
    case U'β': return "beta";
    case U'ρ': return "rho";
    case U'θ': return "theta";
    case U'ω': return "omega";
    case U'δ':
    case U'Δ': return "delta";
    case U'π': return "pi";
    default: return {};
  }
}

}  // namespace

std::string ask_normalize_word(std::string_view word) {
  if (std::string_view name = greek_name(word); !name.empty()) word = name;
  if (word == "times") return "times";
  size_t chars = unicode::char_count(word);
  if (chars <= 3) return std::string(word);
  if (chars >= 5 && word.ends_with("ies")) return std::string(word.substr(0, word.size() - 3)) + "y";
  if (word.ends_with("s") && !word.ends_with("ss") && !word.ends_with("us") && !word.ends_with("is"))
    return std::string(word.substr(0, word.size() - 1));
  return std::string(word);
}

std::string ask_strip_apostrophes(std::string_view lower) {
  std::string out;
  out.reserve(lower.size());
  for (char c : lower)
    if (c != '\'') out += c;
  return out;
}

std::vector<std::string_view> ask_hyphen_pieces(std::string_view word) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  for (;;) {
    size_t end = word.find('-', start);
    if (end == std::string_view::npos) {
      pieces.push_back(word.substr(start));
      return pieces;
    }
    pieces.push_back(word.substr(start, end - start));
    start = end + 1;
  }
}

std::vector<std::string> ask_content_words(std::string_view text) {
  std::vector<std::string> out;
  for (const AskToken& t : ask_tokenize(text)) {
    if (t.kind != AskTokenKind::Word) continue;
    std::string w = ask_strip_apostrophes(t.lower);
    std::string n = ask_normalize_word(w);
    if (!ask_is_stop_word(w) && !ask_is_stop_word(n)) out.push_back(std::move(n));
    if (w.find('-') == std::string::npos) continue;
    // Each piece is tested against the stop words before it is normalised:
    // "x-values" gives "value" although "value" itself is a stop word.
    for (std::string_view piece : ask_hyphen_pieces(w))
      if (!piece.empty() && !ask_is_stop_word(piece)) out.push_back(ask_normalize_word(piece));
  }
  return out;
}

}  // namespace ko
