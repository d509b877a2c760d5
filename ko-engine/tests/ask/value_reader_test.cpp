// The stated-value reader on a workbench pack of small procedures: each
// step on its own (written assignments, lists, free numbers, choices,
// values and needs, the asked output, words of other capabilities, the
// asked quantity and the value score), then whole readings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "ask/doc_match.h"
#include "ask/reader_stages.h"
#include "ask/value_steps.h"
#include "ask/words/readers.h"
#include "engine/text.h"
#include "golden_packs.h"

namespace ko {
namespace {

const ModelPack& workbench() {
  static const ModelPack pack = ask_test::golden_pack("workbench");
  return pack;
}

// A field whose inputs P and p differ only in case, as curl's do.
const ModelPack& cased() {
  static const ModelPack pack = [] {
    auto loaded = pack_load(R"({"model": "cased", "version": "1", "kinds": {"number": {"dim": [], "unit": "1"}},
      "relations": [], "forms": [],
      "procedures": [{"key": "field", "name": "Field at a point", "primary": "F", "topic": "vectors",
        "inputs": [{"symbol": "P", "kind": "number", "type": "text", "meaning": "first component"},
                   {"symbol": "Q", "kind": "number", "type": "text", "meaning": "second component"},
                   {"symbol": "p", "kind": "number", "type": "vector", "meaning": "the point"},
                   {"symbol": "k", "kind": "number", "type": "number", "meaning": "scale"}],
        "outputs": [{"symbol": "F", "kind": "number", "meaning": "the field"}]}]})");
    return loaded.ok() ? std::move(loaded).value() : ModelPack();
  }();
  return pack;
}

// One procedure read against one question, step by step.
struct Steps {
  Steps(const std::string& key, const std::string& question, const AskIndex* over = nullptr,
        const ModelPack& pack = workbench())
      : Steps(key, ask_tokenize(question), over, pack) {}
  Steps(const std::string& key, std::vector<AskToken> question, const AskIndex* over = nullptr,
        const ModelPack& pack = workbench())
      : index(ask_index(pack)),
        tokens(std::move(question)),
        reader(pack, over ? *over : *index, *find_procedure(pack.procedures, key), tokens) {}

  std::string bound() const {
    std::string out;
    for (const auto& [name, v] : reader.bound) out += (out.empty() ? "" : " ") + name + "=" + json_write(input_value_to_json(v));
    return out;
  }
  std::string notes() const { return join_texts(reader.reading.notes, "; "); }
  std::string used() const {
    std::string out;
    for (size_t i = 0; i < reader.used.size(); ++i)
      if (reader.used[i]) out += (out.empty() ? "" : " ") + std::to_string(i);
    return out;
  }

  AskIndexHandle index;
  std::vector<AskToken> tokens;
  ValueReader reader;
};

struct StepCase {
  const char* key;
  const char* question;
  const char* bound;
  const char* notes;
  uint64_t unplaced;
  const char* used;
};

void expect_step(const StepCase& c, void (*step)(ValueReader&), const ModelPack& pack = workbench()) {
  Steps s(c.key, c.question, nullptr, pack);
  step(s.reader);
  EXPECT_EQ(s.bound(), c.bound) << c.question;
  EXPECT_EQ(s.notes(), c.notes) << c.question;
  EXPECT_EQ(s.reader.reading.unplaced, c.unplaced) << c.question;
  EXPECT_EQ(s.used(), c.used) << c.question;
}

TEST(AskValueReader, WrittenAssignments) {
  const StepCase cases[] = {
      // The unit's tokens are consumed with the value; the free 2 kg is left.
      {"momentum", "A 2 kg cart: m = 3 kg", R"(m="3 kg")", "", 0, "5 6 7 8"},
      {"momentum", "m = 3 kg/s^2", "", "m needs a unit of its kind", 0, ""},
      {"momentum", "v = 3 kg and m = 5", "", "v needs a unit of its kind; m needs a unit of its kind", 0, ""},
      // A pure number: a percentage is divided by 100 whatever the meaning says.
      {"interest", "rate = 12 %", "rate=0.12", "", 0, "0 1 2 3"},
      {"disc", "r = 2 m", "", "r is a pure number, but a unit is written after it", 0, ""},
      {"disc", "r = 2, r = 5", "r=5.0", "r is given twice", 0, "0 1 2 4 5 6"},
      // An integer input written as an assignment takes the number as a float.
      {"growth", "n: 4", "n=4.0", "", 0, "0 1 2"},
      {"growth", "n = [1, 2] and rate = big", "", "", 0, ""},
      {"norm", "v = [1, 2]", "v=[1,2]", "", 0, "0 1 2"},
      {"norm", "v = 3", "", "", 0, ""},
      // Words are values of choices and texts only when they stand alone.
      {"derivative", "f = x^2 and method = central.", R"(method="central")",
       "f is written as an expression this reader does not read", 0, "6 7 8"},
      {"derivative", "method = central difference, f = sin", R"(f="sin")",
       "method is written as an expression this reader does not read", 0, "5 6 7"},
      // A symbol of another capability: its value is consumed and counted.
      {"momentum", "b = 3 and P: [1]", "", "", 2, "2 6"},
      {"momentum", "b = x", "", "", 0, ""},
      // Two tokens are not searched; names compare in lower case.
      {"disc", "r =", "", "", 0, ""},
      {"growth", "P = 7", "P=7.0", "", 0, "0 1 2"},
  };
  for (const StepCase& c : cases) expect_step(c, ask_read_assignments);

  // A name matches the symbol written exactly as it first; lower case only
  // when no symbol is written so.
  const StepCase cased_names[] = {
      {"field", "the field with P = y, Q = x, p = [1, 2]", R"(P="y" Q="x" p=[1,2])", "", 0,
       "3 4 5 7 8 9 11 12 13"},
      {"field", "with p = [1, 2] and P = y", R"(P="y" p=[1,2])", "", 0, "1 2 3 5 6 7"},
      {"field", "q = x and K = 2", R"(Q="x" k=2.0)", "", 0, "0 1 2 4 5 6"},
      {"field", "P = y and P = z", R"(P="z")", "P is given twice", 0, "0 1 2 4 5 6"},
  };
  for (const StepCase& c : cased_names) expect_step(c, ask_read_assignments, cased());
}

TEST(AskValueReader, Lists) {
  // 2500 numbers in a run: longer than a question may be, so made as tokens.
  std::vector<AskToken> many;
  for (int i = 1; i <= 2500; ++i) {
    many.push_back({std::to_string(i), std::to_string(i), double(i), true, AskTokenKind::Number});
    many.push_back({",", ",", std::nan(""), false, AskTokenKind::Symbol});
  }
  const StepCase cases[] = {
      // Pairs are noted, and still read and placed in order.
      {"line_fit", "the points (0, 1) and (2, 3)", "xs=[0,1] ys=[2,3]",
       "points written as pairs are read only by a documented form; points written as pairs are read only by a "
       "documented form", 0, "2 4"},
      // The words before the lists decide when they tell them apart.
      {"line_fit", "ys [3, 4] and xs [1, 2]", "xs=[1,2] ys=[3,4]", "", 0, "1 4"},
      {"norm", "the vector [1, x, 3]", "", "a list that is not a list of numbers", 0, "2"},
      // Runs of numbers: the last after "and"; the optional matrix is passed over.
      {"weighted", "the data 2, 4, 6 and 8", "vals=[2.0,4.0,6.0,8.0]", "", 0, "2 4 6 8"},
      {"weighted", "2, 4 and 6, 8", "", "", 0, ""},
      {"weighted", "1, 2 and 3, 4, 5", "vals=[3.0,4.0,5.0]", "", 0, "4 6 8"},
      {"momentum", "1, 2, 3 and [4]", "", "", 1, "6"},
      // One vector input for two lists: the first takes it, the second is counted.
      {"norm", "the vector [1, 2] and [3, 4]", "v=[1,2]", "which list is which is not clear from the words before them",
       1, "2 4"},
      // A list of lists stops at the required vector.
      {"norm", "[[1, 2], [3, 4]]", "", "", 1, "0"},
      {"weighted", "[1, 2]", "vals=[1,2]", "", 0, "0"},
      {"weighted", "[[1, 2]] and [3]", "W=[[1,2]] vals=[3]", "", 0, "0 2"},
  };
  for (const StepCase& c : cases) expect_step(c, ask_read_lists);

  Steps runs("weighted", many);
  ask_read_lists(runs.reader);
  ASSERT_EQ(runs.reader.bound.count("vals"), 1u);
  EXPECT_EQ(input_value_to_json(runs.reader.bound.at("vals")).items().size(), 2000u);
  EXPECT_EQ(runs.reader.reading.unplaced, 1u);  // the run of the other 500
}

// A number a question states is the number written: its text travels with
// its double, and a percentage is a hundredth of that text.
TEST(AskValueReader, NumbersKeepTheDecimalWritten) {
  struct Case {
    const char* question;
    bool percent;
    double x;
    const char* written;  // the exact number, "" where none is kept
  };
  const Case cases[] = {
      {"at 0.3", false, 0.3, "3/10"},
      {"at 2.30", false, 2.3, "23/10"},
      {"at 1e-3", false, 0.001, "1/1000"},
      {"a rate of 7 %", true, 0.07, "7/100"},
      {"a rate of 2.5 %", true, 0.025, "1/40"},
      {"a rate of 5e1 %", true, 0.5, ""},  // a literal with its own exponent keeps its double only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.question);
    std::vector<AskToken> tokens = ask_tokenize(c.question);
    auto number = std::find_if(tokens.begin(), tokens.end(), [](const AskToken& t) { return t.kind == AskTokenKind::Number; });
    ASSERT_NE(number, tokens.end());
    InputValue v = ask_number_value(*number, c.percent);
    EXPECT_EQ(v.as_float(), c.x);
    std::optional<mpq_class> written = float_written_number(v);
    if (std::string(c.written).empty()) {
      EXPECT_FALSE(written.has_value());
      continue;
    }
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(*written, mpq_class(c.written));
  }
}

TEST(AskValueReader, FreeNumbers) {
  const StepCase cases[] = {
      // Units fit one input each, but no word says which: both are left.
      {"momentum", "A 3 kg object moves at 4 m/s", "", "", 2, ""},
      {"momentum", "a mass of 3 kg at a speed of 4 m/s", R"(m="3 kg" v="4 m/s")", "", 0, ""},
      // The exponent is no stated value.
      {"disc", "radius x^2 at 3", "", "", 1, ""},
      // A percentage is divided by 100 unless the meaning says percent.
      {"growth", "a growth rate of 5 %", "rate=0.05", "", 0, ""},
      {"interest", "an interest rate of 5 %", "rate=5.0", "", 0, ""},
      // An integer input takes whole numbers that are not percentages, up to 9e15.
      {"growth", "over 3 years", "n=3", "", 0, ""},
      {"growth", "over 2.5 years", "", "", 1, ""},
      {"growth", "over 50 % of the years", "", "", 1, ""},
      {"growth", "over 1e30 years", "", "", 1, ""},
      {"growth", "over 9000000000000000 years", "n=9000000000000000", "", 0, ""},
      // The lone rule: one number left, one required input whose meaning says nothing.
      {"triangular", "Find it for 10", "n=10", "", 0, ""},
      // The result check also reads the output's symbol, which the lone rule does not.
      {"triangular", "Find T for 10", "n=10", "the words before 10 describe a result, not n", 0, ""},
      {"triangular", "Find the triangular for 10", "", "", 1, ""},
      {"triangular", "Find T for 2.5", "", "", 1, ""},
      {"triangular", "Find T for 1e30", "", "", 1, ""},
      {"sum_first", "Find S for 10", "", "", 1, ""},
      // Two numbers equally fit for one input: neither is placed.
      {"disc", "radius 2 or radius 3", "", "", 2, ""},
      // A number said to be a result is placed, with a note.
      {"disc", "the radius of the disc area is 4", "r=4.0", "the words before 4 describe a result, not r", 0, ""},
      {"disc", "the area for a radius of 4", "r=4.0", "", 0, ""},
      // A number inside an expression states nothing: joined by an operator to
      // a variable, a number or a bracket, or written against a variable.
      {"disc", "radius 3 for y = x^2 + 1", "r=3.0", "", 0, ""},
      {"disc", "radius 3 of (1 - cos(x))/x^2", "r=3.0", "", 0, ""},
      {"disc", "radius of x^2 - 5x + 6", "", "", 0, ""},
      {"disc", "radius 2*pi", "", "", 0, ""},
      {"disc", "radius 2^x", "", "", 0, ""},
      {"growth", "over 2 + 3 years", "", "", 0, ""},
      // Not inside one: a sign, a unit against the number, an ordinal.
      {"disc", "radius -2", "r=-2.0", "", 0, ""},
      {"momentum", "a mass of 3kg at a speed of 4 m/s", R"(m="3 kg" v="4 m/s")", "", 0, ""},
      {"triangular", "Find the 10th", "n=10", "", 0, ""},
  };
  for (const StepCase& c : cases) expect_step(c, ask_place_free_numbers);

  // Numbers of assignments and lists are not read again.
  Steps after("growth", "n = 4 and 1, 2, 3 and rate 0.5");
  ask_read_assignments(after.reader);
  ask_read_lists(after.reader);
  ask_place_free_numbers(after.reader);
  EXPECT_EQ(after.bound(), "n=4.0 rate=0.5");
  EXPECT_EQ(after.reader.reading.unplaced, 3u);  // 1, 2 and 3: growth takes no list, so they are free numbers
}

TEST(AskValueReader, ChoicesValuesAndNeeds) {
  const StepCase cases[] = {
      {"derivative", "use the central difference", R"(method="central")", "", 0, ""},
      {"derivative", "use the central or forward difference", "", "several values of method are written", 0, ""},
      {"rule", "at the left end", R"(at="left end")", "", 0, ""},
      {"rule", "the end left", "", "", 0, ""},
  };
  for (const StepCase& c : cases) expect_step(c, ask_read_choices);

  Steps assigned("derivative", "method = forward, with the central difference");
  ask_read_assignments(assigned.reader);
  ask_read_choices(assigned.reader);
  EXPECT_EQ(assigned.bound(), R"(method="forward")");
  EXPECT_EQ(assigned.notes(), "");

  // Values in input order, needs of the required inputs left, and the
  // optional input the question talks about.
  Steps needs("left_sum", "n = 4 and a = 0");
  ask_read_assignments(needs.reader);
  ask_collect_values(needs.reader);
  EXPECT_TRUE(needs.reader.bound.empty());
  EXPECT_EQ(json_write(input_value_to_json(needs.reader.reading.values[0].second)), "0.0");
  EXPECT_EQ(needs.reader.reading.values[0].first + needs.reader.reading.values[1].first, "an");
  EXPECT_EQ(join_texts(needs.reader.reading.needs, ","), "f,b");

  Steps optional("fall", "a stone falls from a height at some speed for 2 s");
  ask_collect_values(optional.reader);
  EXPECT_EQ(optional.notes(), "the question mentions 'speed' of the optional input u, which is not read");
  EXPECT_EQ(join_texts(optional.reader.reading.needs, ","), "t");
  // A word below the threshold of telling words gives no note.
  AskIndex common = *optional.index;
  common.term_weights[*common.word_id("speed")] = 0.5f;
  Steps plain("fall", "a stone falls from a height at some speed for 2 s", &common);
  ask_collect_values(plain.reader);
  EXPECT_EQ(plain.notes(), "");
}

// The notes of the asked output (step 6), of other capabilities (steps 7
// and 8) and of the asked quantity (step 9), with the target and the value score.
struct AskedCase {
  const char* key;
  const char* question;
  const char* target;
  const char* notes;
  float value_score;
};

void expect_asked(const AskedCase& c) {
  Steps s(c.key, c.question);
  ask_read_asked_output(s.reader);
  ask_note_other_words(s.reader);
  ask_note_same_inputs(s.reader);
  ask_read_asked_quantity(s.reader);
  EXPECT_EQ(s.reader.reading.target.value_or("-"), c.target) << c.question;
  EXPECT_EQ(s.notes(), c.notes) << c.question;
  EXPECT_FLOAT_EQ(s.reader.reading.value_score, c.value_score) << c.question;
}

TEST(AskValueReader, AskedOutputAndQuantity) {
  const AskedCase cases[] = {
      // Two asked words shared with the primary output: 2 + 1.5.
      {"kinetic", "What is the kinetic energy?", "E", "", 3.5f},
      // The asked set holds the hyphenated word whole; its pieces are capability words.
      {"kinetic", "Find the kinetic-energy", "E", "", 1.5f},
      // No asked words: only the primary bonus.
      {"momentum", "check the momentum", "p", "the question does not say which quantity it asks for", 1.5f},
      {"momentum", "Find v", "-",
       "the question does not name a result this capability gives; the question does not say 'momentum', which tells "
       "this capability from Kinetic energy; the asked quantity is written as the symbol 'v'", 0},
      // A word the catalogue does not know is not another capability's.
      {"momentum", "Find the entropy of the momentum", "-",
       "the question does not name a result this capability gives; the asked 'entropy' is not a word of this "
       "capability", 0},
      {"momentum", "What is the momentum of the triangle?", "p",
       "the question asks about a result of 'triangle', which this capability does not name", 2.5f},
      // The target is a particular area: each unsaid word of its phrase but the head.
      {"left_sum", "What is the left sum area?", "S", "the result is the 'net' one, which the question does not say", 2.5f},
      {"left_sum", "What is the net left sum area?", "S",
       "the result is the 'signed' one, which the question does not say", 3.5f},
      {"left_sum", "What is the net signed left area?", "S", "", 4.5f},
      // The asked words name an input better than the target.
      {"line_fit", "Find the line fit of the x coordinates", "slope", "the asked quantity is the input xs", 2.5f},
  };
  for (const AskedCase& c : cases) expect_asked(c);
}

TEST(AskValueReader, WordsOfOtherCapabilities) {
  const AskedCase cases[] = {
      // A quantity in capitals that another capability knows.
      {"momentum", "What is the KE?", "-",
       "the question does not name a result this capability gives; the question asks about 'ke', which this "
       "capability does not mention; the question does not say 'momentum', which tells this capability from Kinetic "
       "energy; the asked quantity is written as the symbol 'ke'", 0},
      // Operation words whatever their weight, and the marks of operations.
      {"momentum", "Find the ratio of the momentum", "-",
       "the question does not name a result this capability gives; the question asks about 'ratio', which this "
       "capability does not mention; the asked 'ratio' is not a word of this capability", 0},
      {"disc", "Find the area a + b", "A", "the question asks about '+', which this capability does not mention", 2.5f},
      // Words before the question verb are not tested.
      {"momentum", "Triangular carts. What is the momentum?", "p", "", 2.5f},
      // Capabilities with the same inputs: the word that tells them apart.
      {"left_sum", "Find the left Riemann sum area", "S", "the result is the 'net' one, which the question does not say",
       2.5f},
      {"left_sum", "Find the Riemann sum area", "S",
       "the result is the 'net' one, which the question does not say; the question does not say 'left', which tells "
       "this capability from Right Riemann sum", 2.5f},
      {"kinetic", "Find the momentum", "-",
       "the question does not name a result this capability gives; the question asks about 'momentum', which this "
       "capability does not mention; the question does not say 'energy', which tells this capability from Momentum; the "
       "asked 'momentum' is not a word of this capability", 0},
  };
  for (const AskedCase& c : cases) expect_asked(c);
}

TEST(AskValueReader, WholeReadingsInStepOrder) {
  const Procedure& left = *find_procedure(workbench().procedures, "left_sum");
  AskIndexHandle index = ask_index(workbench());
  Reading r = *ask_read_values(workbench(), *index, left, ask_tokenize("Find the left Riemann sum of x^3 on [0, 1] with n = 6"));
  EXPECT_EQ(r.key, "left_sum");
  EXPECT_EQ(r.values.size(), 1u);
  EXPECT_EQ(r.values[0].first, "n");
  EXPECT_EQ(json_write(input_value_to_json(r.values[0].second)), "6.0");
  EXPECT_EQ(join_texts(r.needs, ","), "f,a,b");
  EXPECT_EQ(r.unplaced, 1u);  // the list, for a capability without list inputs
  EXPECT_EQ(join_texts(r.notes, "; "),
            "the result is the 'net' one, which the question does not say; the asked quantity is the input f");
  EXPECT_EQ(r.target.value_or("-"), "S");
  EXPECT_FLOAT_EQ(r.value_score, 1.5f);
  EXPECT_EQ(r.score, 0.0f);

  // A question that states nothing needs every required input.
  const Procedure& fit = *find_procedure(workbench().procedures, "line_fit");
  Reading empty = *ask_read_values(workbench(), *index, fit, ask_tokenize("?"));
  EXPECT_EQ(join_texts(empty.needs, ","), "xs,ys");
  EXPECT_TRUE(empty.values.empty());
}

}  // namespace
}  // namespace ko
