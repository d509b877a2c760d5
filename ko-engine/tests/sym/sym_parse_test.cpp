// The two readers of user expressions: normalisation of typed text, the
// conversion of parse trees, the limits and every refusal message.
#include <gtest/gtest.h>

#include "counted_steps.h"

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "sym/expr.h"
#include "sym/invariants.h"
#include "sym/read/helper_reader.h"
#include "sym/read/parse_expr.h"

using ko::sym::Expr;
using ko::sym::parse_expr;
using ko::sym::parse_helper_expr;

namespace {

using Names = std::vector<std::string>;

// The printed result, or "!" and the refusal text.
std::string outcome(const ko::Result<Expr>& r) {
  if (!r.ok()) {
    EXPECT_EQ(r.err().kind, ko::ErrKind::Value) << r.err().msg;
    return "!" + r.err().msg;
  }
  EXPECT_EQ(ko::sym::sym_check_canonical(r.value()), "");
  return ko::sym::sym_to_str(r.value());
}

std::string read(const std::string& text, const Names& names) { return outcome(parse_expr(text, names)); }
std::string read_helper(const std::string& text, const Names& names) {
  return outcome(parse_helper_expr(text, names));
}

struct Row {
  std::string text;
  Names names;
  std::string expected;
};

std::string repeat(const std::string& s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// n copies of `term` joined by `op`.
std::string joined(const std::string& term, const std::string& op, size_t n) {
  std::string out = term;
  for (size_t i = 1; i < n; ++i) out += op + term;
  return out;
}

const Names kX = {"x"};
const Names kXY = {"x", "y"};
const Names kT = {"t"};
const Names kNone = {};

}  // namespace

// ---- parse_expr: normalisation -------------------------------------------------

TEST(ParseExpr, NormalisesTypedText) {
  const std::vector<Row> rows = {
      {"x^2", kX, "x**2"},
      {"sin(3x)", kX, "sin(3*x)"},
      {"2sin(x)", kX, "2*sin(x)"},
      {"(x+1)(x-1)", kX, "(x - 1)*(x + 1)"},
      {"x(x+1)", kX, "x*(x + 1)"},
      {"2 (x+1)", kX, "2*x + 2"},
      {"(x) 2", kX, "2*x"},
      {"sin^2(x)", kX, "sin(x)**2"},
      {"sin**2(x)+1", kX, "sin(x)**2 + 1"},
      {"sin ^ 2 (x)", kX, "sin(x)**2"},
      {"cos^2(x(x+1))", kX, "cos(x*(x + 1))**2"},
      {"2π·x", kX, "2*pi*x"},
      {"2×x−1", kX, "2*x - 1"},
      {"e^x", kX, "exp(x)"},
      {"2e", kX, "2*E"},
      {"2e5", kX, "200000"},
      {"2E-3", kX, "1/500"},
      {"1.5e+2", kX, "150"},
      // A decimal past the doubles is the number written, not 0 or oo.
      {"1e-600*x", kX, "x/1" + std::string(600, '0')},
      {"x - 2.5e500", kX, "x - 25" + std::string(499, '0')},
      {"1e-10000", kX, "1/1" + std::string(10000, '0')},
      {"2ex", kX, "2*E*x"},
      {"xy", kXY, "x*y"},
      {"ex", kXY, "E*x"},
      {"xy(x)", kXY, "y*x**2"},
      {"x²+x³", kX, "x**3 + x**2"},
      {"θ", {"theta"}, "theta"},
      {"{x}", kX, "x"},
      {"[x]+1", kX, "x + 1"},
      {"  x  ", kX, "x"},
      {"arcsin(x)+ln(x)", kX, "asin(x) + log(x)"},
      {"sqrt(x)", kX, "sqrt(x)"},
      {"pi/4", kNone, "pi/4"},
      {"sqrt(2)", kNone, "sqrt(2)"},
      {"2π·t + e^(−x)", {"x", "t"}, "2*pi*t + exp(-x)"},
      // A caller's name is tested before the function names.
      {"sin(2)", {"sin"}, "2*sin"},
  };
  for (const Row& r : rows) EXPECT_EQ(read(r.text, r.names), r.expected) << r.text;
}

TEST(ParseExpr, ConvertsTreeNodes) {
  const std::vector<Row> rows = {
      {"0.1", kX, "1/10"},
      {"2.5e-3", kX, "1/400"},
      {"12345678901234567890", kX, "12345678901234567890"},
      {"x**64", kX, "x**64"},
      {"x**-64", kX, "x**(-64)"},
      {"x**x", kX, "x**x"},
      {"2**pi", kX, "2**pi"},
      {"(-2)**64", kX, "18446744073709551616"},
      {"-x", kX, "-x"},
      {"+x", kX, "x"},
      {"--x", kX, "x"},
      {"x/2", kX, "x/2"},
      {"tan(x)-cot(x)+sec(x)*csc(x)", kX, "-cot(x) + sec(x)*csc(x) + tan(x)"},
      {"sinh(x)+cosh(x)+tanh(x)", kX, "sinh(x) + cosh(x) + tanh(x)"},
      {"acos(x)*atan(x)*arccos(x)*arctan(x)*asin(x)", kX, "acos(x)**2*atan(x)**2*asin(x)"},
      {"exp(log(x))", kX, "x"},
      {"(10**64)**64 / (10**64)**64", kX, "1"},
  };
  for (const Row& r : rows) EXPECT_EQ(read(r.text, r.names), r.expected) << r.text;
}

TEST(ParseExpr, CallersNamesShadowConstants) {
  auto e = parse_expr("e", Names{"e"});
  ASSERT_TRUE(e.ok());
  EXPECT_TRUE(e->is_symbol());
  auto p = parse_expr("pi", Names{"pi"});
  ASSERT_TRUE(p.ok());
  EXPECT_TRUE(p->is_symbol());
  auto c = parse_expr("pi", kX);
  ASSERT_TRUE(c.ok());
  EXPECT_TRUE(c->is(ko::sym::ExprKind::Pi));
}

// The rewriting steps of both readers, with the names x and y; the expected
// texts are what Python's re module gives for the same steps.
TEST(ExpressionReaders, NormalisationMatchesPythonRegexSteps) {
  struct Norm {
    const char* typed;
    const char* first;
    const char* second;
  };
  const std::vector<Norm> rows = {
      {"2x y", "2*x y", "2*x y"},
      {"x2y", "x2*y", "x2*y"},
      {"3 x(x)", "3*x*(x)", "3*x*(x)"},
      {"sin^2(x)cos^3(x)", "(sin(x))**2*cos**3*(x)", "sin**2*(x)*cos**3*(x)"},
      {"sin ** 12 (x) + tan^2 (cos^2(x))", "(sin(x))**12 + (tan((cos(x))**2))**2", "sin ** 12*(x) + tan**2*(cos**2*(x))"},
      {"2sin^2(x)", "2*sin**2*(x)", "2*sin**2*(x)"},
      {"xsin^2(x)", "xsin**2*(x)", "xsin**2*(x)"},
      {"(x+1) (x-1)", "(x+1)*(x-1)", "(x+1)*(x-1)"},
      {"(x)(y)2", "(x)*(y)*2", "(x)*(y)*2"},
      {"2 e 5", "2*e 5", "2*exp(1)*5"},
      {"2e5x", "2e5*x", "2e5*x"},
      {"2e-5x", "2e-5*x", "2e-5*x"},
      {"1.5E+3y", "1.5E+3*y", "1.5E+3*y"},
      {"x.e", "x.e", "x.e"},
      {"x_y + _x", "x_y + _x", "x_y + _x"},
      {"ln(x) + ln x + lnx + x_ln", "ln(x) + ln x + lnx + x_ln", "log(x) + log x + lnx + x_ln"},
      {"e(x) + pi(x) + xe(y)", "e*(x) + pi*(x) + x*e*(y)", "exp(1)*(x) + pi(x) + xe(y)"},
      {"yx(2)", "y*x*(2)", "y*x*(2)"},
      {"sinh(x)cosh(2x)", "sinh(x)*cosh(2*x)", "sinh(x)*cosh(2*x)"},
      {"θ²·x³", "theta**2*x**3", "θ**2*x**3"},
      {"[x]{y}", "(x)*(y)", "(x){y}"},
      {"2.e3 + .5x", "2.e3 + .5*x", "2.e3 + .5*x"},
      {"x**2 (3)", "x**2*(3)", "x**2*(3)"},
      {"exp^2(x**2)", "(exp(x**2))**2", "exp**2*(x**2)"},
      {"sin^2(x", "sin**2*(x", "sin**2*(x"},
      {"eex", "e*e*x", "eex"},
      {"٣x + 2٣", "٣*x + 2٣", "٣*x + 2٣"},
  };
  for (const Norm& r : rows) {
    EXPECT_EQ(ko::sym::normalise_expr_text(r.typed, kXY), r.first) << r.typed;
    EXPECT_EQ(ko::sym::normalise_helper_text(r.typed, kXY), r.second) << r.typed;
  }
}

// ---- parse_expr: refusals -------------------------------------------------------

TEST(ParseExpr, RefusalMessages) {
  const std::string missing = "!the expression is missing or too long";
  const std::vector<Row> rows = {
      {"", kX, missing},
      {"   ", kX, missing},
      {"\t\n", kX, missing},
      {"x +", kX, "!cannot read the expression 'x +'"},
      {"  x + ", kX, "!cannot read the expression '  x + '"},
      {"x\n+1", kX, "!cannot read the expression 'x\\n+1'"},
      {"it's", kX, "!cannot read the expression \"it's\""},
      {"x!", kX, "!cannot read the expression 'x!'"},
      {"sin^2(x", kX, "!cannot read the expression 'sin^2(x'"},
      {"x (x+1)", kX, "!unsupported syntax in 'x (x+1)'"},
      {"sin^2 x", kX, "!unknown name 'sin' (this capability uses x)"},
      {"2πx", kX, "!unknown name 'pix' (this capability uses x)"},
      {"xz", kXY, "!unknown name 'xz' (this capability uses x, y)"},
      {"q", kXY, "!unknown name 'q' (this capability uses x, y)"},
      {"x", kNone, "!unknown name 'x' (this capability uses )"},
      {"y/0", kX, "!unknown name 'y' (this capability uses x)"},
      {"ф", kX, "!unknown name 'ф' (U+0444) (this capability uses x)"},
      {"x ф", kX, "!cannot read the expression 'x ф' (U+0444)"},
      {"log(0)", kX, "!the expression is undefined"},
      {"0**(-1)", kX, "!the expression is undefined"},
      {"tan(pi/2)", kX, "!the expression is undefined"},
      {"1/0", kX, "!division by zero in the expression"},
      {"x/(x-x)", kX, "!division by zero in the expression"},
      {"1/0.0", kX, "!division by zero in the expression"},
      {"(1/0)/y", kX, "!division by zero in the expression"},
      {"foo(1/0)", kX, "!unsupported syntax in 'foo(1/0)'"},
      {"x**65", kX, "!exponents are limited to 64 in size"},
      {"x**(-65)", kX, "!exponents are limited to 64 in size"},
      {"x**64.5", kX, "!exponents are limited to 64 in size"},
      {"2**100", kX, "!exponents are limited to 64 in size"},
      {"x**(pi**4)", kX, "!exponents are limited to 64 in size"},
      {"sin(x, x)", kX, "!unsupported syntax in 'sin(x, x)'"},
      {"sin()", kX, "!unsupported syntax in 'sin()'"},
      {"sin(x, base=2)", kX, "!unsupported syntax in 'sin(x, base=2)'"},
      {"abs(x)", kX, "!unsupported syntax in 'abs(x)'"},
      {"Abs(x)", kX, "!unsupported syntax in 'Abs(x)'"},
      {"log(x, 2)", kX, "!unsupported syntax in 'log(x, 2)'"},
      {"x < 1", kX, "!unsupported syntax in 'x < 1'"},
      {"'x'", kX, "!unsupported syntax in \"'x'\""},
      {"3j", kX, "!unknown name 'j' (this capability uses x)"},
      {"True", kX, "!unsupported syntax in 'True'"},
      {"1e10001", kX,
       "!the number 1e10001 has the decimal exponent 10001; numbers are computed with exponents from -10000 to "
       "10000"},
      {"x + 0.1e-10000", kX,
       "!the number 0.1e-10000 has the decimal exponent -10001; numbers are computed with exponents from -10000 "
       "to 10000"},
      {"x.real", kX, "!unsupported syntax in 'x.real'"},
  };
  for (const Row& r : rows) EXPECT_EQ(read(r.text, r.names), r.expected) << r.text;
}

// A fifth power written after a function name is left alone and then reads
// as the unknown name of the function.
TEST(ParseExpr, FunctionPowersAreRewrittenFourTimes) {
  EXPECT_EQ(read(joined("sin^2(x)", "+", 4), kX), "4*sin(x)**2");
  EXPECT_EQ(read(joined("sin^2(x)", "+", 5), kX), "!unknown name 'sin' (this capability uses x)");
}

TEST(ParseExpr, LengthLimitCountsUntrimmedCodePoints) {
  const std::string missing = "!the expression is missing or too long";
  const std::string digits300(300, '7');
  EXPECT_EQ(read(digits300, kX), digits300);
  EXPECT_EQ(read(" " + digits300 + " ", kX), missing);
  EXPECT_EQ(read(std::string(301, '7'), kX), missing);
  // π is two bytes but one code point.
  EXPECT_EQ(read(std::string(299, '1') + "π", kX).substr(0, 3), "111");
  EXPECT_EQ(read(std::string(300, '1') + "π", kX), missing);
}

TEST(ParseExpr, TreeSizeLimit) {
  EXPECT_EQ(read(joined("x", "+", 40), kX), "40*x");  // tree size 158
  EXPECT_EQ(read(joined("x", "+", 41), kX), "!the expression is too complex");
  EXPECT_EQ(read(repeat("-", 78) + "x", kX), "x");  // size 158
  EXPECT_EQ(read(repeat("-", 79) + "x", kX), "!the expression is too complex");
}

// Exact powers whose value would pass the runtime's integer size bound are
// refused rather than handed on unevaluated.
TEST(ParseExpr, RefusesNumbersBeyondTheSizeBound) {
  const std::string too_large = "!the numbers in the expression are too large";
  EXPECT_EQ(read("(((10**64)**64)**64)**64", kX), too_large);
  EXPECT_EQ(read("x*(((10**64)**64)**64)**64", kX), too_large);
  EXPECT_EQ(read("sin((((2**64)**64)**64)**64*x)", kX), too_large);
  const std::string a = "((9**64)**64)**64";  // about 830,000 bits
  EXPECT_NE(read(joined(a, "*", 5), kX).substr(0, 1), "!");
  EXPECT_EQ(read(joined(a, "*", 6), kX), too_large);
  // A constant exponent beyond the double range is above the bound too.
  EXPECT_EQ(read("x**(10**64*10**64*10**64*10**64*10**64)", kX), "!exponents are limited to 64 in size");
}

// ---- parse_helper_expr ----------------------------------------------------------------

TEST(ParseHelperExpr, ReadsTheLanguage) {
  const std::vector<Row> rows = {
      {"e^(-2t)", kT, "exp(-2*t)"},
      {"ln(t)", kT, "log(t)"},
      {"3t^2", kT, "3*t**2"},
      {"sinh(2t)", kT, "sinh(2*t)"},
      {"2sinh(t)cosh(t)", kT, "2*sinh(t)*cosh(t)"},
      {"sin(sinh(t))", kT, "sin(sinh(t))"},
      {"sinh(t)**2 - tanh(t)", kT, "-tanh(t) + sinh(t)**2"},
      {"t**8", kT, "t**8"},
      {"t**(-8)", kT, "t**(-8)"},
      {"t**(1/2)", kT, "sqrt(t)"},
      {"t**t", kT, "t**t"},
      {"e(t)", kT, "E*t"},
      {"[t]", kT, "t"},
      {"2π·t", kT, "2*pi*t"},
      {"0.5t", kT, "t/2"},
      {"t**0.5", kT, "sqrt(t)"},
      {"xy", kXY, "x*y"},
      {"e", {"e"}, "E"},
      {repeat(" ", 500) + "t" + repeat(" ", 500), kT, "t"},
      {"s/(s**2+1)", {"s"}, "s/(s**2 + 1)"},
  };
  for (const Row& r : rows) EXPECT_EQ(read_helper(r.text, r.names), r.expected) << r.text;
}

TEST(ParseHelperExpr, RefusalMessages) {
  auto wrapped = [](const std::string& text, const std::string& why) {
    return "!cannot read the expression '" + text + "': " + why;
  };
  const std::string undefined = "!the expression is undefined";
  const std::string small = "only small rational exponents are allowed";
  const std::vector<Row> rows = {
      {"", kT, "!the expression is missing"},
      {"  \t", kT, "!the expression is missing"},
      {"sinh(cosh(t))", kT, wrapped("sinh(cosh(t))", "unsupported syntax")},
      {"sinh(t", kT, wrapped("sinh(t", "unbalanced parentheses")},
      {"sinh()", kT, wrapped("sinh()", "expression missing or too long")},
      {"t sinh(t)", kT, wrapped("t sinh(t)", "cannot parse: t H0")},
      {"t +", kT, wrapped("t +", "cannot parse: t +")},
      {"1/0", kT, undefined},
      {"1/(t-t)", kT, undefined},
      {"0/0", kT, undefined},
      {"0**(-2)", kT, undefined},
      {"log(0)", kT, undefined},
      {"t**9", kT, wrapped("t**9", small)},
      {"2**10", kT, wrapped("2**10", small)},
      {"t**pi", kT, wrapped("t**pi", small)},
      {"t**8.5", kT, wrapped("t**8.5", small)},
      {"pi(t)", kT, wrapped("pi(t)", "unsupported syntax")},
      {"sec(t)", kT, wrapped("sec(t)", "unsupported syntax")},
      {"arcsin(t)", kT, wrapped("arcsin(t)", "unsupported syntax")},
      {"sin(t, t)", kT, wrapped("sin(t, t)", "unsupported syntax")},
      {"{t}", kT, wrapped("{t}", "unsupported syntax")},
      {"1e-10001*t", kT,
       wrapped("1e-10001*t",
               "the number 1e-10001 has the decimal exponent -10001; numbers are computed with exponents from -10000 "
               "to 10000")},
      {"θ", kT, "!cannot read the expression 'θ' (U+03B8): unknown name: θ"},
      {"q", kT, wrapped("q", "unknown name: q")},
      {"ey", kXY, wrapped("ey", "unknown name: ey")},
      {"(((((((10**8)**8)**8)**8)**8)**8)**8)", kT, "!the numbers in the expression are too large"},
  };
  for (const Row& r : rows) EXPECT_EQ(read_helper(r.text, r.names), r.expected) << r.text;
}

TEST(ParseHelperExpr, GrammarTextLimits) {
  // 400 code points reach the grammar; 401 do not. The typed text itself has
  // no limit.
  const std::string at_limit = "t" + repeat(" ", 397) + "+1";
  EXPECT_EQ(read_helper(at_limit, kT), "t + 1");
  const std::string over = "t" + repeat(" ", 398) + "+1";
  EXPECT_EQ(read_helper(over, kT), "!cannot read the expression '" + over + "': expression missing or too long");
  // Each e becomes the six code points of exp(1) before the limit is tested.
  const std::string es = "t" + repeat("*e", 66);
  EXPECT_EQ(read_helper(es, kT), "!cannot read the expression '" + es + "': expression missing or too long");
  EXPECT_EQ(read_helper(joined("t", "+", 30), kT), "30*t");  // tree size 118
  EXPECT_EQ(read_helper(joined("t", "+", 31), kT), "!cannot read the expression '" + joined("t", "+", 31) +
                                                        "': expression too complex");
}

// ---- Robustness ---------------------------------------------------------------------

// Random texts over the language's pieces: every call answers, quickly, with
// a canonical expression or a Value refusal.
TEST(ExpressionReaders, RandomTextsAnswerQuickly) {
  const std::vector<std::string> pieces = {
      "x", "y", "t", "e", "pi", "π", "2", "0", "64", "10", "9", ".5", "1e5", "(", ")", "[", "]", "{", "}",
      "+", "-", "*", "/", "^", "**", "²", "·", " ", "sin", "sinh", "cosh", "log", "ln", "sqrt", "exp",
      "tan", "arcsin", ",", "'", "#", "\n", "\\", "_", "θ", "\xff", "xy", "a"};
  std::mt19937 rng(12345);
  for (int i = 0; i < 4000; ++i) {
    std::string text;
    size_t n = 1 + rng() % 60;
    for (size_t k = 0; k < n; ++k) text += pieces[rng() % pieces.size()];
    (void)read(text, kXY);
    (void)read_helper(text, Names{"t", "x"});
  }
}

TEST(ExpressionReaders, LongAndDeepTextsStayBounded) {
  // Long typed texts reach the second reader's rewriting steps whole.
  const std::string many = joined("sinh(t)", "+", 100000);
  EXPECT_EQ(read_helper(many, kT).substr(0, 28), "!cannot read the expression ");
  EXPECT_EQ(read_helper(repeat("(", 200000) + "t", kT).substr(0, 28), "!cannot read the expression ");
  EXPECT_EQ(read_helper(repeat("sinh(", 50000) + "t" + repeat(")", 50000), kT).substr(0, 28),
            "!cannot read the expression ");
  EXPECT_EQ(read(repeat("(", 149) + "x" + repeat(")", 149), kX), "x");
  EXPECT_EQ(read(repeat("x**", 99) + "x", kX), "!the expression is too complex");
  EXPECT_EQ(read(repeat("(", 299) + "x", kX), "!cannot read the expression '" + repeat("(", 299) + "x'");
}

// Each thread keeps its own compiled patterns and builds its own expressions.
TEST(ExpressionReaders, ThreadsReadAtOnce) {
  static const std::string kWant = "2*x*y + sin(x)**2|2*sinh(t)*exp(t)";
  std::vector<std::string> seen(4);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&seen, i] {
      // Every round must read the same; a differing round is kept and fails.
      for (int k = 0; k < 200 && (k == 0 || seen[i] == kWant); ++k)
        seen[i] = read("sin^2(x)+2xy", kXY) + "|" + read_helper("2sinh(t)e^t", kT);
    });
  }
  for (std::thread& t : threads) t.join();
  for (const std::string& s : seen) EXPECT_EQ(s, kWant);
}
