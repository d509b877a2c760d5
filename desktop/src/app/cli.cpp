#include "app/cli.h"

#include <algorithm>

namespace ko::desktop {

const char* app_title() { return "Kestro Calculus"; }
const char* app_id() { return "kestro-calculus"; }

static bool has_arg(const std::vector<std::string>& args, const char* a) {
  return std::find(args.begin(), args.end(), a) != args.end();
}

// The argument right after the first occurrence of `opt`, taken unchanged.
static std::optional<std::string> option_value(const std::vector<std::string>& args, const char* opt) {
  auto it = std::find(args.begin(), args.end(), opt);
  if (it == args.end() || it + 1 == args.end()) return std::nullopt;
  return *(it + 1);
}

CliOptions parse_command_line(const std::vector<std::string>& args) {
  CliOptions o;
  if (has_arg(args, "-V") || has_arg(args, "--version")) o.action = CliAction::Version;
  else if (has_arg(args, "-h") || has_arg(args, "--help")) o.action = CliAction::Help;
  else if (has_arg(args, "--selftest")) o.action = CliAction::SelfTest;
  if (o.action != CliAction::Window) return o;
  o.open = option_value(args, "--open");
  o.theme = option_value(args, "--theme");
  o.ask = option_value(args, "--ask");
  return o;
}

std::string version_line() {
  return std::string(app_title()) + " " + kVersion + " (model " + kModelId + ")";
}

std::string usage_line() {
  return std::string("usage: ") + app_id() +
         " [--open <model>/<capability>] [--theme dark|light] [--ask \"question\"] | --selftest | --version";
}

}  // namespace ko::desktop
