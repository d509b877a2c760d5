// Limits, series and special functions: the registry rows of this group.
#include "procedures/registry.h"

#include "procedures/series/series.h"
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
    {"arithmetic_series_sum", k_arithmetic_series_sum, arithmetic_series_sum, residual_arithmetic_series_sum},
    {"bessel_j", k_bessel_j, bessel_j, residual_bessel_j},
    {"beta_function", k_beta_function, beta_function, residual_beta_function},
    {"chebyshev_polynomial", k_chebyshev_polynomial, chebyshev_polynomial, residual_chebyshev_polynomial},
    {"error_function", k_error_function, error_function, residual_error_function},
    {"fourier_coefficients", k_fourier_coefficients, fourier_coefficients, residual_fourier_coefficients},
    {"gamma_function", k_gamma_function, gamma_function, residual_gamma_function},
    {"geometric_partial_sum", k_geometric_partial_sum, geometric_partial_sum, residual_geometric_partial_sum},
    {"geometric_series_sum", k_geometric_series_sum, geometric_series_sum, residual_geometric_series_sum},
    {"legendre_polynomial", k_legendre_polynomial, legendre_polynomial, residual_legendre_polynomial},
    {"limit_at_infinity", k_limit_at_infinity, limit_at_infinity, residual_limit_at_infinity},
    {"limit_at_point", k_limit_at_point, limit_at_point, residual_limit_at_point},
    {"ratio_test", k_ratio_test, ratio_test, residual_ratio_test},
    {"regularized_gamma", k_regularized_gamma, regularized_gamma, residual_regularized_gamma},
    {"riemann_zeta", k_riemann_zeta, riemann_zeta, residual_riemann_zeta},
    {"series_sum", k_series_sum, series_sum, residual_series_sum},
    {"taylor_polynomial", k_taylor_polynomial, taylor_polynomial, residual_taylor_polynomial},
};
}  // namespace

std::span<const ProcedureEntry> series_special_procedures() { return kRows; }

}  // namespace ko::calculus
