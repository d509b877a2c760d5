// The decision among ranked readings of a question: refused when nothing
// reads it, NEEDS_INPUT when no reading is complete, AMBIGUOUS when
// complete readings compete closely or an incomplete one is much better,
// and otherwise the best complete reading solved. Also the debug trace of
// the ranked readings.
#pragma once

#include <string>
#include <vector>

#include "ask/reading.h"
#include "engine/pack.h"
#include "json/json.h"

namespace ko {

// The Answer for `ranked` (best first). `notes` are the general notes of
// the formula reader; `scored_keys` the capability keys of the scored
// entries, best first, which a question without readings offers instead.
JsonValue ask_decide(const ModelPack& pack, const std::vector<Reading>& ranked, const std::vector<std::string>& notes,
                     const std::vector<std::string>& scored_keys);

// One trace line of a reading, ending in a line feed: key, score, whether
// it is complete, needs, unplaced count, notes and target.
std::string ask_trace_line(const Reading& reading);

}  // namespace ko
