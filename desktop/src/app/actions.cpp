// The actions that open a capability page and compute it. Asking a question
// needs the question reader, which the screens connect.
#include "app/actions.h"

#include "app/jobs.h"
#include "app/texts.h"
#include "data/family_index.h"

namespace ko::desktop {

namespace {

std::string name_from_key(std::string_view key) {
  std::string name(key);
  for (char& c : name)
    if (c == '_') c = ' ';
  return name;
}

}  // namespace

void app_open_capability(AppState& state, UiContext& ctx, std::string_view model_id, std::string_view key,
                         bool compute) {
  if (model_id != kModelId) return;
  std::optional<CapabilityForm> form = data_capability_form(key);
  if (!form) return;
  CapabilityPage page;
  page.key = std::string(key);
  std::optional<IndexPlace> place = data_index_capability(model_id, key);
  page.name = place ? place->capability->name : name_from_key(key);
  if (place) page.topic = place->topic->name;
  page.inputs = std::move(form->inputs);
  page.target = std::move(form->target);
  page.example_target = std::move(form->example_target);
  page.target_choosable = form->target_choosable;
  page.model = find_model_entry(model_id);
  page.capability = data_capability(model_id, key);
  page.figures_dark = state.dark;
  page.figures_token = state.new_figures_token();
  state.view = std::move(page);
  state.reveal = std::make_pair(std::string(model_id), std::string(key));
  state.reading_capability.reset();
  state.scroll_to_top = true;
  if (compute) app_start_compute(state, ctx);
}

void app_start_compute(AppState& state, UiContext& ctx) {
  CapabilityPage* page = state.page();
  if (page == nullptr) return;
  ++state.job_counter;
  page->running = true;
  page->request_text.clear();
  ComputeJob job;
  job.sender = state.result_sender;
  job.key = page->key;
  job.inputs = page->inputs;
  job.target = page->target;
  job.model = page->model;
  job.ui = ctx.handle;
  job.job_id = state.job_counter;
  job.dark = state.dark;
  JobChannel::Sender fallback = job.sender;
  const uint64_t id = job.job_id;
  const bool dark = job.dark;
  if (!start_worker(ctx, [job = std::move(job)]() mutable { compute_job(std::move(job)); })) {
    // Without a worker the page would spin for ever: it answers as a
    // computation that stopped does, in the next frame.
    fallback.send(ComputeDone{compute_crash_view(), {}, {}, id, dark});
  }
}

void app_ask(AppState&, UiContext&) {}

}  // namespace ko::desktop
