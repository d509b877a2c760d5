// The one-entry model table.
#include "data/model_table.h"

#include <array>

#include "data/embedded.h"
#include "lib/calculus_model.h"

namespace ko::desktop {

std::span<const ModelEntry> model_table() {
  static const std::array<ModelEntry, 1> table = {
      ModelEntry{calculus::kCalculusModelId, &calculus::calculus_model, embedded_calculus_catalogue()},
  };
  return table;
}

const ModelEntry* find_model_entry(std::string_view id) {
  for (const ModelEntry& e : model_table())
    if (e.id == id) return &e;
  return nullptr;
}

}  // namespace ko::desktop
