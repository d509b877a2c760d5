// Question verbs, noun phrases and asked words.
#include "ask/words/word_classes.h"

#include <algorithm>
#include <array>

#include "ask/words/words.h"

namespace ko {

namespace {

template <size_t N>
bool in(const std::array<std::string_view, N>& list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

constexpr std::array<std::string_view, 14> kQuestionVerbs = {
    "how", "what", "find", "give", "which", "state", "obtain", "compute", "express", "predict", "estimate",
    "evaluate", "calculate", "determine"};

// Words that open a phrase without naming anything: "the total value".
constexpr std::array<std::string_view, 29> kLinkingWords = {
    "a", "is", "an", "be", "are", "was", "the", "its", "new", "were", "this", "that", "will", "much", "many",
    "their", "these", "would", "value", "exact", "total", "values", "needed", "required", "expected",
    "resulting", "numerical", "approximate", "corresponding"};

constexpr std::array<std::string_view, 55> kPhraseStopWords = {
    "given", "with", "when", "if", "where", "using", "that", "which", "whose", "assuming", "for", "from", "of",
    "in", "at", "to", "by", "on", "after", "before", "under", "between", "while", "as", "than", "and", "or",
    "is", "are", "was", "were", "be", "will", "does", "do", "would", "should", "can", "could", "must", "has",
    "have", "had", "about", "around", "over", "across", "among", "within", "per", "versus", "vs", "into",
    "onto", "through"};

constexpr std::array<std::string_view, 26> kListNouns = {
    "set", "data", "list", "item", "value", "given", "score", "point", "these", "those", "above", "below",
    "entry", "group", "sample", "number", "series", "result", "figure", "record", "dataset", "reading",
    "following", "collection", "observation", "measurement"};

constexpr std::array<std::string_view, 5> kQualifierOpeners = {"of", "in", "for", "about", "around"};

constexpr std::array<std::string_view, 10> kQualifierSkipWords = {"a",   "an",   "of",   "the",   "its",
                                                                  "for", "this", "each", "these", "their"};

constexpr std::array<std::string_view, 50> kCheckOpeners = {
    "verify", "check", "show", "prove", "decide", "test", "confirm", "is", "are", "does", "do", "can", "will",
    "would", "should", "could", "if", "given", "suppose", "assume", "consider", "let", "use", "using", "with",
    "for", "in", "a", "an", "there", "we", "i", "you", "they", "it", "here", "this", "that", "these", "those",
    "imagine", "assess", "tell", "say", "on", "at", "after", "when", "two", "three"};

constexpr size_t kMaxPhraseWords = 8;
constexpr size_t kMaxQualifierWords = 6;

bool is_word(const AskToken& t) { return t.kind == AskTokenKind::Word; }

// The qualifier read from `at`: words only, skip words passed over, ended
// by a phrase stop word.
std::vector<std::string> read_qualifier(std::span<const AskToken> tokens, size_t at, size_t end) {
  std::vector<std::string> words;
  for (; at < end && words.size() < kMaxQualifierWords && is_word(tokens[at]); ++at) {
    std::string w = ask_strip_apostrophes(tokens[at].lower);
    if (in(kQualifierSkipWords, w)) continue;
    if (in(kPhraseStopWords, w)) break;
    words.push_back(std::move(w));
  }
  return words;
}

}  // namespace

bool ask_is_question_verb(std::string_view word) { return in(kQuestionVerbs, word); }
bool ask_is_list_noun(std::string_view word) { return in(kListNouns, word); }
bool ask_is_check_opener(std::string_view word) { return in(kCheckOpeners, word); }

bool ask_is_clause_end(const AskToken& t) {
  return t.kind == AskTokenKind::Symbol && t.text.size() == 1 && std::string_view(".?!;").find(t.text[0]) !=
                                                                        std::string_view::npos;
}

std::pair<size_t, size_t> ask_find_question_clause(std::span<const AskToken> tokens) {
  size_t verb = 0;
  for (size_t i = 0; i < tokens.size(); ++i)
    if (is_word(tokens[i]) && ask_is_question_verb(tokens[i].lower)) verb = i;
  size_t end = verb + 1;
  while (end < tokens.size() && !ask_is_clause_end(tokens[end])) ++end;
  return {verb, std::min(end, tokens.size())};
}

NounPhrase ask_noun_phrase(std::span<const AskToken> tokens, size_t start, size_t end) {
  end = std::min(end, tokens.size());
  NounPhrase phrase;
  size_t at = start;
  for (; at < end; ++at) {
    const AskToken& t = tokens[at];
    if (!is_word(t)) {
      bool passed = phrase.words.empty() && (t.kind == AskTokenKind::Number || t.text == "'" || t.text == "%");
      if (passed) continue;
      break;
    }
    std::string w = ask_strip_apostrophes(t.lower);
    if (phrase.words.empty() && in(kLinkingWords, w)) continue;
    if (!phrase.words.empty() && in(kPhraseStopWords, w)) break;
    phrase.words.push_back(std::move(w));
    if (phrase.words.size() == kMaxPhraseWords) {
      ++at;
      break;
    }
  }
  if (at < end && in(kQualifierOpeners, tokens[at].lower)) phrase.qualifier = read_qualifier(tokens, at + 1, end);
  return phrase;
}

std::vector<std::string> ask_asked_words(std::span<const AskToken> tokens) {
  auto [verb, end] = ask_find_question_clause(tokens);
  if (verb < tokens.size() && is_word(tokens[verb]) && ask_is_question_verb(tokens[verb].lower))
    return ask_noun_phrase(tokens, verb + 1, end).words;
  if (tokens.empty() || !is_word(tokens[0]) || ask_is_check_opener(tokens[0].lower)) return {};
  return ask_noun_phrase(tokens, 0, end).words;
}

size_t word_set_overlap(const WordSet& a, const WordSet& b) {
  size_t n = 0;
  for (const std::string& w : a) n += b.count(w);
  return n;
}

}  // namespace ko
