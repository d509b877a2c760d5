// Program entry: the informational options and the self-test print on the
// console; otherwise the application window opens and runs until it is closed.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/cli.h"
#include "app/window.h"
#include "assets/icon.h"
#include "selftest/selftest.h"

namespace {

// Workers may still run: the process ends without static destructors racing them.
[[noreturn]] void end_process(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

int run_application(const ko::desktop::CliOptions& o) {
  using namespace ko::desktop;
  WindowSpec spec;
  spec.title = app_title();
  spec.app_id = app_id();
  spec.icon = decode_png(icon_png());  // a failed decode leaves the window without an icon
  std::optional<std::string> failure =
      run_window(spec, [&](UiContext& ctx) { return app_window_app(ctx, o.open, o.theme, o.ask); });
  if (failure) {
    std::fprintf(stderr, "Kestro could not open its window: %s\n", failure->c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace ko::desktop;
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  CliOptions o = parse_command_line(args);
  switch (o.action) {
    case CliAction::Version:
      std::printf("%s\n", version_line().c_str());
      return 0;
    case CliAction::Help:
      std::printf("%s\n", usage_line().c_str());
      return 0;
    case CliAction::SelfTest:
      end_process(selftest_run());
    case CliAction::Window:
      break;
  }
  end_process(run_application(o));
}
