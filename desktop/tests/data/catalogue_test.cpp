// The display catalogue: the embedded text against the pack and the index,
// its one record shown in full, and catalogue texts that read or read as
// nothing at all.
#include "data/catalogue.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>

#include "data/family_index.h"
#include "engine/pack.h"
#include "lib/calculus_model.h"
#include "math/math_check.h"
#include "math/math_layout.h"
#include "math/math_test_fonts.h"

namespace ko::desktop {
namespace {

using TextPair = std::pair<std::string, std::string>;

JsonValue parse(std::string_view text) {
  auto r = json_parse(text);
  EXPECT_TRUE(r.ok()) << text;
  return r.ok() ? std::move(r).value() : JsonValue();
}

TEST(Catalogue, EmbeddedTextReads) {
  const Catalogue* c = data_model_catalogue("calculus");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->id, "calculus");
  EXPECT_EQ(c->dist, "calculus-kestro");
  EXPECT_EQ(c->display, "Calculus");
  EXPECT_EQ(c->version, "1.0.3");
  EXPECT_EQ(c->caps.size(), 71u);
  EXPECT_EQ(c->explain.size(), 67u);
  for (const char* key : {"fourier_coefficients", "hessian_classification", "gauss_legendre", "legendre_polynomial"}) {
    EXPECT_NE(data_capability("calculus", key), nullptr) << key;
    EXPECT_EQ(data_explain("calculus", key), nullptr) << key;
  }
  const Explain* arc = data_explain("calculus", "arc_length");
  ASSERT_NE(arc, nullptr);
  EXPECT_TRUE(arc->standard && !arc->standard->empty());
  EXPECT_TRUE(arc->short_ && !arc->short_->empty());
}

TEST(Catalogue, DefiniteIntegralRecord) {
  const CapData* d = data_capability("calculus", "definite_integral");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->name, "Definite integral");
  EXPECT_EQ(d->kind, "procedure");
  EXPECT_EQ(d->purpose, "The definite integral of f(x) from x = a to x = b (net signed area).");
  ASSERT_EQ(d->eq.size(), 4u);
  const std::pair<const char*, int> runs[] = {{"∫", 0}, {"a", 2}, {"b", 1}, {" f(x) dx", 0}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(d->eq[i].text, runs[i].first);
    EXPECT_EQ(d->eq[i].placement, runs[i].second);
  }
  ASSERT_EQ(d->conditions.size(), 1u);
  EXPECT_EQ(d->conditions[0], JsonValue::string("f real and continuous on the closed interval between a and b"));
  ASSERT_EQ(d->outputs.size(), 1u);
  EXPECT_EQ(d->outputs[0].symbol, "integral");
  EXPECT_EQ(d->outputs[0].meaning, "the value of the integral");
  EXPECT_EQ(d->outputs[0].unit, "");
  EXPECT_EQ(d->question, "Evaluate the integral of x^2 from 0 to 3.");
  ASSERT_TRUE(d->math.has_value());
  EXPECT_EQ(*d->math, parse(R"J(["g", [["L", "∫", ["i", "a"], ["i", "b"]], ["i", "f"], ["r", "("], ["i", "x"],
                                      ["r", ")"], ["s", 0.17], ["i", "d"], ["i", "x"]]])J"));
  EXPECT_TRUE(d->cond_math.empty());
  EXPECT_FALSE(d->target.has_value());
  ASSERT_EQ(d->example.size(), 3u);
  EXPECT_EQ(d->example.at("f"), TextPair("x^2", ""));
  EXPECT_EQ(d->example.at("a"), TextPair("0", ""));
  EXPECT_EQ(d->example.at("b"), TextPair("3", ""));

  const Explain* e = data_explain("calculus", "definite_integral");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->short_,
            "The definite integral of the function from the lower limit to the upper limit is {out:integral}.");
  std::string last =
      " The resulting value, {out:integral}, represents the accumulated quantity defined by the integral of f(x) with "
      "respect to x from a to b.";
  ASSERT_TRUE(e->standard.has_value());
  ASSERT_GT(e->standard->size(), last.size());
  EXPECT_EQ(e->standard->substr(e->standard->size() - last.size()), last);

  const CapData* taylor = data_capability("calculus", "taylor_polynomial");
  ASSERT_NE(taylor, nullptr);
  ASSERT_EQ(taylor->cond_math.size(), 2u);
  EXPECT_FALSE(taylor->cond_math[0].has_value());
  EXPECT_TRUE(taylor->cond_math[1].has_value());

  EXPECT_EQ(data_capability("calculus", "Definite_integral"), nullptr);
  EXPECT_EQ(data_capability("calculus", "integral"), nullptr);
  EXPECT_EQ(data_capability("physics", "definite_integral"), nullptr);
  EXPECT_EQ(data_explain("physics", "arc_length"), nullptr);
  EXPECT_EQ(data_model_catalogue("Calculus"), nullptr);
}

// The worked example of a structured call "solve('key', s1=v1, s2='v 2')",
// one (symbol, value) per argument in order.
std::vector<std::pair<std::string, std::string>> structured_arguments(const Procedure& p) {
  std::vector<std::pair<std::string, std::string>> out;
  const std::string& ex = p.structured_example;
  size_t pos = ("solve('" + p.key + "'").size();
  for (const InputSpec& in : p.inputs) {
    pos += 2 + in.symbol.size() + 1;  // ", sym="
    size_t end;
    std::string value;
    if (ex[pos] == '\'') {
      end = ex.find('\'', pos + 1);
      value = ex.substr(pos + 1, end - pos - 1);
      ++end;
    } else {
      end = ex.find_first_of(",)", pos);
      value = ex.substr(pos, end - pos);
    }
    out.emplace_back(in.symbol, value);
    pos = end;
  }
  return out;
}

// What the catalogue copies from the pack equals the pack; what it writes
// itself is present, and every formula tree is in the typesetter's grammar.
TEST(Catalogue, AgreesWithThePackAndTheIndex) {
  const ModelPack& pack = calculus::calculus_model();
  const Catalogue* c = data_model_catalogue("calculus");
  ASSERT_EQ(c->caps.size(), pack.procedures.size());
  for (const Procedure& p : pack.procedures) {
    SCOPED_TRACE(p.key);
    const CapData* d = data_capability("calculus", p.key);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->name, p.name);
    auto place = data_index_capability("calculus", p.key);
    ASSERT_TRUE(place.has_value());
    EXPECT_EQ(place->capability->name, d->name);
    EXPECT_EQ(d->kind, "procedure");
    ASSERT_EQ(d->conditions.size(), p.assumptions.size());
    for (size_t i = 0; i < p.assumptions.size(); ++i) EXPECT_EQ(d->conditions[i], JsonValue::string(p.assumptions[i]));
    ASSERT_EQ(d->outputs.size(), p.outputs.size());
    for (size_t i = 0; i < p.outputs.size(); ++i) {
      EXPECT_EQ(d->outputs[i].symbol, p.outputs[i].symbol);
      EXPECT_EQ(d->outputs[i].meaning, p.outputs[i].meaning);
      EXPECT_EQ(d->outputs[i].unit, "");
    }
    ASSERT_FALSE(p.templates.empty());
    EXPECT_EQ(d->question, p.templates[0]);
    auto args = structured_arguments(p);
    EXPECT_EQ(d->example.size(), args.size());
    for (const auto& [symbol, value] : args) {
      auto it = d->example.find(symbol);
      ASSERT_NE(it, d->example.end()) << symbol;
      EXPECT_EQ(it->second.first, value) << symbol;
      EXPECT_EQ(it->second.second, "") << symbol;
    }
    EXPECT_FALSE(d->purpose.empty());
    EXPECT_FALSE(d->eq.empty());
    EXPECT_FALSE(d->target.has_value());
    ASSERT_TRUE(d->math.has_value());
    EXPECT_EQ(math_to_text(*d->math), std::nullopt);
    if (!d->cond_math.empty()) {
      EXPECT_EQ(d->cond_math.size(), d->conditions.size());
      bool any = false;
      for (const auto& tree : d->cond_math)
        if (tree) {
          any = true;
          EXPECT_EQ(math_to_text(*tree), std::nullopt);
        }
      EXPECT_TRUE(any) << "a cond_math of nulls only is left out";
    }
    if (const Explain* e = data_explain("calculus", p.key)) {
      EXPECT_TRUE(e->standard && e->short_);
      // Every unit is empty here, so a {unit:} placeholder could never render.
      EXPECT_EQ(e->standard.value_or("").find("{unit:"), std::string::npos);
      EXPECT_EQ(e->short_.value_or("").find("{unit:"), std::string::npos);
      EXPECT_NE(e->short_.value_or("").find("{out:" + p.primary + "}"), std::string::npos);
    }
  }
}

// The typesetter lays every formula out with the embedded faces: no glyph is
// missing and no node is outside its grammar.
TEST(Catalogue, EveryFormulaLaysOut) {
  MathFonts fonts = mathtest::test_math_fonts();
  auto lay_out = [&](const std::string& key, const JsonValue& tree) {
    MathLayout l = math_layout(fonts, IM_COL32_WHITE, tree, MathStyle{});
    EXPECT_FALSE(l.malformed) << key;
    EXPECT_GT(l.width, 0) << key;
    for (char32_t c : l.missing) ADD_FAILURE() << key << " lacks U+" << std::hex << static_cast<uint32_t>(c);
  };
  for (const auto& [key, cap] : data_model_catalogue("calculus")->caps) {
    lay_out(key, *cap.math);
    for (const auto& tree : cap.cond_math)
      if (tree) lay_out(key, *tree);
  }
}

TEST(Catalogue, ThreadsShareOneParse) {
  const Catalogue* seen[4] = {};
  std::thread workers[4];
  for (int i = 0; i < 4; ++i) workers[i] = std::thread([&seen, i] { seen[i] = data_model_catalogue("calculus"); });
  for (auto& w : workers) w.join();
  for (auto* s : seen) EXPECT_EQ(s, data_model_catalogue("calculus"));
}

// A catalogue text with one capability `k`; `cap` is spliced into its record
// and `top` into the catalogue object.
std::string catalogue_text(const std::string& cap, const std::string& top = "") {
  return R"({"id": "m", "display": "M", )" + top + R"("caps": {"k": {"name": "K", )" + cap +
         R"("kind": "procedure"}}, "explain": {"k": {"standard": null, "short": "s"}}})";
}

TEST(Catalogue, TextsThatRead) {
  // Extra keys at every level are skipped with their values.
  auto c = catalogue_read(catalogue_text(R"("more": {"x": [1, 2]}, "outputs": [{"symbol": "y", "extra": 1}], )",
                                         R"("summary": "s", "topics": [["x"]], "field": null, )"));
  ASSERT_TRUE(c.has_value());
  const CapData& k = c->caps.at("k");
  EXPECT_EQ(k.name, "K");
  ASSERT_EQ(k.outputs.size(), 1u);
  EXPECT_EQ(k.outputs[0].symbol, "y");
  EXPECT_EQ(k.outputs[0].meaning, "");
  EXPECT_EQ(c->dist, "");
  EXPECT_EQ(c->version, "");
  EXPECT_FALSE(c->explain.at("k").standard.has_value());
  EXPECT_EQ(c->explain.at("k").short_, "s");

  // Defaults of the optional fields; null target and math mean absent.
  c = catalogue_read(catalogue_text(R"("target": null, "math": null, )"));
  ASSERT_TRUE(c.has_value());
  const CapData& bare = c->caps.at("k");
  EXPECT_FALSE(bare.target.has_value());
  EXPECT_FALSE(bare.math.has_value());
  EXPECT_TRUE(bare.eq.empty() && bare.conditions.empty() && bare.cond_math.empty() && bare.outputs.empty() &&
              bare.example.empty());
  EXPECT_EQ(bare.purpose, "");

  // Trees and conditions held as read; null trees absent by position.
  c = catalogue_read(catalogue_text(
      R"("target": "y", "math": ["s", 0.170], "conditions": ["a", 2, {"c": 1}], "cond_math": [null, ["n", "1"], null],
         "eq": [["x", 0], ["y", 255]], "example": {"a": ["1", ""], "b": ["2", "m"], "a": ["3", "s"]}, )"));
  ASSERT_TRUE(c.has_value());
  const CapData& full = c->caps.at("k");
  EXPECT_EQ(full.target, "y");
  EXPECT_EQ(json_write(*full.math), R"(["s",0.170])");
  ASSERT_EQ(full.conditions.size(), 3u);
  EXPECT_EQ(json_write(full.conditions[2]), R"({"c":1})");
  ASSERT_EQ(full.cond_math.size(), 3u);
  EXPECT_TRUE(!full.cond_math[0] && full.cond_math[1] && !full.cond_math[2]);
  EXPECT_EQ(full.eq[1].placement, 255);
  EXPECT_EQ(full.example.size(), 2u);
  EXPECT_EQ(full.example.at("a"), TextPair("3", "s"));
  EXPECT_EQ(full.example.at("b"), TextPair("2", "m"));

  // A capability key given twice keeps the later record.
  c = catalogue_read(R"({"id": "m", "display": "M", "caps": {"k": {"name": "A"}, "k": {"name": "B"}}})"
                     "\n\r\t ");
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(c->caps.size(), 1u);
  EXPECT_EQ(c->caps.at("k").name, "B");
  EXPECT_TRUE(c->explain.empty());
}

TEST(Catalogue, TextsThatReadAsNothing) {
  const std::string rows[] = {
      R"({"display": "M", "caps": {}})",                                       // no id
      R"({"id": "m", "caps": {}})",                                            // no display
      R"({"id": "m", "display": "M"})",                                        // no caps
      R"({"id": "m", "id": "m", "display": "M", "caps": {}})",                 // id twice
      R"({"id": "m", "display": "M", "caps": {"k": {"kind": "procedure"}}})",  // no name
      catalogue_text(R"("kind": "formula", )"),                                // kind twice
      catalogue_text(R"("eq": [["x", 256]], )"),
      catalogue_text(R"("eq": [["x", -1]], )"),
      catalogue_text(R"("eq": [["x", 1.5]], )"),
      catalogue_text(R"("eq": [["x", "1"]], )"),
      catalogue_text(R"("eq": [["x"]], )"),
      catalogue_text(R"("example": {"a": ["1"]}, )"),
      catalogue_text(R"("example": {"a": ["1", "", ""]}, )"),
      catalogue_text(R"("example": {"a": ["1", null]}, )"),
      catalogue_text(R"("purpose": null, )"),
      catalogue_text(R"("target": 3, )"),
      catalogue_text(R"("conditions": "a", )"),
      catalogue_text(R"("cond_math": {}, )"),
      catalogue_text(R"("outputs": [{"symbol": 1}], )"),
      catalogue_text(R"("outputs": ["y"], )"),
      catalogue_text("", R"("version": 1, )"),
      R"({"id": "m", "display": "M", "caps": {"k": ["K"]}})",
      R"({"id": "m", "display": "M", "caps": {}, "explain": {"k": {"short": 1}}})",
      R"({"id": "m", "display": "M", "caps": {}, "explain": {"k": {"short": "a", "short": "b"}}})",
      R"({"id": "m", "display": "M", "caps": {}} x)",
      R"([{"id": "m", "display": "M", "caps": {}}])",
      "",
  };
  for (const auto& text : rows) EXPECT_FALSE(catalogue_read(text).has_value()) << text;
}

}  // namespace
}  // namespace ko::desktop
