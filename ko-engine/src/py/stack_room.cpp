// The free stack of the calling thread, from its bounds (found once per
// thread) and the current frame's address.
#include "py/stack_room.h"

#include <pthread.h>

#include <cstdint>
#include <limits>

namespace ko {

namespace {

// The low end of this thread's stack, or 0 when it cannot be found.
uintptr_t stack_low_end() {
  thread_local const uintptr_t low = [] {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return uintptr_t(0);
    void* base = nullptr;
    size_t size = 0;
    const bool found = pthread_attr_getstack(&attr, &base, &size) == 0;
    pthread_attr_destroy(&attr);
    return found ? reinterpret_cast<uintptr_t>(base) : uintptr_t(0);
  }();
  return low;
}

}  // namespace

size_t stack_room() {
  const uintptr_t low = stack_low_end();
  const uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  if (low == 0 || here <= low) return std::numeric_limits<size_t>::max();
  return size_t(here - low);
}

}  // namespace ko
