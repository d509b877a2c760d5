// Lists a question states, as list tokens ("[1, 2, 3]", "(0, 1)") or as
// runs of at least three numbers ("2, 4, 6 and 8"), and their placement
// into the list inputs: by the words before them when those tell the lists
// apart, otherwise in order.
#include <algorithm>

#include "ask/assign.h"
#include "ask/context_words.h"
#include "ask/words/readers.h"
#include "ask/value_steps.h"

namespace ko {

namespace {

constexpr size_t kMaxRun = 2000;
constexpr size_t kMinRun = 3;
constexpr float kMargin = 1.25f;

struct ListValue {
  size_t position;  // of its first token
  JsonValue list;
};

bool is_comma(const AskToken& t) { return t.kind == AskTokenKind::Symbol && t.text == ","; }

bool free_number(const ValueReader& r, size_t i) {
  return i < r.tokens.size() && r.tokens[i].kind == AskTokenKind::Number && !r.used[i];
}

// The positions of a run of numbers from `first`: each next number after a
// ","; after "and" one last number, unless a "," follows it.
std::vector<size_t> number_run(const ValueReader& r, size_t first) {
  const std::vector<AskToken>& t = r.tokens;
  std::vector<size_t> run{first};
  while (run.size() < kMaxRun) {
    size_t j = run.back() + 1;
    bool separated = false;
    if (j < t.size() && is_comma(t[j])) ++j, separated = true;
    bool last = j < t.size() && t[j].kind == AskTokenKind::Word && t[j].lower == "and";
    if (last) ++j, separated = true;
    if (!separated || !free_number(r, j)) break;
    if (last) {
      if (j + 1 < t.size() && is_comma(t[j + 1])) break;
      run.push_back(j);
      break;
    }
    run.push_back(j);
  }
  return run;
}

JsonValue run_list(const ValueReader& r, const std::vector<size_t>& run) {
  JsonValue::Array items;
  for (size_t i : run) items.push_back(JsonValue::number(r.tokens[i].number));
  return JsonValue::array(std::move(items));
}

std::vector<ListValue> find_lists(ValueReader& r) {
  const std::vector<AskToken>& t = r.tokens;
  size_t pairs = static_cast<size_t>(std::count_if(t.begin(), t.end(), [](const AskToken& x) {
    return x.kind == AskTokenKind::Group && x.text.starts_with("(");
  }));
  bool runs = std::any_of(r.procedure.inputs.begin(), r.procedure.inputs.end(),
                          [](const InputSpec& in) { return ask_input_in_class(in, InputClass::List); });
  std::vector<ListValue> lists;
  for (size_t i = 0; i < t.size();) {
    if (t[i].kind == AskTokenKind::Group && !r.used[i]) {
      if (t[i].text.starts_with("(") && pairs >= 2) r.note("points written as pairs are read only by a documented form");
      if (auto list = ask_group_values(t[i].text)) {
        lists.push_back({i, std::move(*list)});
      } else {
        r.note("a list that is not a list of numbers");
      }
      r.used[i++] = 1;
    } else if (runs && free_number(r, i)) {
      std::vector<size_t> run = number_run(r, i);
      if (run.size() < kMinRun) {
        ++i;
        continue;
      }
      lists.push_back({i, run_list(r, run)});
      for (size_t k : run) r.used[k] = 1;
      i = run.back() + 1;
    } else {
      ++i;
    }
  }
  return lists;
}

// Levels of arrays along the first items: [1, 2] and [] 1, [[1]] and [[]] 2.
size_t depth(const JsonValue& v) {
  size_t d = 0;
  for (const JsonValue* at = &v; at->is_array(); at = &at->items()[0]) {
    ++d;
    if (at->items().empty()) break;
  }
  return d;
}

bool fits(const InputSpec& in, const JsonValue& list) {
  size_t d = depth(list);
  return (in.type == "vector" && d == 1) || ((in.type == "matrix" || in.type == "edges") && d == 2);
}

// Each list takes the next input it fits; an optional input it does not
// fit is passed over, a required one stops it.
void place_in_order(ValueReader& r, std::vector<ListValue>& lists, const std::vector<const InputSpec*>& inputs) {
  size_t cursor = 0;
  for (ListValue& v : lists) {
    bool placed = false;
    for (; cursor < inputs.size(); ++cursor) {
      if (fits(*inputs[cursor], v.list)) {
        r.bound.insert_or_assign(inputs[cursor++]->symbol, InputValue::json(std::move(v.list)));
        placed = true;
        break;
      }
      if (inputs[cursor]->required) break;
    }
    if (!placed) ++r.reading.unplaced;
  }
}

// Places by the words before each list; false when they do not pair every list.
bool place_by_words(ValueReader& r, std::vector<ListValue>& lists, const std::vector<const InputSpec*>& inputs) {
  ScoreMatrix scores(lists.size(), std::vector<float>(inputs.size(), 0.0f));
  bool any = false;
  for (size_t i = 0; i < lists.size(); ++i) {
    std::vector<ContextWord> context = ask_context_words(r.tokens, lists[i].position, 0);
    for (size_t j = 0; j < inputs.size(); ++j) {
      if (!fits(*inputs[j], lists[i].list)) continue;
      scores[i][j] = ask_overlap_score(context, ask_input_words(*inputs[j]), r.index);
      any = any || scores[i][j] > 0;
    }
  }
  Assignment placed = ask_assign_unambiguous(scores, kMargin);
  if (placed.open_rows.empty()) {
    for (auto [row, column] : placed.pairs)
      r.bound.insert_or_assign(inputs[column]->symbol, InputValue::json(std::move(lists[row].list)));
    return true;
  }
  if (any) r.note("which list is which is not clear from the words before them");
  return false;
}

}  // namespace

void ask_read_lists(ValueReader& r) {
  std::vector<ListValue> lists = find_lists(r);
  if (lists.empty()) return;
  std::vector<const InputSpec*> inputs = ask_unbound_inputs(r.procedure.inputs, r.bound, InputClass::List);
  if (inputs.empty()) {
    r.reading.unplaced += lists.size();
    return;
  }
  if (lists.size() >= 2 && place_by_words(r, lists, inputs)) return;
  place_in_order(r, lists, inputs);
}

}  // namespace ko
