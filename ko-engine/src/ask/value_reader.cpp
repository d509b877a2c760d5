// The stated-value reader's working state for one question and one procedure.
#include <cmath>

#include "ask/value_steps.h"

namespace ko {

ValueReader::ValueReader(const ModelPack& pack, const AskIndex& index, const Procedure& procedure,
                         const std::vector<AskToken>& tokens)
    : pack(pack),
      index(index),
      procedure(procedure),
      tokens(tokens),
      used(tokens.size(), 0),
      question_words(ask_question_word_set(tokens)),
      specificity_threshold(std::log(1.0f + static_cast<float>(index.entries.size()) / 15.0f)) {
  reading.key = procedure.key;
}

}  // namespace ko
