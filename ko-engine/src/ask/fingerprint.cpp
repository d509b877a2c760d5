// The pack fingerprint that keys the index cache: SipHash-1-3 with zero keys
// over one byte stream of the pack's identifying fields.
#include <algorithm>
#include <bit>
#include <cstring>

#include "ask/index.h"

namespace ko {

namespace {

class SipHash13 {
 public:
  void write(const void* data, size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    length_ += size;
    while (size > 0) {
      size_t take = std::min(size, 8 - filled_);
      std::memcpy(buffer_ + filled_, p, take);
      filled_ += take, p += take, size -= take;
      if (filled_ == 8) {
        compress(load(buffer_));
        filled_ = 0;
      }
    }
  }
  void write_text(std::string_view s) {
    write(s.data(), s.size());
    unsigned char end = 0xFF;
    write(&end, 1);
  }
  void write_count(uint64_t n) {
    unsigned char bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(n >> (8 * i));
    write(bytes, 8);
  }

  uint64_t finish() {
    uint64_t last = static_cast<uint64_t>(length_ & 0xFF) << 56;
    for (size_t i = 0; i < filled_; ++i) last |= static_cast<uint64_t>(buffer_[i]) << (8 * i);
    compress(last);
    v2_ ^= 0xFF;
    for (int i = 0; i < 3; ++i) round();
    return v0_ ^ v1_ ^ v2_ ^ v3_;
  }

 private:
  static uint64_t load(const unsigned char* b) {
    uint64_t m = 0;
    for (int i = 0; i < 8; ++i) m |= static_cast<uint64_t>(b[i]) << (8 * i);
    return m;
  }
  void compress(uint64_t m) {
    v3_ ^= m;
    round();
    v0_ ^= m;
  }
  void round() {
    v0_ += v1_, v1_ = std::rotl(v1_, 13), v1_ ^= v0_, v0_ = std::rotl(v0_, 32);
    v2_ += v3_, v3_ = std::rotl(v3_, 16), v3_ ^= v2_;
    v0_ += v3_, v3_ = std::rotl(v3_, 21), v3_ ^= v0_;
    v2_ += v1_, v1_ = std::rotl(v1_, 17), v1_ ^= v2_, v2_ = std::rotl(v2_, 32);
  }

  // The initial state for the keys (0, 0).
  uint64_t v0_ = 0x736f6d6570736575ULL, v1_ = 0x646f72616e646f6dULL;
  uint64_t v2_ = 0x6c7967656e657261ULL, v3_ = 0x7465646279746573ULL;
  unsigned char buffer_[8] = {};
  size_t filled_ = 0;
  uint64_t length_ = 0;
};

}  // namespace

uint64_t ask_pack_fingerprint(const ModelPack& pack) {
  SipHash13 h;
  h.write_text(pack.model);
  h.write_text(pack.version);
  h.write_count(pack.forms.size());
  for (const Relation& r : pack.relations) h.write_text(r.key);
  for (const Procedure& p : pack.procedures) {
    h.write_text(p.key);
    h.write_text(p.name);
    h.write_count(p.templates.size());
    h.write_count(p.inputs.size());
  }
  return h.finish();
}

}  // namespace ko
