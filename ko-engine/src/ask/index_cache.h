// The cache of search indexes: at most 64 records (pack identity,
// fingerprint, shared index) in insertion order, behind one lock held only
// while the list is searched or changed, never while an index is built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "ask/index.h"
#include "engine/flagged_lock.h"

namespace ko {

class AskIndexCache {
 public:
  static constexpr size_t kCapacity = 64;

  // The index of `pack`: a cached one when this pack object with this
  // fingerprint has one, else a newly built one, appended (the oldest record
  // goes when the cache is full). Two threads that miss at once both build
  // and both append; later lookups find the older record.
  AskIndexHandle get(const ModelPack& pack);

  size_t size();  // 0 once unusable
  // False once an exception has left the lock's region: from then on every
  // lookup builds its own index, which is not kept.
  bool usable();

  // Runs `step` with the lock held unless the cache is unusable; whether it
  // ran. An exception that leaves it marks the cache unusable and is passed on.
  template <class Step>
  bool locked(Step&& step) {
    return lock_.run(step);
  }

 private:
  struct Record {
    const ModelPack* pack;
    uint64_t serial;
    uint64_t fingerprint;
    AskIndexHandle index;
  };

  FlaggedLock lock_;
  std::deque<Record> records_;
};

// The process-wide cache that ask_index uses; never destroyed, so threads
// still searching while the process exits find it alive.
AskIndexCache& ask_index_cache();

}  // namespace ko
