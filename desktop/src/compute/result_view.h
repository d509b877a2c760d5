// The desktop's record of one computed result, read from the engine's JSON
// response: outcome and message, the value rows, the notes on them, the
// name-and-equation line, the assumptions and the filled-in explanation.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/catalogue.h"
#include "data/form.h"
#include "json/json.h"

namespace ko::desktop {

struct ValueRow {
  std::string name;
  std::string meaning;
  std::string display;  // as explanations write it
  std::string full;     // every digit
  std::string unit;     // empty for a pure number
  // Sentences on this output's value (one below the normal doubles shown as
  // its nearest double), drawn under its row.
  std::vector<std::string> notes = {};
};

struct ResultView {
  std::string outcome;
  std::string message;
  std::vector<ValueRow> rows;
  // Sentences on the answer that belong to no row shown, drawn under the
  // value rows.
  std::vector<std::string> notes;
  std::string line;
  std::vector<std::string> assumptions;
  std::optional<std::string> explanation;
  double elapsed_ms = 0;
  bool solved = false;
};

// What a response is read against: the form that made the request and the
// capability's catalogue record and templates (either may be null).
struct ResponseContext {
  const std::vector<FormRow>* rows;
  const std::optional<std::string>* target;
  const JsonValue* explain_inputs;  // from compute_request
  const CapData* cap;
  const Explain* templates;
};

// Rows, notes, line and assumptions only when SOLVED; meanings from the form, then
// the catalogue's outputs; each note {"output", "text"} on the row of its
// output; the explanation from the first template ("standard", then
// "short") that renders, an output's notes beside its value.
ResultView result_view_read(std::string_view response, double elapsed_ms, const ResponseContext& context);

}  // namespace ko::desktop
