// What the figures ask of a model above them: where its formulas name the
// breaks of an answer as one input varies. The model's start-up installs
// the answer under its id; a model that installs none names none.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "engine/pack.h"

namespace ko::figures {

// The values of the input `swept` between lo and hi at which a formula
// input's argument meets a pole or a jump of the formula (a zero of a
// denominator, an odd multiple of pi/2 in tan), each the double at which
// the runtime's own arithmetic reaches the break, ascending.
using NamedBreaks = std::function<std::vector<double>(std::string_view key, const TypedInputMap& inputs,
                                                      std::string_view swept, double lo, double hi)>;

// Installs f for the model of this id (ModelPack::model), once at start-up.
void figures_install_named_breaks(std::string_view model_id, NamedBreaks f);

// The breaks the model of this id names; none where it installed nothing.
std::vector<double> figures_named_breaks(std::string_view model_id, std::string_view key, const TypedInputMap& inputs,
                                         std::string_view swept, double lo, double hi);

}  // namespace ko::figures
