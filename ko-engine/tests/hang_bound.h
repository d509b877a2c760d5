// Tests that guard against unbounded work measure wall time only to tell a
// finished computation from a runaway one: the bound is generous so a slow
// or heavily loaded machine never fails them, while a regression to
// quadratic or unbounded work (minutes or hours) still does. Bounds that do
// measure speed (milliseconds for a worked example) scale with the build:
// sanitized builds (scripts/sanitize.sh) run several times slower.
#pragma once

#include <chrono>

namespace kotest {
inline constexpr double kHangSeconds = 60.0;
inline constexpr std::chrono::seconds kHangBound{60};

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr double kSpeedScale = 20.0;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr double kSpeedScale = 20.0;
#else
inline constexpr double kSpeedScale = 1.0;
#endif
#else
inline constexpr double kSpeedScale = 1.0;
#endif
}  // namespace kotest
