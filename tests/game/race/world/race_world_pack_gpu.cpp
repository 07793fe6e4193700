// A race world on an App with its window and GPU context (Mesa's software Vulkan under Xvfb)
// over a disc whose car, course, brakes, tyre, billboards, tyre smoke, sun glare and wet-road
// streaks each carry a texture, with a mod whose texture pack replaces them: the race draws the
// mod's pictures, the setting off draws the disc's, and a bad picture keeps the disc's with one
// warning. The pit crew and the licence staff take the pack too.

#include "game/race/sources/world_sources.h"
#include "game/race/world/race_world.h"

#include "engine/gs/texture_pack.h"
#include "engine/ui/ui.h"
#include "game/app/app.h"
#include "game/race/visuals/view_pose.h"
#include "tests/engine/render/gpu_fixture.h"
#include "tests/support/blbd_builder.h"
#include "tests/support/car_file_builder.h"
#include "tests/support/car_model_files.h"
#include "tests/support/course_files.h"
#include "tests/support/effect_files.h"
#include "tests/support/gadget_files.h"
#include "tests/support/log_capture.h"
#include "tests/support/mdls_builder.h"
#include "tests/support/pit_files.h"
#include "tests/support/race_world_app.h"
#include "tests/support/race_world_disc.h"
#include "tests/support/temp_dir.h"
#include "tests/support/texture_pack_mod.h"
#include "tests/support/vxm1_model_fixture.h"

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kelv {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using test::changed;
using test::grey_set;
using test::key_of_grey;
using test::leading;
using test::png_of;

// Stored CT32 greys (console alpha 0x80 is opaque), one per texture so that every key differs.
constexpr std::uint32_t kCarGrey = 0x80606060u;
constexpr std::uint32_t kCourseGrey = 0x80a0a0a0u;
constexpr std::uint32_t kTyreGrey = 0x80303030u;
constexpr std::uint32_t kBoardGrey = 0x80505050u;
constexpr std::uint32_t kSmokeGrey = 0x80707070u;
constexpr std::uint32_t kGlareGrey = 0x80909090u;
constexpr std::uint32_t kStreakGrey = 0x80b0b0b0u;

// The pack's pictures: blue for the car, red for the course, 8 x 8 (the disc's are 4 x 4);
// the glare's 16 x 16, so that the pack's cache tells it was asked.
constexpr std::uint32_t kBlue = 0xffff0000u;
constexpr std::uint32_t kRed = 0xff0000ffu;
constexpr std::uint32_t kGreen = 0xff00ff00u;
constexpr std::uint32_t kSide = 8;
constexpr std::uint32_t kGlareSide = 16;

std::string text_of(const Bytes& b) { return {b.begin(), b.end()}; }

// The earlier game's car: a quad body 2 m wide standing across the car, a rim triangle, the
// tyre block's texture and brake records for both axles.
Bytes textured_car() {
    test::CarInfoSpec info;
    info.front = {1, 1, 0.2f, 0.05f, 0};
    info.rear = {0, 0, 0.15f, 0.04f, 0};
    const test::StripMesh body{{{1.0f, 1.4f, 0.0f}, {-1.0f, 1.4f, 0.0f}, {1.0f, 0.2f, 0.0f}, {-1.0f, 0.2f, 0.0f}}, {}};
    const test::StripMesh rim{{{0, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {}};
    return test::car_model_file(test::vxci_block(info), test::node_model({{body}}, grey_set(kCarGrey)),
                                test::vxtr_block(0, 0, 8.0f, grey_set(kTyreGrey)),
                                test::vxtw_file(test::strip_model({rim})));
}

// Course "c1": section 1 a textured wall 40 m wide 15 m ahead facing the start, the smoke's
// texture (26), one billboard type with a texture (30), an Env0 with the sun on (32) and a
// road with eight gates (55). A wet one has a road reflection (section 9) and an Env0 with the
// wet road's streaks on in place of the sun.
Bytes textured_course(bool wet) {
    const Bytes wall =
        test::textured_quad_model(kCourseGrey, {{{20.0f, 15.0f, -15.0f}, {-20.0f, 15.0f, -15.0f},
                                                 {20.0f, -5.0f, -15.0f}, {-20.0f, -5.0f, -15.0f}}});
    test::Blbd boards;
    boards.types.resize(1);
    boards.lists = {{{0, 1, {30.0f, 0.0f, 30.0f}}}};
    boards.textures = grey_set(kBoardGrey);
    test::Env0 env;
    env.flags = 0x400; // the sun on
    test::Rnw4 road = test::start_road({{8, 0, 8, 0}, {16, 0, 8, 0}, {24, 0, 8, 0}, {32, 0, 8, 0}});
    road.checkpoints.resize(8);
    std::map<int, test::CourseBytes> sections{
        {1, wall}, {26, grey_set(kSmokeGrey)}, {30, boards.bytes()}, {32, env.bytes()}, {55, road.bytes()}};
    if (wet) {
        test::WetRoadRecord record;
        record.streaks = true;
        record.width = 32;
        record.height = 32;
        record.blur = 0;
        sections[9] = test::sample_model_set(0);
        sections[32] = test::wet_env(record).bytes();
    }
    return test::course_file(sections, 64);
}

test::GameDiscSpec textured_disc(bool wet = false) {
    test::RaceDiscSpec spec;
    spec.cars = {{"v", "V", "x1", 1, "", false}};
    spec.extra = {{"car/lod/x1", text_of(textured_car())},
                  {"crs/c1", text_of(textured_course(wet))},
                  {"race/reflection.img", text_of(grey_set(kStreakGrey))},
                  {"race/brake.bin", text_of(test::vxbr_file(test::five_picture_brakes()))},
                  {"race/glare.img", text_of(grey_set(kGlareGrey))}};
    return test::race_world_disc(spec);
}

std::map<std::uint64_t, std::string> every_picture() {
    std::map<std::uint64_t, std::string> out{
        {key_of_grey(kCarGrey), png_of(kSide, kBlue)},    {key_of_grey(kCourseGrey), png_of(kSide, kRed)},
        {key_of_grey(kTyreGrey), png_of(kSide, kGreen)},  {key_of_grey(kBoardGrey), png_of(kSide, kGreen)},
        {key_of_grey(kSmokeGrey), png_of(kSide, kGreen)}, {key_of_grey(kGlareGrey), png_of(kGlareSide, kGreen)},
        {key_of_grey(kStreakGrey), png_of(kSide, kGreen)}};
    for (std::uint64_t key : torv::texture_pack::keys_of_set(test::plain_texture_set(5), 0))
        out[key] = png_of(kSide, kGreen);
    return out;
}

// The widths of a GPU model's textures.
std::vector<std::uint32_t> widths(const torv::render::GpuModel* model) {
    std::vector<std::uint32_t> out;
    if (model)
        for (const auto& slot : model->textures) out.push_back(slot.width);
    return out;
}

bool has_width(const torv::render::GpuModel* model, std::uint32_t width) {
    const auto w = widths(model);
    return std::find(w.begin(), w.end(), width) != w.end();
}

// One car at (-1.6, 0, -6) facing away from the eye at (0, 1.2, 0), which looks along -z.
struct PackRace {
    test::WindowApp t;
    std::unique_ptr<RaceWorld> world;
    std::unique_ptr<torv::Ui> ui;
    SDL_FRect rect{};
    int w = 0, h = 0;
    std::vector<race::CarState> states = std::vector<race::CarState>(1);
    race::ViewPose pose;

    explicit PackRace(const std::map<std::uint64_t, std::string>& pictures)
        : t([&](const fs::path& data) { test::write_pack_mod(data, pictures); }) {}

    bool open(bool wet = false) {
        if (!t.up || !t.app.renderer() || !t.app.gpu()) return false;
        if (t.open(textured_disc(wet)) != "") return false;
        rect = test::whole_output(t.app.renderer(), w, h);
        ui = std::make_unique<torv::Ui>(t.app.renderer());
        states[0].position = {-1.6f, 0.0f, -6.0f};
        race::set_view(pose, {0.0f, 1.2f, 0.0f}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1});
        pose.fov = 1.2f;
        return true;
    }
    void build() { world = std::make_unique<RaceWorld>(kelv::world_sources(t.app), test::world_setup(1, "v")); }
    std::vector<std::uint8_t> frame() {
        for (int i = 0; i < 3; ++i) draw(); // the pipelines are built on first use
        return draw();
    }
    std::vector<std::uint8_t> draw() {
        return test::black_frame(t.app.renderer(), w, h, [&] { world->render(*ui, rect, states, pose, 0, -1, -1); });
    }
};

TEST(RaceWorldTexturePack, TheRaceDrawsTheModsCarAndCoursePicturesAndTheSettingOffTheDiscs) {
    PackRace r(every_picture());
    ASSERT_TRUE(r.open());
    ASSERT_NE(r.t.app.texture_pack(), nullptr);
    r.build();
    const auto with = r.frame();
    const int many = r.w * r.h / 200;
    EXPECT_GT(leading(with, 2), many) << "the car's blue picture";
    EXPECT_GT(leading(with, 0), many) << "the course's red picture";

    settings::Video video = r.t.app.video();
    video.texture_packs = false;
    r.t.app.set_video(video);
    EXPECT_EQ(r.t.app.texture_pack(), nullptr);
    r.build();
    const auto without = r.frame();
    EXPECT_EQ(leading(without, 2), 0);
    EXPECT_EQ(leading(without, 0), 0);
    // Both are still drawn, in the disc's greys.
    EXPECT_GT(changed(with, without), 2 * many);
}

// Each loader is handed the pack and takes its picture: the GPU models hold the pictures' size,
// and the glare's picture is the one more in the pack's cache.
TEST(RaceWorldTexturePack, BodyTyresBrakesBillboardsSmokeAndGlareTakeThePack) {
    for (bool on : {true, false}) {
        PackRace r(every_picture());
        ASSERT_TRUE(r.open());
        if (!on) {
            settings::Video video = r.t.app.video();
            video.texture_packs = false;
            r.t.app.set_video(video);
        }
        r.build();
        RaceWorld& world = *r.world;
        ASSERT_EQ(world.cars.size(), 1u);
        const race::CarVisual& car = *world.cars[0];
        ASSERT_TRUE(car.vx3);
        const std::uint32_t side = on ? kSide : 4;
        EXPECT_TRUE(has_width(car.bodies[0].get(), side)) << on;
        EXPECT_TRUE(has_width(car.bodies[1].get(), side)) << on;
        for (std::size_t w = 0; w < 4; ++w) {
            EXPECT_TRUE(has_width(car.wheels[w][0].get(), side)) << "tyre " << w << " " << on;
            // The front brakes draw disc 1 and caliper 1 (the pack's pictures, alike, share one slot).
            if (w < 2) EXPECT_TRUE(has_width(car.brakes[w].get(), side)) << "brake " << w << " " << on;
            for (std::uint32_t width : widths(car.brakes[w].get())) EXPECT_EQ(width, side) << "brake " << w << " " << on;
        }
        EXPECT_EQ(widths(world.impl->billboards.model.get()), std::vector<std::uint32_t>{side}) << on;
        EXPECT_EQ(widths(world.impl->tyre_smoke.model.get()), std::vector<std::uint32_t>{side}) << on;
        EXPECT_TRUE(world.impl->sun_glare.loaded()) << on;
        if (on) {
            // Ten 8 x 8 pictures and the glare's 16 x 16 are cached: every one was asked for.
            ASSERT_NE(r.t.app.texture_pack(), nullptr);
            EXPECT_EQ(r.t.app.texture_pack()->cached_bytes(), 4u * (10 * kSide * kSide + kGlareSide * kGlareSide));
        }
    }
}

// On a wet course the road's light streaks draw the pack's picture of "race/reflection.img".
TEST(RaceWorldTexturePack, TheWetRoadsStreaksTakeThePack) {
    for (bool on : {true, false}) {
        PackRace r(every_picture());
        ASSERT_TRUE(r.open(true));
        if (!on) {
            settings::Video video = r.t.app.video();
            video.texture_packs = false;
            r.t.app.set_video(video);
        }
        r.build();
        ASSERT_NE(r.world->impl->road_reflection.streak_model, nullptr) << on;
        EXPECT_EQ(widths(r.world->impl->road_reflection.streak_model.get()), std::vector<std::uint32_t>{on ? kSide : 4})
            << on;
    }
}

// A damaged PNG for the car's texture and one wider than 4,096 for the course's: the disc's
// pictures stay, each file named in one warning however often it is asked for.
TEST(RaceWorldTexturePack, ABadPictureKeepsTheDiscsTextureWithOneWarning) {
    std::map<std::uint64_t, std::string> pictures;
    pictures[key_of_grey(kCarGrey)] = "not a picture";
    pictures[key_of_grey(kCourseGrey)] = test::too_wide_png();
    PackRace r(pictures);
    ASSERT_TRUE(r.open());
    test::LogCapture log;
    r.build();
    const race::CarVisual& car = *r.world->cars[0];
    EXPECT_TRUE(has_width(car.bodies[0].get(), 4));
    EXPECT_TRUE(has_width(car.bodies[1].get(), 4));
    EXPECT_EQ(widths(r.world->scene->scenery.get()), std::vector<std::uint32_t>{4});
    const auto with = r.frame();
    EXPECT_EQ(leading(with, 2), 0);
    EXPECT_EQ(leading(with, 0), 0);
    const auto warned = [&](std::uint64_t key) { return log.count_containing(test::pack_picture_named(key)); };
    EXPECT_EQ(warned(key_of_grey(kCarGrey)), 1);
    EXPECT_EQ(warned(key_of_grey(kCourseGrey)), 1);
    EXPECT_EQ(log.count_containing("Texture pack: "), 2);
}

// ---- The pit crew and the licence staff ----

// Their men's greys, and the pack's pictures for them: blue for the crew, red for the staff.
constexpr std::uint32_t kCrewGrey = 0x80404040u;
constexpr std::uint32_t kStaffGrey = 0x80c0c0c0u;

std::map<std::uint64_t, std::string> people_pictures() {
    return {{key_of_grey(kCrewGrey), png_of(kSide, kBlue)}, {key_of_grey(kStaffGrey), png_of(kSide, kRed)}};
}

// A man: a box 0.4 m wide and 1.8 m high textured in `grey`, as the skinned model 0 and as model 1.
Bytes textured_man(std::uint32_t grey) {
    return test::with_symbols(
        test::textured_box_model_set({-0.2f, 0.0f, -0.2f}, {0.2f, 1.8f, 0.2f}, grey_set(grey), 2), {{"SKINNING", 0}});
}

// Two cars with stock parts, so that the session (and, with the drivers' file, the field and
// its pit stops) are built.
test::RaceDiscSpec stock_cars() {
    test::RaceDiscSpec spec;
    spec.cars = {{"first", "First", "m0"}, {"a", "Car A", "m1"}};
    return spec;
}

void set_packs(App& app, bool on) {
    if (on) return;
    settings::Video video = app.video();
    video.texture_packs = false;
    app.set_video(video);
    EXPECT_EQ(app.texture_pack(), nullptr);
}

WorldHooks fake_tables() {
    WorldHooks hooks;
    hooks.tables = &test::fake_spec();
    return hooks;
}

// Every model of a men's set carries the one texture, at `side`.
void expect_set_side(const race::CrewSet& set, std::uint32_t side, const std::string& what) {
    ASSERT_EQ(set.models.size(), 2u) << what;
    for (const auto& model : set.models) {
        ASSERT_NE(model, nullptr) << what;
        EXPECT_EQ(widths(model.get()), std::vector<std::uint32_t>{side}) << what;
    }
    ASSERT_EQ(set.skinned_model.textures.size(), 1u) << what;
    EXPECT_EQ(set.skinned_model.textures[0].width, side) << what;
}

// The race's pit crew and their shadows are built with the race's pack: its pictures' size
// in their GPU models; with the setting off, the disc's.
TEST(RaceWorldTexturePack, ThePitCrewAndTheirShadowsTakeThePack) {
    for (bool on : {true, false}) {
        test::WindowApp t([](const fs::path& data) { test::write_pack_mod(data, people_pictures()); });
        ASSERT_TRUE(t.up);
        test::RaceDiscSpec spec = stock_cars();
        spec.drivers = true;
        const Bytes man = textured_man(kCrewGrey);
        spec.extra = {{"pit/pit_001", text_of(test::pit_file({test::pit_crew_motions(test::pit_crew_object()),
                                                               test::pit_camera_motions({0}), man, man})
                                                   .bytes)}};
        ASSERT_EQ(t.open(test::race_world_disc(spec, true)), "");
        set_packs(t.app, on);
        WorldSetup setup = test::world_setup(3);
        setup.skip_settle = true;
        test::LogCapture log;
        RaceWorld world(kelv::world_sources(t.app), setup, fake_tables());
        ASSERT_NE(world.impl->pit_scene, nullptr) << on;
        EXPECT_EQ(log.count_containing("Drive: no pit crew"), 0);
        const std::uint32_t side = on ? kSide : 4;
        expect_set_side(world.impl->pit_scene->crew_set(), side, on ? "crew, on" : "crew, off");
        expect_set_side(world.impl->pit_scene->shadow_set(), side, on ? "shadows, on" : "shadows, off");
    }
}

// A licence test's staff and their shadows are built with the race's pack; with the setting
// off, the disc's pictures.
TEST(RaceWorldTexturePack, TheLicenceStaffAndTheirShadowsTakeThePack) {
    for (bool on : {true, false}) {
        test::WindowApp t([](const fs::path& data) { test::write_pack_mod(data, people_pictures()); });
        ASSERT_TRUE(t.up);
        test::RaceDiscSpec spec = stock_cars();
        const Bytes man = textured_man(kStaffGrey);
        spec.extra = {{"crs/c1", test::licence_stand_course()},
                      {"pit/license_001",
                       text_of(test::pit_file({test::license_staff_motions(), test::license_camera_motions(), man, man})
                                   .bytes)}};
        ASSERT_EQ(t.open(test::race_world_disc(spec, true)), "");
        set_packs(t.app, on);
        WorldSetup setup = test::world_setup(1);
        setup.conductor = 1;
        setup.place_index = 0;
        test::LogCapture log;
        RaceWorld world(kelv::world_sources(t.app), setup, fake_tables());
        ASSERT_NE(world.impl->license_scene, nullptr) << on;
        EXPECT_EQ(log.count_containing("Drive: no license staff"), 0);
        const std::uint32_t side = on ? kSide : 4;
        expect_set_side(world.impl->license_scene->staff_set(), side, on ? "staff, on" : "staff, off");
        expect_set_side(world.impl->license_scene->shadow_set(), side, on ? "shadows, on" : "shadows, off");
    }
}

} // namespace
} // namespace kelv
