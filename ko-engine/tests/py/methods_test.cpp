// Methods by name of numbers, lists, tuples, dicts and sets, and the
// dispatcher's routing and messages.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "py/pyre.h"
#include "py_test_util.h"

using namespace ko;
using namespace ko::test;

namespace {

struct Case {
  PyResult got;
  const char* want;
};

void expect_cases(const std::vector<Case>& cases) {
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(show(cases[i].got), cases[i].want) << "case " << i;
}

// Runs a method on a fresh receiver and shows both its result and the
// receiver afterwards: "result | receiver".
std::string after(PyObj receiver, const char* name, std::initializer_list<PyObj> args = {}) {
  PyResult r = M(receiver, name, args);
  return show(r) + " | " + show(receiver);
}

// A payload the runtime can hold without knowing its shape.
struct OpaqueHeap final : PyHeap {};

}  // namespace

TEST(NumberMethods, ConjugateIsIntegerBitLength) {
  expect_cases({
      {M(I(3), "conjugate"), "3"},
      {M(B(true), "conjugate"), "1"},
      {M(F(2.5), "conjugate"), "2.5"},
      {M(Fr(1, 3), "conjugate"), "F(1/3)"},
      {M(Big("1180591620717411303424"), "conjugate"), "1180591620717411303424"},
      {M(PyObj::complex(1, 2), "conjugate"), "(1.0-2.0j)"},
      {M(PyObj::complex(1, 0), "conjugate"), "(1.0-0.0j)"},
      {M(F(2.0), "is_integer"), "True"},
      {M(F(2.5), "is_integer"), "False"},
      {M(F(INFINITY), "is_integer"), "False"},
      {M(F(NAN), "is_integer"), "False"},
      {M(F(-0.0), "is_integer"), "True"},
      {M(Fr(4, 2), "is_integer"), "True"},
      {M(Fr(1, 2), "is_integer"), "False"},
      {M(I(7), "is_integer"), "True"},
      {M(B(false), "is_integer"), "True"},
      {M(I(-8), "bit_length"), "4"},
      {M(I(0), "bit_length"), "0"},
      {M(B(true), "bit_length"), "1"},
      {M(I(INT64_MAX), "bit_length"), "63"},
      {M(I(INT64_MIN), "bit_length"), "64"},
      {M(Big("1180591620717411303424"), "bit_length"), "71"},
      {M(Big("-1180591620717411303424"), "bit_length"), "71"},
      {M(F(2.0), "bit_length"), "Unsupported(\"method .bit_length\")"},
      {M(Fr(1, 2), "bit_length"), "Unsupported(\"method .bit_length\")"},
      {M(PyObj::complex(1, 0), "is_integer"), "Unsupported(\"method .is_integer\")"},
      {M(I(5), "real"), "Unsupported(\"method .real\")"},
  });
}

TEST(ListMethods, AddingItems) {
  EXPECT_EQ(after(L({I(1)}), "append", {I(2)}), "None | [1, 2]");
  EXPECT_EQ(after(L({I(1)}), "append", {I(2), I(3)}), "None | [1, 2]");  // extra arguments ignored
  EXPECT_EQ(after(L({I(1)}), "append"), "Type(\"append() missing an argument\") | [1]");
  EXPECT_EQ(after(L({I(1)}), "appendleft", {I(0)}), "None | [0, 1]");
  EXPECT_EQ(after(L({I(1)}), "extend", {S("ab")}), "None | [1, 'a', 'b']");
  EXPECT_EQ(after(L({I(1)}), "extend", {D({{S("k"), I(2)}})}), "None | [1, 'k']");
  EXPECT_EQ(after(L({I(1)}), "extend", {I(5)}), "Type(\"object is not iterable\") | [1]");
  EXPECT_EQ(after(L({I(1), I(2)}), "insert", {I(-10), I(0)}), "None | [0, 1, 2]");
  EXPECT_EQ(after(L({I(1), I(2)}), "insert", {I(10), I(9)}), "None | [1, 2, 9]");
  EXPECT_EQ(after(L({I(1), I(2)}), "insert", {I(-1), I(9)}), "None | [1, 9, 2]");
  EXPECT_EQ(after(L({I(1), I(2)}), "insert", {I(INT64_MIN), I(9)}), "None | [9, 1, 2]");
  EXPECT_EQ(after(L({I(1)}), "insert", {I(0)}), "Type(\"insert() missing an argument\") | [1]");
  EXPECT_EQ(after(L({I(1)}), "insert", {S("a")}), "Type(\"an integer is required\") | [1]");  // i before x
  EXPECT_EQ(after(L({I(1)}), "insert"), "Type(\"insert() missing an argument\") | [1]");

  // Through a copy of the value, and a list extended by itself.
  PyObj l = L({I(1), I(2)});
  PyObj alias = l;
  PyObj holder = T({l});
  ASSERT_TRUE(M(alias, "extend", {l}).ok());
  EXPECT_EQ(show(l), "[1, 2, 1, 2]");
  EXPECT_EQ(show(holder), "([1, 2, 1, 2],)");
}

TEST(ListMethods, RemovingItems) {
  EXPECT_EQ(after(L({I(1), I(2), I(1)}), "remove", {F(1.0)}), "None | [2, 1]");
  EXPECT_EQ(after(L({I(1), I(2)}), "remove", {I(5)}), "Value(\"list.remove(x): x not in list\") | [1, 2]");
  EXPECT_EQ(after(L({}), "pop"), "Index | []");
  EXPECT_EQ(after(L({}), "pop", {S("a")}), "Index | []");  // empty before the index is read
  EXPECT_EQ(after(L({I(1), I(2), I(3)}), "pop"), "3 | [1, 2]");
  EXPECT_EQ(after(L({I(1), I(2), I(3)}), "pop", {I(-1)}), "3 | [1, 2]");
  EXPECT_EQ(after(L({I(1), I(2), I(3)}), "pop", {I(0)}), "1 | [2, 3]");
  EXPECT_EQ(after(L({I(1), I(2), I(3)}), "pop", {I(3)}), "Index | [1, 2, 3]");
  EXPECT_EQ(after(L({I(1), I(2), I(3)}), "pop", {I(-4)}), "Index | [1, 2, 3]");
  EXPECT_EQ(after(L({I(1), I(2), I(3)}), "pop", {I(INT64_MIN)}), "Index | [1, 2, 3]");
  EXPECT_EQ(after(L({I(1)}), "pop", {S("a")}), "Type(\"an integer is required\") | [1]");
  EXPECT_EQ(after(L({I(1), I(2)}), "popleft"), "1 | [2]");
  EXPECT_EQ(after(L({}), "popleft"), "Index | []");
  EXPECT_EQ(after(L({I(1), I(2), I(3)}), "reverse"), "None | [3, 2, 1]");
  EXPECT_EQ(after(L({I(1), I(2)}), "clear"), "None | []");
  EXPECT_EQ(after(L({I(1), I(2)}), "discard", {I(5)}), "None | [1, 2]");
  EXPECT_EQ(after(L({I(1), I(2), I(1)}), "discard", {I(1)}), "None | [2, 1]");
}

TEST(ListMethods, SearchingCopyingAndSetLikeMethods) {
  PyObj l = L({I(3), I(1), F(1.0), B(true), S("x")});
  expect_cases({
      {M(l, "index", {I(1)}), "1"},
      {M(l, "index", {F(3.0)}), "0"},
      {M(L({I(3), I(1)}), "index", {I(5)}), "Value(\"5 is not in list\")"},
      {M(L({I(3), I(1)}), "index", {S("x")}), "Value(\"'x' is not in list\")"},
      {M(l, "index"), "Type(\"index() missing an argument\")"},
      {M(l, "count", {I(1)}), "3"},
      {M(l, "count", {S("y")}), "0"},
      {M(T({I(3), I(1)}), "index", {I(1)}), "1"},
      {M(T({I(3), I(1)}), "index", {I(5)}), "Value(\"5 is not in list\")"},
      {M(T({I(1), F(1.0)}), "count", {B(true)}), "2"},
      {M(T({I(1)}), "append", {I(2)}), "Unsupported(\"method .append\")"},
      {M(L({I(1), I(2)}), "sort"), "Unsupported(\"method .sort\")"},
  });
  EXPECT_EQ(after(L({I(1), I(2)}), "add", {I(2)}), "None | [1, 2]");
  EXPECT_EQ(after(L({I(1), I(2)}), "add", {F(2.5)}), "None | [1, 2, 2.5]");
  EXPECT_EQ(after(L({I(1)}), "update", {L({I(1), I(2), I(2)})}), "None | [1, 2]");
  EXPECT_EQ(after(L({I(1)}), "update", {I(2)}), "Type(\"object is not iterable\") | [1]");

  PyObj inner = L({I(1)});
  PyObj orig = L({inner, I(2)});
  auto copy = M(orig, "copy");
  ASSERT_TRUE(copy.ok());
  EXPECT_FALSE(py_is(*copy, orig));
  EXPECT_TRUE(py_is(items_of(*copy)[0], inner));  // shallow
  ASSERT_TRUE(M(*copy, "append", {I(3)}).ok());
  EXPECT_EQ(show(orig), "[[1], 2]");
}

TEST(DictMethods, LookupAndRemoval) {
  auto d = [] { return D({{S("a"), I(1)}}); };
  expect_cases({
      {M(d(), "get", {S("b")}), "None"},
      {M(d(), "get", {S("b"), I(0)}), "0"},
      {M(d(), "get", {S("a"), I(0)}), "1"},
      {M(d(), "get"), "Type(\"get() missing an argument\")"},
      {M(D({{I(1), S("one")}}), "get", {F(1.0)}), "'one'"},
      {M(d(), "keys"), "['a']"},
      {M(d(), "values"), "[1]"},
      {M(D({{S("a"), I(1)}, {S("b"), I(2)}}), "items"), "[('a', 1), ('b', 2)]"},
      {M(d(), "sort"), "Unsupported(\"method .sort\")"},
  });
  EXPECT_EQ(after(d(), "pop", {S("b")}), "Key(\"'b'\") | {'a': 1}");
  EXPECT_EQ(after(d(), "pop", {S("b"), I(7)}), "7 | {'a': 1}");
  EXPECT_EQ(after(D({{S("a"), I(1)}, {S("b"), I(2)}}), "pop", {S("a")}), "1 | {'b': 2}");
  EXPECT_EQ(after(d(), "clear"), "None | {}");
  EXPECT_EQ(after(d(), "setdefault", {S("b")}), "Type(\"setdefault() missing an argument\") | {'a': 1}");
  EXPECT_EQ(after(d(), "setdefault", {S("a")}), "1 | {'a': 1}");
  EXPECT_EQ(after(d(), "setdefault", {S("b"), I(2)}), "2 | {'a': 1, 'b': 2}");
  EXPECT_EQ(after(d(), "setdefault"), "Type(\"setdefault() missing an argument\") | {'a': 1}");

  // setdefault hands back the stored default itself, not a copy of it.
  PyObj groups = D({});
  auto bucket = M(groups, "setdefault", {S("k"), L({})});
  ASSERT_TRUE(bucket.ok());
  ASSERT_TRUE(M(*bucket, "append", {I(1)}).ok());
  EXPECT_EQ(show(groups), "{'k': [1]}");
}

TEST(DictMethods, UpdateAndCopy) {
  auto d = [] { return D({{S("a"), I(1)}, {S("b"), I(2)}}); };
  EXPECT_EQ(after(d(), "update", {D({{S("c"), I(3)}, {S("a"), I(9)}})}), "None | {'a': 9, 'b': 2, 'c': 3}");
  EXPECT_EQ(after(d(), "update", {L({T({S("b"), I(2)})})}),
            "Unsupported(\"dict.update with a non-dict\") | {'a': 1, 'b': 2}");
  EXPECT_EQ(after(d(), "update"), "Type(\"update() missing an argument\") | {'a': 1, 'b': 2}");

  PyObj self_update = d();
  EXPECT_EQ(after(self_update, "update", {self_update}), "None | {'a': 1, 'b': 2}");
  // A NaN key is equal to nothing, itself included; updating the dict with
  // itself still leaves it as it was.
  PyObj nan_keyed = D({{F(NAN), I(1)}});
  EXPECT_EQ(after(nan_keyed, "update", {nan_keyed}), "None | {nan: 1}");

  PyObj inner = L({});
  PyObj orig = D({{S("k"), inner}});
  auto copy = M(orig, "copy");
  ASSERT_TRUE(copy.ok());
  ASSERT_TRUE(py_setitem(*copy, S("new"), I(1)).ok());
  EXPECT_EQ(show(orig), "{'k': []}");
  EXPECT_TRUE(py_is(dict_items_of(*copy)[0].second, inner));
}

TEST(SetMethods, MembersOneAtATime) {
  auto s = [] { return St({I(1), I(2)}); };
  EXPECT_EQ(after(St({}), "pop"), "Key(\"'pop from an empty set'\") | set{}");
  EXPECT_EQ(after(St({I(3), I(1)}), "pop"), "3 | set{1}");
  EXPECT_EQ(after(s(), "remove", {I(3)}), "Key(\"3\") | set{1, 2}");
  EXPECT_EQ(after(s(), "remove", {S("a")}), "Key(\"'a'\") | set{1, 2}");
  EXPECT_EQ(after(s(), "remove", {F(1.0)}), "None | set{2}");
  EXPECT_EQ(after(s(), "discard", {I(3)}), "None | set{1, 2}");
  EXPECT_EQ(after(s(), "discard", {I(2)}), "None | set{1}");
  EXPECT_EQ(after(s(), "add", {B(true)}), "None | set{1, 2}");
  EXPECT_EQ(after(s(), "add", {I(3)}), "None | set{1, 2, 3}");
  EXPECT_EQ(after(s(), "add"), "Type(\"add() missing an argument\") | set{1, 2}");
  EXPECT_EQ(after(s(), "clear"), "None | set{}");
}

TEST(SetMethods, WholeSetOperations) {
  auto s = [] { return St({I(1), I(2)}); };
  expect_cases({
      {M(s(), "union", {St({I(2), I(3)})}), "set{1, 2, 3}"},
      {M(St({I(1)}), "union", {L({I(2)}), L({I(1), I(3)})}), "set{1, 2, 3}"},
      {M(s(), "union", {I(5)}), "Type(\"object is not iterable\")"},
      {M(s(), "union"), "set{1, 2}"},
      {M(s(), "intersection"), "set{1, 2}"},
      {M(s(), "intersection", {L({F(1.0)})}), "set{1}"},  // the receiver's item stays
      {M(St({I(1), I(2), I(3)}), "intersection", {L({I(3), I(2)}), S("x")}), "set{}"},
      {M(St({I(1), I(2), I(3)}), "intersection", {L({I(3), I(2)}), L({I(2)})}), "set{2}"},
      {M(s(), "difference", {L({F(1.0)})}), "set{2}"},
      {M(s(), "difference", {L({I(1)}), L({I(2)})}), "set{}"},
      {M(s(), "difference"), "set{1, 2}"},
      {M(s(), "symmetric_difference", {L({I(2), I(3), I(3)})}), "set{1, 3}"},
      {M(s(), "symmetric_difference"), "Type(\"symmetric_difference() missing an argument\")"},
      {M(s(), "issubset"), "Type(\"issubset() missing an argument\")"},
      {M(s(), "issubset", {L({I(1), I(2), I(3)})}), "True"},
      {M(s(), "issubset", {L({I(1)})}), "False"},
      {M(s(), "issuperset", {L({I(1)})}), "True"},
      {M(s(), "issuperset", {L({I(3)})}), "False"},
      {M(s(), "isdisjoint", {L({I(3)})}), "True"},
      {M(s(), "isdisjoint", {S("ab")}), "True"},
      {M(s(), "isdisjoint", {L({F(2.0)})}), "False"},
      {M(s(), "frobnicate", {I(5)}), "Type(\"object is not iterable\")"},  // arguments come first
      {M(s(), "frobnicate"), "Unsupported(\"method set.frobnicate\")"},
      {M(s(), "pop", {I(5)}), "Type(\"object is not iterable\")"},
  });
  EXPECT_EQ(after(s(), "update", {L({I(3), I(1)}), S("a")}), "None | set{1, 2, 3, 'a'}");
  EXPECT_EQ(after(s(), "intersection_update", {L({I(2), I(3)})}), "None | set{2}");
  EXPECT_EQ(after(s(), "difference_update", {L({I(2), I(3)})}), "None | set{1}");
  EXPECT_EQ(after(s(), "update", {I(1)}), "Type(\"object is not iterable\") | set{1, 2}");

  // The receiver may be its own argument.
  PyObj self = s();
  EXPECT_EQ(after(self, "update", {self}), "None | set{1, 2}");
  EXPECT_EQ(after(self, "symmetric_difference", {self}), "set{} | set{1, 2}");
  EXPECT_EQ(after(self, "difference_update", {self}), "None | set{}");

  // A copy is a new Set.
  PyObj orig = s();
  auto copy = M(orig, "intersection");
  ASSERT_TRUE(copy.ok());
  ASSERT_TRUE(M(*copy, "add", {I(9)}).ok());
  EXPECT_EQ(show(orig), "set{1, 2}");
  auto copy2 = M(orig, "copy");
  ASSERT_TRUE(copy2.ok());
  EXPECT_FALSE(py_is(*copy2, orig));
}

TEST(CallMethod, ReceiversWithoutMethods) {
  PyObj fn = py_function_new([](PyArgs) -> PyResult { return PyObj::none(); });
  PyObj mpf = PyObj::from_heap(Kind::Mpf, new OpaqueHeap);
  for (const PyObj& v : {PyObj::none(), fn, mpf}) {
    EXPECT_EQ(show(M(v, "conjugate")), "Unsupported(\"method .conjugate\")");
    EXPECT_EQ(show(M(v, "append", {I(1)})), "Unsupported(\"method .append\")");
  }
}

TEST(CallMethod, NamesMatchExactly) {
  PyObj l = L({I(1)});
  for (const char* name : {"appen", "append ", "APPEND", ""}) {
    EXPECT_EQ(show(M(l, name, {I(2)})), std::string("Unsupported(\"method .") + name + "\")") << name;
  }
  // A name with an embedded NUL byte is its own name.
  std::vector<PyObj> args = {I(2)};
  auto r = call_method(l, std::string_view("append\0x", 8), args);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.err().msg, std::string("method .append\0x", 16));
  EXPECT_EQ(show(l), "[1]");
}

TEST(CallMethod, TextsPatternsAndMatchesGoToTheirLayers) {
  EXPECT_EQ(show(M(S("abc"), "upper")), "'ABC'");
  EXPECT_EQ(show(M(S("abc"), "translate", {D({{I(97), PyObj::none()}})})), "'bc'");
  EXPECT_EQ(show(M(S("abc"), "index", {S("c")})), "2");
  EXPECT_EQ(show(M(S("abc"), "frob")), "Unsupported(\"str.frob\")");

  auto pat = re_compile("a(?P<tail>b)?", 0);
  ASSERT_TRUE(pat.ok());
  EXPECT_EQ(show(M(*pat, "finditer", {S("ab")})), "Unsupported(\"re.finditer\")");
  EXPECT_EQ(show(M(*pat, "findall", {S("ab a")})), "['b', '']");
  auto m = M(*pat, "search", {S("xab")});
  ASSERT_TRUE(m.ok());
  ASSERT_TRUE(m->is(Kind::Match));
  EXPECT_EQ(show(M(*m, "span")), "(1, 3)");

  // m[g]: a group by number or by name.
  expect_cases({
      {py_getitem(*m, I(0)), "'ab'"},
      {py_getitem(*m, I(1)), "'b'"},
      {py_getitem(*m, S("tail")), "'b'"},
      {py_getitem(*m, I(2)), "Index"},
      {py_getitem(*m, I(-1)), "Index"},
      {py_getitem(*m, B(true)), "Index"},
      {py_getitem(*m, S("nope")), "Index"},
      {py_getitem(*m, F(0.0)), "Index"},
  });
  auto unmatched = M(*pat, "match", {S("a")});
  ASSERT_TRUE(unmatched.ok());
  EXPECT_EQ(show(py_getitem(*unmatched, I(1))), "None");
}
