// The mpf value kind and the per-thread working precision.
//
// Every multiprecision operation reads the calling thread's working precision
// P (53 bits on a fresh thread). Results are handed out through mpf_value:
// an mpf above 53 bits, a plain Float at 53 bits or less, so code written for
// high precision runs in ordinary doubles at the default precision.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "mp/bigfloat.h"
#include "py/value.h"

namespace ko {

// The heap payload of an Mpf value: one immutable big float.
struct MpfObj final : PyHeap {
  BigFloat v;
  explicit MpfObj(BigFloat x) : v(std::move(x)) {}
};

inline const BigFloat& mpf_of(const PyObj& v) { return v.payload<MpfObj>().v; }
// An Mpf value holding x as it is (no rounding).
PyObj mpf_obj_new(BigFloat x);

// ---- Working precision -----------------------------------------------------

uint64_t mp_get_prec();
// Stores the count unchanged: the restore half of a precision context.
void mp_set_prec(uint64_t bits);
// Stores max(1, bits) and returns the previous precision.
uint64_t mp_swap_prec(uint64_t bits);
// Enters the context named by the keyword ("workprec", "workdps", "extradps",
// "extraprec"; any other text acts as "extraprec") with the value v, and
// returns the previous precision. A v that is not a number, or a new precision
// beyond kMaxWorkPrec bits, fails and leaves the precision unchanged.
Result<uint64_t> mp_context_enter(std::string_view keyword, const PyObj& v);
// The error for a precision beyond the cap.
PyErr err_precision_too_large();

// Holds the working precision of the scope: whatever contexts are entered
// through it, the precision found at construction is back when it ends, on
// error returns as well.
class MpPrecGuard {
 public:
  MpPrecGuard() : saved_(mp_get_prec()) {}
  ~MpPrecGuard() { mp_set_prec(saved_); }
  MpPrecGuard(const MpPrecGuard&) = delete;
  MpPrecGuard& operator=(const MpPrecGuard&) = delete;
  Status enter(std::string_view keyword, const PyObj& v) {
    auto r = mp_context_enter(keyword, v);
    if (!r.ok()) return std::move(r).err();
    return {};
  }
  uint64_t saved() const { return saved_; }

 private:
  uint64_t saved_;
};

// Marks that this thread uses MPFR's constant caches, so they are freed when
// the thread ends. Cheap enough to call before every constant-using call.
void mp_consts_touch();

// ---- Conversions -------------------------------------------------------------

// A number value as a big float: Bool, Int and Float exactly (a Float that
// carries the number typed for it, that number rounded to max(P, 64) bits
// where P exceeds a double's 53), BigInt rounded to max(P, 64) bits, a Fraction with numerator and denominator rounded to
// that precision and then divided, an mpf copied; nothing for other kinds.
std::optional<BigFloat> to_bigfloat(const PyObj& v);
// A number operand as a big float without copying an mpf's payload: other
// numbers are converted by to_bigfloat into storage held here.
class BigFloatArg {
 public:
  explicit BigFloatArg(const PyObj& v) {
    if (v.is(Kind::Mpf)) {
      p_ = &mpf_of(v);
    } else if ((own_ = to_bigfloat(v))) {
      p_ = &*own_;
    }
  }
  BigFloatArg(const BigFloatArg&) = delete;
  BigFloatArg& operator=(const BigFloatArg&) = delete;
  explicit operator bool() const { return p_ != nullptr; }
  const BigFloat& operator*() const { return *p_; }
  const BigFloat* operator->() const { return p_; }

 private:
  std::optional<BigFloat> own_;
  const BigFloat* p_ = nullptr;
};

// The big float of `bits` precision that the decimal text denotes (longest
// readable prefix); NaN when the text holds no number.
BigFloat mpf_from_decimal(std::string_view text, uint64_t bits);
// The value at the working precision: a Float when P < 54, else an mpf of x
// rounded to P bits.
PyObj mpf_value(const BigFloat& x);
PyObj mpf_value(BigFloat&& x);
// x rounded to nearest-even at b significant bits; the precision (storage)
// of x is kept and only the dropped bits become zero.
BigFloat mpf_round_bits(const BigFloat& x, uint64_t b);
// Nearest double: 53-bit rounding first, then scaling (a subnormal result
// rounds again); +0.0 for a zero of either sign.
double mpf_to_f64(const BigFloat& x);
// mpmath.mpf(x).
PyResult mpf_new(const PyObj& x);

// Truncation of a double to an unsigned count: NaN and negatives give 0,
// 2^64 and beyond give 2^64 - 1.
uint64_t u64_from_double(double y);

}  // namespace ko
