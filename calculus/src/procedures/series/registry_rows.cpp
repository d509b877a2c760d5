// Limits, series and special functions: the registry rows of this group.
#include "procedures/registry.h"

#include "procedures/series/special_functions.h"
namespace ko::calculus {

namespace {
constexpr std::string_view k_arithmetic_series_sum[] = {"a1", "d", "n"};
constexpr std::string_view k_bessel_j[] = {"n", "x"};
constexpr std::string_view k_beta_function[] = {"a", "b"};
constexpr std::string_view k_chebyshev_polynomial[] = {"n", "x"};
constexpr std::string_view k_error_function[] = {"x"};
constexpr std::string_view k_fourier_coefficients[] = {"f", "L", "k"};
constexpr std::string_view k_gamma_function[] = {"x"};
constexpr std::string_view k_geometric_partial_sum[] = {"a", "r", "n"};
constexpr std::string_view k_geometric_series_sum[] = {"a", "r"};
constexpr std::string_view k_legendre_polynomial[] = {"n", "x"};
constexpr std::string_view k_limit_at_infinity[] = {"f"};
constexpr std::string_view k_limit_at_point[] = {"f", "a"};
constexpr std::string_view k_ratio_test[] = {"a"};
constexpr std::string_view k_regularized_gamma[] = {"a", "x"};
constexpr std::string_view k_riemann_zeta[] = {"s"};
constexpr std::string_view k_series_sum[] = {"a", "k"};
constexpr std::string_view k_taylor_polynomial[] = {"f", "a", "n", "x1"};

const ProcedureEntry kRows[] = {
    {"arithmetic_series_sum", k_arithmetic_series_sum, nullptr, nullptr},
    {"bessel_j", k_bessel_j, nullptr, nullptr},
    {"beta_function", k_beta_function, nullptr, nullptr},
    {"chebyshev_polynomial", k_chebyshev_polynomial, nullptr, nullptr},
    {"error_function", k_error_function, nullptr, nullptr},
    {"fourier_coefficients", k_fourier_coefficients, nullptr, nullptr},
    {"gamma_function", k_gamma_function, nullptr, nullptr},
    {"geometric_partial_sum", k_geometric_partial_sum, nullptr, nullptr},
    {"geometric_series_sum", k_geometric_series_sum, nullptr, nullptr},
    {"legendre_polynomial", k_legendre_polynomial, nullptr, nullptr},
    {"limit_at_infinity", k_limit_at_infinity, nullptr, nullptr},
    {"limit_at_point", k_limit_at_point, nullptr, nullptr},
    {"ratio_test", k_ratio_test, nullptr, nullptr},
    {"regularized_gamma", k_regularized_gamma, nullptr, nullptr},
    {"riemann_zeta", k_riemann_zeta, riemann_zeta, residual_riemann_zeta},
    {"series_sum", k_series_sum, nullptr, nullptr},
    {"taylor_polynomial", k_taylor_polynomial, nullptr, nullptr},
};
}  // namespace

std::span<const ProcedureEntry> series_special_procedures() { return kRows; }

}  // namespace ko::calculus
