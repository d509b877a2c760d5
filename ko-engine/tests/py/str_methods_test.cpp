// Text methods by name: results agree with Python 3.11 except where the
// runtime's rules deliberately narrow them (noted at the case).
#include <gtest/gtest.h>

#include "counted_steps.h"


#include "py/str_methods.h"
#include "py/unicode.h"
#include "py_test_util.h"

using namespace ko;
using namespace strre_test;

namespace {

struct Case {
  const char* recv;
  const char* method;
  std::vector<PyObj> args;
  const char* want;
};

void run_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    PyObj recv = py_str_new(c.recv);
    std::string before = str_of(recv);
    EXPECT_EQ(show(str_method(recv, c.method, c.args)), c.want) << "'" << c.recv << "'." << c.method;
    EXPECT_EQ(str_of(recv), before) << "receiver changed by " << c.method;
  }
}

}  // namespace

TEST(StrMethods, SearchingCountsCharactersNotBytes) {
  run_cases({
      {"abc", "find", {S("")}, "0"},
      {"abc", "find", {S(""), I(3)}, "3"},
      {"abc", "find", {S(""), I(4)}, "-1"},
      {"héllo", "find", {S("l")}, "2"},
      {"héllo", "find", {S("l"), I(-2)}, "3"},
      {"héllo", "find", {S("z")}, "-1"},
      {"abcabc", "find", {S("c"), I(3), I(100)}, "5"},
      {"abcabc", "find", {S("c"), None(), I(2)}, "-1"},
      {"abcabc", "find", {S("c"), B(true), None()}, "2"},
      {"héllo wörld", "index", {S("ö")}, "7"},
      {"abc", "index", {S("z")}, "Value(\"substring not found\")"},
      {"abc", "index", {S("a"), I(2), I(1)}, "Value(\"substring not found\")"},
      {"abc", "count", {S("")}, "4"},
      {"abc", "count", {S(""), I(2), I(1)}, "0"},
      {"héllo", "count", {S(""), I(1)}, "5"},
      {"aaaa", "count", {S("aa")}, "2"},
      {"abcabc", "count", {S("b"), I(-5)}, "2"},
      // Argument errors.
      {"abc", "find", {}, "Type(\"missing argument\")"},
      {"abc", "find", {None()}, "Type(\"a str is required\")"},
      {"abc", "count", {S("a"), PyObj::flt(1.0)}, "Type(\"an integer is required\")"},
      {"abc", "find", {S("a"), I(0), Big("99999999999999999999")}, "Unsupported(\"an integer beyond 64 bits\")"},
  });
}

TEST(StrMethods, SplitJoinReplace) {
  run_cases({
      {"a,b,,c", "split", {S(",")}, "['a', 'b', '', 'c']"},
      // maxsplit is not read.
      {"a,b", "split", {S(","), I(0)}, "['a', 'b']"},
      {"  a  b ", "split", {}, "['a', 'b']"},
      {"", "split", {}, "[]"},
      {" \t\n", "split", {}, "[]"},
      {"", "split", {S(",")}, "['']"},
      {"abc", "split", {S(",")}, "['abc']"},
      // An empty separator splits between characters (Python refuses it).
      {"ab", "split", {S("")}, "['', 'a', 'b', '']"},
      {"é€", "split", {S("")}, "['', 'é', '€', '']"},
      // U+3000 and U+2003 are white space, U+001C is not (unlike Python).
      {"\u3000a\u2003b\x1c" "c", "split", {}, "['a', 'b\x1c" "c']"},
      {"a b", "split", {None()}, "Type(\"a str is required\")"},
      {"x\r\ny\n", "splitlines", {}, "['x', 'y']"},
      {"x\ry", "splitlines", {}, "['x\ry']"},
      {"a\n\nb", "splitlines", {}, "['a', '', 'b']"},
      {"\n", "splitlines", {}, "['']"},
      {"", "splitlines", {}, "[]"},
      {"xyxz", "replace", {S("x"), S("ab")}, "'abyabz'"},
      {"aaa", "replace", {S("aa"), S("b")}, "'ba'"},
      {"ab", "replace", {S(""), S("-")}, "'-a-b-'"},
      {"é", "replace", {S(""), S("-")}, "'-é-'"},
      {"abc", "replace", {S("b"), S("B"), I(0)}, "'aBc'"},
      {"abc", "replace", {S("b")}, "Type(\"missing argument\")"},
      {"abc", "replace", {S("b"), I(1)}, "Type(\"a str is required\")"},
  });
  PyObj sep = S(", ");
  EXPECT_EQ(show(str_method(sep, "join", Args{L({S("a"), S("b"), S("c")})})), "'a, b, c'");
  EXPECT_EQ(show(str_method(S("-"), "join", Args{S("héllo")})), "'h-é-l-l-o'");
  EXPECT_EQ(show(str_method(S("-"), "join", Args{T({})})), "''");
  EXPECT_EQ(show(str_method(S("+"), "join", Args{py_dict_new({{S("k1"), I(1)}, {S("k2"), I(2)}})})), "'k1+k2'");
  EXPECT_EQ(show(str_method(S("+"), "join", Args{py_set_new({S("x"), S("y")})})), "'x+y'");
  EXPECT_EQ(show(str_method(S("-"), "join", Args{L({S("a"), I(1)})})), "Type(\"a str is required\")");
  EXPECT_EQ(show(str_method(S("-"), "join", Args{I(5)})), "Type(\"object is not iterable\")");
  EXPECT_EQ(show(str_method(S("-"), "join", {})), "Type(\"join\")");
}

TEST(StrMethods, StripUsesTheFixedWhiteSpaceSet) {
  run_cases({
      {"  hi \u00a0", "strip", {}, "'hi'"},
      {"\u2028\u0085hi\u3000", "strip", {}, "'hi'"},
      {"\x1fhi\x1f", "strip", {}, "'\x1fhi\x1f'"},
      {"xxhixy", "strip", {S("xy")}, "'hi'"},
      {"xxhixy", "lstrip", {S("x")}, "'hixy'"},
      {"xxhixy", "rstrip", {S("xy")}, "'xxhi'"},
      {"héé", "rstrip", {S("é")}, "'h'"},
      {"ééh", "lstrip", {S("é")}, "'h'"},
      {"  a  ", "lstrip", {}, "'a  '"},
      {"  a  ", "rstrip", {}, "'  a'"},
      {"   ", "strip", {}, "''"},
      {"xax", "strip", {S("")}, "'xax'"},
      {"xax", "strip", {None()}, "Type(\"a str is required\")"},
  });
}

TEST(StrMethods, StartsWithAndEndsWith) {
  run_cases({
      {"abc", "startswith", {S("ab")}, "True"},
      {"abc", "endswith", {S("bc")}, "True"},
      {"abc", "startswith", {S("b"), I(1)}, "True"},
      {"abc", "endswith", {S("b"), I(0), I(2)}, "True"},
      {"abc", "startswith", {S(""), I(3)}, "True"},
      {"abc", "startswith", {S(""), I(4)}, "False"},
      {"aé", "endswith", {S("é"), I(-1)}, "True"},
      {"héllo", "startswith", {S("llo"), I(2)}, "True"},
      {"abc", "startswith", {S("abcd"), I(0)}, "False"},
      {"abc", "startswith", {T({S("x"), S("a")})}, "True"},
      {"abc", "endswith", {T({S("x"), S("y")})}, "False"},
      // Candidates are checked as they are reached.
      {"abc", "startswith", {T({S("a"), I(5)})}, "True"},
      {"abc", "startswith", {T({S("x"), I(5)})}, "Type(\"a str is required\")"},
      {"abc", "startswith", {}, "Type(\"missing argument\")"},
      {"abc", "startswith", {I(1)}, "Type(\"a str is required\")"},
      {"abc", "endswith", {S("c"), S("x")}, "Type(\"an integer is required\")"},
  });
}

TEST(StrMethods, CaseMappingsAreFullAndFollowFinalSigma) {
  run_cases({
      {"straße", "upper", {}, "'STRASSE'"},
      {"ﬁx", "upper", {}, "'FIX'"},
      {"ǅx", "upper", {}, "'ǄX'"},
      {"ΑΣ ΣΑ", "lower", {}, "'ας σα'"},
      {"İ", "lower", {}, "'i̇'"},
      {"MiXeD 42", "lower", {}, "'mixed 42'"},
      {"mixed 42", "upper", {}, "'MIXED 42'"},
      // The first character takes its upper case mapping, not its title case.
      {"ßa", "capitalize", {}, "'SSa'"},
      {"hELLO wORLD", "capitalize", {}, "'Hello world'"},
      {"éCOLE", "capitalize", {}, "'École'"},
      {"", "capitalize", {}, "''"},
      // Words are cut at U+0020 only, and the spacing is kept.
      {"hello  wORLD", "title", {}, "'Hello  World'"},
      {"a\tb", "title", {}, "'A\tb'"},
      {" x ", "title", {}, "' X '"},
      {"ßx élan", "title", {}, "'SSx Élan'"},
  });
}

TEST(StrMethods, PaddingCountsCharacters) {
  run_cases({
      {"ab", "center", {I(5)}, "'  ab '"},
      {"ab", "center", {I(6), S("xyz")}, "'xxabxx'"},
      {"abc", "center", {I(8), S("é")}, "'ééabcééé'"},
      {"abc", "center", {I(6)}, "' abc  '"},
      {"ab", "ljust", {I(-3)}, "'ab'"},
      {"ab", "ljust", {I(4), S("*")}, "'ab**'"},
      {"ab", "rjust", {I(4), S("")}, "'  ab'"},
      {"é", "rjust", {I(2)}, "' é'"},
      {"ab", "rjust", {B(true)}, "'ab'"},
      {"-42", "zfill", {I(5)}, "'-0042'"},
      {"+7", "zfill", {I(4)}, "'+007'"},
      {"é", "zfill", {I(3)}, "'00é'"},
      {"42", "zfill", {I(-1)}, "'42'"},
      {"ab", "center", {}, "Type(\"width\")"},
      {"ab", "ljust", {}, "Type(\"width\")"},
      {"ab", "zfill", {}, "Type(\"zfill\")"},
      {"ab", "center", {PyObj::flt(5.0)}, "Type(\"an integer is required\")"},
      {"ab", "rjust", {I(5), I(1)}, "Type(\"a str is required\")"},
      {"ab", "zfill", {Big("100000000000000000000")}, "Unsupported(\"an integer beyond 64 bits\")"},
  });
}

TEST(StrMethods, HugeWidthsAreRefusedWithoutBuildingTheText) {
  for (const char* m : {"center", "ljust", "rjust", "zfill"}) {
    EXPECT_EQ(show(str_method(S("ab"), m, Args{I(INT64_MAX)})), "Unsupported(\"a text beyond 16777216 characters\")")
        << m;
    EXPECT_EQ(show(str_method(S("ab"), m, Args{I(kMaxPaddedChars + 1)})),
              "Unsupported(\"a text beyond 16777216 characters\")")
        << m;
  }
  // A width the receiver already meets is no padding at all.
  EXPECT_EQ(show(str_method(S("ab"), "center", Args{I(2)})), "'ab'");
  PyObj wide = str_method(S("ab"), "ljust", Args{I(kMaxPaddedChars)}).value();
  EXPECT_EQ(str_of(wide).size(), static_cast<size_t>(kMaxPaddedChars));
}

TEST(StrMethods, Predicates) {
  run_cases({
      {"0123", "isdigit", {}, "True"},
      {"\u0663", "isdigit", {}, "False"},  // Arabic-Indic three: ASCII digits only
      {"²", "isdigit", {}, "False"},
      {"", "isdigit", {}, "False"},
      {"", "isascii", {}, "True"},
      {"abc\x7f", "isascii", {}, "True"},
      {"abcé", "isascii", {}, "False"},
      {"", "isalpha", {}, "False"},
      {"éaΩ中", "isalpha", {}, "True"},
      {"a1", "isalpha", {}, "False"},
      {" \t\u3000\u0085", "isspace", {}, "True"},
      {"\x1c", "isspace", {}, "False"},
      {"", "isspace", {}, "False"},
      {"ABC1", "isupper", {}, "True"},
      {"123", "isupper", {}, "False"},
      {"ÀÉ", "isupper", {}, "True"},
      {"Ab", "isupper", {}, "False"},
      {"abc1", "islower", {}, "True"},
      {"ßé", "islower", {}, "True"},
      {"aB", "islower", {}, "False"},
      {"", "islower", {}, "False"},
  });
}

TEST(StrMethods, TranslateMapsCodePointsByEquality) {
  PyObj table = py_dict_new({{I(97), None()}, {I(98), S("BB")}, {I(99), I(100)}});
  EXPECT_EQ(show(str_translate(S("abc"), table)), "'BBd'");
  EXPECT_EQ(show(str_method(S("abcz"), "translate", Args{table})), "'BBdz'");
  EXPECT_EQ(show(str_translate(S("é"), py_dict_new({{I(0xE9), I(0x20AC)}}))), "'€'");
  // Keys are found by ==: True is 1, 65.0 is 65; a Str key never matches.
  EXPECT_EQ(show(str_translate(S("\x01" "A"), py_dict_new({{B(true), S("one")}, {PyObj::flt(65.0), S("a")}}))),
            "'onea'");
  EXPECT_EQ(show(str_translate(S("a"), py_dict_new({{S("a"), S("x")}}))), "'a'");
  // The first equal key wins.
  EXPECT_EQ(show(str_translate(S("a"), py_dict_new({{I(97), S("1")}, {PyObj::flt(97.0), S("2")}}))), "'1'");
  for (int64_t bad : {int64_t{0x110000}, (int64_t{1} << 32) + 65, int64_t{0xD800}, int64_t{-1}})
    EXPECT_EQ(show(str_translate(S("a"), py_dict_new({{I(97), I(bad)}}))), "Value(\"chr() arg not in range\")");
  for (PyObj bad : {B(true), PyObj::flt(98.0), Big("36893488147419103232"), L({})})
    EXPECT_EQ(show(str_translate(S("a"), py_dict_new({{I(97), bad}}))),
              "Type(\"character mapping must return integer, None or str\")");
  EXPECT_EQ(show(str_translate(S("a"), L({}))), "Type(\"unsupported operand for translate\")");
  EXPECT_EQ(show(str_translate(S(""), py_dict_new({{I(97), L({})}}))), "''");
  EXPECT_EQ(show(str_method(S("a"), "translate", {})), "Type(\"translate() missing an argument\")");
}

TEST(StrMethods, UnknownNamesAndIgnoredArguments) {
  EXPECT_EQ(show(str_method(S("a"), "frobnicate", {})), "Unsupported(\"str.frobnicate\")");
  EXPECT_EQ(show(str_method(S("a"), "conjugate", {})), "Unsupported(\"str.conjugate\")");
  EXPECT_EQ(show(str_method(S("a"), "Upper", {})), "Unsupported(\"str.Upper\")");
  EXPECT_EQ(show(str_method(S("ab"), "upper", Args{I(1), I(2)})), "'AB'");
  EXPECT_EQ(show(str_method(S("a\nb"), "splitlines", Args{B(true)})), "['a', 'b']");
}

TEST(StrMethods, IllFormedBytesNeverReadPastTheText) {
  // A Str built from raw bytes may hold a truncated sequence; each stray byte
  // counts as one character.
  PyObj bad = py_str_new(std::string("a\xC3", 2));
  EXPECT_EQ(show(str_method(bad, "find", Args{S(""), I(2)})), "2");
  EXPECT_EQ(show(str_method(bad, "rjust", Args{I(3)})), "' a\xC3'");
  EXPECT_TRUE(str_method(bad, "upper", {}).ok());
  EXPECT_TRUE(str_method(bad, "strip", Args{S("\xC3")}).ok());
  EXPECT_TRUE(str_method(py_str_new(std::string("\xE2\x82", 2)), "split", {}).ok());
}

TEST(UnicodeData, PropertiesAndSteps) {
  using namespace ko::unicode;
  EXPECT_TRUE(is_numeric(U'½'));
  EXPECT_TRUE(is_numeric(U'Ⅻ'));
  EXPECT_TRUE(is_numeric(U'\u0663'));
  EXPECT_FALSE(is_numeric(U'x'));
  EXPECT_TRUE(is_uppercase(U'Ω'));
  EXPECT_TRUE(is_lowercase(U'ª'));
  EXPECT_FALSE(is_alphabetic(U'1'));
  std::string s = "aé€😀";
  EXPECT_EQ(char_count(s), 4u);
  EXPECT_EQ(byte_offset_of(s, 2), 3u);
  EXPECT_EQ(byte_offset_of(s, 9), s.size());
  size_t pos = 6;
  EXPECT_EQ(decode_at(s, pos), U'😀');
  EXPECT_EQ(pos, s.size());
  std::string out;
  for (char32_t c : {U'a', U'é', U'€', U'😀'}) append_utf8(out, c);
  EXPECT_EQ(out, s);
}
