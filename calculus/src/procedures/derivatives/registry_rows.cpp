// Derivatives and their applications: the registry rows of this group.
#include "procedures/registry.h"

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
    {"average_rate_of_change", k_average_rate_of_change, nullptr, nullptr},
    {"critical_points_classify", k_critical_points_classify, nullptr, nullptr},
    {"curvature", k_curvature, nullptr, nullptr},
    {"derivative_at_point", k_derivative_at_point, nullptr, nullptr},
    {"extrema_on_interval", k_extrema_on_interval, nullptr, nullptr},
    {"ftc_derivative", k_ftc_derivative, nullptr, nullptr},
    {"implicit_derivative", k_implicit_derivative, nullptr, nullptr},
    {"inflection_points", k_inflection_points, nullptr, nullptr},
    {"linear_approximation", k_linear_approximation, nullptr, nullptr},
    {"mean_value_theorem", k_mean_value_theorem, nullptr, nullptr},
    {"normal_line", k_normal_line, nullptr, nullptr},
    {"nth_derivative_at_point", k_nth_derivative_at_point, nullptr, nullptr},
    {"second_derivative_at_point", k_second_derivative_at_point, nullptr, nullptr},
    {"tangent_line", k_tangent_line, nullptr, nullptr},
    {"velocity_acceleration", k_velocity_acceleration, nullptr, nullptr},
};
}  // namespace

std::span<const ProcedureEntry> derivative_procedures() { return kRows; }

}  // namespace ko::calculus
