// Multivariable and vector calculus: the registry rows of this group.
#include "procedures/registry.h"

namespace ko::calculus {

namespace {
constexpr std::string_view k_curl[] = {"P", "Q", "R", "p"};
constexpr std::string_view k_directional_derivative[] = {"f", "p", "u"};
constexpr std::string_view k_divergence[] = {"P", "Q", "R", "p"};
constexpr std::string_view k_divergence_theorem_box[] = {"P", "Q", "R", "x0", "x1", "y0", "y1", "z0", "z1"};
constexpr std::string_view k_double_integral_rectangle[] = {"f", "a", "b", "c", "d"};
constexpr std::string_view k_double_integral_region[] = {"f", "a", "b", "g1", "g2"};
constexpr std::string_view k_gradient[] = {"f", "p"};
constexpr std::string_view k_greens_theorem[] = {"P", "Q", "a", "b", "c", "d"};
constexpr std::string_view k_hessian_classification[] = {"f", "p"};
constexpr std::string_view k_jacobian_determinant[] = {"xu", "yv", "p"};
constexpr std::string_view k_laplacian[] = {"f", "p"};
constexpr std::string_view k_partial_derivative[] = {"f", "var", "p"};
constexpr std::string_view k_surface_area_graph[] = {"f", "a", "b", "c", "d"};
constexpr std::string_view k_tangent_plane[] = {"f", "p"};
constexpr std::string_view k_triple_integral_box[] = {"f", "x0", "x1", "y0", "y1", "z0", "z1"};

const ProcedureEntry kRows[] = {
    {"curl", k_curl, nullptr, nullptr},
    {"directional_derivative", k_directional_derivative, nullptr, nullptr},
    {"divergence", k_divergence, nullptr, nullptr},
    {"divergence_theorem_box", k_divergence_theorem_box, nullptr, nullptr},
    {"double_integral_rectangle", k_double_integral_rectangle, nullptr, nullptr},
    {"double_integral_region", k_double_integral_region, nullptr, nullptr},
    {"gradient", k_gradient, nullptr, nullptr},
    {"greens_theorem", k_greens_theorem, nullptr, nullptr},
    {"hessian_classification", k_hessian_classification, nullptr, nullptr},
    {"jacobian_determinant", k_jacobian_determinant, nullptr, nullptr},
    {"laplacian", k_laplacian, nullptr, nullptr},
    {"partial_derivative", k_partial_derivative, nullptr, nullptr},
    {"surface_area_graph", k_surface_area_graph, nullptr, nullptr},
    {"tangent_plane", k_tangent_plane, nullptr, nullptr},
    {"triple_integral_box", k_triple_integral_box, nullptr, nullptr},
};
}  // namespace

std::span<const ProcedureEntry> multivariable_procedures() { return kRows; }

}  // namespace ko::calculus
