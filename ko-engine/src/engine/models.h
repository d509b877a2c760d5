// The models the engine can answer with. A model is a library of its own
// that builds on the engine, so the engine cannot name it: each model
// installs an accessor for its loaded pack under its id, and callers of the
// engine find the pack through that id.
//
// Models live in static libraries, where a registration object that nothing
// references is dropped by the linker: a model exposes an explicit
// registration function that the program calls at start-up.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/pack.h"

namespace ko {

// Returns the model's pack, loading it on first use (once per process); the
// pack must stay alive and unchanged for the rest of the process.
using ModelAccessor = std::function<const ModelPack&()>;

// Installs the accessor for `id`, replacing an earlier one of the same id.
void register_model(std::string id, ModelAccessor accessor);
// The pack of a registered model, or nullptr when no model has that id.
const ModelPack* find_model(std::string_view id);
// The ids of the registered models, in registration order.
std::vector<std::string> registered_models();

}  // namespace ko
