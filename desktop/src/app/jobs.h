// The worker bodies: computing a page's request with its figures, redrawing
// figures for another theme, and warming up the model and the search index.
// Each runs once on a thread of its own and reports only through the result
// channel.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/state.h"

namespace ko::desktop {

inline constexpr float kFigureScale = 2.0f;
inline constexpr const char* kComputeCrashMessage = "This computation stopped unexpectedly. Try other inputs.";

// The view of a computation that stopped: INTERNAL_ERROR with the crash
// message, elapsed 0, not solved.
ResultView compute_crash_view();

struct ComputeOutput {
  ResultView result;
  std::string request_text;
  std::vector<FigureItem> figures;
};

// The work of a compute job: the request solved, then its figures drawn for
// the job's theme when it was solved. A result that needs inputs names the
// empty fields in the form's terms (app_needs_message).
using ComputeWork = std::function<ComputeOutput(const ComputeJob&)>;
ComputeOutput compute_work(const ComputeJob& job);

// Runs the work inside a guard (any exception becomes the INTERNAL_ERROR view
// with no request text and no figures), sends ComputeDone and asks for a
// repaint.
void compute_job(ComputeJob job, const ComputeWork& work = compute_work);

// Redraws every figure for the job's theme (a figure that fails keeps its
// texts and loses its image), sends FiguresRerendered and asks for a repaint.
void rerender_figures_job(RerenderJob job);

// The work of a question job: the question read into an AskResult.
using AskWork = std::function<AskResult(const std::string&)>;
AskResult ask_work(const std::string& question);

// Runs the work inside a guard (a crash answers as a question no capability
// reads), sends AskDone and asks for a repaint.
void ask_job(AskJob job, const AskWork& work = ask_work);

// What a question that cannot be read answers: the no-reading message
// without capabilities to offer.
NoReading ask_unread();

// Builds the model and the search index; sends nothing.
void warm_up_job();

// The figure items with their SVG drawn for a theme at the figures' scale.
std::vector<FigureItem> render_figure_items(std::vector<FigureItem> items, bool dark);

}  // namespace ko::desktop
