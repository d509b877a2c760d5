// The index cache and the process-wide lookup.
#include "ask/index_cache.h"

namespace ko {

AskIndexHandle AskIndexCache::get(const ModelPack& pack) {
  uint64_t fingerprint = ask_pack_fingerprint(pack);
  uint64_t serial = pack.serial.value();
  AskIndexHandle found;
  bool cacheable = false;
  try {
    cacheable = locked([&] {
      for (const Record& r : records_) {
        if (r.pack == &pack && r.serial == serial && r.fingerprint == fingerprint) {
          found = r.index;
          return;
        }
      }
    });
  } catch (...) {
    cacheable = false;
  }
  if (found) return found;

  // Built outside the lock: a build takes milliseconds, a lookup must not wait for it.
  auto built = std::make_shared<const AskIndex>(ask_build_index(pack));
  if (!cacheable) return built;
  try {
    locked([&] {
      if (records_.size() == kCapacity) records_.pop_front();
      records_.push_back(Record{&pack, serial, fingerprint, built});
    });
  } catch (...) {
    // The cache is now unusable; this caller still has its index.
  }
  return built;
}

size_t AskIndexCache::size() {
  size_t n = 0;
  locked([&] { n = records_.size(); });
  return n;
}

bool AskIndexCache::usable() { return lock_.usable(); }

AskIndexCache& ask_index_cache() {
  static AskIndexCache* cache = new AskIndexCache;
  return *cache;
}

AskIndexHandle ask_index(const ModelPack& pack) { return ask_index_cache().get(pack); }

}  // namespace ko
