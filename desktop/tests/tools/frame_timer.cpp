// Development driver: times the real window's frames. Opens the window as
// the program does (needs a display, e.g. under xvfb-run), renders frames
// back to back and prints the time from start to the first frame and the
// median and slowest frame intervals.
// Usage: desktop-frame-timer [frames] [--theme dark]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/texts.h"
#include "app/window.h"
#include "assets/icon.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace ko::desktop;

class TimedApp final : public WindowApp {
 public:
  TimedApp(std::unique_ptr<WindowApp> inner, std::vector<Clock::time_point>& stamps)
      : inner_(std::move(inner)), stamps_(stamps) {}
  void frame() override {
    stamps_.push_back(Clock::now());
    inner_->frame();
  }
  bool animating() const override { return inner_->animating(); }

 private:
  std::unique_ptr<WindowApp> inner_;
  std::vector<Clock::time_point>& stamps_;
};

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  const Clock::time_point start = Clock::now();
  int frames = argc > 1 ? std::max(2, std::atoi(argv[1])) : 300;
  std::optional<std::string> theme;
  if (argc > 3 && std::string(argv[2]) == "--theme") theme = argv[3];
  std::vector<Clock::time_point> stamps;
  WindowSpec spec;
  spec.title = app_title();
  spec.app_id = app_id();
  spec.icon = decode_png(icon_png());
  auto failure = run_window(
      spec,
      [&](UiContext& ctx) { return std::make_unique<TimedApp>(app_window_app(ctx, {}, theme, {}), stamps); },
      frames);
  if (failure) {
    std::fprintf(stderr, "no window: %s\n", failure->c_str());
    return 1;
  }
  std::vector<double> gaps;
  for (size_t i = 1; i < stamps.size(); ++i) gaps.push_back(ms(stamps[i] - stamps[i - 1]));
  std::sort(gaps.begin(), gaps.end());
  std::printf("start to first frame: %.1f ms\n", ms(stamps.front() - start));
  std::printf("frames: %zu, median %.2f ms, slowest %.2f ms\n", stamps.size(), gaps[gaps.size() / 2], gaps.back());
  std::fflush(stdout);
  std::_Exit(0);
}
