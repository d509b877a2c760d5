// Computing a capability's form: the request is written from the form,
// answered by the engine's JSON solve entry on the calling thread (a compute
// or self-test worker), timed, and read back into a ResultView.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compute/result_view.h"
#include "data/form.h"
#include "data/model_table.h"

namespace ko::desktop {

struct ComputeOutcome {
  ResultView view;
  std::string request;  // the request text, which the figures step sends unchanged
};

// Never fails: faults of the request or the engine are outcomes in the view.
// The elapsed time covers the JSON solve entry alone.
ComputeOutcome compute_run(const ModelEntry& entry, std::string_view key, const std::vector<FormRow>& rows,
                           const std::optional<std::string>& target);

}  // namespace ko::desktop
