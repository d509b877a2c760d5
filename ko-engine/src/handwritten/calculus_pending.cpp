// Routines of the calculus table still being written.
#include "handwritten/calculus.h"

namespace ko::hw {

#define KO_HW_PENDING(fn) \
  PyResult fn(const HwCall& call, HwArgs) { return err_hw_unavailable("helper " + std::string(call.routine)); }
KO_HW_PENDING(hw_nsum)
KO_HW_PENDING(hw_verify_ratio)
KO_HW_PENDING(hw_improper_integral)

}  // namespace ko::hw
