// Detached worker threads with the large stack the engine's recursion needs.
#pragma once

#include <cstddef>
#include <functional>

namespace ko::desktop {

inline constexpr size_t kWorkerStackBytes = size_t{64} << 20;

// Runs `body` on a new detached thread with a 64 MiB stack and frees the
// thread's multiprecision caches when it ends. False when the thread could not
// be started (the body is then dropped without running). An exception that
// escapes the body ends that worker alone.
bool start_detached_worker(std::function<void()> body);

}  // namespace ko::desktop
