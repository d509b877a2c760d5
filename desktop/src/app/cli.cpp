// The command line: the informational options win by precedence; the window's
// option values are the argument after the first occurrence of each option.
#include "app/cli.h"

#include <algorithm>

#include "py/unicode.h"

namespace ko::desktop {

static bool has_arg(const std::vector<std::string>& args, const char* a) {
  return std::find(args.begin(), args.end(), a) != args.end();
}

// The argument right after the first occurrence of `opt`, taken unchanged.
static std::optional<std::string> option_value(const std::vector<std::string>& args, const char* opt) {
  auto it = std::find(args.begin(), args.end(), opt);
  if (it == args.end() || it + 1 == args.end()) return std::nullopt;
  return valid_utf8(*(it + 1));
}

std::string valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) ko::unicode::append_utf8(out, ko::unicode::decode_at(text, pos));
  return out;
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
  return app_title() + " " + kVersion + " (model " + kModelId + ")";
}

std::string usage_line() {
  return "usage: " + app_id() +
         " [--open <model>/<capability>] [--theme dark|light] [--ask \"question\"] | --selftest | --version";
}

}  // namespace ko::desktop
