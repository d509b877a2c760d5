// The models' named breaks, by model id (see named_breaks_hook.h).
#include "figures/named_breaks_hook.h"

#include <mutex>
#include <string>
#include <utility>

namespace ko::figures {

namespace {

struct Installed {
  std::mutex lock;
  std::vector<std::pair<std::string, NamedBreaks>> by_model;
};

Installed& installed() {
  static Installed* const all = new Installed;  // kept for threads that outlive main's destructors
  return *all;
}

}  // namespace

void figures_install_named_breaks(std::string_view model_id, NamedBreaks f) {
  Installed& all = installed();
  std::lock_guard<std::mutex> hold(all.lock);
  for (auto& [id, fn] : all.by_model)
    if (id == model_id) {
      fn = std::move(f);
      return;
    }
  all.by_model.emplace_back(std::string(model_id), std::move(f));
}

std::vector<NamedBreak> figures_named_breaks(std::string_view model_id, std::string_view key,
                                             const TypedInputMap& inputs, std::string_view swept, double lo,
                                             double hi) {
  NamedBreaks f;
  {
    Installed& all = installed();
    std::lock_guard<std::mutex> hold(all.lock);
    for (const auto& [id, fn] : all.by_model)
      if (id == model_id) f = fn;
  }
  return f ? f(key, inputs, swept, lo, hi) : std::vector<NamedBreak>{};
}

}  // namespace ko::figures
