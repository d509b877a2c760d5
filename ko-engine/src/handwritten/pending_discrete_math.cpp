// Placeholder for the discrete_math module until its routines are written: no
// rows, so every key of the module is answered "no hand-written discrete_math.{}".
#include "handwritten/registry.h"

namespace ko::hw {

const HwModule& hw_module_discrete_math() {
  static const HwModule module{"discrete_math", {}, nullptr};
  return module;
}

}  // namespace ko::hw
