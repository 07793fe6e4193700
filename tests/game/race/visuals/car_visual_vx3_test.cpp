// Car visuals of the earlier game's car model files, built without a GPU: recognition of both
// info marks, bodies and still wheels, shadow sources from the named nodes, an empty body,
// camera mounts, lamps, brakes from a brake parts file and brake parts that are not one.

#include "engine/base/bytes.h"
#include "engine/base/error.h"
#include "engine/car_visuals/brake_parts.h"
#include "game/race/visuals/car_visual.h"
#include "tests/support/car_model_files.h"
#include "tests/support/tex1_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace kelv::race {
namespace {

using test::Bytes;
using test::StripMesh;

const StripMesh kBody{{{-0.9f, 0.2f, -2.0f}, {0.9f, 0.2f, -2.0f}, {0.9f, 1.2f, 2.0f}}, {}};
const StripMesh kShadow{{{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}}, {}};

Bytes rim() { return test::vxtw_file(test::strip_model({{{{0, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {}}})); }

Bytes vx3_file(const Bytes& model, test::CarModelLayout* layout = nullptr, const Bytes& info = test::vxci_block({})) {
    return test::car_model_file(info, model, test::vxtr_block(0, 0, 8.0f), rim(), true, layout);
}

Bytes cif0(Bytes file, const test::CarModelLayout& layout) {
    std::memcpy(file.data() + layout.info, "CIF0", 4);
    return file;
}

std::unique_ptr<CarVisual> build(const Bytes& file, const CarVisual::Options& options = {}) {
    return CarVisual::make_unuploaded(nullptr, file, {}, CarSpec{}, options, "V");
}

TEST(CarVisualVx3, RecognisesBothInfoMarks) {
    test::CarModelLayout layout;
    const Bytes file = vx3_file(test::node_model({{kBody}}), &layout);
    EXPECT_TRUE(CarVisual::is_vx3_car(file));
    EXPECT_TRUE(CarVisual::is_vx3_car(cif0(file, layout)));
    Bytes other = file;
    std::memcpy(other.data() + layout.info, "CIF1", 4);
    EXPECT_FALSE(CarVisual::is_vx3_car(other));
    EXPECT_FALSE(CarVisual::is_vx3_car(Bytes(63, 0)));
    Bytes past = file;
    past[4] = 0xFF;
    past[5] = 0xFF;
    EXPECT_FALSE(CarVisual::is_vx3_car(past));
}

TEST(CarVisualVx3, ACif0FileBuildsLikeAVxciOneAndStaysUnchanged) {
    test::CarModelLayout layout;
    const Bytes vxci = vx3_file(test::node_model({{kBody}, {kShadow}}), &layout);
    const Bytes marked = cif0(vxci, layout);
    const Bytes before = marked;
    const auto a = build(vxci);
    const auto b = build(marked);
    EXPECT_EQ(marked, before);
    ASSERT_TRUE(a->vx3);
    ASSERT_TRUE(b->vx3);
    EXPECT_EQ(a->box, b->box);
    EXPECT_EQ(a->levels, b->levels);
    ASSERT_EQ(a->pending.size(), b->pending.size());
    for (std::size_t i = 0; i < a->pending.size(); ++i) {
        EXPECT_EQ(a->pending[i].second.name, b->pending[i].second.name);
        EXPECT_EQ(a->pending[i].second.meshes.size(), b->pending[i].second.meshes.size());
    }
}

TEST(CarVisualVx3, BodiesWheelsAndShadowSources) {
    const auto car = build(vx3_file(test::node_model({{kBody}, {kShadow}})));
    // Four still wheels, then the two bodies.
    ASSERT_EQ(car->pending.size(), 6u);
    for (std::size_t w = 0; w < 4; ++w) {
        EXPECT_EQ(car->pending[w].first, &car->wheels[w][0]);
        EXPECT_EQ(car->pending[w].second.name, "V/wheel");
    }
    EXPECT_EQ(car->pending[4].first, &car->bodies[0]);
    EXPECT_EQ(car->pending[5].first, &car->bodies[1]);
    for (std::size_t k = 4; k < 6; ++k)
        for (const auto& m : car->pending[k].second.meshes) {
            EXPECT_EQ(m.name.rfind("node", 0), std::string::npos) << m.name;
            EXPECT_EQ(m.name.find("wheel_"), std::string::npos) << m.name;
        }
    ASSERT_EQ(car->shadow_sources[0].meshes.size(), 1u);
    EXPECT_EQ(car->shadow_sources[0].meshes[0].name, "node1");
    EXPECT_EQ(car->shadow_sources[0].name, "V");
    EXPECT_TRUE(car->shadow_sources[1].meshes.empty());
    EXPECT_TRUE(car->shadow_sources[2].meshes.empty());
    EXPECT_FLOAT_EQ(car->box[0], -0.9f);
    EXPECT_FLOAT_EQ(car->box[5], 2.0f);
    EXPECT_EQ(car->levels, 1);
    // In the wheel's frame, in rim radii from the outer face, each wheel's rim is the rim
    // file's own shape again (the sidewall leaves the rim at exactly the rim radius).
    for (std::size_t w = 0; w < 4; ++w) {
        const auto& meshes = car->pending[w].second.meshes;
        const auto has = [&](float x, float y, float z) {
            for (const auto& m : meshes)
                for (const auto& v : m.vertices)
                    if (std::fabs(v.position[0] - x) < 1e-4f && std::fabs(v.position[1] - y) < 1e-4f &&
                        std::fabs(v.position[2] - z) < 1e-4f)
                        return true;
            return false;
        };
        EXPECT_TRUE(has(0, 0, 0)) << w;
        EXPECT_TRUE(has(0, 1, 0)) << w;
        EXPECT_TRUE(has(0, 0, 1)) << w;
        for (const auto& m : meshes) EXPECT_EQ(m.name.find("_band"), std::string::npos) << m.name;
    }
}

TEST(CarVisualVx3, ABodyWithNothingToDrawFails) {
    try {
        build(vx3_file(test::node_model({{}, {kShadow}})));
        FAIL() << "built";
    } catch (const torv::FormatError& e) {
        EXPECT_STREQ(e.what(), "The car's body has nothing to draw.");
    }
}

TEST(CarVisualVx3, BrakePartsThatAreNotABrakeFileGiveNoBrakes) {
    CarVisual::Options options;
    const Bytes junk(64, 7);
    options.brake_parts = junk;
    const auto car = build(vx3_file(test::node_model({{kBody}})), options);
    for (std::size_t w = 0; w < 4; ++w) {
        EXPECT_FALSE(car->brakes[w]);
        EXPECT_FALSE(car->brake_glows[w]);
    }
    EXPECT_EQ(car->pending.size(), 6u);
}

void put_word(Bytes& b, std::size_t at, std::uint32_t v) { torv::put_le32_at(b, at, v); }
void put_float(Bytes& b, std::size_t at, float v) { torv::put_le32_at(b, at, std::bit_cast<std::uint32_t>(v)); }

TEST(CarVisualVx3, CameraMountsFromTheInfoBlock) {
    test::CarInfoSpec spec;
    spec.size = 256;
    Bytes info = test::vxci_block(spec);
    put_word(info, 104, 3);
    put_word(info, 108, 112);
    for (std::size_t e = 0; e < 2; ++e)
        for (std::size_t k = 0; k < 7; ++k) put_float(info, 112 + 64 * e + 4 * k, static_cast<float>(10 * e + k + 1));
    put_word(info, 112 + 28, 5);
    const auto car = build(vx3_file(test::node_model({{kBody}}), nullptr, info));
    // The third entry's first 32 bytes run past the block.
    ASSERT_EQ(car->camera_mounts.size(), 2u);
    const CameraMount& m = car->camera_mounts[0];
    EXPECT_EQ(m.offset.x, 1.0f);
    EXPECT_EQ(m.offset.y, -2.0f);
    EXPECT_EQ(m.offset.z, -3.0f);
    EXPECT_EQ(m.pitch, 4.0f);
    EXPECT_EQ(m.yaw, 5.0f);
    EXPECT_EQ(m.roll, 6.0f);
    EXPECT_EQ(m.focal, 7.0f);
    EXPECT_EQ(m.flags, 5u);
    EXPECT_EQ(car->camera_mounts[1].offset.x, 11.0f);

    // 64 of the 1000 are looked at; four of those begin inside the 256-byte block.
    put_word(info, 104, 1000);
    put_word(info, 108, 0);
    EXPECT_EQ(build(vx3_file(test::node_model({{kBody}}), nullptr, info))->camera_mounts.size(), 4u);

    spec.size = 108;
    Bytes shorter = test::vxci_block(spec);
    EXPECT_TRUE(build(vx3_file(test::node_model({{kBody}}), nullptr, shorter))->camera_mounts.empty());
}

// The pending model of a slot, or null.
const torv::scene::Model* pending_of(const CarVisual& car, const CarVisual::Slot* slot) {
    for (const auto& [at, model] : car.pending)
        if (at == slot) return &model;
    return nullptr;
}

// Discs 0 (it glows) and 1, calipers 0 and 1, pictures 0-1 discs, 2-3 calipers, 4 the glow.
test::BrakeFileSpec brake_file() {
    test::BrakeFileSpec s;
    s.disc_base = 0;
    s.caliper_base = 2;
    s.glow = 4;
    s.discs = {1, 0};
    s.calipers = {{0.2f, 0.3f, 0.6f, 0.1f}, {0.1f, 0.1f, 0.5f, 0}};
    s.texture_set = test::plain_texture_set(5);
    return s;
}

TEST(CarVisualVx3, BrakesAndGlowsFromABrakePartsFileSitOnTheWheelsOuterFace) {
    test::CarInfoSpec info;
    // Stored numbers: caliper 2 and disc 1 are caliper 0 and disc 0 (the glowing one); the
    // rear's disc 2 is disc 1, which does not glow, and caliper 0 is none.
    info.front = {2, 1, 0.2f, 0.05f, 0};
    info.rear = {0, 2, 0.15f, 0.04f, 0};
    const Bytes file = test::car_model_file(test::vxci_block(info), test::node_model({{kBody}}),
                                            test::vxtr_block(0, 0, 6.5f), rim());
    const Bytes parts = test::vxbr_file(brake_file());
    CarVisual::Options options;
    options.brake_parts = parts;
    const auto car = build(file, options);
    const CarSpec& spec = car->spec();
    // Four still wheels, two bodies, four brakes and the two front glows.
    EXPECT_EQ(car->pending.size(), 12u);
    for (std::size_t w = 0; w < 4; ++w) {
        const bool front = w < 2;
        const bool right = (w & 1) != 0;
        const float half_width = 0.5f * (front ? spec.front_tyre_width : spec.rear_tyre_width);
        const float offset = front ? 0.05f : 0.04f;
        const float radius = front ? 0.2f : 0.15f;
        // The disc lies at the record's offset outward of the wheel's outer face.
        const float disc_x = right ? -offset - half_width : offset + half_width;
        const torv::scene::Model* brake = pending_of(*car, &car->brakes[w]);
        ASSERT_NE(brake, nullptr) << w;
        ASSERT_EQ(brake->meshes.size(), 1u) << w;
        const auto& mesh = brake->meshes[0];
        ASSERT_EQ(mesh.primitives.size(), front ? 2u : 1u) << w;
        ASSERT_GE(mesh.vertices.size(), 4u) << w;
        for (std::size_t k = 0; k < 4; ++k) {
            EXPECT_NEAR(mesh.vertices[k].position[0], disc_x, 1e-6f) << w;
            EXPECT_NEAR(std::fabs(mesh.vertices[k].position[1]), radius, 1e-6f) << w;
        }
        // The tyre block's exponent lights the brake.
        EXPECT_EQ(mesh.primitives[0].material.shininess, 6.5f) << w;
        const torv::scene::Model* glow = pending_of(*car, &car->brake_glows[w]);
        if (!front) {
            EXPECT_EQ(glow, nullptr) << w;
            continue;
        }
        ASSERT_NE(glow, nullptr) << w;
        ASSERT_EQ(glow->meshes.size(), 1u) << w;
        const float glow_x = right ? -(offset - 0.001f) - half_width : (offset - 0.001f) + half_width;
        for (const auto& v : glow->meshes[0].vertices) EXPECT_NEAR(v.position[0], glow_x, 1e-6f) << w;
    }
}

TEST(CarVisualVx3, BrokenBrakePartsOrRecordsGiveNoBrakes) {
    test::CarInfoSpec info;
    info.front = {2, 1, 0.2f, 0.05f, 0};
    info.rear = {2, 1, 0.2f, 0.05f, 0};
    const Bytes file = test::car_model_file(test::vxci_block(info), test::node_model({{kBody}}),
                                            test::vxtr_block(0, 0, 8.0f), rim());
    // Tables out of order: the caliper table before the disc table.
    Bytes disordered = test::vxbr_file(brake_file());
    put_word(disordered, 36, 39);
    // Cut inside the texture set.
    Bytes cut = test::vxbr_file(brake_file());
    cut.resize(cut.size() - 8);
    for (const Bytes* parts : {&disordered, &cut}) {
        CarVisual::Options options;
        options.brake_parts = *parts;
        const auto car = build(file, options);
        EXPECT_EQ(car->pending.size(), 6u) << parts->size();
        for (std::size_t w = 0; w < 4; ++w) {
            EXPECT_EQ(pending_of(*car, &car->brakes[w]), nullptr) << w;
            EXPECT_EQ(pending_of(*car, &car->brake_glows[w]), nullptr) << w;
        }
    }
    // Records without a usable disc: no brakes either, and no message.
    test::CarInfoSpec none;
    const Bytes plain = test::car_model_file(test::vxci_block(none), test::node_model({{kBody}}),
                                             test::vxtr_block(0, 0, 8.0f), rim());
    const Bytes parts = test::vxbr_file(brake_file());
    CarVisual::Options options;
    options.brake_parts = parts;
    EXPECT_EQ(build(plain, options)->pending.size(), 6u);
}

TEST(CarVisualVx3, LampsComeFromTheInfoBlock) {
    test::CarInfoSpec spec;
    spec.size = 256;
    Bytes info = test::vxci_block(spec);
    // One glowing lamp at 112, two halo lamps whose second runs past the block.
    put_word(info, 64, 1);
    put_word(info, 68, 112);
    put_word(info, 72, 2);
    put_word(info, 76, 112);
    put_float(info, 112 + 76, 0.5f);
    put_float(info, 112 + 80, 0.75f);
    put_float(info, 112 + 84, -2.0f);
    put_float(info, 112 + 88, 1.0f);
    put_word(info, 112 + 100, 3);
    const auto car = build(vx3_file(test::node_model({{kBody}}), nullptr, info));
    ASSERT_EQ(car->lamps.glow_lamps.size(), 1u);
    EXPECT_EQ(car->lamps.glow_lamps[0].position, (std::array<float, 3>{0.5f, 0.75f, -2.0f}));
    EXPECT_EQ(car->lamps.glow_lamps[0].tint[0], 1.0f);
    EXPECT_EQ(car->lamps.glow_lamps[0].facing_power, 3);
    EXPECT_EQ(car->lamps.halo_lamps.size(), 1u);
    EXPECT_TRUE(car->lamps.switched_lamps.empty());
    // The same car marked "CIF0" has the same lamps.
    test::CarModelLayout layout;
    const Bytes file = vx3_file(test::node_model({{kBody}}), &layout, info);
    EXPECT_EQ(build(cif0(file, layout))->lamps, car->lamps);
}

} // namespace
} // namespace kelv::race
