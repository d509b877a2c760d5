// One capability's worked example exactly as the application computes it:
// its form, the solve through compute_run and, when solved, its figures
// drawn in the light theme at scale 1.0.
#pragma once

#include <string_view>

#include "data/model_table.h"
#include "selftest/worker.h"

namespace ko::desktop {

// May throw: the self-test counts that as the capability's crash.
CapabilityOutcome selftest_run_capability(const ModelEntry& model, std::string_view key);

}  // namespace ko::desktop
