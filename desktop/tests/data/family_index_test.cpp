// The family index: the embedded text's kept record, the lookups, and index
// texts that read, are trimmed to the model table, or stop the program.
#include "data/family_index.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include "engine/pack.h"
#include "lib/calculus_model.h"

namespace ko::desktop {
namespace {

TEST(FamilyIndex, EmbeddedTextKeepsTheCalculusRecord) {
  const auto& kept = data_family_index();
  ASSERT_EQ(kept.size(), 1u);
  const IndexModel& m = kept[0];
  EXPECT_EQ(m.id, "calculus");
  EXPECT_EQ(m.display, "Calculus");
  EXPECT_EQ(m.field, "Mathematics & Statistics");
  EXPECT_EQ(m.summary,
            "limits, derivatives, integrals, series, Taylor polynomials, multivariable and vector calculus, special "
            "functions and numerical differentiation and integration");
  EXPECT_EQ(m.version, "1.0.3");
  const char* topics[] = {"Derivatives",
                          "Fourier series",
                          "Integrals",
                          "Limits",
                          "Multiple integrals",
                          "Multivariable calculus",
                          "Numerical differentiation",
                          "Numerical integration",
                          "Numerical methods",
                          "Parametric curves",
                          "Polar curves",
                          "Series",
                          "Special functions",
                          "Vector calculus"};
  ASSERT_EQ(m.topics.size(), std::size(topics));
  for (size_t i = 0; i < m.topics.size(); ++i) EXPECT_EQ(m.topics[i].name, topics[i]);
  EXPECT_EQ(data_index_capability_count(), 71u);
  for (const IndexTopic& t : m.topics)
    for (const IndexCapability& c : t.caps) EXPECT_EQ(c.kind, "procedure") << c.key;

  const IndexCapability& first = m.topics[0].caps[0];
  EXPECT_EQ(first.key, "extrema_on_interval");
  EXPECT_EQ(first.name, "Absolute extrema on a closed interval");
  EXPECT_EQ(m.topics[2].caps.back().key, "washer_volume");
  EXPECT_EQ(m.topics[13].caps.back().key, "divergence_theorem_box");
}

TEST(FamilyIndex, Lookups) {
  auto zeta = data_index_capability("calculus", "riemann_zeta");
  ASSERT_TRUE(zeta.has_value());
  EXPECT_EQ(zeta->topic->name, "Special functions");
  EXPECT_EQ(zeta->capability->name, "Riemann zeta function");
  EXPECT_EQ(zeta->capability->key, "riemann_zeta");

  EXPECT_FALSE(data_index_capability("calculus", "riemann"));
  EXPECT_FALSE(data_index_capability("calculus", "Riemann_zeta"));
  EXPECT_FALSE(data_index_capability("physics", "riemann_zeta"));
  ASSERT_NE(data_find_model("calculus"), nullptr);
  EXPECT_EQ(data_find_model("calculus"), &data_family_index()[0]);
  EXPECT_EQ(data_find_model("Calculus"), nullptr);
  EXPECT_EQ(data_find_model("calculus "), nullptr);
  EXPECT_EQ(data_find_model(""), nullptr);
}

// The index lists every procedure of the pack once, under the pack's name.
TEST(FamilyIndex, ListsThePacksProceduresByTheirNames) {
  const ModelPack& pack = calculus::calculus_model();
  std::set<std::string> keys;
  for (const IndexTopic& t : data_find_model("calculus")->topics)
    for (const IndexCapability& c : t.caps) {
      EXPECT_TRUE(keys.insert(c.key).second) << c.key;
      const Procedure* p = find_procedure(pack.procedures, c.key);
      ASSERT_NE(p, nullptr) << c.key;
      EXPECT_EQ(c.name, p->name);
    }
  EXPECT_EQ(keys.size(), pack.procedures.size());
}

TEST(FamilyIndex, ThreadsShareOneList) {
  const std::vector<IndexModel>* seen[4] = {};
  std::thread workers[4];
  for (int i = 0; i < 4; ++i) workers[i] = std::thread([&seen, i] { seen[i] = &data_family_index(); });
  for (auto& w : workers) w.join();
  for (auto* s : seen) EXPECT_EQ(s, &data_family_index());
}

// One calculus record; `extra` is spliced into it, `topic` replaces its one topic.
std::string calculus_record(
    const std::string& extra = "",
    const std::string& topic = R"({"name": "Limits", "caps": [["limit_at_point", "Limit at a point", "procedure"]]})") {
  return R"({"id": "calculus", "display": "Calculus", "field": "F", "summary": "S", "version": "1.0.3", )" + extra +
         R"("topics": [)" + topic + "]}";
}

TEST(FamilyIndex, TextsThatRead) {
  // An extra key anywhere is skipped with its whole value.
  auto kept = family_index_read(
      "[" +
      calculus_record(R"("extra": {"a": [1, {"b": null}]}, )", R"({"note": [1, 2], "name": "Limits", "caps": []})") +
      "]\n\t ");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].topics[0].name, "Limits");
  EXPECT_TRUE(kept[0].topics[0].caps.empty());

  // Models this program does not run are read and dropped; the same id twice keeps both.
  std::string other =
      R"({"id": "physics", "display": "Physics", "field": "F", "summary": "S", "version": "2", "topics": []})";
  kept = family_index_read("[" + other + ", " + calculus_record() + ", " +
                           calculus_record().replace(calculus_record().find("1.0.3"), 5, "9.9") + "]");
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(index_find_model(kept, "calculus"), &kept[0]);
  EXPECT_EQ(index_find_model(kept, "calculus")->version, "1.0.3");
  EXPECT_EQ(kept[1].version, "9.9");
  EXPECT_EQ(index_find_model(kept, "physics"), nullptr);

  EXPECT_TRUE(family_index_read("[]").empty());
}

TEST(FamilyIndex, TextsThatStopTheProgram) {
  std::string full = calculus_record();
  std::string no_summary = full;
  no_summary.erase(no_summary.find(R"("summary")"), std::string(R"("summary": "S", )").size());
  const struct {
    std::string text;
    const char* names;
  } rows[] = {
      {"[" + no_summary + "]", "missing field `summary` in struct IndexModel"},
      {"[" + calculus_record(R"("id": "calculus", )") + "]", "duplicate field `id` in struct IndexModel"},
      {"[" + calculus_record("", R"({"name": "Limits"})") + "]", "missing field `caps` in struct IndexTopic"},
      {"[" + calculus_record("", R"({"name": "Limits", "name": "L", "caps": []})") + "]",
       "duplicate field `name` in struct IndexTopic"},
      {"[" + calculus_record("", R"({"name": 3, "caps": []})") + "]", "field `name` in struct IndexTopic"},
      {"[" + calculus_record("", R"({"name": "Limits", "caps": [["k", "n"]]})") + "]", "three strings"},
      {"[" + calculus_record("", R"({"name": "Limits", "caps": [["k", "n", "p", "x"]]})") + "]", "three strings"},
      {"[" + calculus_record("", R"({"name": "Limits", "caps": [["k", "n", 1]]})") + "]", "three strings"},
      {"[" + calculus_record("", R"({"name": "Limits", "caps": {}})") + "]", "field `caps` in struct IndexTopic"},
      // a dropped model must still read
      {R"([{"id": "physics"}, )" + full + "]", "missing field `display` in struct IndexModel"},
      {"[" + full + "] x", "line 1"},
      {"[" + full, "line 1"},
      {full, "expected a sequence of struct IndexModel"},
      {"[3]", "expected struct IndexModel"},
  };
  for (const auto& r : rows) {
    try {
      (void)family_index_read(r.text);
      ADD_FAILURE() << "read: " << r.text;
    } catch (const std::logic_error& e) {
      std::string what = e.what();
      EXPECT_EQ(what.rfind("the bundled index is valid: ", 0), 0u) << what;
      EXPECT_NE(what.find(r.names), std::string::npos) << what;
    }
  }
}

}  // namespace
}  // namespace ko::desktop
