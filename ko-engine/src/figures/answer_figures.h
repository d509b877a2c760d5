// The figure kinds drawn from a request and its answer alone, without
// solving again: a graph, points and vectors in the plane, computed lists,
// a matrix answer, an object of named numbers, letters shifted along the
// alphabet, and values side by side. Each declines (gives nothing) when the
// answer has no shape it can draw.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "figures/context.h"
#include "figures/svg/document.h"

namespace ko::figures {

// The graph of an edge-list input or of edge lists in the answer: nodes on
// an ellipse or at the coordinates a matrix input gives, answer nodes
// filled, nodes named by other inputs ringed, one value under each node.
std::optional<FigureDrawing> figures_network(const FigureContext& c);

// The rows of a two-column matrix input as points (coloured by labels, with
// further matrices as squares, vectors as stars and the line w.x + b = 0),
// or else the two-entry vectors of the inputs and the answer as arrows.
std::optional<FigureDrawing> figures_points(const FigureContext& c);

// Lists of numbers in the answer: some plotted against an increasing one,
// or else the first list entry by entry with up to two lists like it.
std::optional<FigureDrawing> figures_series(const FigureContext& c);

// The first matrix answer of more than one entry as a heat map.
std::optional<FigureDrawing> figures_matrix_heat_map(const FigureContext& c);

// Bars of the numbers of the first object output with at least `minimum`
// of them (at most 30 entries; a complex number's "re"/"im" is no object).
std::optional<FigureDrawing> figures_named_values(const FigureContext& c, size_t minimum);

// How far each letter of a text input moved in a text answer of as many
// letters; nothing when no letter moved (the answer repeats the input's
// letters), and no answer that writes a formula (a derivative of the input
// is no cipher of it).
std::optional<FigureDrawing> figures_letter_shifts(const FigureContext& c);

// The numeric outputs of the most common unit as bars, when at least
// `minimum` of them share it.
std::optional<FigureDrawing> figures_side_by_side(const FigureContext& c, size_t minimum);

// A numeric list of the answer: 2 to 400 finite numbers.
struct NumericList {
  const FigureValue* output = nullptr;
  std::vector<double> values;
};

// The lists drawn with `primary` (itself first, at most three): as many
// entries, the same unit, whole numbers alike, and a like name.
std::vector<const NumericList*> figures_similar_lists(const std::vector<NumericList>& lists,
                                                      const NumericList& primary);

}  // namespace ko::figures
