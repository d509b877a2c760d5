// The capability pass of the self-test: its workers, the timing of each
// capability and the bookkeeping of one model's report.
#include "selftest/worker.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>

#include "app/worker_thread.h"
#include "selftest/capability.h"

namespace ko::desktop {

namespace {

std::string label_of(std::string_view model, std::string_view key) {
  return std::string(model) + "/" + std::string(key);
}

// Counts what one capability gave into the report.
void record(SelfTestReport& r, const std::string& label, const CapabilityOutcome& got) {
  if (!got.has_form) {
    r.not_answered.push_back(label + ": not in the model's data");
    return;
  }
  if (got.solved) {
    ++r.solved;
    if (got.explained) ++r.explained;
  } else {
    r.not_answered.push_back(label + ": " + got.outcome + " " + got.message);
  }
  if (!got.figures.empty()) ++r.with_figures;
  for (const auto& [slug, drawn] : got.figures) {
    ++r.figures;
    if (!drawn) r.figures_not_drawn.push_back(label + "#" + slug);
  }
}

void try_capability(const SelfTestSources& src, const ModelEntry& model, std::string_view key, SelfTestReport& r) {
  ++r.capabilities;
  std::string label = label_of(model.id, key);
  std::optional<CapabilityOutcome> got;
  std::string crash;
  double start = src.now_ms();
  try {
    got = src.run(model, key);
  } catch (const std::exception& e) {
    crash = e.what();
  } catch (...) {
    crash = "an exception of unknown type";
  }
  double ms = src.now_ms() - start;
  if (ms > r.slowest_ms) {  // a tie keeps the earlier capability
    r.slowest_ms = ms;
    r.slowest = label;
  }
  if (!got) {
    r.crashed.push_back(label);
    src.crash_hook(label, crash);
    return;
  }
  record(r, label, *got);
}

}  // namespace

void quiet_crash_hook(std::string_view, std::string_view) {}

void stderr_crash_hook(std::string_view label, std::string_view what) {
  std::string line = std::string(label) + " crashed: " + std::string(what) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

void LockedReports::append(size_t index, SelfTestReport report) {
  std::lock_guard<std::mutex> hold(lock);
  list.emplace_back(index, std::move(report));
}

double selftest_clock_ms() {
  auto since = std::chrono::steady_clock::now().time_since_epoch();
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(since);
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs);
  return (static_cast<double>(secs.count()) + static_cast<double>(nanos.count()) / 1e9) * 1000.0;
}

SelfTestSources selftest_app_sources(CrashHook crash_hook) {
  SelfTestSources s;
  s.models = model_table();
  s.find_index = [](std::string_view id) { return data_find_model(id); };
  s.run = selftest_run_capability;
  s.now_ms = selftest_clock_ms;
  s.crash_hook = crash_hook;
  s.diagnostic = [](std::string_view line) {
    std::string text = std::string(line) + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
  };
  return s;
}

bool selftest_verbose() { return std::getenv("KESTRO_SELFTEST_VERBOSE") != nullptr; }

unsigned selftest_worker_count(unsigned hardware) { return hardware == 0 ? 2 : std::min(hardware, 8u); }

SelfTestReport selftest_model(const SelfTestSources& src, const ModelEntry& model) {
  SelfTestReport r;
  double start = src.now_ms();
  const IndexModel* index = src.find_index(model.id);
  if (index == nullptr) return r;
  for (const IndexTopic& topic : index->topics)
    for (const IndexCapability& cap : topic.caps) try_capability(src, model, cap.key, r);
  r.total_ms = src.now_ms() - start;
  return r;
}

void selftest_worker(const SelfTestSources& src, std::atomic<size_t>& next_model, bool verbose,
                     LockedReports& results) {
  for (;;) {
    size_t i = next_model.fetch_add(1);
    if (i >= src.models.size()) return;
    const ModelEntry& model = src.models[i];
    if (verbose && src.diagnostic) src.diagnostic("start " + std::string(model.id));
    results.append(i, selftest_model(src, model));
  }
}

ModelReports selftest_collect(const SelfTestSources& src, unsigned workers, bool verbose) {
  std::atomic<size_t> next_model{0};
  LockedReports results;
  {
    std::vector<std::unique_ptr<JoinedWorker>> threads;
    for (unsigned w = 0; w < workers; ++w) {
      threads.push_back(std::make_unique<JoinedWorker>());
      threads.back()->start([&] { selftest_worker(src, next_model, verbose, results); });
    }
    for (auto& t : threads) t->join();
  }
  ModelReports list = std::move(results.list);
  if (list.size() >= 2) selftest_sort_reports(list);
  return list;
}

}  // namespace ko::desktop
