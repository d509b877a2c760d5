// The program's command line: informational options and the option values
// handed to the window's creation step.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ko::desktop {

inline constexpr const char* kVersion = "1.2.0";
inline constexpr const char* kModelId = "calculus";

const char* app_title();  // "Kestro Calculus"
const char* app_id();     // "kestro-calculus"

enum class CliAction { Version, Help, SelfTest, Window };

struct CliOptions {
  CliAction action = CliAction::Window;
  std::optional<std::string> open, theme, ask;
};

// Reads the arguments after the program's path. Precedence goes by option,
// not position: version, then help, then self-test, then the window.
CliOptions parse_command_line(const std::vector<std::string>& args);

std::string version_line();  // "Kestro Calculus 1.2.0 (model calculus)"
std::string usage_line();

}  // namespace ko::desktop
