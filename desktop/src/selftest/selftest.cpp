// The self-test's driver: the header first, then the capability workers and,
// beside them on one more worker, the question and formula passes; the
// report once every worker has been joined.
#include "selftest/selftest.h"

#include <cstdio>
#include <string>
#include <thread>

#include "app/worker_thread.h"
#include "selftest/ask.h"
#include "selftest/formulas.h"
#include "selftest/report.h"
#include "selftest/worker.h"

namespace ko::desktop {

namespace {

void print(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

int selftest_run() {
  bool verbose = selftest_verbose();
  SelfTestSources sources = selftest_app_sources(verbose ? stderr_crash_hook : quiet_crash_hook);
  print(selftest_header(sources.models.size()));

  SelfTestResults results;
  for (const ModelEntry& model : sources.models) results.model_ids.emplace_back(model.id);
  auto side_passes = [&] {
    results.ask = selftest_ask(sources.models, selftest_ask_question);
    results.math = selftest_typeset(sources.models);
  };
  JoinedWorker side;
  bool side_started = side.start(side_passes);
  results.reports = selftest_collect(sources, selftest_worker_count(std::thread::hardware_concurrency()), verbose);
  side.join();
  if (!side_started) side_passes();

  print(selftest_report_text(results));
  return selftest_passed(results) ? 0 : 1;
}

}  // namespace ko::desktop
