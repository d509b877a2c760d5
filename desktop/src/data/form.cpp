// Building a capability's form from the pack's inputs and the catalogue's
// worked example.
#include "data/form.h"

#include "data/model_table.h"
#include "engine/text.h"

namespace ko::desktop {

namespace {

// Value and unit from the worked example; the kind's unit when none is given.
void prefill(FormRow& row, const CapData* cap) {
  row.unit = row.kind_display_unit;
  if (cap) {
    auto it = cap->example.find(row.symbol);
    if (it != cap->example.end()) {
      row.value = it->second.first;
      if (!it->second.second.empty()) row.unit = it->second.second;
    }
  }
  row.example_value = row.value;
  row.example_unit = row.unit;
}

FormRow procedure_row(const InputSpec& in, const ModelPack& pack) {
  FormRow row;
  row.symbol = in.symbol;
  row.meaning = in.meaning;
  row.kind_display_unit = form_kind_unit(pack.kinds, in.kind);
  row.type = in.type.empty() ? "number" : in.type;
  row.choices = in.choices;
  row.required = in.required;
  return row;
}

FormRow relation_row(const RelationSymbol& s, const ModelPack& pack) {
  FormRow row;
  row.symbol = s.name;
  row.meaning = s.desc.empty() ? replace_all(s.kind, "_", " ") : s.desc;
  row.kind_display_unit = form_kind_unit(pack.kinds, s.kind);
  row.type = "number";
  row.required = !s.default_value.has_value();
  return row;
}

const Relation* find_relation(const std::vector<Relation>& relations, std::string_view key) {
  for (const Relation& r : relations)
    if (r.key == key) return &r;
  return nullptr;
}

}  // namespace

std::string form_kind_unit(const std::unordered_map<std::string, pack::Kind>& kinds, std::string_view kind) {
  auto it = kinds.find(std::string(kind));
  return it == kinds.end() ? std::string() : it->second.unit;
}

std::optional<CapabilityForm> form_build(const ModelPack& pack, const CapData* cap, std::string_view key,
                                         std::string_view model_id) {
  CapabilityForm form;
  if (const Relation* rel = find_relation(pack.relations, key)) {
    for (const RelationSymbol& s : rel->symbols) form.inputs.push_back(relation_row(s, pack));
    form.target_choosable = true;
    form.target = rel->lhs;
    if (cap && cap->target)
      for (const RelationSymbol& s : rel->symbols)
        if (s.name == *cap->target) form.target = *cap->target;
    form.example_target = form.target;
  } else if (const Procedure* proc = find_procedure(pack.procedures, key)) {
    for (const InputSpec& in : proc->inputs) form.inputs.push_back(procedure_row(in, pack));
  } else {
    return std::nullopt;
  }
  for (FormRow& row : form.inputs) prefill(row, cap);
  form.key = std::string(key);
  form.model = std::string(model_id);
  return form;
}

std::optional<CapabilityForm> data_capability_form(std::string_view key) {
  const ModelEntry& entry = model_table().front();
  const ModelPack& pack = entry.model();
  return form_build(pack, data_capability(entry.id, key), key, entry.id);
}

}  // namespace ko::desktop
