// Worker threads with the large stack the engine's recursion needs: detached
// ones that nobody waits for, and joined ones that hand their work back when
// the starter waits for them.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <functional>

namespace ko::desktop {

inline constexpr size_t kWorkerStackBytes = size_t{64} << 20;

// Runs `body` on a new detached thread with a 64 MiB stack and frees the
// thread's multiprecision caches when it ends. False when the thread could not
// be started (the body is then dropped without running). An exception that
// escapes the body ends that worker alone.
bool start_detached_worker(std::function<void()> body);

// One thread like those of start_detached_worker that its owner joins;
// destroying a started worker waits for it.
class JoinedWorker {
 public:
  JoinedWorker() = default;
  ~JoinedWorker() { join(); }
  JoinedWorker(const JoinedWorker&) = delete;
  JoinedWorker& operator=(const JoinedWorker&) = delete;

  // False when the thread could not be started (the body is dropped) or this
  // worker already runs one.
  bool start(std::function<void()> body);
  // Waits until the body has ended; nothing when no thread was started.
  void join();

 private:
  pthread_t thread_{};
  bool running_ = false;
};

}  // namespace ko::desktop
