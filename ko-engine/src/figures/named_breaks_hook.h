// What the figures ask of a model above them: where its formulas name the
// breaks of an answer as one input varies. The model's start-up installs
// the answer under its id; a model that installs none names none.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "engine/pack.h"

namespace ko::figures {

// A value of the swept input at which the model's formulas name a break:
// the double at which the runtime's own arithmetic reaches it.
struct NamedBreak {
  double x = 0;
  // Whether the answer certainly has a pole there (Gamma at 0 and the
  // negative whole numbers): a pair of samples around it is cut without a
  // solve, outside any budget of checks. A break that may be removable (a
  // zero of a denominator, as in sin(x)/x at 0) is not one: the answers
  // there are asked.
  bool pole = false;
};

// The breaks of the input `swept` between lo and hi at which a formula
// input's argument meets a pole or a jump of the formula (a zero of a
// denominator, an odd multiple of pi/2 in tan) or the answer's own
// function has a pole (Gamma's), ascending in x.
using NamedBreaks = std::function<std::vector<NamedBreak>(std::string_view key, const TypedInputMap& inputs,
                                                          std::string_view swept, double lo, double hi)>;

// Installs f for the model of this id (ModelPack::model), once at start-up.
void figures_install_named_breaks(std::string_view model_id, NamedBreaks f);

// The breaks the model of this id names; none where it installed nothing.
std::vector<NamedBreak> figures_named_breaks(std::string_view model_id, std::string_view key,
                                             const TypedInputMap& inputs, std::string_view swept, double lo,
                                             double hi);

}  // namespace ko::figures
