// A mutex for shared caches that remembers a failure inside its region.
// std::mutex has no poisoning: after an exception left a region half done,
// the guarded data may be torn, so the lock refuses every later region and
// its users fall back to working without the cache.
#pragma once

#include <mutex>

namespace ko {

class FlaggedLock {
 public:
  // Runs `step` with the lock held and returns true; once the lock is
  // broken, returns false without running it. An exception leaving `step`
  // breaks the lock and is passed on.
  template <class Step>
  bool run(Step&& step) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (broken_) return false;
    try {
      step();
    } catch (...) {
      broken_ = true;
      throw;
    }
    return true;
  }

  bool usable() {
    std::lock_guard<std::mutex> guard(mutex_);
    return !broken_;
  }

 private:
  std::mutex mutex_;
  bool broken_ = false;
};

}  // namespace ko
