// The native window: GLFW with an OpenGL 3.2 core context and the toolkit's
// GLFW and OpenGL back ends, the event loop that runs the application's
// frames, and the key codes the window hands the toolkit.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/ui_context.h"
#include "assets/icon.h"

namespace ko::desktop {

// The key codes the window writes into the toolkit's KeysDown and maps the
// toolkit's named keys to (GLFW's; window.cpp checks each against GLFW's
// own). Code that reads a key the toolkit does not name, or injects one,
// names it here and never through GLFW.
namespace window_key {
// The printable keys run from kSpace to kWorld2, the keypad's digits and
// operators from kKeypad0 to kKeypadEqual (with kKeypadEnter among them).
inline constexpr int kSpace = 32, kWorld2 = 162;
inline constexpr int kA = 65, kC = 67, kK = 75, kV = 86;
inline constexpr int kEscape = 256, kEnter = 257, kTab = 258, kBackspace = 259, kDelete = 261;
inline constexpr int kRight = 262, kLeft = 263, kDown = 264, kUp = 265, kHome = 268, kEnd = 269;
inline constexpr int kKeypad0 = 320, kKeypadEnter = 335, kKeypadEqual = 336;
inline constexpr int kLeftShift = 340, kLeftControl = 341, kLeftAlt = 342, kLeftSuper = 343;
inline constexpr int kRightShift = 344, kRightControl = 345, kRightAlt = 346, kRightSuper = 347;
}  // namespace window_key

struct WindowSpec {
  std::string title;
  std::string app_id;  // the X11 class and instance name
  int width = 1320, height = 860;
  int min_width = 760, min_height = 520;
  std::optional<RgbaPixels> icon;
};

// What the window runs: one frame of the toolkit at a time.
class WindowApp {
 public:
  virtual ~WindowApp() = default;
  // Draws one frame between the toolkit's NewFrame and Render.
  virtual void frame() = 0;
  // True while something moves on its own (a spinner): frames then keep
  // coming at about 30 a second without input.
  virtual bool animating() const = 0;
};

// The creation step: runs once the toolkit's context and fonts can be set up,
// before the first frame.
using CreateApp = std::function<std::unique_ptr<WindowApp>(UiContext&)>;

// Opens the window and runs it until it is closed. Returns the failure text
// (the window toolkit's own description) when no window or OpenGL context
// could be made, nothing after a normal close. A positive `frame_limit` runs
// that many frames back to back without waiting and returns (for timing).
std::optional<std::string> run_window(const WindowSpec& spec, const CreateApp& create, int frame_limit = 0);

}  // namespace ko::desktop
