// The application's state machine in headless frames: the result channel and
// its drain (job ids, the figures token, textures), the theme switch and its
// re-render, the compute job's guard, Ctrl+K, the creation options, the
// themes and the window texts.
#include <gtest/gtest.h>
#include <imgui.h>

#include <deque>
#include <functional>
#include <set>
#include <stdexcept>

#include "app/actions.h"
#include "app/app.h"
#include "app/jobs.h"
#include "app/texts.h"
#include "app/top_bar.h"
#include "app_fixture.h"

namespace ko::desktop {
namespace {

using testing::Fixture;

std::string svg(int w, int h) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(w) + "\" height=\"" +
         std::to_string(h) + "\"><rect width=\"5\" height=\"5\" fill=\"#85828f\"/></svg>";
}

FigureItem figure(const std::string& slug, bool with_image = true) {
  FigureItem f{slug, "title " + slug, "caption", svg(20, 10), nullptr};
  if (with_image) f.image = std::make_shared<const FigureImage>(FigureImage{std::vector<uint8_t>(4 * 2, 255), 2, 1});
  return f;
}

ResultView solved(const std::string& value) {
  ResultView v;
  v.outcome = "SOLVED";
  v.rows.push_back(ValueRow{"I", "", value, value, ""});
  v.solved = true;
  return v;
}

// A shown page whose computation `job` is running, as Compute leaves it.
CapabilityPage& running_page(AppState& state, uint64_t job) {
  CapabilityPage page;
  page.key = "definite_integral";
  page.running = true;
  page.figures_token = state.new_figures_token();
  state.view = std::move(page);
  state.job_counter = job;
  return *state.page();
}

void send_done(AppState& state, uint64_t job, bool dark, std::vector<FigureItem> figures, const char* value = "2") {
  ASSERT_TRUE(state.result_sender.send(ComputeDone{solved(value), "{\"key\":\"k\"}", std::move(figures), job, dark}));
}

TEST(ResultChannel, KeepsOrderAndDropsSendsOnceTheReceiverIsGone) {
  auto [sender, receiver] = ResultChannel<int>::open();
  EXPECT_TRUE(sender.send(1));
  EXPECT_TRUE(sender.send(2));
  EXPECT_EQ(receiver.try_receive(), 1);
  EXPECT_EQ(receiver.try_receive(), 2);
  EXPECT_EQ(receiver.try_receive(), std::nullopt);
  ResultChannel<int>::Sender copy = sender;
  { auto dropped = std::move(receiver); }
  EXPECT_FALSE(copy.send(3));
  EXPECT_FALSE(ResultChannel<int>::Sender().send(4));
}

TEST(Drain, AComputationIsTakenOnlyForTheShownRunningPageAndTheCurrentJob) {
  struct Case {
    const char* what;
    bool page, running;
    uint64_t counter, message_job;
    bool taken;
  } cases[] = {
      {"current job", true, true, 3, 3, true},
      {"older job", true, true, 3, 2, false},
      {"no page shown", false, false, 3, 3, false},
      {"page opened without computing", true, false, 3, 3, false},
  };
  for (const Case& c : cases) {
    Fixture fx;
    AppState state;
    if (c.page) running_page(state, c.counter).running = c.running;
    state.job_counter = c.counter;
    send_done(state, c.message_job, false, {figure("a"), figure("b", false)});
    app_drain_results(state, fx.ctx);
    EXPECT_EQ(state.result_receiver.try_receive(), std::nullopt) << c.what << ": the drain takes everything";
    CapabilityPage* page = state.page();
    if (!c.page) {
      EXPECT_EQ(page, nullptr);
      EXPECT_EQ(fx.textures.live(), 0u) << c.what;
      continue;
    }
    EXPECT_EQ(page->result.has_value(), c.taken) << c.what;
    EXPECT_EQ(page->running, c.running && !c.taken) << c.what;
    if (c.taken) {
      EXPECT_EQ(page->request_text, "{\"key\":\"k\"}");
      ASSERT_EQ(page->figures.size(), 2u);
      EXPECT_NE(page->figures[0].texture, nullptr);
      EXPECT_EQ(page->figures[1].texture, nullptr) << "a figure without image has no texture";
      EXPECT_EQ(fx.textures.live(), 1u);
      EXPECT_TRUE(fx.workers.empty()) << "drawn for the shown theme: nothing to redraw";
    }
  }
}

TEST(Drain, ReplacedFiguresGiveBackTheirTextures) {
  Fixture fx;
  AppState state;
  running_page(state, 1);
  send_done(state, 1, false, {figure("a"), figure("b")});
  fx.frame(state);
  EXPECT_EQ(fx.textures.live(), 2u);
  app_switch_theme(state, fx.ctx);
  fx.run_worker();
  fx.frame(state);
  ASSERT_EQ(state.page()->figures.size(), 2u);
  EXPECT_TRUE(state.page()->figures_dark);
  EXPECT_EQ(fx.textures.live(), 2u) << "the light textures were deleted";
  state.view = HomeView{};
  EXPECT_EQ(fx.textures.live(), 0u) << "leaving the page deletes its textures";
}

TEST(ThemeSwitch, LightDarkLightKeepsLightFiguresWhateverOrderTheRedrawsLand) {
  Fixture fx;
  AppState state;
  running_page(state, 1);
  send_done(state, 1, false, {figure("a")});
  fx.frame(state);
  app_switch_theme(state, fx.ctx);  // to dark: a redraw starts
  ASSERT_EQ(fx.workers.size(), 1u);
  app_switch_theme(state, fx.ctx);  // back to light: the figures are light already
  EXPECT_EQ(fx.workers.size(), 1u);
  fx.run_worker();  // the dark redraw lands last
  fx.frame(state);
  EXPECT_FALSE(state.page()->figures_dark);
  EXPECT_FALSE(state.dark);
  ASSERT_EQ(state.page()->figures.size(), 1u);
  EXPECT_EQ(state.page()->figures[0].item.image->width, 2u) << "still the figure computed in light";
}

TEST(ThemeSwitch, ARedrawOfOldFiguresDoesNotReplaceANewComputation) {
  Fixture fx;
  AppState state;
  running_page(state, 1);
  send_done(state, 1, false, {figure("old")});
  fx.frame(state);
  // Compute again (job 2), then switch to dark while it runs.
  state.job_counter = 2;
  state.page()->running = true;
  app_switch_theme(state, fx.ctx);
  ASSERT_EQ(fx.workers.size(), 1u);
  // The computation, drawn in light, lands first: taken, and redrawn for dark.
  send_done(state, 2, false, {figure("new")}, "3");
  fx.frame(state);
  ASSERT_EQ(fx.workers.size(), 2u);
  fx.run_worker();  // the redraw of the old figures lands: dropped
  fx.frame(state);
  ASSERT_EQ(state.page()->figures.size(), 1u);
  EXPECT_EQ(state.page()->figures[0].item.slug, "new");
  EXPECT_FALSE(state.page()->figures_dark);
  fx.run_worker();  // the redraw of the new figures
  fx.frame(state);
  ASSERT_EQ(state.page()->figures.size(), 1u);
  EXPECT_EQ(state.page()->figures[0].item.slug, "new");
  EXPECT_TRUE(state.page()->figures_dark);
  EXPECT_EQ(state.page()->result->rows[0].display, "3");
}

TEST(ThemeSwitch, ARedrawForAnotherPageIsNotTaken) {
  Fixture fx;
  AppState state;
  running_page(state, 1);
  send_done(state, 1, false, {figure("a")});
  fx.frame(state);
  app_switch_theme(state, fx.ctx);
  // Another page opens without computing: the job counter stays at 1.
  CapabilityPage other;
  other.key = "arc_length";
  other.figures_token = state.new_figures_token();
  state.view = std::move(other);
  fx.run_worker();
  fx.frame(state);
  EXPECT_TRUE(state.page()->figures.empty());
}

TEST(ThemeSwitch, PagesWithoutFiguresAndOtherViewsStartNoRedraw) {
  Fixture fx;
  AppState state;
  app_switch_theme(state, fx.ctx);
  EXPECT_TRUE(state.dark);
  EXPECT_EQ(to_vec4(theme_palette(true).window).x, ImGui::GetStyle().Colors[ImGuiCol_WindowBg].x);
  running_page(state, 1);
  app_switch_theme(state, fx.ctx);
  EXPECT_FALSE(state.dark);
  EXPECT_TRUE(fx.workers.empty());
  EXPECT_STREQ(theme_switch_label(false), "\u263E Dark");
  EXPECT_STREQ(theme_switch_label(true), "\u2600 Light");
}

TEST(Jobs, ACrashingComputationStillAnswers) {
  auto [sender, receiver] = JobChannel::open();
  int repaints = 0;
  ComputeJob job;
  job.sender = sender;
  job.ui = std::make_shared<const UiHandle>([&] { ++repaints; });
  job.job_id = 7;
  job.dark = true;
  compute_job(job, [](const ComputeJob&) -> ComputeOutput { throw std::runtime_error("boom"); });
  auto message = receiver.try_receive();
  ASSERT_TRUE(message.has_value());
  auto* done = std::get_if<ComputeDone>(&*message);
  ASSERT_NE(done, nullptr);
  EXPECT_EQ(done->result.outcome, "INTERNAL_ERROR");
  EXPECT_EQ(done->result.message, "This computation stopped unexpectedly. Try other inputs.");
  EXPECT_EQ(done->result.elapsed_ms, 0.0);
  EXPECT_FALSE(done->result.solved);
  EXPECT_TRUE(done->result.rows.empty());
  EXPECT_TRUE(done->request_text.empty());
  EXPECT_TRUE(done->figures.empty());
  EXPECT_EQ(done->job_id, 7u);
  EXPECT_TRUE(done->dark);
  EXPECT_EQ(repaints, 1);

  // With the window gone the message is dropped; the job still ends normally.
  { auto gone = std::move(receiver); }
  compute_job(job, [](const ComputeJob&) { return ComputeOutput{solved("1"), "r", {}}; });
  EXPECT_EQ(repaints, 2);
}

TEST(Jobs, OnlyASolvedComputationDrawsFigures) {
  ComputeJob job;
  job.model = find_model_entry("calculus");
  job.key = "definite_integral";
  job.inputs = data_capability_form("definite_integral")->inputs;
  ComputeOutput solved_out = compute_work(job);
  ASSERT_TRUE(solved_out.result.solved) << solved_out.result.message;
  ASSERT_FALSE(solved_out.figures.empty());
  ASSERT_NE(solved_out.figures[0].image, nullptr);
  EXPECT_EQ(solved_out.figures[0].image->height, 680u);

  for (FormRow& row : job.inputs) row.value = "not a number (";
  ComputeOutput refused = compute_work(job);
  EXPECT_FALSE(refused.result.solved);
  EXPECT_FALSE(refused.request_text.empty());
  EXPECT_TRUE(refused.figures.empty());
}

TEST(Jobs, ARedrawKeepsTheTextsAndDrawsEachFigureAnew) {
  auto [sender, receiver] = JobChannel::open();
  FigureItem good = figure("good");
  FigureItem bad = figure("bad");
  bad.svg = "<svg";  // not a document
  auto old_image = good.image;
  rerender_figures_job(RerenderJob{sender, {good, bad}, nullptr, 4, true, 9});
  auto message = receiver.try_receive();
  ASSERT_TRUE(message.has_value());
  auto& redrawn = std::get<FiguresRerendered>(*message);
  EXPECT_EQ(redrawn.job_id, 4u);
  EXPECT_TRUE(redrawn.dark);
  EXPECT_EQ(redrawn.figures_token, 9u);
  ASSERT_EQ(redrawn.figures.size(), 2u);
  EXPECT_EQ(redrawn.figures[0].title, "title good");
  ASSERT_NE(redrawn.figures[0].image, nullptr);
  EXPECT_NE(redrawn.figures[0].image, old_image);
  EXPECT_EQ(redrawn.figures[0].image->width, 40u) << "drawn at scale 2";
  EXPECT_EQ(redrawn.figures[0].image->height, 20u);
  EXPECT_EQ(redrawn.figures[1].caption, "caption");
  EXPECT_EQ(redrawn.figures[1].image, nullptr);
}

TEST(Shortcut, CtrlKAsksForTheSearchBoxAndConsumesThePress) {
  Fixture fx;
  AppState state;
  ImGuiIO& io = ImGui::GetIO();
  bool seen_later = true;
  bool field_got_k = false;
  std::string field;
  io.KeyCtrl = true;
  io.KeysDown[window_key::kK] = true;
  io.AddInputCharacter('k');
  fx.ui.frame([&] {
    EXPECT_TRUE(app_take_search_shortcut(state));
    seen_later = ImGui::IsKeyPressed(window_key::kK);
    field_got_k = io.InputQueueCharacters.contains('k');
  });
  EXPECT_TRUE(state.focus_search);
  EXPECT_FALSE(seen_later);
  EXPECT_FALSE(field_got_k);

  state.focus_search = false;
  io.KeyCtrl = false;
  io.KeysDown[window_key::kK] = false;
  fx.ui.frame([] {});
  io.KeysDown[window_key::kK] = true;  // K alone
  fx.ui.frame([&] { EXPECT_FALSE(app_take_search_shortcut(state)); });
  EXPECT_FALSE(state.focus_search);
}

TEST(Create, ThemeAndStartOptions) {
  struct Case {
    std::optional<std::string> open, theme, ask;
    bool dark;
    int view;  // 0 Home, 1 model overview, 2 capability page
    const char* ask_text;
  } cases[] = {
      {{}, {}, {}, false, 0, ""},
      {{}, "dark", {}, true, 0, ""},
      {{}, "light", {}, false, 0, ""},
      {{}, "Dark", {}, false, 0, ""},
      {{}, "--ask", {}, false, 0, ""},
      {"calculus", {}, {}, false, 1, ""},
      {"calculus/", {}, {}, false, 1, ""},
      {"Calculus", {}, {}, false, 0, ""},
      {"physics/energy", {}, {}, false, 0, ""},
      {"calculus", {}, "  ", false, 0, "  "},
      {"calculus", "dark", "how far", true, 0, "how far"},
      {"calculus/definite_integral", {}, {}, false, 2, ""},
      {"calculus/definite_integral", {}, "", false, 0, ""},
      {"calculus//definite_integral", {}, {}, false, 0, ""},
      {"calculus/no_such_capability", {}, {}, false, 0, ""},
      {"Calculus/definite_integral", {}, {}, false, 0, ""},
  };
  Fixture fx;  // its fonts stay installed: app_create keeps them
  for (const Case& c : cases) {
    fx.workers.clear();
    AppState state = app_create(fx.ctx, c.open, c.theme, c.ask);
    std::string label = c.open.value_or("-") + " " + c.theme.value_or("-") + " " + c.ask.value_or("-");
    EXPECT_EQ(state.dark, c.dark) << label;
    EXPECT_EQ(static_cast<int>(state.view.index()), c.view) << label;
    if (auto* overview = std::get_if<ModelOverviewView>(&state.view)) {
      EXPECT_EQ(overview->model_id, "calculus");
    }
    EXPECT_EQ(state.ask_text, c.ask_text) << label;
    const bool computing = c.view == 2;
    const bool asking = c.ask && c.ask->find_first_not_of(' ') != std::string::npos;
    EXPECT_EQ(fx.workers.size(), 1u + computing + asking) << "the warm-up, the computation, the question: " << label;
    EXPECT_EQ(state.ask_counter, asking ? 1u : 0u) << label;
    EXPECT_EQ(state.job_counter, computing ? 2u : 0u) << "the open and the computation each count: " << label;
    ImVec4 bg = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
    EXPECT_EQ(bg.x, to_vec4(theme_palette(c.dark).window).x) << label;
  }
}

TEST(Jobs, TheWarmUpSendsNothing) {
  Fixture fx(false);
  AppState state = app_create(fx.ctx, {}, {}, {});
  ASSERT_EQ(fx.workers.size(), 1u);
  fx.run_worker();
  EXPECT_EQ(state.result_receiver.try_receive(), std::nullopt);
  EXPECT_EQ(fx.repaints, 0);
}

TEST(Actions, OpeningAndComputingACapabilityEndToEnd) {
  Fixture fx;
  AppState state;
  state.dark = true;
  app_open_capability(state, fx.ctx, "calculus", "definite_integral", false);
  CapabilityPage* page = state.page();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->name, "Definite integral");
  EXPECT_EQ(page->topic, "Integrals");
  EXPECT_FALSE(page->inputs.empty());
  EXPECT_NE(page->capability, nullptr);
  ASSERT_NE(page->model, nullptr);
  EXPECT_TRUE(page->figures_dark);
  EXPECT_FALSE(page->running);
  EXPECT_TRUE(fx.workers.empty());
  EXPECT_TRUE(state.scroll_to_top);
  EXPECT_EQ(state.reveal, std::make_pair(std::string("calculus"), std::string("definite_integral")));

  EXPECT_EQ(state.job_counter, 1u) << "every open counts";
  app_start_compute(state, fx.ctx);
  EXPECT_TRUE(page->running);
  EXPECT_EQ(state.job_counter, 2u);
  fx.run_worker();
  EXPECT_EQ(fx.repaints, 1);
  fx.frame(state);
  EXPECT_FALSE(page->running);
  ASSERT_TRUE(page->result.has_value());
  EXPECT_EQ(page->result->outcome, "SOLVED") << page->result->message;
  EXPECT_FALSE(page->request_text.empty());
  // The figures came with it, drawn at scale 2 for the job's theme.
  ASSERT_FALSE(page->figures.empty());
  EXPECT_TRUE(page->figures_dark);
  for (const PageFigure& f : page->figures) {
    ASSERT_NE(f.item.image, nullptr) << f.item.slug;
    EXPECT_EQ(f.item.image->width, 1040u);
    EXPECT_NE(f.texture, nullptr);
  }

  // Opening with the wrong model, or a key without a form, changes nothing.
  app_open_capability(state, fx.ctx, "Calculus", "arc_length", true);
  app_open_capability(state, fx.ctx, "calculus", "no_such_capability", true);
  EXPECT_EQ(state.page()->key, "definite_integral");
  EXPECT_EQ(state.job_counter, 2u);
}

TEST(Actions, AComputationWithoutAThreadAnswersInsteadOfSpinning) {
  Fixture fx;
  fx.ctx.start_worker = [](std::function<void()>) { return false; };
  AppState state;
  app_open_capability(state, fx.ctx, "calculus", "arc_length", true);
  ASSERT_NE(state.page(), nullptr);
  // At once, before any frame: the page never shows a spinner that cannot end.
  EXPECT_FALSE(state.page()->running);
  ASSERT_TRUE(state.page()->result.has_value());
  EXPECT_EQ(state.page()->result->outcome, "INTERNAL_ERROR");
  fx.frame(state);
  EXPECT_FALSE(state.page()->running);
  ASSERT_TRUE(state.page()->result.has_value());
  EXPECT_EQ(state.page()->result->message, kComputeCrashMessage);
}

TEST(Frames, AFullFrameDrawsInBothThemesWithTheAboutWindowOpen) {
  Fixture fx;
  AppState state = app_create(fx.ctx, {}, {}, {});
  state.about_open = true;
  fx.frame(state);
  EXPECT_TRUE(state.about_open) << "stays open until its close control is used";
  app_switch_theme(state, fx.ctx);
  fx.frame(state);
  EXPECT_FALSE(app_animating(state));
  running_page(state, 1);
  EXPECT_TRUE(app_animating(state));
  fx.frame(state);
  EXPECT_GT(ImGui::GetDrawData()->TotalVtxCount, 0);
}

TEST(Themes, PaletteSlots) {
  struct Slot {
    ImU32 ThemePalette::*slot;
    ImU32 dark, light;
  } slots[] = {
      {&ThemePalette::window, 0x121117, 0xf5f4f8},    {&ThemePalette::panel, 0x17161d, 0xeeecf3},
      {&ThemePalette::card, 0x1d1c25, 0xffffff},      {&ThemePalette::border, 0x302e3b, 0xe0dee8},
      {&ThemePalette::text, 0xe8e6ef, 0x1d1b26},      {&ThemePalette::weak_text, 0xa09dac, 0x6b6878},
      {&ThemePalette::accent, 0xff5c93, 0xe0306f},    {&ThemePalette::success, 0x3dd69b, 0x128a5e},
      {&ThemePalette::error, 0xff8a7a, 0xb43a2a},     {&ThemePalette::inset, 0x14131a, 0xfaf9fc},
  };
  auto rgb = [](unsigned v) { return IM_COL32((v >> 16) & 255, (v >> 8) & 255, v & 255, 255); };
  for (const Slot& s : slots) {
    EXPECT_EQ(theme_palette(true).*s.slot, rgb(s.dark));
    EXPECT_EQ(theme_palette(false).*s.slot, rgb(s.light));
  }
}

TEST(Themes, EveryToolkitColourComesFromTheTheme) {
  ImGuiStyle from_classic, from_light;
  ImGui::StyleColorsClassic(&from_classic);
  ImGui::StyleColorsLight(&from_light);
  for (bool dark : {false, true}) {
    app_apply_theme(from_classic, dark);
    app_apply_theme(from_light, dark);
    for (int i = 0; i < ImGuiCol_COUNT; ++i) {
      const ImVec4 a = from_classic.Colors[i], b = from_light.Colors[i];
      EXPECT_TRUE(a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w) << ImGui::GetStyleColorName(i);
    }
  }
  EXPECT_EQ(from_light.ItemSpacing.x, 8.0f);
  EXPECT_EQ(from_light.ItemSpacing.y, 7.0f);
  EXPECT_EQ(from_light.FramePadding.x, 10.0f);
  EXPECT_EQ(text_style_font(TextStyle::Body).size + 2 * from_light.FramePadding.y, 26.0f);
}

TEST(Texts, CountsAreGroupedByThree) {
  const struct { uint64_t n; const char* text; } rows[] = {
      {0, "0"}, {7, "7"}, {999, "999"}, {1000, "1,000"}, {3438, "3,438"}, {100000, "100,000"},
      {1234567, "1,234,567"}, {UINT64_MAX, "18,446,744,073,709,551,615"},
  };
  for (const auto& r : rows) EXPECT_EQ(app_format_count(r.n), r.text);
}

TEST(Texts, TitleIdAndAboutCounts) {
  EXPECT_EQ(app_title(), "Kestro Calculus");
  EXPECT_EQ(app_id(), "kestro-calculus");
  EXPECT_EQ(about_count_line().rfind("71 capabilities in 14 topics (model version 1.0.3). ", 0), 0u);
  EXPECT_EQ(about_count_text(39, 3438, 503, "x"), "39 models, 3,438 capabilities.");
  EXPECT_EQ(about_count_text(0, 0, 0, ""), "0 models, 0 capabilities.");
}

TEST(Texts, TheAskBoxsExampleIsAnswered) {
  EXPECT_EQ(kAskHint, std::string("Ask in words, e.g. ") + kAskExample);
  AskResult asked = search_ask(kAskExample);
  const auto* reading = std::get_if<QuestionReading>(&asked);
  ASSERT_NE(reading, nullptr);
  EXPECT_EQ(reading->hit.key, "definite_integral");
  EXPECT_EQ(reading->outcome, "SOLVED") << reading->message;
  EXPECT_TRUE(reading->answered);
}

}  // namespace
}  // namespace ko::desktop
