// Starting workers through the context.
#include "app/ui_context.h"

#include "app/worker_thread.h"

namespace ko::desktop {

bool start_worker(const UiContext& ctx, std::function<void()> body) {
  if (ctx.start_worker) return ctx.start_worker(std::move(body));
  return start_detached_worker(std::move(body));
}

}  // namespace ko::desktop
