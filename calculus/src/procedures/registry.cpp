#include "procedures/registry.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "engine/boundary.h"

namespace ko::calculus {

namespace {

// Built once: an exact-text index over every group's rows.
const std::unordered_map<std::string_view, const ProcedureEntry*>& registry_index() {
  static const auto index = [] {
    std::unordered_map<std::string_view, const ProcedureEntry*> m;
    for (auto group : {derivative_procedures(), series_special_procedures(), integral_procedures(),
                       numerical_procedures(), multivariable_procedures()})
      for (const ProcedureEntry& e : group) m.emplace(e.key, &e);
    return m;
  }();
  return index;
}

}  // namespace

const ProcedureEntry* find_procedure_entry(std::string_view key) {
  const auto& index = registry_index();
  auto it = index.find(key);
  return it == index.end() ? nullptr : it->second;
}

size_t procedure_entry_count() { return registry_index().size(); }

NativeOutcome calculus_run(std::string_view key, const TypedInputMap& inputs) {
  const ProcedureEntry* row = find_procedure_entry(key);
  if (row == nullptr || row->impl == nullptr) return NativeOutcome::internal_failure();
  std::vector<PyObj> args;
  args.reserve(row->inputs.size());
  for (std::string_view symbol : row->inputs) {
    auto it = inputs.find(std::string(symbol));
    if (it == inputs.end()) return NativeOutcome::internal_failure();
    args.push_back(py_from_input(it->second));
  }
  PyResult result = row->impl(args);
  args.clear();
  return finish_with_check(key, result, inputs, row->verify);
}

}  // namespace ko::calculus
