// Whole cars built from CAR4 files of sample model sets: body, paints, tyres and wheels.

#include "game/car/build_car.h"

#include "engine/gs/texture_pack.h"
#include "game/mdls/convert.h"
#include "tests/support/car_file_builder.h"
#include "tests/support/format_error.h"
#include "tests/support/mdls_builder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/texture_pack_mod.h"
#include "tests/support/vif_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace kelv::car {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }
Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Offsets by header slot; each part follows at a 16-byte boundary.
struct Parts {
    // Tests fill this by position, so the order of the fields matters: {set, set, set, {}, {}} is
    // a body, a wheel and a front tyre.
    Bytes body, wheel, front_tire, rear_tire, paint;
};
// Lays the parts out behind the 64-byte header and records where each begins. A body of 100 bytes
// starts at 64 and ends at 164; the wheel after it is padded up to 176.
Bytes car_of(const Parts& p) {
    std::string tail;
    std::map<int, std::uint32_t> offsets;
    const auto add = [&](int slot, const Bytes& part) {
        // An empty part gets no entry in offsets and takes no room, which is how a test leaves a
        // part out.
        if (part.empty()) return;
        while ((64 + tail.size()) % 16 != 0) tail.push_back('\0');
        offsets[slot] = static_cast<std::uint32_t>(64 + tail.size());
        tail += text(part);
    };
    add(2, p.body);
    add(4, p.wheel);
    add(7, p.front_tire);
    add(8, p.rear_tire);
    add(3, p.paint);
    return bytes_of(test::car_file(offsets, tail));
}

// Builds a model straight from its set, without a car around it, as the reference that build_car's
// meshes are compared with. wheel_lists changes one scene list setting, which the expected wheel
// meshes need.
torv::scene::Model model_of(const Bytes& set, std::int32_t model, bool wheel_lists = false) {
    mdls::Options o;
    o.model = model;
    if (wheel_lists) o.scene.lists[2] = 3;
    return mdls::build_model(set, o, "x");
}

// One model of one triangle with these positions.
Bytes triangle_set(const std::array<std::array<float, 3>, 3>& p) {
    // Colours and texture coordinates are filler here; the tests that use this set depend on the
    // positions alone.
    const std::array<std::array<std::uint8_t, 4>, 3> c{{{200, 100, 1, 255}, {1, 2, 3, 4}, {5, 6, 7, 8}}};
    const std::array<std::array<float, 2>, 3> uv{{{0, 0}, {1, 0}, {0, 1}}};
    test::VifWriter plain;
    plain.command(test::unpack_code(2, 0, 192, 1), Bytes{3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})
        .positions(p).uvs(uv).colours(c).strips(std::array<std::uint32_t, 1>{3});
    test::MdlsSet set;
    set.shape_table({set.shape(0, 1.0f, {{plain.packet(), 512, {}}})});
    set.materials({1.0f});
    set.models({{4, 0, 0}});
    return set.finish();
}

// All seven numbers differ, so a mix-up of axles, tracks, diameters or widths changes the placed
// vertices.
constexpr Wheels kWheels{2.5f, 1.5f, 1.6f, 0.6f, 0.7f, 0.2f, 0.3f};

// Each case takes one thing away from a complete setup: the option, the measurements, the
// wheelbase or the wheel model. The car must then have as many meshes as its body alone, with no
// tyres left without wheels. The missing rear tyre in full is not such a gap, since the front set
// serves both axles.
TEST(BuildCar, BodyAloneUnlessEverythingForWheelsIsThere) {
    const Bytes set = test::sample_model_set(0);
    const auto body = model_of(set, 0);
    ASSERT_FALSE(body.meshes.empty());
    const Parts full{set, set, set, {}, {}};
    Options off;
    off.wheels = false;
    Wheels no_base = kWheels;
    // A wheelbase of 0 counts as no measurement; without this rule both axles would sit at z = 0.
    no_base.wheelbase = 0;
    Parts no_wheel = full;
    no_wheel.wheel.clear();
    const std::vector<std::tuple<const char*, Parts, std::optional<Wheels>, Options>> cases = {
        {"wheels_off", full, kWheels, off},
        {"no_wheels", full, std::nullopt, Options{}},
        {"wheelbase_0", full, no_base, Options{}},
        {"wheel_0", no_wheel, kWheels, Options{}},
    };
    for (const auto& [label, parts, wheels, options] : cases) {
        const auto car = build_car(car_of(parts), {}, wheels, options, "car");
        EXPECT_EQ(car.name, "car") << label;
        EXPECT_EQ(car.meshes.size(), body.meshes.size()) << label;
    }
}

// Body, tyres and wheels each in their own grey: with a pack that holds an 8 x 8 picture for
// each, every texture of the car is the pack's; without one, the disc's 4 x 4.
TEST(BuildCar, BodyTyresAndWheelsTakeTheTexturePack) {
    // One grey per part gives each texture its own key in the pack, so a part that skipped the
    // pack would show up by its width.
    const std::uint32_t greys[] = {0x80606060u, 0x80303030u, 0x80a0a0a0u};
    const Parts parts{test::textured_box_model_set({-1, 0, -2}, {1, 1, 2}, test::grey_set(greys[0])),
                      test::textured_box_model_set({-0.5f, -1, -1}, {0.5f, 1, 1}, test::grey_set(greys[1]), 4),
                      test::textured_box_model_set({-0.5f, -1, -1}, {0.5f, 1, 1}, test::grey_set(greys[2])),
                      {},
                      {}};
    test::TempDir dir;
    // The pack is shared with the build through Options and outlives both passes, so its cache can
    // be measured after the loop.
    auto pack = std::make_shared<torv::texture_pack::Pack>();
    for (std::uint32_t grey : greys) {
        const auto path = dir / (torv::texture_pack::key_name(test::key_of_grey(grey)) + ".png");
        test::write_file(path, test::png_of(8, 0xffff0000u));
        pack->add_file(test::key_of_grey(grey), path.string(), "pics");
    }
    for (bool with : {true, false}) {
        Options options;
        if (with) options.texture_pack = pack;
        const auto car = build_car(car_of(parts), {}, kWheels, options, "car");
        std::vector<std::string> names;
        for (const auto& mesh : car.meshes) names.push_back(mesh.name);
        EXPECT_EQ(std::count(names.begin(), names.end(), "wheel"), 4) << with;
        EXPECT_EQ(std::count(names.begin(), names.end(), "tire"), 4) << with;
        // Without this check an empty texture list would let the loop below pass without testing a
        // thing.
        ASSERT_FALSE(car.textures.empty()) << with;
        for (const auto& texture : car.textures)
            EXPECT_EQ(texture.width, with ? 8u : 4u) << texture.name << " " << with;
    }
    // Every picture was asked for: the body's, the tyres' and the wheels'.
    EXPECT_EQ(pack->cached_bytes(), 3u * 4 * 8 * 8);
}

// Checks first the order of the meshes, then each tyre vertex against the placing formula worked
// out again here, and last the bounds of the whole car.
TEST(BuildCar, TyresAndWheelsInOrderPlacedAndMirrored) {
    const Bytes set = test::sample_model_set(0);
    const auto body = model_of(set, 0);
    const auto tire = model_of(set, 0);
    const auto car = build_car(car_of({set, set, set, {}, {}}), {}, kWheels, Options{}, "car");

    std::vector<std::string> expected_names;
    for (const auto& m : body.meshes) expected_names.push_back(m.name);
    std::vector<std::size_t> tire_starts;
    for (int k = 0; k < 2; ++k)
        for (int side = 0; side < 2; ++side) {
            // Remembers where each tyre begins, at index 2 * k + side: front 0 and 1, rear 2 and
            // 3. The placing loop below looks the tyres up by the same index.
            tire_starts.push_back(expected_names.size());
            for (std::size_t i = 0; i < tire.meshes.size(); ++i) expected_names.push_back("tire");
            // Each corner has its own wheel model, numbered 2 * k + side, while the four tyres
            // come from model 0.
            for (std::size_t i = 0; i < model_of(set, 2 * k + side, true).meshes.size(); ++i)
                expected_names.push_back("wheel");
        }
    std::vector<std::string> names;
    for (const auto& m : car.meshes) names.push_back(m.name);
    ASSERT_EQ(names, expected_names);

    // The tyre's own size: its width along x and its greatest distance from the x axis, around
    // which it turns. Both are needed to scale it to the measurements.
    float x_min = INFINITY, x_max = -INFINITY, r_max = 0;
    for (const auto& m : tire.meshes)
        for (const auto& v : m.vertices) {
            x_min = std::fmin(x_min, v.position[0]);
            x_max = std::fmax(x_max, v.position[0]);
            r_max = std::fmax(r_max, std::hypot(v.position[1], v.position[2]));
        }
    // Rear axle, with the front set serving it: the rear's own sizes.
    for (int k = 0; k < 2; ++k) {
        const float d = k == 0 ? kWheels.front_diameter : kWheels.rear_diameter;
        const float t = k == 0 ? kWheels.front_track : kWheels.rear_track;
        const float w = k == 0 ? kWheels.front_width : kWheels.rear_width;
        // For the front, h is 0.3 and s_r is 0.3 / r_max, so the outermost vertex ends up 0.3 from
        // the axle; s_x brings the width to 0.2 in the same way.
        const float h = 0.5f * d, s_r = h / r_max, s_x = w / (x_max - x_min);
        const float z_c = k == 0 ? 0.5f * kWheels.wheelbase : -0.5f * kWheels.wheelbase;
        for (int side = 0; side < 2; ++side) {
            const auto& placed = car.meshes[tire_starts[2 * k + side]].vertices;
            const auto& source = tire.meshes[0].vertices;
            ASSERT_EQ(placed.size(), source.size());
            for (std::size_t i = 0; i < source.size(); ++i) {
                const auto& s = source[i];
                const auto& p = placed[i];
                const float x_c = side == 0 ? -0.5f * t : 0.5f * t;
                const float sx = s_x * s.position[0], sz = s_r * s.position[2];
                // Side 1 flips x and z together, which is a half turn about the upright axis, so
                // the triangles keep their winding. The normals below flip the same two
                // components.
                EXPECT_EQ(p.position[0], side == 0 ? x_c + sx : x_c - sx);
                // The comparison is exact, so the sum has to be rounded once, as fma does. Adding
                // h raises the axle by the tyre's radius, which puts the lowest point of the tyre
                // at height 0.
                EXPECT_EQ(p.position[1], std::fma(s.position[1], s_r, h));
                EXPECT_EQ(p.position[2], side == 0 ? z_c + sz : z_c - sz);
                EXPECT_EQ(p.normal[0], side == 0 ? s.normal[0] : -s.normal[0]);
                EXPECT_EQ(p.normal[1], s.normal[1]);
                EXPECT_EQ(p.normal[2], side == 0 ? s.normal[2] : -s.normal[2]);
                EXPECT_EQ(p.uv, s.uv);
                EXPECT_EQ(p.color, s.color);
            }
        }
    }
    // Bounds computed afresh on a copy must match the stored ones; bounds taken before the wheels
    // were added would not.
    auto copy = car;
    copy.compute_bounds();
    EXPECT_EQ(car.bounds_min, copy.bounds_min);
    EXPECT_EQ(car.bounds_max, copy.bounds_max);
    EXPECT_LT(car.bounds_min[2], -1.0f);  // the rear wheels count
}

TEST(BuildCar, FlatTyreDropsItsAxleOnly) {
    const Bytes set = test::sample_model_set(0);
    // All three x values are 0.5, so the width is 0 and no scale along x can be worked out from
    // it.
    const Bytes flat = triangle_set({{{0.5f, 0, 0}, {0.5f, 1, 0}, {0.5f, 0, 1}}});
    const Bytes round = triangle_set({{{0, 0, 0}, {1, 1, 0}, {0, 0, 1}}});
    // The flat set still builds into a mesh, so the tyres missing below are dropped for their
    // width, not for want of geometry.
    ASSERT_EQ(model_of(flat, 0).meshes.size(), 1u);
    const std::size_t body = model_of(set, 0).meshes.size();
    const auto count = [](const torv::scene::Model& m, const char* name) {
        return std::count_if(m.meshes.begin(), m.meshes.end(), [&](const auto& mesh) { return mesh.name == name; });
    };
    const auto front_flat = build_car(car_of({set, set, flat, round, {}}), {}, kWheels, Options{}, "car");
    EXPECT_EQ(count(front_flat, "tire"), 2);
    // The first mesh after the body now belongs to the rear axle. Its first source vertex is at
    // the origin, so its z is exactly the axle's, -1.25.
    EXPECT_EQ(front_flat.meshes[body].vertices[0].position[2], -0.5f * kWheels.wheelbase);  // the rear's
    // With no rear set the flat front one serves both axles, so both go, and their wheels with
    // them.
    const auto both_flat = build_car(car_of({set, set, flat, {}, {}}), {}, kWheels, Options{}, "car");
    EXPECT_EQ(both_flat.meshes.size(), body);
}

TEST(BuildCar, InlinePaintOffsetReplacesTheArgument) {
    const Bytes set = test::sample_model_set(0);
    // A paint that breaks the body's magic: applied, the build fails.
    const Bytes breaking = bytes_of(test::paint_block({{{0, "XXXX"}}}));
    EXPECT_EQ(test::error_of([&] { build_car(car_of({set, {}, {}, {}, {}}), breaking, kWheels, Options{}, "car"); }),
              "not an MDLS model set");
    const Bytes not_a_block = bytes_of(std::string(40, 'q'));
    // The inline block is no paint block and paints nothing, yet it still displaces the breaking
    // argument, so the build succeeds.
    const auto car = build_car(car_of({set, {}, {}, {}, not_a_block}), breaking, kWheels, Options{}, "car");
    EXPECT_EQ(car.meshes.size(), model_of(set, 0).meshes.size());
    Options beyond;
    // The block holds one paint, number 0. Number 1 is past the end and patches nothing, so the
    // magic stays whole.
    beyond.paint = 1;
    EXPECT_NO_THROW(build_car(car_of({set, {}, {}, {}, {}}), breaking, kWheels, beyond, "car"));
}

// 63 bytes are one short of the header; the parser's error must reach the caller of build_car
// unchanged.
TEST(BuildCar, CarFileErrorsPass) {
    EXPECT_EQ(test::error_of([] { build_car(Bytes(63, 0), {}, kWheels, Options{}, "car"); }), "not a CAR4 car file");
}

} // namespace
} // namespace kelv::car
