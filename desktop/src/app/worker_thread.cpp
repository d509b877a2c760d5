// Worker threads through pthreads: std::thread cannot choose its stack size.
#include "app/worker_thread.h"

#include <mpfr.h>
#include <pthread.h>

#include <memory>

namespace ko::desktop {

namespace {

void* run_worker(void* arg) {
  std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(arg));
  try {
    (*body)();
  } catch (...) {
    // A worker reports through the result channel or not at all.
  }
  body.reset();
  mpfr_free_cache();
  return nullptr;
}

}  // namespace

bool start_detached_worker(std::function<void()> body) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  auto* heap_body = new std::function<void()>(std::move(body));
  bool started = pthread_attr_setstacksize(&attr, kWorkerStackBytes) == 0 &&
                 pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED) == 0;
  pthread_t thread;
  if (started) started = pthread_create(&thread, &attr, run_worker, heap_body) == 0;
  pthread_attr_destroy(&attr);
  if (!started) delete heap_body;
  return started;
}

}  // namespace ko::desktop
