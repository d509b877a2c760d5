// Capability forms: every embedded capability's rows from the pack and its
// worked example, and forms of small fixture packs for the cases the
// embedded model does not have (formula capabilities, missing kinds).
#include "data/form.h"

#include <gtest/gtest.h>

#include "data/catalogue.h"
#include "lib/calculus_model.h"

namespace ko::desktop {
namespace {

TEST(CapabilityForm, EveryCapabilityIsPrefilledWithItsExample) {
  const ModelPack& pack = calculus::calculus_model();
  for (const Procedure& p : pack.procedures) {
    SCOPED_TRACE(p.key);
    auto form = data_capability_form(p.key);
    ASSERT_TRUE(form.has_value());
    EXPECT_EQ(form->key, p.key);
    EXPECT_EQ(form->model, "calculus");
    EXPECT_FALSE(form->target || form->example_target || form->target_choosable);
    const CapData* cap = data_capability("calculus", p.key);
    ASSERT_NE(cap, nullptr);
    ASSERT_EQ(form->inputs.size(), p.inputs.size());
    for (size_t i = 0; i < p.inputs.size(); ++i) {
      const FormRow& row = form->inputs[i];
      EXPECT_EQ(row.symbol, p.inputs[i].symbol);
      EXPECT_EQ(row.meaning, p.inputs[i].meaning);
      EXPECT_EQ(row.type, p.inputs[i].type);
      EXPECT_EQ(row.choices, p.inputs[i].choices);
      EXPECT_EQ(row.kind_display_unit, "1");
      EXPECT_TRUE(row.required);
      EXPECT_EQ(row.value, cap->example.at(row.symbol).first);
      EXPECT_FALSE(row.value.empty());
      EXPECT_EQ(row.unit, "1");
      EXPECT_EQ(row.example_value, row.value);
      EXPECT_EQ(row.example_unit, "1");
    }
  }
  auto di = data_capability_form("definite_integral");
  ASSERT_TRUE(di && di->inputs.size() == 3);
  const char* symbols[] = {"f", "a", "b"};
  const char* values[] = {"x^2", "0", "3"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(di->inputs[i].symbol, symbols[i]);
    EXPECT_EQ(di->inputs[i].value, values[i]);
  }
  auto nd = data_capability_form("numerical_derivative");
  ASSERT_TRUE(nd && nd->inputs.size() == 4);
  EXPECT_EQ(nd->inputs[3].type, "choice");
  EXPECT_EQ(nd->inputs[3].choices, (std::vector<std::string>{"forward", "backward", "central"}));
  auto pd = data_capability_form("partial_derivative");
  ASSERT_TRUE(pd && pd->inputs.size() == 3);
  EXPECT_EQ(pd->inputs[1].choices, (std::vector<std::string>{"x", "y", "z"}));

  EXPECT_FALSE(data_capability_form("Definite_integral"));
  EXPECT_FALSE(data_capability_form("definite_integral "));
  EXPECT_FALSE(data_capability_form(""));
}

// A pack with a procedure and two formula capabilities, its own kinds.
ModelPack fixture_pack() {
  ModelPack p;
  p.kinds["length"] = pack::Kind{"length", {}, "m", false};
  p.kinds["number"] = pack::Kind{"number", {}, "1", false};
  Procedure proc;
  proc.key = "area";
  proc.inputs = {InputSpec{"w", "length", "width", true, "", {}, {}, {}, {}, {}},
                 InputSpec{"h", "height_kind", "", false, "integer", {}, {}, {}, {}, {}}};
  p.procedures.push_back(proc);
  Relation rel;
  rel.key = "speed";
  rel.lhs = "v";
  rel.symbols = {RelationSymbol{"v", "length", "plain", "any", "", std::nullopt},
                 RelationSymbol{"d", "length", "plain", "any", "distance travelled", std::nullopt},
                 RelationSymbol{"t", "time_span", "plain", "any", "", SymbolDefault{1.0, "s", {}, {}}}};
  p.relations.push_back(rel);
  Relation no_lhs = rel;
  no_lhs.key = "no_lhs";
  no_lhs.lhs = "";
  p.relations.push_back(no_lhs);
  return p;
}

TEST(CapabilityForm, ProcedureRowsFromAFixture) {
  ModelPack p = fixture_pack();
  CapData cap;
  cap.target = "w";
  cap.example["w"] = {"2", ""};
  cap.example["h"] = {"3", "cm"};
  cap.example["z"] = {"9", ""};  // not an input: ignored
  auto form = form_build(p, &cap, "area", "m");
  ASSERT_TRUE(form.has_value());
  EXPECT_FALSE(form->target || form->example_target || form->target_choosable);
  ASSERT_EQ(form->inputs.size(), 2u);
  const FormRow& w = form->inputs[0];
  EXPECT_EQ(w.type, "number");  // the pack's empty type
  EXPECT_EQ(w.kind_display_unit, "m");
  EXPECT_EQ(w.value, "2");
  EXPECT_EQ(w.unit, "m");  // no example unit: the kind's
  const FormRow& h = form->inputs[1];
  EXPECT_EQ(h.type, "integer");
  EXPECT_EQ(h.kind_display_unit, "");  // a kind the pack lacks
  EXPECT_EQ(h.unit, "cm");
  EXPECT_EQ(h.example_unit, "cm");
  EXPECT_FALSE(h.required);
  EXPECT_EQ(h.meaning, "");

  // Without a catalogue record: empty values, units from the kinds.
  form = form_build(p, nullptr, "area", "m");
  ASSERT_TRUE(form.has_value());
  EXPECT_EQ(form->inputs[0].value, "");
  EXPECT_EQ(form->inputs[0].unit, "m");
  EXPECT_EQ(form->inputs[1].unit, "");

  EXPECT_FALSE(form_build(p, &cap, "Area", "m"));
  EXPECT_EQ(form_kind_unit(p.kinds, "length"), "m");
  EXPECT_EQ(form_kind_unit(p.kinds, "Length"), "");
}

TEST(CapabilityForm, FormulaCapabilityRowsAndTarget) {
  ModelPack p = fixture_pack();
  CapData cap;
  cap.example["d"] = {"100", ""};
  auto form = form_build(p, &cap, "speed", "m");
  ASSERT_TRUE(form.has_value());
  EXPECT_TRUE(form->target_choosable);
  EXPECT_EQ(form->target, "v");  // no catalogue target: the lhs
  EXPECT_EQ(form->example_target, "v");
  ASSERT_EQ(form->inputs.size(), 3u);
  EXPECT_EQ(form->inputs[0].meaning, "length");
  EXPECT_EQ(form->inputs[1].meaning, "distance travelled");
  EXPECT_EQ(form->inputs[1].value, "100");
  EXPECT_EQ(form->inputs[2].meaning, "time span");  // the kind name, "_" as blanks
  EXPECT_EQ(form->inputs[2].type, "number");
  EXPECT_TRUE(form->inputs[0].required);
  EXPECT_FALSE(form->inputs[2].required);  // it has a default

  cap.target = "d";
  EXPECT_EQ(form_build(p, &cap, "speed", "m")->target, "d");
  cap.target = "x";  // not a symbol of the relation
  EXPECT_EQ(form_build(p, &cap, "speed", "m")->target, "v");
  auto empty = form_build(p, &cap, "no_lhs", "m");
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->target, std::optional<std::string>(""));
}

}  // namespace
}  // namespace ko::desktop
