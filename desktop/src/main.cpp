// Program entry: the informational options print on the console; otherwise
// the application window opens.
#include <cstdio>
#include <string>
#include <vector>

#include "app/cli.h"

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
    case CliAction::Window:
      break;
  }
  std::fprintf(stderr, "Kestro could not open its window: %s\n", "the window is not built yet");
  return 1;
}
