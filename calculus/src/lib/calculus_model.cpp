#include "lib/calculus_model.h"

#include <mutex>
#include <stdexcept>
#include <string>

#include "engine/models.h"
#include "figures/named_breaks_hook.h"
#include "lib/pack_text.h"
#include "procedures/check.h"
#include "procedures/named_breaks.h"
#include "procedures/registry.h"

namespace ko::calculus {

namespace {

ModelPack* calculus_model_init() {
  auto loaded = pack_load(calculus_pack_text());
  if (!loaded.ok()) {
    // The embedded text is fixed at build time: a load failure is a defect of
    // the program itself. The request that first needed the model stops as a
    // crash (its worker reports it); the next use tries the load again.
    throw std::logic_error("the bundled model data is valid: \"" + loaded.err().msg + "\"");
  }
  // Kept for the life of the process and never freed, so worker threads that
  // outlive main's static destructors still read a valid model.
  auto* model = new ModelPack(std::move(loaded).value());
  model->native_run = calculus_run;
  return model;
}

}  // namespace

const ModelPack& calculus_model() {
  static ModelPack* const model = calculus_model_init();
  return *model;
}

std::string_view asked_output(std::string_view capability) {
  const Procedure* procedure = find_procedure(calculus_model().procedures, capability);
  return procedure ? std::string_view(procedure->primary) : std::string_view();
}

void register_calculus_model() {
  static std::once_flag once;
  std::call_once(once, [] {
    register_model(kCalculusModelId, [] () -> const ModelPack& { return calculus_model(); });
    figures::figures_install_named_breaks(kCalculusModelId, named_breaks);
  });
}

}  // namespace ko::calculus
