// The car stage without a GPU: the cross-fade weights and layers, the stage clock, the stage
// camera, the reflection maps and their blend, the page motions and the failures.

#include "engine/render/render_math.h"
#include "game/menu/project.h"
#include "game/menu_actors/face_3d.h"
#include "game/menu_pages/menu_car_stage.h"
#include "tests/game/menu_pages/page_project.h"
#include "tests/support/gpb_builder.h"
#include "tests/support/log_capture.h"
#include "tests/support/mdls_builder.h"
#include "tests/support/mot1_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace kelv {
namespace {

using test::PageProject;
using test::text_of;
using test::LogCapture;
using test::mot1_constant;
using Bytes = std::vector<std::uint8_t>;

// A stage motion whose scene program sets the named values (and a camera when asked).
Bytes stage_motion(const std::vector<std::pair<std::string, float>>& named, float length = 12,
                   float loop_start = 2, bool camera = false) {
    test::Mot1Program program;
    // The nine constants are three points in order: eye (0, 1, 5), target (0, 1, 0) and up (0, 1,
    // 0). CameraFollowsTheCameraMotion checks its matrices against exactly these numbers, so the
    // two must change together.
    if (camera)
        program.op(11, {mot1_constant(0), mot1_constant(1), mot1_constant(5), mot1_constant(0), mot1_constant(1),
                        mot1_constant(0), mot1_constant(0), mot1_constant(1), mot1_constant(0)});
    // Each named value is set by an operation holding one constant, so it stays the same at
    // whatever time the motion is read. The tests can then compare weights exactly without fixing
    // the clock first.
    for (const auto& [name, value] : named) program.op(16, {mot1_constant(value)}, name);
    test::Mot1Object object;
    test::Mot1Clip clip;
    clip.name = "stage";
    clip.end = length;
    clip.loop_start = loop_start;
    clip.channels = {{0, 0, {}}};
    object.clips.push_back(clip);
    object.program = program.end(0);
    return test::mot1_file({object}).bytes;
}

// Stands in for the files and the thread starter that a MenuCarStage is given. The callbacks made
// by services() capture this object's address, so it has to stay in place and outlive each stage
// built from it. Files are looked up only when asked for, so a test may add some between two
// stages.
struct Stage {
    std::map<std::string, Bytes> files;
    std::vector<std::string> reads;
    int threads = 0;
    bool refuse_thread = false;

    MenuCarStage::Services services() {
        MenuCarStage::Services s;
        s.read = [this](const std::string& path) -> std::optional<Bytes> {
            // The path is noted before the lookup, so reads also lists files that were asked for
            // and not found. A count of zero therefore means the stage never tried the path.
            reads.push_back(path);
            const auto found = files.find(path);
            if (found == files.end()) return std::nullopt;
            return found->second;
        };
        // The reflection task runs in place, so its result is there at the next poll.
        s.start_thread = [this](std::function<void()> work) {
            // Thrown before the count goes up, so threads holds only the tasks that really
            // started.
            if (refuse_thread) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            ++threads;
            work();
            // The work is already done, so the thread handed back is an empty one that is not
            // joinable. Calling join() on it would throw, so whoever receives it has to ask
            // joinable() first.
            return std::thread();
        };
        return s;
    }
};

// The light motion loads, but none of its names is an alpha name. Backdrop 0 then counts as fully
// shown, and the others, even an index as high as 7, give 0 instead of failing.
TEST(MenuCarStage, WithoutAlphaNamesBackdropZeroShowsAlone) {
    Stage fixture;
    fixture.files["menu/select/light.mot"] = stage_motion({{"other", 0.5f}});
    MenuCarStage stage(fixture.services());
    stage.load_stage();
    ASSERT_NE(stage.light_motion(), nullptr);
    EXPECT_EQ(stage.weight(0), 1.0f);
    EXPECT_EQ(stage.weight(1), 0.0f);
    EXPECT_EQ(stage.weight(7), 0.0f);
    const std::vector<float> weights{stage.weight(0), stage.weight(1), stage.weight(2)};
    float strength = 0;
    const auto layers = MenuCarStage::layers(weights, strength);
    ASSERT_EQ(layers.size(), 1u);
    EXPECT_EQ(layers[0].first, 0u);
    EXPECT_EQ(layers[0].second, 1.0f);
    EXPECT_EQ(strength, 1.0f);
}

// Each value leaves the range in its own way: 2 comes down to 1, -0.5 goes up to 0, 0.25 passes
// unchanged and NaN becomes 0. NaN needs care because every ordered comparison with it is false,
// so a limit written with plain comparisons can let it through into the blend.
TEST(MenuCarStage, WeightsComeFromTheLightMotionLimitedToOne) {
    Stage fixture;
    fixture.files["menu/select/light.mot"] =
        stage_motion({{"Alpha0", 2.0f}, {"Alpha1", -0.5f}, {"Alpha2", 0.25f}, {"Alpha3", std::nanf("")}});
    MenuCarStage stage(fixture.services());
    stage.load_stage();
    EXPECT_EQ(stage.weight(0), 1.0f);
    EXPECT_EQ(stage.weight(1), 0.0f);
    EXPECT_EQ(stage.weight(2), 0.25f);
    EXPECT_EQ(stage.weight(3), 0.0f);
}

struct LayerCase {
    const char* name;
    std::vector<float> weights;
    // Expected layers from the bottom up, as pairs of backdrop index and opacity. The index refers
    // to the weights list, so it skips numbers where a backdrop is left out.
    std::vector<std::pair<std::size_t, float>> layers;
    float strength;
};

class MenuCarStageLayers : public testing::TestWithParam<LayerCase> {};

// A layer's opacity is its weight divided by the total of the weights up to and including it. For
// 0.3 and 0.3 that gives 0.3 / 0.3 = 1 and 0.3 / 0.6 = 0.5, so drawing the second over the first
// leaves half of each. The strength carries the brightness lost by this division: the total, at
// most 1, here 0.6.
TEST_P(MenuCarStageLayers, CrossFadeByRunningTotal) {
    // Starts at a value no case expects, so the empty list also proves that the strength is
    // written, as 0.
    float strength = -1;
    const auto layers = MenuCarStage::layers(GetParam().weights, strength);
    // Has to stop the test on a mismatch, because the loop below indexes both lists by the same
    // number.
    ASSERT_EQ(layers.size(), GetParam().layers.size());
    for (std::size_t i = 0; i < layers.size(); ++i) {
        EXPECT_EQ(layers[i].first, GetParam().layers[i].first) << i;
        EXPECT_FLOAT_EQ(layers[i].second, GetParam().layers[i].second) << i;
    }
    EXPECT_FLOAT_EQ(strength, GetParam().strength);
}

INSTANTIATE_TEST_SUITE_P(
    Weights, MenuCarStageLayers,
    testing::Values(LayerCase{"halves", {0.5f, 0.5f}, {{0, 1.0f}, {1, 0.5f}}, 1.0f},
                    LayerCase{"dim_thirds", {0.3f, 0.3f}, {{0, 1.0f}, {1, 0.5f}}, 0.6f},
                    // 0.005 / 1.005 is below 1/128, yet the total still grows by it.
                    LayerCase{"faint_layer_dropped", {1.0f, 0.005f, 0.02f}, {{0, 1.0f}, {2, 0.02f / 1.025f}}, 1.0f},
                    LayerCase{"zero_first_skipped", {0.0f, 0.4f}, {{1, 1.0f}}, 0.4f},
                    LayerCase{"none", {}, {}, 0.0f}),
    [](const auto& info) { return std::string(info.param.name); });

// No motion is loaded, so nothing loops and the time is simply the sum of the steps. The frame
// numbers 0, 5, 7, 107 and 50 add 0, 1, 2, 10 and 1 frames of a sixtieth of a second, 14 in all.
TEST(MenuCarStage, ClockStepsByFramesAtMostTen) {
    Stage fixture;
    MenuCarStage stage(fixture.services());
    stage.begin_frame(0);
    stage.step_stage();
    EXPECT_EQ(stage.time(), 0.0f);
    stage.begin_frame(5);
    stage.step_stage(); // the first step takes one frame
    EXPECT_FLOAT_EQ(stage.time(), 1.0f / 60);
    stage.step_stage(); // again in the same frame: nothing
    EXPECT_FLOAT_EQ(stage.time(), 1.0f / 60);
    stage.begin_frame(7);
    stage.step_stage();
    EXPECT_FLOAT_EQ(stage.time(), 3.0f / 60);
    // A jump of 100 frames counts as 10, so a long pause does not throw the stage far ahead.
    stage.begin_frame(107);
    stage.step_stage();
    EXPECT_FLOAT_EQ(stage.time(), 13.0f / 60);
    stage.begin_frame(50); // the frame number went back
    stage.step_stage();
    EXPECT_FLOAT_EQ(stage.time(), 14.0f / 60);
}

// Past the end the clock goes back by the length of the loop, not to zero: 12.2 - (12 - 2) = 2.2.
// The part before the loop start plays only once. The comparison allows a small error because the
// subtraction rounds, while 11.9 lies before the end and must come back untouched.
TEST(MenuCarStage, ClockLoopsOnTheLightMotion) {
    Stage fixture;
    fixture.files["menu/select/light.mot"] = stage_motion({}, 12, 2);
    MenuCarStage stage(fixture.services());
    stage.load_stage();
    stage.set_time(12.2f);
    stage.step_stage(); // frame 0: no time passes, but the loop applies
    EXPECT_NEAR(stage.time(), 2.2f, 1e-5f);
    stage.set_time(11.9f);
    stage.step_stage();
    EXPECT_FLOAT_EQ(stage.time(), 11.9f);
}

TEST(MenuCarStage, CameraFollowsTheCameraMotion) {
    Stage fixture;
    // A missing camera file is no error: the stage loads, and stage_camera() answers false, which
    // tells the caller to use no stage camera.
    MenuCarStage none(fixture.services());
    none.load_stage();
    torv::render::Mat4 view, projection;
    torv::render::Vec3 eye;
    EXPECT_FALSE(none.stage_camera(view, projection, eye));

    fixture.files["menu/select/camera.mot"] = stage_motion({}, 12, 2, true);
    // A second stage is needed because load_stage() makes one attempt per object; the first would
    // not notice the file added above.
    MenuCarStage stage(fixture.services());
    stage.load_stage();
    ASSERT_TRUE(stage.stage_camera(view, projection, eye));
    EXPECT_EQ(eye.x, 0.0f);
    EXPECT_EQ(eye.y, 1.0f);
    EXPECT_EQ(eye.z, 5.0f);
    const torv::render::Mat4 expected_view = torv::render::look_at({0, 1, 5}, {0, 1, 0}, {0, 1, 0});
    EXPECT_EQ(view.m, expected_view.m);
    // Without a view angle, 0.45 radians over the whole page.
    const menu::FaceProjection p = menu::FaceProjection::of(0.45f / 0.017453292f, menu::Rect{0, 0, 640, 480});
    // The page's edges are measured from the projection's centre and divided by the focal length.
    // Page y grows downwards, so the bottom edge comes from 480 and the top edge from 0. The
    // matrices are compared exactly, which works only because both sides pass the same numbers
    // through the same functions.
    const torv::render::Mat4 expected =
        torv::render::frustum(-p.cx / p.fx, (640 - p.cx) / p.fx, (p.cy - 480) / p.fy, p.cy / p.fy, 0.1f, 100.0f);
    EXPECT_EQ(projection.m, expected.m);
}

TEST(MenuCarStage, ShortEnvironmentGivesNoReflection) {
    Stage fixture;
    fixture.files["menu/select/camera.mot"] = stage_motion({}, 12, 2, true);
    fixture.files["menu/select/light.mot"] = stage_motion({});
    fixture.files["menu/select/env.mdl"] = Bytes(24, 0);
    MenuCarStage stage(fixture.services());
    stage.load_stage();
    // The task is started even for a file this short; the shortness shows only in its empty
    // result. The pending flag is checked after stage_environment(), since that call collects the
    // result.
    EXPECT_EQ(fixture.threads, 1);
    EXPECT_EQ(stage.stage_environment(), nullptr);
    EXPECT_FALSE(stage.reflection_pending());
    EXPECT_TRUE(stage.environment().empty());
    EXPECT_TRUE(MenuCarStage::environment_maps(Bytes(24, 0), nullptr, {}, 8).empty());
}

// The environment file alone starts nothing. The light motion is missing too, but
// LeavingWhileTheReflectionRunsStopsIt shows a task starting without it, so it is the camera that
// decides.
TEST(MenuCarStage, NoReflectionTaskWithoutCamera) {
    Stage fixture;
    fixture.files["menu/select/env.mdl"] = test::sample_model_set(0);
    MenuCarStage stage(fixture.services());
    stage.load_stage();
    EXPECT_EQ(fixture.threads, 0);
    EXPECT_FALSE(stage.reflection_pending());
}

TEST(MenuCarStage, ReflectionMapsOfTheEnvironmentModels) {
    Stage fixture;
    fixture.files["menu/select/camera.mot"] = stage_motion({}, 12, 2, true);
    fixture.files["menu/select/light.mot"] = stage_motion({});
    fixture.files["menu/select/env.mdl"] = test::sample_model_set(0);
    MenuCarStage stage(fixture.services());
    stage.load_stage();
    // The task has already run inside load_stage(), yet it counts as pending until
    // stage_environment() picks up its result. Pending means not collected, not still running.
    ASSERT_TRUE(stage.reflection_pending());
    stage.stage_environment(); // collects the maps; no GPU to upload them to
    EXPECT_FALSE(stage.reflection_pending());
    ASSERT_EQ(stage.environment().size(), 2u);
    for (const StageMap& map : stage.environment()) EXPECT_EQ(map.size(), 128u * 128u);
}

// The flag is up before the call, so the result is empty although the models are good ones. A
// caller cannot tell a stopped run from an environment without maps by the result alone.
TEST(MenuCarStage, RaisedStopEndsTheMaps) {
    std::atomic<bool> stop{true};
    EXPECT_TRUE(MenuCarStage::environment_maps(test::sample_model_set(0), nullptr, {}, 128, &stop).empty());
}

TEST(MenuCarStage, LeavingWhileTheReflectionRunsStopsIt) {
    // A real thread on a large map: destruction raises the stop flag and joins.
    Stage fixture;
    fixture.files["menu/select/camera.mot"] = stage_motion({}, 12, 2, true);
    fixture.files["menu/select/env.mdl"] = test::sample_model_set(0);
    MenuCarStage::Services services = fixture.services();
    // The fixture's starter would finish the work inside load_stage() and leave nothing to
    // interrupt. With an empty function the stage starts its own thread.
    services.start_thread = {};
    auto stage = std::make_unique<MenuCarStage>(services);
    stage->load_stage();
    // Holds even if the thread has already finished, because only collecting the maps clears the
    // flag; the check does not depend on timing.
    EXPECT_TRUE(stage->reflection_pending());
    // Returning from here is the real check. A thread destroyed while still joinable would end the
    // whole program.
    stage.reset();
}

// Each channel is summed over the maps as floats, limited to 255 and only then cut to a whole
// number. Cutting each map first would turn 3.9 + 0.1 into 3. Red goes into the lowest byte and
// alpha is always 255, so texel 3, with 100 + 50 = 150 in red, becomes 0xFF000096. Map 2 has
// weight 0, and none of its nines may show.
TEST(MenuCarStage, BlendSumsMapsByWeightAndTruncates) {
    std::vector<StageMap> maps(3, StageMap(4));
    maps[0] = {{{200, 10, 3.9f}}, {{0, 0, 0}}, {{255, 255, 255}}, {{100, 0, 0}}};
    maps[1] = {{{200, 10, 0.2f}}, {{1, 2, 3}}, {{255, 255, 255}}, {{100, 0, 0}}};
    maps[2] = {{{9, 9, 9}}, {{9, 9, 9}}, {{9, 9, 9}}, {{9, 9, 9}}};
    const std::vector<float> weights{1.0f, 0.5f, 0.0f};
    std::vector<std::uint32_t> pixels(4);
    MenuCarStage::blend_maps(maps, weights, pixels);
    EXPECT_EQ(pixels[0], 0xFF04'0F'FFu); // 300 -> 255, 15, 3.9 + 0.1 = 4
    EXPECT_EQ(pixels[1], 0xFF01'01'00u); // 0.5, 1, 1.5 truncated
    EXPECT_EQ(pixels[2], 0xFFFF'FF'FFu);
    EXPECT_EQ(pixels[3], 0xFF00'00'96u);
}

TEST(MenuCarStage, BlendOfMapZeroAloneIsMapZero) {
    std::vector<StageMap> maps(2, StageMap(128 * 128));
    for (std::size_t t = 0; t < maps[0].size(); ++t) {
        maps[0][t] = {float(t % 256), float((t / 256) % 256), 17.5f};
        // Full white, so the smallest share of this map would show in every texel, though its
        // weight is 0.
        maps[1][t] = {255, 255, 255};
    }
    std::vector<std::uint32_t> pixels(128 * 128);
    MenuCarStage::blend_maps(maps, std::vector<float>{1, 0}, pixels);
    // The step of 97 shares no factor with the row length of 128, so the samples move through all
    // columns instead of staying in a few.
    for (std::size_t t = 0; t < pixels.size(); t += 97)
        EXPECT_EQ(pixels[t], 0xFF000000u | (17u << 16) | (((t / 256) % 256) << 8) | (t % 256)) << t;
}

TEST(MenuCarStage, StageFailuresEndTheLoadingOnce) {
    LogCapture log;
    Stage fixture;
    // The right opening letters with almost nothing behind them: the file is taken for a motion
    // and then fails while being read. A missing file would not be logged as a failure.
    fixture.files["menu/select/camera.mot"] = Bytes{'M', 'o', 't', '1', 0, 0};
    fixture.files["menu/select/light.mot"] = stage_motion({});
    MenuCarStage stage(fixture.services());
    stage.load_stage();
    // The second call must neither try again nor log again; tried() stays true after a failure as
    // well.
    stage.load_stage();
    EXPECT_EQ(log.starting("Car stage: ").size(), 1u);
    // The loading ended at the camera: the light motion was never read.
    EXPECT_EQ(stage.light_motion(), nullptr);
    EXPECT_EQ(std::count(fixture.reads.begin(), fixture.reads.end(), "menu/select/light.mot"), 0);
    EXPECT_TRUE(stage.tried());
}

// A refused thread costs only the reflection. The camera motion loaded before it stays usable, and
// nothing is left pending that would never finish.
TEST(MenuCarStage, ThreadThatCannotStartIsLogged) {
    LogCapture log;
    Stage fixture;
    fixture.refuse_thread = true;
    fixture.files["menu/select/camera.mot"] = stage_motion({}, 12, 2, true);
    fixture.files["menu/select/env.mdl"] = test::sample_model_set(0);
    MenuCarStage stage(fixture.services());
    stage.load_stage();
    EXPECT_EQ(log.starting("Car stage: ").size(), 1u);
    EXPECT_FALSE(stage.reflection_pending());
    EXPECT_NE(stage.camera_motion(), nullptr);
}

TEST(MenuCarStage, DamagedEnvironmentLogsTheReflection) {
    LogCapture log;
    Stage fixture;
    fixture.files["menu/select/camera.mot"] = stage_motion({}, 12, 2, true);
    fixture.files["menu/select/light.mot"] = stage_motion({});
    Bytes env(64, 0);
    env[22] = 3; // three models announced, but no set
    fixture.files["menu/select/env.mdl"] = env;
    MenuCarStage stage(fixture.services());
    stage.load_stage();
    // Asked twice on purpose: the failure is reported once and later calls quietly give null. It
    // carries its own log prefix, because the stage itself loaded without an error.
    EXPECT_EQ(stage.stage_environment(), nullptr);
    EXPECT_EQ(stage.stage_environment(), nullptr);
    EXPECT_EQ(log.starting("Car stage's reflection: ").size(), 1u);
    EXPECT_EQ(log.starting("Car stage: ").size(), 0u);
}

TEST(MenuCarStage, PageMotionsByNameOnce) {
    LogCapture log;
    Bytes bad = stage_motion({}, 12, 2, true);
    // Cut to 40 bytes, the file still begins like a motion, so it gets as far as being read and
    // fails there with a log line. The four bytes of "tiny" are turned away earlier, without one.
    bad.resize(40);
    PageProject page({{"cam", text_of(stage_motion({}, 12, 2, true))},
                      {"still", text_of(stage_motion({{"fade", 0.5f}}))},
                      {"bad", text_of(bad)},
                      {"tiny", "Mot1"}});
    Stage fixture;
    MenuCarStage stage(fixture.services());
    // Asked first without a project: the entry stays empty for good.
    EXPECT_EQ(stage.option_motion(nullptr, "Menu", "cam"), nullptr);
    EXPECT_EQ(stage.option_motion(page.project.get(), "Menu", "cam"), nullptr);

    const menu::StageMotion* motion = stage.option_motion(page.project.get(), "Menu", "cam2");
    EXPECT_EQ(motion, nullptr); // not in the pack
    EXPECT_EQ(stage.option_motion(page.project.get(), "Other", "cam"), nullptr);

    PageProject fresh({{"cam", text_of(stage_motion({}, 12, 2, true))}, {"still", text_of(stage_motion({}))}});
    // A new stage is needed to load "cam" at all, since the first one remembers its empty answer
    // from the call without a project.
    MenuCarStage second(fixture.services());
    motion = second.option_motion(fresh.project.get(), "Menu", "cam");
    ASSERT_NE(motion, nullptr);
    EXPECT_TRUE(motion->has_camera);
    // The same pointer shows that the motion is kept and not loaded again, so a caller may hold it
    // between calls.
    EXPECT_EQ(second.option_motion(fresh.project.get(), "Menu", "cam"), motion);
    // Loaded, but without a camera it is reported as none, and not loaded again.
    EXPECT_EQ(second.option_motion(fresh.project.get(), "Menu", "still"), nullptr);
    EXPECT_EQ(second.option_motion(fresh.project.get(), "Menu", "still"), nullptr);

    EXPECT_EQ(stage.option_motion(page.project.get(), "Menu", "bad"), nullptr);
    EXPECT_EQ(stage.option_motion(page.project.get(), "Menu", "bad"), nullptr);
    EXPECT_EQ(log.starting("Car face motion bad: ").size(), 1u);
    EXPECT_EQ(stage.option_motion(page.project.get(), "Menu", "tiny"), nullptr);
    EXPECT_EQ(log.starting("Car face motion tiny").size(), 0u);
}

TEST(MenuCarStage, OptionsOfCarFaces) {
    const torv::render::DrawOptions full = car_face_options(false);
    // The alpha of 0 matters as much as the black: pixels the car does not cover stay transparent.
    EXPECT_EQ(full.clear_color, (std::array<float, 4>{0, 0, 0, 0}));
    EXPECT_EQ(full.no_supersample, 1);
    EXPECT_EQ(full.alpha_cut, 1);
    EXPECT_EQ(full.sort_translucent, 1);
    EXPECT_EQ(full.sheen_lift, 0.0f);
    // Compared with a default DrawOptions instead of a number, so the test still holds when that
    // default changes. Only the call with false sets the lift to 0.
    EXPECT_EQ(car_face_options(true).sheen_lift, torv::render::DrawOptions{}.sheen_lift);
}

} // namespace
} // namespace kelv
