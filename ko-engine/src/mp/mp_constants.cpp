#include "mp/mp_constants.h"

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "mp/kernels.h"
#include "mp/mpf.h"

namespace ko {

namespace {

// Constants at precisions past the working-precision cap are not formed:
// MPFR would try to allocate them and abort the process on failure.
bool constant_prec_ok(uint64_t p) { return p <= kMaxWorkPrec; }

struct PiEntry {
  uint64_t prec;
  PyObj value;
};

std::vector<PiEntry>& pi_cache() {
  static thread_local std::vector<PiEntry> cache;
  return cache;
}

}  // namespace

BigFloat mp_const_pi(uint64_t p) {
  if (!constant_prec_ok(p)) return BigFloat(64);  // NaN
  BigFloat r(p);
  mp_consts_touch();
  mpfr_const_pi(r.get(), MPFR_RNDN);
  return r;
}

BigFloat mp_const_e(uint64_t p) {
  if (!constant_prec_ok(p)) return BigFloat(64);  // NaN
  return mp_exp(BigFloat::from_si(1, p), p);
}

std::optional<PyObj> mp_pi_cached(std::string_view name) {
  const uint64_t p = mp_get_prec();
  if (name != "pi" || p < 54) return std::nullopt;
  std::vector<PiEntry>& cache = pi_cache();
  for (const PiEntry& e : cache)
    if (e.prec == p) return e.value;
  PyObj v = mpf_value(mp_const_pi(p));
  // Emptied rather than evicted one by one: a thread that sweeps many
  // precisions gains nothing from keeping the old ones.
  if (cache.size() >= kPiCacheCapacity) cache.clear();
  cache.push_back({p, v});
  return v;
}

size_t mp_pi_cache_size() { return pi_cache().size(); }

PyResult mpmath_attr(std::string_view name) {
  if (auto pi = mp_pi_cached(name)) return std::move(*pi);
  if (name == "pi") return PyObj::flt(3.141592653589793);
  if (name == "inf") return PyObj::flt(std::numeric_limits<double>::infinity());
  if (name == "nan") return PyObj::flt(std::numeric_limits<double>::quiet_NaN());
  if (name == "eps") return PyObj::flt(0x1p-52);
  return PyErr::unsupported("mpmath." + std::string(name));
}

}  // namespace ko
