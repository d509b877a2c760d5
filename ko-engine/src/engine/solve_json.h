// The text interface of `solve`: a request as JSON text in, the result as
// JSON text out, and the thread's record of the last solved request, which
// the figures of the same request reuse instead of solving again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/pack.h"
#include "engine/result.h"
#include "engine/solve.h"
#include "json/json.h"

namespace ko {

struct LastSolve {
  SolveResult result;
  std::string request_key;  // request_cache_key of its request
  uint64_t steps = 0;       // work steps the solve took, less its last-digit work (engine/sample_solve.h)
};

// This thread's slot: empty, or the last request whose answer was SOLVED.
std::optional<LastSolve>& last_solve();

// The compact JSON text of [key, inputs, target] as the request wrote them
// (null for a member that is absent, and for all three when the request is
// not an object).
std::string request_cache_key(const JsonValue& request);

// The request's key, inputs and target; members of other types read as the
// empty key, no inputs and no target.
SolveRequest solve_request_from_json(const JsonValue& request);

// Answers a request {key, inputs, target}; never fails. A text that is not
// JSON is answered UNRECOGNIZED_FORMAT and leaves the thread's slot as it
// was; any other request replaces it (SOLVED) or empties it.
std::string solve_json(const ModelPack& model, std::string_view request);

}  // namespace ko
