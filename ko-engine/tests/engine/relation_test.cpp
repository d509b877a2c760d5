// Formula relations: resolving names, the numeric solver with its overflow,
// underflow, cancellation and branch cases, the failure texts, and the
// relation path of solve (targets, defaults, needed inputs, precision).
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>

#include "engine/pack.h"
#include "engine/relation_solver.h"
#include "engine/solve.h"
#include "engine/solve_json.h"

namespace ko {
namespace {

// Formula nodes as JSON text.
std::string s(std::string_view name) { return R"({"s": ")" + std::string(name) + R"("})"; }
std::string n(std::string_view v) { return R"({"n": )" + std::string(v) + "}"; }
std::string list(std::initializer_list<std::string> xs) {
  std::string out = "[";
  for (const std::string& x : xs) out += (out.size() > 1 ? ", " : "") + x;
  return out + "]";
}
std::string add(std::initializer_list<std::string> xs) { return R"({"+": )" + list(xs) + "}"; }
std::string mul(std::initializer_list<std::string> xs) { return R"({"*": )" + list(xs) + "}"; }
std::string pw(const std::string& b, const std::string& e) { return R"({"^": )" + list({b, e}) + "}"; }
std::string fn(std::string_view f, const std::string& a) { return R"({"f": ")" + std::string(f) + R"(", "a": [)" + a + "]}"; }
std::string neg(const std::string& x) { return mul({n("-1"), x}); }
std::string sqrt_of(const std::string& x) { return pw(x, R"({"q": [1, 2]})"); }
std::string form(const std::string& f) { return R"({"form": )" + f + R"(, "terms": [], "bounded_terms": []})"; }

const std::string kKinds = R"("kinds": {
    "number": {"dim": [], "unit": "1"},
    "length": {"dim": ["0", "1"], "unit": "m"},
    "mass": {"dim": ["1"], "unit": "kg"},
    "speed": {"dim": ["0", "1", "-1"], "unit": "m/s"},
    "kinetic_energy": {"dim": ["1", "2", "-2"], "unit": "J"}})";

// v = sqrt(2E/m), with the energy's sign left open so that E < 0 reaches the forms.
std::string kinetic_relation(std::string_view energy_sign) {
  return R"({"key": "kinetic", "name": "Kinetic energy", "equation": "E = m v^2 / 2", "lhs": "E",
    "order": ["E", "m", "v"],
    "symbols": {"E": {"kind": "kinetic_energy", "sign": ")" + std::string(energy_sign) + R"(", "desc": "kinetic energy"},
                "m": {"kind": "mass", "sign": "positive", "desc": "mass"},
                "v": {"kind": "speed", "sign": "nonnegative"}},
    "forms": {"v": [)" + form(sqrt_of(mul({n("2"), s("E"), pw(s("m"), n("-1"))}))) + R"(],
              "E": [)" + form(mul({n("0.5"), s("m"), pw(s("v"), n("2"))})) + R"(]},
    "residual_terms": [)" + s("E") + ", " + mul({n("-0.5"), s("m"), pw(s("v"), n("2"))}) + R"(],
    "residual_bounded": [], "assumptions": ["slow"], "dimensions_consistent": true})";
}

// x^2 + b x + c = 0 with its two branches.
std::string quadratic_relation(std::string_view key, std::string_view x_sign) {
  std::string disc = sqrt_of(add({pw(s("b"), n("2")), mul({n("-4"), s("c")})}));
  return R"({"key": ")" + std::string(key) + R"(", "name": "Quadratic", "equation": "x^2 + b x + c = 0", "lhs": "x",
    "order": ["x", "b", "c"],
    "symbols": {"x": {"kind": "number", "sign": ")" + std::string(x_sign) + R"("},
                "b": {"kind": "number"}, "c": {"kind": "number"}},
    "forms": {"x": [)" + form(mul({n("0.5"), add({neg(s("b")), disc})})) + ", " +
         form(mul({n("0.5"), add({neg(s("b")), neg(disc)})})) + R"(]},
    "residual_terms": [)" + pw(s("x"), n("2")) + ", " + mul({s("b"), s("x")}) + ", " + s("c") + R"(],
    "residual_bounded": [], "dimensions_consistent": true})";
}

// y = sign * exp(x).
std::string exp_relation(std::string_view key, std::string_view y_sign, bool negative) {
  std::string e = fn("exp", s("x"));
  std::string y = negative ? neg(e) : e;
  return R"({"key": ")" + std::string(key) + R"(", "name": "Growth", "equation": "y = e^x", "lhs": "y",
    "order": ["y", "x"],
    "symbols": {"y": {"kind": "length", "sign": ")" + std::string(y_sign) + R"(", "desc": "size"},
                "x": {"kind": "number"}},
    "forms": {"y": [)" + form(y) + R"(]},
    "residual_terms": [)" + s("y") + ", " + neg(y) + R"(], "residual_bounded": [], "dimensions_consistent": true})";
}

// d = a - b, and y = 2x given twice (the second copy off by 1e-10).
std::string difference_relation() {
  return R"({"key": "diff", "name": "Difference", "equation": "d = a - b", "lhs": "d", "order": ["d", "a", "b"],
    "symbols": {"d": {"kind": "length", "desc": "gap"}, "a": {"kind": "length"}, "b": {"kind": "length"}},
    "forms": {"d": [)" + form(add({s("a"), neg(s("b"))})) + R"(]},
    "residual_terms": [)" + s("d") + ", " + neg(s("a")) + ", " + s("b") + R"(], "residual_bounded": [],
    "dimensions_consistent": true})";
}
std::string twice_relation() {
  return R"({"key": "twice", "name": "Twice", "equation": "y = 2 x", "lhs": "y", "order": ["y", "x"],
    "symbols": {"y": {"kind": "number"}, "x": {"kind": "number"}},
    "forms": {"y": [)" + form(mul({n("2"), s("x")})) + ", " + form(mul({n("2.0000000002"), s("x")})) + R"(]},
    "residual_terms": [)" + s("y") + ", " + mul({n("-2"), s("x")}) + R"(], "residual_bounded": [],
    "dimensions_consistent": true})";
}

// y = k x + c with defaults for k and c.
std::string line_relation() {
  return R"({"key": "line", "name": "Line", "equation": "y = k x + c", "lhs": "y", "order": ["y", "k", "x", "c"],
    "symbols": {"y": {"kind": "length", "desc": "height"},
                "k": {"kind": "number", "default": {"value": 2, "unit": "1", "assumption": "k is two"}},
                "x": {"kind": "length"},
                "c": {"kind": "length", "default": {"value": 50, "unit": "cm"}}},
    "forms": {"y": [)" + form(add({mul({s("k"), s("x")}), s("c")})) + R"(],
              "c": [)" + form(add({s("y"), neg(mul({s("k"), s("x")}))})) + R"(]},
    "residual_terms": [)" + s("y") + ", " + neg(mul({s("k"), s("x")})) + ", " + neg(s("c")) + R"(],
    "residual_bounded": [], "assumptions": ["straight"], "requires": ["flat_ground", "calm"],
    "dimensions_consistent": true})";
}

ModelPack load(std::initializer_list<std::string> relations) {
  std::string text = "{" + kKinds + R"(, "labels": {"motion energy": ["kinetic_energy", "plain"]}, "relations": [)";
  bool first = true;
  for (const std::string& r : relations) {
    if (!first) text += ", ";
    first = false;
    text += r;
  }
  text += "]}";
  auto p = pack_load(text);
  EXPECT_TRUE(p.ok()) << (p.ok() ? "" : p.err().msg) << "\n" << text;
  return p.ok() ? std::move(p).value() : ModelPack();
}

InputList texts(std::initializer_list<std::pair<const char*, const char*>> xs) {
  InputList out;
  for (auto& [name, v] : xs) out.emplace_back(name, InputValue::text(v));
  return out;
}

// ---- Names --------------------------------------------------------------------

TEST(RelationNames, ResolveByNameKindRoleLabelAndDescription) {
  std::vector<RelationSymbol> symbols = {
      {"E", "kinetic_energy", "plain", "any", "", {}},
      {"v", "speed", "plain", "any", "final speed", {}},
      {"u", "speed", "initial", "any", "Starting Speed", {}},
      {"m", "mass", "plain", "any", "", {}},
      {"w", "weight", "plain", "any", "heft", {}},
      {"w2", "weight", "plain", "any", "heft", {}},
  };
  LabelMap labels = {{"motion energy", {"kinetic_energy", "plain"}},
                     {"pace", {"speed", "fast"}},
                     {"load", {"mass", "other"}},
                     {"final speed", {"nothing", "plain"}}};
  struct Case {
    const char* text;
    const char* expected;  // "" for none
  } cases[] = {
      {"E", "E"},
      {"speed/plain", "v"},
      {"speed/", "v"},              // an empty role is "plain"
      {"speed/initial", "u"},
      {"speed/other", ""},
      {"mass/initial", ""},         // after "/", no later rule is tried
      {"Kinetic Energy", "E"},      // by kind
      {"  KINETIC_energy ", "E"},
      {"motion energy", "E"},       // by label
      {"pace", ""},                 // the label's kind has two symbols and none has its role
      {"load", "m"},                // no symbol has both; one has the kind
      {"final speed", ""},          // a label decides, even against a description
      {"starting speed", "u"},      // by description
      {"speed", ""},                // two symbols of that kind, no label, no description
      {"heft", ""},                 // two descriptions
      {"e", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = resolve_relation_name(symbols, labels, c.text);
    EXPECT_EQ(got.value_or(""), c.expected);
  }
}

// ---- The solver -----------------------------------------------------------------

TEST(RelationSolver, SquareRootOfANegativeHasNoRealValue) {
  ModelPack p = load({kinetic_relation("any")});
  const Relation& r = p.relations[0];
  RelationSolution sol = solve_relation(r, "v", {{"E", -1}, {"m", 2}});
  EXPECT_EQ(sol.type, RelationSolution::Type::NoRealValue);
  EXPECT_EQ(sol.name, "v");
  sol = solve_relation(r, "v", {{"E", 9}, {"m", 2}});
  ASSERT_EQ(sol.type, RelationSolution::Type::Solved);
  EXPECT_DOUBLE_EQ(sol.value, 3);
  EXPECT_LT(sol.uncertainty, 1e-12);
  // No forms for the unknown.
  EXPECT_EQ(solve_relation(r, "m", {{"E", 1}, {"v", 1}}).type, RelationSolution::Type::NoRealValue);
}

TEST(RelationSolver, GivenSignsAreCheckedBeforeAnyForm) {
  ModelPack p = load({kinetic_relation("nonnegative")});
  // m has no forms, yet the violation is what is reported.
  RelationSolution sol = solve_relation(p.relations[0], "m", {{"E", -2}, {"v", 1}});
  EXPECT_EQ(sol.type, RelationSolution::Type::GivenSignViolation);
  EXPECT_EQ(sol.name, "E");
  EXPECT_EQ(sol.value, -2);
  EXPECT_EQ(solve_relation(p.relations[0], "v", {{"E", 1}, {"m", 0}}).name, "m");  // positive excludes 0
}

TEST(RelationSolver, Branches) {
  ModelPack p = load({quadratic_relation("quad", "any"), quadratic_relation("quad_pos", "positive"), twice_relation()});
  RelationSolution sol = solve_relation(p.relations[0], "x", {{"b", -5}, {"c", 6}});
  ASSERT_EQ(sol.type, RelationSolution::Type::Several);
  EXPECT_EQ(sol.values, (std::vector<double>{3, 2}));

  // Under "positive" the negative root is dropped without a word.
  sol = solve_relation(p.relations[1], "x", {{"b", -1}, {"c", -6}});
  ASSERT_EQ(sol.type, RelationSolution::Type::Solved);
  EXPECT_DOUBLE_EQ(sol.value, 3);
  // Both roots negative: the rejected values are reported.
  sol = solve_relation(p.relations[1], "x", {{"b", 5}, {"c", 6}});
  ASSERT_EQ(sol.type, RelationSolution::Type::Inadmissible);
  EXPECT_EQ(sol.values, (std::vector<double>{-2, -3}));

  // Two forms agreeing to within 1e-6 give one value.
  sol = solve_relation(p.relations[2], "y", {{"x", 1.5}});
  ASSERT_EQ(sol.type, RelationSolution::Type::Solved);
  EXPECT_EQ(sol.value, 3);
}

TEST(RelationSolver, BeyondTheRangeOfDoubles) {
  ModelPack p = load({exp_relation("grow", "any", false), exp_relation("grow_pos", "positive", false),
                      exp_relation("neg_pos", "positive", true)});
  RelationSolution sol = solve_relation(p.relations[0], "y", {{"x", 1000}});
  ASSERT_EQ(sol.type, RelationSolution::Type::OutOfRange);
  EXPECT_NEAR(sol.magnitude, 434.29, 0.01);

  sol = solve_relation(p.relations[2], "y", {{"x", 1000}});
  ASSERT_EQ(sol.type, RelationSolution::Type::ImpossibleMagnitude);
  EXPECT_EQ(sol.sign, -1);

  // A subnormal value is out of range below.
  sol = solve_relation(p.relations[0], "y", {{"x", -710}});
  ASSERT_EQ(sol.type, RelationSolution::Type::OutOfRange);
  EXPECT_NEAR(sol.magnitude, -308.35, 0.01);

  // Zero by underflow: out of range under "positive", an exact 0 otherwise.
  sol = solve_relation(p.relations[1], "y", {{"x", -1000}});
  ASSERT_EQ(sol.type, RelationSolution::Type::OutOfRange);
  EXPECT_NEAR(sol.magnitude, -434.29, 0.01);
  sol = solve_relation(p.relations[0], "y", {{"x", -1000}});
  ASSERT_EQ(sol.type, RelationSolution::Type::Solved);
  EXPECT_EQ(sol.value, 0);
}

TEST(RelationSolver, UnresolvedValuesBecomeZero) {
  ModelPack p = load({difference_relation()});
  // Every digit of 2 is lost against 1e16: the value is exactly 0.
  RelationSolution sol = solve_relation(p.relations[0], "d", {{"a", 1e16 + 2}, {"b", 1e16}});
  ASSERT_EQ(sol.type, RelationSolution::Type::Solved);
  EXPECT_EQ(sol.value, 0);
  EXPECT_GE(sol.uncertainty, 2);
  // With room to spare the difference is kept, with its uncertainty.
  sol = solve_relation(p.relations[0], "d", {{"a", 5}, {"b", 2}});
  ASSERT_EQ(sol.type, RelationSolution::Type::Solved);
  EXPECT_EQ(sol.value, 3);
  EXPECT_LT(sol.uncertainty, 1e-14);
}

TEST(RelationSolver, ComplexCandidatesAreDiscarded) {
  Relation r;
  r.symbols = {{"z", "number", "plain", "any", "", {}}};
  RelationForm f;
  f.form.form = FormulaExpr::Form::Complex;
  f.form.a = 1;
  f.form.b = 2e-9;  // relative imaginary part above 1e-9
  r.forms["z"].push_back(f);
  EXPECT_EQ(solve_relation(r, "z", {}).type, RelationSolution::Type::NoRealValue);
  r.forms["z"][0].form.b = 5e-10;
  FormulaExpr z;
  z.form = FormulaExpr::Form::Symbol;
  z.name = "z";
  r.residual_terms = {z};
  r.residual_bounded = {};
  // The relation z = 0 does not hold at 1, so even a real candidate is refused...
  EXPECT_EQ(solve_relation(r, "z", {}).type, RelationSolution::Type::NoRealValue);
  // ... while one that holds is taken.
  FormulaExpr one;
  one.a = -1;
  r.residual_terms.push_back(one);
  RelationSolution sol = solve_relation(r, "z", {});
  ASSERT_EQ(sol.type, RelationSolution::Type::Solved);
  EXPECT_EQ(sol.value, 1);
}

TEST(RelationSolver, Residual) {
  ModelPack p = load({difference_relation()});
  auto r = relation_residual(p.relations[0], {{"d", 3}, {"a", 5}, {"b", 2}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->first, 0);
  EXPECT_GT(r->second, 0);
  r = relation_residual(p.relations[0], {{"d", 4}, {"a", 5}, {"b", 2}});
  EXPECT_DOUBLE_EQ(r->first, 1.0 / 11);
  EXPECT_FALSE(relation_residual(p.relations[0], {{"a", 5}, {"b", 2}}));  // d unbound
  EXPECT_EQ(relation_residual(p.relations[0], {{"d", 0}, {"a", 0}, {"b", 0}}), (std::pair<double, double>(0, 0)));
}

// ---- Failure texts --------------------------------------------------------------

TEST(RelationTexts, FailureTextsByVariant) {
  std::vector<RelationSymbol> symbols = {
      {"v", "speed", "plain", "nonnegative", "", {}},
      {"m", "mass", "plain", "positive", "the mass", {}},
      {"k", "number", "plain", "any", "", {}},
  };
  KindMap kinds = {{"speed", {"speed", {}, "m/s", false}},
                   {"mass", {"mass", {}, "kg", false}},
                   {"number", {"number", {}, "1", false}}};
  GivenTexts given = {{"m", "-2 kg"}};
  using T = RelationSolution::Type;
  auto text = [&](T type, std::string name, double value = 0, std::vector<double> values = {}, double mag = 0,
                  int sign = 0) {
    RelationSolution s;
    s.type = type;
    s.name = std::move(name);
    s.value = value;
    s.values = std::move(values);
    s.magnitude = mag;
    s.sign = sign;
    return formula_failure_text(symbols, kinds, s, given);
  };
  const std::string closing = " These inputs cannot all hold at once: check each value and its unit.";
  EXPECT_EQ(text(T::GivenSignViolation, "m", -2),
            "the mass (m) must be greater than zero, but it was given as -2 kg. Check this input.");
  EXPECT_EQ(text(T::GivenSignViolation, "v", -1.23456),
            "speed (v) must be zero or more, but it was given as -1.235 m/s. Check this input.");
  EXPECT_EQ(text(T::Inadmissible, "v", 0, {-0.5, -7}),
            "with these inputs, speed (v) would come out as -0.5 m/s, which is impossible: it must be zero or more." +
                closing);
  EXPECT_EQ(text(T::Inadmissible, "v"), "");
  EXPECT_EQ(text(T::NoRealValue, "k"),
            "with these inputs, no real value of number (k) satisfies the formula (it would need, for example, the "
            "square root or logarithm of a negative number, or a division by zero)." +
                closing);
  EXPECT_EQ(text(T::Several, "k", 0, {3, 2.000001}),
            "these inputs allow 2 values of number (k): 3, 2. The formula alone cannot choose between them; use a "
            "capability or a condition that tells them apart.");
  EXPECT_EQ(text(T::Several, "k"), "");
  // Values alike to four digits are written with as many as tell them apart.
  EXPECT_EQ(text(T::Several, "v", 0, {1.00001, 1.00003}),
            "these inputs allow 2 values of speed (v): 1.00001 m/s, 1.00003 m/s. The formula alone cannot choose "
            "between them; use a capability or a condition that tells them apart.");
  EXPECT_EQ(text(T::OutOfRange, "v", 0, {}, 434.29),
            "with these inputs, speed (v) comes out at about 1e434 m/s, larger than the largest number this program "
            "can represent (about 1e308).");
  EXPECT_EQ(text(T::OutOfRange, "k", 0, {}, -400.3),
            "with these inputs, number (k) comes out at about 1e-401, smaller than the smallest number this program "
            "can represent (about 1e-308): it is effectively zero.");
  EXPECT_EQ(text(T::Cancellation, "m"),
            "with these inputs the mass (m) cannot be computed reliably: nearly equal quantities cancel in the "
            "formula and no digit of the result survives in double precision. Check each value and its unit.");
  EXPECT_EQ(text(T::ImpossibleMagnitude, "m", 0, {}, 500.5, -1),
            "with these inputs, the mass (m) would come out at about -1e500 kg, which is impossible: it must be "
            "greater than zero." +
                closing);
  EXPECT_EQ(text(T::ImpossibleMagnitude, "k", 0, {}, 500.5, 1),
            "with these inputs, number (k) would come out at about 1e500, which is impossible: it must be valid." +
                closing);
  EXPECT_EQ(text(T::NoRealValue, "missing"), "");
}

TEST(RelationTexts, ListOperations) {
  std::vector<RelationSymbol> symbols = {{"E", "energy", "plain", "any", "", {}},
                                         {"m", "mass", "plain", "any", "the mass", {}},
                                         {"q", "nokind", "plain", "any", "", {}}};
  KindMap kinds = {{"energy", {"energy", {}, "J", false}}, {"mass", {"mass", {}, "kg", false}}};
  EXPECT_EQ(describe_symbols({"m", "E", "q"}, symbols, kinds),
            (std::vector<std::string>{"m (the mass, kg)", "E (energy, J)", "q (nokind, )"}));
  EXPECT_EQ(example_assignments(symbols, "m", kinds), (std::vector<std::string>{"E='... J'", "q='... '"}));
  EXPECT_EQ(names_except({"a", "b", "a"}, std::string("a")), std::vector<std::string>{"b"});
  EXPECT_EQ(names_except({"a", "b"}, std::nullopt), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(names_with_spaces({"flat_ground_x"}), std::vector<std::string>{"flat ground x"});
  EXPECT_EQ(format_values_apart({1.0 / 3, 2e-7}), (std::vector<std::string>{"0.333333", "2e-07"}));
  EXPECT_EQ(format_values_apart({1.0000001, 1.0000003, 5}), (std::vector<std::string>{"1.0000001", "1.0000003", "5"}));
  struct Apart {
    std::vector<double> values;
    uint32_t min_digits, digits;
  } apart[] = {{{3, 2}, 4, 4},
               {{1.00001, 1.00003}, 4, 6},
               {{-1.00001, -1.00003}, 4, 6},
               {{123456.1, 123456.2}, 4, 7},
               {{0.1, std::nextafter(0.1, 1.0)}, 4, 17},
               {{}, 6, 6}};
  for (const Apart& a : apart) EXPECT_EQ(digits_apart(a.values, a.min_digits), a.digits) << a.values.size();
  EXPECT_EQ(value_with_unit_text(1234.5678, ""), "1235");
}

// ---- The relation path ----------------------------------------------------------

class RelationPath : public ::testing::Test {
 protected:
  void SetUp() override {
    model = load({kinetic_relation("nonnegative"), quadratic_relation("quad", "any"), exp_relation("grow", "any", false),
                  difference_relation(), line_relation()});
  }
  std::string answer(const std::string& request) { return solve_json(model, request); }
  ModelPack model;
};

TEST_F(RelationPath, SolvesForTheOneMissingQuantityOrTheTarget) {
  EXPECT_EQ(answer(R"({"key": "kinetic", "inputs": {"m": "2 kg", "v": "3 m/s"}})"),
            R"({"outcome":"SOLVED","message":"","value":9.0,"unit":"J","solved_for":"E","si":[["m",2.0],["v",3.0]],)"
            R"("target":"E","phrase":"kinetic energy","assumptions":["slow"],"name":"Kinetic energy",)"
            R"("equation":"E = m v^2 / 2"})");
  // Names resolve through kinds and labels; the target too.
  EXPECT_EQ(answer(R"({"key": "kinetic", "inputs": {"motion energy": "9 J", "mass": "2000 g"}, "target": "speed"})"),
            R"({"outcome":"SOLVED","message":"","value":3.0,"unit":"m/s","solved_for":"v","si":[["E",9.0],["m",2.0]],)"
            R"("target":"v","phrase":"speed","assumptions":["slow"],"name":"Kinetic energy",)"
            R"("equation":"E = m v^2 / 2"})");
}

TEST_F(RelationPath, RequestErrors) {
  struct Case {
    const char* request;
    const char* outcome;
    const char* message;
  } cases[] = {
      {R"({"key": "kinetic", "inputs": {"p": 1}})", "INVALID_INPUT",
       "'p' is not an input of kinetic. It takes: E (kinetic energy, J), m (mass, kg), v (speed, m/s)."},
      {R"({"key": "kinetic", "inputs": {"m": "2 m"}})", "INVALID_INPUT",
       "m is a mass: its unit must be like kg, not 'm'."},
      {R"({"key": "kinetic", "inputs": {"m": "heavy"}})", "INVALID_INPUT",
       "cannot read m='heavy': give a number and a unit of mass (e.g. '3 kg')."},
      {R"({"key": "kinetic", "inputs": {"E": 1}, "target": "momentum"})", "INVALID_INPUT",
       "target 'momentum' is not a quantity of kinetic. It has: E (kinetic energy, J), m (mass, kg), v (speed, m/s)."},
      {R"({"key": "kinetic", "inputs": {"E": 1}, "target": "E"})", "INVALID_INPUT",
       "E is given as an input and asked for as the target."},
      {R"({"key": "kinetic", "inputs": {"E": 1, "m": 1, "v": 1}})", "INVALID_INPUT",
       "every quantity of kinetic is given; leave out the one to compute (or pass target=)."},
      // Two missing: the target is the relation's lhs, and v is asked for.
      {R"({"key": "kinetic", "inputs": {"m": 1}})", "NEEDS_INPUT",
       "kinetic needs v (speed, m/s). Example: solve('kinetic', m='... kg', v='... m/s')."},
      // Two missing and no lhs among them: no target, both are asked for.
      {R"({"key": "kinetic", "inputs": {"E": 1}})", "NEEDS_INPUT",
       "kinetic needs m (mass, kg), v (speed, m/s). Example: solve('kinetic', m='... kg', v='... m/s')."},
      {R"({"key": "kinetic", "inputs": {}, "target": "v"})", "NEEDS_INPUT",
       "kinetic needs E (kinetic energy, J), m (mass, kg). Example: solve('kinetic', E='... J', m='... kg')."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    SolveResult r = solve(model, solve_request_from_json(*json_parse(c.request)));
    EXPECT_EQ(r.outcome, c.outcome);
    EXPECT_EQ(r.message, c.message);
    EXPECT_FALSE(r.solved_for);
    EXPECT_TRUE(r.si.empty());
  }
}

TEST_F(RelationPath, SolverFailuresAndTheirOutcomes) {
  EXPECT_EQ(answer(R"({"key": "kinetic", "inputs": {"E": "-2 J", "m": "2 kg"}})"),
            R"({"outcome":"INVALID_INPUT","message":"Kinetic energy: kinetic energy (E) must be zero or more, but it )"
            R"(was given as -2 J. Check this input.","value":null,"unit":null,"solved_for":"v",)"
            R"("si":[["E",-2.0],["m",2.0]]})");
  EXPECT_EQ(answer(R"({"key": "quad", "inputs": {"b": -5, "c": 6}})"),
            R"({"outcome":"AMBIGUOUS","message":"Quadratic: these inputs allow 2 values of number (x): 3, 2. The )"
            R"(formula alone cannot choose between them; use a capability or a condition that tells them apart.",)"
            R"("value":null,"unit":null,"solved_for":"x","si":[["b",-5.0],["c",6.0]]})");
  SolveResult r = solve(model, "grow", {{"x", InputValue::integer(1000)}}, std::nullopt);
  EXPECT_EQ(r.outcome, "OUT_OF_SCOPE");
  EXPECT_EQ(r.message,
            "Growth: with these inputs, size (y) comes out at about 1e434 m, larger than the largest number this "
            "program can represent (about 1e308).");
  r = solve(model, "quad", {{"b", InputValue::integer(1)}, {"c", InputValue::integer(1)}}, std::nullopt);
  EXPECT_EQ(r.outcome, "INVALID_INPUT");
  EXPECT_EQ(r.message.substr(0, 50), "Quadratic: with these inputs, no real value of num");
}

TEST_F(RelationPath, SeveralValuesAreWrittenApart) {
  // The roots 1.00001 and 1.00003 of x^2 - 2.00004 x + 1.0000400003.
  SolveResult r = solve(model, "quad", texts({{"b", "-2.00004"}, {"c", "1.0000400003"}}), std::nullopt);
  EXPECT_EQ(r.outcome, "AMBIGUOUS");
  EXPECT_EQ(r.message,
            "Quadratic: these inputs allow 2 values of number (x): 1.00003, 1.00001. The formula alone cannot choose "
            "between them; use a capability or a condition that tells them apart.");
}

TEST_F(RelationPath, TooFewCertainDigits) {
  SolveResult r = solve(model, "diff", texts({{"a", "1000000000001.5 m"}, {"b", "1e12 m"}}), std::nullopt);
  EXPECT_EQ(r.outcome, "OUT_OF_SCOPE");
  EXPECT_EQ(r.message,
            "Difference: with these inputs only about 3 significant digits of gap (d) are certain (nearly equal "
            "quantities cancel in the formula): gap \u2248 1.5 m. Give the inputs with more significant digits, or "
            "check that they are not almost equal by mistake.");
  EXPECT_EQ(r.solved_for, "d");
  EXPECT_EQ(r.si.size(), 2u);
  EXPECT_FALSE(r.target);
  r = solve(model, "diff", texts({{"a", "1000000000000008 m"}, {"b", "1e15 m"}}), std::nullopt);
  EXPECT_EQ(r.outcome, "OUT_OF_SCOPE");
  EXPECT_EQ(r.message,
            "Difference: with these inputs gap (d) cannot be computed reliably: nearly equal quantities cancel in "
            "the formula. Give the inputs with more significant digits, or check that they are not almost equal by "
            "mistake.");
}

// A value whose uncertainty is at least its own size keeps no certain digit:
// a zero left by total cancellation is refused like any other cancellation,
// while an exact zero stands.
TEST_F(RelationPath, TotalCancellationIsNotSolved) {
  const std::string kUnreliable =
      "Difference: with these inputs gap (d) cannot be computed reliably: nearly equal quantities cancel in the "
      "formula. Give the inputs with more significant digits, or check that they are not almost equal by mistake.";
  struct Row {
    const char* key;
    InputList inputs;
    const char* outcome;
    double value;         // SOLVED
    std::string message;  // otherwise
  } rows[] = {
      // 10000000000000002 - 1e16 is 2, but every digit of it is lost: no 0.
      {"diff", texts({{"a", "10000000000000002 m"}, {"b", "10000000000000000 m"}}), "OUT_OF_SCOPE", 0, kUnreliable},
      {"diff", texts({{"a", "1e16 m"}, {"b", "10000000000000002 m"}}), "OUT_OF_SCOPE", 0, kUnreliable},
      // Equal inputs cancel too: the zero is as uncertain as their rounding.
      {"diff", texts({{"a", "0.1 m"}, {"b", "0.1 m"}}), "OUT_OF_SCOPE", 0, kUnreliable},
      {"diff", texts({{"a", "5 m"}, {"b", "2 m"}}), "SOLVED", 3, ""},
      // A product with a zero factor is exactly zero.
      {"kinetic", texts({{"m", "2 kg"}, {"v", "0 m/s"}}), "SOLVED", 0, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.inputs[0].second.as_text());
    SolveResult r = solve(model, row.key, row.inputs, std::nullopt);
    EXPECT_EQ(r.outcome, row.outcome);
    if (r.outcome == "SOLVED") {
      EXPECT_EQ(r.value, row.value);
    } else {
      EXPECT_EQ(r.message, row.message);
      EXPECT_FALSE(r.value);
    }
  }
}

// Inputs beyond the doubles are refused before the solver sees them.
TEST_F(RelationPath, NonFiniteInputs) {
  const std::string kBeyond = " is not a finite number: this program represents numbers only up to about 1e308 in size.";
  struct Row {
    const char* request;
    std::string message;
  } rows[] = {
      {R"({"key": "kinetic", "inputs": {"m": "1e999 kg", "v": "3 m/s"}})", "m='1e999 kg'" + kBeyond},
      {R"({"key": "kinetic", "inputs": {"m": "2 kg", "v": "-1e400"}})", "v='-1e400'" + kBeyond},
      // A unit can carry a finite number beyond the range.
      {R"({"key": "diff", "inputs": {"a": "1e306 km", "b": "1 m"}})", "a='1e306 km'" + kBeyond},
      // A JSON number beyond the doubles arrives as NaN.
      {R"({"key": "quad", "inputs": {"b": 1e400, "c": 1}})", "b=nan is not a number."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.request);
    SolveResult r = solve(model, solve_request_from_json(*json_parse(row.request)));
    EXPECT_EQ(r.outcome, "INVALID_INPUT");
    EXPECT_EQ(r.message, row.message);
  }
}

TEST_F(RelationPath, DefaultsAndAssumptions) {
  EXPECT_EQ(answer(R"({"key": "line", "inputs": {"x": "1 m"}})"),
            R"({"outcome":"SOLVED","message":"","value":2.5,"unit":"m","solved_for":"y",)"
            R"("si":[["x",1.0],["k",2.0],["c",0.5]],"target":"y","phrase":"height",)"
            R"("assumptions":["straight","k is two","default c","the situation is: flat ground, calm"],)"
            R"("name":"Line","equation":"y = k x + c"})");
  // A default is never applied to the target.
  SolveResult r = solve(model, "line", texts({{"x", "1 m"}, {"y", "4 m"}}), std::string("c"));
  ASSERT_EQ(r.outcome, "SOLVED");
  EXPECT_EQ(r.value, 2.0);
  EXPECT_EQ(r.si.size(), 3u);
  // A default whose unit does not read is passed over: c is then missing.
  model.relations[4].symbols[3].default_value->unit = "furlongs";
  r = solve(model, "line", texts({{"x", "1 m"}}), std::nullopt);
  EXPECT_EQ(r.outcome, "NEEDS_INPUT");
  EXPECT_EQ(r.message, "line needs c (length, m). Example: solve('line', k='... 1', x='... m', c='... m').");
}

TEST_F(RelationPath, DefectsOfThePack) {
  // A symbol whose kind the pack lacks.
  model.relations[0].symbols[1].kind = "no_such_kind";
  SolveResult r = solve(model, "kinetic", texts({{"m", "2"}, {"v", "3 m/s"}}), std::nullopt);
  EXPECT_EQ(r.outcome, "INTERNAL_ERROR");
  EXPECT_EQ(r.message, kInternalErrorMessage);
  model.kinds.clear();
  EXPECT_EQ(solve(model, "kinetic", texts({{"v", "3"}}), std::nullopt).outcome, "INTERNAL_ERROR");

  // A relation not known to be dimensionally consistent is never SOLVED.
  ModelPack fresh = load({kinetic_relation("nonnegative")});
  fresh.relations[0].dimensions_consistent = false;
  EXPECT_EQ(solve_json(fresh, R"({"key": "kinetic", "inputs": {"m": 2, "v": 3}})"),
            R"({"outcome":"INTERNAL_ERROR","message":"","value":null,"unit":"J","solved_for":"E",)"
            R"("si":[["m",2.0],["v",3.0]],"target":"E","phrase":"kinetic energy","assumptions":["slow"],)"
            R"("name":"Kinetic energy","equation":"E = m v^2 / 2"})");
}

}  // namespace
}  // namespace ko
