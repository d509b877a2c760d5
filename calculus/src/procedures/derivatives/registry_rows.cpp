// Derivatives and their applications: the registry rows of this group.
#include "procedures/registry.h"

#include "procedures/derivatives/derivatives.h"

namespace ko::calculus {

namespace {
constexpr std::string_view k_average_rate_of_change[] = {"f", "a", "b"};
constexpr std::string_view k_critical_points_classify[] = {"f"};
constexpr std::string_view k_curvature[] = {"f", "a"};
constexpr std::string_view k_derivative_at_point[] = {"f", "a"};
constexpr std::string_view k_extrema_on_interval[] = {"f", "a", "b"};
constexpr std::string_view k_ftc_derivative[] = {"f", "a", "g", "x0"};
constexpr std::string_view k_implicit_derivative[] = {"F", "p"};
constexpr std::string_view k_inflection_points[] = {"f"};
constexpr std::string_view k_linear_approximation[] = {"f", "a", "x1"};
constexpr std::string_view k_mean_value_theorem[] = {"f", "a", "b"};
constexpr std::string_view k_normal_line[] = {"f", "a"};
constexpr std::string_view k_nth_derivative_at_point[] = {"f", "n", "a"};
constexpr std::string_view k_second_derivative_at_point[] = {"f", "a"};
constexpr std::string_view k_tangent_line[] = {"f", "a"};
constexpr std::string_view k_velocity_acceleration[] = {"s", "t0"};

const ProcedureEntry kRows[] = {
    {"average_rate_of_change", k_average_rate_of_change, average_rate_of_change, residual_average_rate_of_change},
    {"critical_points_classify", k_critical_points_classify, critical_points_classify, residual_critical_points_classify},
    {"curvature", k_curvature, curvature, residual_curvature},
    {"derivative_at_point", k_derivative_at_point, derivative_at_point, residual_derivative_at_point},
    {"extrema_on_interval", k_extrema_on_interval, extrema_on_interval, residual_extrema_on_interval},
    {"ftc_derivative", k_ftc_derivative, ftc_derivative, residual_ftc_derivative},
    {"implicit_derivative", k_implicit_derivative, implicit_derivative, residual_implicit_derivative},
    {"inflection_points", k_inflection_points, inflection_points, residual_inflection_points},
    {"linear_approximation", k_linear_approximation, linear_approximation, residual_linear_approximation},
    {"mean_value_theorem", k_mean_value_theorem, mean_value_theorem, residual_mean_value_theorem},
    {"normal_line", k_normal_line, normal_line, residual_normal_line},
    {"nth_derivative_at_point", k_nth_derivative_at_point, nth_derivative_at_point, residual_nth_derivative_at_point},
    {"second_derivative_at_point", k_second_derivative_at_point, second_derivative_at_point, residual_second_derivative_at_point},
    {"tangent_line", k_tangent_line, tangent_line, residual_tangent_line},
    {"velocity_acceleration", k_velocity_acceleration, velocity_acceleration, residual_velocity_acceleration},
};
}  // namespace

std::span<const ProcedureEntry> derivative_procedures() { return kRows; }

}  // namespace ko::calculus
