#include "engine/models.h"

#include <mutex>
#include <utility>

namespace ko {

namespace {

struct Registry {
  std::mutex lock;
  std::vector<std::pair<std::string, ModelAccessor>> models;
};

// Never destroyed: worker threads may still look a model up while the
// process exits.
Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}

}  // namespace

void register_model(std::string id, ModelAccessor accessor) {
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  for (auto& [name, existing] : r.models) {
    if (name == id) {
      existing = std::move(accessor);
      return;
    }
  }
  r.models.emplace_back(std::move(id), std::move(accessor));
}

const ModelPack* find_model(std::string_view id) {
  ModelAccessor accessor;
  {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    for (const auto& [name, a] : r.models) {
      if (name == id) {
        accessor = a;
        break;
      }
    }
  }
  // Called outside the lock: the first call loads the pack, which may take
  // a while and must not hold up lookups of other models.
  if (!accessor) return nullptr;
  return &accessor();
}

std::vector<std::string> registered_models() {
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  std::vector<std::string> out;
  out.reserve(r.models.size());
  for (const auto& m : r.models) out.push_back(m.first);
  return out;
}

}  // namespace ko
