// Formula trees of a model pack: built from JSON nodes, evaluated in double
// precision over the complex numbers (optionally with a bound on the rounding
// error), and the analyses a numeric solver needs to trust a value: its order
// of magnitude and its sign, also beyond the range of doubles.
//
// Errors are Value errors whose text is the message.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "json/json.h"
#include "py/result.h"

namespace ko {

enum class FormulaFunc : uint8_t {
  Sin, Cos, Tan, Asin, Acos, Atan, Exp, Expm1, Log, Log1p, Abs, Sinh, Cosh, Tanh,
  LambertW,       // principal branch
  LambertWLower,  // branch -1
};

struct FormulaExpr {
  enum class Form : uint8_t { Number, Ratio, Complex, Symbol, Sum, Product, Power, Function };

  Form form = Form::Number;
  FormulaFunc func = FormulaFunc::Sin;  // Function
  double a = 0;  // Number: the value; Ratio: p; Complex: re
  double b = 0;  // Ratio: q; Complex: im
  std::string name;  // Symbol
  // Sum terms, Product factors, Power {base, exponent}, Function arguments
  // (only the first is evaluated).
  std::vector<FormulaExpr> children;
};

// Symbol values, looked up by the exact name.
using FormulaValues = std::unordered_map<std::string, double>;

struct Cx {
  double re = 0;
  double im = 0;
};

// A value with a bound on the accumulated rounding error of its modulus;
// err may be +infinity.
struct BoundedCx {
  double re = 0;
  double im = 0;
  double err = 0;
};

Result<FormulaExpr> formula_from_json(const JsonValue& node);
// An array becomes the list of its elements' trees; anything else is "bad list".
Result<std::vector<FormulaExpr>> formula_list_from_json(const JsonValue& value);

Result<Cx> formula_eval_complex(const FormulaExpr& e, const FormulaValues& values);
Result<BoundedCx> formula_eval(const FormulaExpr& e, const FormulaValues& values);

// The real Lambert W function on the principal or the lower (-1) branch.
Result<double> lambert_w(double x, bool lower);

// The bounded value is finite and its error at most half its modulus.
bool formula_value_resolved(const FormulaExpr& e, const FormulaValues& values);
// The value's decimal digits can be trusted, judged node by node so that
// values beyond the double range (10^400 + 1) can still be resolved.
bool formula_resolved(const FormulaExpr& e, const FormulaValues& values);
// log10 of the modulus of a finite non-zero value.
std::optional<double> formula_log10_magnitude(const FormulaExpr& e, const FormulaValues& values);
// The decimal order of magnitude, also where the value itself overflows or
// underflows.
std::optional<double> formula_magnitude(const FormulaExpr& e, const FormulaValues& values);
// +1 or -1 when the sign of the real value is known.
std::optional<int> formula_sign(const FormulaExpr& e, const FormulaValues& values);
bool formula_has_log1p(const FormulaExpr& e);
// With `name` bound to x: the sum of the real values of the trees and the sum
// of their error bounds; nothing when one is not a finite real.
std::optional<std::pair<double, double>> formula_sum_at(const std::vector<FormulaExpr>& trees,
                                                        const FormulaValues& values, const std::string& name,
                                                        double x);

}  // namespace ko
