// Choices named in words ("use the central difference"), then the reading's
// values in input order, the required inputs still missing, and a note for
// an optional input the question talks about but no step read.
#include "ask/reading_rank.h"
#include "ask/value_steps.h"
#include "ask/words/words.h"

namespace ko {

void ask_read_choices(ValueReader& r) {
  std::vector<std::string> words = ask_question_words(r.tokens);
  for (const InputSpec* in : ask_unbound_inputs(r.procedure.inputs, r.bound, InputClass::Choice)) {
    const std::string* named = nullptr;
    size_t count = 0;
    for (const std::string& choice : in->choices)
      if (ask_words_occur(ask_text_words(choice), words)) named = &choice, ++count;
    if (count == 1) {
      r.bound.insert_or_assign(in->symbol, InputValue::text(*named));
    } else if (count > 1) {
      r.note("several values of " + in->symbol + " are written");
    }
  }
}

namespace {

// The first telling word of an optional input's meaning that the question says.
void note_unread_optional(ValueReader& r, const InputSpec& in) {
  if (r.question_words.empty()) return;
  for (const std::string& w : ask_content_words(in.meaning)) {
    if (ask_is_list_noun(w) || !r.question_words.count(w)) continue;
    auto id = r.index.word_id(w);
    if (id && r.index.term_weights[*id] >= r.specificity_threshold) {
      r.note("the question mentions '" + w + "' of the optional input " + in.symbol + ", which is not read");
      return;
    }
  }
}

}  // namespace

void ask_collect_values(ValueReader& r) {
  for (const InputSpec& in : r.procedure.inputs) {
    auto node = r.bound.extract(in.symbol);
    if (node) {
      r.reading.values.emplace_back(in.symbol, std::move(node.mapped()));
    } else if (in.required) {
      r.reading.needs.push_back(in.symbol);
    } else if (in.type != "choice") {
      note_unread_optional(r, in);
    }
  }
}

}  // namespace ko
