// Tanh-sinh abscissae and weights in big floats, for quadrature at a raised
// working precision. Each (degree, precision) is computed once per thread
// and shared afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "py/value.h"

namespace ko {

// x = tanh((pi/2) sinh t) in (0, 1) and w = (pi/2) cosh t / cosh((pi/2) sinh t)^2,
// as mpf values at P + 40 bits. Degree d visits t = 2^-d (degree 1) or the
// odd multiples of 2^-d, increasing, up to the first x within 2^(-P-10) of
// 1; the centre node (0, pi/2) of degree 1 is not in the list.
struct TanhSinhNode {
  PyObj x, w;
};
using TanhSinhNodeList = std::vector<TanhSinhNode>;

// The shared node list of degree d at P bits. Degrees above
// kMaxTanhSinhNodeDegree and precisions above kMaxTanhSinhNodePrec are
// refused: their lists would run to hundreds of megabytes.
Result<std::shared_ptr<const TanhSinhNodeList>> tanh_sinh_nodes(uint64_t d, uint64_t prec);
constexpr uint64_t kMaxTanhSinhNodeDegree = 12;
constexpr uint64_t kMaxTanhSinhNodePrec = 4096;

// Entries in this thread's node cache (for tests). A thread that sweeps
// many precisions has the cache emptied after kTanhSinhNodeCacheCapacity of
// them; lists already handed out stay alive with their holders.
size_t tanh_sinh_node_cache_size();
constexpr size_t kTanhSinhNodeCacheCapacity = 64;

}  // namespace ko
