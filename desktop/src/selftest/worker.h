// The self-test's capability pass: workers take whole models from a shared
// counter and, for every capability the family index lists for the model,
// run its worked example (form, solve, figures), timed, counting a thrown
// exception as a crash, and hand back one SelfTestReport per model.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/family_index.h"
#include "data/model_table.h"
#include "selftest/report.h"

namespace ko::desktop {

// What running one capability's worked example gave.
struct CapabilityOutcome {
  bool has_form = true;  // false: the model's data does not describe the capability
  bool solved = false;
  bool explained = false;
  std::string outcome;
  std::string message;
  std::vector<std::pair<std::string, bool>> figures;  // (slug, drawn), one per figure item
};

// Runs the worked example of `key` of the model; may throw (a crash).
using CapabilityRunner = std::function<CapabilityOutcome(const ModelEntry& model, std::string_view key)>;

// Called with a crashed capability's label and the exception's text.
using CrashHook = void (*)(std::string_view label, std::string_view what);

// Says nothing: caught crashes stay quiet unless the run is verbose.
void quiet_crash_hook(std::string_view label, std::string_view what);
// Writes "{label} crashed: {what}" on standard error.
void stderr_crash_hook(std::string_view label, std::string_view what);

// Everything the workers read besides the counter and the result list.
struct SelfTestSources {
  std::span<const ModelEntry> models;
  std::function<const IndexModel*(std::string_view id)> find_index;
  CapabilityRunner run;
  std::function<double()> now_ms;                    // a monotonic clock in milliseconds
  CrashHook crash_hook = quiet_crash_hook;
  std::function<void(std::string_view)> diagnostic;  // a line for standard error (no line end)
};

// The reports the workers hand back, behind a lock.
struct LockedReports {
  std::mutex lock;
  ModelReports list;
  void append(size_t index, SelfTestReport report);
};

// The application's sources: the model table, the family index, the
// capability's form, compute_run and its figures (light theme, scale 1.0),
// the steady clock, standard error and the given crash hook.
SelfTestSources selftest_app_sources(CrashHook crash_hook);

// Milliseconds on the steady clock.
double selftest_clock_ms();

// True when KESTRO_SELFTEST_VERBOSE is set, to any value, the empty one too.
bool selftest_verbose();

// min(hardware, 8) workers; 2 when the processor count reads as 0.
unsigned selftest_worker_count(unsigned hardware);

// One worker: takes model indices from `next_model` until none is left.
void selftest_worker(const SelfTestSources& sources, std::atomic<size_t>& next_model, bool verbose,
                     LockedReports& results);

// The report of one model; empty (no time) when the index does not list it.
SelfTestReport selftest_model(const SelfTestSources& sources, const ModelEntry& model);

// Starts `workers` joined workers with 64 MiB stacks, waits for all of them
// and returns their reports sorted by model index. A model is missing from
// the list only when no worker could be started.
ModelReports selftest_collect(const SelfTestSources& sources, unsigned workers, bool verbose);

}  // namespace ko::desktop
