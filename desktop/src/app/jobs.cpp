// The worker bodies. A compute job always answers, even when its work
// crashes; the other two end silently on failure.
#include "app/jobs.h"

#include "app/needs.h"
#include "ask/search.h"
#include "compute/compute_run.h"
#include "compute/figures.h"
#include "lib/calculus_model.h"

namespace ko::desktop {

ResultView compute_crash_view() {
  ResultView v;
  v.outcome = "INTERNAL_ERROR";
  v.message = kComputeCrashMessage;
  v.elapsed_ms = 0.0;
  v.solved = false;
  return v;
}

std::vector<FigureItem> render_figure_items(std::vector<FigureItem> items, bool dark) {
  for (FigureItem& item : items) figure_item_draw(item, dark, kFigureScale);
  return items;
}

ComputeOutput compute_work(const ComputeJob& job) {
  if (job.model == nullptr) return ComputeOutput{compute_crash_view(), {}, {}};
  ComputeOutcome run = compute_run(*job.model, job.key, job.inputs, job.target);
  if (run.view.outcome == "NEEDS_INPUT") {
    std::string needs = app_needs_message(job.inputs, job.target);
    if (!needs.empty()) run.view.message = std::move(needs);
  }
  // Same thread, right after the solve: the figures reuse its answer.
  std::vector<FigureItem> figures;
  if (run.view.solved) figures = compute_figures(job.model->model, run.request, job.dark, kFigureScale);
  return ComputeOutput{std::move(run.view), std::move(run.request), std::move(figures)};
}

void compute_job(ComputeJob job, const ComputeWork& work) {
  ComputeOutput out;
  try {
    out = work(job);
  } catch (...) {
    out = ComputeOutput{compute_crash_view(), {}, {}};
  }
  job.sender.send(ComputeDone{std::move(out.result), std::move(out.request_text), std::move(out.figures),
                              job.job_id, job.dark});
  if (job.ui) job.ui->request_repaint();
}

void rerender_figures_job(RerenderJob job) {
  std::vector<FigureItem> items = render_figure_items(std::move(job.figures), job.dark);
  job.sender.send(FiguresRerendered{std::move(items), job.job_id, job.dark, job.figures_token});
  if (job.ui) job.ui->request_repaint();
}

NoReading ask_unread() { return NoReading{kNoReadingMessage, {}}; }

AskResult ask_work(const std::string& question) { return search_ask(question); }

void ask_job(AskJob job, const AskWork& work) {
  AskResult result = ask_unread();
  try {
    result = work(job.question);
  } catch (...) {
  }
  job.sender.send(AskDone{job.ask_id, std::move(result)});
  if (job.ui) job.ui->request_repaint();
}

void warm_up_job() {
  ko::calculus::calculus_model();
  ko::ask_search("energy", 1);  // builds the shared search index; the hits are not needed
}

}  // namespace ko::desktop
