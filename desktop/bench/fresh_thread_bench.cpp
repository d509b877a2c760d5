// Worked examples solved as Compute solves them, on a new worker thread per
// request, against the same solve on a thread that has solved it before: the
// difference is what each new thread pays to build its own engine state.
// Per capability (argument = position in the family index), and all of them
// one after the other, each on a thread of its own. The fresh times are the
// solves' own, measured inside the worker; the cost of the thread itself is
// BM_EmptyWorkerThread.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/worker_thread.h"
#include "compute/request.h"
#include "data/family_index.h"
#include "data/form.h"
#include "data/model_table.h"
#include "engine/solve_json.h"

namespace ko::desktop {
namespace {

struct WorkedExample {
  std::string key;
  std::string request;
};

// The request text of every capability's worked example, in index order.
const std::vector<WorkedExample>& worked_examples() {
  static const std::vector<WorkedExample> examples = [] {
    std::vector<WorkedExample> out;
    const IndexModel* model = data_find_model("calculus");
    if (model == nullptr) return out;
    for (const IndexTopic& topic : model->topics)
      for (const IndexCapability& cap : topic.caps) {
        std::optional<CapabilityForm> form = data_capability_form(cap.key);
        if (form) out.push_back({cap.key, compute_request(cap.key, form->inputs, form->target).text});
      }
    return out;
  }();
  return examples;
}

const ModelPack& calculus_pack() { return find_model_entry("calculus")->model(); }

// Solves on a new worker thread and gives the seconds the solve took there:
// starting and ending the thread (BM_EmptyWorkerThread) are left out.
double solve_on_new_thread(const ModelPack& pack, const std::string& request) {
  double seconds = 0;
  JoinedWorker worker;
  worker.start([&] {
    auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(solve_json(pack, request));
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  });
  worker.join();
  return seconds;
}

// What a new worker thread costs before it solves anything.
void BM_EmptyWorkerThread(benchmark::State& state) {
  for (auto _ : state) {
    JoinedWorker worker;
    worker.start([] {});
    worker.join();
  }
}
BENCHMARK(BM_EmptyWorkerThread)->Unit(benchmark::kMicrosecond);

void BM_WorkedExampleWarm(benchmark::State& state) {
  const WorkedExample& example = worked_examples().at(static_cast<size_t>(state.range(0)));
  const ModelPack& pack = calculus_pack();
  for (auto _ : state) benchmark::DoNotOptimize(solve_json(pack, example.request));
  state.SetLabel(example.key);
}

void BM_WorkedExampleFresh(benchmark::State& state) {
  const WorkedExample& example = worked_examples().at(static_cast<size_t>(state.range(0)));
  const ModelPack& pack = calculus_pack();
  for (auto _ : state) state.SetIterationTime(solve_on_new_thread(pack, example.request));
  state.SetLabel(example.key);
}

void every_capability(benchmark::internal::Benchmark* b) {
  for (size_t i = 0; i < worked_examples().size(); ++i) b->Arg(static_cast<int64_t>(i));
}

BENCHMARK(BM_WorkedExampleWarm)->Apply(every_capability)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WorkedExampleFresh)->Apply(every_capability)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_AllWorkedExamplesFresh(benchmark::State& state) {
  const ModelPack& pack = calculus_pack();
  for (auto _ : state) {
    double seconds = 0;
    for (const WorkedExample& example : worked_examples()) seconds += solve_on_new_thread(pack, example.request);
    state.SetIterationTime(seconds);
  }
  state.counters["examples"] = static_cast<double>(worked_examples().size());
}
BENCHMARK(BM_AllWorkedExamplesFresh)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_AllWorkedExamplesWarm(benchmark::State& state) {
  const ModelPack& pack = calculus_pack();
  for (auto _ : state)
    for (const WorkedExample& example : worked_examples()) benchmark::DoNotOptimize(solve_json(pack, example.request));
}
BENCHMARK(BM_AllWorkedExamplesWarm)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ko::desktop
