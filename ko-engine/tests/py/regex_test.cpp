// Regular expressions: the rewrite for PCRE2, the per-thread cache and the
// programs shared by the process, the search modes, Match values,
// findall/split/sub with the runtime's own empty-match rules, and the bounds
// on catastrophic patterns.
#include <gtest/gtest.h>

#include "counted_steps.h"

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

#include "py/pyre.h"
#include "py_test_util.h"

using namespace ko;
using namespace strre_test;

namespace {

PyObj pat(const char* p, int64_t flags = 0) {
  PyResult r = re_compile(p, flags);
  EXPECT_TRUE(r.ok()) << p << ": " << (r.ok() ? "" : r.err().msg);
  return r.ok() ? *r : PyObj();
}

// Calls a method of a Pattern or Match value.
PyResult call(const PyObj& v, const char* name, Args args = {}) { return re_value_method(v, name, args); }

// "None", the span of group 0 of a Match, or the error.
std::string span_of(const PyResult& r) {
  if (!r.ok() || !r->is(Kind::Match)) return show(r);
  return show(call(*r, "span"));
}

std::string translated(const char* p, int64_t flags = 0) {
  Result<std::string> r = re_translate(p, flags);
  return r.ok() ? *r : "error: " + r.err().msg;
}

}  // namespace

TEST(RegexCompile, RewriteTable) {
  struct {
    const char* in;
    int64_t flags;
    const char* out;
  } cases[] = {
      {"a$", 0, "a(?:\\z|(?=\\n\\z))"},
      {"a$", kReMultiline, "a$"},
      {"[$]", 0, "[$]"},
      {"a\\Z", 0, "a\\z"},
      {"[\\Z]", 0, "[\\Z]"},
      {"\\$\\[\\{", 0, "\\$\\[\\{"},
      {"[]a]", 0, "[\\]a]"},
      {"[^]a]", 0, "[^\\]a]"},
      {"[a[b]", 0, "[a\\[b]"},
      {"[\\]x]y", 0, "[\\]x]y"},
      {"[{}]", 0, "[{}]"},
      {"x{2}", 0, "x{2}"},
      {"x{2,}", 0, "x{2,}"},
      {"x{2,5}", 0, "x{2,5}"},
      {"x{,5}", 0, "x{0,5}"},
      {"x{}", 0, "x\\{\\}"},
      {"x{,}", 0, "x\\{,\\}"},
      {"x{ 2}", 0, "x\\{ 2\\}"},
      {"x{2,x}", 0, "x\\{2,x\\}"},
      {"x{-1}", 0, "x\\{-1\\}"},
      {"a{", 0, "a\\{"},
      {"a}", 0, "a\\}"},
      {"{x}", 0, "\\{x\\}"},
      {"é{2}ö$", 0, "é{2}ö(?:\\z|(?=\\n\\z))"},
      {"\\é", 0, "\\é"},
      {"abc\\", 0, "error: re.error: bad escape (end of pattern)"},
      {"[a\\", 0, "error: re.error: bad escape (end of pattern)"},
  };
  for (const auto& c : cases) EXPECT_EQ(translated(c.in, c.flags), c.out) << c.in;
}

TEST(RegexCompile, RewrittenPatternsBehaveAsInPython) {
  struct {
    const char* pattern;
    int64_t flags;
    const char* text;
    const char* span;  // of the first search
  } cases[] = {
      {"a$", 0, "a\n", "(0, 1)"},
      {"a$", 0, "a\n\n", "None"},
      {"a\\Z", 0, "a\n", "None"},
      {"^b$", kReMultiline, "a\nb\nc", "(2, 3)"},
      {"[]a]+", 0, "x]a]", "(1, 4)"},
      {"[^]a]", 0, "]ab", "(2, 3)"},
      {"[a[b]+", 0, "a[b", "(0, 3)"},
      {"x{,2}y", 0, "xxxy", "(1, 4)"},
      {"x{}", 0, "x{}", "(0, 3)"},
      {"x{ 2}", 0, "x{ 2}", "(0, 5)"},
      {"a}", 0, "a}", "(0, 2)"},
      {"É", kReIgnoreCase, "é", "(0, 1)"},
      {"a.c", kReDotAll, "a\nc", "(0, 3)"},
      {"a.c", 0, "a\nc", "None"},
      {"a b # comment", kReVerbose, "ab", "(0, 2)"},
      {"\\w+", 0, "-héllo-", "(1, 6)"},
      {"\\d+", 0, "x\u0663\u0664", "(1, 3)"},
      {"(?P<q>a)(?P=q)", 0, "baa", "(1, 3)"},
      {"(?<=é)x", 0, "éx", "(1, 2)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(span_of(call(pat(c.pattern, c.flags), "search", Args{S(c.text)})), c.span) << c.pattern;
}

TEST(RegexCompile, VerbosePatternsMayEndInAComment) {
  for (PyObj p : {pat("a b # comment", kReVerbose), pat("(?x) a b  # comment"), pat("(?ix)a b#")}) {
    EXPECT_EQ(span_of(call(p, "fullmatch", Args{S("ab")})), "(0, 2)") << pattern_of(p).pattern;
    EXPECT_EQ(span_of(call(p, "match", Args{S("abc")})), "(0, 2)");
    EXPECT_EQ(span_of(call(p, "fullmatch", Args{S("xab"), I(1)})), "(1, 3)");
    EXPECT_EQ(span_of(call(p, "match", Args{S("xab"), I(1)})), "(1, 3)");
  }
  // Without x mode a line feed would be a character to match: none is added.
  EXPECT_EQ(span_of(call(pat("a#"), "fullmatch", Args{S("a#")})), "(0, 2)");
  EXPECT_EQ(span_of(call(pat("(?i)a"), "fullmatch", Args{S("A")})), "(0, 1)");
}

TEST(RegexCompile, CacheSharesOnePatternPerThreadAndItsProgramsPerProcess) {
  const uint64_t built_before = re_programs_built();
  PyObj a = pat("ab+c");
  PyObj b = pat("ab+c");
  PyObj c = pat("ab+c", kReIgnoreCase);
  EXPECT_EQ(a.heap(), b.heap());
  EXPECT_NE(a.heap(), c.heap());
  EXPECT_EQ(pattern_of(c).flags, kReIgnoreCase);
  EXPECT_EQ(pattern_of(a).pattern, "ab+c");
  const uint64_t built_here = re_programs_built();
  EXPECT_LE(built_here - built_before, 2u);
  // Another thread gets a Pattern value of its own around the same programs,
  // without compiling them again.
  const PyHeap* other_thread = nullptr;
  const PatternCode* other_code = nullptr;
  std::thread([&] {
    PyObj t = pat("ab+c");
    other_thread = t.heap();  // compared only by address below
    other_code = pattern_of(t).code.get();
    EXPECT_EQ(pattern_of(t).pattern, "ab+c");
    EXPECT_EQ(span_of(call(t, "search", Args{S("xabbc")})), "(1, 5)");
  }).join();
  EXPECT_NE(other_thread, a.heap());
  EXPECT_EQ(other_code, pattern_of(a).code.get());
  EXPECT_EQ(re_programs_built(), built_here);
  EXPECT_EQ(pat("ab+c").heap(), a.heap());
}

TEST(RegexCompile, ThreadsMatchWithSharedProgramsAtOnce) {
  // Each thread compiles and runs the same patterns many times over; the
  // programs are built at most once each for the whole process.
  const char* kPatterns[] = {"(?P<n>\\d+)\\s*(?=[a-z])", "\\b(sin|cos)\\(", "^x+$"};
  for (const char* p : kPatterns) pat(p);
  const uint64_t built = re_programs_built();
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int round = 0; round < 200; ++round) {
        if (span_of(call(pat(kPatterns[0]), "search", Args{S("a 12 b")})) != "(2, 5)") ++wrong;
        if (show(re_findall(pattern_of(pat(kPatterns[1])), "sin(cos(x))", 0, std::nullopt)) != "['sin', 'cos']")
          ++wrong;
        if (span_of(call(pat(kPatterns[2]), "fullmatch", Args{S("xxx")})) != "(0, 3)") ++wrong;
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(re_programs_built(), built);
}

TEST(RegexCompile, FlagsAndCompileErrors) {
  EXPECT_EQ(show(re_compile("a", 1)), "Unsupported(\"re flags 1\")");
  EXPECT_EQ(show(re_compile("(", 1)), "Unsupported(\"re flags 1\")");
  EXPECT_EQ(show(re_compile("a", -1)), "Unsupported(\"re flags -1\")");
  EXPECT_EQ(show(re_compile("a", 256)), "Unsupported(\"re flags 256\")");
  for (int64_t f : {kReIgnoreCase, kReMultiline, kReDotAll, kReVerbose, int64_t{90}})
    EXPECT_TRUE(re_compile("a", f).ok()) << f;
  EXPECT_EQ(translated("x", kReIgnoreCase | kReMultiline), "x");
  for (const char* bad : {"(", "a)", "[a", "(?P<n>a)(?P<n>b)", "a**", "\\"}) {
    PyResult r = re_compile(bad, 0);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.err().kind, ErrKind::Other) << bad;
    EXPECT_EQ(r.err().msg.rfind("re.error: ", 0), 0u) << r.err().msg;
    // Failures are not cached: the same call fails again the same way.
    EXPECT_EQ(re_compile(bad, 0).err(), r.err());
  }
}

TEST(RegexCompile, GroupNamesInGroupOrder) {
  const CompiledPattern& p = pattern_of(pat("(?P<b>x)(y)(?P<a>z)(?:w)"));
  EXPECT_EQ(p.code->group_count, 3u);
  ASSERT_EQ(p.code->group_names.size(), 2u);
  EXPECT_EQ(p.code->group_names[0], (std::pair<std::string, uint64_t>("b", 1)));
  EXPECT_EQ(p.code->group_names[1], (std::pair<std::string, uint64_t>("a", 3)));
  EXPECT_EQ(pattern_of(pat("abc")).code->group_count, 0u);
}

TEST(RegexSearch, ModesWithPosAndEndpos) {
  struct {
    const char* pattern;
    const char* mode;
    const char* text;
    int64_t pos;
    std::optional<int64_t> endpos;
    const char* span;
  } cases[] = {
      {"b", "search", "abc", 0, {}, "(1, 2)"},
      {"b", "match", "abc", 0, {}, "None"},
      {"b", "match", "abc", 1, {}, "(1, 2)"},
      {"b", "fullmatch", "abc", 1, 2, "(1, 2)"},
      {"b", "fullmatch", "abc", 1, {}, "None"},
      {"a", "match", "ba", 1, {}, "(1, 2)"},
      {"a", "match", "bba", 1, {}, "None"},
      {"ab", "fullmatch", "ab", 0, {}, "(0, 2)"},
      {"a|ab", "fullmatch", "ab", 0, {}, "(0, 2)"},
      {"a|ab", "fullmatch", "xab", 1, {}, "(1, 3)"},
      {"c", "search", "abc", 0, 2, "None"},
      {"b", "search", "abc", 2, 1, "None"},
      {"b", "search", "abc", -5, {}, "(1, 2)"},
      {"$", "search", "abc", 99, {}, "(3, 3)"},
      {"^a", "search", "aa", 1, {}, "None"},
      {"\\Ba", "match", "aa", 1, {}, "(1, 2)"},
      {"x$", "search", "xx\n", 0, 1, "(0, 1)"},
      {"é", "search", "aéé", 2, {}, "(2, 3)"},
      {"é", "match", "aéé", 1, 2, "(1, 2)"},
  };
  for (const auto& c : cases) {
    PyObj text = S(c.text);
    const CompiledPattern& p = pattern_of(pat(c.pattern));
    EXPECT_EQ(span_of(re_search_mode(p, c.mode, text, c.pos, c.endpos)), c.span)
        << c.pattern << " " << c.mode << " " << c.text << " pos " << c.pos;
  }
}

TEST(RegexSearch, CharacterPositionsAndByteSpans) {
  PyObj m = *call(pat("é(x)"), "search", Args{S("aéx")});
  EXPECT_EQ(show(call(m, "start", Args{I(1)})), "2");
  EXPECT_EQ(show(call(m, "span")), "(1, 3)");
  EXPECT_EQ(show(call(m, "end")), "3");
  const MatchData& d = match_of(m);
  EXPECT_EQ(d.spans[0].start, 1u);
  EXPECT_EQ(d.spans[0].end, 4u);
  auto spans = re_spans(pattern_of(pat("é(x)")), "aéx aéx");
  ASSERT_TRUE(spans.ok());
  ASSERT_EQ(spans->size(), 2u);
  EXPECT_EQ((*spans)[0], (std::pair<uint64_t, uint64_t>(1, 4)));
  EXPECT_EQ((*spans)[1], (std::pair<uint64_t, uint64_t>(6, 9)));
  EXPECT_EQ(re_value_repr(*call(pat("h(é)"), "search", Args{S("oh hé!")})),
            "<re.Match object; span=(3, 5), match='hé'>");
  EXPECT_EQ(re_value_repr(pat("a+é")), "re.compile('a+é')");
  EXPECT_EQ(re_value_repr(pat("a\\d'")), "re.compile(\"a\\\\d'\")");
  EXPECT_EQ(re_value_repr(*call(pat("x*"), "match", Args{S("abc")})), "<re.Match object; span=(0, 0), match=''>");
  // findall's positions count characters too.
  EXPECT_EQ(show(call(pat("."), "findall", Args{S("éàü"), I(1), I(2)})), "['à']");
}

TEST(RegexMatch, GroupsAndErrors) {
  PyObj m = *call(pat("(?P<y>\\d+)-(?P<m>\\d+)(x)?"), "match", Args{S("2024-05")});
  EXPECT_EQ(show(call(m, "group")), "'2024-05'");
  EXPECT_EQ(show(call(m, "group", Args{S("m")})), "'05'");
  EXPECT_EQ(show(call(m, "group", Args{I(1), S("m"), I(3)})), "('2024', '05', None)");
  EXPECT_EQ(show(call(m, "groups")), "('2024', '05', None)");
  EXPECT_EQ(show(call(m, "groups", Args{S("-")})), "('2024', '05', '-')");
  EXPECT_EQ(show(call(m, "groupdict")), "{'y': '2024', 'm': '05'}");
  EXPECT_EQ(show(call(m, "groupdict", Args{I(0)})), "{'y': '2024', 'm': '05'}");
  EXPECT_EQ(show(call(m, "span", Args{I(3)})), "(-1, -1)");
  EXPECT_EQ(show(call(m, "start", Args{S("m")})), "5");
  EXPECT_EQ(show(call(m, "end", Args{I(3)})), "-1");
  EXPECT_EQ(show(re_group_index(m, I(2))), "'05'");
  for (PyObj g : {S("nosuch"), I(4), I(-1), B(true), PyObj::flt(1.0), None()}) {
    EXPECT_EQ(show(call(m, "group", Args{g})), "Index") << show(g);
    EXPECT_EQ(show(call(m, "span", Args{g})), "Index") << show(g);
  }
  EXPECT_EQ(show(call(m, "group", Args{I(1), I(9)})), "Index");
  EXPECT_EQ(show(call(m, "expand", Args{S("x")})), "Unsupported(\"Match.expand\")");
  EXPECT_EQ(show(call(pat("a"), "finditer", Args{S("a")})), "Unsupported(\"re.finditer\")");
}

TEST(RegexMatch, PatternMethodArguments) {
  PyObj p = pat("b");
  EXPECT_EQ(show(call(p, "search")), "Type(\"search()\")");
  EXPECT_EQ(show(call(p, "fullmatch")), "Type(\"fullmatch()\")");
  EXPECT_EQ(show(call(p, "findall")), "Type(\"findall()\")");
  EXPECT_EQ(show(call(p, "split")), "Type(\"split()\")");
  EXPECT_EQ(show(call(p, "sub", Args{S("x")})), "Type(\"sub()\")");
  EXPECT_EQ(show(call(p, "match", Args{I(1)})), "Type(\"a str is required\")");
  EXPECT_EQ(show(call(p, "sub", Args{S("x"), I(1)})), "Type(\"a str is required\")");
  EXPECT_EQ(show(call(p, "search", Args{S("abc"), None()})), "Type(\"an integer is required\")");
  EXPECT_EQ(show(call(p, "search", Args{S("abc"), Big("99999999999999999999")})),
            "Unsupported(\"an integer beyond 64 bits\")");
  EXPECT_EQ(span_of(call(p, "search", Args{S("abc"), B(true), None()})), "(1, 2)");
  EXPECT_EQ(show(call(p, "split", Args{S("abc"), PyObj::flt(1)})), "Type(\"an integer is required\")");
  EXPECT_EQ(show(call(p, "sub", Args{S("x"), S("abc"), S("1")})), "Type(\"an integer is required\")");
}

TEST(RegexIterate, FindallEmptyMatchRules) {
  struct {
    const char* pattern;
    const char* text;
    int64_t pos;
    std::optional<int64_t> endpos;
    const char* want;
  } cases[] = {
      // The engine's iteration skips the empty match right after 'xx'.
      {"x*", "axxb", 0, {}, "['', 'xx', '']"},
      // Within a window it does not.
      {"x*", "axxb", 1, {}, "['xx', '', '']"},
      {"x*", "axxb", 0, 3, "['', 'xx', '']"},
      {"", "ab", 0, {}, "['', '', '']"},
      {"", "éa", 0, {}, "['', '', '']"},
      {"", "éa", 1, {}, "['', '']"},
      {"(a)|(b)", "ab", 0, {}, "[('a', ''), ('', 'b')]"},
      {"(a)(x)?", "aa", 0, {}, "[('a', ''), ('a', '')]"},
      {"(\\d)\\d", "12 34", 0, {}, "['1', '3']"},
      {"\\d+", "a1b22c333", 2, {}, "['22', '333']"},
      {"\\d+", "a1b22c333", 2, 5, "['22']"},
      {"\\w+", "héllo wörld 42", 0, {}, "['héllo', 'wörld', '42']"},
      {"q", "abc", 0, {}, "[]"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(show(re_findall(pattern_of(pat(c.pattern)), c.text, c.pos, c.endpos)), c.want)
        << c.pattern << " over " << c.text << " pos " << c.pos;
}

TEST(RegexIterate, Split) {
  struct {
    const char* pattern;
    const char* text;
    int64_t maxsplit;
    const char* want;
  } cases[] = {
      {",", "a,b,c", 0, "['a', 'b', 'c']"},
      {",", "a,b,c", 1, "['a', 'b,c']"},
      {",", "a,b,c", -1, "['a', 'b', 'c']"},
      {"(-)|(;)", "1-2", 0, "['1', '-', None, '2']"},
      {"[;,]\\s*", "1, 2;3", 0, "['1', '2', '3']"},
      {"\\s+", "a\u3000b\u00a0c", 0, "['a', 'b', 'c']"},
      {"x*", "axxb", 0, "['', 'a', 'b', '']"},
      {",", "", 0, "['']"},
      {"é", "aébéc", 0, "['a', 'b', 'c']"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(show(re_split(pattern_of(pat(c.pattern)), c.text, c.maxsplit)), c.want) << c.pattern;
}

TEST(RegexIterate, SubTemplates) {
  struct {
    const char* pattern;
    const char* repl;
    const char* text;
    int64_t count;
    const char* want;
  } cases[] = {
      {"\\w(\\d)?", "<\\g<0>\\g<0>>", "a1b", 0, "'<a1a1><bb>'"},
      {"(x)(y)", "\\2\\1", "xyxy", 0, "'yxyx'"},
      {"(x)(y)", "\\2\\1", "xyxy", 1, "'yxxy'"},
      {"a", "b", "aaaa", 2, "'bbaa'"},
      {"a", "b", "aaaa", -3, "'bbbb'"},
      {"a", "\\.", "a", 0, "'\\.'"},
      {"a", "\\n\\t\\\\", "a", 0, "'\n\t\\'"},
      {"a", "\\", "a", 0, "'\\'"},
      {"a", "\\é", "a", 0, "'\\é'"},
      {"(?P<w>\\w+) (?P<n>\\d)", "\\g<n>:\\g<w>", "ab 1", 0, "'1:ab'"},
      {"(a)", "[\\g<+1>]", "a", 0, "'[a]'"},
      {"(a)", "[\\g<1>]", "a", 0, "'[a]'"},
      {"(a)(b)?", "[\\2]", "a", 0, "'[]'"},
      {"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)", "\\10\\1", "abcdefghij", 0, "'ja'"},
      {"\\d", "\\0\\0", "a1", 0, "'a11'"},
      // The text is searched with the runtime's iteration, not Python 3.7's.
      {"x*", "-", "axxb", 0, "'-a-b-'"},
      {"é", "e", "aébé", 0, "'aebe'"},
      // Template errors.
      {"(a)", "\\2", "a", 0, "Other(\"re.error: invalid group reference 2\")"},
      {"(a)", "\\g<2>", "a", 0, "Other(\"re.error: invalid group reference 2\")"},
      {"a", "\\q", "a", 0, "Other(\"re.error: bad escape \\\\q\")"},
      {"a", "\\g<x", "a", 0, "Other(\"re.error: missing >\")"},
      {"a", "\\g", "a", 0, "Other(\"re.error: missing >\")"},
      {"(?P<n>a)", "\\g<m>", "a", 0, "Other(\"re.error: unknown group name 'm'\")"},
      {"a", "\\g<>", "a", 0, "Other(\"re.error: unknown group name ''\")"},
      {"a", "\\gx>", "a", 0, "Other(\"re.error: unknown group name ''\")"},
      // Without a match the template is never read.
      {"z", "\\q", "a", 0, "'a'"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(show(re_sub(pattern_of(pat(c.pattern)), S(c.repl), c.text, c.count)), c.want)
        << c.pattern << " -> " << c.repl;
}

TEST(RegexIterate, SubWithFunctionsAndOtherReplacements) {
  const CompiledPattern& p = pattern_of(pat("(\\d)"));
  std::vector<std::string> seen;
  PyObj f = py_function_new([&](PyArgs args) -> PyResult {
    seen.push_back(re_value_repr(args[0]));
    return PyObj::integer(5);
  });
  EXPECT_EQ(show(re_sub(p, f, "a1é2", 0)), "'a5é5'");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1], "<re.Match object; span=(3, 4), match='2'>");
  PyObj doubled = py_function_new([](PyArgs args) -> PyResult {
    PyResult g = match_method(args[0], "group", Args{I(1)});
    if (!g.ok()) return g;
    return py_str_new(str_of(*g) + str_of(*g));
  });
  EXPECT_EQ(show(re_sub(p, doubled, "a12", 1)), "'a112'");
  PyObj failing = py_function_new([](PyArgs) -> PyResult { return PyErr::value("nope"); });
  EXPECT_EQ(show(re_sub(p, failing, "a1", 0)), "Value(\"nope\")");
  EXPECT_EQ(show(re_sub(p, I(5), "a1", 0)), "Type(\"repl must be a str or a function\")");
  EXPECT_EQ(show(re_sub(p, I(5), "abc", 0)), "'abc'");
}

TEST(RegexLimits, CatastrophicPatternsEndAsErrorsQuickly) {
  std::string text(28, 'a');
  text += 'b';
  PyObj p = pat("(a+)+$");
  PyResult r = call(p, "search", Args{S(text.c_str())});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.err().kind, ErrKind::Other);
  EXPECT_EQ(r.err().msg.rfind("re.error: ", 0), 0u) << r.err().msg;
  EXPECT_FALSE(call(p, "findall", Args{S(text.c_str())}).ok());
  EXPECT_FALSE(call(p, "sub", Args{S(""), S(text.c_str())}).ok());
  EXPECT_FALSE(call(pat("(x+x+)+(?:y|z)"), "fullmatch", Args{S(std::string(40, 'x').c_str())}).ok());
  // Ordinary heavy use stays within the limits.
  std::string big;
  for (int i = 0; i < 20000; ++i) big += "wörd ";
  PyResult words = call(pat("\\w+"), "findall", Args{S(big.c_str())});
  ASSERT_TRUE(words.ok());
  EXPECT_EQ(items_of(*words).size(), 20000u);
}

TEST(RegexModule, FunctionsByName) {
  EXPECT_EQ(show(call_re("sub", Args{S("\\d"), S("#"), S("a1b2")})), "'a#b#'");
  EXPECT_EQ(show(call_re("sub", Args{S("\\d"), S("#"), S("a1b2"), I(1)})), "'a#b2'");
  EXPECT_EQ(show(call_re("split", Args{S(","), S("a,b,c"), I(1)})), "['a', 'b,c']");
  EXPECT_EQ(show(call_re("findall", Args{S("A"), S("aA"), I(kReIgnoreCase)})), "['a', 'A']");
  EXPECT_EQ(span_of(call_re("search", Args{S("b"), S("abc")})), "(1, 2)");
  EXPECT_EQ(span_of(call_re("match", Args{pat("b"), S("abc")})), "None");
  EXPECT_EQ(span_of(call_re("fullmatch", Args{S("a.c"), S("a\nc"), I(kReDotAll)})), "(0, 3)");
  PyObj compiled = *call_re("compile", Args{S("x+")});
  EXPECT_EQ(compiled.heap(), pat("x+").heap());
  EXPECT_EQ(show(call_re("escape", Args{S("a.b*c d-é")})), "'a\\.b\\*c\\ d\\-é'");
  EXPECT_EQ(show(call_re("compile", Args{S("a"), I(1)})), "Unsupported(\"re flags 1\")");
  EXPECT_EQ(show(call_re("search", Args{pat("a"), S("a"), I(2)})),
            "Value(\"cannot process flags argument with a compiled pattern\")");
  EXPECT_EQ(show(call_re("search", Args{S("a")})), "Type(\"search() missing an argument\")");
  EXPECT_EQ(show(call_re("search", Args{I(1), S("a")})), "Type(\"first argument must be string or compiled pattern\")");
  EXPECT_EQ(show(call_re("finditer", Args{S("a"), S("a")})), "Unsupported(\"re.finditer\")");
}
