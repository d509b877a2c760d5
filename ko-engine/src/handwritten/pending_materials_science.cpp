// Placeholder for the materials_science module until its routines are written: no
// rows, so every key of the module is answered "no hand-written materials_science.{}".
#include "handwritten/registry.h"

namespace ko::hw {

const HwModule& hw_module_materials_science() {
  static const HwModule module{"materials_science", {}, nullptr};
  return module;
}

}  // namespace ko::hw
