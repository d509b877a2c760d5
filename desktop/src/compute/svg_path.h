// The "d" value of a path as the figure text pass rewrites it: a plain
// polyline ("M" and "L" with absolute pairs) whose coordinates reach beyond
// 3000 is clipped to a window around the 520 x 340 figure; any other path
// has its numbers clamped like other geometry attributes.
#pragma once

#include <string>
#include <string_view>

namespace ko::desktop {

// The window a far-reaching polyline is clipped to, bounds included: the
// figure extended by 4000 units on every side.
inline constexpr double kClipLeft = -4000, kClipRight = 4520, kClipTop = -4000, kClipBottom = 4340;

std::string svg_rewrite_path(std::string_view d);
void append_rewritten_path(std::string_view d, std::string& out);

}  // namespace ko::desktop
