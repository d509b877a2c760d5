// Numerical methods: the registry rows of this group.
#include "procedures/registry.h"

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
    {"gauss_legendre", k_gauss_legendre, nullptr, nullptr},
    {"left_riemann_sum", k_left_riemann_sum, nullptr, nullptr},
    {"midpoint_rule", k_midpoint_rule, nullptr, nullptr},
    {"newton_method", k_newton_method, nullptr, nullptr},
    {"numerical_derivative", k_numerical_derivative, nullptr, nullptr},
    {"right_riemann_sum", k_right_riemann_sum, nullptr, nullptr},
    {"simpson_rule", k_simpson_rule, nullptr, nullptr},
    {"trapezoid_rule", k_trapezoid_rule, nullptr, nullptr},
};
}  // namespace

std::span<const ProcedureEntry> numerical_procedures() { return kRows; }

}  // namespace ko::calculus
