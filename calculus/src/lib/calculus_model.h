// The Calculus model: its pack, loaded once per process, with the model's
// run dispatcher installed as the pack's native run.
#pragma once

#include "engine/pack.h"

namespace ko::calculus {

inline constexpr const char* kCalculusModelId = "calculus";

// The loaded model, shared read-only by every thread; the first call loads it.
const ModelPack& calculus_model();

// Installs the model's accessor with the engine under "calculus". Programs
// call it once at start-up (a registration object in a static library would
// be dropped by the linker).
void register_calculus_model();

}  // namespace ko::calculus
