// compute_run: request, timed solve, response.
#include "compute/compute_run.h"

#include <chrono>

#include "compute/request.h"
#include "data/catalogue.h"
#include "engine/solve_json.h"

namespace ko::desktop {

ComputeOutcome compute_run(const ModelEntry& entry, std::string_view key, const std::vector<FormRow>& rows,
                           const std::optional<std::string>& target) {
  const ModelPack& model = entry.model();
  ComputeRequest request = compute_request(key, rows, target);
  auto start = std::chrono::steady_clock::now();
  std::string response = solve_json(model, request.text);
  auto end = std::chrono::steady_clock::now();
  double elapsed_ms = std::chrono::duration<double, std::milli>(end - start).count();
  ResponseContext context{&rows, &target, &request.explain_inputs, data_capability(entry.id, key),
                          data_explain(entry.id, key)};
  return ComputeOutcome{result_view_read(response, elapsed_ms, context), std::move(request.text)};
}

}  // namespace ko::desktop
