// Figure selection (see build.h).
#include "figures/build.h"

#include <algorithm>

#include "figures/axis_ranking.h"
#include "figures/context.h"
#include "figures/sweep_plot.h"

namespace ko::figures {

namespace {

// The samples the first sweep leaves to the sweep of the next axis: as
// many as that one takes when few are left (further_sweeps below).
constexpr uint64_t kKeptForLaterSweeps = 9;
// The samples the axes' probes leave to the first sweep: probes of the
// neighbouring requests that cost many times the answer (an integrand's
// exponent changed, another circle's radius) would otherwise spend the
// budget, which the answer's steps size, before any sweep.
constexpr uint64_t kKeptForFirstSweep = 12;

constexpr FigureKindId kAlternatives[] = {
    FigureKindId::Network, FigureKindId::Points,      FigureKindId::ComplexRoots, FigureKindId::Series,
    FigureKindId::HeatMap, FigureKindId::NamedValues, FigureKindId::LetterShifts,
};

// One request's figures in the making.
struct Selection {
  const std::vector<FigureKindEntry>& kinds;
  SampleBudget& budget;
  const FigureContext& context;
  const std::vector<SampleAxis>& axes;
  std::string note;
  std::string prefix;
  FigureList list;
  std::vector<std::pair<std::string, std::string>> shown;  // title and body of each figure in the list

  bool full() const { return list.size() >= kMaxFigures; }

  // Appends a drawing; one with the title and body of a figure already in
  // the list (two digits of a formula that act alike) would show the same
  // thing twice and is left out. True when the drawing was appended.
  bool push(std::optional<FigureDrawing> d) {
    if (!d || full()) return false;
    for (const auto& [title, body] : shown)
      if (title == d->title && body == d->body) return false;
    shown.emplace_back(d->title, d->body);
    figures_push(note, prefix, list, std::move(d));
    return true;
  }

  std::vector<FigureDrawing> draw(FigureKindId id, size_t minimum = 2) {
    return draw_figure_kind(kinds, id, FigureKindCall{budget, context, axes, minimum});
  }
  void push_all(FigureKindId id, size_t minimum = 2) {
    for (FigureDrawing& d : draw(id, minimum)) push(std::move(d));
  }

  // A sweep of axis `axis` in n samples, which leave `kept` sample solves
  // to the figures after it.
  bool sweep(size_t axis, size_t n, uint64_t kept = 0) {
    return push(figures_sweep_plot(budget, context, axes[axis], n, kept));
  }

  // The alternatives are all drawn, in order, before the first two are kept.
  void alternatives() {
    std::vector<FigureDrawing> drawn;
    for (FigureKindId id : kAlternatives) {
      std::vector<FigureDrawing> d = draw(id);
      if (!d.empty()) drawn.push_back(std::move(d.front()));
    }
    for (size_t i = 0; i < drawn.size() && i < 2; ++i) push(std::move(drawn[i]));
  }

  bool grid_possible() const {
    if (axes.size() < 2 || !axes[0].label_output) return false;
    return !axes[0].entry && !axes[1].entry && !axes[0].text && !axes[1].text;
  }

  // Sweeps of the next axes; false when the build ends here.
  bool further_sweeps(bool first_drew) {
    size_t i = first_drew ? 1 : 0;
    if (i >= axes.size()) return true;
    if (list.size() >= 3) return false;
    auto points = [&] {
      uint64_t s = figures_samples_left(budget);
      return std::max<uint64_t>(std::min<uint64_t>(s, 9), s * 6 / 10);
    };
    uint64_t n = points();
    if (n <= 4) return true;
    if (sweep(i, std::min<uint64_t>(n, 29))) return true;
    if (i + 1 >= axes.size() || list.size() > 2) return true;
    n = points();
    if (n > 4) sweep(i + 1, std::min<uint64_t>(n, 29));
    return true;
  }

  void run() {
    bool first_drew = false;
    if (!axes.empty() && !sample_budget_exhausted(budget)) {
      uint64_t s = figures_samples_left(budget);
      // Where another axis follows, its sweep keeps its samples however
      // costly this one's turn out.
      uint64_t kept = axes.size() > 1 ? kKeptForLaterSweeps : 0;
      first_drew = sweep(0, std::min<uint64_t>(41, std::max<uint64_t>(std::min<uint64_t>(s, 9), s * 4 / 10)), kept);
    }
    // Once four figures exist nothing further is drawn: the list would not
    // change, and the kinds would only spend solves.
    if (!full() && !context.output_refs.empty()) push_all(FigureKindId::ChoiceBars);
    if (!full()) push_all(FigureKindId::TruthTables);
    if (!full()) push_all(FigureKindId::Genotypes);
    if (!full()) alternatives();
    if (!full() && grid_possible()) push_all(FigureKindId::Grid);
    if (full() || !further_sweeps(first_drew)) return;
    if (!full() && list.size() < 2) push_all(FigureKindId::PrefixPlots);
    if (list.size() < 2) push_all(FigureKindId::SideBySide, 2);
    if (list.empty()) push_all(FigureKindId::NamedValues, 1);
    if (list.empty()) push_all(FigureKindId::SideBySide, 1);
  }
};

}  // namespace

FigureList figures_build(const ModelPack& model, const FigureRequest& request, std::optional<CachedAnswer> cached,
                         const FigureClock& clock, const std::vector<FigureKindEntry>& kinds) {
  SampleBudget budget = sample_budget_new(model, request.key, request.target, request.budget, request.ms, clock);
  std::optional<SolveResult> answer;
  if (cached && cached->result.outcome == kSolved) {
    sample_budget_calibrate(budget, cached->steps);
    answer = std::move(cached->result);
  } else {
    answer = figures_sample_solve(budget, request.inputs);
  }
  if (!answer) return {};
  std::optional<FigureContext> context = figure_context_build(model, request.key, request.inputs, *answer);
  if (!context) return {};
  std::vector<SampleAxis> axes;
  {
    SampleReserve first_sweep(budget, kKeptForFirstSweep);
    axes = rank_axes(*context, budget);
  }
  Selection s{kinds, budget, *context, axes, inputs_note(request.inputs), figure_prefix(request.key), {}, {}};
  s.run();
  return std::move(s.list);
}

}  // namespace ko::figures
