// What the question asks for: the output it names becomes the target (with
// a note when the output is a particular kind of quantity the question
// does not say), and, as the reader's last step, how well the asked words
// name that target, which gives the value score, with notes when they
// rather name an input, a bare symbol or something this capability lacks.
#include "ask/target.h"
#include "ask/value_steps.h"
#include "ask/words/words.h"
#include "py/unicode.h"

namespace ko {

namespace {

constexpr float kPrimaryBonus = 1.5f;

const OutputSpec* target_output(const ValueReader& r) {
  if (!r.reading.target) return nullptr;
  for (const OutputSpec& out : r.procedure.outputs)
    if (out.symbol == *r.reading.target) return &out;
  return nullptr;
}

// The words of the target's meaning and its whole symbol.
WordSet target_words(const OutputSpec& out) {
  WordSet set;
  word_set_add_content(set, out.meaning);
  set.insert(ask_normalize_word(unicode::to_lower(out.symbol)));
  return set;
}

void add_symbol_words(WordSet& set, const std::string& symbol) {
  std::string lower = unicode::to_lower(symbol);
  for (std::string& piece : ask_split_normalize(lower, '_'))
    if (!piece.empty()) set.insert(std::move(piece));
  set.insert(ask_normalize_word(lower));
}

// Name, topic and keywords, and the target's meaning and symbol.
WordSet capability_words(const Procedure& p, const OutputSpec* target) {
  WordSet set;
  word_set_add_content(set, p.name);
  word_set_add_content(set, p.topic);
  for (const std::string& k : p.keywords) word_set_add_content(set, k);
  if (target) {
    word_set_add_content(set, target->meaning);
    add_symbol_words(set, target->symbol);
  }
  return set;
}

// Name, every meaning, every output symbol and the keywords.
WordSet broad_capability_words(const Procedure& p) {
  WordSet set;
  word_set_add_content(set, p.name);
  for (const OutputSpec& out : p.outputs) {
    word_set_add_content(set, out.meaning);
    set.insert(ask_normalize_word(unicode::to_lower(out.symbol)));
  }
  for (const InputSpec& in : p.inputs) word_set_add_content(set, in.meaning);
  for (const std::string& k : p.keywords) word_set_add_content(set, k);
  return set;
}

bool dropped(const std::string& w) { return ask_is_stop_word(w) || ask_is_list_noun(w); }

// A hyphenated word whose telling pieces are all words of the capability.
bool pieces_known(const std::string& word, const WordSet& known) {
  if (word.find('-') == std::string::npos) return false;
  for (const std::string& piece : ask_split_normalize(word, '-'))
    if (unicode::char_count(piece) >= 3 && !dropped(piece) && !known.count(piece)) return false;
  return true;
}

void note_phrase_words(ValueReader& r, const std::vector<std::string>& phrase, const WordSet& known) {
  for (const std::string& word : phrase) {
    std::string w = ask_normalize_word(word);
    if (dropped(w)) continue;
    if (unicode::char_count(w) < 3) {
      r.note("the asked quantity is written as the symbol '" + w + "'");
      return;
    }
    if (known.count(w) || pieces_known(word, known)) continue;
    r.note("the asked '" + w + "' is not a word of this capability");
    return;
  }
}

void note_qualifier(ValueReader& r, const std::vector<std::string>& qualifier) {
  if (qualifier.empty()) return;
  WordSet broad = broad_capability_words(r.procedure);
  for (const std::string& word : qualifier)
    for (const std::string& piece : ask_split_normalize(word, '-'))
      if (!piece.empty() && !dropped(piece) && !broad.count(piece)) {
        r.note("the question asks about a result of '" + piece + "', which this capability does not name");
        return;
      }
}

}  // namespace

void ask_read_asked_output(ValueReader& r) {
  r.reading.target = ask_read_target(r.procedure, r.tokens);
  const OutputSpec* target = target_output(r);
  if (!r.reading.target) {
    r.note("the question does not name a result this capability gives");
    return;
  }
  if (!target) return;
  std::vector<AskToken> meaning = ask_tokenize(target->meaning);
  std::vector<std::string> phrase = ask_noun_phrase(meaning, 0, meaning.size()).words;
  if (phrase.empty()) return;
  phrase.pop_back();  // the head noun names the quantity itself
  for (const std::string& word : phrase) {
    std::string piece = ask_first_distinctive(ask_split_normalize(word, '-'), r.question_words);
    if (piece.empty()) continue;
    r.note("the result is the '" + piece + "' one, which the question does not say");
    return;
  }
}

void ask_read_asked_quantity(ValueReader& r) {
  auto [verb, end] = ask_find_question_clause(r.tokens);
  size_t skip = verb < r.tokens.size() && r.tokens[verb].kind == AskTokenKind::Word &&
                ask_is_question_verb(r.tokens[verb].lower);
  NounPhrase asked;
  if (!ask_asked_words(r.tokens).empty()) asked = ask_noun_phrase(r.tokens, verb + skip, end);
  if (asked.words.empty()) r.note("the question does not say which quantity it asks for");

  WordSet asked_set;
  for (const std::string& w : asked.words) word_set_add_distinctive(asked_set, w);
  for (const std::string& w : asked.qualifier) word_set_add_distinctive(asked_set, w);

  const OutputSpec* target = target_output(r);
  if (target) {
    size_t shared = word_set_overlap(asked_set, target_words(*target));
    r.reading.value_score = static_cast<float>(shared) + (target->symbol == r.procedure.primary ? kPrimaryBonus : 0.0f);
    for (const InputSpec& in : r.procedure.inputs) {
      if (word_set_overlap(asked_set, ask_input_words(in)) > shared) {
        r.note("the asked quantity is the input " + in.symbol);
        break;
      }
    }
  }
  note_phrase_words(r, asked.words, capability_words(r.procedure, target));
  note_qualifier(r, asked.qualifier);
}

}  // namespace ko
