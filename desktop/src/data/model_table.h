// The models the desktop runs: for each, its id, the accessor of its engine
// model and its display catalogue's JSON text. The program carries one
// model, the Calculus model.
#pragma once

#include <span>
#include <string_view>

#include "engine/pack.h"

namespace ko::desktop {

struct ModelEntry {
  std::string_view id;
  // Builds the engine model on first use (once per process) and returns it.
  const ModelPack& (*model)();
  std::string_view catalogue;
};

// The entries, in a fixed order; built on first use, never changed.
std::span<const ModelEntry> model_table();

// The entry whose id equals `id` exactly, or nullptr.
const ModelEntry* find_model_entry(std::string_view id);

}  // namespace ko::desktop
