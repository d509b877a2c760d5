// Documented questions: slots found, kept when unique and confirmed by the
// checks; the matcher that reads a question through them; the value
// comparisons behind the checks.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "ask/doc_match.h"
#include "ask/documented.h"
#include "ask/words/readers.h"
#include "ask_test_util.h"

namespace ko {
namespace {

using ask_test::json;

std::string form_text(const SlotForm& form) {
  struct {
    std::string operator()(const SlotPlain& f) { return f.integer ? "plain-int" : "plain"; }
    std::string operator()(const SlotPercent&) { return "percent"; }
    std::string operator()(const SlotWithUnit& f) { return "unit(" + f.unit + (f.negated ? ",neg)" : ")"); }
    std::string operator()(const SlotConverted& f) { return "conv(" + f.unit + ")"; }
    std::string operator()(const SlotListElement& f) {
      return std::string(f.integer ? "elem-int(" : "elem(") + std::to_string(f.position) + ")";
    }
    std::string operator()(const SlotWholeList&) { return "list"; }
    std::string operator()(const SlotListText& f) { return f.bracketed ? "text[]" : "text"; }
  } visit;
  return std::visit(visit, form);
}

// Slots as "a@11:plain b=1.0": bound to a token, or fixed at a value.
std::string describe(const DocumentedQuestion& doc) {
  std::string out;
  for (const QuestionSlot& s : doc.slots) {
    if (!out.empty()) out += ' ';
    out += s.name;
    if (s.bound()) {
      out += "@" + std::to_string(s.binding().token) + ":" + form_text(s.binding().form);
    } else {
      out += "=" + json_write(s.fixed());
    }
  }
  return out;
}

std::string marked(const DocumentedQuestion& doc) {
  std::string out;
  for (size_t i = 0; i < doc.marks.size(); ++i)
    if (doc.marks[i]) out += (out.empty() ? "" : " ") + doc.tokens[i].text;
  return out;
}

std::string slots_of(const std::string& form, const ModelPack& pack = ModelPack{}) {
  auto doc = ask_index_documented(json(form), pack);
  return doc ? describe(*doc) : "none";
}

TEST(AskDocumented, FindsAndConfirmsSlots) {
  struct Case {
    const char* form;
    const char* slots;
  };
  const Case cases[] = {
      // The "2" after "^" is no candidate; a is confirmed by the check, b has
      // no check that changes it, so its binding is dropped.
      {R"({"q": "Find the arc length of y = x^2 from x = 0 to x = 1.", "outcome": "SOLVED", "key": "arc_length",
          "inputs": {"a": 0.0, "b": 1.0, "f": "x^2"},
          "checks": [{"q": "Find the arc length of y = x^2 from x = 1 to x = 1.", "inputs": {"a": 1.0, "b": 1.0, "f": "x^2"}}]})",
       "a@11:plain b=1.0 f=\"x^2\""},
      // Without checks every unique candidate stays.
      {R"({"q": "Find the arc length of y = x^2 from x = 0 to x = 1.", "outcome": "SOLVED", "key": "arc_length",
          "inputs": {"a": 0, "b": 1, "f": "x^2"}})",
       "a@11:plain-int b@15:plain-int f=\"x^2\""},
      {R"({"q": "What is the length of the curve y = cosh(x) on [0, 1]?", "outcome": "SOLVED", "key": "arc_length",
          "inputs": {"a": 0.0, "b": 1.0}})",
       "a@11:elem(0) b@11:elem(1)"},
      // One changed input at a token that carries two refutes both.
      {R"({"q": "What is the length of the curve y = cosh(x) on [0, 1]?", "outcome": "SOLVED", "key": "arc_length",
          "inputs": {"a": 0.0, "b": 1.0},
          "checks": [{"q": "What is the length of the curve y = cosh(x) on [0, 2]?", "inputs": {"a": 0.0, "b": 2.0}}]})",
       "a=0.0 b=1.0"},
      // The number is written twice: not bound, unless the other follows "^".
      {R"({"q": "Walk 5 km in 5 h.", "outcome": "SOLVED", "key": "walk", "inputs": {"d": 5000}})", "d=5000"},
      {R"({"q": "Walk 5 km in 2^5 s.", "outcome": "SOLVED", "key": "walk", "inputs": {"d": 5000}})", "d@1:conv(km)"},
      {R"({"q": "Grow at 25 % for 3 years.", "outcome": "SOLVED", "key": "grow", "inputs": {"r": 0.25, "t": 3}})",
       "r@2:percent t@5:plain-int"},
      {R"({"q": "Lift a mass of 5 kg.", "outcome": "SOLVED", "key": "lift", "inputs": {"m": "5 kg"}})", "m@4:unit(kg)"},
      {R"({"q": "Heat it to 20 °C.", "outcome": "SOLVED", "key": "heat", "inputs": {"t": 293.15}})", "t@3:conv(°C)"},
      // One token equal to two inputs binds neither.
      {R"({"q": "Add 2 and 3.", "outcome": "SOLVED", "key": "add", "inputs": {"a": 2.0, "b": 2.0}})", "a=2.0 b=2.0"},
      {R"({"q": "Sum the list [1, 2, 3].", "outcome": "SOLVED", "key": "sum", "inputs": {"v": [1, 2, 3]}})", "v@3:list"},
      {R"({"q": "Sum the list [1, 2, 3].", "outcome": "SOLVED", "key": "sum", "inputs": {"v": "1, 2, 3"}})", "v@3:text"},
      {R"({"q": "Sum the list (1, 2, 3).", "outcome": "SOLVED", "key": "sum", "inputs": {"v": " [1, 2.0, 3]"}})",
       "v@3:text[]"},
      {R"({"q": "Pick from [4, 5].", "outcome": "SOLVED", "key": "pick", "inputs": {"n": 5}})", "n@2:elem-int(1)"},
      // Malformed forms give no record.
      {R"({"q": "Add 2 and 3.", "outcome": "SOLVED", "inputs": {"a": 2}})", "none"},
      {R"({"q": "Add 2 and 3.", "outcome": "SOLVED", "key": "", "inputs": {"a": 2}})", "none"},
      {R"({"q": "Add 2 and 3.", "outcome": "SOLVED", "key": "add", "inputs": [2, 3]})", "none"},
      {R"({"outcome": "SOLVED", "key": "add", "inputs": {"a": 2}})", "none"},
      {R"({"q": 5, "outcome": "SOLVED", "key": "add", "inputs": {"a": 2}})", "none"},
      {R"([1, 2])", "none"},
  };
  for (const Case& c : cases) EXPECT_EQ(slots_of(c.form), c.slots) << c.form;
}

TEST(AskDocumented, RefusedFormsKeepOnlyTokensAndOutcome) {
  auto doc = ask_index_documented(
      json(R"({"q": "Please find the mass?", "outcome": "INVALID_INPUT", "key": "m", "inputs": {"a": 1}, "target": "m"})"),
      ModelPack{});
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->outcome, "INVALID_INPUT");
  EXPECT_EQ(doc->key, "");
  EXPECT_TRUE(doc->slots.empty());
  EXPECT_FALSE(doc->target);
  ASSERT_EQ(doc->tokens.size(), 1u);
  EXPECT_EQ(doc->tokens[0].text, "mass");

  auto no_outcome = ask_index_documented(json(R"({"q": "x"})"), ModelPack{});
  ASSERT_TRUE(no_outcome);
  EXPECT_EQ(no_outcome->outcome, "");
}

TEST(AskDocumented, MarksUnitTokensAndReadsTheTarget) {
  auto doc = ask_index_documented(
      json(R"({"q": "Drive 5 km/h for 2 h.", "outcome": "SOLVED", "key": "drive", "target": "d",
               "inputs": {"v": "5 km/h", "t": 7200}})"),
      ModelPack{});
  ASSERT_TRUE(doc);
  EXPECT_EQ(describe(*doc), "v@1:unit(km/h) t@6:conv(h)");
  EXPECT_EQ(marked(*doc), "km / h h");
  EXPECT_EQ(doc->target.value_or(""), "d");
}

// A check whose question reads an input differently from its "inputs"
// refutes that input even when the check does not change it.
TEST(AskDocumented, ChecksReadEveryInputBoundAtTheChangedToken) {
  const char* form = R"({"q": "Find the mean of 3 and 5.", "outcome": "SOLVED", "key": "mean",
                        "inputs": {"a": 3, "b": 5}, "checks": [{"q": "Find the mean of 4 and 5.", "inputs": CHECK}]})";
  auto with_check = [&](const std::string& check) {
    std::string f = form;
    f.replace(f.find("CHECK"), 5, check);
    return slots_of(f);
  };
  EXPECT_EQ(with_check(R"({"a": 3, "b": 6})"), "a=3 b=5");
  EXPECT_EQ(with_check(R"({"a": 4, "b": 5})"), "a@2:plain-int b=5");
  EXPECT_EQ(with_check(R"({"a": 4.0000001, "b": 5})"), "a@2:plain-int b=5");
  EXPECT_EQ(with_check(R"({"a": 4.1, "b": 5})"), "a=3 b=5");
  EXPECT_EQ(with_check(R"({"a": 4, "b": 5, "c": 1})"), "a=3 b=5");  // two changed names, one binding
}

TEST(AskDocumented, ReadsOnlyTheFirst32Checks) {
  std::string checks = R"({"q": "Find the mean of 4 and 5.", "inputs": {"a": 4, "b": 5}})";
  for (int i = 0; i < 31; ++i) checks += R"(, {"q": "Find the mean of 4 and 5 now.", "inputs": {"a": 1, "b": 5}})";
  std::string refuting = R"(, {"q": "Find the mean of 4 and 5.", "inputs": {"a": 9, "b": 5}})";
  std::string form = R"({"q": "Find the mean of 3 and 5.", "outcome": "SOLVED", "key": "mean", "inputs": {"a": 3, "b": 5}, "checks": [)";
  EXPECT_EQ(slots_of(form + checks + refuting + "]}"), "a@2:plain-int b=5");
  // An empty list of checks confirms nothing.
  EXPECT_EQ(slots_of(form + "]}"), "a=3 b=5");
}

ModelPack formula_pack() {
  ModelPack pack;
  ask_test::add_kind(pack, "mass", ask_test::dims({1}));
  ask_test::add_kind(pack, "speed", ask_test::dims({0, 1, -1}));
  ask_test::add_kind(pack, "length", ask_test::dims({0, 1}));
  ask_test::add_kind(pack, "count", ask_test::dims({}));
  ask_test::add_kind(pack, "temperature", ask_test::dims({0, 0, 0, 0, 1}));
  ask_test::add_kind(pack, "temperature_difference", ask_test::dims({0, 0, 0, 0, 1}), true);
  Relation r;
  r.key = "motion";
  for (auto [name, kind] : {std::pair{"m", "mass"}, {"v", "speed"}, {"d", "length"}, {"n", "count"},
                            {"T", "temperature"}, {"dT", "temperature_difference"}}) {
    RelationSymbol s;
    s.name = name;
    s.kind = kind;
    r.symbols.push_back(s);
  }
  pack.relations.push_back(r);
  return pack;
}

TEST(AskDocumented, FormulaInputsBindBySIValue) {
  ModelPack pack = formula_pack();
  struct Case {
    const char* q;
    const char* inputs;
    const char* slots;
  };
  const Case cases[] = {
      {"A 3 kg object moves at 4 m/s.", R"({"m": {"si": 3}, "v": {"si": 4}})", "m@1:unit(kg) v@6:unit(m/s)"},
      {"It drops at 4 m/s.", R"({"v": {"si": -4}})", "v@3:unit(m/s,neg)"},
      {"It moves 2 km.", R"({"d": {"si": 2000}})", "d@2:unit(km)"},
      {"It moves 2 kg.", R"({"d": {"si": 2}})", "d=2"},  // a unit of another dimension
      {"Count 5.", R"({"n": {"si": 5}})", "n@1:unit()"},
      {"Count 5 kg.", R"({"n": {"si": 5}})", "n@1:unit()"},  // the unit is disregarded
      {"Heat to 20 °C.", R"({"T": {"si": 293.15}})", "T@2:unit(°C)"},
      {"Raise by 20 °C.", R"({"dT": {"si": 20}})", "dT@2:unit(°C)"},
      {"Raise by 20 °C.", R"({"dT": {"si": 20}, "m": {"si": 1}})", "dT@2:unit(°C) m=1"},
      {"A 3 kg object.", R"({"m": 3})", "none"},
  };
  for (const Case& c : cases) {
    std::string form = std::string(R"({"outcome": "SOLVED", "key": "motion", "q": ")") + c.q + R"(", "inputs": )" +
                       c.inputs + "}";
    EXPECT_EQ(slots_of(form, pack), c.slots) << c.q;
  }
  std::string checked = R"({"outcome": "SOLVED", "key": "motion", "q": "A 3 kg object moves at 4 m/s.",
      "inputs": {"m": {"si": 3}, "v": {"si": 4}}, "checks": [
      {"q": "A 3 kg object moves at 5 m/s.", "inputs": {"m": {"si": 3}, "v": {"si": 5}}},
      {"q": "A 7 kg object moves at 4 m/s.", "inputs": {"m": {"si": 8}, "v": {"si": 4}}}]})";
  EXPECT_EQ(slots_of(checked, pack), "m=3 v@6:unit(m/s)");
}

// ---- The matcher ----------------------------------------------------------------

DocumentedQuestion doc_with(const std::string& q, std::vector<QuestionSlot> slots) {
  DocumentedQuestion d;
  d.tokens = ask_trimmed_tokens(q);
  d.marks.assign(d.tokens.size(), 0);
  d.outcome = "SOLVED";
  d.key = "k";
  d.slots = std::move(slots);
  return d;
}

std::string read(const DocumentedQuestion& d, const std::string& question) {
  auto tokens = ask_trimmed_tokens(question);
  auto values = ask_match_documented(d, tokens);
  if (!values) return "no match";
  std::string out;
  for (const auto& [name, v] : *values) out += (out.empty() ? "" : " ") + name + "=" + json_write(input_value_to_json(v));
  return out;
}

TEST(AskMatchDocumented, ReadsValuesAtSlots) {
  auto number = doc_with("Find the mass of 2 V0 of [1, 2, 3].",
                         {{"n", SlotBinding{2, SlotPlain{true}}}, {"f", JsonValue::string("x")}});
  struct Case {
    const char* question;
    const char* values;
  };
  const Case number_cases[] = {
      {"Find the mass of 7 V0 of [1, 2, 3].", "n=7 f=\"x\""},
      {"what is the Mass OF 7 V0 of [1,2, 3]?", "n=7 f=\"x\""},  // ordinary words in any case, lists without blanks
      {"Find the MASS of 7 V0 of [1, 2, 3].", "no match"},       // capitals inside make a word a symbol
      {"Find the mass of 7 v0 of [1, 2, 3].", "no match"},      // a symbol is written as documented
      {"Find the mass of 2.5 V0 of [1, 2, 3].", "no match"},
      {"Find the mass of 1e16 V0 of [1, 2, 3].", "no match"},
      {"Find the mass of 7 V0 of [1, 2, 4].", "no match"},
      {"Find the mass of 7 V0 of [1, 2, 3] now.", "no match"},
      {"Find the mass of 7 V0 on [1, 2, 3].", "no match"},
      {"Find the mass of x V0 of [1, 2, 3].", "no match"},
  };
  for (const Case& c : number_cases) EXPECT_EQ(read(number, c.question), c.values) << c.question;

  auto element = doc_with("Pick [1, 2, 3] now", {{"i", SlotBinding{1, SlotListElement{1, false}}}});
  EXPECT_EQ(read(element, "Pick [1, 7, 3] now"), "i=7.0");
  EXPECT_EQ(read(element, "Pick [1, 7, 4] now"), "no match");
  EXPECT_EQ(read(element, "Pick [1, 7] now"), "no match");
  EXPECT_EQ(read(element, "Pick [1, [7], 3] now"), "no match");

  auto text = doc_with("Shift by -4x.", {{"s", SlotBinding{2, SlotWithUnit{"", true}}}});
  EXPECT_EQ(read(text, "Shift by +4x."), "s=\"-4\"");  // the word "x" follows the number token
  auto negated = doc_with("Shift by -4 m.", {{"s", SlotBinding{2, SlotWithUnit{"m", true}}}});
  EXPECT_EQ(read(negated, "Shift by +4 m."), "s=\"-4 m\"");
  EXPECT_EQ(read(negated, "Shift by -4 m."), "s=\"4 m\"");

  auto others = doc_with("Go 25 % at 5 km with [1, 2] and [[1], [2]] in [3, 4]",
                         {{"p", SlotBinding{1, SlotPercent{}}},
                          {"d", SlotBinding{4, SlotConverted{"km"}}},
                          {"w", SlotBinding{7, SlotWholeList{}}},
                          {"l", SlotBinding{9, SlotWholeList{}}},
                          {"t", SlotBinding{11, SlotListText{true}}}});
  EXPECT_EQ(read(others, "Go 50 % at 2 km with [5, 6, 7] and [[3]] in (8, 9)"),
            "p=0.5 d=2000.0 w=[5,6,7] l=[[3]] t=\"[8, 9]\"");
  EXPECT_EQ(read(others, "Go 50 % at 2 km with [[5]] and [[3]] in [8]"), "no match");  // a list of other depth
}

TEST(AskMatchDocumented, TokensWrittenLikeSymbols) {
  auto word = [](const char* text) { return ask_tokenize(text).at(0); };
  EXPECT_TRUE(ask_token_is_symbol(word("dx")));
  EXPECT_TRUE(ask_token_is_symbol(word("kE")));
  EXPECT_TRUE(ask_token_is_symbol(word("V0")));
  EXPECT_FALSE(ask_token_is_symbol(word("Mass")));
  EXPECT_FALSE(ask_token_is_symbol(word("of")));
  EXPECT_FALSE(ask_token_is_symbol(word("5")));
}

TEST(AskValues, Equivalence) {
  struct Case {
    const char* a;
    const char* b;
    bool si;
    bool equivalent;
  };
  const Case cases[] = {
      {R"("[1, 2]")", "[1, 2]", false, true},
      {"[1, 2]", R"("1, 2")", false, true},
      {R"("1, 2")", R"("[1.0, 2]")", false, true},
      {"1", "1.0000001", false, true},
      {"1", "1.1", false, false},
      {R"("x^2")", R"("x ^ 2")", false, true},
      {R"("x^2")", R"("x^3")", false, false},
      {R"("2.0 kg")", R"("2 kg")", false, true},
      {"[1, [2]]", "[1, [2.0000001]]", false, true},
      {"[1, 2]", "[1]", false, false},
      {R"({"si": 3})", R"({"si": 3.000001})", true, true},
      {R"({"si": 3})", R"({"si": 3.1})", true, false},
      {"3", R"({"si": 3})", true, false},
      {R"({"a": 1, "b": 2})", R"({"b": 2, "a": 1})", false, true},
      {"null", "null", false, true},
      {"true", "false", false, false},
      {"1", R"("1")", false, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(json_values_equivalent(json(c.a), json(c.b), c.si), c.equivalent) << c.a << " ~ " << c.b;
  EXPECT_FALSE(json_values_equal(json("1"), json("1.0")));
  EXPECT_TRUE(json_values_equal(json(R"({"a": [1], "b": null})"), json(R"({"b": null, "a": [1]})")));
}

TEST(AskValues, InputValuesAsJson) {
  EXPECT_EQ(json_write(input_value_to_json(InputValue::flt(0.1))), "0.1");
  EXPECT_EQ(json_write(input_value_to_json(InputValue::flt(2.0))), "2.0");
  EXPECT_EQ(json_write(input_value_to_json(InputValue::flt(std::nan("")))), "null");
  EXPECT_EQ(json_write(input_value_to_json(InputValue::integer(-3))), "-3");
  EXPECT_EQ(json_write(input_value_to_json(InputValue::text("a\"b"))), "\"a\\\"b\"");
  EXPECT_EQ(json_write(input_value_to_json(InputValue::json(json("[1, 2.50]")))), "[1,2.50]");
}

TEST(AskValues, TokenListsDifferAndChangedInputs) {
  EXPECT_FALSE(token_lists_differ(ask_tokenize("mean of 3.0 and b"), ask_tokenize("mean of 3 and b c")));
  EXPECT_TRUE(token_lists_differ(ask_tokenize("mean of 3 and b"), ask_tokenize("mean of 3.1 and b")));
  EXPECT_TRUE(token_lists_differ(ask_tokenize("Mean"), ask_tokenize("mean")));
  EXPECT_EQ(ask_changed_inputs(json(R"({"a": 1, "b": "x", "c": 2})"), json(R"({"a": 1.0, "b": "y", "d": 2})"), false),
            (std::set<std::string>{"b", "c", "d"}));
  EXPECT_EQ(ask_diff_positions(ask_tokenize("a 1 b 2"), ask_tokenize("a 1.0 b 3")), (std::vector<size_t>{1, 3}));
}

}  // namespace
}  // namespace ko
