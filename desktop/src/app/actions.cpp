// The actions that open a capability page, compute it, ask a question and
// open what the question was read into.
#include "app/actions.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "app/form_card.h"
#include "app/jobs.h"
#include "app/texts.h"
#include "data/family_index.h"
#include "engine/text.h"

namespace ko::desktop {

namespace {

std::string name_from_key(std::string_view key) {
  std::string name(key);
  for (char& c : name)
    if (c == '_') c = ' ';
  return name;
}

// With KESTRO_LOG_JOBS set (any value) each computation started writes a
// line to standard error, so that work the window does not show (a held
// key computing again and again) can be counted.
void log_started_compute(const CapabilityPage& page) {
  static const bool on = std::getenv("KESTRO_LOG_JOBS") != nullptr;
  if (on) std::fprintf(stderr, "compute started: %s\n", page.key.c_str());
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
  // A result still on its way for the previous page belongs to another job.
  ++state.job_counter;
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
  log_started_compute(*page);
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
  if (!start_worker(ctx, [job = std::move(job)]() mutable { compute_job(std::move(job)); })) {
    // Without a worker the page would spin for ever: it answers at once as
    // a computation that stopped does.
    page->running = false;
    page->result = compute_crash_view();
    page->figures.clear();
  }
}

void app_ask(AppState& state, UiContext& ctx) {
  const std::string_view question = ko::trim_white_space(state.ask_text);
  if (question.empty()) return;
  AskJob job{state.result_sender, std::string(question), ctx.handle, ++state.ask_counter};
  if (!start_worker(ctx, [job = std::move(job)]() mutable { ask_job(std::move(job)); }))
    app_take_answer(state, ctx, ask_unread());
}

void app_take_answer(AppState& state, UiContext& ctx, AskResult result) {
  if (auto* reading = std::get_if<QuestionReading>(&result)) {
    state.reading = std::move(*reading);
    state.no_reading.reset();
    const SearchHit hit = state.reading->hit;
    app_open_reading(state, ctx, hit.model_id, hit.key);
  } else {
    state.no_reading = std::move(std::get<NoReading>(result));
    state.reading.reset();
  }
}

void app_open_reading(AppState& state, UiContext& ctx, std::string_view model_id, std::string_view key) {
  if (!state.reading) return;
  const std::vector<ReadValue> values = state.reading->values;
  const std::optional<std::string> target = state.reading->target;
  const std::pair<std::string, std::string> opened{std::string(model_id), std::string(key)};
  app_open_capability(state, ctx, opened.first, opened.second, false);
  CapabilityPage* page = state.page();
  if (page == nullptr || page->key != opened.second) return;
  state.reading_capability = opened;
  state.page_hint = app_fill_from_reading(*page, values, target);
  if (!state.page_hint) app_start_compute(state, ctx);
}

std::optional<std::string> app_fill_from_reading(CapabilityPage& page, const std::vector<ReadValue>& values,
                                                 const std::optional<std::string>& target) {
  for (FormRow& row : page.inputs) {
    row.value.clear();
    row.unit.clear();
  }
  for (const ReadValue& read : values) {
    for (FormRow& row : page.inputs) {
      if (row.symbol != read.name) continue;
      row.value = read.value;
      if (app_unit_room(row) > 0.0f) row.unit = read.unit;
    }
  }
  if (page.target_choosable && target &&
      std::any_of(page.inputs.begin(), page.inputs.end(), [&](const FormRow& r) { return r.symbol == *target; }))
    page.target = target;
  for (size_t i : app_shown_rows(page)) {
    const FormRow& row = page.inputs[i];
    if (row.required && ko::trim_white_space(row.value).empty()) return row.symbol;
  }
  return std::nullopt;
}

}  // namespace ko::desktop
