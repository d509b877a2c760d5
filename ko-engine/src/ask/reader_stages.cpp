// Until the formula reader and the stated-value reader exist, they read
// nothing: a question that no documented question answers then finds no
// reading, and the entry answers it as outside this model.
#include "ask/reader_stages.h"

namespace ko {

FormulaReadings ask_build_readings(const ModelPack&, const AskIndex&, const std::vector<AskToken>&,
                                   const std::vector<EntryScore>&) {
  return {};
}

std::optional<Reading> ask_read_values(const ModelPack&, const AskIndex&, const Procedure&,
                                       const std::vector<AskToken>&) {
  return std::nullopt;
}

}  // namespace ko
