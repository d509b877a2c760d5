// The self-test's question pass: every capability's worked question is asked
// in words, as the ask box asks it, and counted when it is read into the
// capability it belongs to and when it comes back answered.
#pragma once

#include <functional>
#include <span>
#include <string_view>

#include "data/catalogue.h"
#include "data/model_table.h"
#include "selftest/report.h"

namespace ko::desktop {

struct AskReply {
  bool read_as_own = false;  // read into the capability the question belongs to
  bool answered = false;     // a solved answer came with the reading
};

// Asks `question`, the worked question of capability `key` of the model;
// may throw.
using QuestionAsker =
    std::function<AskReply(std::string_view model_id, std::string_view key, std::string_view question)>;

// Asks the non-blank worked questions of one catalogue; a question whose
// asking throws counts as not read.
void selftest_ask_catalogue(std::string_view model_id, const Catalogue& catalogue, const QuestionAsker& ask,
                            AskTally& tally);

// The worked questions of all models' catalogues.
AskTally selftest_ask(std::span<const ModelEntry> models, const QuestionAsker& ask);

// The application's asker: the question read as the ask box reads it
// (search_ask); read as its own when the reading's hit is that capability.
AskReply selftest_ask_question(std::string_view model_id, std::string_view key, std::string_view question);

}  // namespace ko::desktop
