// A car visual built from real car files without a GPU: the deferred models in building order
// and named after the car, the readers' errors, wheels, shadow sources and lamps, and two cars
// built at once on two threads.

#include "engine/base/bytes.h"
#include "engine/base/error.h"
#include "engine/base/png.h"
#include "engine/car_visuals/body_fit.h"
#include "engine/car_visuals/glb.h"
#include "engine/gs/texture_pack.h"
#include "game/race/visuals/car_visual.h"
#include "tests/support/car_file_builder.h"
#include "tests/support/log_capture.h"
#include "tests/support/mdls_builder.h"
#include "tests/support/mdls_script_builder.h"

#include "tests/support/glb_files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vxm1_model_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <thread>

namespace kelv::race {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Every car here is built with a null context, so models are decoded and queued in pending but
// nothing reaches a GPU. Paint bytes, spec and options stay at their defaults; tests that need
// those call make_unuploaded directly.
std::unique_ptr<CarVisual> build(const Bytes& file, const std::string& name = "C") {
    return CarVisual::make_unuploaded(nullptr, file, {}, CarSpec{}, {}, name);
}

// Returns an empty string when the build succeeds, so comparing with a message also proves that
// something was thrown. Only FormatError is caught; an exception of another type leaves the helper
// and fails the test.
std::string message_of(const Bytes& file) {
    try {
        build(file);
    } catch (const torv::FormatError& e) {
        return e.what();
    }
    return "";
}

// A box 2 wide, 1 high and 4 long that stands on y = 0, for tests where the body only has to
// exist.
Bytes body() { return test::box_model_set({-1, 0, -2}, {1, 1, 2}); }

TEST(CarVisualBuild, ReadersErrorsPassThrough) {
    // 63 bytes is one less than 64, the offset at which the first block starts in the files these
    // tests build.
    Bytes short_file(63, 'x');
    EXPECT_EQ(message_of(short_file), "not a CAR4 car file");
    // The file itself is well formed and has a wheel set, so the reader gets past its header and
    // fails only on the absent body.
    test::CarParts no_body;
    no_body.wheel = body();
    EXPECT_EQ(message_of(test::car_of(no_body)), "CAR4: no body");
    test::CarParts empty;
    // The last argument is the number of models. With 0 the body set is present and readable but
    // holds nothing, which has to give a different message from an absent body.
    empty.body = test::box_model_set({0, 0, 0}, {1, 1, 1}, {1, 1, 1, 1}, 0);
    EXPECT_EQ(message_of(test::car_of(empty)), "The car's body has nothing to draw.");
}

TEST(CarVisualBuild, ModelsWaitInBuildingOrderNamedAfterTheCar) {
    auto car = build(test::box_car(), "Zed");
    EXPECT_EQ(car->uploaded(), 0u);
    ASSERT_GE(car->pending.size(), 10u);
    // parts() is the total to build. It equals the queue's length only while nothing has been
    // uploaded, which is why it is compared before the upload loop below.
    ASSERT_EQ(car->parts(), car->pending.size());
    // Both bands first, then the wheels (still, turning) in wheel order.
    EXPECT_EQ(car->pending[0].first, &car->bodies[0]);
    EXPECT_EQ(car->pending[1].first, &car->bodies[1]);
    EXPECT_EQ(car->pending[0].second.name, "Zed");
    // The entries point at slots inside the car, so comparing addresses shows where each model
    // will land. The pointers are good only while the car lives.
    std::vector<const CarVisual::Slot*> wheel_slots;
    for (const auto& [slot, model] : car->pending)
        if (model.name == "Zed/wheel") wheel_slots.push_back(slot);
    ASSERT_EQ(wheel_slots.size(), 8u);
    // Two slots per wheel: k / 2 picks the wheel and k % 2 the still or turning model. For k = 5
    // that is wheels[2][1], the turning model of the third wheel.
    for (std::size_t k = 0; k < 8; ++k) EXPECT_EQ(wheel_slots[k], &car->wheels[k / 2][k % 2]);
    // rfind with start position 0 can match only at the beginning, so this is a prefix test and
    // yields npos for a name that has "Zed" further in.
    for (const auto& [slot, model] : car->pending) EXPECT_EQ(model.name.rfind("Zed", 0), 0u) << model.name;
    // The box holds the three minima, then the three maxima, in x, y, z order. Later tests rely on
    // this when they read box[4] as the top and box[5] as the far z end.
    EXPECT_EQ(car->box, (std::array<float, 6>{-1, 0, -2.2f, 1, 1.2f, 2.2f}));
    EXPECT_EQ(car->levels, 1);
    EXPECT_EQ(car->select_count, 0);
    EXPECT_FALSE(car->wheels_in_body);

    const std::size_t n = car->pending.size();
    // upload_one returns whether more is waiting, not whether it did something. With n entries the
    // first n - 1 calls return true and the last one uploads and returns false, so the loop counts
    // n - 1.
    std::size_t calls = 0;
    while (car->upload_one()) ++calls;
    EXPECT_EQ(calls + 1, n);
    EXPECT_TRUE(car->pending.empty());
    EXPECT_EQ(car->uploaded(), n);
    // Calling again on an empty queue is allowed: it returns false and leaves the uploaded count
    // as it was.
    EXPECT_FALSE(car->upload_one());
    EXPECT_EQ(car->uploaded(), n);
}

TEST(CarVisualBuild, TwoCarsOnTwoThreadsKeepApart) {
    std::unique_ptr<CarVisual> a, b;
    const Bytes file = test::box_car();
    // Both lambdas capture by reference. The file is only read, and each thread writes its own
    // pointer, so the two builds share no mutable data in this test. A build that throws here
    // would end the whole process, since nothing in the thread catches it.
    std::thread one([&] { a = build(file, "A"); });
    std::thread two([&] { b = build(file, "B"); });
    // Both joins come before the first assertion. An ASSERT that returned with a thread still
    // joinable would call std::terminate, and reading a or b earlier would be a race.
    one.join();
    two.join();
    ASSERT_EQ(a->pending.size(), b->pending.size());
    for (std::size_t k = 0; k < a->pending.size(); ++k) {
        EXPECT_EQ(a->pending[k].second.name[0], 'A');
        EXPECT_EQ(b->pending[k].second.name[0], 'B');
        // Equal slot addresses would mean that both queues fill the same car.
        EXPECT_NE(a->pending[k].first, b->pending[k].first);
    }
}

TEST(CarVisualBuild, ShadowSourcesAreModelsOneToThree) {
    // models is how many models the body set holds, sources how many shadow sources should result.
    // Model 0 is the body itself, so 2 models give 1 source, and 5 give 3 because model 4 is
    // ignored.
    struct Case {
        int models;
        int sources;
    };
    for (const Case c : {Case{1, 0}, Case{2, 1}, Case{5, 3}}) {
        test::CarParts parts;
        parts.body = test::box_model_set({-1, 0, -2}, {1, 1, 2}, {9, 9, 9, 9}, c.models);
        auto car = build(test::car_of(parts));
        for (int k = 0; k < 3; ++k) {
            // Compares two booleans, so it checks both the filled sources and the empty ones. With
            // 2 models, source 0 must have meshes and sources 1 and 2 must have none.
            EXPECT_EQ(!car->shadow_sources[static_cast<std::size_t>(k)].meshes.empty(), k < c.sources)
                << c.models << " models, source " << k;
        }
        // Shadow sources stay in the car as plain models and are not queued for upload, so no
        // pending entry may carry such a name.
        for (const auto& [slot, model] : car->pending) EXPECT_EQ(model.name.find("/shadow"), std::string::npos);
    }
}

TEST(CarVisualBuild, AWheelSetGivesAtMostFourWheels) {
    // models is the count in the wheel set, wheels the number of wheels expected from it: 6 is cut
    // to 4, while 2 stays 2 and is not padded.
    struct Case {
        int models;
        int wheels;
    };
    for (const Case c : {Case{6, 4}, Case{2, 2}}) {
        test::CarParts parts;
        parts.body = body();
        parts.wheel = test::box_model_set({-0.5f, -1, -1}, {0.5f, 1, 1}, {3, 3, 3, 3}, c.models);
        auto car = build(test::car_of(parts));
        car->upload();
        int built = 0;
        for (const auto& wheel : car->wheels)
            for (const auto& slot : wheel) built += slot ? 1 : 0;
        // Without a context the slots stay empty: count the pending entries that named them.
        EXPECT_EQ(built, 0);
        // A fresh car is needed because upload() above has already emptied the first one's queue.
        auto again = build(test::car_of(parts));
        int queued = 0;
        for (const auto& [slot, model] : again->pending)
            for (std::size_t w = 0; w < 4; ++w)
                for (std::size_t t = 0; t < 2; ++t)
                    if (slot == &again->wheels[w][t]) {
                        // The slots must be filled from wheel 0 upwards: with 2 wheel models, an
                        // entry for wheels[2] or wheels[3] is an error even if the total is right.
                        EXPECT_LT(static_cast<int>(w), c.wheels);
                        ++queued;
                    }
        // Each wheel queues a still and a turning model, so 6 wheel models give 8 entries and 2
        // give 4.
        EXPECT_EQ(queued, 2 * c.wheels) << c.models << " wheel models";
    }
}

// Writes a little-endian word at a byte offset of a buffer that must already be large enough.
// Offsets into parts.info count from the block, while offsets stored as values count from the
// start of the file, hence the added 64.
void put32(Bytes& b, std::size_t at, std::uint32_t v) { torv::put_le32_at(b, at, v); }

TEST(CarVisualBuild, LampListsReadAtMost32AndStopAtTheFile) {
    // The info block comes first, at 64; its lamp entries right after its 48 bytes.
    test::CarParts parts;
    parts.body = body();
    // 48 bytes of header and 40 entries of 112 bytes make 4528 bytes, zeroed so that only the
    // fields set below have content.
    parts.info.assign(48 + 40 * 112, 0);
    // List 0 has its count at 24 and its file offset at 28; list 1 follows with the same pair at
    // 32 and 36.
    put32(parts.info, 24, 40);
    put32(parts.info, 28, 64 + 48);
    put32(parts.info, 32, 5);                   // list 1: five entries from the last two whole ones
    put32(parts.info, 36, 64 + 48 + 38 * 112);
    // Entry n begins at 48 + n * 112 in the block, so for the last one, n = 39, the word is
    // written at 4416 + 96 = 4512.
    for (std::size_t n = 0; n < 40; ++n) put32(parts.info, 48 + n * 112 + 96, 7);
    Bytes file = test::car_of(parts);
    // The body follows the info block: lay list 1's tail past the end of the file instead.
    auto car = build(file);
    // The count says 40 and all 40 entries are in the file, so the 32 comes from the reader's
    // limit and not from running out of data. The powers and flashers have to match the lamps in
    // number.
    EXPECT_EQ(car->lamps.glow_lamps.size(), 32u);
    EXPECT_EQ(car->lamp_powers[0].size(), 32u);
    EXPECT_EQ(car->flashers.size(), 32u);
    // Entries 38 and 39 are whole lamps; the other three are read from the bytes after the info
    // block. A list is bounded by the end of the file, not by its block.
    EXPECT_EQ(car->lamps.halo_lamps.size(), 5u);

    // Patches the finished file, since its size is known only now. The list starts 2 * 112 + 50 =
    // 274 bytes before the end: two entries take 224 bytes and the 50 left are too few for a
    // third, so 2 of the claimed 5 are read.
    put32(file, 64 + 36, static_cast<std::uint32_t>(file.size() - 2 * 112 - 50));
    car = build(file);
    EXPECT_EQ(car->lamps.halo_lamps.size(), 2u);
}

TEST(CarVisualBuild, LevelsFollowTheBodysSwitch) {
    // program is the body's drawing program; the other fields are what the car should derive from
    // it. A body without a switch has select_count 0, one level and a lod_size of 0.
    struct Case {
        const char* name;
        std::vector<std::uint8_t> program;
        std::int32_t select_count, levels;
        float lod_size;
    };
    // Command 89 with the byte 46 reads register 46: two levels of the body's own.
    const Case cases[] = {{"no switch", {4, 0, 0}, 0, 1, 0},
                          {"two branches", test::level_switch_program(2), 2, 2, 10},
                          {"five branches", test::level_switch_program(5), 5, 3, 10},
                          {"reads 46", test::level_switch_program(5, {89, 46}), 5, 2, 10}};
    for (const Case& c : cases) {
        test::CarParts parts;
        parts.body = test::box_model_set({-1, 0, -2}, {1, 1, 2}, {9, 9, 9, 9}, 1, c.program);
        auto car = build(test::car_of(parts));
        EXPECT_EQ(car->select_count, c.select_count) << c.name;
        // select_count keeps the number of branches, but levels is limited: five branches give 3
        // levels, or 2 when the switch reads register 46.
        EXPECT_EQ(car->levels, c.levels) << c.name;
        EXPECT_EQ(car->lod_size, c.lod_size) << c.name;
        // The flag is expected exactly when the program starts with command 89, so the expected
        // value is taken from the first byte rather than from another column.
        EXPECT_EQ(car->wheels_in_body, c.program[0] == 89) << c.name;
        // Every level draws the same box: all present.
        for (std::int32_t i = 0; i < c.levels; ++i) EXPECT_TRUE(car->present[static_cast<std::size_t>(i)]) << c.name;
        // present has four entries, and those from levels up to 3 must stay false. With 2 levels,
        // entries 0 and 1 are true and 2 and 3 false.
        for (std::int32_t i = c.levels; i < 4; ++i) EXPECT_FALSE(car->present[static_cast<std::size_t>(i)]) << c.name;
    }
}

// Stores the float's bit pattern through put32, so the bytes are little-endian on any host.
void putf(Bytes& b, std::size_t at, float f) { put32(b, at, std::bit_cast<std::uint32_t>(f)); }

TEST(CarVisualBuild, AFitMovesBodyLampsAndMountsByOneMapping) {
    // Info at 64: lamp list 0 (one entry at 64 + 80) and one camera mount (at 64 + 192).
    test::CarParts parts;
    // Two models: model 0 is the body and model 1 becomes shadow source 0, which is checked at the
    // end.
    parts.body = test::box_model_set({-1, 0, -2}, {1, 1, 2}, {9, 9, 9, 9}, 2);
    // 80 bytes of header, 112 for the lamp and 32 for the mount. In the block the lamp is at 80
    // and the mount at 192; in the file both are 64 further on.
    parts.info.assign(80 + 112 + 32, 0);
    put32(parts.info, 24, 1);
    put32(parts.info, 28, 64 + 80);
    putf(parts.info, 80 + 48, 0.3f); // halo point
    putf(parts.info, 80 + 52, 0.4f);
    putf(parts.info, 80 + 56, -1.9f);
    putf(parts.info, 80 + 72, 0.1f); // position
    putf(parts.info, 80 + 76, 0.2f);
    putf(parts.info, 80 + 80, 1.8f);
    // The camera mounts have their own count at 64 and file offset at 68, apart from the lamp
    // lists.
    put32(parts.info, 64, 1);
    put32(parts.info, 68, 64 + 192);
    putf(parts.info, 192, 0.5f);
    putf(parts.info, 196, -0.25f); // read as 0.25
    putf(parts.info, 200, -1.5f);  // read as 1.5
    put32(parts.info, 220, 1);
    auto body = std::make_shared<CarBody>();
    // This body carries only a fit and no model, so the car file's own body is kept and moved.
    body->has_fit = true;
    body->fit = {4000, 2000, 2000, 1000, 6000, 4000, 2400, 1100};
    CarVisual::Options options;
    options.body = body;
    auto car = CarVisual::make_unuploaded(nullptr, test::car_of(parts), {}, CarSpec{}, options, "F");

    // Sends one point through fit_body as the single vertex of a model. The expected values thus
    // come from the real mapping: the test shows that the car applies it to each kind of data, not
    // that its numbers are right.
    const auto moved = [&](std::array<float, 3> p) {
        torv::scene::Model m;
        m.meshes.emplace_back();
        m.meshes[0].vertices.emplace_back();
        m.meshes[0].vertices[0].position = p;
        torv::fit_body(m, body->fit);
        return m.meshes[0].vertices[0].position;
    };
    ASSERT_EQ(car->lamps.glow_lamps.size(), 1u);
    EXPECT_EQ(car->lamps.glow_lamps[0].halo_point, moved({0.3f, 0.4f, -1.9f}));
    EXPECT_EQ(car->lamps.glow_lamps[0].position, moved({0.1f, 0.2f, 1.8f}));
    ASSERT_EQ(car->camera_mounts.size(), 1u);
    const auto& o = car->camera_mounts[0].offset;
    // The mapping applies to the mount after its signs were changed: the stored (0.5, -0.25, -1.5)
    // is first read as (0.5, 0.25, 1.5), then moved.
    EXPECT_EQ((std::array<float, 3>{o.x, o.y, o.z}), moved({0.5f, 0.25f, 1.5f}));
    // Guards the comparisons above: with a mapping that left this point in place they would also
    // hold if no fit had been applied.
    EXPECT_NE(o.z, 1.5f);
    // The body and the shadow source move the same way.
    EXPECT_EQ(car->box[5], moved({1, 1, 2})[2]);
    float far = 0;
    // Takes the largest z over the vertices, which for a box is its z = 2 face after the move.
    // Starting from 0 is fine because that face stays on the positive side.
    for (const auto& v : car->shadow_sources[0].meshes.at(0).vertices) far = std::max(far, v.position[2]);
    EXPECT_EQ(far, moved({1, 1, 2})[2]);
}

TEST(CarVisualBuild, WingBytesWithAndWithoutAWingBlock) {
    // Info at 64: a wing block offset at +80 (0 or 64 + 96), two lamps of list 0 at 64 + 320,
    // the second marked 0x2 (left out while wing bytes are given).
    const auto car_file = [](bool block) {
        test::CarParts parts;
        parts.body = body();
        // The wing block lies from 96 to 320 in the info block, so its last float, at 96 + 220,
        // ends exactly where the lamps begin.
        parts.info.assign(320 + 2 * 112, 0);
        if (block) {
            put32(parts.info, 80, 64 + 96);
            putf(parts.info, 96 + 208, 0.25f);
            putf(parts.info, 96 + 212, 0.5f);
            putf(parts.info, 96 + 216, 1.75f);
            putf(parts.info, 96 + 220, 3.0f);
        }
        put32(parts.info, 24, 2);
        put32(parts.info, 28, 64 + 320);
        // Sets the flag byte at 100 in the second lamp entry: 320 + 112 + 100 = 532. The first
        // lamp's flags stay zero.
        parts.info[320 + 112 + 100] = 0x2;
        return test::car_of(parts);
    };
    const Bytes wing = test::box_model_set({-0.8f, 1.1f, 1.8f}, {0.8f, 1.3f, 2.1f});
    CarVisual::Options options;
    options.wing = wing;
    auto none = CarVisual::make_unuploaded(nullptr, car_file(false), {}, CarSpec{}, options, "W");
    for (const auto& [slot, model] : none->pending) EXPECT_NE(slot, &none->wing);
    // The marked lamp is left out although no wing is drawn: what counts is that wing bytes were
    // given, not that the car has a place for them.
    EXPECT_EQ(none->lamps.glow_lamps.size(), 1u);
    EXPECT_EQ(none->wing_scale, 1.0f);

    auto fitted = CarVisual::make_unuploaded(nullptr, car_file(true), {}, CarSpec{}, options, "W");
    ASSERT_FALSE(fitted->pending.empty());
    // The wing is queued ahead of the bodies, so code that takes pending[0] for the body holds
    // only for cars built without one.
    EXPECT_EQ(fitted->pending[0].first, &fitted->wing);
    EXPECT_EQ(fitted->pending[0].second.name, "W/wing");
    EXPECT_EQ(fitted->wing_place, (std::array<float, 3>{0.25f, 0.5f, 1.75f}));
    // The stored 3.0 becomes a scale of 1.5. Without a wing block the scale stays at 1, as checked
    // above.
    EXPECT_EQ(fitted->wing_scale, 1.5f);
    EXPECT_EQ(fitted->wing_levels, 3); // the box draws at every level
    EXPECT_EQ(fitted->lamps.glow_lamps.size(), 1u);

    // Without wing bytes both lamps are read.
    EXPECT_EQ(build(car_file(true))->lamps.glow_lamps.size(), 2u);
}

// The float's four bytes, lowest first, as the text of a paint patch. For 1.25, whose bits are
// 0x3FA00000, they are 00 00 A0 3F.
std::string float_text(float f) {
    const auto bits = std::bit_cast<std::uint32_t>(f);
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[static_cast<std::size_t>(i)] = static_cast<char>(bits >> (8 * i));
    return out;
}

TEST(CarVisualBuild, PaintsPatchTheBodyAndAPaintPastTheLastUsesTheLast) {
    // The body's top is 1.25 m; each paint writes another height over the first vertex at the top.
    const Bytes set = test::box_model_set({-1, 0, -2}, {1, 1.25f, 2});
    const std::string text = float_text(1.25f);
    const Bytes top(text.begin(), text.end());
    // Finds the height by its bytes instead of assuming the set's layout. 1.25 differs from the
    // box's other coordinates and has an exact binary form, so the search hits a top vertex.
    const auto at = std::search(set.begin(), set.end(), top.begin(), top.end());
    ASSERT_NE(at, set.end());
    const auto target = static_cast<std::uint32_t>(at - set.begin());
    // Two paints with one patch each, both aimed at the same four bytes. Each height is above
    // 1.25, so raising a single vertex is enough to raise the top of the box.
    const std::string block = test::paint_block({{{target, float_text(1.5f)}}, {{target, float_text(1.75f)}}});
    const Bytes paints(block.begin(), block.end());
    const Bytes none_block = [] {
        const std::string b = test::paint_block({});
        return Bytes(b.begin(), b.end());
    }();
    test::CarParts parts;
    parts.body = set;
    const Bytes file = test::car_of(parts);
    // Builds a car with the given paint number and returns box[4], the top. This reads the patch's
    // effect from the finished body, so it also shows that patching happens before the box is
    // measured.
    const auto top_of = [&](const Bytes& car, const Bytes& paint, std::int32_t number) {
        CarVisual::Options options;
        options.paint = number;
        return CarVisual::make_unuploaded(nullptr, car, paint, CarSpec{}, options, "P")->box[4];
    };
    EXPECT_EQ(top_of(file, {}, 0), 1.25f);
    // With a block that holds no paints there is no last paint to fall back to, and the body stays
    // unpatched whatever number is asked for.
    EXPECT_EQ(top_of(file, none_block, 1), 1.25f);
    EXPECT_EQ(top_of(file, paints, 0), 1.5f);
    EXPECT_EQ(top_of(file, paints, 1), 1.75f);
    EXPECT_EQ(top_of(file, paints, 7), 1.75f);
    EXPECT_EQ(top_of(file, paints, -1), 1.75f); // compared unsigned
    // The car's own paint section replaces the paint file.
    parts.paint = paints;
    // The paint file passed here is the empty one, so 1.5 can only come from paint 0 of the
    // section in the car file.
    EXPECT_EQ(top_of(test::car_of(parts), none_block, 0), 1.5f);
}

TEST(CarVisualBuild, EachBrakeKeepsOnlyWhatItsRegisterSwitches) {
    // Command 6 on register 11 (the front left brake) with one branch to the draw at 8; the jump
    // after it ends that branch at 10. The same for register 12 (front right) from 10, its draw
    // at 18; the body's own draw at 20.
    test::CarParts parts;
    parts.body = test::box_model_set({-1, 0, -2}, {1, 1, 2}, {9, 9, 9, 9}, 1,
                                     {6, 11, 0, 1, 4, 0, 8, 3, 4, 0, 6, 12, 0, 1, 4, 0, 8, 3, 4, 0, 4, 0, 0});
    auto car = build(test::car_of(parts), "K");
    // The braces set the counters to zero; without them the increments below would start from
    // indeterminate values.
    std::array<int, 4> brakes{}, glows{};
    for (const auto& [slot, model] : car->pending)
        for (std::size_t w = 0; w < 4; ++w) {
            if (slot == &car->brakes[w]) {
                ++brakes[w];
                EXPECT_EQ(model.name, "K/brake");
                EXPECT_FALSE(model.meshes.empty());
            }
            if (slot == &car->brake_glows[w]) ++glows[w];
        }
    // Wheels 0 and 1 get one brake each. No command names a register for the other two, and for
    // them nothing is queued, not even an empty model.
    EXPECT_EQ(brakes, (std::array<int, 4>{1, 1, 0, 0}));
    EXPECT_EQ(glows, (std::array<int, 4>{0, 0, 0, 0}));
}

// A driver set of one part, the pelvis, with its skeleton's sizes.
Bytes figure_set(Bytes set) { return test::with_driver_sizes(test::with_symbols(std::move(set), {{"PELVIS", 0}})); }

// A car with an info block of cockpit kind `kind` and the two-seat flag, and its own driver
// set when given.
Bytes driven_car(std::uint8_t kind, bool two_seats, const Bytes& driver) {
    test::CarParts parts;
    parts.info = test::cockpit_info_block(kind, two_seats, test::sample_cockpit());
    parts.body = body();
    parts.driver = driver;
    return test::car_of(parts);
}

TEST(CarVisualDriver, KindsSeatsAndWhichSetDraws) {
    const Bytes driver = figure_set(test::box_model_set({-0.2f, 0.3f, -0.2f}, {0.2f, 1.0f, 0.2f}));
    const Bytes junk(64, 'j');
    // option_bytes is the driver set passed through the options, or null to leave that option
    // alone. It points at locals declared before the table, which outlive the loop.
    struct Case {
        const char* name;
        Bytes file;
        bool with_driver;
        const Bytes* option_bytes;
        std::size_t cockpits, figures;
        bool models, no_figures;
    };
    // The rows go from driver off, through the cockpit kinds, to the choice of set. The car's own
    // set wins, so junk in the options does no harm there; when the junk is the only set, the car
    // quietly gets neither cockpits nor figures. Kind 16 keeps its cockpit and models but has no
    // figures.
    const Case cases[] = {
        {"off", driven_car(32, true, driver), false, nullptr, 0, 0, false, false},
        {"kind 0", driven_car(0, true, driver), true, nullptr, 0, 0, false, false},
        {"kind 16", driven_car(16, false, driver), true, nullptr, 1, 0, true, true},
        {"kind 32, two seats", driven_car(32, true, driver), true, nullptr, 2, 2, true, false},
        {"own set beats the options'", driven_car(32, false, driver), true, &junk, 1, 1, true, false},
        {"options' set not a model set", driven_car(32, false, {}), true, &junk, 0, 0, false, false},
        {"options' set", driven_car(32, false, {}), true, &driver, 1, 1, true, false},
    };
    for (const Case& c : cases) {
        CarVisual::Options options;
        options.with_driver = c.with_driver;
        if (c.option_bytes) options.driver = *c.option_bytes;
        // Made before the car, so that it sees what the build logs, and inside the loop, so that
        // one case's lines are not counted for the next.
        test::LogCapture log;
        auto car = CarVisual::make_unuploaded(nullptr, c.file, {}, CarSpec{}, options, "D");
        EXPECT_EQ(car->cockpits.size(), c.cockpits) << c.name;
        EXPECT_EQ(car->drivers.size(), c.figures) << c.name;
        EXPECT_EQ(car->driver_models != nullptr, c.models) << c.name;
        EXPECT_EQ(car->no_figures, c.no_figures) << c.name;
        EXPECT_TRUE(log.starting("Car D: driver").empty()) << c.name;
        // The driver's model waits with the car's, after the bodies.
        if (c.models) {
            ASSERT_FALSE(car->pending.empty());
            EXPECT_EQ(car->pending.back().first, &car->driver_models->gpu_models().back()) << c.name;
        }
        // Uploading must also work for the driver's entries without a context and has to leave the
        // queue empty.
        car->upload();
        EXPECT_TRUE(car->pending.empty());
    }
}

TEST(CarVisualDriver, AFailingDriverIsLoggedAndKeepsTheCockpits) {
    // A driver set whose program jumps past its end does not convert.
    const Bytes broken = figure_set(test::box_model_set({0, 0, 0}, {1, 1, 1}, {1, 1, 1, 1}, 1, {9, 0x70, 0x70, 0}));
    CarVisual::Options options;
    options.with_driver = true;
    test::LogCapture log;
    auto car = CarVisual::make_unuploaded(nullptr, driven_car(32, true, broken), {}, CarSpec{}, options, "D");
    // Exactly one line: the failure is reported once for the car, not once for each of the two
    // seats.
    EXPECT_EQ(log.starting("Car D: driver: ").size(), 1u);
    // The cockpits come from the car file's info block, so they survive when the driver set does
    // not convert. The figures and the shared models are dropped together.
    EXPECT_EQ(car->cockpits.size(), 2u);
    EXPECT_TRUE(car->drivers.empty());
    EXPECT_EQ(car->driver_models, nullptr);
    for (const auto& [slot, model] : car->pending) EXPECT_EQ(model.name.rfind("D", 0), 0u);
    // The car without its driver must still be able to upload the rest of its queue.
    car->upload();
}

TEST(CarVisualDriver, CockpitsAreTheCarFilesDrivingPositions) {
    const Bytes driver = figure_set(test::box_model_set({-0.2f, 0.3f, -0.2f}, {0.2f, 1.0f, 0.2f}));
    CarVisual::Options options;
    options.with_driver = true;
    const test::CockpitFields fields = test::sample_cockpit();
    auto car = CarVisual::make_unuploaded(nullptr, driven_car(32, true, driver), {}, CarSpec{}, options, "D");
    ASSERT_EQ(car->cockpits.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(car->cockpits[i].position, static_cast<std::int32_t>(i));
        EXPECT_EQ(car->cockpits[i].kind, 32);
        // Compares raw bits with the block's fields, so the numbers must come through without
        // rounding and a zero with the wrong sign would be noticed.
        EXPECT_EQ(car->cockpits[i].lever.x.bits, fields.lever[0]);
        EXPECT_EQ(car->cockpits[i].seat.y.bits, fields.seat[1]);
    }
    // The second position mirrors the seat across the car (its alternate seat is zero).
    EXPECT_EQ(car->cockpits[0].seat.x.bits, fields.seat[0]);
    // The exclusive or flips only the sign bit, so the seat's x is negated and its size stays the
    // same, bit for bit.
    EXPECT_EQ(car->cockpits[1].seat.x.bits, fields.seat[0] ^ 0x80000000u);
    car->upload();

    // An info block that names no parts block: the driver is logged as missing.
    test::CarParts parts;
    parts.info = test::cockpit_info_block(32, true, fields);
    // Clears the low two bytes of the offset at +80, the field that leads to the parts block. The
    // driver set itself remains valid, so the error can only come from the info block.
    parts.info[80] = parts.info[81] = 0;
    parts.body = body();
    parts.driver = driver;
    test::LogCapture log;
    auto short_info = CarVisual::make_unuploaded(nullptr, test::car_of(parts), {}, CarSpec{}, options, "S");
    EXPECT_EQ(log.starting("Car S: driver: car file without a parts block").size(), 1u);
    // Unlike a set that fails to convert, an absent parts block takes the cockpits away too, since
    // their positions cannot be read without it.
    EXPECT_TRUE(short_info->cockpits.empty());
    EXPECT_EQ(short_info->driver_models, nullptr);
    EXPECT_TRUE(short_info->drivers.empty());
    short_info->upload();
}

// A box body whose program is `program` and whose script only returns.
Bytes scripted_car(const std::vector<std::uint8_t>& program) {
    test::CarParts parts;
    // The script matters although it only returns: a body without script code gets no moving data,
    // as the last check of the weight register test shows.
    parts.body = test::box_model_set({-1, 0, -2}, {1, 1, 2}, {9, 9, 9, 9}, 1, program,
                                     test::ScriptCode().ret().bytes, 128);
    return test::car_of(parts);
}

TEST(CarVisualMoving, APartPlacedByARegisterGetsAModelPerBand) {
    // Shape 0 drawn still, then command 69 (a translation from register 5) and shape 0 again.
    auto car = build(scripted_car({4, 0, 69, 5, 0, 4, 0, 0}), "M");
    ASSERT_NE(car->moving, nullptr);
    // Register 5 places a part, so it is kept with that part and is not listed among the weight
    // registers.
    EXPECT_TRUE(car->moving->registers.empty());
    ASSERT_EQ(car->moving->parts.size(), 1u);
    const auto& part = car->moving->parts[0];
    EXPECT_EQ(part.kind, 'E');
    EXPECT_EQ(part.register_number, 5);
    EXPECT_EQ(car->moving->part_matrices.size(), 1u);
    std::vector<const CarVisual::Slot*> order;
    for (const auto& [slot, model] : car->pending) order.push_back(slot);
    ASSERT_GE(order.size(), 4u);
    // Band 0: the part, then the body; band 1 the same.
    EXPECT_EQ(order[0], &part.models[0]);
    EXPECT_EQ(order[1], &car->bodies[0]);
    EXPECT_EQ(order[2], &part.models[1]);
    EXPECT_EQ(order[3], &car->bodies[1]);
}

TEST(CarVisualMoving, ManyWeightRegistersMoveAndOnlyAHostileCountMakesNone) {
    // Writes command 76 once per register, the number as two bytes with the low one first: r = 300
    // becomes 44, 1. Numbers must fit in 16 bits, or they would wrap and repeat. The final bytes
    // draw shape 0, so the body is not empty.
    const auto program = [](int registers) {
        std::vector<std::uint8_t> p;
        for (int r = 0; r < registers; ++r)
            p.insert(p.end(), {76, static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(r >> 8)});
        p.insert(p.end(), {4, 0, 0});
        return p;
    };
    auto many = build(scripted_car(program(65)));
    ASSERT_NE(many->moving, nullptr);
    EXPECT_EQ(many->moving->registers.size(), 65u);
    // Weight registers change the shape in place and split off no separate parts.
    EXPECT_TRUE(many->moving->parts.empty());
    auto at_bound = build(scripted_car(program(static_cast<int>(CarVisual::kMaxMoving))));
    ASSERT_NE(at_bound->moving, nullptr);
    EXPECT_EQ(at_bound->moving->registers.size(), CarVisual::kMaxMoving);
    // The limit is inclusive, and one register more gives no moving data at all rather than a list
    // cut to the limit. The car itself is still built.
    EXPECT_EQ(build(scripted_car(program(static_cast<int>(CarVisual::kMaxMoving) + 1)))->moving, nullptr);
    // Without script code there is nothing to move.
    test::CarParts parts;
    // The same kind of program, with three registers and no script arguments, so only the absent
    // script can explain the null.
    parts.body = test::box_model_set({-1, 0, -2}, {1, 1, 2}, {9, 9, 9, 9}, 1, program(3));
    EXPECT_EQ(build(test::car_of(parts))->moving, nullptr);
}

// A glTF body of one triangle replaces the disc's body.
TEST(CarVisualBuild, AnOwnGltfBodyIsLoaded) {
    // Without python3 the test ends here, before write_glb is called.
    if (!test::require_program("python3")) return;
    auto body = std::make_shared<CarBody>();
    // Block 0 holds the corners (0,0,0), (3,0,0) and (0,5,0) as floats, block 1 the three indices
    // as 16-bit numbers; each bufferView number picks the block of that position.
    body->model = std::make_shared<const std::vector<std::uint8_t>>(test::write_glb(
        R"({"gltf":{"asset":{"version":"2.0"},"accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"},)"
        R"({"bufferView":1,"componentType":5123,"count":3,"type":"SCALAR"}],"meshes":[{"primitives":[{"attributes":)"
        R"({"POSITION":0},"indices":1}]}],"nodes":[{"mesh":0}]},"blocks":[{"f32":[0,0,0, 3,0,0, 0,5,0]},{"u16":[0,1,2]}]})"));
    body->path = "mods/x/body.glb";
    CarVisual::Options options;
    options.body = body;
    test::LogCapture log;
    auto car = CarVisual::make_unuploaded(nullptr, test::box_car(), {}, CarSpec{}, options, "Own");
    // Expects no fallback message. Falling back would still give a complete car, so without this
    // check only the sizes below would reveal it.
    EXPECT_EQ(log.count("Car Own: its body of its own (mods/x/body.glb): not a binary glTF (.glb) file; "
                        "the model's is drawn"),
              0u);
    ASSERT_FALSE(car->pending.empty());
    // The triangle in the car's axes (x turned), lowered by the ride height, gives the box.
    EXPECT_EQ(car->box[0], -3.0f);
    // Compares the height, not the top: the ride height lowers both ends by the same amount and
    // cancels out, leaving 5 - 0. The subtraction can round, hence the float comparison.
    EXPECT_FLOAT_EQ(car->box[4] - car->box[1], 5.0f);
    std::size_t vertices = 0;
    for (const auto& mesh : car->pending[0].second.meshes) vertices += mesh.vertices.size();
    // Exactly the triangle's vertices: the disc's body must be replaced, not drawn along with it.
    EXPECT_EQ(vertices, 3u);
}

TEST(CarVisualBuild, AnOwnBodyThatFailsIsLoggedAndTheDiscBodyDrawn) {
    auto body = std::make_shared<CarBody>();
    // Four bytes that are no binary glTF, so loading fails at once and python3 is not needed.
    body->model = std::make_shared<const std::vector<std::uint8_t>>(Bytes{'n', 'o', 'p', 'e'});
    body->path = "mods/x/body.glb";
    CarVisual::Options options;
    options.body = body;
    test::LogCapture log;
    auto car = CarVisual::make_unuploaded(nullptr, test::box_car(), {}, CarSpec{}, options, "Own");
    EXPECT_EQ(log.count("Car Own: its body of its own (mods/x/body.glb): not a binary glTF (.glb) file; "
                                   "the model's is drawn"),
              1u);
    ASSERT_FALSE(car->pending.empty());
    EXPECT_EQ(car->pending[0].second.name, "Own");
    // 1.2 is the top of the plain box car, so the box is measured on the disc body that is drawn
    // in the end.
    EXPECT_EQ(car->box[4], 1.2f);
}

// ---- The texture pack ----

// A pack with an 8 x 8 blue picture for each key, its files in `dir`.
std::shared_ptr<const torv::texture_pack::Pack> pack_for(const test::TempDir& dir,
                                                         const std::vector<std::uint64_t>& keys) {
    auto pack = std::make_shared<torv::texture_pack::Pack>();
    // Texels keep red in the low byte and alpha in the high one, so 0xffff0000 is opaque blue. One
    // encoded picture serves all keys.
    const std::vector<std::uint8_t> png = torv::encode_png(8, 8, std::vector<std::uint32_t>(64, 0xffff0000u));
    for (std::uint64_t key : keys) {
        const std::string path = (dir / (torv::texture_pack::key_name(key) + ".png")).string();
        test::write_file(path, std::string(png.begin(), png.end()));
        // The pack is handed a path, not the pixels. Both tests that use it keep their TempDir
        // alive until the last car is built.
        pack->add_file(key, path, "pics");
    }
    return pack;
}

// The driver's parts decode their textures with the pack the car is handed: the pack's
// picture in place of the set's 4 x 4 grey; without a pack, the grey.
TEST(CarVisualDriver, TheDriversTexturesTakeTheCarsTexturePack) {
    test::SetPicture grey;
    // 16 texels make the 4 x 4 picture. Their alpha of 0x80 is full opacity for the GS and decodes
    // to 0xff, which is why the grey is expected below as 0xff606060.
    grey.texels.assign(16, 0x80606060u);
    const Bytes set = test::ct32_set({grey});
    const Bytes driver = figure_set(test::textured_box_model_set({-0.2f, 0.3f, -0.2f}, {0.2f, 1.0f, 0.2f}, set));
    const test::TempDir dir;
    // The keys are computed from the texture set itself, so they match only if the car decodes the
    // driver's textures to the same picture.
    const auto pack = pack_for(dir, torv::texture_pack::keys_of_set(set, 0));
    // The same car file is built twice, so a difference in the texture can only come from the
    // pack.
    for (bool on : {true, false}) {
        CarVisual::Options options;
        options.with_driver = true;
        if (on) options.texture_pack = pack;
        auto car = CarVisual::make_unuploaded(nullptr, driven_car(32, false, driver), {}, CarSpec{}, options, "D");
        // A driver that fails is logged and leaves this pointer null, so it has to be checked
        // before the slot is looked up through it.
        ASSERT_NE(car->driver_models, nullptr) << on;
        ASSERT_FALSE(car->pending.empty()) << on;
        // The driver's one part waits last.
        ASSERT_EQ(car->pending.back().first, &car->driver_models->gpu_models().back()) << on;
        // Refers to an entry inside pending, so it may be used only until upload() below empties
        // the queue.
        const torv::scene::Model& part = car->pending.back().second;
        ASSERT_EQ(part.textures.size(), 1u) << on;
        EXPECT_EQ(part.textures[0].width, on ? 8u : 4u) << on;
        EXPECT_EQ(part.textures[0].texels.front(), on ? 0xffff0000u : 0xff606060u) << on;
        car->upload();
    }
}

// A mod car's own glTF body takes the pack's picture for its texture's key, as the disc's
// textures do; without a pack it draws its own.
TEST(CarVisualBuild, AnOwnGltfBodysTextureTakesTheCarsTexturePack) {
    if (!test::require_program("python3")) return;
    std::string pixels;
    // 16 different values, 0xff203040 to 0xff20304f, joined with commas as the pixel list of the 4
    // x 4 picture.
    for (int i = 0; i < 16; ++i) pixels += (i ? "," : "") + std::to_string(0xff203040u + std::uint32_t(i));
    // Four blocks in bufferView order: positions, texture coordinates, indices and the PNG. The
    // image refers to bufferView 3, so adding a block before it means renumbering.
    const Bytes glb = test::write_glb(
        R"({"gltf":{"asset":{"version":"2.0"},"accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"},)"
        R"({"bufferView":1,"componentType":5126,"count":3,"type":"VEC2"},)"
        R"({"bufferView":2,"componentType":5123,"count":3,"type":"SCALAR"}],)"
        R"("meshes":[{"primitives":[{"attributes":{"POSITION":0,"TEXCOORD_0":1},"indices":2,"material":0}]}],)"
        R"("nodes":[{"mesh":0}],"materials":[{"name":"Decal","pbrMetallicRoughness":{"baseColorTexture":{"index":0}}}],)"
        R"("textures":[{"source":0}],"images":[{"bufferView":3}]},)"
        R"("blocks":[{"f32":[0,0,0, 3,0,0, 0,5,0]},{"f32":[0,0, 1,0, 0,1]},{"u16":[0,1,2]},)"
        R"({"png":{"width":4,"height":4,"pixels":[)" + pixels + "]}}]}");
    ASSERT_FALSE(glb.empty());
    // The key of the texture as the loader decodes it.
    const torv::scene::Model plain = torv::load_glb(glb, torv::GlbOptions{}, "k");
    // The loader puts a plain texture of its own at index 0, so the file's picture is at index 1.
    ASSERT_EQ(plain.textures.size(), 2u);
    const torv::scene::Texture& decoded = plain.textures[1];
    ASSERT_EQ(decoded.width, 4u);
    const test::TempDir dir;
    // The key depends on size and decoded texels, so it must be taken from the loader's result. It
    // fits the car's body only as long as the car's load yields the same texels as these default
    // options.
    const auto pack =
        pack_for(dir, {torv::texture_pack::key_of(decoded.width, decoded.height, decoded.texels.data())});
    auto body = std::make_shared<CarBody>();
    body->model = std::make_shared<const std::vector<std::uint8_t>>(glb);
    body->path = "mods/x/body.glb";
    for (bool on : {true, false}) {
        CarVisual::Options options;
        options.body = body;
        if (on) options.texture_pack = pack;
        test::LogCapture log;
        auto car = CarVisual::make_unuploaded(nullptr, test::box_car(), {}, CarSpec{}, options, "Own");
        // Searches for part of the message, so any complaint about the body counts, whatever its
        // reason.
        EXPECT_EQ(log.count_containing("its body of its own"), 0) << on;
        ASSERT_FALSE(car->pending.empty()) << on;
        // The body is first in the queue because these options give no wing. Like other references
        // into pending, this one is not to be used after the upload.
        const torv::scene::Model& own = car->pending[0].second;
        std::vector<std::uint32_t> widths;
        for (const auto& texture : own.textures) widths.push_back(texture.width);
        // The picture the body draws (the unused "white" is left out).
        EXPECT_EQ(widths, (std::vector<std::uint32_t>{on ? 8u : 4u})) << on;
        car->upload();
    }
}

} // namespace
} // namespace kelv::race
