// The creation step of the window's application.
#include <imgui.h>

#include "app/actions.h"
#include "app/app.h"
#include "ui/fonts.h"
#include "app/jobs.h"
#include "app/texts.h"
#include "lib/calculus_model.h"

namespace ko::desktop {

namespace {

// No system theme is reported to the program here, so it starts light.
constexpr bool kSystemThemeIsDark = false;

bool theme_is_dark(const std::optional<std::string>& theme) {
  if (theme == "dark") return true;
  if (theme == "light") return false;
  return kSystemThemeIsDark;
}

void open_at_start(AppState& state, UiContext& ctx, const std::string& open) {
  size_t slash = open.find('/');
  std::string model = open.substr(0, slash);
  std::string capability = slash == std::string::npos ? std::string() : open.substr(slash + 1);
  if (model != kModelId) return;
  if (capability.empty()) {
    state.view = ModelOverviewView{model};
    return;
  }
  app_open_capability(state, ctx, model, capability, true);
}

class Application final : public WindowApp {
 public:
  Application(UiContext& ctx, AppState state) : ctx_(ctx), state_(std::move(state)) {}
  void frame() override { app_update(state_, ctx_); }
  bool animating() const override { return app_animating(state_); }

 private:
  UiContext& ctx_;
  AppState state_;
};

}  // namespace

std::unique_ptr<WindowApp> app_window_app(UiContext& ctx, const std::optional<std::string>& open,
                                          const std::optional<std::string>& theme,
                                          const std::optional<std::string>& ask) {
  return std::make_unique<Application>(ctx, app_create(ctx, open, theme, ask));
}

AppState app_create(UiContext& ctx, const std::optional<std::string>& open,
                    const std::optional<std::string>& theme, const std::optional<std::string>& ask) {
  app_install_fonts(ImGui::GetIO());
  const bool dark = theme_is_dark(theme);
  app_apply_theme(ImGui::GetStyle(), dark);
  // The engine finds the model by its id for word search and questions.
  ko::calculus::register_calculus_model();
  AppState state;
  state.dark = dark;
  start_worker(ctx, warm_up_job);  // without a thread the first search just pays for the index
  if (ask) {
    state.ask_text = *ask;
    app_ask(state, ctx);
  } else if (open) {
    open_at_start(state, ctx, *open);
  }
  return state;
}

}  // namespace ko::desktop
