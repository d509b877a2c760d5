// The native window: GLFW with an OpenGL 3.2 core context and the toolkit's
// GLFW and OpenGL back ends, and the event loop that runs the application's
// frames.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/ui_context.h"
#include "assets/icon.h"

namespace ko::desktop {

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
