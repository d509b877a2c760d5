// The self-test's run of one worked example, through the same services the
// capability page's Compute uses.
#include "selftest/capability.h"

#include "compute/compute_run.h"
#include "compute/figures.h"
#include "data/form.h"

namespace ko::desktop {

CapabilityOutcome selftest_run_capability(const ModelEntry& model, std::string_view key) {
  CapabilityOutcome got;
  std::optional<CapabilityForm> form = data_capability_form(key);
  if (!form) {
    got.has_form = false;
    return got;
  }
  ComputeOutcome computed = compute_run(model, key, form->inputs, form->target);
  got.solved = computed.view.solved;
  got.explained = computed.view.explanation.has_value();
  got.outcome = computed.view.outcome;
  got.message = computed.view.message;
  if (!got.solved) return got;
  // Drawn in the light theme at scale 1.0, a quarter of the pixels the page draws.
  for (const FigureItem& item : compute_figures(model.model, computed.request, false, 1.0f))
    got.figures.emplace_back(item.slug, item.image != nullptr);
  return got;
}

}  // namespace ko::desktop
