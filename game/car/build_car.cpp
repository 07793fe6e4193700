/*
 * Assembles one model from a car file: the body, painted if a paint block is available, followed
 * by a tyre and a wheel for each side of each axle. The tyre's own vertices are measured first,
 * and the scale that brings them to the requested diameter and width is applied to the wheel as
 * well. Every part is moved into car coordinates before it is appended to the result. Format
 * errors pass through as exceptions, so a caller gets either the finished model or none.
 */
#include "game/car/build_car.h"

#include "engine/course/course_mesh.h"
#include "game/car/car_file.h"
#include "game/mdls/convert.h"
#include "game/mdls/model_set.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace kelv::car {
namespace {

// Where one tyre and its wheel go: h is the height of the axle, s_r scales the radial directions y
// and z, s_x scales along the axle, and x_c and z_c are the centre.
struct Placement {
    float h = 0.0f, s_r = 0.0f, s_x = 0.0f, z_c = 0.0f, x_c = 0.0f;
    bool mirrored = false;
};

// Scales first, then moves, changing the vertices in place. Mirroring negates both x and z, which
// is a half turn about the vertical axis rather than a reflection, so triangle winding stays valid
// and the normals need only the same two signs flipped.
void place(torv::scene::Model& model, const Placement& p, const char* mesh_name) {
    for (auto& mesh : model.meshes) {
        mesh.name = mesh_name;
        for (auto& v : mesh.vertices) {
            const float x = v.position[0], y = v.position[1], z = v.position[2];
            const float sx = p.s_x * x, sz = p.s_r * z;
            // Kept apart so that no sum fuses with its product.
            v.position[0] = p.mirrored ? p.x_c - sx : p.x_c + sx;
            // std::fma rounds once, after the addition, while x and z round their product first;
            // swapping either form can change the last bit of a position.
            v.position[1] = std::fma(y, p.s_r, p.h);
            v.position[2] = p.mirrored ? p.z_c - sz : p.z_c + sz;
            if (p.mirrored) {
                v.normal[0] = -v.normal[0];
                v.normal[2] = -v.normal[2];
            }
        }
    }
}

} // namespace

torv::scene::Model build_car(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> paints,
                             const std::optional<Wheels>& wheels, const Options& options, const std::string& name) {
    const CarFile car = CarFile::parse(bytes);
    // The paint offset isn't checked by CarFile::parse, so it is bounded here before subspan. An
    // offset of zero or past the end leaves the caller's paints in use.
    if (car.paint != 0 && car.paint < bytes.size()) paints = bytes.subspan(car.paint);

    mdls::Options base;
    base.model = 0;
    base.lod = static_cast<std::int32_t>(options.lod);
    base.textures = options.textures;
    base.list = 0;
    base.texture_pack = options.texture_pack;

    // The span runs to the end of the file, not just to the end of the part. Offsets must be
    // non-zero ones that parse() has checked, since subspan does no checking of its own.
    const auto from = [&](std::uint32_t offset) { return bytes.subspan(offset); };
    torv::scene::Model result;
    // Without paints the body is built straight from the file's bytes, with no copy made.
    if (paint_count(paints) != 0) {
        const std::vector<std::uint8_t> body = apply_paint(from(car.body), paints, options.paint);
        result = mdls::build_model(body, base, name);
    } else {
        result = mdls::build_model(from(car.body), base, name);
    }
    result.name = name;

    const bool add_wheels = wheels.has_value() && options.wheels && wheels->wheelbase > 0.0f &&
                            wheels->front_diameter > 0.0f && wheels->front_width > 0.0f && car.wheel != 0;
    if (add_wheels) {
        const Wheels& w = *wheels;
        // Each set is converted once: the tyre model serves both axles when they share it,
        // and the wheel set is decoded once per wheel.
        std::uint32_t built_tire = 0;
        torv::scene::Model tire_model;
        std::vector<std::uint8_t> wheel_set;
        for (int k = 0; k < 2; ++k) {
            // The rear axle falls back to the front tyre when the file has none of its own.
            const std::uint32_t tire = k == 0 || car.rear_tire == 0 ? car.front_tire : car.rear_tire;
            // Skips the wheels of this axle too, because their scale comes from the tyre.
            if (tire == 0) continue;
            // built_tire starts at 0, which was ruled out just above, so the first tyre reached is
            // built.
            if (tire != built_tire) {
                tire_model = mdls::build_model(from(tire), base, "tire");
                built_tire = tire;
            }
            // Measures the tyre as modelled, with its axle along x through the origin: its extent
            // in x and its largest distance from that axis.
            float x_min = std::numeric_limits<float>::infinity();
            float x_max = -std::numeric_limits<float>::infinity();
            float r_max = 0.0f;
            for (const auto& mesh : tire_model.meshes)
                for (const auto& v : mesh.vertices) {
                    x_min = std::fmin(x_min, v.position[0]);
                    x_max = std::fmax(x_max, v.position[0]);
                    r_max = std::fmax(r_max, std::hypot(v.position[1], v.position[2]));
                }
            // A tyre without vertices leaves the radius at 0 and the extents infinite; skipping it
            // here keeps the divisions below from using them.
            if (!(r_max > 0.0f) || !(x_max > x_min)) continue;

            const float diameter = k == 0 ? w.front_diameter : w.rear_diameter;
            const float track = k == 0 ? w.front_track : w.rear_track;
            const float width = k == 0 ? w.front_width : w.rear_width;
            Placement p;
            // The axle sits one radius up, so the tyre's outermost point reaches down to y = 0. A
            // diameter of 0.64 with a modelled radius of 0.4 gives h = 0.32 and s_r = 0.8.
            p.h = 0.5f * diameter;
            p.s_r = p.h / r_max;
            p.s_x = width / (x_max - x_min);
            // The origin lies midway between the axles with the front at positive z: a wheelbase
            // of 2.6 puts them at 1.3 and -1.3.
            p.z_c = k == 0 ? 0.5f * w.wheelbase : -0.5f * w.wheelbase;
            for (int side = 0; side < 2; ++side) {
                p.x_c = side == 0 ? -0.5f * track : 0.5f * track;
                p.mirrored = side == 1;
                // place() overwrites vertices, so each side works on a copy and tire_model keeps
                // its modelled size for the next one.
                torv::scene::Model tire_copy = tire_model;
                place(tire_copy, p, "tire");
                torv::course::append_model(result, std::move(tire_copy));

                mdls::Options wheel_options = base;
                // Selects models 0 and 1 for the front axle's sides and 2 and 3 for the rear's.
                wheel_options.model = 2 * k + side;
                wheel_options.scene.lists[2] = 3;
                // Reusing the converted set is valid because the scene options are the same for
                // all wheels; the model number only enters at decoding. An option that differs per
                // wheel would need a conversion of its own.
                if (wheel_set.empty()) wheel_set = mdls::to_vxm1(from(car.wheel), nullptr, wheel_options.scene);
                torv::scene::Model wheel =
                    torv::vxm1::decode_vxm1(wheel_set, mdls::decoder_options(wheel_options), "wheel");
                place(wheel, p, "wheel");
                torv::course::append_model(result, std::move(wheel));
            }
        }
    }
    // Must follow the last append so that the bounds take in the tyres and wheels.
    result.compute_bounds();
    return result;
}

} // namespace kelv::car
