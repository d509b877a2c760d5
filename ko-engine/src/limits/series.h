// Asymptotic expansions in a small positive parameter t that tends to 0 from
// above, and their exact arithmetic.
//
// The limit engine replaces its variable by a + t, a - t, 1/t or -1/t, turns
// the expression into a Series and reads the limit off its leading term. A
// Series is either a truncated sum of c*t^e with exact rational exponents (an
// Expansion) or one of three markers for behaviour no power of t describes:
// ExpSmall (like exp(-1/t)), ExpLarge with a sign (like exp(1/t)) and
// Oscillating (like sin(1/t)). Whatever the engine cannot model ends in a
// NotModelled that names the reason; it is a value, and the first one met
// ends the whole expansion.
//
// The truncation rules fix every result: a product keeps 8 units of exponent
// past its leading term, and a composition with a power series forms at most
// 65 powers of its argument. Symbolic coefficients are decided numerically in
// doubles with a dead band: a magnitude at most 1e-25 is refused, never taken
// as zero.
#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "sym/expr.h"

namespace ko::limits {

// ---- The engine's error ------------------------------------------------------------

// Why an expansion is not modelled: one of the fixed reason texts below.
struct NotModelled {
  const char* reason;
  // NotModelled("reason"), the form the limit messages quote.
  std::string debug() const;
};

namespace nm {
inline constexpr const char* kCoefNotNumber = "a coefficient is not a number";
inline constexpr const char* kCoefUndecidable = "a coefficient is not decidably zero or nonzero";
inline constexpr const char* kLargeOppositeSigns = "exponentially large terms of opposite sign";
inline constexpr const char* kExpOfVanishingOrder = "an exponent known only to a non-positive order";
inline constexpr const char* kExpOfExpLarge = "an exponential of an exponentially large value";
inline constexpr const char* kAbsOfVanishing = "Abs of a vanishing value";
inline constexpr const char* kArgOfVanishingOrder = "an argument known only to a non-positive order";
inline constexpr const char* kFuncOfGrowing = "this function of a growing argument";
inline constexpr const char* kFuncOfExpLarge = "this function of an exponentially large argument";
inline constexpr const char* kFuncOfOscillating = "a function of an oscillating value";
inline constexpr const char* kLogOfPower = "a logarithm of a power of t";
inline constexpr const char* kLogOfNonPositive = "a logarithm of a non-positive value";
inline constexpr const char* kLogOfExpLarge = "a logarithm of an exponentially large value";
inline constexpr const char* kLogOfThis = "a logarithm of this value";
inline constexpr const char* kExpLargeTimesVanishing = "an exponentially large factor times a vanishing series";
inline constexpr const char* kExpLargeTimesExpSmall = "exponentially large times exponentially small";
inline constexpr const char* kNegPowerOfVanishing = "a negative power of a vanishing series";
inline constexpr const char* kNegPowerOfExpSmall = "a negative power of an exponentially small value";
inline constexpr const char* kFracPowerOfLargeNegative = "a fractional power of a large negative value";
inline constexpr const char* kPowerOfOscillating = "a power of an oscillating value";
inline constexpr const char* kUndefinedValue = "an undefined value";
inline constexpr const char* kLeadingCancels = "the leading term cancels beyond the kept order";
inline constexpr const char* kFracPowerOfNegative = "a fractional power of a negative leading coefficient";
inline constexpr const char* kSplitCancels = "a leading term that cancels beyond the kept order";
inline constexpr const char* kComposeNotVanishing = "a composition with a term that does not vanish";
inline constexpr const char* kSignUndecidable = "the sign of a coefficient is not decidable";
inline constexpr const char* kNotAnalytic = "a function evaluated where it is not analytic";
// The bounds that keep one expansion's time and memory finite whatever the
// input: too many term products, a coefficient too large to evaluate, or an
// expression nested deeper than the expansion recurses.
inline constexpr const char* kTooLarge = "the expansion is too large";
inline constexpr const char* kTooDeep = "the expression is nested too deeply";
}  // namespace nm

// A T or the NotModelled that stopped it. KO_TRY propagates it like a Result.
template <class T>
class [[nodiscard]] Modelled {
 public:
  Modelled(T v) : v_(std::in_place_index<0>, std::move(v)) {}
  Modelled(NotModelled why) : v_(std::in_place_index<1>, why) {}
  bool ok() const { return v_.index() == 0; }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  const NotModelled& err() const { return std::get<1>(v_); }

 private:
  std::variant<T, NotModelled> v_;
};

// A check that either passes or names its reason.
using ModelledStatus = Modelled<std::monostate>;
inline ModelledStatus modelled_ok() { return std::monostate{}; }

// ---- Series values -------------------------------------------------------------------

// c * t^exp.
struct Term {
  mpq_class exp;
  sym::Expr coef;
};

// The sum of its terms (ascending, distinct exponents) plus, when `order` is
// present, an unknown remainder of order t^order. No terms and no order is
// the exact zero; no terms and an order is known only to vanish like t^order.
struct Expansion {
  std::vector<Term> terms;
  std::optional<mpq_class> order;

  bool has_terms() const { return !terms.empty(); }
  bool is_exact_zero() const { return terms.empty() && !order; }
  const mpq_class& leading_exp() const { return terms.front().exp; }
  const sym::Expr& leading_coef() const { return terms.front().coef; }
};

enum class SeriesKind : uint8_t { Expansion, ExpSmall, ExpLarge, Oscillating };

struct Series {
  SeriesKind kind = SeriesKind::Expansion;
  int32_t sign = 0;  // ExpLarge: +1 or -1
  Expansion ex;      // Expansion only

  static Series of(Expansion e) { return Series{SeriesKind::Expansion, 0, std::move(e)}; }
  static Series exp_small() { return Series{SeriesKind::ExpSmall, 0, {}}; }
  static Series exp_large(int32_t s) { return Series{SeriesKind::ExpLarge, s, {}}; }
  static Series oscillating() { return Series{SeriesKind::Oscillating, 0, {}}; }
};

// ---- Coefficient rules ---------------------------------------------------------------

enum class CoefRuleKind : uint8_t { Exp, Log1p, Binomial, Alternating, FromList };

// The m-th coefficient of a power series, as a function of a context and m.
struct CoefRule {
  CoefRuleKind kind;
  mpq_class p;                  // Binomial: the power
  std::vector<sym::Expr> list;  // FromList: the coefficients; zero past the end

  static CoefRule exp() { return {CoefRuleKind::Exp, 0, {}}; }
  static CoefRule log1p() { return {CoefRuleKind::Log1p, 0, {}}; }
  static CoefRule binomial(mpq_class p) { return {CoefRuleKind::Binomial, std::move(p), {}}; }
  static CoefRule alternating() { return {CoefRuleKind::Alternating, 0, {}}; }
  static CoefRule from_list(std::vector<sym::Expr> cs) { return {CoefRuleKind::FromList, 0, std::move(cs)}; }

  // 1/m!, (-1)^(m+1)/m (0 at m = 0), binomial(p, m), (-1)^m, or list[m].
  sym::Expr at(uint32_t m) const;
};

// The number of Taylor coefficients a function expansion carries.
constexpr uint32_t kTaylorTerms = 12;

// ---- Arithmetic on expansions ------------------------------------------------------

// Terms from (exponent, coefficient) pairs in any order, no kept order; a
// rational 0 coefficient is dropped, symbolic ones are kept unexamined.
Expansion series_exact(std::vector<Term> terms);
Expansion series_const(sym::Expr v);
// The term of smallest exponent, or nothing.
const Term* series_first_term(const Expansion& s);

// Drops terms at or past the kept order and zero rational coefficients; a
// symbolic coefficient must evaluate to a number of magnitude above 1e-25.
Modelled<Expansion> series_normalize(Expansion s);
Modelled<Expansion> series_add(const Expansion& a, const Expansion& b);
Expansion series_neg(Expansion s);
Modelled<Expansion> series_mul_terms(const Expansion& a, const Expansion& b);

// S = c * t^k * (1 + R); every exponent of R is positive.
struct LeadingSplit {
  mpq_class k;
  sym::Expr c;
  Expansion rest;
};
Modelled<LeadingSplit> series_split_leading(const Expansion& s);
Modelled<Expansion> series_recip(const Expansion& s);
// The truncated sum of rule(m) * R^m.
Modelled<Expansion> series_compose(const CoefRule& rule, const Expansion& r);
// -1, 0 or +1 of a coefficient; a symbolic one by its double value.
Modelled<int> coefficient_sign(const sym::Expr& c);

// ---- Series of expressions -----------------------------------------------------------

// The series of expr when the variable named var stands for var_series.
Modelled<Series> series_of(const sym::Expr& expr, std::string_view var, const Expansion& var_series);
Modelled<Series> series_mul(const Series& a, const Series& b);
// The sum table: the accumulator a plus the next operand b.
Modelled<Series> series_sum(const Series& a, const Series& b);
Modelled<Series> series_pow(const Series& s, const mpq_class& p);
Modelled<Series> series_log(const Series& s);
Modelled<Series> series_exp(const Series& s);
Modelled<Series> series_func(sym::FuncKind kind, const Series& s);
// f(c0 + R) for the function of this kind, by its first twelve Taylor
// coefficients at c0 (a constant).
Modelled<Expansion> series_taylor_at(sym::FuncKind kind, const sym::Expr& c0, const Expansion& r);

// ---- Work bounds ------------------------------------------------------------------------

// Term products and additions one expansion may make (about a hundred times
// what ordinary expressions need), the tree size and depth a symbolic
// coefficient may reach before it is evaluated, the bits of a rational
// coefficient or power, and the nesting depth series_of descends.
constexpr uint64_t kMaxSeriesSteps = 300000;
constexpr uint64_t kMaxCoefficientSize = 20000;
constexpr uint32_t kMaxCoefficientDepth = 400;
constexpr uint64_t kMaxCoefficientBits = 1u << 16;
constexpr uint64_t kMaxPowerExponentBits = 4096;
constexpr uint32_t kMaxSeriesDepth = 200;

// Counts the work of every series operation on this thread from its start to
// its end; nested scopes share the outermost one's count.
class SeriesWorkScope {
 public:
  SeriesWorkScope();
  ~SeriesWorkScope();
  SeriesWorkScope(const SeriesWorkScope&) = delete;
  SeriesWorkScope& operator=(const SeriesWorkScope&) = delete;

 private:
  bool outermost_;
};

// Charges n steps; fails with kTooLarge past the bound.
ModelledStatus series_charge(uint64_t n);

}  // namespace ko::limits
