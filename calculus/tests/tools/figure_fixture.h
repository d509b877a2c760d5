// A fixture model for figure tests: a small pack whose fake native run
// answers in every shape a figure kind draws (a formula's truth, an
// assignment count, a score of two genotypes, a graph's best node, points
// and their labels, a matrix, complex roots, a category of two numbers,
// named numbers, word scores, a letter shift, lists), so that each kind
// has golden figures. It exists for tools and benchmarks only.
#pragma once

#include "engine/pack.h"

namespace ko::figure_fixture {

inline constexpr const char* kFixtureModelId = "figures-fixture";

// The loaded fixture model (loaded on first use, shared read-only).
const ModelPack& fixture_model();

// Registers the fixture under kFixtureModelId.
void register_fixture_model();

}  // namespace ko::figure_fixture
