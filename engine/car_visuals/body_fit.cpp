/*
 * Stretches a car body piecewise along z, with the axles as the seams, and plainly along x and y,
 * then turns the normals to match.
 */
#include "engine/car_visuals/body_fit.h"

#include <cmath>
#include <string_view>

namespace torv {

void fit_body(scene::Model& model, const BodyFit& fit) {
    for (float v : {fit.length, fit.wheelbase, fit.width, fit.height, fit.wanted_length, fit.wanted_wheelbase,
                    fit.wanted_width, fit.wanted_height})
        if (!std::isfinite(v)) return;
    if (!(fit.wheelbase > 0 && fit.wanted_wheelbase > 0 && fit.width > 0 && fit.height > 0)) return;
    // Half the wheelbase, from millimetres to metres: 2,500 gives axles at z = ±1.25.
    const float a = fit.wheelbase * 0.0005f;
    const float e = fit.wanted_wheelbase * 0.0005f;
    const float s = e / a;
    const float present_overhang = fit.length - fit.wheelbase;
    const float wanted_overhang = fit.wanted_length - fit.wanted_wheelbase;
    const float g = present_overhang > 1 && wanted_overhang > 1 ? wanted_overhang / present_overhang : s;
    const float wx = fit.wanted_width / fit.width;
    const float wy = fit.wanted_height / fit.height;
    for (scene::Mesh& mesh : model.meshes) {
        if (std::string_view(mesh.name).starts_with("wheel_")) continue;
        for (scene::Vertex& v : mesh.vertices) {
            const float z = v.position[2];
            const bool between = std::fabs(z) <= a;
            v.position[0] *= wx;
            v.position[1] *= wy;
            // Both branches give e at the axle, so the body stays joined there. With a = 1.25, e =
            // 1.5 and g = 1.5, z = -1.45 becomes -(0.2 × 1.5 + 1.5) = -1.8.
            v.position[2] = between ? s * z : std::copysign((std::fabs(z) - a) * g + e, z);
            // Normals divide by the scale that positions multiply by, which keeps them square to
            // the stretched surface.
            float nx = v.normal[0] / wx, ny = v.normal[1] / wy, nz = v.normal[2] / (between ? s : g);
            const float length = std::sqrt(nx * nx + ny * ny + nz * nz);
            if (length > 0) {
                nx /= length;
                ny /= length;
                nz /= length;
            }
            v.normal = {nx, ny, nz};
        }
    }
    model.compute_bounds();
}

} // namespace torv
