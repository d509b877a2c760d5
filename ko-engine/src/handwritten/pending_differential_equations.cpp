// Placeholder for the differential_equations module until its routines are written: no
// rows, so every key of the module is answered "no hand-written differential_equations.{}".
#include "handwritten/registry.h"

namespace ko::hw {

const HwModule& hw_module_differential_equations() {
  static const HwModule module{"differential_equations", {}, nullptr};
  return module;
}

}  // namespace ko::hw
