// Word operations of the stated-value reader.
#include "ask/value_words.h"

#include <algorithm>

#include "ask/reading_rank.h"
#include "ask/words/words.h"
#include "py/unicode.h"

namespace ko {

std::vector<std::string> ask_text_words(std::string_view text) {
  std::string spaced = unicode::to_lower(text);
  std::replace(spaced.begin(), spaced.end(), '-', ' ');
  std::replace(spaced.begin(), spaced.end(), '_', ' ');
  return ask_question_words(ask_tokenize(spaced));
}

bool ask_words_occur(const std::vector<std::string>& phrase, const std::vector<std::string>& words) {
  if (phrase.empty() || phrase.size() > words.size()) return false;
  return std::search(words.begin(), words.end(), phrase.begin(), phrase.end()) != words.end();
}

bool ask_input_in_class(const InputSpec& input, InputClass type_class) {
  const std::string& t = input.type;
  switch (type_class) {
    case InputClass::Number: return t.empty() || t == "integer" || t == "number";
    case InputClass::List: return t == "edges" || t == "vector" || t == "matrix";
    case InputClass::Choice: return t == "choice";
  }
  return false;
}

std::vector<const InputSpec*> ask_unbound_inputs(const std::vector<InputSpec>& inputs, const BoundValues& bound,
                                                 InputClass type_class) {
  std::vector<const InputSpec*> out;
  for (const InputSpec& in : inputs)
    if (ask_input_in_class(in, type_class) && !bound.count(in.symbol)) out.push_back(&in);
  return out;
}

WordSet ask_input_words(const InputSpec& input) {
  WordSet set;
  word_set_add_content(set, input.meaning);
  std::string symbol = unicode::to_lower(input.symbol);
  std::string_view rest = symbol;
  for (;;) {
    size_t cut = rest.find('_');
    std::string_view piece = rest.substr(0, cut);
    if (!piece.empty()) set.insert(ask_normalize_word(piece));
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  return set;
}

bool ask_entry_has_word(const AskIndex& index, size_t entry, std::string_view word) {
  auto id = index.word_id(word);
  if (!id) return false;
  const auto& sets = index.entries[entry].word_sets;
  return std::any_of(sets.begin(), sets.end(), [&](const WeightedWords& s) { return s.contains(*id); });
}

std::vector<std::string> ask_split_normalize(std::string_view text, char separator) {
  std::vector<std::string> pieces;
  for (;;) {
    size_t cut = text.find(separator);
    pieces.push_back(ask_normalize_word(text.substr(0, cut)));
    if (cut == std::string_view::npos) return pieces;
    text.remove_prefix(cut + 1);
  }
}

std::string ask_first_distinctive(const std::vector<std::string>& words, const WordSet& known) {
  for (const std::string& w : words)
    if (unicode::char_count(w) >= 3 && !ask_is_stop_word(w) && !ask_is_list_noun(w) && !known.count(w)) return w;
  return {};
}

WordSet ask_name_words(std::string_view name) {
  WordSet set;
  for (std::string& w : ask_content_words(name))
    if (unicode::char_count(w) >= 3 && w.find('-') == std::string::npos && !ask_is_list_noun(w)) set.insert(std::move(w));
  return set;
}

void word_set_add_distinctive(WordSet& set, std::string_view word) {
  std::string w = ask_normalize_word(word);
  if (!ask_is_stop_word(w) && !ask_is_list_noun(w)) set.insert(std::move(w));
}

void word_set_add_content(WordSet& set, std::string_view text) {
  for (std::string& w : ask_content_words(text)) set.insert(std::move(w));
}

WordSet ask_question_word_set(std::span<const AskToken> tokens) {
  WordSet set;
  for (const std::string& w : ask_question_words(tokens)) set.insert(ask_normalize_word(w));
  return set;
}

}  // namespace ko
