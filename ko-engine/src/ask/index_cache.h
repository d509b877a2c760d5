// The cache of search indexes: at most 64 records (pack identity,
// fingerprint, shared index) in insertion order, behind one lock held only
// while the list is searched or changed, never while an index is built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

#include "ask/index.h"

namespace ko {

class AskIndexCache {
 public:
  static constexpr size_t kCapacity = 64;

  // The index of `pack`: a cached one when this pack object with this
  // fingerprint has one, else a newly built one, appended (the oldest record
  // goes when the cache is full). Two threads that miss at once both build
  // and both append; later lookups find the older record.
  AskIndexHandle get(const ModelPack& pack);

  size_t size();
  // False once an exception has left the lock's region: from then on every
  // lookup builds its own index, which is not kept.
  bool usable();

  // Runs `step` with the lock held. An exception that leaves it marks the
  // cache unusable and is passed on.
  template <class Step>
  void locked(Step step) {
    std::lock_guard<std::mutex> guard(lock_);
    try {
      step();
    } catch (...) {
      unusable_ = true;
      throw;
    }
  }

 private:
  struct Record {
    const ModelPack* pack;
    uint64_t serial;
    uint64_t fingerprint;
    AskIndexHandle index;
  };

  std::mutex lock_;
  bool unusable_ = false;
  std::deque<Record> records_;
};

// The process-wide cache that ask_index uses; never destroyed, so threads
// still searching while the process exits find it alive.
AskIndexCache& ask_index_cache();

}  // namespace ko
