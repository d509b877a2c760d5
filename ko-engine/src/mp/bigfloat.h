// An owning handle to one MPFR number, so big floats follow C++ value rules
// (copy keeps the source's precision, move steals the limbs, scope frees).
#pragma once

#include <mpfr.h>

#include <cstdint>
#include <utility>

namespace ko {

// The largest working precision a caller may ask for. Beyond it MPFR and the
// allocator give up by aborting the process, so requests are refused first.
constexpr uint64_t kMaxWorkPrec = uint64_t{1} << 22;

// Precision handed to MPFR for a requested bit count: never 0 (MPFR aborts)
// and never far beyond the cap (internal guard bits may add a few thousand).
inline mpfr_prec_t mp_bits(uint64_t bits) {
  constexpr uint64_t kMaxInternal = kMaxWorkPrec + 16384;
  if (bits < MPFR_PREC_MIN) return MPFR_PREC_MIN;
  if (bits > kMaxInternal) return static_cast<mpfr_prec_t>(kMaxInternal);
  return static_cast<mpfr_prec_t>(bits);
}

class BigFloat {
 public:
  // A NaN of the given precision (clamped to what MPFR accepts).
  explicit BigFloat(uint64_t bits) { mpfr_init2(v_, mp_bits(bits)); }
  BigFloat(const BigFloat& o) {
    mpfr_init2(v_, mpfr_get_prec(o.v_));
    mpfr_set(v_, o.v_, MPFR_RNDN);
  }
  BigFloat(BigFloat&& o) noexcept {
    v_[0] = o.v_[0];
    o.v_->_mpfr_d = nullptr;
  }
  BigFloat& operator=(const BigFloat& o) {
    if (this != &o) {
      if (mpfr_get_prec(v_) != mpfr_get_prec(o.v_) || !v_->_mpfr_d) {
        BigFloat t(o);
        swap(t);
      } else {
        mpfr_set(v_, o.v_, MPFR_RNDN);
      }
    }
    return *this;
  }
  BigFloat& operator=(BigFloat&& o) noexcept {
    if (this != &o) {
      BigFloat t(std::move(o));
      swap(t);
    }
    return *this;
  }
  ~BigFloat() {
    if (v_->_mpfr_d) mpfr_clear(v_);
  }
  void swap(BigFloat& o) noexcept { std::swap(v_[0], o.v_[0]); }

  mpfr_ptr get() { return v_; }
  mpfr_srcptr get() const { return v_; }
  mpfr_prec_t prec() const { return mpfr_get_prec(v_); }

  bool is_nan() const { return mpfr_nan_p(v_); }
  bool is_inf() const { return mpfr_inf_p(v_); }
  bool is_zero() const { return mpfr_zero_p(v_); }
  bool sign_bit() const { return mpfr_signbit(v_); }

  static BigFloat from_si(long v, uint64_t bits) {
    BigFloat r(bits);
    mpfr_set_si(r.v_, v, MPFR_RNDN);
    return r;
  }
  static BigFloat from_d(double v, uint64_t bits) {
    BigFloat r(bits);
    mpfr_set_d(r.v_, v, MPFR_RNDN);
    return r;
  }

 private:
  mpfr_t v_;
};

}  // namespace ko
