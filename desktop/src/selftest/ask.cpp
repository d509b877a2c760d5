// The question pass of the self-test: the tally over the catalogues.
#include "selftest/ask.h"

#include <exception>
#include <optional>

#include "engine/text.h"

namespace ko::desktop {

void selftest_ask_catalogue(const Catalogue& catalogue, const QuestionAsker& ask, AskTally& tally) {
  for (const auto& [key, cap] : catalogue.caps) {
    if (trim_white_space(cap.question).empty()) continue;
    ++tally.questions;
    AskReply reply;
    try {
      reply = ask(cap.question, key);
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
    if (const Catalogue* catalogue = data_model_catalogue(model.id)) selftest_ask_catalogue(*catalogue, ask, tally);
  return tally;
}

}  // namespace ko::desktop

namespace ko::desktop {

// The desktop's question readings are not in this build yet: no question is read.
AskReply selftest_ask_question(std::string_view, std::string_view) { return {}; }

}  // namespace ko::desktop
