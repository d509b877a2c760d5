// Numerical methods: the registry rows of this group.
#include "procedures/registry.h"

#include "procedures/numerical/numerical.h"

namespace ko::calculus {

namespace {
constexpr std::string_view k_gauss_legendre[] = {"f", "a", "b", "n"};
constexpr std::string_view k_left_riemann_sum[] = {"f", "a", "b", "n"};
constexpr std::string_view k_midpoint_rule[] = {"f", "a", "b", "n"};
constexpr std::string_view k_newton_method[] = {"f", "x0", "n"};
constexpr std::string_view k_numerical_derivative[] = {"f", "a", "h", "method"};
constexpr std::string_view k_right_riemann_sum[] = {"f", "a", "b", "n"};
constexpr std::string_view k_simpson_rule[] = {"f", "a", "b", "n"};
constexpr std::string_view k_trapezoid_rule[] = {"f", "a", "b", "n"};

const ProcedureEntry kRows[] = {
    {"gauss_legendre", k_gauss_legendre, gauss_legendre, residual_gauss_legendre},
    {"left_riemann_sum", k_left_riemann_sum, left_riemann_sum, residual_left_riemann_sum},
    {"midpoint_rule", k_midpoint_rule, midpoint_rule, residual_midpoint_rule},
    {"newton_method", k_newton_method, newton_method, residual_newton_method},
    {"numerical_derivative", k_numerical_derivative, numerical_derivative, residual_numerical_derivative},
    {"right_riemann_sum", k_right_riemann_sum, right_riemann_sum, residual_right_riemann_sum},
    {"simpson_rule", k_simpson_rule, simpson_rule, residual_simpson_rule},
    {"trapezoid_rule", k_trapezoid_rule, trapezoid_rule, residual_trapezoid_rule},
};
}  // namespace

std::span<const ProcedureEntry> numerical_procedures() { return kRows; }

}  // namespace ko::calculus
