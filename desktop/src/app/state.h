// The one record of the interface's state, the capability page it can show,
// and the messages and jobs that connect it with the worker threads. Only the
// user-interface thread touches AppState; workers get copies and a sender.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/page_types.h"
#include "app/result_channel.h"
#include "app/textures.h"
#include "app/ui_context.h"

namespace ko::desktop {

// A figure of the shown page with its texture (none when the figure has no
// image or the texture could not be made).
struct PageFigure {
  FigureItem item;
  std::unique_ptr<Texture> texture;
};

struct CapabilityPage {
  std::string key;
  std::string name;
  std::string topic;
  std::vector<FormRow> inputs;
  std::optional<std::string> target;
  std::optional<std::string> example_target;
  bool target_choosable = false;
  std::vector<PageFigure> figures;
  std::optional<ResultView> result;
  std::string request_text;
  const ModelEntry* model = nullptr;
  const CapData* capability = nullptr;
  bool figures_dark = false;
  bool running = false;
  // Which drawing of the figures a re-render belongs to: renewed when the
  // page opens, when a computation's figures arrive and at every theme
  // switch, so a re-render started before any of these is not taken.
  uint64_t figures_token = 0;
};

struct HomeView {};
struct ModelOverviewView {
  std::string model_id;
};
using View = std::variant<HomeView, ModelOverviewView, CapabilityPage>;

// Messages on the result channel.
struct ComputeDone {
  ResultView result;
  std::string request_text;
  std::vector<FigureItem> figures;
  uint64_t job_id = 0;
  bool dark = false;  // the theme the figures were drawn for
};

struct FiguresRerendered {
  std::vector<FigureItem> figures;
  uint64_t job_id = 0;
  bool dark = false;
  uint64_t figures_token = 0;
};

// A question read on a worker; only the newest question's answer is taken.
struct AskDone {
  uint64_t ask_id = 0;
  AskResult result;
};

using JobMessage = std::variant<ComputeDone, FiguresRerendered, AskDone>;
using JobChannel = ResultChannel<JobMessage>;

// What a compute worker receives.
struct ComputeJob {
  JobChannel::Sender sender;
  std::string key;
  std::vector<FormRow> inputs;
  std::optional<std::string> target;
  const ModelEntry* model = nullptr;
  UiHandlePtr ui;
  uint64_t job_id = 0;
  bool dark = false;
};

// What a question worker receives.
struct AskJob {
  JobChannel::Sender sender;
  std::string question;  // trimmed
  UiHandlePtr ui;
  uint64_t ask_id = 0;
};

// What a figure re-render worker receives.
struct RerenderJob {
  JobChannel::Sender sender;
  std::vector<FigureItem> figures;  // copies sharing the page's images
  UiHandlePtr ui;
  uint64_t job_id = 0;
  bool dark = false;
  uint64_t figures_token = 0;
};

struct AppState {
  View view = HomeView{};
  JobChannel::Sender result_sender;
  JobChannel::Receiver result_receiver;
  std::string search_text;
  std::string ask_text;
  std::optional<QuestionReading> reading;
  std::optional<NoReading> no_reading;
  std::optional<std::string> page_hint;
  std::optional<std::pair<std::string, std::string>> reading_capability;
  std::optional<std::pair<std::string, std::string>> reveal;
  size_t selected_hit = 0;
  uint64_t job_counter = 0;
  uint64_t ask_counter = 0;  // id of the newest question asked
  bool dark = false;
  bool focus_search = false;
  bool about_open = false;
  bool scroll_to_top = false;
  uint64_t last_figures_token = 0;  // the last token handed to a page

  AppState() : AppState(JobChannel::open()) {}

  CapabilityPage* page() { return std::get_if<CapabilityPage>(&view); }
  uint64_t new_figures_token() { return ++last_figures_token; }

 private:
  explicit AppState(std::pair<JobChannel::Sender, JobChannel::Receiver> ch)
      : result_sender(std::move(ch.first)), result_receiver(std::move(ch.second)) {}
};

}  // namespace ko::desktop
