// Preparing the decision among ranked readings: a note on every reading
// when the question holds a word that turns its meaning ("not",
// "clockwise"), the preference for formula capabilities that read the
// question completely, and which complete readings compete closely with
// the best one.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ask/reading.h"
#include "ask/words/token.h"
#include "engine/pack.h"

namespace ko {

// The lower-case words of the question split at "-", apostrophes removed.
std::vector<std::string> ask_question_words(std::span<const AskToken> tokens);

// Appends to every reading's notes the note for the first negation word of
// the question, when it has one.
void ask_note_negation(std::vector<Reading>& readings, std::span<const AskToken> tokens);

// When a complete reading of a formula capability exists, keeps only the
// readings of formula capabilities (in order).
void ask_keep_formula_readings(std::vector<Reading>& readings, const std::vector<Relation>& relations);

// The complete readings of `rest` (ranked after `best`) that compete with it
// closely: within a factor 1.2 of its score, or within 2 when both ask for
// the same quantity.
std::vector<const Reading*> ask_close_competitors(const Reading& best, std::span<const Reading* const> rest,
                                                  const std::vector<Procedure>& procedures);

// The normalised phrase words of the meaning of the reading's target output.
std::optional<std::vector<std::string>> ask_target_words(const Reading& reading,
                                                         const std::vector<Procedure>& procedures);

}  // namespace ko
