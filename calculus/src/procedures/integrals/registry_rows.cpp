// Integrals, areas and volumes: the registry rows of this group.
#include "procedures/registry.h"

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
    {"arc_length", k_arc_length, nullptr, nullptr},
    {"area_between_curves", k_area_between_curves, nullptr, nullptr},
    {"area_enclosed_curves", k_area_enclosed_curves, nullptr, nullptr},
    {"average_value", k_average_value, nullptr, nullptr},
    {"centroid_region", k_centroid_region, nullptr, nullptr},
    {"definite_integral", k_definite_integral, nullptr, nullptr},
    {"disk_volume", k_disk_volume, nullptr, nullptr},
    {"improper_integral", k_improper_integral, nullptr, nullptr},
    {"line_integral_scalar", k_line_integral_scalar, nullptr, nullptr},
    {"line_integral_vector", k_line_integral_vector, nullptr, nullptr},
    {"parametric_arc_length", k_parametric_arc_length, nullptr, nullptr},
    {"parametric_slope", k_parametric_slope, nullptr, nullptr},
    {"polar_area", k_polar_area, nullptr, nullptr},
    {"shell_volume", k_shell_volume, nullptr, nullptr},
    {"surface_area_revolution", k_surface_area_revolution, nullptr, nullptr},
    {"washer_volume", k_washer_volume, nullptr, nullptr},
};
}  // namespace

std::span<const ProcedureEntry> integral_procedures() { return kRows; }

}  // namespace ko::calculus
