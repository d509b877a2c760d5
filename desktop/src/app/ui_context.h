// What the interface's code is given of the window besides the toolkit's
// own context: a handle through which any thread asks for a repaint, and the
// texture store of the user-interface thread.
#pragma once

#include <functional>
#include <memory>

#include "app/textures.h"

namespace ko::desktop {

class UiHandle {
 public:
  // `wake` must be safe to call from any thread (the window passes the event
  // loop's wake-up; headless runs pass nothing or a counter).
  explicit UiHandle(std::function<void()> wake = {}) : wake_(std::move(wake)) {}

  // The next frame runs even without user input.
  void request_repaint() const {
    if (wake_) wake_();
  }

 private:
  std::function<void()> wake_;
};

using UiHandlePtr = std::shared_ptr<const UiHandle>;

struct UiContext {
  UiHandlePtr handle;
  TextureStore* textures = nullptr;
};

}  // namespace ko::desktop
