#include <gtest/gtest.h>

#include "app/cli.h"

using namespace ko::desktop;

TEST(CommandLine, PrecedenceGoesByOptionNotPosition) {
  EXPECT_EQ(parse_command_line({"--selftest", "--version"}).action, CliAction::Version);
  EXPECT_EQ(parse_command_line({"--help", "-V"}).action, CliAction::Version);
  EXPECT_EQ(parse_command_line({"-h", "--selftest"}).action, CliAction::Help);
  EXPECT_EQ(parse_command_line({"x", "--selftest"}).action, CliAction::SelfTest);
  EXPECT_EQ(parse_command_line({}).action, CliAction::Window);
  EXPECT_EQ(parse_command_line({"--Version"}).action, CliAction::Window);
}

TEST(CommandLine, OptionValuesAreTheNextArgumentUnchanged) {
  auto o = parse_command_line({"--open", "--theme", "--ask", "how", "far"});
  EXPECT_EQ(o.open, "--theme");
  EXPECT_EQ(o.theme, "--ask");
  EXPECT_EQ(o.ask, "how");
  auto last = parse_command_line({"--theme", "dark", "--open"});
  EXPECT_FALSE(last.open.has_value());
  EXPECT_EQ(last.theme, "dark");
  auto rep = parse_command_line({"--theme", "dark", "--theme", "light"});
  EXPECT_EQ(rep.theme, "dark");
}

TEST(CommandLine, VersionAndUsageLines) {
  EXPECT_EQ(version_line(), "Kestro Calculus 1.2.0 (model calculus)");
  EXPECT_EQ(usage_line(),
            "usage: kestro-calculus [--open <model>/<capability>] [--theme dark|light] [--ask \"question\"] | "
            "--selftest | --version");
}

TEST(CommandLine, IllFormedUtf8InAValueBecomesTheReplacementCharacter) {
  auto o = parse_command_line({"--ask", "x\xff y\xe2\x88", "--open", "calculus/\xc3\xa9t\xc3\xa9"});
  EXPECT_EQ(o.ask, "x\xef\xbf\xbd y\xef\xbf\xbd\xef\xbf\xbd");
  EXPECT_EQ(o.open, "calculus/\xc3\xa9t\xc3\xa9") << "well-formed text stays as it is";
}
