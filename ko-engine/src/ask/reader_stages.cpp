// The two readers' frames: the formula reader walks the best-scored
// formula capabilities with one analysis of the question; the stated-value
// reader runs its steps over one procedure in a fixed order, each step
// seeing the tokens the earlier ones used and the values they bound.
#include "ask/reader_stages.h"

#include "ask/formula_analysis.h"
#include "ask/formula_readings.h"
#include "ask/value_steps.h"

namespace ko {

namespace {

constexpr size_t kMaxFormulaEntries = 40;

const Relation* find_relation(const std::vector<Relation>& relations, const std::string& key) {
  for (const Relation& r : relations)
    if (r.key == key) return &r;
  return nullptr;
}

}  // namespace

FormulaReadings ask_build_readings(const ModelPack& pack, const AskIndex& index, const std::vector<AskToken>& tokens,
                                   const std::vector<EntryScore>& scored) {
  AskAnalysis analysis = ask_analyse_question(tokens, pack);
  FormulaReadings out;
  if (analysis.label) {
    for (size_t i = 0; i < scored.size() && i < kMaxFormulaEntries; ++i) {
      const Relation* r = find_relation(pack.relations, index.entries[scored[i].entry].key);
      if (!r) continue;
      if (auto reading = ask_complete_relation(analysis, *r, scored[i].score, index, pack))
        out.readings.push_back(std::move(*reading));
    }
  }
  out.notes = std::move(analysis.notes);
  if (!analysis.label) out.notes.push_back("the asked quantity is not named");
  return out;
}

std::optional<Reading> ask_read_values(const ModelPack& pack, const AskIndex& index, const Procedure& procedure,
                                       const std::vector<AskToken>& tokens) {
  ValueReader reader(pack, index, procedure, tokens);
  ask_read_assignments(reader);
  ask_read_lists(reader);
  ask_place_free_numbers(reader);
  ask_read_choices(reader);
  ask_collect_values(reader);
  ask_read_asked_output(reader);
  ask_note_other_words(reader);
  ask_note_same_inputs(reader);
  ask_read_asked_quantity(reader);
  return std::move(reader.reading);
}

}  // namespace ko
