// The figure kinds drawn from the answer alone: the heat map and the matrix
// answer, letter shifts, values side by side, named values, computed lists,
// the network graph, and points and vectors. Contexts are written by hand:
// these kinds read nothing else. Last, the check that the texts of bar
// charts, vectors and headings beside a legend never meet.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "figures/answer_figures.h"
#include "figures/figures_test_util.h"
#include "figures/svg/bar_chart.h"
#include "figures/svg/heat_map.h"
#include "figures/svg/plot.h"
#include "figures/svg/text.h"

namespace ko::figures {
namespace {

using testing::count_of;
using testing::has;
using testing::sound;
using testing::texts_of_class;
using testing::num;
using testing::str;
using Strings = std::vector<std::string>;

JsonValue nums(std::initializer_list<double> xs) {
  JsonValue::Array a;
  for (double x : xs) a.push_back(num(x));
  return JsonValue::array(std::move(a));
}

JsonValue texts(std::initializer_list<const char*> xs) {
  JsonValue::Array a;
  for (const char* x : xs) a.push_back(str(x));
  return JsonValue::array(std::move(a));
}

JsonValue rows_of(const std::vector<std::vector<double>>& rows) {
  JsonValue::Array a;
  for (const auto& r : rows) {
    JsonValue::Array row;
    for (double x : r) row.push_back(num(x));
    a.push_back(JsonValue::array(std::move(row)));
  }
  return JsonValue::array(std::move(a));
}

FigureValue value(std::string name, JsonValue v, std::string meaning = "", std::string unit = "") {
  return FigureValue{std::move(name), std::move(unit), std::move(meaning), std::move(v)};
}

InputRecord record(std::string symbol, std::string type, std::string unit = "") {
  InputRecord r;
  InputSpec spec;
  spec.symbol = symbol;
  spec.kind = "number";
  spec.type = type;
  r.spec = spec;
  r.symbol = std::move(symbol);
  r.type = std::move(type);
  r.unit = std::move(unit);
  return r;
}

struct Ctx {
  FigureContext c;
  Ctx& out(std::string name, JsonValue v, std::string meaning = "", std::string unit = "") {
    c.values.push_back(value(std::move(name), std::move(v), std::move(meaning), std::move(unit)));
    return *this;
  }
  Ctx& in(std::string name, std::string type, std::string text, std::string unit = "") {
    c.input_records.push_back(record(name, type, std::move(unit)));
    c.inputs.emplace_back(std::move(name), InputValue::text(std::move(text)));
    return *this;
  }
  operator const FigureContext&() const { return c; }
};

// ---- Heat map ----

TEST(FigureHeatMap, CellsScaleWithTheMatrixAndCarryValuesWhenFew) {
  std::string two = figures_heat_map({{1, -2}, {0, 4}}, {"a", "b"}, {"c", "d"}, "head");
  testing::checked_document(two);
  // Cells of 70 (the cap) centred at x0 = 237; values at font size 14, labels at 12.
  EXPECT_TRUE(has(two, "<text class=\"kop-mt\" x=\"96\" y=\"20\">head</text>"));
  EXPECT_TRUE(has(two, "<rect class=\"kop-hp\" x=\"237.0\" y=\"52.0\" width=\"69.0\" height=\"69.0\" "
                       "fill-opacity=\"0.32\"/><text class=\"kop-ht\" x=\"272.0\" y=\"91.9\" text-anchor=\"middle\" "
                       "font-size=\"14\">1</text>"));
  EXPECT_TRUE(has(two, "class=\"kop-hn\" x=\"307.0\" y=\"52.0\" width=\"69.0\" height=\"69.0\" fill-opacity=\"0.51\""));
  EXPECT_TRUE(has(two, "fill-opacity=\"0.90\"/>"));  // the largest magnitude
  EXPECT_TRUE(has(two, "<text class=\"kop-lt\" x=\"232.0\" y=\"91.0\" text-anchor=\"end\" font-size=\"12\">a</text>"));
  EXPECT_TRUE(has(two, "<text class=\"kop-lt\" x=\"272.0\" y=\"207.0\" text-anchor=\"middle\" font-size=\"12\">c</text>"));

  auto grid = [](size_t r, size_t c) { return std::vector<std::vector<double>>(r, std::vector<double>(c, 1.0)); };
  EXPECT_EQ(count_of(figures_heat_map(grid(12, 12), {}, {}, ""), "kop-ht"), 144u);
  EXPECT_EQ(count_of(figures_heat_map(grid(12, 13), {}, {}, ""), "kop-ht"), 0u);

  // 40 x 40: cells of 6.35, every third label, column labels cut to two characters.
  Strings labels;
  for (int i = 1; i <= 40; ++i) labels.push_back(i == 4 ? "long" : std::to_string(i));
  std::string big = figures_heat_map(grid(40, 40), labels, labels, "");
  EXPECT_TRUE(has(big, "width=\"5.3\" height=\"5.3\""));
  Strings columns = texts_of_class(big, "kop-lt");
  ASSERT_EQ(columns.size(), 28u);
  EXPECT_EQ(Strings(columns.begin() + 14, columns.begin() + 17), (Strings{"1", "..", "7"}));
  EXPECT_TRUE(has(big, "font-size=\"8\">1</text>"));
}

TEST(FigureHeatMap, ZerosNonFiniteCellsAndLabels) {
  std::string zeros = figures_heat_map({{0, 0}}, {}, {}, "");
  EXPECT_EQ(count_of(zeros, "class=\"kop-hp\""), 2u);
  EXPECT_EQ(count_of(zeros, "fill-opacity=\"0.12\""), 2u);
  EXPECT_EQ(count_of(zeros, "kop-lt"), 0u);
  EXPECT_EQ(count_of(zeros, "kop-mt"), 0u);

  std::string odd = figures_heat_map({{NAN, -INFINITY, 2}}, {"a longer row label"}, {"abcdefghij"}, "");
  EXPECT_EQ(count_of(odd, "<rect class=\"kop-f\""), 2u);
  EXPECT_TRUE(has(odd, "class=\"kop-hp\" x=\"342.0\" y=\"52.0\" width=\"69.0\" height=\"69.0\" fill-opacity=\"0.90\""));
  EXPECT_EQ(texts_of_class(odd, "kop-lt"), (Strings{"a longe...", "..efghij"}));
  testing::checked_document(odd);
}

TEST(FigureHeatMap, MatrixAnswers) {
  auto title = [](Ctx c) {
    auto d = sound(figures_matrix_heat_map(c));
    return d ? d->title : std::string("none");
  };
  EXPECT_EQ(title(Ctx{}.out("H", rows_of({{1, 2}, {3, 4}}), "Hessian matrix")), "The computed hessian matrix (2 x 2)");
  EXPECT_EQ(title(Ctx{}.out("J", rows_of({{1, 2, 3}, {3, 4, 5}, {5, 6, 7}}), "THE Jacobian")),
            "THE Jacobian, as computed (3 x 3)");
  // A 1 x 1 matrix, an edge list, a list of numbers and ragged rows are passed over.
  EXPECT_EQ(title(Ctx{}
                      .out("one", rows_of({{5}}))
                      .out("edge_weights", rows_of({{1, 2}, {3, 4}}))
                      .out("list", nums({1, 2, 3}))
                      .out("ragged", JsonValue::array({nums({1, 2}), nums({3})}))
                      .out("row", rows_of({{1, 2}}))),
            "The computed row (1 x 2)");
  auto d = figures_matrix_heat_map(Ctx{}.out("M", rows_of({{1, 2}, {3, 4}})));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->description, "Each cell is one entry of M for your inputs (row by row; shade by size and sign).");
  EXPECT_EQ(texts_of_class(d->body, "kop-lt"), (Strings{"1", "2", "1", "2"}));
}

// ---- Letter shifts ----

TEST(FigureLetterShifts, ShiftsOfEachLetterPair) {
  auto d = sound(figures_letter_shifts(Ctx{}.in("s", "text", "Hello, World").out("n", num(3)).out("c", str("Khoor, Zruog"))));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->title, "How far each letter of s moves");
  EXPECT_EQ(d->description,
            "For each letter of s and the same position of c: how many places along the alphabet (A to Z, wrapping "
            "round) it moved.");
  Strings labels = texts_of_class(d->body, "kop-t");
  EXPECT_EQ(Strings(labels.end() - 10, labels.end()),
            (Strings{"HK", "eh", "lo", "lo", "or", "WZ", "or", "ru", "lo", "dg"}));
  EXPECT_EQ(count_of(d->body, ">3</text>"), 10u + 1u);  // ten bar labels and the tick

  d = figures_letter_shifts(Ctx{}.in("s", "text", "a1bç c").out("c", str("z-aé b")));
  ASSERT_TRUE(d);  // digits and accented letters are skipped on both sides
  EXPECT_EQ(count_of(d->body, ">25</text>"), 4u);

  std::string in45(45, 'a'), out45(45, 'c');
  d = figures_letter_shifts(Ctx{}.in("s", "text", in45).out("c", str(out45)));
  ASSERT_TRUE(d);
  EXPECT_EQ(count_of(d->body, "<rect class=\"kop-b\""), 40u);
  EXPECT_TRUE(d->description.ends_with("it moved (first 40 letters)."));

  // A text that keeps every letter (a derivative of sin(2x) is 16*sin(2*x))
  // has nothing to show, and neither has an output that writes a formula.
  EXPECT_FALSE(figures_letter_shifts(Ctx{}.in("f", "text", "sin(2x)").out("d", str("16*sin(2*x)"))));
  EXPECT_FALSE(figures_letter_shifts(Ctx{}.in("f", "text", "abc").out("d_expression", str("bcd"))));
  EXPECT_FALSE(figures_letter_shifts(Ctx{}.in("s", "text", "a").out("c", str("b"))));
  EXPECT_FALSE(figures_letter_shifts(Ctx{}.in("s", "text", "abc").out("c", str("ab"))));
  // An input without a text ends the search, even before a text input that would do.
  Ctx c;
  c.in("s", "text", "abc").in("t", "text", "abc").out("c", str("bcd"));
  c.c.inputs[0].second = InputValue::json(JsonValue::null());
  EXPECT_FALSE(figures_letter_shifts(c));
}

// ---- Values side by side and named values ----

TEST(FigureSideBySide, TheLargestUnitGroup) {
  Ctx units = Ctx{}.out("a", num(1), "", "m").out("t", num(2), "", "s").out("b", num(3), "the b", "m").out("s", str("x"));
  auto d = sound(figures_side_by_side(units, 2));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->title, "The computed values side by side");
  EXPECT_EQ(d->description, "Every answer of one unit for your inputs: a (a) = 1; b (the b) = 3.");
  EXPECT_TRUE(has(d->body, ">Value (m)</text>"));
  EXPECT_FALSE(figures_side_by_side(Ctx{}.out("a", num(1), "", "m").out("t", num(2), "", "s"), 2));

  d = figures_side_by_side(Ctx{}.out("E", num(2.5), "the kinetic energy", "J").out("ok", JsonValue::boolean(true)), 1);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->title, "The kinetic energy, as computed");
  EXPECT_EQ(d->description, "The answer for your inputs: E (the kinetic energy) = 2.5.");

  Ctx fifteen;
  for (int i = 0; i < 15; ++i) fifteen.out("v" + std::to_string(i), num(i), "", "1");
  d = figures_side_by_side(fifteen, 2);
  ASSERT_TRUE(d);
  EXPECT_EQ(count_of(d->description, " = "), 12u);
  EXPECT_TRUE(has(d->body, ">Value</text>"));
  EXPECT_FALSE(figures_side_by_side(Ctx{}.out("x", JsonValue::number_text("1e999")).out("y", JsonValue::null()), 1));
}

TEST(FigureNamedValues, BarsOfAnObjectsNumbers) {
  JsonValue ab = JsonValue::object({{"a", num(1)}, {"a longer key", num(2.5)}});
  auto d = sound(figures_named_values(Ctx{}.out("w", ab, "the weights", "kg"), 2));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->title, "The weights, as computed");
  EXPECT_EQ(d->description, "The weights for your inputs: a 1, a longer key 2.5.");
  EXPECT_EQ(texts_of_class(d->body, "kop-t").back(), "a longe...");
  EXPECT_EQ(count_of(d->body, "<rect class=\"kop-b\""), 2u);

  JsonValue complex = JsonValue::object({{"re", num(1)}, {"im", num(2)}});
  JsonValue re_only = JsonValue::object({{"re", num(1)}, {"x", num(2)}});
  auto title = [](Ctx c, size_t minimum) {
    auto d = figures_named_values(c, minimum);
    return d ? d->title : std::string("none");
  };
  EXPECT_EQ(title(Ctx{}.out("z", complex).out("q", re_only), 2), "The computed q");
  JsonValue::Object many;
  for (int i = 0; i < 31; ++i) many.emplace_back("k" + std::to_string(i), num(i + 1));
  EXPECT_EQ(title(Ctx{}.out("big", JsonValue::object(many)), 2), "none");
  many.pop_back();
  EXPECT_EQ(title(Ctx{}.out("big", JsonValue::object(many)), 2), "The computed big");
  JsonValue one_number = JsonValue::object({{"a", num(1)}, {"b", str("x")}, {"c", JsonValue::null()}});
  EXPECT_EQ(title(Ctx{}.out("o", one_number).out("p", ab), 2), "The computed p");
  EXPECT_EQ(title(Ctx{}.out("o", one_number), 1), "The computed o");
  // Values 1 and 1e6 span more than four decades: a logarithmic scale.
  d = figures_named_values(Ctx{}.out("o", JsonValue::object({{"a", num(1)}, {"b", num(1e6)}})), 2);
  ASSERT_TRUE(d);
  EXPECT_TRUE(has(d->body, ">1e+06</text>"));
}

// ---- Computed lists ----

TEST(FigureSeries, ListsPlottedAgainstAnIncreasingList) {
  auto d = sound(figures_series(Ctx{}
                                    .out("t", nums({0, 0.5, 1, 1.5}), "the time", "s")
                                    .out("y", nums({1, 1.2, 1.5, 2.1}), "the height", "m")
                                    .out("k", nums({1, 2, 3, 4}))));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->title, "The height against the time");
  EXPECT_EQ(d->description, "The computed y plotted against t (4 points, from your inputs).");
  EXPECT_EQ(count_of(d->body, "<line class=\"kop-g\" x1=\""), 4u + 5u + 4u);  // stems, x and y grid lines
  EXPECT_EQ(count_of(d->body, "r=\"3.5\""), 4u);
  EXPECT_EQ(count_of(d->body, "kop-lt"), 0u);  // one series: no legend
  // The y range includes 0: the zero line lies inside the plot.
  EXPECT_TRUE(has(d->body, ">0</text>"));

  // Three non-integer lists give three series and a legend; a fourth is not drawn.
  Ctx many;
  many.out("x", nums({1, 2, 3, 4}));
  for (const char* n : {"a", "b", "c", "d"}) many.out(n, nums({0.5, 1, 1, 2}));
  d = sound(figures_series(many));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->title, "Value against x");  // a one-letter name is a symbol: its case stays
  EXPECT_EQ(texts_of_class(d->body, "kop-lt"), (Strings{"c", "b", "a"}));  // laid out leftwards
  EXPECT_TRUE(has(d->body, "class=\"kop-b3\""));

  // 201 points: no stems, dots for the first 200.
  JsonValue::Array xs, ys;
  for (int i = 0; i < 201; ++i) xs.push_back(num(i)), ys.push_back(num(i + 0.5));
  d = figures_series(Ctx{}.out("x", JsonValue::array(xs)).out("y", JsonValue::array(ys)));
  ASSERT_TRUE(d);
  EXPECT_EQ(count_of(d->body, "r=\"3.5\""), 200u);
  EXPECT_EQ(count_of(d->body, "<line class=\"kop-g\" x1=\""), count_of(d->body, "<line class=\"kop-g\""));
}

TEST(FigureSeries, EveryEntryOfTheFirstList) {
  // An increasing list of three, and one whose partners hold only integers: no x list.
  auto d = sound(figures_series(Ctx{}.out("v", nums({1, 2, 3}), "the values").out("w", nums({1, 2}))));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->title, "The values, as computed");
  EXPECT_EQ(d->description, "Every entry of v as computed for your inputs (3 entries: 1, 2, 3).");
  d = figures_series(Ctx{}.out("x", nums({1, 2, 3, 4})).out("k", nums({5, 6, 7, 8})));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->title, "The computed x, k");  // x and k: both names shorter than three bytes

  JsonValue::Array twelve, names;
  for (int i = 0; i < 12; ++i) twelve.push_back(num(i * 0.5)), names.push_back(str("name number " + std::to_string(i)));
  d = figures_series(Ctx{}.out("s", JsonValue::array(twelve)).out("labels", JsonValue::array(names)));
  ASSERT_TRUE(d);
  EXPECT_EQ(texts_of_class(d->body, "kop-t").back().substr(0, 6), "nam...");  // 12 labels: six characters
  EXPECT_TRUE(d->description.ends_with("(12 entries: 0, 0.5, 1, 1.5, 2, 2.5, 3, 3.5, ...)."));

  JsonValue::Array big;
  for (int i = 0; i < 41; ++i) big.push_back(num(i % 7));
  d = sound(figures_series(Ctx{}.out("s", JsonValue::array(big))));
  ASSERT_TRUE(d);
  EXPECT_EQ(count_of(d->body, "<circle class=\"kop-d\""), 41u);  // a discrete line chart
  EXPECT_TRUE(has(d->body, ">Entry</text>"));

  JsonValue::Array too_long(401, num(1));
  EXPECT_FALSE(figures_series(Ctx{}.out("one", nums({1})).out("long", JsonValue::array(too_long))));
}

TEST(FigureSeries, ListsThatLookAlikeAreGrouped) {
  struct Case {
    const char* a;
    const char* b;
    bool grouped;
  } cases[] = {{"a_n", "a_sum", false}, {"s_n", "s_nn", true}, {"x", "y", true}, {"u_sum", "v_sum", true},
               {"xy", "xyz", false}};
  for (const Case& c : cases) {
    FigureValue a = value(c.a, nums({1, 2})), b = value(c.b, nums({3, 4}));
    std::vector<NumericList> lists{{&a, {1, 2}}, {&b, {3, 4}}};
    EXPECT_EQ(figures_similar_lists(lists, lists[0]).size(), c.grouped ? 2u : 1u) << c.a << " " << c.b;
  }
  // Other units, lengths or integer status keep lists apart.
  FigureValue a = value("s_a", nums({1, 2}), "", "m"), b = value("s_b", nums({1, 2}), "", "s"),
              c = value("s_c", nums({1.5, 2})), d = value("s_d", nums({1, 2, 3}));
  std::vector<NumericList> lists{{&a, {1, 2}}, {&b, {1, 2}}, {&c, {1.5, 2}}, {&d, {1, 2, 3}}};
  EXPECT_EQ(figures_similar_lists(lists, lists[0]).size(), 1u);
}

// ---- Network ----

Ctx graph(std::string edges) { return std::move(Ctx{}.in("E", "edges", std::move(edges)).out("y", num(1))); }

// n edges among at most 16 nodes, or a chain of n edges (n + 1 nodes).
std::string edge_text(int n, bool weighted, bool chain = false) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    std::string a = chain ? std::to_string(i) : std::to_string(i % 8), b = chain ? std::to_string(i + 1) : "m" + a;
    out += (i ? ", " : "") + a + "-" + b + (weighted ? " 2" : "");
  }
  return out;
}

TEST(FigureNetwork, EdgesOfAnInputOnTheEllipse) {
  auto d = sound(figures_network(graph("Bos-Boston 2.5")));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->title, "The network of E (2 nodes, 1 edges)");
  EXPECT_EQ(d->description, "The 1 edges as given (weights written on them), drawn with the nodes on a circle.");
  EXPECT_TRUE(has(d->body, "<line class=\"kop-k\" x1=\"300.0\" y1=\"56.0\" x2=\"300.0\" y2=\"274.0\"/>"));
  EXPECT_TRUE(has(d->body, "<text class=\"kop-vt\" x=\"304.0\" y=\"161.0\" text-anchor=\"middle\">2.5</text>"));
  EXPECT_TRUE(has(d->body, "<circle class=\"kop-d4\" cx=\"300.0\" cy=\"56.0\" r=\"13\"/><text class=\"kop-bt\" "
                           "x=\"300.0\" y=\"60.5\" text-anchor=\"middle\">Bos</text>"));
  EXPECT_TRUE(has(d->body, ">B...</text>"));

  EXPECT_FALSE(figures_network(graph(edge_text(61, false))));
  d = figures_network(graph(edge_text(31, true)));
  ASSERT_TRUE(d);
  EXPECT_EQ(count_of(d->body, "kop-vt"), 0u);
  EXPECT_TRUE(has(d->description, " (weights written on them)"));
  // 33 distinct nodes are too many; 17 get the small radius.
  EXPECT_FALSE(figures_network(graph(edge_text(32, false, true))));
  d = figures_network(graph(edge_text(16, false, true)));
  ASSERT_TRUE(d);
  EXPECT_EQ(count_of(d->body, "r=\"9\""), 17u);
}

TEST(FigureNetwork, EdgesOfTheAnswerAndWhatTheAnswerNames) {
  JsonValue::Array hundred;
  for (int i = 0; i < 100; ++i)
    hundred.push_back(JsonValue::array({str("a" + std::to_string(i % 10)), JsonValue::integer(i % 7)}));
  auto d = sound(figures_network(Ctx{}.out("edges", JsonValue::array(hundred))));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->title, "The computed edges as a graph");
  EXPECT_EQ(count_of(d->body, "<line class=\"kop-k\""), 60u);
  EXPECT_TRUE(has(d->body, ">6</text>"));  // a number end is written as its JSON text

  JsonValue bad = JsonValue::array({JsonValue::array({str("a"), str("b")}), JsonValue::array({str("c")})});
  EXPECT_FALSE(figures_network(Ctx{}.out("edge_list", bad)));

  JsonValue abcd = JsonValue::array({texts({"A", "B"}), texts({"B", "C"}), texts({"C", "D"})});
  d = figures_network(Ctx{}
                          .out("tree_edges", abcd)
                          .out("best_node", str("C"))
                          .out("cost", str("D"))
                          .out("visit", texts({"A", "B", "A"}))
                          .out("load", nums({1.2345, 2, 3, 4})));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->description,
            "The 3 edges as given, drawn with the nodes on a circle. Filled: nodes named by the answer (C, A, B). "
            "Under each node: its load.");
  EXPECT_EQ(count_of(d->body, "class=\"kop-d\""), 3u);
  EXPECT_TRUE(has(d->body, ">1.23</text>"));
  // Numbers that are the node names themselves are not values under the nodes.
  auto ints = [](int a, int b) { return JsonValue::array({JsonValue::integer(a), JsonValue::integer(b)}); };
  d = figures_network(Ctx{}
                          .out("edges", JsonValue::array({ints(0, 1), ints(1, 2), ints(2, 3)}))
                          .out("order", JsonValue::array({ints(0, 1).items()[0], ints(1, 2).items()[0], ints(2, 3).items()[0], ints(3, 0).items()[0]})));
  ASSERT_TRUE(d);
  EXPECT_FALSE(has(d->description, "Under each node"));
}

TEST(FigureNetwork, InputsThatRingNodesAndCoordinates) {
  auto desc = [](Ctx c) {
    auto d = sound(figures_network(c));
    return d ? d->description : std::string("none");
  };
  EXPECT_EQ(desc(graph("1-2").in("k", "integer", "2")), "The 1 edges as given, drawn with the nodes on a circle. "
                                                       "Ringed: nodes named in the inputs (2).");
  EXPECT_EQ(desc(graph("A-B, B-C").in("t", "text", "A, B")),
            "The 2 edges as given, drawn with the nodes on a circle. Ringed: nodes named in the inputs (A, B).");
  EXPECT_EQ(desc(graph("A-B").in("t", "text", "A, B")), "The 1 edges as given, drawn with the nodes on a circle.");

  Ctx at = graph("0-1, 1-2, 2-3");
  at.in("P", "matrix", "0 0; 1 0; 1 1; 0 1");
  auto d = figures_network(at);
  ASSERT_TRUE(d);
  EXPECT_TRUE(has(d->description, "drawn at the given coordinates."));
  // One scale both ways around the middle of the rows: (0, 0) lower left, (1, 1) upper right.
  EXPECT_TRUE(has(d->body, "<circle class=\"kop-d4\" cx=\"199.1\" cy=\"261.9\" r=\"13\"/>"));
  EXPECT_TRUE(has(d->body, "<circle class=\"kop-d4\" cx=\"400.9\" cy=\"60.1\" r=\"13\"/>"));
  EXPECT_EQ(desc(graph("0-1, 1-x").in("P", "matrix", "0 0; 1 0; 1 1; 0 1")),
            "The 2 edges as given, drawn with the nodes on a circle.");
  // Equal rows: every node at the middle of the plot.
  d = figures_network(graph("0-1").in("P", "matrix", "5 5; 5 5"));
  ASSERT_TRUE(d);
  EXPECT_EQ(count_of(d->body, "cx=\"300.0\" cy=\"161.0\""), 2u);
  // Rows beyond the range of doubles' spans leave no finite place: the ellipse.
  d = sound(figures_network(graph("0-1").in("P", "matrix", "1e308 0; -1e308 0")));
  ASSERT_TRUE(d);
  EXPECT_TRUE(has(d->description, "with the nodes on a circle"));
  EXPECT_FALSE(has(d->body, "nan"));
}

// ---- Points and vectors ----

TEST(FigurePoints, RowsOfATwoColumnMatrix) {
  auto d = sound(figures_points(Ctx{}.in("X", "matrix", "0 0; 1 0; 0 1").out("lab", nums({1, 2, 1}))));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->title, "The points of X in the plane");
  EXPECT_EQ(d->description, "The 3 rows of X as points (first column across, second up), coloured by lab.");
  EXPECT_EQ(count_of(d->body, "<circle class=\"kop-d\""), 2u);
  EXPECT_EQ(count_of(d->body, "<circle class=\"kop-d2\""), 1u);
  EXPECT_EQ(texts_of_class(d->body, "kop-lt"), (Strings{"lab 2", "lab 1"}));
  EXPECT_TRUE(has(d->body, "<clipPath id=\"CLIPID\"><rect x=\"96\" y=\"44\" width=\"408\" height=\"234\"/>"));

  EXPECT_FALSE(figures_points(Ctx{}.in("X", "matrix", "0 0; 1 0").out("y", num(1))));
  EXPECT_FALSE(figures_points(Ctx{}.in("X", "matrix", "0 0 0; 1 0 0; 2 0 0").out("y", num(1))));
  EXPECT_FALSE(figures_points(Ctx{}.in("X", "matrix", "0 0; 1 0; 0 1").in("g", "edges", "a-b").out("y", num(1))));
  // Six distinct labels colour cyclically and have no legend; a list of
  // another length or with a null is no label list.
  d = figures_points(Ctx{}.in("X", "matrix", "0 0; 1 0; 0 1; 1 1; 2 2; 3 3").out("l", nums({1, 2, 3, 4, 5, 6})));
  ASSERT_TRUE(d);
  EXPECT_EQ(count_of(d->body, "<circle class=\"kop-d\""), 2u);
  EXPECT_EQ(count_of(d->body, "kop-lt"), 0u);
  d = figures_points(Ctx{}.in("X", "matrix", "0 0; 1 0; 0 1").out("l", JsonValue::array({num(1), JsonValue::null(), num(2)})));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->description, "The 3 rows of X as points (first column across, second up).");
}

TEST(FigurePoints, SquaresStarsAndTheLine) {
  std::string rows20, rows21;
  for (int i = 0; i < 21; ++i) (i < 20 ? rows20 : rows21) += std::to_string(i) + " 1; ";
  rows21 = rows20 + rows21;
  auto d = sound(figures_points(Ctx{}
                                    .in("X", "matrix", "0 0; 4 0; 0 4")
                                    .in("C", "matrix", rows20)
                                    .in("D", "matrix", rows21)
                                    .in("w", "vector", "1, 1")
                                    .in("b", "number", "-2 m")
                                    .in("s", "vector", "1.5, 0.25")
                                    .out("y", num(1))));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->description,
            "The 3 rows of X as points (first column across, second up). Squares: C (20 points). "
            "Star: s = (1.5, 0.25). Line: where w.x + b = 0.");
  EXPECT_EQ(count_of(d->body, "<rect class=\"kop-k\""), 20u);
  EXPECT_EQ(count_of(d->body, "<path class=\"kop-m\""), 1u);
  // The dashed line x + y = 2 runs across the whole x range; one scale across
  // and up makes it fall by as much as it runs.
  std::smatch m;
  std::string body = d->body;
  ASSERT_TRUE(std::regex_search(body, m, std::regex("stroke-dasharray=\"6 4\" x1=\"96.0\" y1=\"([-0-9.]+)\" "
                                                     "x2=\"504.0\" y2=\"([-0-9.]+)\"")));
  EXPECT_NEAR(std::stod(m[2]) - std::stod(m[1]), 408, 0.15);

  d = figures_points(Ctx{}.in("X", "matrix", "0 0; 4 0; 0 4").in("w", "vector", "2, 0").in("b", "number", "-2").out("y", num(1)));
  ASSERT_TRUE(d);
  body = d->body;  // 2x - 2 = 0: upright at x = 1, from the bottom of the plot to its top
  ASSERT_TRUE(std::regex_search(body, m, std::regex("stroke-dasharray=\"6 4\" x1=\"([-0-9.]+)\" y1=\"278.0\" "
                                                     "x2=\"([-0-9.]+)\" y2=\"44.0\"")));
  EXPECT_EQ(m[1], m[2]);
  d = figures_points(Ctx{}.in("X", "matrix", "0 0; 4 0; 0 4").in("w", "vector", "0, 0").in("b", "number", "1").out("y", num(1)));
  ASSERT_TRUE(d);
  EXPECT_FALSE(has(d->body, "stroke-dasharray"));
  EXPECT_TRUE(d->description.ends_with(" Line: where w.x + b = 0."));

  // Points beyond the range of doubles give no scale: no figure.
  EXPECT_FALSE(figures_points(Ctx{}.in("X", "matrix", "1e308 0; -1e308 0; 0 0").out("y", num(1))));
  // All points at (5, 5): both ranges padded to 4.5 .. 5.5, the points in the middle.
  d = figures_points(Ctx{}.in("X", "matrix", "5 5; 5 5; 5 5").out("y", num(1)));
  ASSERT_TRUE(d);
  EXPECT_EQ(count_of(d->body, "cx=\"300.0\" cy=\"161.0\""), 3u);
}

TEST(FigurePoints, VectorsOfTheInputsAndTheAnswer) {
  EXPECT_FALSE(figures_points(Ctx{}.in("p", "vector", "1, 2").in("q", "vector", "3, 4").out("y", num(1))));
  auto d = sound(figures_points(Ctx{}.in("p", "vector", "1, 2").out("g", nums({2, 4})).out("z", nums({0, 0}))));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->title, "The vectors in the plane");
  EXPECT_EQ(d->description,
            "Each vector drawn from the origin: p = (1, 2), g = (2, 4) (answers drawn bold). Zero (not drawn): z.");
  EXPECT_TRUE(has(d->body, "<line class=\"kop-c4\""));
  EXPECT_TRUE(has(d->body, ">g (2, 4)</text>"));
  // Units differ: the input is dropped and one vector is too few.
  EXPECT_FALSE(figures_points(Ctx{}.in("p", "vector", "1, 2", "s").out("g", nums({2, 4}), "", "m")));
  // A zero answer that is the only answer: nothing to draw.
  EXPECT_FALSE(figures_points(Ctx{}.in("p", "vector", "1, 2").out("z", nums({0, 0}))));
  // Six input vectors and an answer: the first five are drawn (the answer is cut).
  Ctx six;
  for (int i = 1; i <= 6; ++i) six.in("v" + std::to_string(i), "vector", std::to_string(i) + ", 1");
  d = figures_points(six.out("g", nums({2, 4})));
  ASSERT_TRUE(d);
  EXPECT_EQ(count_of(d->body, "<line class=\"kop-c4\""), 5u);
  // The answer at position 3 takes the first colours again.
  d = figures_points(Ctx{}
                         .in("p", "vector", "1, 2")
                         .out("a", nums({1, 1}))
                         .out("b", nums({2, 1}))
                         .out("c", nums({3, 1})));
  ASSERT_TRUE(d);
  Strings classes;
  std::string body = d->body;
  std::regex re("<line class=\"(kop-c[0-9]?)\" x1");
  for (std::sregex_iterator it(body.begin(), body.end(), re), end; it != end; ++it) classes.push_back((*it)[1]);
  EXPECT_EQ(classes, (Strings{"kop-c4", "kop-c2", "kop-c3", "kop-c"}));
}

TEST(FigurePlot, EqualScaleAxes) {
  auto s = equal_scale_axes({0, 2}, {0, 1});
  ASSERT_TRUE(s);
  // The larger span (2) fills 1/1.16 of the width; the y range keeps the scale.
  EXPECT_NEAR(s->x.max - s->x.min, 2 * 1.16 * 408 / 234, 1e-12);
  EXPECT_NEAR(s->y.max - s->y.min, 2 * 1.16, 1e-12);
  EXPECT_NEAR(s->y.min + s->y.max, 1, 1e-12);
  s = equal_scale_axes({5}, {5});
  ASSERT_TRUE(s);
  EXPECT_DOUBLE_EQ(s->x.min, 4.5);
  EXPECT_DOUBLE_EQ(s->y.max, 5.5);
  EXPECT_FALSE(equal_scale_axes({1e308, -1e308}, {0}));
  EXPECT_FALSE(equal_scale_axes({0, DBL_MAX}, {0}));
}

// The coefficients exp(a) / k! of the Taylor polynomial of exp at a, k = 0 .. n.
std::vector<std::optional<double>> exp_coefficients(double a, int n) {
  std::vector<std::optional<double>> out;
  double c = std::exp(a);
  for (int k = 0; k <= n; ++k) out.push_back(k ? (c /= k) : c);
  return out;
}

Strings entries(size_t n) {
  Strings out;
  for (size_t i = 0; i < n; ++i) out.push_back(std::to_string(i));
  return out;
}

// The value labels of a bar chart, one per bar in drawing order ("" for a
// bar whose label was left out).
Strings value_labels(const std::string& body, size_t bars) {
  Strings out;
  std::regex bar("<rect class=\"kop-b[0-9]?\" [^>]*/>(<text class=\"kop-bt\"[^>]*>([^<]*)</text>)?");
  for (std::sregex_iterator it(body.begin(), body.end(), bar), end; it != end && out.size() < bars; ++it)
    out.push_back((*it)[2]);
  return out;
}

// No two texts meet: value labels that would run together are written with
// fewer digits (each the value rounded) or left out; vector labels move
// clear of each other; a heading whose second line has no room beside the
// legend stays one line.
TEST(FigureLayout, NoTwoTextsMeet) {
  std::vector<std::optional<double>> same(16, 123456.7);
  std::vector<std::optional<double>> near{1.2345e6, 1.2346e6, 1.2347e6, 1.2348e6,
                                          1.2349e6, 1.235e6,  1.2351e6, 1.2352e6};
  const std::string heading = "critical_points = [-2, 0, 2];  local_maxima = [0];  local_minima = [-2, 2]";
  const std::vector<LegendEntry> legend{
      {"critical_points[1]", "kop-b"}, {"critical_points[2]", "kop-b2"}, {"critical_points[3]", "kop-b3"}};
  struct Case {
    const char* name;
    std::vector<BarSeries> series;  // a bar chart of these, or
    std::function<std::string()> body;  // another body
    Strings labels;  // the value labels expected, when given
    size_t least_shown = 0;
  } cases[] = {
      {"exp at -300, n = 4", {BarSeries{"", exp_coefficients(-300, 4)}}, {},
       {"5.15e-131", "5.15e-131", "2.574e-131", "8.58e-132", "2.145e-132"}, 5},
      {"exp at -300, n = 12", {BarSeries{"", exp_coefficients(-300, 12)}}, {}, {}, 7},
      {"sixteen equal bars", {BarSeries{"", same}}, {}, {}, 5},
      {"two series", {BarSeries{"a", near}, BarSeries{"b", near}}, {}, {}, 4},
      {"gradient at (40, 2)", {}, [] {
         return figures_points(Ctx{}.in("p", "vector", "40, 2").out("gradient", nums({80, 4})))->body;
       }, {}, 0},
      {"heading beside a legend", {}, [&] {
         std::string out;
         figures_title_text(out, heading, figures_legend_left(legend));
         figures_legend(out, legend);
         return out;
       }, {}, 0},
  };
  for (const Case& c : cases) {
    std::string body = c.body ? c.body() : figures_bars(entries(c.series[0].values.size()), c.series, {}, "", "", "");
    std::string svg = testing::checked_document(body);
    EXPECT_EQ(testing::svg_texts_meeting(svg), "") << c.name;
    EXPECT_EQ(testing::svg_text_off_canvas(svg), "") << c.name;
    if (c.series.empty()) continue;
    std::vector<double> values;
    for (size_t i = 0; i < c.series[0].values.size(); ++i)
      for (const BarSeries& s : c.series) values.push_back(*s.values[i]);
    Strings labels = value_labels(body, values.size());
    ASSERT_EQ(labels.size(), values.size()) << c.name;
    if (!c.labels.empty()) {
      EXPECT_EQ(labels, c.labels) << c.name;
    }
    EXPECT_GE(values.size() - std::count(labels.begin(), labels.end(), ""), c.least_shown) << c.name;
    for (size_t b = 0; b < values.size(); ++b) {
      Strings rounded{"", figure_number(values[b], 4), figure_number(values[b], 3)};
      EXPECT_NE(std::find(rounded.begin(), rounded.end(), labels[b]), rounded.end()) << c.name << ": " << labels[b];
    }
  }
  // The heading stays one line, cut after a value.
  std::string out;
  figures_title_text(out, heading, figures_legend_left(legend));
  EXPECT_EQ(texts_of_class(out, "kop-mt"), (Strings{"critical_points = [-2, 0, 2];  ..."}));
}

}  // namespace
}  // namespace ko::figures
