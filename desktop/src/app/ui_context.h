// What the interface's code is given of the window besides the toolkit's
// own context: a handle through which any thread asks for a repaint, the
// texture store of the user-interface thread and the way workers start.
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

// Starts a body on a worker thread; false when no thread could be started.
using WorkerStarter = std::function<bool(std::function<void()>)>;

struct UiContext {
  UiHandlePtr handle;
  TextureStore* textures = nullptr;
  // Empty: detached threads with the workers' large stack. Tests put their
  // own here to run the workers' bodies when they choose.
  WorkerStarter start_worker;
};

// Starts `body` through the context's starter.
bool start_worker(const UiContext& ctx, std::function<void()> body);

}  // namespace ko::desktop
