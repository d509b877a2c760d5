// Integrals, areas and volumes: the registry rows of this group.
#include "procedures/registry.h"

#include "procedures/integrals/integrals.h"

namespace ko::calculus {

namespace {
constexpr std::string_view k_arc_length[] = {"f", "a", "b"};
constexpr std::string_view k_area_between_curves[] = {"f", "g", "a", "b"};
constexpr std::string_view k_area_enclosed_curves[] = {"f", "g"};
constexpr std::string_view k_average_value[] = {"f", "a", "b"};
constexpr std::string_view k_centroid_region[] = {"f", "a", "b"};
constexpr std::string_view k_definite_integral[] = {"f", "a", "b"};
constexpr std::string_view k_disk_volume[] = {"f", "a", "b"};
constexpr std::string_view k_improper_integral[] = {"f", "a"};
constexpr std::string_view k_line_integral_scalar[] = {"f", "xt", "yt", "t0", "t1"};
constexpr std::string_view k_line_integral_vector[] = {"P", "Q", "xt", "yt", "t0", "t1"};
constexpr std::string_view k_parametric_arc_length[] = {"xt", "yt", "t0", "t1"};
constexpr std::string_view k_parametric_slope[] = {"xt", "yt", "t0"};
constexpr std::string_view k_polar_area[] = {"r", "al", "be"};
constexpr std::string_view k_shell_volume[] = {"f", "a", "b"};
constexpr std::string_view k_surface_area_revolution[] = {"f", "a", "b"};
constexpr std::string_view k_washer_volume[] = {"f", "g", "a", "b"};

const ProcedureEntry kRows[] = {
    {"arc_length", k_arc_length, arc_length, residual_arc_length},
    {"area_between_curves", k_area_between_curves, area_between_curves, residual_area_between_curves},
    {"area_enclosed_curves", k_area_enclosed_curves, area_enclosed_curves, residual_area_enclosed_curves},
    {"average_value", k_average_value, average_value, residual_average_value},
    {"centroid_region", k_centroid_region, centroid_region, residual_centroid_region},
    {"definite_integral", k_definite_integral, definite_integral, residual_definite_integral},
    {"disk_volume", k_disk_volume, disk_volume, residual_disk_volume},
    {"improper_integral", k_improper_integral, improper_integral, residual_improper_integral},
    {"line_integral_scalar", k_line_integral_scalar, line_integral_scalar, residual_line_integral_scalar},
    {"line_integral_vector", k_line_integral_vector, line_integral_vector, residual_line_integral_vector},
    {"parametric_arc_length", k_parametric_arc_length, parametric_arc_length, residual_parametric_arc_length},
    {"parametric_slope", k_parametric_slope, parametric_slope, residual_parametric_slope},
    {"polar_area", k_polar_area, polar_area, residual_polar_area},
    {"shell_volume", k_shell_volume, shell_volume, residual_shell_volume},
    {"surface_area_revolution", k_surface_area_revolution, surface_area_revolution, residual_surface_area_revolution},
    {"washer_volume", k_washer_volume, washer_volume, residual_washer_volume},
};
}  // namespace

std::span<const ProcedureEntry> integral_procedures() { return kRows; }

}  // namespace ko::calculus
