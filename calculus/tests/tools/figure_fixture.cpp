// The figure fixture model (see figure_fixture.h). Each capability's fake
// run computes a small, exact answer from its typed inputs.
#include "figure_fixture.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <mutex>
#include <numeric>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/models.h"

namespace ko::figure_fixture {

namespace {

constexpr std::string_view kPack = R"PACK(
{
  "model": "figures-fixture", "distribution": "figure-test", "version": "1",
  "kinds": {
    "number": {"dim": ["0", "0", "0", "0", "0", "0", "0", "0"], "unit": "1"},
    "length": {"dim": ["0", "1"], "unit": "m"},
    "time": {"dim": ["0", "0", "1"], "unit": "s"},
    "speed": {"dim": ["0", "1", "-1"], "unit": "m/s"},
    "money": {"dim": ["0", "0", "0", "0", "0", "0", "0", "0"], "unit": "EUR"}
  },
  "procedures": [
    {"key": "logic_check", "name": "Formula check", "method": "every assignment tried", "primary": "holds", "native": true,
     "inputs": [{"symbol": "formula", "kind": "number", "meaning": "the formula", "type": "text", "max_length": 400}],
     "outputs": [{"symbol": "holds", "kind": "number", "meaning": "whether the formula can be true"},
                 {"symbol": "models", "kind": "number", "meaning": "the number of satisfying assignments"},
                 {"symbol": "witness", "kind": "number", "meaning": "a satisfying assignment"}]},
    {"key": "logic_pair", "name": "Entailment", "method": "every assignment tried", "primary": "entails", "native": true,
     "inputs": [{"symbol": "premise", "kind": "number", "meaning": "the premise", "type": "text", "max_length": 400},
                {"symbol": "conclusion", "kind": "number", "meaning": "the conclusion", "type": "text", "max_length": 400}],
     "outputs": [{"symbol": "entails", "kind": "number", "meaning": "Whether the premise entails the conclusion"},
                 {"symbol": "counterexamples", "kind": "number", "meaning": "the number of counterexamples"}]},
    {"key": "majority", "name": "Majority vote", "method": "count the yes votes", "primary": "yes_count", "native": true,
     "inputs": [{"symbol": "votes", "kind": "number", "meaning": "the votes", "type": "text", "max_length": 400}],
     "outputs": [{"symbol": "yes_count", "kind": "number", "meaning": "the number of yes votes"},
                 {"symbol": "passes", "kind": "number", "meaning": "whether the motion passes"}]},
    {"key": "cross", "name": "Cross", "method": "Mendel's rules", "primary": "score", "native": true,
     "inputs": [{"symbol": "mother", "kind": "number", "meaning": "the mother's genotype", "type": "text"},
                {"symbol": "father", "kind": "number", "meaning": "the father's genotype", "type": "text"}],
     "outputs": [{"symbol": "score", "kind": "number", "meaning": "the expected number of dominant traits"}]},
    {"key": "route", "name": "Road network", "method": "weighted degrees", "primary": "best_node", "native": true,
     "inputs": [{"symbol": "roads", "kind": "number", "meaning": "the roads", "type": "edges", "min_length": 1,
                 "max_length": 200},
                {"symbol": "start", "kind": "number", "meaning": "the start", "type": "text"}],
     "outputs": [{"symbol": "best_node", "kind": "number", "meaning": "the busiest node"},
                 {"symbol": "degree", "kind": "number", "meaning": "the weighted degree of each node"},
                 {"symbol": "reach", "kind": "number", "meaning": "the neighbours of the start"}]},
    {"key": "layout", "name": "Layout", "method": "nearest neighbours", "primary": "spread", "native": true,
     "inputs": [{"symbol": "where", "kind": "number", "meaning": "the positions", "type": "matrix"}],
     "outputs": [{"symbol": "spread", "kind": "length", "meaning": "the largest distance from the first point"},
                 {"symbol": "tree_edges", "kind": "number", "meaning": "the nearest-neighbour links"},
                 {"symbol": "hub_node", "kind": "number", "meaning": "the point with most links"},
                 {"symbol": "group", "kind": "number", "meaning": "near or far"}]},
    {"key": "classify", "name": "Classifier", "method": "the sign of w.x + b", "primary": "margin", "native": true,
     "inputs": [{"symbol": "X", "kind": "number", "meaning": "the points", "type": "matrix"},
                {"symbol": "w", "kind": "number", "meaning": "the weights", "type": "vector", "min_length": 2,
                 "max_length": 2},
                {"symbol": "b", "kind": "number", "meaning": "the offset", "type": "number"},
                {"symbol": "centres", "kind": "number", "meaning": "the centres", "type": "matrix"},
                {"symbol": "probe", "kind": "number", "meaning": "the probe", "type": "vector"}],
     "outputs": [{"symbol": "margin", "kind": "number", "meaning": "the smallest distance to the line"},
                 {"symbol": "labels", "kind": "number", "meaning": "the side of each point"}]},
    {"key": "outer", "name": "Outer product", "method": "v v^T", "primary": "trace", "native": true,
     "inputs": [{"symbol": "v", "kind": "number", "meaning": "the vector", "type": "vector", "max_length": 32}],
     "outputs": [{"symbol": "trace", "kind": "number", "meaning": "the trace"},
                 {"symbol": "outer", "kind": "number", "meaning": "the outer product"},
                 {"symbol": "row_sums", "kind": "number", "meaning": "the sum of each row"}]},
    {"key": "quadratic", "name": "Quadratic roots", "method": "x^2 + b x + c = 0", "primary": "radius", "native": true,
     "inputs": [{"symbol": "b", "kind": "number", "meaning": "the linear coefficient", "type": "number"},
                {"symbol": "c", "kind": "number", "meaning": "the constant term", "type": "number"}],
     "outputs": [{"symbol": "radius", "kind": "number", "meaning": "the radius of the circle through the roots"},
                 {"symbol": "root1", "kind": "number", "meaning": "the first root"},
                 {"symbol": "root2", "kind": "number", "meaning": "the second root"}]},
    {"key": "zone", "name": "Zone", "method": "the signs of x and y", "primary": "distance", "native": true,
     "inputs": [{"symbol": "x", "kind": "number", "meaning": "the east offset", "type": "number"},
                {"symbol": "y", "kind": "number", "meaning": "the north offset", "type": "number"}],
     "outputs": [{"symbol": "distance", "kind": "number", "meaning": "the distance from the origin"},
                 {"symbol": "zone", "kind": "number", "meaning": "the quarter of the plane"}]},
    {"key": "shares", "name": "Portfolio", "method": "fixed splits", "primary": "fee", "native": true,
     "inputs": [{"symbol": "total", "kind": "number", "meaning": "the amount invested", "type": "number"},
                {"symbol": "risk", "kind": "number", "meaning": "the risk level", "type": "choice",
                 "choices": ["low", "medium", "high"]},
                {"symbol": "hedged", "kind": "number", "meaning": "whether the portfolio is hedged", "type": "boolean",
                 "required": false}],
     "outputs": [{"symbol": "fee", "kind": "money", "meaning": "the yearly fee"},
                 {"symbol": "split", "kind": "money", "meaning": "the amount in each asset"}]},
    {"key": "word_score", "name": "Word score", "method": "letter values", "primary": "score", "native": true,
     "inputs": [{"symbol": "word", "kind": "number", "meaning": "the word", "type": "text"}],
     "outputs": [{"symbol": "score", "kind": "number", "meaning": "the score (points)"},
                 {"symbol": "length", "kind": "number", "meaning": "the number of letters"}]},
    {"key": "word_distance", "name": "Edit distance", "method": "Levenshtein", "primary": "distance", "native": true,
     "inputs": [{"symbol": "first", "kind": "number", "meaning": "the first word", "type": "text", "max_length": 400},
                {"symbol": "second", "kind": "number", "meaning": "the second word", "type": "text", "max_length": 400}],
     "outputs": [{"symbol": "distance", "kind": "number", "meaning": "the edit distance"}]},
    {"key": "caesar", "name": "Caesar cipher", "method": "shift each letter", "primary": "cipher", "native": true,
     "inputs": [{"symbol": "message", "kind": "number", "meaning": "the message", "type": "text"},
                {"symbol": "shift", "kind": "number", "meaning": "the shift", "type": "integer"}],
     "outputs": [{"symbol": "cipher", "kind": "number", "meaning": "the enciphered message"},
                 {"symbol": "letters", "kind": "number", "meaning": "the number of letters"}]},
    {"key": "trajectory", "name": "Trajectory", "method": "h = v t - 4.9 t^2", "primary": "peak", "native": true,
     "inputs": [{"symbol": "speed", "kind": "speed", "meaning": "the launch speed"}],
     "outputs": [{"symbol": "peak", "kind": "length", "meaning": "the highest point"},
                 {"symbol": "t", "kind": "time", "meaning": "the sample times"},
                 {"symbol": "height", "kind": "length", "meaning": "the height at each time"},
                 {"symbol": "drift", "kind": "length", "meaning": "the sideways drift"}]},
    {"key": "sequence", "name": "Sequence", "method": "squares", "primary": "total", "native": true,
     "inputs": [{"symbol": "n", "kind": "number", "meaning": "the number of terms", "type": "integer", "min": 1,
                 "max": 400}],
     "outputs": [{"symbol": "total", "kind": "number", "meaning": "the sum of the squares"},
                 {"symbol": "seq_a", "kind": "number", "meaning": "the squares"},
                 {"symbol": "seq_b", "kind": "number", "meaning": "the squares plus one"}]},
    {"key": "broken", "name": "Ill-formed answers", "method": "none", "primary": "y", "native": true,
     "inputs": [{"symbol": "x", "kind": "number", "meaning": "the input", "type": "number"}],
     "outputs": [{"symbol": "y", "kind": "number", "meaning": "twice the input"},
                 {"symbol": "edges", "kind": "number", "meaning": "a list with an item that is no edge"},
                 {"symbol": "grid", "kind": "number", "meaning": "rows of two lengths"},
                 {"symbol": "many", "kind": "number", "meaning": "an object of 31 numbers"}]},
    {"key": "tally", "name": "Tally", "method": "count each name", "primary": "kinds", "native": true,
     "inputs": [{"symbol": "names", "kind": "number", "meaning": "the names", "type": "text", "max_length": 400}],
     "outputs": [{"symbol": "kinds", "kind": "number", "meaning": "the number of distinct names"},
                 {"symbol": "counts", "kind": "number", "meaning": "how often each name occurs"}]}
  ],
  "relations": []
}
)PACK";

using Values = std::vector<std::pair<std::string, JsonValue>>;

// ---- Typed inputs ----

double number(const TypedInputMap& in, const std::string& name) {
  const TypedInput& t = in.at(name);
  if (const auto* d = std::get_if<double>(&t.v)) return *d;
  return static_cast<double>(std::get<int64_t>(t.v));
}
const std::string& text(const TypedInputMap& in, const std::string& name) {
  return std::get<std::string>(in.at(name).v);
}
const std::vector<double>& vec(const TypedInputMap& in, const std::string& name) {
  return std::get<std::vector<double>>(in.at(name).v);
}
const TypedInput::Matrix& matrix(const TypedInputMap& in, const std::string& name) {
  return std::get<TypedInput::Matrix>(in.at(name).v);
}

JsonValue num(double x) { return JsonValue::number(x); }
JsonValue str(std::string s) { return JsonValue::string(std::move(s)); }
JsonValue numbers(const std::vector<double>& xs) {
  JsonValue::Array a;
  for (double x : xs) a.push_back(num(x));
  return JsonValue::array(std::move(a));
}
JsonValue complex(double re, double im) { return JsonValue::object({{"re", num(re)}, {"im", num(im)}}); }

NativeOutcome ok(Values v) { return NativeOutcome::computed(std::move(v), 0.0); }

// ---- Propositional formulas ----

// A formula parsed into a tree over variables; thrown on a text that is
// not a formula.
class Formula {
 public:
  explicit Formula(std::string_view text) : text_(text) {
    lex();
    root_ = level(0);
    if (at_ != tokens_.size()) throw std::runtime_error("trailing text");
  }
  const std::set<std::string>& variables() const { return variables_; }
  bool eval(const std::map<std::string, bool>& env) const { return eval(root_, env); }

 private:
  enum Op { Const, Var, Not, And, Or, Xor, Nand, Nor, Xnor, Imp, Iff };
  struct Node {
    Op op;
    bool value = false;
    std::string name;
    int a = -1, b = -1;
  };
  struct Token {
    std::string kind;  // "(", ")", "not", "and", ..., "const", "var"
    std::string text;
  };

  void lex() {
    size_t i = 0;
    auto symbol = [&](std::string_view s, const char* kind) {
      if (text_.substr(i).starts_with(s)) {
        tokens_.push_back({kind, ""});
        i += s.size();
        return true;
      }
      return false;
    };
    while (i < text_.size()) {
      char c = text_[i];
      if (c == ' ' || c == '\t' || c == '\n') {
        ++i;
      } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
        size_t s = i;
        while (i < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[i])) || text_[i] == '_')) ++i;
        std::string w(text_.substr(s, i - s)), lower = w;
        for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        static const std::set<std::string> kWords = {"and", "or", "not", "xor", "nand", "nor", "xnor", "implies", "iff"};
        if (kWords.count(lower))
          tokens_.push_back({lower == "implies" ? "->" : lower == "iff" ? "<->" : lower, ""});
        else if (lower == "true" || lower == "false")
          tokens_.push_back({"const", lower == "true" ? "1" : "0"});
        else
          tokens_.push_back({"var", w}), variables_.insert(w);
      } else if (c == '0' || c == '1') {
        tokens_.push_back({"const", std::string(1, c)});
        ++i;
      } else if (symbol("<->", "<->") || symbol("<=>", "<->") || symbol("\u2194", "<->") || symbol("\u21d4", "<->") ||
                 symbol("->", "->") || symbol("=>", "->") || symbol("\u2192", "->") || symbol("\u21d2", "->") ||
                 symbol("&&", "and") || symbol("&", "and") || symbol("\u2227", "and") || symbol("||", "or") ||
                 symbol("|", "or") || symbol("\u2228", "or") || symbol("^", "xor") || symbol("\u2295", "xor") ||
                 symbol("!", "not") || symbol("~", "not") || symbol("\u00ac", "not") || symbol("(", "(") ||
                 symbol(")", ")")) {
      } else {
        throw std::runtime_error("not a formula");
      }
    }
  }
  bool next_is(std::string_view kind) const { return at_ < tokens_.size() && tokens_[at_].kind == kind; }
  int add(Node n) {
    nodes_.push_back(std::move(n));
    return static_cast<int>(nodes_.size() - 1);
  }
  int binary(Op op, int a, int b) { return add(Node{op, false, "", a, b}); }
  // Binary operators from the loosest binding to the tightest; "->" groups
  // to the right, the others to the left.
  int level(size_t k) {
    static const std::vector<std::vector<std::pair<std::string, Op>>> kLevels = {
        {{"<->", Iff}}, {{"->", Imp}}, {{"or", Or}, {"nor", Nor}}, {{"xor", Xor}, {"xnor", Xnor}},
        {{"and", And}, {"nand", Nand}}};
    if (k == kLevels.size()) return negation();
    int a = level(k + 1);
    for (;;) {
      auto op = std::find_if(kLevels[k].begin(), kLevels[k].end(), [&](const auto& o) { return next_is(o.first); });
      if (op == kLevels[k].end()) return a;
      ++at_;
      if (op->second == Imp) return binary(Imp, a, level(k));
      a = binary(op->second, a, level(k + 1));
    }
  }
  int negation() {
    if (next_is("not")) {
      ++at_;
      return add(Node{Not, false, "", negation(), -1});
    }
    return atom();
  }
  int atom() {
    if (at_ >= tokens_.size()) throw std::runtime_error("formula ends early");
    Token t = tokens_[at_++];
    if (t.kind == "const") return add(Node{Const, t.text == "1", "", -1, -1});
    if (t.kind == "var") return add(Node{Var, false, t.text, -1, -1});
    if (t.kind == "(") {
      int a = level(0);
      if (!next_is(")")) throw std::runtime_error("unbalanced");
      ++at_;
      return a;
    }
    throw std::runtime_error("unexpected operator");
  }
  bool eval(int i, const std::map<std::string, bool>& env) const {
    const Node& n = nodes_[i];
    switch (n.op) {
      case Const: return n.value;
      case Var: return env.at(n.name);
      case Not: return !eval(n.a, env);
      case And: return eval(n.a, env) && eval(n.b, env);
      case Or: return eval(n.a, env) || eval(n.b, env);
      case Xor: return eval(n.a, env) != eval(n.b, env);
      case Nand: return !(eval(n.a, env) && eval(n.b, env));
      case Nor: return !(eval(n.a, env) || eval(n.b, env));
      case Xnor: return eval(n.a, env) == eval(n.b, env);
      case Imp: return !eval(n.a, env) || eval(n.b, env);
      case Iff: return eval(n.a, env) == eval(n.b, env);
    }
    return false;
  }

  std::string_view text_;
  std::vector<Token> tokens_;
  size_t at_ = 0;
  std::vector<Node> nodes_;
  int root_ = -1;
  std::set<std::string> variables_;
};

// The most variables a formula may have: every assignment is tried.
constexpr size_t kMaxVariables = 12;

// Calls f with every assignment of the variables, in counting order; thrown
// when there are too many to try.
void for_each_assignment(const std::set<std::string>& vars, const std::function<void(const std::map<std::string, bool>&)>& f) {
  if (vars.size() > kMaxVariables)
    throw std::runtime_error("a formula has at most " + std::to_string(kMaxVariables) + " variables");
  std::vector<std::string> names(vars.begin(), vars.end());
  for (uint64_t r = 0; r < (uint64_t{1} << names.size()); ++r) {
    std::map<std::string, bool> env;
    for (size_t i = 0; i < names.size(); ++i) env[names[i]] = (r >> (names.size() - 1 - i)) & 1;
    f(env);
  }
}

NativeOutcome logic_check(const TypedInputMap& in) {
  Formula f(text(in, "formula"));
  double models = 0;
  std::optional<std::map<std::string, bool>> witness;
  for_each_assignment(f.variables(), [&](const auto& env) {
    if (!f.eval(env)) return;
    ++models;
    if (!witness) witness = env;
  });
  Values v{{"holds", JsonValue::boolean(models > 0)}, {"models", num(models)}};
  if (witness && !witness->empty()) {
    JsonValue::Object o;
    for (const auto& [name, b] : *witness) o.emplace_back(name, JsonValue::boolean(b));
    v.emplace_back("witness", JsonValue::object(std::move(o)));
  }
  return ok(std::move(v));
}

NativeOutcome logic_pair(const TypedInputMap& in) {
  Formula p(text(in, "premise")), q(text(in, "conclusion"));
  std::set<std::string> vars = p.variables();
  vars.insert(q.variables().begin(), q.variables().end());
  double counter = 0;
  for_each_assignment(vars, [&](const auto& env) { counter += p.eval(env) && !q.eval(env); });
  return ok({{"entails", JsonValue::boolean(counter == 0)}, {"counterexamples", num(counter)}});
}

// "A=1, B=no; C: true": each vote's value.
NativeOutcome majority(const TypedInputMap& in) {
  const std::string& t = text(in, "votes");
  double yes = 0, all = 0;
  size_t i = 0;
  while (i < t.size()) {
    size_t end = t.find_first_of(",;", i);
    if (end == std::string::npos) end = t.size();
    std::string piece = t.substr(i, end - i);
    i = end + 1;
    size_t eq = piece.find_first_of("=:");
    if (eq == std::string::npos) {
      if (piece.find_first_not_of(" \t") == std::string::npos) continue;
      return NativeOutcome::refusal("each vote needs a name and a value");
    }
    std::string value;
    for (char c : piece.substr(eq + 1))
      if (c != ' ') value += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (value == "1" || value == "t" || value == "true") ++yes;
    else if (value != "0" && value != "f" && value != "false") return NativeOutcome::refusal("a vote is true or false");
    ++all;
  }
  return ok({{"yes_count", num(yes)}, {"passes", JsonValue::boolean(2 * yes > all)}});
}

// The genes of a genotype text; thrown on anything else.
std::vector<std::string> genes_of(const std::string& t) {
  if (t.empty() || t.size() % 2) throw std::runtime_error("a genotype is letter pairs");
  std::vector<std::string> out;
  for (size_t i = 0; i < t.size(); i += 2) {
    if (std::tolower(static_cast<unsigned char>(t[i])) != std::tolower(static_cast<unsigned char>(t[i + 1])))
      throw std::runtime_error("a gene is one letter twice");
    out.push_back(t.substr(i, 2));
  }
  return out;
}

NativeOutcome cross(const TypedInputMap& in) {
  std::vector<std::string> m = genes_of(text(in, "mother")), f = genes_of(text(in, "father"));
  if (m.size() != f.size()) return NativeOutcome::refusal("the parents need as many genes");
  auto recessive = [](const std::string& g) {
    return (std::islower(static_cast<unsigned char>(g[0])) ? 0.5 : 0.0) +
           (std::islower(static_cast<unsigned char>(g[1])) ? 0.5 : 0.0);
  };
  double score = 0;
  for (size_t i = 0; i < m.size(); ++i) score += (i + 1) * (1 - recessive(m[i]) * recessive(f[i]));
  return ok({{"score", num(score)}});
}

NativeOutcome route(const TypedInputMap& in) {
  const auto& edges = std::get<std::vector<Edge>>(in.at("roads").v);
  std::vector<std::string> nodes;
  auto index = [&](const std::string& n) {
    auto it = std::find(nodes.begin(), nodes.end(), n);
    if (it != nodes.end()) return static_cast<size_t>(it - nodes.begin());
    nodes.push_back(n);
    return nodes.size() - 1;
  };
  std::vector<double> degree;
  JsonValue::Array reach;
  const std::string& start = text(in, "start");
  for (const Edge& e : edges) {
    size_t a = index(e.u), b = index(e.v);
    degree.resize(nodes.size());
    double w = e.weight.value_or(1);
    degree[a] += w, degree[b] += w;
    if (e.u == start) reach.push_back(str(e.v));
    if (e.v == start) reach.push_back(str(e.u));
  }
  size_t best = std::max_element(degree.begin(), degree.end()) - degree.begin();
  for (double& d : degree) d += 0.5;  // half a point for the node itself
  return ok({{"best_node", str(nodes[best])}, {"degree", numbers(degree)}, {"reach", JsonValue::array(reach)}});
}

NativeOutcome layout(const TypedInputMap& in) {
  const TypedInput::Matrix& p = matrix(in, "where");
  if (p.front().size() != 2) return NativeOutcome::refusal("each position has two coordinates");
  auto dist = [&](size_t i, size_t j) { return std::hypot(p[i][0] - p[j][0], p[i][1] - p[j][1]); };
  JsonValue::Array links, group;
  std::vector<int> count(p.size());
  double spread = 0;
  for (size_t i = 1; i < p.size(); ++i) {
    size_t nearest = 0;
    for (size_t j = 0; j < i; ++j)
      if (dist(i, j) < dist(i, nearest)) nearest = j;
    links.push_back(JsonValue::array({str(std::to_string(nearest)), str(std::to_string(i))}));
    ++count[i], ++count[nearest];
    spread = std::max(spread, dist(i, 0));
  }
  for (size_t i = 0; i < p.size(); ++i) group.push_back(str(dist(i, 0) < 1.5 ? "near" : "far"));
  int64_t hub = std::max_element(count.begin(), count.end()) - count.begin();
  return ok({{"spread", num(spread)}, {"tree_edges", JsonValue::array(links)}, {"hub_node", JsonValue::integer(hub)},
             {"group", JsonValue::array(group)}});
}

NativeOutcome classify(const TypedInputMap& in) {
  const TypedInput::Matrix& x = matrix(in, "X");
  const std::vector<double>& w = vec(in, "w");
  if (x.front().size() != 2) return NativeOutcome::refusal("each point has two coordinates");
  double b = number(in, "b"), norm = std::hypot(w[0], w[1]);
  if (norm == 0) return NativeOutcome::refusal("w must not be zero");
  JsonValue::Array labels;
  double margin = HUGE_VAL;
  for (const auto& row : x) {
    double s = w[0] * row[0] + w[1] * row[1] + b;
    labels.push_back(str(s >= 0 ? "above" : "below"));
    margin = std::min(margin, std::fabs(s) / norm);
  }
  return ok({{"margin", num(margin)}, {"labels", JsonValue::array(labels)}});
}

NativeOutcome outer(const TypedInputMap& in) {
  const std::vector<double>& v = vec(in, "v");
  JsonValue::Array rows;
  std::vector<double> sums;
  double trace = 0;
  for (double a : v) {
    std::vector<double> row;
    for (double b : v) row.push_back(a * b);
    rows.push_back(numbers(row));
    sums.push_back(std::accumulate(row.begin(), row.end(), 0.0));
    trace += a * a;
  }
  return ok({{"trace", num(trace)}, {"outer", JsonValue::array(rows)}, {"row_sums", numbers(sums)}});
}

NativeOutcome quadratic(const TypedInputMap& in) {
  double b = number(in, "b"), c = number(in, "c");
  double d = b * b - 4 * c;
  double re1, im1, re2, im2;
  if (d >= 0) {
    re1 = (-b + std::sqrt(d)) / 2, re2 = (-b - std::sqrt(d)) / 2, im1 = im2 = 0;
  } else {
    re1 = re2 = -b / 2, im1 = std::sqrt(-d) / 2, im2 = -im1;
  }
  double radius = std::max(std::hypot(re1, im1), std::hypot(re2, im2));
  return ok({{"radius", num(radius)}, {"root1", complex(re1, im1)}, {"root2", complex(re2, im2)}});
}

NativeOutcome zone(const TypedInputMap& in) {
  double x = number(in, "x"), y = number(in, "y");
  std::string z = std::string(y >= 0 ? "north" : "south") + (x >= 0 ? "-east" : "-west");
  return ok({{"distance", num(std::hypot(x, y))}, {"zone", str(z)}});
}

NativeOutcome shares(const TypedInputMap& in) {
  double total = number(in, "total");
  const std::string& risk = text(in, "risk");
  bool hedged = in.count("hedged") && std::get<bool>(in.at("hedged").v);
  double stocks = risk == "low" ? 0.2 : risk == "medium" ? 0.5 : 0.8;
  double fee = total * (0.002 + 0.01 * stocks) + (hedged ? 25 : 0);
  return ok({{"fee", num(fee)},
             {"split", JsonValue::object({{"stocks", num(total * stocks)},
                                          {"bonds", num(total * (0.9 - stocks))},
                                          {"cash", num(total * 0.1)}})}});
}

NativeOutcome word_score(const TypedInputMap& in) {
  static const std::string kValues = "13321424185131130111144848";  // a .. z
  double score = 0, letters = 0;
  for (char c : text(in, "word")) {
    char lower = static_cast<char>(c | 0x20);
    if (lower < 'a' || lower > 'z') continue;
    score += kValues[lower - 'a'] - '0';
    ++letters;
  }
  return ok({{"score", num(score)}, {"length", num(letters)}});
}

NativeOutcome word_distance(const TypedInputMap& in) {
  const std::string &a = text(in, "first"), &b = text(in, "second");
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diag = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diag = up;
    }
  }
  return ok({{"distance", num(static_cast<double>(row[b.size()]))}});
}

NativeOutcome caesar(const TypedInputMap& in) {
  std::string out = text(in, "message");
  int64_t shift = std::get<int64_t>(in.at("shift").v);
  int k = static_cast<int>(((shift % 26) + 26) % 26);
  double letters = 0;
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>('a' + (c - 'a' + k) % 26), ++letters;
    else if (c >= 'A' && c <= 'Z') c = static_cast<char>('A' + (c - 'A' + k) % 26), ++letters;
  }
  return ok({{"cipher", str(out)}, {"letters", num(letters)}});
}

NativeOutcome trajectory(const TypedInputMap& in) {
  double v = number(in, "speed");
  std::vector<double> t, h, drift;
  for (int i = 0; i < 6; ++i) {
    double s = 0.5 * i;
    t.push_back(s), h.push_back(v * s - 4.9 * s * s), drift.push_back(0.3 * s * s);
  }
  return ok({{"peak", num(v * v / 19.6)}, {"t", numbers(t)}, {"height", numbers(h)}, {"drift", numbers(drift)}});
}

NativeOutcome sequence(const TypedInputMap& in) {
  int64_t n = std::get<int64_t>(in.at("n").v);
  std::vector<double> a, b;
  double total = 0;
  for (int64_t k = 1; k <= n; ++k) {
    double sq = static_cast<double>(k * k);
    a.push_back(sq), b.push_back(sq + 1), total += sq;
  }
  return ok({{"total", num(total)}, {"seq_a", numbers(a)}, {"seq_b", numbers(b)}});
}

NativeOutcome broken(const TypedInputMap& in) {
  double x = number(in, "x");
  JsonValue::Object many;
  for (int i = 0; i < 31; ++i) many.emplace_back("k" + std::to_string(i), num(i));
  return ok({{"y", num(2 * x)},
             {"edges", JsonValue::array({JsonValue::array({str("a"), str("b")}), str("c")})},
             {"grid", JsonValue::array({numbers({1, 2}), numbers({3})})},
             {"many", JsonValue::object(std::move(many))}});
}

NativeOutcome tally(const TypedInputMap& in) {
  JsonValue::Object counts;
  const std::string& t = text(in, "names");
  size_t i = 0;
  while (i <= t.size()) {
    size_t end = t.find(',', i);
    if (end == std::string::npos) end = t.size();
    std::string name = t.substr(i, end - i);
    name.erase(0, name.find_first_not_of(' '));
    i = end + 1;
    if (name.empty()) continue;
    auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& m) { return m.first == name; });
    if (it == counts.end())
      counts.emplace_back(name, num(1));
    else
      it->second = num(json_number_as_double(it->second.text()) + 1);
  }
  double kinds = static_cast<double>(counts.size());
  return ok({{"kinds", num(kinds)}, {"counts", JsonValue::object(std::move(counts))}});
}

NativeOutcome run(std::string_view key, const TypedInputMap& in) {
  static const std::map<std::string, NativeOutcome (*)(const TypedInputMap&), std::less<>> kRuns = {
      {"logic_check", logic_check}, {"logic_pair", logic_pair}, {"majority", majority},
      {"cross", cross},             {"route", route},           {"layout", layout},
      {"classify", classify},       {"outer", outer},           {"quadratic", quadratic},
      {"zone", zone},               {"shares", shares},         {"word_score", word_score},
      {"word_distance", word_distance}, {"caesar", caesar},     {"trajectory", trajectory},
      {"sequence", sequence},       {"broken", broken},         {"tally", tally},
  };
  auto it = kRuns.find(key);
  if (it == kRuns.end()) return NativeOutcome::internal_failure();
  try {
    return it->second(in);
  } catch (const std::exception& e) {
    return NativeOutcome::refusal(e.what());
  }
}

}  // namespace

const ModelPack& fixture_model() {
  static const ModelPack model = [] {
    auto loaded = pack_load(kPack);
    if (!loaded.ok()) throw std::runtime_error("figure fixture pack: " + loaded.err().msg);
    ModelPack m = std::move(loaded).value();
    m.native_run = run;
    return m;
  }();
  return model;
}

void register_fixture_model() {
  static std::once_flag once;
  std::call_once(once, [] { register_model(kFixtureModelId, []() -> const ModelPack& { return fixture_model(); }); });
}

}  // namespace ko::figure_fixture
