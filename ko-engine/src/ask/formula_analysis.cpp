// The analysis of a question for the formula reader.
#include "ask/formula_analysis.h"

#include <algorithm>
#include <tuple>

#include "ask/reading_rank.h"
#include "ask/words/readers.h"
#include "ask/value_words.h"
#include "ask/words/words.h"
#include "py/unicode.h"

namespace ko {

namespace {

constexpr size_t kPrefixPhraseChars = 6;

// A one-word phrase of at least 6 characters also stands where a question
// word starts with it ("negativ" in "negatively").
bool occurs_by_prefix(std::string_view phrase, const std::vector<std::string>& question_words) {
  std::vector<std::string> words = ask_text_words(phrase);
  if (words.size() != 1 || unicode::char_count(words[0]) < kPrefixPhraseChars) return false;
  return std::any_of(question_words.begin(), question_words.end(),
                     [&](const std::string& w) { return w.starts_with(words[0]); });
}

void note_unread_wording(const JsonValue& terms, AskAnalysis& a) {
  for (const char* member : {"unsupported", "sign", "refine"}) {
    bool prefix = std::string_view(member) != "unsupported";
    for (const std::string& phrase : ask_terms_texts(terms, member, false))
      if (ask_phrase_occurs(phrase, a.question_words) || (prefix && occurs_by_prefix(phrase, a.question_words)))
        a.notes.push_back("the wording '" + phrase + "' is not read by this reader");
  }
}

void add_context_tags(const JsonValue& terms, AskAnalysis& a) {
  const JsonValue* context = terms.find("context");
  if (!context || !context->is_array()) return;
  for (const JsonValue& entry : context->items())
    if (ask_phrase_occurs(ask_terms_field(entry, "phrase"), a.question_words))
      a.context_tags.insert(ask_terms_field(entry, "tag"));
}

// Every number but an exponent, with the unit after it; a list is noted.
void read_quantities(const std::vector<AskToken>& tokens, AskAnalysis& a) {
  for (size_t i = 0; i < tokens.size();) {
    const AskToken& t = tokens[i];
    if (t.kind == AskTokenKind::Group) a.notes.push_back("a list of values");
    if (t.kind != AskTokenKind::Number || (i > 0 && tokens[i - 1].text == "^")) {
      ++i;
      continue;
    }
    StatedQuantity q;
    q.value_text = t.text;
    size_t extra = 0;
    if (auto unit = ask_unit_after(tokens, i)) {
      q.value_text += " " + unit->text;
      q.dims = unit->unit.dims;
      extra = unit->count;
    }
    q.context = ask_context_words(tokens, i, extra);
    a.quantities.push_back(std::move(q));
    i += extra + 1;
  }
}

void add_kind_tags(const JsonValue& terms, const ModelPack& pack, AskAnalysis& a) {
  const JsonValue* kind_tags = terms.find("kind_tags");
  if (a.quantities.empty() || !kind_tags || !kind_tags->is_object()) return;
  for (const auto& [kind, tag] : kind_tags->members()) {
    const Dims* dims = ask_dimensioned_kind(pack, kind);
    if (!dims) continue;
    bool stated = std::any_of(a.quantities.begin(), a.quantities.end(),
                              [&](const StatedQuantity& q) { return q.dims == *dims; });
    if (stated) a.context_tags.insert(tag.is_string() ? tag.text() : std::string());
  }
}

void note_default_states(const JsonValue& terms, AskAnalysis& a) {
  for (const std::string& tag : ask_terms_texts(terms, "role_default_tags", true))
    if (a.context_tags.count(tag)) a.notes.push_back("the wording sets which state a stated quantity belongs to");
}

void read_asked_words(const std::vector<AskToken>& tokens, AskAnalysis& a) {
  size_t verb = ask_find_question_clause(tokens).first;
  if (verb < tokens.size() && tokens[verb].lower == "how") a.asked_words.push_back("how");
  for (const std::string& word : ask_asked_words(tokens))
    for (std::string_view piece : ask_hyphen_pieces(word))
      if (!piece.empty()) a.asked_words.emplace_back(piece);
  for (const std::string& w : a.asked_words) {
    std::string n = ask_normalize_word(w);
    if (!ask_is_stop_word(n)) a.asked_set.insert(std::move(n));
  }
}

// The longest label phrase among the asked words; two of that length with
// different (kind, role) leave the question without a label.
void read_label(const ModelPack& pack, AskAnalysis& a) {
  std::vector<std::tuple<std::string, std::string, std::string>> labels;
  for (const auto& [phrase, kind_role] : pack.labels) labels.emplace_back(phrase, kind_role.first, kind_role.second);
  std::sort(labels.begin(), labels.end());
  std::optional<AskedLabel> best;
  bool ambiguous = false;
  for (const auto& [phrase, kind, role] : labels) {
    std::vector<std::string> words = ask_text_words(phrase);
    if (!ask_words_occur(words, a.asked_words)) continue;
    if (!best || words.size() > best->words.size()) {
      best = AskedLabel{kind, role, std::move(words)};
      ambiguous = false;
    } else if (words.size() == best->words.size() && (kind != best->kind || role != best->role)) {
      ambiguous = true;
    }
  }
  if (!ambiguous) a.label = std::move(best);
  WordSet label_words;
  if (a.label)
    for (const std::string& w : a.label->words) label_words.insert(ask_normalize_word(w));
  for (const std::string& w : a.asked_set)
    if (!label_words.count(w) && w != "how") a.residual_asked.push_back(w);  // the set keeps byte order
}

}  // namespace

std::vector<std::string> ask_terms_texts(const JsonValue& terms, std::string_view member, bool keep_other) {
  std::vector<std::string> out;
  const JsonValue* list = terms.find(member);
  if (!list || !list->is_array()) return out;
  for (const JsonValue& item : list->items()) {
    if (item.is_string()) {
      out.push_back(item.text());
    } else if (keep_other) {
      out.emplace_back();
    }
  }
  return out;
}

std::string ask_terms_field(const JsonValue& object, std::string_view field) {
  const JsonValue* v = object.find(field);
  return v && v->is_string() ? v->text() : std::string();
}

bool ask_phrase_occurs(std::string_view phrase, const std::vector<std::string>& question_words) {
  return ask_words_occur(ask_text_words(phrase), question_words);
}

AskAnalysis ask_analyse_question(const std::vector<AskToken>& tokens, const ModelPack& pack) {
  AskAnalysis a;
  a.question_words = ask_question_words(tokens);
  note_unread_wording(pack.terms, a);
  add_context_tags(pack.terms, a);
  read_quantities(tokens, a);
  add_kind_tags(pack.terms, pack, a);
  note_default_states(pack.terms, a);
  read_asked_words(tokens, a);
  read_label(pack, a);
  return a;
}

}  // namespace ko
