// Worker threads through pthreads: std::thread cannot choose its stack size.
#include "app/worker_thread.h"

#include <mpfr.h>

#include <memory>

namespace ko::desktop {

namespace {

void* run_worker(void* arg) {
  std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(arg));
  try {
    (*body)();
  } catch (...) {
    // A worker reports through the result channel, its joiner, or not at all.
  }
  body.reset();
  mpfr_free_cache();
  return nullptr;
}

// Starts `body` on a thread with the worker stack; false when it did not start.
bool spawn(std::function<void()> body, bool detached, pthread_t& thread) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  auto* heap_body = new std::function<void()>(std::move(body));
  bool started = pthread_attr_setstacksize(&attr, kWorkerStackBytes) == 0 &&
                 pthread_attr_setdetachstate(&attr, detached ? PTHREAD_CREATE_DETACHED : PTHREAD_CREATE_JOINABLE) == 0;
  if (started) started = pthread_create(&thread, &attr, run_worker, heap_body) == 0;
  pthread_attr_destroy(&attr);
  if (!started) delete heap_body;
  return started;
}

}  // namespace

bool start_detached_worker(std::function<void()> body) {
  pthread_t thread;
  return spawn(std::move(body), true, thread);
}

bool JoinedWorker::start(std::function<void()> body) {
  if (running_) return false;
  running_ = spawn(std::move(body), false, thread_);
  return running_;
}

void JoinedWorker::join() {
  if (!running_) return;
  pthread_join(thread_, nullptr);
  running_ = false;
}

}  // namespace ko::desktop
