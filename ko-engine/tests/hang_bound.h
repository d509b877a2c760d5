// Tests that guard against unbounded work measure wall time only to tell a
// finished computation from a runaway one: the bound is generous so a slow
// or heavily loaded machine never fails them, while a regression to
// quadratic or unbounded work (minutes or hours) still does.
#pragma once

#include <chrono>

namespace kotest {
inline constexpr double kHangSeconds = 60.0;
inline constexpr std::chrono::seconds kHangBound{60};
}  // namespace kotest
