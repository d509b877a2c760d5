// Multivariable and vector calculus: the registry rows of this group.
#include "procedures/registry.h"

#include "procedures/multivariable/multivariable.h"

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
    {"curl", k_curl, curl, residual_curl},
    {"directional_derivative", k_directional_derivative, directional_derivative, residual_directional_derivative},
    {"divergence", k_divergence, divergence, residual_divergence},
    {"divergence_theorem_box", k_divergence_theorem_box, divergence_theorem_box, residual_divergence_theorem_box},
    {"double_integral_rectangle", k_double_integral_rectangle, double_integral_rectangle, residual_double_integral_rectangle},
    {"double_integral_region", k_double_integral_region, double_integral_region, residual_double_integral_region},
    {"gradient", k_gradient, gradient, residual_gradient},
    {"greens_theorem", k_greens_theorem, greens_theorem, residual_greens_theorem},
    {"hessian_classification", k_hessian_classification, hessian_classification, residual_hessian_classification},
    {"jacobian_determinant", k_jacobian_determinant, jacobian_determinant, residual_jacobian_determinant},
    {"laplacian", k_laplacian, laplacian, residual_laplacian},
    {"partial_derivative", k_partial_derivative, partial_derivative, residual_partial_derivative},
    {"surface_area_graph", k_surface_area_graph, surface_area_graph, residual_surface_area_graph},
    {"tangent_plane", k_tangent_plane, tangent_plane, residual_tangent_plane},
    {"triple_integral_box", k_triple_integral_box, triple_integral_box, residual_triple_integral_box},
};
}  // namespace

std::span<const ProcedureEntry> multivariable_procedures() { return kRows; }

}  // namespace ko::calculus
