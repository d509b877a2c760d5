// The program's command line: informational options and the option values
// handed to the window's creation step.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/texts.h"

namespace ko::desktop {

enum class CliAction { Version, Help, SelfTest, Window };

struct CliOptions {
  CliAction action = CliAction::Window;
  std::optional<std::string> open, theme, ask;
};

// Reads the arguments after the program's path. Precedence goes by option,
// not position: version, then help, then self-test, then the window. Option
// values are taken unchanged, except that ill-formed UTF-8 becomes U+FFFD.
CliOptions parse_command_line(const std::vector<std::string>& args);

// The text with every ill-formed UTF-8 byte replaced by U+FFFD.
std::string valid_utf8(std::string_view text);

std::string version_line();  // "Kestro Calculus 1.2.0 (model calculus)"
std::string usage_line();

}  // namespace ko::desktop
