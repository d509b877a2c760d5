// The figure kinds that solve again: the logic readers and the truth-table
// drawings, truth tables and Karnaugh maps of logic inputs, genotype
// charts, choice bars, complex roots, the region map and prefix plots.
// Each fake run below answers in the shape its kind draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "engine/text.h"
#include "figures/figures_test_util.h"
#include "figures/genotype_text.h"
#include "figures/svg/logic_text.h"
#include "figures/sampled_figures.h"
#include "figures/sweep_values.h"
#include "figures/svg/truth_table_svg.h"
#include "figures/word_inputs.h"

namespace ko::figures {
namespace {

using testing::answer;
using testing::count_of;
using testing::has;
using testing::sound;
using testing::text_inputs;
using testing::texts_of_class;
using testing::FigurePackTest;
using testing::num;
using testing::number_in;
using testing::str;
using Strings = std::vector<std::string>;

const std::string& text_in(const TypedInputMap& in, const std::string& name) {
  return std::get<std::string>(in.at(name).v);
}

// ---- The logic readers ----

TEST(FigureLogic, AssignmentLists) {
  struct Case {
    std::string text;
    Strings names;  // empty: not an assignment list
  } cases[] = {
      {"A=1, B=0", {"A", "B"}},          {"a: TRUE; b = f", {"a", "b"}}, {"A=1 B=0", {"A", "B"}},
      {"A=1,", {"A"}},                   {"A=1, a=0", {"A", "a"}},       {"A=1, A=0", {}},
      {"a=1 b=0 c=1 d=0 e=1 f=0", {"a", "b", "c", "d", "e", "f"}},     {"a=1 b=0 c=1 d=0 e=1 f=0 g=1", {}},
      {"A=2", {}}, {"A=yes", {}}, {"A=", {}}, {"A==1", {}}, {"1=A", {}}, {"A=1+B=0", {}}, {"", {}},
      {"A=1, " + std::string(396, ' '), {}},  // 401 bytes
  };
  for (const Case& c : cases) {
    auto list = logic_read_assignments(c.text);
    Strings names;
    if (list)
      for (const LogicAssignment& a : *list) names.push_back(a.name);
    EXPECT_EQ(names, c.names) << c.text;
  }
  auto list = logic_read_assignments("A=1, B=False");
  ASSERT_TRUE(list);
  EXPECT_EQ((*list)[0].value_start, 2u);
  EXPECT_EQ((*list)[1].value_start, 7u);
  EXPECT_EQ((*list)[1].value_end, 12u);
}

TEST(FigureLogic, FormulaScans) {
  struct Case {
    std::string text;
    Strings variables;  // empty: not a formula
    size_t occurrences = 0;
  } cases[] = {
      {"p -> q", {"p", "q"}, 2},          {"A and B or a", {"A", "B", "a"}, 3}, {"x & x & x", {"x"}, 3},
      {"NOT A", {"A"}, 1},                {"note | x", {"note", "x"}, 2},       {"0 | A", {"A"}, 1},
      {"A \u2227 \u00acB", {"A", "B"}, 2}, {"(p <=> q) ^ r", {"p", "q", "r"}, 3}, {"A & & B", {"A", "B"}, 2},
      {"A", {}}, {"A B", {}}, {"true or false", {}}, {"p - q", {}}, {"p = q", {}}, {"p <= q", {}},
      {"2 & A", {}}, {"10 | A", {}}, {"1.0 | A", {}}, {"A + B", {}}, {"a & b & c & d & e & f & g", {}},
      {"a & " + std::string(397, 'b'), {}},
  };
  for (const Case& c : cases) {
    auto scan = logic_scan_formula(c.text);
    EXPECT_EQ(scan ? scan->variables : Strings{}, c.variables) << c.text;
    if (scan) {
      EXPECT_EQ(scan->occurrences.size(), c.occurrences) << c.text;
    }
  }
  auto scan = logic_scan_formula("(p & q) | p");
  ASSERT_TRUE(scan);
  EXPECT_EQ(scan->occurrences[2].start, 10u);
  EXPECT_EQ(scan->occurrences[2].name, "p");
  EXPECT_TRUE(logic_text_readable("A=1"));
  EXPECT_FALSE(logic_text_readable("x^3 - 2x"));
}

TEST(FigureLogic, TextListsSortByBytesAndDropRepeats) {
  Strings names{"b", "B", "a", "ab", "a", "é", "b"};
  sort_texts_insert_tail(names, names.size());
  dedup_texts(names);
  EXPECT_EQ(names, (Strings{"B", "a", "ab", "b", "é"}));
  Strings head{"c", "b", "a"};
  sort_texts_insert_tail(head, 2);
  EXPECT_EQ(head, (Strings{"b", "c", "a"}));
}

// ---- Truth-table drawings ----

TEST(FigureTruthTableSvg, RowsCellsAndTheRing) {
  TruthColumn y{"y", {0.0, 1.0, std::nullopt, 0.5, 0.0, 0.0, 0.0, 1.0}};
  std::string out;
  figures_truth_table_svg(out, {"a", "b", "c"}, {y}, 3, "head");
  testing::checked_document(out);
  // 8 rows of 24 (300 / 9 is more), font size 14; a missing value is "-".
  EXPECT_EQ(count_of(out, "font-size=\"14\""), 4u + 24u + 7u + 1u);
  EXPECT_EQ(texts_of_class(out, "kop-bt"), (Strings{"a", "b", "c", "y", "0", "1", "0.5", "0", "0", "0", "1"}));
  EXPECT_EQ(count_of(out, "<rect class=\"kop-b\""), 3u);
  EXPECT_EQ(count_of(out, "<rect class=\"kop-b4\""), 4u);
  EXPECT_EQ(count_of(out, ">-</text>"), 1u);
  // The ringed row is framed across the table: x0 = (520 - 4 * 72) / 2 = 116.
  EXPECT_TRUE(has(out, "<rect class=\"kop-k\" x=\"114.0\" y=\"172.0\" width=\"292.0\" height=\"24.0\"/>"));

  out.clear();
  figures_truth_table_svg(out, {"a", "b", "c", "d"}, {TruthColumn{"a very long column name", {}}}, std::nullopt, "");
  EXPECT_TRUE(has(out, "font-size=\"12.705882352941178\""));
  EXPECT_EQ(texts_of_class(out, "kop-bt").back(), "a very...");  // cells of 72: ten characters
  EXPECT_EQ(count_of(out, ">-</text>"), 16u);

  out.clear();
  figures_truth_table_svg(out, {"a"}, {TruthColumn{"y", {1.0, 0.0}}}, std::nullopt, "");
  EXPECT_TRUE(has(out, "<text class=\"kop-bt\" x=\"224.0\""));  // x0 = 188, cells of 72
}

TEST(FigureTruthTableSvg, KarnaughMaps) {
  std::vector<std::optional<double>> values(32, 0.0);
  values[5] = 1.0;
  values[6] = std::nullopt;
  std::string out;
  figures_karnaugh_svg(out, {"a", "b", "c", "d", "e"}, values, 5, "");
  testing::checked_document(out);
  EXPECT_EQ(texts_of_class(out, "kop-lt"),
            (Strings{"000", "001", "011", "010", "110", "111", "101", "100", "00", "01", "11", "10"}));
  EXPECT_EQ(texts_of_class(out, "kop-l"), (Strings{"c d e", "a b"}));
  EXPECT_TRUE(has(out, "width=\"45.5\" height=\"45.5\""));  // cells of 47.5
  EXPECT_EQ(count_of(out, "<rect class=\"kop-f\""), 1u);
  EXPECT_EQ(count_of(out, "<rect class=\"kop-b\""), 1u);
  // Only the ringed cell is framed: assignment 5 is row 00, column 101 (the seventh).
  EXPECT_TRUE(has(out, "<rect class=\"kop-k\" x=\"403.0\" y=\"72.0\" width=\"49.5\" height=\"49.5\"/>"));

  // Eight rows of six variables stay on the 340-high canvas.
  out.clear();
  figures_karnaugh_svg(out, {"a", "b", "c", "d", "e", "f"}, std::vector<std::optional<double>>(64, 1.0), 63, "");
  std::smatch m;
  std::regex rect_y("<rect class=\"kop-b\" x=\"[0-9.]+\" y=\"([0-9.]+)\" width=\"([0-9.]+)\"");
  double bottom = 0;
  for (std::sregex_iterator it(out.begin(), out.end(), rect_y), end; it != end; ++it)
    bottom = std::max(bottom, std::stod((*it)[1]) + std::stod((*it)[2]));
  EXPECT_LE(bottom, 340);
  EXPECT_GT(bottom, 300);
}

TEST(FigureTruthTableSvg, BitsAndSubstitution) {
  EXPECT_EQ(figures_bit_text(2, 3), "010");
  EXPECT_EQ(figures_assignment_bits(6, 3), (std::vector<bool>{true, true, false}));
  EXPECT_EQ(figures_assignment_texts({"A", "B"}, {true, false}), (Strings{"A = 1", "B = 0"}));
  std::string text = " (p&q)|  not p ";
  auto scan = logic_scan_formula(text);
  ASSERT_TRUE(scan);
  auto bit = [&](std::string_view name) { return figures_variable_value({"p", "q"}, {true, false}, name); };
  EXPECT_EQ(figures_substitute_formula(text, scan->occurrences, bit, "true", "false"), " (true&false)|  not true ");
  EXPECT_FALSE(figures_columns_sparse({TruthColumn{"a", {1.0}}, TruthColumn{"b", {1.0, std::nullopt, 0.0}}}));
  EXPECT_TRUE(figures_columns_sparse({TruthColumn{"a", {1.0, std::nullopt}}}));
}

// ---- Kinds that solve again: shared set-up ----

class FigureSampled : public FigurePackTest {
 protected:
  // A budget of `cap` solves that knows its cost.
  SampleBudget calibrated(const char* key, uint64_t cap = 400) {
    SampleBudget b = budget(key, cap);
    sample_budget_calibrate(b, 2000);
    return b;
  }
  Strings seen_texts(const std::string& name) const {
    Strings out;
    for (const TypedInputMap& in : seen) out.push_back(text_in(in, name));
    return out;
  }
};

// "no 0 and no false anywhere": an AND of every variable written into f, g, h and k.
NativeOutcome all_true(const TypedInputMap& in) {
  bool y = true;
  for (const char* n : {"f", "g", "h", "k"})
    if (in.count(n)) {
      const std::string& t = text_in(in, n);
      if (t.find('0') != std::string::npos || t.find("false") != std::string::npos) y = false;
    }
  return answer({{"y", JsonValue::boolean(y)}});
}

// ---- Truth tables of assignments ----

TEST_F(FigureSampled, AssignmentTableSolvesEveryRowButTheUsersOwn) {
  run = [](std::string_view, const TypedInputMap& in) {
    const std::string& t = text_in(in, "f");
    double ones = std::count(t.begin(), t.end(), '1') + 2.0 * (t.find("TRUE") != std::string::npos);
    return answer({{"y", num(ones)}});
  };
  FigureContext c = context_of("logic", text_inputs({{"f", "A=1, B=0, C=1"}}));
  SampleBudget six = calibrated("logic", 6);
  EXPECT_FALSE(figures_truth_table(six, c));
  EXPECT_EQ(calls, 0);

  SampleBudget seven = calibrated("logic", 7);
  auto d = sound(figures_truth_table(seven, c));
  ASSERT_TRUE(d);
  EXPECT_EQ(calls, 7);
  Strings solved = seen_texts("f");
  EXPECT_EQ(std::count(solved.begin(), solved.end(), "A=1, B=0, C=1"), 0);
  EXPECT_EQ(d->title, "Truth table: y for every value of A, B, C");
  EXPECT_EQ(d->description,
            "The truth for each of the 8 assignments of 0 and 1 to A, B, C, each computed with that assignment as f "
            "and your other inputs as entered; 7 of 8 give a nonzero value. Ringed row: your f (A=1, B=0, C=1) "
            "gives y = 2.");
  EXPECT_EQ(count_of(d->body, "<rect class=\"kop-k\""), 1u);

  // Every value word keeps its own spelling and case.
  c = context_of("logic", text_inputs({{"f", "A=TRUE, b: t, C=1"}, {"g", "p & q"}}));
  SampleBudget b = calibrated("logic");
  d = figures_truth_table(b, c);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->title, "Truth table: y for every value of A, b, C");  // the assignment input wins
  Strings texts = seen_texts("f");
  EXPECT_EQ(texts[0], "A=FALSE, b: f, C=0");
  EXPECT_EQ(texts[3], "A=FALSE, b: t, C=1");
  c = context_of("logic", text_inputs({{"f", "A=True"}}));
  SampleBudget one = calibrated("logic");
  figures_truth_table(one, c);
  EXPECT_EQ(seen_texts("f"), (Strings{"A=False"}));
}

TEST_F(FigureSampled, AssignmentTableNeedsTwoAnswers) {
  run = [](std::string_view, const TypedInputMap& in) {
    if (text_in(in, "f") != "A=1, B=0") return NativeOutcome::refusal("no");
    return answer({{"y", num(1)}});
  };
  FigureContext c = context_of("logic", text_inputs({{"f", "A=1, B=0"}}));
  SampleBudget b = calibrated("logic");
  EXPECT_FALSE(figures_truth_table(b, c));
  // An answer without a Boolean or a finite number draws nothing and solves nothing.
  run = [](std::string_view, const TypedInputMap&) { return answer({{"y", str("x")}}); };
  c = context_of("logic", text_inputs({{"f", "A=1, B=0"}}));
  EXPECT_FALSE(figures_truth_table(b, c));
  EXPECT_EQ(calls, 0);
}

// ---- Truth tables of formulas ----

TEST_F(FigureSampled, OneFormulaGivesItsOwnColumn) {
  run = [](std::string_view, const TypedInputMap& in) { return all_true(in); };
  FigureContext c = context_of("logic", text_inputs({{"f", "p & q"}}));
  SampleBudget b = calibrated("logic");
  auto d = sound(figures_truth_table(b, c));
  ASSERT_TRUE(d);
  // The probe with "1", the relevance test with "0", then four rows.
  EXPECT_EQ(seen_texts("f"), (Strings{"1", "0", "0 & 0", "0 & 1", "1 & 0", "1 & 1"}));
  EXPECT_EQ(d->title, "Truth table of f over p, q");
  EXPECT_EQ(d->description,
            "Every assignment of true (1) and false (0) to p, q (4 rows), each computed with the variables of f "
            "replaced by those values. Column f: the formula's value in that row; 1 of 4 rows make it true.");
}

TEST_F(FigureSampled, SeveralFormulasGiveColumnsAndTheAnswer) {
  run = [](std::string_view, const TypedInputMap& in) { return all_true(in); };
  FigureContext c =
      context_of("logic", text_inputs({{"f", "p & q"}, {"g", "q | r"}, {"h", "r"}, {"k", "p -> s"}}));
  SampleBudget b = calibrated("logic");
  auto d = sound(figures_truth_table(b, c));
  ASSERT_TRUE(d);
  // h (a lone variable) is no formula: the formulas are f, g and k.
  EXPECT_EQ(d->title, "Truth table of f and g and k over p, q, r, s");
  for (const std::string& t : seen_texts("h")) EXPECT_EQ(t, "r");
  EXPECT_TRUE(has(d->description, "Columns f, g, k: each formula's value in that row; column y (the truth): "
                                  "the answer for that row's values alone;"));
  EXPECT_EQ(texts_of_class(d->body, "kop-bt").size() - 16 * 4, 8u);  // eight header cells

  // Four formula inputs: the fourth keeps its text.
  c = context_of("logic", text_inputs({{"f", "a & b"}, {"g", "a | b"}, {"h", "!a"}, {"k", "a ^ b"}}));
  SampleBudget b4 = calibrated("logic");
  d = figures_truth_table(b4, c);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->title, "Truth table of f and g and h over a, b");
  for (const std::string& t : seen_texts("k")) EXPECT_EQ(t, "a ^ b");

  // Seven distinct variables over two inputs: nothing, and nothing solved.
  c = context_of("logic", text_inputs({{"f", "a & b & c & d"}, {"g", "d | e | f | g"}}));
  EXPECT_FALSE(figures_truth_table(b4, c));
  EXPECT_EQ(calls, 0);
}

TEST_F(FigureSampled, FormulaSpellingsKarnaughMapsAndTheRing) {
  // A capability that takes no digits: probed with "1", then with "true".
  run = [](std::string_view, const TypedInputMap& in) {
    const std::string& t = text_in(in, "f");
    if (t.find_first_of("01") != std::string::npos) return NativeOutcome::refusal("words only");
    bool y = t.find("false") == std::string::npos;
    return answer({{"y", JsonValue::boolean(y)},
                   {"w", JsonValue::object({{"b", JsonValue::boolean(true)}, {"d", num(0)}, {"e", num(2.5)}})}});
  };
  FigureContext c = context_of("logic", text_inputs({{"f", "a & b & c & d & e"}}));
  SampleBudget b = calibrated("logic");
  auto d = sound(figures_truth_table(b, c));
  ASSERT_TRUE(d);
  Strings texts = seen_texts("f");
  EXPECT_EQ(Strings(texts.begin(), texts.begin() + 3), (Strings{"1", "true", "false"}));
  EXPECT_EQ(texts[3], "false & false & false & false & false");
  EXPECT_TRUE(has(d->description, "(32 cells, ordered as a Karnaugh map)"));
  EXPECT_TRUE(d->description.ends_with("rows make it true. Ringed: w (a = 0, b = 1, c = 0, d = 0, e = 1)."));
  EXPECT_EQ(count_of(d->body, "<rect class=\"kop-k\""), 1u);
  EXPECT_EQ(count_of(d->body, "<rect class=\"kop-b\""), 1u);

  // A key that is no variable rings nothing.
  run = [](std::string_view, const TypedInputMap& in) {
    TypedInputMap copy = in;
    NativeOutcome o = all_true(copy);
    o.values.emplace_back("w", JsonValue::object({{"p", JsonValue::boolean(true)}, {"z", num(0)}}));
    return o;
  };
  c = context_of("logic", text_inputs({{"f", "p | q"}}));
  d = figures_truth_table(b, c);
  ASSERT_TRUE(d);
  EXPECT_FALSE(has(d->description, "Ringed"));
  EXPECT_EQ(count_of(d->body, "kop-k"), 0u);
}

// ---- Genotype charts ----

TEST(FigureGenotypeText, GenesVariantsAndReplacement) {
  struct Case {
    const char* text;
    size_t genes;  // 0: not a genotype
  } cases[] = {{"AaBb", 2}, {" aa ", 1}, {"aAbBcCdDeEfFgGhH", 8}, {"AB", 0}, {"Aab", 0}, {"A1", 0},
               {"aabbccddeeffgghhii", 0}, {"Aa Bb", 0}, {"", 0}};
  for (const Case& c : cases) {
    auto genes = figures_genotype_genes(c.text);
    EXPECT_EQ(genes ? genes->size() : 0u, c.genes) << c.text;
  }
  EXPECT_EQ(figures_gene_variants('A', 'a'), (Strings{"AA", "Aa", "aa"}));
  EXPECT_EQ(figures_gene_variants('a', 'A'), (Strings{"AA", "aA", "aa"}));
  EXPECT_EQ(figures_gene_variants('b', 'b'), (Strings{"BB", "Bb", "bb"}));
  auto genes = *figures_genotype_genes("AaBb");
  EXPECT_EQ(figures_replace_gene(genes, 1, "BB"), "AaBB");
  EXPECT_EQ(figures_replace_gene(genes, 0, "aa"), "aaBb");
  EXPECT_EQ(figures_gene_letters(genes), "ab");
}

NativeOutcome uppercase_score(const TypedInputMap& in) {
  auto upper = [](const std::string& s) { return std::count_if(s.begin(), s.end(), ::isupper); };
  return answer({{"y", num(static_cast<double>(upper(text_in(in, "p")) + 2 * upper(text_in(in, "q"))))}});
}

TEST_F(FigureSampled, GenotypeBarsAndGrid) {
  run = [](std::string_view, const TypedInputMap& in) { return uppercase_score(in); };
  FigureContext c = context_of("genes", text_inputs({{"p", "AaBb"}, {"q", "aabb"}}));
  SampleBudget b = calibrated("genes");
  std::vector<FigureDrawing> ds = figures_genotype_chart(b, c);
  ASSERT_EQ(ds.size(), 2u);
  sound(ds[0]);
  sound(ds[1]);
  EXPECT_EQ(calls, 4 + 8);  // the user's own bars and cell are not solved again
  Strings labels = texts_of_class(ds[0].body, "kop-t");
  EXPECT_EQ(Strings(labels.end() - 6, labels.end()), (Strings{"AA", "Aa", "aa", "BB", "Bb", "bb"}));
  EXPECT_EQ(count_of(ds[0].body, "<rect class=\"kop-b\""), 2u);  // aa and bb highlighted
  EXPECT_EQ(ds[0].title, "The score for each genotype of each gene of q");
  EXPECT_EQ(ds[0].description,
            "Each bar: the score with one gene of q changed to the genotype under it, every other gene and input as "
            "you entered them. Highlighted: your q = aabb, which gives y = 2.");
  EXPECT_EQ(ds[1].title, "The score for every genotype of the first gene of p and q");
  EXPECT_EQ(texts_of_class(ds[1].body, "kop-lt"), (Strings{"p AA", "p Aa", "p aa", "q AA", "q Aa", "q aa"}));

  // One genotype input, genes of other letters or another order: nothing.
  for (auto inputs : {text_inputs({{"p", "AaBb"}, {"q", "xyz"}}), text_inputs({{"p", "AaBb"}, {"q", "AaCc"}}),
                      text_inputs({{"p", "AaBb"}, {"q", "Bbaa"}})}) {
    c = context_of("genes", inputs);
    EXPECT_TRUE(figures_genotype_chart(b, c).empty());
    EXPECT_EQ(calls, 0);
  }
  // A typed aA keeps its form; three genes need six bar solves and the grid eight more.
  c = context_of("genes", text_inputs({{"p", "AaBbCc"}, {"q", "aAbbCC"}}));
  SampleBudget five = calibrated("genes", 5);
  EXPECT_TRUE(figures_genotype_chart(five, c).empty());
  SampleBudget thirteen = calibrated("genes", 13);
  ds = figures_genotype_chart(thirteen, c);
  ASSERT_EQ(ds.size(), 1u);
  EXPECT_TRUE(has(ds[0].body, ">aA</text>"));
  SampleBudget fourteen = calibrated("genes", 14);
  EXPECT_EQ(figures_genotype_chart(fourteen, c).size(), 2u);
}

TEST_F(FigureSampled, GenotypeGridNeedsFourValues) {
  // Only the user's genotypes and two other pairs answer: one bar, three cells.
  run = [](std::string_view, const TypedInputMap& in) {
    std::string pq = text_in(in, "p") + "/" + text_in(in, "q");
    if (pq != "Aa/aa" && pq != "AA/AA" && pq != "aa/Aa") return NativeOutcome::refusal("no");
    return uppercase_score(in);
  };
  FigureContext c = context_of("genes", text_inputs({{"p", "Aa"}, {"q", "aa"}}));
  SampleBudget b = calibrated("genes");
  EXPECT_TRUE(figures_genotype_chart(b, c).empty());
  EXPECT_EQ(calls, 2 + 8);
  std::vector<FigureDrawing> ds;
  // A plotted list entry is named with its position.
  run = [](std::string_view, const TypedInputMap& in) {
    double y = static_cast<double>(text_in(in, "q").find('A') == std::string::npos);
    return answer({{"ys", JsonValue::array({num(y), num(2)})}});
  };
  c = context_of("genes", text_inputs({{"p", "AaBb"}, {"q", "aabb"}}));
  ds = figures_genotype_chart(b, c);
  ASSERT_FALSE(ds.empty());
  EXPECT_TRUE(ds[0].description.ends_with("which gives ys[1] = 1."));
}

// ---- Choice bars ----

NativeOutcome mode_energy(const TypedInputMap& in) {
  const std::string& mode = text_in(in, "mode");
  double m = mode == "a" ? 1 : mode == "b" ? 2 : 3;
  return answer({{"y", num(m * (std::get<bool>(in.at("flag").v) ? 10 : 1) + number_in(in, "x"))}});
}

TEST_F(FigureSampled, ChoiceBarsHighlightTheUsersChoice) {
  run = [](std::string_view, const TypedInputMap& in) { return mode_energy(in); };
  FigureContext c = context_of("choose", text_inputs({{"flag", "True "}, {"mode", "b"}, {"x", "1"}}));
  SampleBudget b = calibrated("choose");
  auto d = sound(figures_choice_bars(b, c));
  ASSERT_TRUE(d);
  EXPECT_EQ(calls, 1);  // only false is solved
  EXPECT_EQ(d->title, "Kinetic energy for each choice of the flag");
  EXPECT_EQ(d->description,
            "Kinetic energy for every choice of flag, every other input as you entered it (highlighted: your "
            "choice). true: 21; false: 3.");
  EXPECT_TRUE(has(d->body, ">Kinetic energy (J)</text>"));
  EXPECT_EQ(count_of(d->body, "<rect class=\"kop-b\""), 1u);

  // A value matching no choice is solved for every choice, none highlighted.
  c.inputs = text_inputs({{"mode", "z"}, {"flag", "false"}, {"x", "1"}});
  SampleBudget all = calibrated("choose");
  d = figures_choice_bars(all, c);
  ASSERT_TRUE(d);
  EXPECT_EQ(calls, 1 + 3);
  EXPECT_EQ(count_of(d->body, "<rect class=\"kop-b\""), 3u);  // no highlight: the first series colour
  EXPECT_TRUE(d->description.ends_with("a: 2; b: 3; c: 4."));
}

TEST_F(FigureSampled, ChoiceBarsPassOverFlatAndUnaffordableInputs) {
  // The mode changes nothing: its bars are flat and the flag is tried next.
  run = [](std::string_view, const TypedInputMap& in) {
    return answer({{"y", num(std::get<bool>(in.at("flag").v) ? 4.2 : 1)}});
  };
  FigureContext c = context_of("choose", text_inputs({{"mode", "a"}, {"flag", "false"}, {"x", "1"}}));
  SampleBudget b = calibrated("choose");
  auto d = figures_choice_bars(b, c);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->title, "Kinetic energy for each choice of the flag");
  // With one sample left the mode (two solves) is skipped before any solve.
  calls = 0;
  SampleBudget one = calibrated("choose", 1);
  d = figures_choice_bars(one, c);
  ASSERT_TRUE(d);
  EXPECT_EQ(calls, 1);
  // A failing solve leaves one bar: no figure.
  run = [](std::string_view, const TypedInputMap& in) {
    if (!std::get<bool>(in.at("flag").v)) return NativeOutcome::refusal("no");
    return answer({{"y", num(10)}});
  };
  c = context_of("choose", text_inputs({{"flag", "true"}, {"mode", "a"}, {"x", "1"}}));
  c.input_records[0].choices.assign(13, "c");  // 13 choices are not considered
  c.input_records[1].choices = {"a"};          // nor is one
  EXPECT_FALSE(figures_choice_bars(b, c));
  EXPECT_EQ(calls, 0);
}

// ---- Complex roots ----

FigureValue complex_value(std::string name, JsonValue re, JsonValue im, std::string meaning = "") {
  return FigureValue{std::move(name), "", std::move(meaning), JsonValue::object({{"re", std::move(re)}, {"im", std::move(im)}})};
}

TEST_F(FigureSampled, ComplexRootsMarkedAndLabelled) {
  FigureContext c;
  c.values = {FigureValue{"n", "", "", num(7)}, complex_value("z", num(1), num(2))};
  SampleBudget b = calibrated("curve");
  auto d = sound(figures_complex_roots(b, c, nullptr));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->title, "The roots in the complex plane");
  EXPECT_EQ(d->description, "Your inputs give z = 1 + 2i.");
  EXPECT_EQ(texts_of_class(d->body, "kop-mt"), (Strings{"z = 1 + 2i"}));
  EXPECT_EQ(count_of(d->body, "<circle class=\"kop-m\""), 1u);

  // Four are drawn of five; re null is selected without a marker.
  c.values = {complex_value("a", JsonValue::null(), num(1)), complex_value("b", num(2), num(-0.0)),
              complex_value("c", num(2), num(-3), "the largest radius"), complex_value("d", num(0), num(1)),
              complex_value("e", num(5), num(5))};
  d = sound(figures_complex_roots(b, c, nullptr));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->description, "Your inputs give b = 2, c = 2 - 3i, d = 0 + 1i. Dashed: the unit circle.");
  EXPECT_TRUE(has(d->body, "stroke-dasharray=\"5 4\""));
  c.values = {complex_value("a", JsonValue::null(), num(1))};
  d = figures_complex_roots(b, c, nullptr);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->description, "Your inputs give .");
  // No complex output, or one beyond the range of the plot: nothing.
  c.values = {FigureValue{"n", "", "", num(7)}};
  EXPECT_FALSE(figures_complex_roots(b, c, nullptr));
  c.values = {complex_value("z", num(1e308), num(0)), complex_value("w", num(-1e308), num(0))};
  EXPECT_FALSE(figures_complex_roots(b, c, nullptr));
}

TEST_F(FigureSampled, ComplexRootsTracedAlongAnInput) {
  run = [](std::string_view, const TypedInputMap& in) {
    double x = number_in(in, "x");
    return answer({{"y", num(x)}, {"z", JsonValue::object({{"re", num(x)}, {"im", num(1)}})}});
  };
  FigureContext c = context_of("curve", text_inputs({{"x", "2"}}));
  SampleAxis axis;
  axis.name = "x";
  axis.value = 2;
  SampleBudget two = calibrated("curve", 2);
  auto d = sound(figures_complex_roots(two, c, &axis));
  ASSERT_TRUE(d);
  // Two samples asked for, the entered value added: the ends are solved first.
  EXPECT_EQ(seen_numbers("x"), (std::vector<double>{0.5, 3.5}));
  EXPECT_EQ(d->title, "The roots in the complex plane as x varies");
  EXPECT_EQ(d->description,
            "Your inputs give z = 2 + 1i. The lines trace each root as x runs from 0.5 to 3.5 (the other inputs as "
            "entered).");
  EXPECT_TRUE(has(d->body, "<path class=\"kop-c\" d=\"M"));
  EXPECT_EQ(figures_bisection_order(3), (std::vector<size_t>{0, 2, 1}));
}

// ---- The region map ----

class FigureRegionMap : public FigureSampled {
 protected:
  void SetUp() override {
    FigureSampled::SetUp();
    // Listed values make the grid exactly as wide as the samples allow.
    std::vector<double> listed;
    for (int i = 0; i < 20; ++i) listed.push_back(i);
    first.name = "a", first.label = "the first", first.value = 1, first.label_output = "kind";
    second.name = "b", second.label = "the second", second.value = 1;
    first.sample_values = second.sample_values = listed;
  }
  std::optional<FigureDrawing> grid(uint64_t cap) {
    FigureContext c = context_of("pair", text_inputs({{"a", "1"}, {"b", "1"}}));
    SampleBudget b = calibrated("pair", cap);
    return sound(figures_grid(b, c, first, second));
  }
  SampleAxis first, second;
};

NativeOutcome quarter(const TypedInputMap& in, int kinds = 4) {
  double a = number_in(in, "a"), b = number_in(in, "b");
  int k = (a > 1 ? 1 : 0) + (b > 1 ? 2 : 0);
  if (kinds == 5 && a == 19 && b == 19) k = 4;
  const char* names[] = {"low", "east", "north", "both", "fifth"};
  return answer({{"y", num(a + b)}, {"kind", str(names[kinds == 1 ? 0 : k])}});
}

TEST_F(FigureRegionMap, GridSizeFollowsTheSamplesLeft) {
  run = [](std::string_view, const TypedInputMap& in) { return quarter(in); };
  EXPECT_FALSE(grid(24));
  EXPECT_EQ(calls, 0);
  struct Case {
    uint64_t cap;
    const char* size;
  } cases[] = {{25, "25 5 x 5"}, {59, "25 5 x 5"}, {60, "36 6 x 6"}, {201, "100 10 x 10"}, {202, "121 11 x 11"}};
  for (const Case& c : cases) {
    auto d = grid(c.cap);
    ASSERT_TRUE(d) << c.cap;
    EXPECT_TRUE(has(d->description, c.size)) << c.cap << ": " << d->description;
  }
  auto d = grid(25);
  EXPECT_EQ(d->title, "The kind over a and b");
  EXPECT_EQ(d->description,
            "The kind for 25 5 x 5 combinations of a and b around your inputs (the other inputs as entered); the ring "
            "marks your inputs, which give low. Blank cells admit no answer.");
  // The legend names the categories in the order met, lowest row first.
  EXPECT_EQ(texts_of_class(d->body, "kop-lt"), (Strings{"both", "north", "east", "low"}));  // laid out leftwards
  EXPECT_TRUE(has(d->body, "<circle class=\"kop-k\""));
}

TEST_F(FigureRegionMap, OneOrFiveCategoriesDrawNothing) {
  run = [](std::string_view, const TypedInputMap& in) { return quarter(in, 1); };
  EXPECT_FALSE(grid(25));
  run = [](std::string_view, const TypedInputMap& in) { return quarter(in, 5); };
  EXPECT_FALSE(grid(25));
  EXPECT_EQ(calls, 25);  // the fifth category came with the last cell
  // The user's own answer without a category leaves the description's end empty.
  run = [](std::string_view, const TypedInputMap& in) {
    if (number_in(in, "a") == 1 && number_in(in, "b") == 1) return answer({{"y", num(2)}, {"kind", num(3)}});
    return quarter(in);
  };
  auto d = grid(25);
  ASSERT_TRUE(d);
  EXPECT_TRUE(has(d->description, "which give . Blank cells"));
  // Values near the end of the doubles give no scale: no figure.
  run = [](std::string_view, const TypedInputMap& in) { return quarter(in); };
  first.value = 1e308;
  first.sample_values.reset();
  EXPECT_FALSE(grid(25));
}

// ---- Prefix plots ----

TEST_F(FigureSampled, PrefixLineOverOneWord) {
  run = [](std::string_view, const TypedInputMap& in) {
    const std::string& t = text_in(in, "t");
    return answer({{"y", num(static_cast<double>(t.size() * t.size()))}});
  };
  FigureContext c = context_of("words", text_inputs({{"t", "hello"}}));
  SampleBudget b = calibrated("words", 40);
  auto d = sound(figures_prefix_plots(b, c));
  ASSERT_TRUE(d);
  EXPECT_EQ(seen_texts("t"), (Strings{"h", "he", "hel", "hell"}));  // the whole word is the answer
  EXPECT_EQ(d->title, "The value for growing prefixes of t");
  EXPECT_EQ(d->description,
            "The value for the first 1, 2, ... letters of t; the last point is your full input (y = 25).");
  EXPECT_TRUE(has(d->body, ">your full input</text>"));

  std::string hundred;
  for (int i = 0; i < 100; ++i) hundred += static_cast<char>('a' + i % 26);
  c = context_of("words", text_inputs({{"t", hundred}}));
  SampleBudget forty = calibrated("words", 40);
  ASSERT_TRUE(figures_prefix_plots(forty, c));
  Strings texts = seen_texts("t");
  ASSERT_EQ(texts.size(), 39u);
  EXPECT_EQ(texts[1].size(), 3u);  // floor(99 / 39) + 1
  EXPECT_EQ(figures_spread_positions(10, 4), (std::vector<size_t>{1, 4, 7, 10}));
  EXPECT_EQ(figures_spread_positions(3, 5), (std::vector<size_t>{1, 2, 3}));
  EXPECT_EQ(figures_spread_positions(10, 1), (std::vector<size_t>{10}));

  // Not words (a digit, two letters), or a flat answer: nothing.
  for (const char* t : {"ab1", "ab"}) {
    c = context_of("words", text_inputs({{"t", t}}));
    EXPECT_FALSE(figures_prefix_plots(b, c)) << t;
  }
  run = [](std::string_view, const TypedInputMap&) { return answer({{"y", num(3)}}); };
  c = context_of("words", text_inputs({{"t", "two words"}}));
  EXPECT_FALSE(figures_prefix_plots(b, c));
}

TEST_F(FigureSampled, PrefixGridOverTwoWords) {
  run = [](std::string_view, const TypedInputMap& in) {
    return answer({{"y", num(static_cast<double>(text_in(in, "f").size() + 10 * text_in(in, "g").size()))}});
  };
  FigureContext c = context_of("logic", text_inputs({{"f", "kitten"}, {"g", "sitting"}}));
  SampleBudget eight = calibrated("logic", 8);
  EXPECT_FALSE(figures_prefix_plots(eight, c));
  SampleBudget thirty = calibrated("logic", 30);
  auto d = sound(figures_prefix_plots(thirty, c));
  ASSERT_TRUE(d);
  EXPECT_EQ(calls, 24);  // 5 x 5 cells, the bottom-right one the answer itself
  EXPECT_EQ(texts_of_class(d->body, "kop-lt"), (Strings{"k", "ki", "kit", "kitt", "kitten", "s", "si", "sitt",
                                                         "sitti", "..ting"}));
  EXPECT_EQ(d->title, "The truth for the prefixes of f and g");
  EXPECT_EQ(d->description,
            "Each cell: the truth for the first letters of f (row, its last letters shown) and of g (column); the "
            "bottom-right cell is your full input.");
}

}  // namespace
}  // namespace ko::figures
