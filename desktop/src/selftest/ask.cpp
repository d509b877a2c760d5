// The question pass of the self-test: the worked questions read as the ask
// box reads them, tallied over the catalogues.
#include "selftest/ask.h"

#include <variant>

#include "engine/text.h"
#include "search/question_reading.h"

namespace ko::desktop {

void selftest_ask_catalogue(std::string_view model_id, const Catalogue& catalogue, const QuestionAsker& ask,
                            AskTally& tally) {
  for (const auto& [key, cap] : catalogue.caps) {
    if (trim_white_space(cap.question).empty()) continue;
    ++tally.questions;
    AskReply reply;
    try {
      reply = ask(model_id, key, cap.question);
    } catch (...) {
      continue;  // not read
    }
    if (!reply.read_as_own) continue;
    ++tally.read_as_own;
    if (reply.answered) ++tally.answered;
  }
}

AskTally selftest_ask(std::span<const ModelEntry> models, const QuestionAsker& ask) {
  AskTally tally;
  for (const ModelEntry& model : models)
    if (const Catalogue* catalogue = data_model_catalogue(model.id))
      selftest_ask_catalogue(model.id, *catalogue, ask, tally);
  return tally;
}

AskReply selftest_ask_question(std::string_view model_id, std::string_view key, std::string_view question) {
  AskResult result = search_ask(question);
  const QuestionReading* reading = std::get_if<QuestionReading>(&result);
  if (reading == nullptr || reading->hit.model_id != model_id || reading->hit.key != key) return {};
  return {true, reading->answered};
}

}  // namespace ko::desktop
