// Car visuals of the earlier game's car model files, built without a GPU: recognition of both
// info marks, bodies and still wheels, shadow sources from the named nodes, an empty body,
// camera mounts and brake parts that are not brake files.

#include "engine/base/error.h"
#include "game/race/car_visual.h"
#include "tests/support/car_model_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace kelv::race {
namespace {

using test::Bytes;
using test::StripMesh;

// The corners reach x = -0.9 and z = 2.0, which are the extremes the box checks below look for.
const StripMesh kBody{{{-0.9f, 0.2f, -2.0f}, {0.9f, 0.2f, -2.0f}, {0.9f, 1.2f, 2.0f}}, {}};
// This triangle reaches x = -1, farther out than kBody, so a box that wrongly took it in would
// show -1 instead of -0.9.
const StripMesh kShadow{{{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}}, {}};

// One triangle with corners at the centre, one unit up y and one unit along z. These are the three
// points that the wheel test searches for again in the finished wheels.
Bytes rim() { return test::vxtw_file(test::strip_model({{{{0, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {}}})); }

// When layout is given it receives the places of the file's blocks, which a test needs to patch
// the info mark afterwards.
Bytes vx3_file(const Bytes& model, test::CarModelLayout* layout = nullptr, const Bytes& info = test::vxci_block({})) {
    return test::car_model_file(info, model, test::vxtr_block(0, 0, 8.0f), rim(), true, layout);
}

// Takes the file by value, so the caller's bytes keep their own mark. Exactly four bytes are
// copied, leaving out the literal's terminating zero.
Bytes cif0(Bytes file, const test::CarModelLayout& layout) {
    std::memcpy(file.data() + layout.info, "CIF0", 4);
    return file;
}

// With no upload, the finished models stay in the visual's pending list, where the tests can read
// their names and vertices. The final "V" is the prefix of those names, as in "V/wheel".
std::unique_ptr<CarVisual> build(const Bytes& file, const CarVisual::Options& options = {}) {
    return CarVisual::make_unuploaded(nullptr, file, {}, CarSpec{}, options, "V");
}

TEST(CarVisualVx3, RecognisesBothInfoMarks) {
    test::CarModelLayout layout;
    const Bytes file = vx3_file(test::node_model({{kBody}}), &layout);
    EXPECT_TRUE(CarVisual::is_vx3_car(file));
    EXPECT_TRUE(CarVisual::is_vx3_car(cif0(file, layout)));
    Bytes other = file;
    // Only the last character differs from an accepted mark, so a comparison of the first three
    // bytes would wrongly pass.
    std::memcpy(other.data() + layout.info, "CIF1", 4);
    EXPECT_FALSE(CarVisual::is_vx3_car(other));
    EXPECT_FALSE(CarVisual::is_vx3_car(Bytes(63, 0)));
    Bytes past = file;
    // Only two header bytes change here and the rest of the file is the one accepted above, so
    // finding a good mark somewhere in the bytes is not enough.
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
    // The loop indexes both lists by the length of the first, so unequal lengths must end the test
    // here.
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
    // Each pending entry pairs the slot that a model is meant for with the model itself, so the
    // order is checked through the slot's address.
    for (std::size_t w = 0; w < 4; ++w) {
        EXPECT_EQ(car->pending[w].first, &car->wheels[w][0]);
        EXPECT_EQ(car->pending[w].second.name, "V/wheel");
    }
    EXPECT_EQ(car->pending[4].first, &car->bodies[0]);
    EXPECT_EQ(car->pending[5].first, &car->bodies[1]);
    for (std::size_t k = 4; k < 6; ++k)
        for (const auto& m : car->pending[k].second.meshes) {
            // Searching backwards from position 0 can match only at the start, which makes this a
            // prefix test. The next check looks for its text anywhere in the name.
            EXPECT_EQ(m.name.rfind("node", 0), std::string::npos) << m.name;
            EXPECT_EQ(m.name.find("wheel_"), std::string::npos) << m.name;
        }
    // Nodes are numbered from 0, so "node1" is kShadow, the second node given. It feeds the first
    // shadow source and the other two stay empty.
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
        // Searches all vertices because the rim's points share the wheel's meshes with other
        // geometry and have no fixed index. The tolerance absorbs rounding from the change of
        // frame.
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
        // The first node is empty and only the second has a triangle, so a shadow shape alone does
        // not count as something to draw.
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
    // Four wheels and two bodies, the same count as without brake parts: the unusable bytes
    // neither stop the build nor queue a model.
    EXPECT_EQ(car->pending.size(), 6u);
}

// Copies bytes, so the offset needs no alignment. Nothing checks the range, so the caller must
// keep at + 4 within the buffer.
void put_word(Bytes& b, std::size_t at, std::uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
void put_float(Bytes& b, std::size_t at, float v) { std::memcpy(b.data() + at, &v, 4); }

TEST(CarVisualVx3, CameraMountsFromTheInfoBlock) {
    test::CarInfoSpec spec;
    spec.size = 256;
    Bytes info = test::vxci_block(spec);
    // The word at 104 is the number of mounts and the word at 108 is where they begin, counted
    // from the start of the block.
    put_word(info, 104, 3);
    put_word(info, 108, 112);
    // Entries lie 64 bytes apart. Entry 0 holds 1 to 7 and entry 1 holds 11 to 17, so a wrong
    // stride or swapped fields would show. Entry 2 would begin at 240 and need bytes up to 272.
    for (std::size_t e = 0; e < 2; ++e)
        for (std::size_t k = 0; k < 7; ++k) put_float(info, 112 + 64 * e + 4 * k, static_cast<float>(10 * e + k + 1));
    put_word(info, 112 + 28, 5);
    const auto car = build(vx3_file(test::node_model({{kBody}}), nullptr, info));
    // The third entry's first 32 bytes run past the block.
    ASSERT_EQ(car->camera_mounts.size(), 2u);
    const CameraMount& m = car->camera_mounts[0];
    EXPECT_EQ(m.offset.x, 1.0f);
    // The y and z offsets change sign on the way in, so the stored 2 and 3 become -2 and -3, while
    // x keeps its sign.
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
    // With entries starting at 0, those at 0, 64, 128 and 192 fit, the last needing bytes up to
    // 224. The next would begin at 256, the block's end.
    put_word(info, 108, 0);
    EXPECT_EQ(build(vx3_file(test::node_model({{kBody}}), nullptr, info))->camera_mounts.size(), 4u);

    // A block of 108 bytes ends just where the word at 108 would begin, so it cannot say where its
    // mounts lie and the list must be empty.
    spec.size = 108;
    Bytes shorter = test::vxci_block(spec);
    EXPECT_TRUE(build(vx3_file(test::node_model({{kBody}}), nullptr, shorter))->camera_mounts.empty());
}

} // namespace
} // namespace kelv::race
