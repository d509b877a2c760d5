// Formula trees (building, evaluation, Lambert W, the magnitude and sign
// analyses) and model-pack loading.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/formula.h"
#include "engine/pack.h"
#include "json/json.h"
#include "json_literal.h"

namespace ko {
namespace {

FormulaExpr F(std::string_view text) {
  auto f = formula_from_json(J(text));
  EXPECT_TRUE(f.ok()) << text << ": " << (f.ok() ? "" : f.err().msg);
  return f.ok() ? *f : FormulaExpr();
}

std::string build_error(std::string_view text) {
  auto f = formula_from_json(J(text));
  return f.ok() ? "(built)" : f.err().msg;
}

Cx eval(std::string_view text, const FormulaValues& values = {}) {
  auto v = formula_eval_complex(F(text), values);
  EXPECT_TRUE(v.ok()) << text << ": " << (v.ok() ? "" : v.err().msg);
  return v.ok() ? *v : Cx{NAN, NAN};
}

std::string eval_error(std::string_view text, const FormulaValues& values = {}) {
  auto v = formula_eval_complex(F(text), values);
  return v.ok() ? "(evaluated)" : v.err().msg;
}

// 10^400 + 1: the value overflows, its leading term does not.
const char* kHugeSum = R"({"+": [{"^": [{"n": 10}, {"n": 400}]}, {"n": 1}]})";
const char* kTwoEqualHuge = R"({"+": [{"n": 1e308}, {"n": 1e308}]})";
const char* kCancelling = R"({"+": [{"n": 1e300}, {"*": [{"n": -1}, {"n": 1e300}]}]})";

TEST(FormulaBuild, KeysAreTriedInOrder) {
  EXPECT_EQ(eval(R"({"k": "pi"})").re, 3.141592653589793);
  EXPECT_EQ(eval(R"({"k": "e"})").re, 2.718281828459045);
  FormulaExpr sym = F(R"({"k": 3, "s": "x"})");
  EXPECT_EQ(sym.form, FormulaExpr::Form::Symbol);
  EXPECT_EQ(sym.name, "x");
  FormulaExpr num = F(R"({"n": 1, "s": "x"})");
  EXPECT_EQ(num.form, FormulaExpr::Form::Number);
  EXPECT_EQ(num.a, 1.0);
  EXPECT_EQ(F(R"({"q": 5, "s": "y"})").name, "y");  // a non-array "q" is passed over
  EXPECT_EQ(eval(R"({"^": [{"n": 1}, {"n": 2}, {"n": 3}]})").re, 8.0);
  EXPECT_EQ(eval(R"({"q": [1, 4, 9]})").re, 0.25);
  EXPECT_EQ(eval(R"({"q": ["a", null]})").re, 0.0);  // defaults p = 0, q = 1
  Cx c = eval(R"({"c": [1.5, "x"]})");
  EXPECT_EQ(c.re, 1.5);
  EXPECT_EQ(c.im, 0.0);
  EXPECT_EQ(eval(R"({"+": []})").re, 0.0);
  EXPECT_EQ(eval(R"({"*": []})").re, 1.0);
}

TEST(FormulaBuild, Errors) {
  struct Case {
    const char* node;
    const char* msg;
  } cases[] = {
      {"[1]", "an expression node must be an object"},
      {R"({"n": "1"})", "bad number"},
      {R"({"n": 1e400})", "bad number"},
      {R"({"k": "tau"})", "unknown constant tau"},
      {R"({"c": 1})", "bad complex"},
      {R"({"c": [1]})", "bad complex"},
      {R"({"q": [1]})", "bad ratio"},
      {R"({"s": 1})", "bad symbol"},
      {R"({"+": {"n": 1}})", "bad list"},
      {R"({"*": [{"n": 1}, 2]})", "an expression node must be an object"},
      {R"({"^": [{"n": 2}]})", "bad power"},
      {R"({"^": 2})", "bad list"},
      {R"({"f": "sqrt", "a": [{"n": 1}]})", "unsupported function sqrt"},
      {R"({"f": 1, "a": [{"n": 1}]})", "unsupported function "},
      {R"({"f": "sin", "a": {"n": 1}})", "bad list"},
      {R"({"f": "sin"})", "unknown expression node"},
      {R"({"x": 1})", "unknown expression node"},
      {R"({"f": "LambertW", "a": []})", "bad LambertW arguments"},
      {R"({"f": "LambertW", "a": [{"n": 1}, {"n": 0}, {"n": 0}]})", "bad LambertW arguments"},
      {R"({"f": "LambertW", "a": {"n": 1}})", "bad LambertW arguments"},
      {R"({"f": "LambertW", "a": [{"n": 1}, 5]})", "bad LambertW branch"},
      {R"({"f": "LambertW", "a": [{"n": 1}, {"n": "0"}]})", "bad LambertW branch"},
      {R"({"f": "LambertW", "a": [{"n": 1}, {"n": 2}]})", "unsupported LambertW branch 2"},
      {R"({"f": "LambertW", "a": [{"n": 1}, {"n": 0.5}]})", "unsupported LambertW branch 0.5"},
      {R"({"f": "LambertW", "a": [{"n": 1}, {"n": -1e20}]})", "unsupported LambertW branch -100000000000000000000"},
  };
  for (const auto& c : cases) EXPECT_EQ(build_error(c.node), c.msg) << c.node;
}

TEST(FormulaEval, ComplexRules) {
  FormulaValues x{{"x", 2.0}};
  EXPECT_EQ(eval(R"({"+": [{"s": "x"}, {"n": 1}]})", x).re, 3.0);
  EXPECT_EQ(eval_error(R"({"s": "y"})", x), "no value for y");
  // (-8)^(1/3) is the principal complex root; real bases >= 0 take cbrt.
  Cx root = eval(R"({"^": [{"n": -8}, {"q": [1, 3]}]})");
  EXPECT_NEAR(root.re, 1.0, 1e-15);
  EXPECT_NEAR(root.im, 1.7320508075688772, 1e-15);
  EXPECT_EQ(eval(R"({"^": [{"n": 8}, {"q": [1, 3]}]})").re, 2.0);
  EXPECT_EQ(eval(R"({"^": [{"n": 8}, {"q": [-1, 3]}]})").re, 0.5);
  EXPECT_EQ(eval(R"({"^": [{"n": 0}, {"n": -1}]})").re, INFINITY);
  EXPECT_TRUE(std::isnan(eval(R"({"^": [{"n": 0}, {"c": [-1, 1]}]})").re));
  Cx sq = eval(R"({"^": [{"n": -4}, {"n": 0.5}]})");
  EXPECT_NEAR(sq.re, 0.0, 1e-15);
  EXPECT_DOUBLE_EQ(sq.im, 2.0);
  Cx i2 = eval(R"({"*": [{"c": [0, 1]}, {"c": [0, 1]}]})");
  EXPECT_EQ(i2.re, -1.0);
  EXPECT_EQ(i2.im, 0.0);
  // sinh, cosh, tanh read only the real part.
  Cx sh = eval(R"({"f": "sinh", "a": [{"c": [1.5, 7]}]})");
  EXPECT_EQ(sh.re, std::sinh(1.5));
  EXPECT_EQ(sh.im, 0.0);
  EXPECT_EQ(eval_error(R"({"f": "atan", "a": [{"c": [1, 1]}]})"), "complex atan");
  EXPECT_EQ(eval(R"({"f": "atan", "a": [{"n": 1}]})").re, std::atan(1.0));
  Cx as = eval(R"({"f": "asin", "a": [{"n": 2}]})");
  EXPECT_NEAR(as.re, 1.5707963267948966, 1e-15);
  EXPECT_NEAR(as.im, -1.3169578969248166, 1e-15);
  Cx lg = eval(R"({"f": "log", "a": [{"n": -1}]})");
  EXPECT_EQ(lg.re, 0.0);
  EXPECT_EQ(lg.im, 3.141592653589793);
  // log of a power keeps the value of powers that overflow.
  EXPECT_DOUBLE_EQ(eval(R"({"f": "log", "a": [{"^": [{"n": 10}, {"n": 400}]}]})").re, 921.0340371976183);
  EXPECT_EQ(eval(R"({"f": "log1p", "a": [{"n": 1e-20}]})").re, 1e-20);
  EXPECT_EQ(eval(R"({"f": "expm1", "a": [{"n": 1e-20}]})").re, 1e-20);
  EXPECT_EQ(eval(R"({"f": "Abs", "a": [{"c": [3, -4]}]})").re, 5.0);
  EXPECT_DOUBLE_EQ(eval(R"({"f": "tan", "a": [{"n": 0.5}]})").re, std::tan(0.5));
  // Further arguments are kept but never evaluated.
  EXPECT_EQ(eval(R"({"f": "exp", "a": [{"n": 0}, {"s": "unbound"}]})").re, 1.0);
}

TEST(FormulaEval, FunctionWithoutArgumentIsAnError) {
  FormulaExpr sin_none = F(R"({"f": "sin", "a": []})");
  auto v = formula_eval_complex(sin_none, {});
  ASSERT_FALSE(v.ok());
  EXPECT_EQ(v.err().msg, "sin has no argument");
  EXPECT_FALSE(formula_eval(sin_none, {}).ok());
  EXPECT_FALSE(formula_magnitude(sin_none, {}).has_value());
  EXPECT_FALSE(formula_resolved(sin_none, {}));
  EXPECT_FALSE(formula_magnitude(F(R"({"f": "exp", "a": []})"), {}).has_value());
}

TEST(FormulaEval, LambertW) {
  EXPECT_EQ(*lambert_w(-0.36787944117144233, false), -1.0);
  EXPECT_EQ(*lambert_w(-0.36787944117144233, true), -1.0);
  EXPECT_NEAR(*lambert_w(1, false), 0.5671432904097838, 1e-15);
  EXPECT_EQ(*lambert_w(0, false), 0.0);
  EXPECT_EQ(*lambert_w(INFINITY, false), INFINITY);
  for (double x : {-0.3, -0.1, -1e-5, 1e-8, 0.5, 2.9, 3.5, 10.0, 1e6, 1e300}) {
    double w = *lambert_w(x, false);
    EXPECT_NEAR(w * std::exp(w), x, std::fabs(x) * 1e-14) << x;
    EXPECT_GE(w, -1.0);
  }
  for (double x : {-0.36, -0.3, -0.1, -1e-5, -1e-300}) {
    double w = *lambert_w(x, true);
    EXPECT_NEAR(w * std::exp(w), x, std::fabs(x) * 1e-13) << x;
    EXPECT_LE(w, -1.0);
  }
  EXPECT_EQ(lambert_w(-0.5, false).err().msg, "LambertW below -1/e has no real value");
  EXPECT_EQ(lambert_w(NAN, false).err().msg, "LambertW of NaN");
  EXPECT_EQ(lambert_w(0.0, true).err().msg, "the lower branch of LambertW is real only for -1/e <= x < 0");
  EXPECT_EQ(eval_error(R"({"f": "LambertW", "a": [{"n": 1}, {"n": -1}]})"),
            "the lower branch of LambertW is real only for -1/e <= x < 0");
  EXPECT_EQ(eval_error(R"({"f": "LambertW", "a": [{"c": [1, 1]}]})"), "LambertW of a complex number");
  EXPECT_NEAR(eval(R"({"f": "LambertW", "a": [{"n": 1}, {"n": 0}]})").re, 0.5671432904097838, 1e-15);
}

TEST(FormulaAnalysis, MagnitudeAndSignBeyondTheDoubleRange) {
  FormulaExpr huge = F(kHugeSum);
  EXPECT_EQ(formula_eval_complex(huge, {})->re, INFINITY);
  EXPECT_EQ(formula_magnitude(huge, {}), 400.0);
  EXPECT_EQ(formula_sign(huge, {}), 1);
  EXPECT_TRUE(formula_resolved(huge, {}));
  EXPECT_FALSE(formula_value_resolved(huge, {}));
  EXPECT_FALSE(formula_log10_magnitude(huge, {}).has_value());

  FormulaExpr two = F(kTwoEqualHuge);
  EXPECT_FALSE(formula_magnitude(two, {}).has_value());
  FormulaExpr cancel = F(kCancelling);
  EXPECT_FALSE(formula_magnitude(cancel, {}).has_value());
  EXPECT_FALSE(formula_sign(cancel, {}).has_value());

  // -(10^400) + 1: the sign of the dominant term.
  FormulaExpr negative = F(R"({"+": [{"*": [{"n": -1}, {"^": [{"n": 10}, {"n": 400}]}]}, {"n": 1}]})");
  EXPECT_EQ(formula_sign(negative, {}), -1);
  EXPECT_EQ(formula_magnitude(negative, {}), 400.0);
  EXPECT_DOUBLE_EQ(*formula_magnitude(F(R"({"*": [{"n": 2}, {"^": [{"n": 10}, {"n": 400}]}]})"), {}),
                   400.30102999566395);
  FormulaExpr e1000 = F(R"({"f": "exp", "a": [{"n": 1000}]})");
  EXPECT_DOUBLE_EQ(*formula_magnitude(e1000, {}), 434.2944819032518);
  EXPECT_EQ(formula_sign(e1000, {}), 1);
  EXPECT_TRUE(formula_resolved(e1000, {}));
  EXPECT_EQ(formula_sign(F(R"({"^": [{"n": -10}, {"n": 401}]})"), {}), -1);
  EXPECT_EQ(formula_sign(F(R"({"^": [{"n": -10}, {"n": 400}]})"), {}), 1);
  EXPECT_FALSE(formula_sign(F(R"({"^": [{"n": -10}, {"n": 0.5}]})"), {}).has_value());
  EXPECT_EQ(formula_sign(F(R"({"*": []})"), {}), 1);
  EXPECT_EQ(formula_magnitude(F(R"({"*": []})"), {}), 0.0);
  EXPECT_EQ(formula_sign(F(R"({"n": -3})"), {}), -1);
  EXPECT_FALSE(formula_sign(F(R"({"n": 0})"), {}).has_value());
  // 10^-400 underflows to 0 yet has a magnitude.
  EXPECT_EQ(formula_magnitude(F(R"({"^": [{"n": 10}, {"n": -400}]})"), {}), -400.0);
}

TEST(FormulaAnalysis, ErrorBounds) {
  // 0.1 + 0.2 - 0.3 is zero within its error bound: its negative power has
  // an infinite bound and is not resolved.
  FormulaExpr tiny = F(R"({"+": [{"n": 0.1}, {"n": 0.2}, {"n": -0.3}]})");
  auto t = formula_eval(tiny, {});
  ASSERT_TRUE(t.ok());
  EXPECT_GT(t->err, std::fabs(t->re));
  FormulaExpr inv = F(R"({"^": [{"+": [{"n": 0.1}, {"n": 0.2}, {"n": -0.3}]}, {"n": -1}]})");
  EXPECT_EQ(formula_eval(inv, {})->err, INFINITY);
  EXPECT_FALSE(formula_value_resolved(inv, {}));

  FormulaValues x{{"x", 3.0}};
  auto v = formula_eval(F(R"({"*": [{"n": 2}, {"s": "x"}]})"), x);
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v->re, 6.0);
  EXPECT_NEAR(v->err, 6.0 * 3 * 2.220446049250313e-16, 1e-30);
  EXPECT_TRUE(formula_value_resolved(F(R"({"f": "log", "a": [{"s": "x"}]})"), x));
  // A product with a zero factor takes the absolute term.
  auto z = formula_eval(F(R"({"*": [{"n": 0}, {"n": 5}]})"), {});
  EXPECT_EQ(z->re, 0.0);
  EXPECT_EQ(z->err, 0.0);
  EXPECT_EQ(formula_eval(F(R"({"*": []})"), {})->err, 2.220446049250313e-16);
}

TEST(FormulaAnalysis, SumAtAndLog1p) {
  std::vector<FormulaExpr> trees{F(R"({"s": "x"})"), F(R"({"*": [{"n": 2}, {"s": "x"}]})")};
  FormulaValues values{{"x", 100.0}, {"y", 1.0}};
  auto s = formula_sum_at(trees, values, "x", 3.0);
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->first, 9.0);
  EXPECT_GT(s->second, 0.0);
  EXPECT_EQ(values.at("x"), 100.0);  // the caller's map is untouched
  EXPECT_EQ(formula_sum_at({}, values, "x", 1.0), std::make_pair(0.0, 0.0));
  EXPECT_FALSE(formula_sum_at({F(R"({"s": "z"})")}, values, "x", 1.0).has_value());
  EXPECT_FALSE(formula_sum_at({F(R"({"c": [0, 1]})")}, values, "x", 1.0).has_value());

  EXPECT_TRUE(formula_has_log1p(F(R"({"+": [{"n": 1}, {"f": "log1p", "a": [{"s": "x"}]}]})")));
  EXPECT_FALSE(formula_has_log1p(F(R"({"f": "log", "a": [{"s": "x"}]})")));
}

// ---- Model pack -----------------------------------------------------------------

const char* kFullPack = R"PACK({
  "distribution": "test-dist", "model": "test", "version": "0.1",
  "kinds": {
    "number": {"dim": ["0","0","0","0","0","0","0","0"], "unit": "1"},
    "length": {"dim": ["0", "1"], "unit": "m"},
    "speed": {"dim": ["0", "1", "-1", "0", "0", "0", "0", "0", "junk"], "unit": "m/s", "difference": true},
    "numeric": {"dim": [1, 0], "unit": "x", "difference": "yes"},
    "half": {"dim": ["1/2", "-0.5"]},
    "odd": 5
  },
  "relations": [{
    "key": "ohm", "name": "Ohm's law", "equation": "V = I R", "lhs": "V",
    "order": ["V", "I", "R"],
    "symbols": {
      "V": {"kind": "voltage", "role": "", "desc": "voltage", "default": {"value": " 2.5 ", "unit": "V", "assumption": "", "unless": ["I", 3]}},
      "I": {"kind": "current", "role": "given", "sign": "positive", "default": {"value": 1e999}},
      "R": {"kind": "resistance", "default": "not an object"},
      "unused": {"kind": "x", "default": {"value": true}}
    },
    "assumptions": ["linear"], "requires": ["R"], "excludes": [], "family": "circuits", "examples": ["V=1"],
    "forms": {
      "V": [{"form": {"*": [{"s": "I"}, {"s": "R"}]}, "terms": [], "bounded_terms": [{"s": "I"}],
             "alt": {"n": 1}, "variants": [{"s": "R"}]}],
      "I": [{"form": {"s": "V"}, "terms": [], "bounded_terms": [], "alt": 3, "variants": 4}]
    },
    "dimensions_consistent": true,
    "residual_terms": [{"s": "V"}], "residual_bounded": []
  }],
  "procedures": [{
    "key": "area", "name": "Area", "method": "w times h", "primary": "A",
    "inputs": [
      {"symbol": "w", "kind": "length", "meaning": "width", "type": "number", "min": 1, "max": 0.5},
      {"symbol": "h", "kind": "length", "meaning": "height", "required": false, "min": 2.0, "max": 1e3},
      {"symbol": "n", "required": "yes", "min": 1e400, "max": "3", "min_length": 3, "max_length": 3.0},
      {"symbol": "m", "type": "choice", "choices": ["a", 1, "b"], "min": -0, "min_length": -1, "max_length": 18446744073709551615},
      "not an object"
    ],
    "outputs": [{"symbol": "A", "kind": "area", "meaning": "the area", "expr": {"*": [{"s": "w"}, {"s": "h"}]}},
                {"symbol": "B", "expr": null}, {"symbol": "C"}],
    "conditions": [{"text": "w > 0", "diff": {"s": "w"}, "op": ">"}],
    "equations": [{"lhs": {"s": "A"}, "rhs": {"*": [{"s": "w"}, {"s": "h"}]}}],
    "assumptions": ["flat"], "structured_example": "solve('area', w=1, h=2)", "topic": "geometry",
    "keywords": ["area"], "templates": ["Area of {w} by {h}"], "questions": ["What is the area?"], "native": false
  }, {"key": "area", "name": "second", "native": true}, 7],
  "labels": {"speed_of": ["speed", "given"], "odd": ["a", 1], "one": ["x"], "text": "y"},
  "terms": {"context": []},
  "forms": [{"q": "What?", "outcome": "SOLVED"}, 3],
  "skipped": {"anything": [1, 2]}
})PACK";

TEST(PackLoad, ReadsEveryRecordKind) {
  auto loaded = pack_load(kFullPack);
  ASSERT_TRUE(loaded.ok()) << loaded.err().msg;
  const ModelPack& p = *loaded;
  EXPECT_EQ(p.model, "test");
  EXPECT_EQ(p.distribution, "test-dist");
  EXPECT_EQ(p.version, "0.1");
  EXPECT_FALSE(p.native_run);

  ASSERT_EQ(p.kinds.size(), 6u);
  const pack::Kind& speed = p.kinds.at("speed");
  EXPECT_EQ(speed.name, "speed");
  EXPECT_EQ(speed.dim[1], (Ratio{1, 1}));
  EXPECT_EQ(speed.dim[2], (Ratio{-1, 1}));
  EXPECT_TRUE(speed.difference);
  EXPECT_EQ(speed.unit, "m/s");
  EXPECT_EQ(p.kinds.at("length").dim[1], (Ratio{1, 1}));
  EXPECT_EQ(p.kinds.at("length").dim[7], (Ratio{0, 1}));
  const pack::Kind& numeric = p.kinds.at("numeric");  // numbers are not dimension texts
  for (const Ratio& r : numeric.dim) EXPECT_EQ(r, (Ratio{0, 1}));
  EXPECT_FALSE(numeric.difference);
  EXPECT_EQ(p.kinds.at("half").dim[0], (Ratio{1, 2}));
  EXPECT_EQ(p.kinds.at("half").dim[1], (Ratio{-1, 2}));
  EXPECT_EQ(p.kinds.at("odd").unit, "");

  ASSERT_EQ(p.relations.size(), 1u);
  const Relation& r = p.relations[0];
  EXPECT_EQ(r.key, "ohm");
  EXPECT_EQ(r.name, "Ohm's law");
  EXPECT_EQ(r.equation, "V = I R");
  EXPECT_EQ(r.lhs, "V");
  ASSERT_EQ(r.symbols.size(), 3u);
  EXPECT_EQ(r.symbols[0].name, "V");
  EXPECT_EQ(r.symbols[0].role, "plain");
  EXPECT_EQ(r.symbols[0].sign, "any");
  ASSERT_TRUE(r.symbols[0].default_value.has_value());
  EXPECT_EQ(r.symbols[0].default_value->value, 2.5);
  EXPECT_EQ(r.symbols[0].default_value->unit, "V");
  EXPECT_EQ(r.symbols[0].default_value->assumption, std::optional<std::string>(""));
  EXPECT_EQ(r.symbols[0].default_value->unless, std::vector<std::string>{"I"});
  EXPECT_EQ(r.symbols[1].role, "given");
  EXPECT_EQ(r.symbols[1].sign, "positive");
  EXPECT_EQ(r.symbols[1].default_value->value, 0.0);  // 1e999 is not finite
  EXPECT_FALSE(r.symbols[1].default_value->assumption.has_value());
  EXPECT_FALSE(r.symbols[2].default_value.has_value());
  EXPECT_EQ(r.assumptions, std::vector<std::string>{"linear"});
  EXPECT_EQ(r.requires_, std::vector<std::string>{"R"});
  EXPECT_EQ(r.family, "circuits");
  EXPECT_EQ(r.examples, std::vector<std::string>{"V=1"});
  EXPECT_TRUE(r.dimensions_consistent);
  EXPECT_EQ(r.residual_terms.size(), 1u);
  EXPECT_TRUE(r.residual_bounded.empty());
  ASSERT_EQ(r.forms.size(), 2u);
  const RelationForm& fv = r.forms.at("V")[0];
  ASSERT_TRUE(fv.alt.has_value());
  EXPECT_EQ(fv.variants.size(), 1u);
  EXPECT_EQ(fv.bounded_terms.size(), 1u);
  EXPECT_EQ(formula_eval_complex(fv.form, {{"I", 2}, {"R", 3}})->re, 6.0);
  const RelationForm& fi = r.forms.at("I")[0];
  EXPECT_FALSE(fi.alt.has_value());
  EXPECT_TRUE(fi.variants.empty());

  ASSERT_EQ(p.procedures.size(), 3u);
  const Procedure& a = p.procedures[0];
  EXPECT_EQ(a.key, "area");
  EXPECT_EQ(a.method, "w times h");
  EXPECT_EQ(a.primary, "A");
  EXPECT_FALSE(a.native);
  ASSERT_EQ(a.inputs.size(), 5u);
  EXPECT_EQ(a.inputs[0].min->text, "1");
  EXPECT_EQ(a.inputs[0].min->value, 1.0);
  EXPECT_EQ(a.inputs[0].max->text, "0.5");
  EXPECT_TRUE(a.inputs[0].required);
  EXPECT_FALSE(a.inputs[1].required);
  EXPECT_EQ(a.inputs[1].min->text, "2.0");
  EXPECT_EQ(a.inputs[1].max->text, "1000.0");
  EXPECT_TRUE(a.inputs[2].required);
  EXPECT_FALSE(a.inputs[2].min.has_value());
  EXPECT_FALSE(a.inputs[2].max.has_value());
  EXPECT_EQ(a.inputs[2].min_length, std::optional<uint64_t>(3));
  EXPECT_FALSE(a.inputs[2].max_length.has_value());
  EXPECT_EQ(a.inputs[3].choices, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(a.inputs[3].min->text, "0");
  EXPECT_FALSE(a.inputs[3].min_length.has_value());
  EXPECT_EQ(a.inputs[3].max_length, std::optional<uint64_t>(UINT64_MAX));
  EXPECT_EQ(a.inputs[4].symbol, "");
  EXPECT_TRUE(a.inputs[4].required);
  ASSERT_EQ(a.outputs.size(), 3u);
  EXPECT_TRUE(a.outputs[0].expr.has_value());
  EXPECT_FALSE(a.outputs[1].expr.has_value());
  EXPECT_FALSE(a.outputs[2].expr.has_value());
  ASSERT_EQ(a.conditions.size(), 1u);
  EXPECT_EQ(a.conditions[0].op, ">");
  EXPECT_EQ(a.equations.size(), 1u);
  EXPECT_EQ(a.structured_example, "solve('area', w=1, h=2)");
  EXPECT_EQ(a.topic, "geometry");
  EXPECT_EQ(a.templates.size(), 1u);
  EXPECT_EQ(a.questions.size(), 1u);
  EXPECT_EQ(p.procedures[2].key, "");  // a non-object record reads as empty
  EXPECT_EQ(find_procedure(p.procedures, "area"), &p.procedures[0]);
  EXPECT_EQ(find_procedure(p.procedures, "are"), nullptr);

  EXPECT_EQ(p.labels.size(), 2u);
  EXPECT_EQ(p.labels.at("speed_of"), std::make_pair(std::string("speed"), std::string("given")));
  EXPECT_EQ(p.labels.at("odd"), std::make_pair(std::string("a"), std::string()));
  EXPECT_EQ(json_write(p.terms), "{\"context\":[]}");
  EXPECT_EQ(p.forms.size(), 2u);
}

TEST(PackLoad, MinimalPackAndDefaults) {
  auto p = pack_load(R"({"kinds": {}, "relations": [], "procedures": {"x": 1}, "labels": [1], "forms": {}})");
  ASSERT_TRUE(p.ok()) << p.err().msg;
  EXPECT_TRUE(p->procedures.empty());
  EXPECT_TRUE(p->labels.empty());
  EXPECT_TRUE(p->forms.empty());
  EXPECT_TRUE(p->terms.is_null());
  EXPECT_EQ(p->model, "");
}

TEST(PackLoad, Errors) {
  // A relation with its required members, into which each case splices a fault.
  auto relation = [](std::string extra_symbols, std::string forms, std::string tail) {
    return R"({"kinds": {}, "relations": [{"key": "rk", "order": ["a"], "symbols": {"a": {)" + extra_symbols +
           R"(}}, "forms": )" + forms + tail + "}]}";
  };
  const std::string good_forms = R"({"a": [{"form": {"s": "a"}, "terms": [], "bounded_terms": []}]})";
  const std::string good_tail = R"(, "residual_terms": [], "residual_bounded": [])";
  ASSERT_TRUE(pack_load(relation("", good_forms, good_tail)).ok());

  struct Case {
    std::string text;
    const char* msg;
  } cases[] = {
      {"{\"kinds\": {}, \n \"relations\": [] x}", "expected ',' or '}' at line 2 column 18"},
      {"", "unexpected end of text, expected a value at line 1 column 1"},
      {"{\"kinds\": {}, \"relations\": []} 1", "trailing characters after the value at line 1 column 32"},
      {"[]", "no kinds"},
      {R"({"relations": []})", "no kinds"},
      {R"({"kinds": [], "relations": []})", "no kinds"},
      {R"({"kinds": {"len": {"dim": ["0", "x"]}}, "relations": []})", "bad dimension of len"},
      {R"({"kinds": {"len": {"dim": ["1", "2", "3", "4", "5", "6", "7", "1/0"]}}, "relations": []})",
       "bad dimension of len"},
      {R"({"kinds": {}, "procedures": []})", "no relations"},
      {R"({"kinds": {}, "relations": {}})", "no relations"},
      {R"({"kinds": {}, "relations": [{"key": "k"}]})", "no symbols"},
      {R"({"kinds": {}, "relations": [7]})", "no symbols"},
      {relation(R"("default": {"value": true})", good_forms, good_tail), "rk: bad default"},
      {relation(R"("default": {})", good_forms, good_tail), "rk: bad default"},
      {relation(R"("default": {"value": "2,5"})", good_forms, good_tail), "invalid float literal"},
      {relation(R"("default": {"value": "  "})", good_forms, good_tail), "cannot parse float from empty string"},
      {relation("", "[]", good_tail), "no forms"},
      {relation("", R"({"a": {}})", good_tail), "bad forms"},
      {relation("", R"({"a": [{"form": {"s": "a"}, "bounded_terms": []}]})", good_tail), "expected a list"},
      {relation("", R"({"a": [{"form": {"s": "a"}, "terms": []}]})", good_tail), "expected a list"},
      {relation("", R"({"a": [{"terms": [], "bounded_terms": []}]})", good_tail),
       "an expression node must be an object"},
      {relation("", R"({"a": [7]})", good_tail), "an expression node must be an object"},
      {relation("", R"({"a": [{"form": {"s": "a"}, "terms": [{"k": "tau"}], "bounded_terms": []}]})", good_tail),
       "unknown constant tau"},
      {relation("", R"({"a": [{"alt": {"x": 1}, "form": {"s": "a"}, "terms": [], "bounded_terms": []}]})", good_tail),
       "unknown expression node"},
      {relation("", good_forms, R"(, "residual_bounded": [])"), "expected a list"},
      {relation("", good_forms, R"(, "residual_terms": [], "residual_bounded": 1)"), "expected a list"},
      {R"({"kinds": {}, "relations": [{"key": "rk", "order": ["a", "b"], "symbols": {"a": {}}, "forms": {}}]})",
       "rk: no symbol b"},
      {R"({"kinds": {}, "relations": [], "procedures": [{"outputs": [{"expr": "x"}]}]})",
       "an expression node must be an object"},
      {R"({"kinds": {}, "relations": [], "procedures": [{"conditions": [{"text": "t"}]}]})",
       "an expression node must be an object"},
      {R"({"kinds": {}, "relations": [], "procedures": [{"equations": [{"lhs": {"n": 1}, "rhs": {"n": "1"}}]}]})",
       "bad number"},
  };
  for (const auto& c : cases) {
    auto p = pack_load(c.text);
    EXPECT_FALSE(p.ok()) << c.text;
    if (!p.ok()) {
      EXPECT_EQ(p.err().msg, c.msg) << c.text;
    }
  }
}

TEST(PackLoad, NativeRunHook) {
  auto p = pack_load(R"({"kinds": {}, "relations": []})");
  ASSERT_TRUE(p.ok());
  ModelPack pack = std::move(p).value();
  pack.native_run = [](std::string_view key, const TypedInputMap& inputs) {
    if (key != "double") return NativeOutcome::refusal("unknown");
    double x = std::get<double>(inputs.at("x").v);
    return NativeOutcome::computed({{"y", JsonValue::number(2 * x)}}, 0.0);
  };
  TypedInputMap in{{"x", TypedInput::number(1.5)}};
  NativeOutcome out = pack.native_run("double", in);
  EXPECT_EQ(out.type, NativeOutcome::Type::Computed);
  EXPECT_EQ(json_write(out.values[0].second), "3.0");
  EXPECT_EQ(pack.native_run("other", in).message, "unknown");
}

}  // namespace
}  // namespace ko
