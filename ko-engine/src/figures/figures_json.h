// The engine's figures entry: a request text as the JSON solve entry takes
// it ({key, inputs, target}, optionally "budget", the most sample solves,
// and "ms", the milliseconds one solve takes) in, the JSON list of up to
// four figures {slug, title, svg, caption} out. It reuses the thread's
// LastSolve when that holds this very request's answer.
#pragma once

#include <string>
#include <string_view>

#include "engine/pack.h"
#include "figures/build.h"

namespace ko::figures {

// Inputs read from a figure request: at most this many.
inline constexpr size_t kMaxFigureInputs = 64;

// Never fails: text that is not JSON, an unknown key or an answer that is
// not SOLVED gives "[]". Neither the thread's LastSolve nor its step limit
// is changed.
std::string figures_json(const ModelPack& model, std::string_view request,
                         const FigureClock& clock = steady_figure_clock());

// The figure request a parsed request text holds.
FigureRequest figure_request_from_json(const JsonValue& request);

}  // namespace ko::figures
