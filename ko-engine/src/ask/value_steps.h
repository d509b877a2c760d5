// The stated-value reader's working state and its steps. The steps run in
// the order declared; each consumes the tokens it reads (used marks), binds
// values to inputs still free and may add notes, so that a later step never
// reads the same tokens again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ask/index.h"
#include "ask/reading.h"
#include "ask/words/token.h"
#include "ask/value_words.h"
#include "ask/words/word_classes.h"
#include "engine/pack.h"

namespace ko {

struct ValueReader {
  ValueReader(const ModelPack& pack, const AskIndex& index, const Procedure& procedure,
              const std::vector<AskToken>& tokens);

  const ModelPack& pack;
  const AskIndex& index;
  const Procedure& procedure;
  const std::vector<AskToken>& tokens;  // the whole question
  std::vector<uint8_t> used;            // one mark per token
  BoundValues bound;
  Reading reading;            // key, notes and unplaced from the start; the rest as the steps go
  WordSet question_words;     // the normalised question words
  float specificity_threshold;  // ln(1 + entries / 15): a word this telling names one capability

  void note(std::string text) { reading.notes.push_back(std::move(text)); }
};

// "m = 3 kg", "method: central": a name, "=" or ":", and its value.
void ask_read_assignments(ValueReader& r);
// List tokens and runs of numbers ("2, 4, 6 and 8"), into list inputs.
void ask_read_lists(ValueReader& r);
// The other numbers, with their units, into number inputs.
void ask_place_free_numbers(ValueReader& r);
// A choice named in words ("the central difference").
void ask_read_choices(ValueReader& r);
// The values in input order, the needs, and optional inputs talked about but not read.
void ask_collect_values(ValueReader& r);
// The output asked for, and the kind of it the question leaves unsaid.
void ask_read_asked_output(ValueReader& r);
// A telling word of another capability in the question.
void ask_note_other_words(ValueReader& r);
// A capability with the same inputs that the question does not tell apart.
void ask_note_same_inputs(ValueReader& r);
// How well the asked words name the target: the value score, and notes.
void ask_read_asked_quantity(ValueReader& r);

}  // namespace ko
