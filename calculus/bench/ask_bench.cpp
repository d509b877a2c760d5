// Questions in words on the Calculus model, with the search index warm: a
// documented refusal, new values in a documented shape, and the longest
// question of stop words that is still read.
#include <benchmark/benchmark.h>

#include <string>

#include "ask/index.h"
#include "ask/question.h"
#include "lib/calculus_model.h"

namespace {

std::string stop_words() {
  std::string q;
  for (int i = 0; i < 399; ++i) q += "the ";
  return q;
}

const std::string kQuestions[] = {
    "Find Gamma(-2).",
    "Find Gamma(7).",
    "What is the Riemann zeta function at s = 5?",
    stop_words(),
    "What is the area between the two curves for the rectangle please?",
};

void BM_AskQuestion(benchmark::State& state) {
  const ko::ModelPack& pack = ko::calculus::calculus_model();
  ko::ask_index(pack);
  const std::string& question = kQuestions[state.range(0)];
  for (auto _ : state) benchmark::DoNotOptimize(ko::ask_read_question(pack, question));
  state.SetLabel(question.substr(0, 40));
}
BENCHMARK(BM_AskQuestion)->DenseRange(0, std::size(kQuestions) - 1)->Unit(benchmark::kMicrosecond);

}  // namespace
