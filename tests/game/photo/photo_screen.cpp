// The photo-shoot screen over recording menus on a windowless App: set-up failures, the car
// stood at the location, fixed steps, keys, leaving, errors of the menus and exposures.

#include "game/race/photo_screen/photo_screen.h"

#include "game/race/world/race_world.h"

#include "engine/ui/ui.h"
#include "game/session/game_state.h"
#include "tests/support/crpm_files.h"
#include "tests/support/game_disc.h"
#include "tests/support/log_capture.h"
#include "tests/support/photo_shoot_kit.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/race_world_disc.h"
#include "tests/support/running_app.h"

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <stdexcept>

namespace kelv {
namespace {

using test::kPhotoLocation;
using test::photo_hooks;
using test::RecordingMenus;
using test::request_for;
using test::ShootApp;

// Drives the photo screen by hand and reads what it did from the RecordingMenus, which test and
// screen share. A test sets the menus' flags and hooks first (faces, face_open, done, throws,
// on_pad), then calls the update or render that must see them. The two calls move different things
// on: update runs the fixed time steps and starts or ends an exposure, while render takes the
// exposure's samples and develops the picture. Scripted keys also need a frame of the App before
// each update, and a popped screen leaves the App's count only after apply_screen_changes.
struct FailCase {
    const char* name;
    std::string location; // a recipe, "" for no section, "short" for a cut block
    menu::RaceRequest request;
    // The text without its "Photo shoot: " prefix, which the test puts in front before it looks in
    // the log.
    std::string error;
};

// A failed set-up still yields a screen: it must take updates and renders without touching the
// menus' project, and it can be left. Each case gets an App and disc of its own, so nothing
// carries over.
TEST(PhotoScreenSetUp, FailuresShowTheirTextAndCrossLeaves) {
    const FailCase cases[] = {
        {"no course file", kPhotoLocation, request_for("c2"), "There is no course file crs/c2."},
        {"no photo location", "", request_for("c1"), "This place has no photo location."},
        {"a broken location", R"({"magic": "XXXX"})", request_for("c1"), "photo location: no CRPM block"},
        {"a course naming a path", kPhotoLocation, request_for("../c1"),
         "The photo shoot's course names a path: ../c1"},
        {"no car", kPhotoLocation, request_for("c1", ""), "The photo shoot names no car."},
    };
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty recipe must not go through write_crpm: the empty CourseBytes stands for a
        // course without the photo section, which gives a different error from a section that is
        // there but broken.
        ShootApp shoot(c.location.empty() ? test::CourseBytes{} : test::write_crpm(c.location),
                       {"--keys", "wait3,cross"});
        auto menus = std::make_shared<RecordingMenus>();
        test::LogCapture log;
        ScreenPtr screen = make_photo_screen(shoot.run.app, menus, c.request, photo_hooks());
        EXPECT_TRUE(log.has("Photo shoot: " + c.error)) << c.error;
        EXPECT_TRUE(menus->projects.empty());
        EXPECT_EQ(menus->shoot, nullptr);
        // Nothing but cross or triangle does anything; render draws only the text.
        screen->update(shoot.run.app, 0.1);
        // In a working shoot 0.1 s runs four steps, so a count of 0 shows that the failed screen
        // never steps the menus.
        EXPECT_EQ(menus->pad_steps, 0);
        screen->render(shoot.run.app, *shoot.run.app.ui());
        // Taken before leaving, because the pop asked for in update waits until
        // apply_screen_changes.
        const std::size_t before = shoot.run.app.screen_count();
        // The script holds cross back behind wait3, so the App gets frames until the first leave
        // is recorded. The bound of ten makes a screen that never leaves fail the check below
        // instead of hanging the test.
        for (int i = 0; i < 10 && menus->leaves == 0; ++i) {
            shoot.run.frames(1);
            screen->update(shoot.run.app, 1.0 / 60);
        }
        EXPECT_EQ(menus->leaves, 1);
        EXPECT_EQ(menus->game.next_sequence, "menu");
        EXPECT_EQ(menus->game.next_menu_project, "vxmode");
        shoot.run.app.apply_screen_changes();
        // The test keeps the screen in its own pointer and never pushes it, so the pop takes one
        // of the App's own screens. Adding 1 on the left avoids an unsigned subtraction.
        EXPECT_EQ(shoot.run.app.screen_count() + 1, before);
    }
}

// Calls photo_world_setup directly, without an App or a disc.
TEST(PhotoScreenSetUp, TheWorldTakesTheRequestsCarAloneWithItsPaintAtLeastZero) {
    menu::GameState game;
    struct Case {
        std::int32_t paint, slot, colour;
    };
    // Paint -3 is raised to 0 and paint 2 passes unchanged. The third case names garage slot 0
    // while the game has no garage car, which must not bring in any equipment.
    for (const Case& c : {Case{-3, -1, 0}, Case{2, -1, 2}, Case{-1, 0, 0}}) {
        menu::RaceRequest request = request_for("c1", "a");
        request.car_color = c.paint;
        request.garage_slot = c.slot;
        // Asks for six entries, so the single entry checked below shows that the shoot ignores the
        // size of the field.
        request.max_entry = 6;
        const WorldSetup setup = photo_world_setup(request, game);
        EXPECT_EQ(setup.course, "c1");
        ASSERT_EQ(setup.entries.size(), 1u);
        EXPECT_EQ(setup.entries[0].car, "a");
        EXPECT_EQ(setup.entries[0].colour, c.colour) << c.paint;
        // No garage car in this game: no garage equipment, whatever the slot.
        EXPECT_FALSE(setup.entries[0].has_equipment);
        EXPECT_EQ(setup.entries[0].condition.flag, 0);
    }
}

// The options change type on the way: the 32-bit 7 arrives as a 64-bit integer and the float as a
// double. 0.5 is exact in binary, so widening it leaves no rounding error to allow for.
TEST(PhotoScreenSetUp, TheWorldTakesTheGamesOptions) {
    menu::GameState game;
    game.options["race_volume"] = std::int32_t{7};
    game.options["race_gain"] = 0.5f;
    game.options["race_voice"] = std::string("low");
    const WorldSetup setup = photo_world_setup(request_for("c1", "a"), game);
    ASSERT_EQ(setup.sound_options.size(), 3u);
    EXPECT_EQ(std::get<std::int64_t>(setup.sound_options.at("race_volume")), 7);
    EXPECT_DOUBLE_EQ(std::get<double>(setup.sound_options.at("race_gain")), 0.5);
    EXPECT_EQ(std::get<std::string>(setup.sound_options.at("race_voice")), "low");
}

// A shoot that is set up and ready to step. Members are destroyed in reverse order, so the screen
// goes first, while the menus and the App it was made with still exist; keep app declared first.
struct Running {
    ShootApp app;
    std::shared_ptr<RecordingMenus> menus = std::make_shared<RecordingMenus>();
    ScreenPtr screen;
    explicit Running(std::vector<std::string> keys = {})
        : app(test::write_crpm(kPhotoLocation), std::move(keys)) {
        // Set beforehand so that a test can see the screen clear it once the menus' project has
        // started.
        menus->game.next_sequence = "photo_shoot";
        screen = make_photo_screen(app.run.app, menus, request_for("c1"), photo_hooks());
    }
};

TEST(PhotoScreenSetUp, AWorkingShootFillsTheMenusAndStartsTheirProject) {
    Running r;
    ASSERT_NE(r.menus->shoot, nullptr);
    // Valid only until the screen is reset below, which empties the slot that this refers to.
    const menu::PhotoShoot& shoot = *r.menus->shoot;
    EXPECT_EQ(shoot.course_code, "c1");
    EXPECT_EQ(shoot.car_label, "a");
    EXPECT_EQ(shoot.apertures, r.menus->steps_apertures);
    EXPECT_FLOAT_EQ(shoot.focal_mm, 70);
    EXPECT_FLOAT_EQ(shoot.f_number, 7.5f);
    EXPECT_EQ(r.menus->projects, std::vector<std::string>{"photo_shoot"});
    EXPECT_TRUE(r.menus->game.next_sequence.empty());
    EXPECT_TRUE(r.menus->measuring);
    ASSERT_NE(r.menus->photo, nullptr);
    // The picture slot is filled from the start, but an empty jpeg means that nothing has been
    // developed yet.
    EXPECT_TRUE(r.menus->photo->jpeg.empty());
    // The car stands at the location's place: the box's centre there, its sides from the model.
    EXPECT_NEAR(shoot.camera.car_box.centre.x, 20, 0.5);
    EXPECT_NEAR(shoot.camera.car_box.centre.z, 0, 0.5);
    EXPECT_GT(shoot.camera.car_box.width, 0);
    // Leaving puts the menus' text measure back and empties their slots.
    r.screen.reset();
    EXPECT_FALSE(r.menus->measuring);
    EXPECT_EQ(r.menus->shoot, nullptr);
    EXPECT_EQ(r.menus->photo, nullptr);
}

TEST(PhotoScreenSetUp, AMapModelThatFailsIsLoggedAndTheShootGoesOn) {
    std::string recipe = kPhotoLocation;
    // The array goes in before the recipe's last closing brace, so the location itself stays
    // readable and only the eight bytes of the map model are bad.
    recipe.insert(recipe.rfind('}'), R"(, "map_model": [1, 2, 3, 4, 5, 6, 7, 8])");
    ShootApp app(test::write_crpm(recipe));
    auto menus = std::make_shared<RecordingMenus>();
    test::LogCapture log;
    ScreenPtr screen = make_photo_screen(app.run.app, menus, request_for("c1"), photo_hooks());
    EXPECT_EQ(log.starting("Photo map: ").size(), 1u);
    // The failure is logged under the map's prefix alone; a line with the shoot's prefix would
    // mean that the whole set-up had failed.
    EXPECT_TRUE(log.starting("Photo shoot: ").empty());
    EXPECT_NE(menus->shoot, nullptr);
    EXPECT_EQ(menus->projects, std::vector<std::string>{"photo_shoot"});
    screen->update(app.run.app, 1.0 / 60);
    EXPECT_EQ(menus->menu_steps, 1);
}

// The cases run in order on one screen, so time left over from one counts towards the next. 0.1 s
// is worth six steps of 1/60 s: four run and two are dropped, otherwise the next case would give
// more than one. The extra 1e-9 keeps two halves from falling just short of a step through
// rounding, and 0.05 s is three steps.
TEST(PhotoScreenSteps, AFrameRunsAtMostFourStepsAndDropsTheRest) {
    Running r;
    ASSERT_NE(r.menus->shoot, nullptr);
    struct Case {
        double seconds;
        int steps;
    };
    // 0.1 s: four steps, the rest dropped; then 1/60 s is one step; 1/120 twice is one.
    const Case cases[] = {{0.1, 4}, {1.0 / 60, 1}, {1.0 / 120, 0}, {1.0 / 120 + 1e-9, 1}, {0.05, 3}};
    for (const Case& c : cases) {
        const int before = r.menus->pad_steps;
        r.screen->update(r.app.run.app, c.seconds);
        EXPECT_EQ(r.menus->pad_steps - before, c.steps) << c.seconds;
        // Pad and menus advance together, once in each fixed step.
        EXPECT_EQ(r.menus->menu_steps, r.menus->pad_steps);
    }
    ASSERT_FALSE(r.menus->distances.empty());
    EXPECT_GT(r.menus->distances.back(), 0);
}

TEST(PhotoScreenSteps, MovingTheCarReStandsItInTheSameStep) {
    Running r;
    ASSERT_NE(r.menus->shoot, nullptr);
    // A copy, since the step below moves the box. Comparing with it cancels the offset between the
    // box's centre and the car's place.
    const photo::Vec3 stood = r.menus->shoot->camera.car_box.centre;
    // The car starts at x 20, z 0, so the place 30, 5 must shift the box by 10 and 5. The hook
    // runs inside the step, and the single recorded centre must already show the move.
    r.menus->on_pad = [](menu::PhotoShoot& s) { s.camera.car_pos = {30, 5}; };
    r.screen->update(r.app.run.app, 1.0 / 60);
    ASSERT_EQ(r.menus->box_centres.size(), 1u);
    EXPECT_NEAR(r.menus->box_centres[0].x - stood.x, 10, 1e-3);
    EXPECT_NEAR(r.menus->box_centres[0].z - stood.z, 5, 1e-3);
}

TEST(PhotoScreenSteps, DirectionsAreKeysOnlyWhenTheModeLeavesThePadFree) {
    Running r;
    ASSERT_NE(r.menus->shoot, nullptr);
    // With no mode or with the map's zoom the directions act as menu keys; moving the car, the
    // camera or the orbit takes them for itself.
    const std::pair<photo::Mode, bool> cases[] = {{photo::Mode::none, true},  {photo::Mode::map_zoom, true},
                                                  {photo::Mode::car, false},  {photo::Mode::camera, false},
                                                  {photo::Mode::orbit, false}};
    for (const auto& [mode, keys] : cases) {
        r.menus->shoot->mode = mode;
        // Sets the mode again during the step, so that it holds after the pad's part too. The init
        // capture copies the value, because the lambda stays in on_pad after this pass of the loop
        // has ended.
        r.menus->on_pad = [mode = mode](menu::PhotoShoot& s) { s.mode = mode; };
        r.screen->update(r.app.run.app, 1.0 / 60);
        ASSERT_FALSE(r.menus->direction_keys.empty());
        EXPECT_EQ(r.menus->direction_keys.back(), keys) << photo::mode_name(mode);
    }
}

TEST(PhotoScreenSteps, AMenusErrorIsNotedAndTheNextFrameTriesAgain) {
    Running r;
    r.menus->throws = 1;
    test::LogCapture log;
    // 0.1 s would normally run four steps. That menu_steps stays at 0 shows that the error ends
    // the whole frame, not just one step.
    r.screen->update(r.app.run.app, 0.1);
    EXPECT_EQ(r.menus->notes, std::vector<std::string>{"stopped: boom"});
    EXPECT_TRUE(log.has("Photo shoot: boom"));
    EXPECT_EQ(r.menus->menu_steps, 0);
    r.screen->update(r.app.run.app, 1.0 / 60);
    // Exactly one step: the time of the failed frame is not made up later.
    EXPECT_EQ(r.menus->menu_steps, 1);
}

// Finishing and leaving are different ways out. A finished project books a day under the course's
// code and records no leave, while the select and start way below records a leave and books no
// day.
TEST(PhotoScreenSteps, AFinishedProjectBooksThePhotoDayAndPops) {
    Running r;
    const std::size_t before = r.app.run.app.screen_count();
    r.screen->update(r.app.run.app, 1.0 / 60);
    EXPECT_TRUE(r.menus->days.empty());
    r.menus->done = true;
    r.screen->update(r.app.run.app, 1.0 / 60);
    EXPECT_EQ(r.menus->days, std::vector<std::string>{"c1"});
    EXPECT_EQ(r.menus->leaves, 0);
    r.app.run.app.apply_screen_changes();
    EXPECT_EQ(r.app.run.app.screen_count() + 1, before);
}

TEST(PhotoScreenSteps, SelectHeldWithStartLeavesToTheMenus) {
    Running r({"--keys", "wait3,select+start"});
    // The game's major menu project and page become the next menu and its argument. The failure
    // test sets neither and ends up at vxmode.
    r.menus->game.major_menu_project = "photo_menu";
    r.menus->game.major_menu_page = "Top";
    for (int i = 0; i < 10 && r.menus->leaves == 0; ++i) {
        r.app.run.frames(1);
        r.screen->update(r.app.run.app, 1.0 / 60);
    }
    EXPECT_EQ(r.menus->leaves, 1);
    EXPECT_EQ(r.menus->game.next_sequence, "menu");
    EXPECT_EQ(r.menus->game.next_menu_project, "photo_menu");
    EXPECT_EQ(r.menus->game.next_menu_arg, "Top");
    EXPECT_TRUE(r.menus->days.empty());
}

// White is what render leaves where no face is drawn, as the test paints nothing itself, and black
// is the live view. A face needs both sides above one pixel: the 1 by 20 one stays white and the 2
// by 2 one is drawn. Zero, negative and NaN sides are left out too.
TEST(PhotoScreenFaces, TheLiveViewDrawsOnlyInRectanglesAboveOnePixel) {
    Running r;
    ASSERT_NE(r.menus->shoot, nullptr);
    SDL_Surface* surface = SDL_CreateSurface(320, 200, SDL_PIXELFORMAT_RGBA32);
    SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
    {
        // The inner scope ends the Ui before its renderer is destroyed below.
        torv::Ui ui(renderer);
        r.menus->shoot->mode = photo::Mode::camera;
        r.menus->shoot->camera.pointer_cell = -1;
        r.menus->faces = {{PhotoFace::view_face, {10, 10, 1, 20}},
                          {PhotoFace::view_face, {20, 20, 2, 2}},
                          {PhotoFace::view_face, {100, 40, 80, 60}},
                          {PhotoFace::view_face, {200, 40, 0, 60}},
                          {PhotoFace::view_face, {200, 40, 20, std::numeric_limits<float>::quiet_NaN()}},
                          {PhotoFace::map_window, {240, 40, -5, 60}}};
        r.screen->render(r.app.run.app, ui);
        // SDL batches its drawing, so the surface holds the result only after a flush.
        SDL_FlushRenderer(renderer);
        const auto at = [&](int x, int y) {
            const auto* row = static_cast<const std::uint8_t*>(surface->pixels) + y * surface->pitch;
            return std::array<int, 3>{row[x * 4], row[x * 4 + 1], row[x * 4 + 2]};
        };
        const std::array<int, 3> white{255, 255, 255}, black{0, 0, 0};
        EXPECT_EQ(at(10, 15), white);
        EXPECT_EQ(at(20, 20), black);
        EXPECT_EQ(at(21, 21), black);
        // In camera mode over no cell the live view stays black.
        for (const auto& [x, y] : {std::pair{100, 40}, {140, 70}, {179, 99}}) EXPECT_EQ(at(x, y), black);
        // x 210 lies inside the rectangle whose height is NaN, and x 238 lies where a width of -5
        // taken leftwards from 240 would reach.
        EXPECT_EQ(at(210, 60), white);
        EXPECT_EQ(at(238, 60), white);
    }
    SDL_DestroyRenderer(renderer);
    SDL_DestroySurface(surface);
}

TEST(PhotoScreenExposure, TheRenderFaceStartsAnExposureAndItsGoingEndsIt) {
    Running r;
    ASSERT_NE(r.menus->shoot, nullptr);
    r.menus->face_open = true;
    r.screen->update(r.app.run.app, 1.0 / 60);
    EXPECT_TRUE(r.menus->shoot->rendering);
    // Keeping this reference holds the old picture alive, so the later comparison of pointers
    // cannot be fooled by a new picture at the same address.
    const auto fresh = r.menus->photo;
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(fresh->jpeg.empty());
    r.menus->face_open = false;
    r.screen->update(r.app.run.app, 1.0 / 60);
    EXPECT_FALSE(r.menus->shoot->rendering);
    // Closing the face ends the exposure and also replaces the picture that belonged to it.
    EXPECT_NE(r.menus->photo, fresh);
}

TEST(PhotoScreenExposure, AShotThatCannotBeTakenStopsTheExposureWithoutAPicture) {
    Running r;
    ASSERT_NE(r.menus->shoot, nullptr);
    // Twice this picture is beyond any offscreen target the exposure makes.
    r.menus->shoot->aspect = {1.0f, 3000, 3000};
    r.menus->face_open = true;
    r.screen->update(r.app.run.app, 1.0 / 60);
    ASSERT_TRUE(r.menus->shoot->rendering);
    const auto fresh = r.menus->photo;
    r.screen->render(r.app.run.app, *r.app.run.app.ui());
    EXPECT_FALSE(r.menus->shoot->rendering);
    // The failed exposure leaves its empty picture in the slot instead of replacing it.
    EXPECT_EQ(r.menus->photo, fresh);
    EXPECT_TRUE(r.menus->photo->jpeg.empty());
    // Later frames keep the face and start nothing new.
    r.screen->update(r.app.run.app, 1.0 / 60);
    r.screen->render(r.app.run.app, *r.app.run.app.ui());
    EXPECT_FALSE(r.menus->shoot->rendering);
    EXPECT_EQ(r.menus->photo, fresh);
}

TEST(PhotoScreenExposure, ThirtyTwoSamplesMakeOnePictureAtTwiceItsSize) {
    for (const bool portrait : {false, true}) {
        SCOPED_TRACE(portrait ? "portrait" : "landscape");
        Running r;
        ASSERT_NE(r.menus->shoot, nullptr);
        r.menus->shoot->stand = portrait;
        r.menus->face_open = true;
        r.screen->update(r.app.run.app, 1.0 / 60);
        ASSERT_TRUE(r.menus->shoot->rendering);
        // Each render takes one sample. After 31 the exposure must still be running without a
        // picture, and the 32nd develops it.
        for (int i = 0; i < 31; ++i) r.screen->render(r.app.run.app, *r.app.run.app.ui());
        EXPECT_TRUE(r.menus->shoot->rendering);
        EXPECT_TRUE(r.menus->photo->jpeg.empty());
        r.screen->render(r.app.run.app, *r.app.run.app.ui());
        EXPECT_FALSE(r.menus->shoot->rendering);
        ASSERT_NE(r.menus->photo, nullptr);
        EXPECT_EQ(r.menus->photo->width, portrait ? 960 : 1280);
        EXPECT_EQ(r.menus->photo->height, portrait ? 1280 : 960);
        EXPECT_FALSE(r.menus->photo->jpeg.empty());
        // The camera looks away from the car (its default place): no focus rectangle.
        EXPECT_FALSE(r.menus->photo->focus.has_value());
        // The saved photo's record takes the shoot's course and car.
        EXPECT_FALSE(r.menus->shoot->course_code.empty());
        EXPECT_EQ(r.menus->photo->course_label, r.menus->shoot->course_code);
        EXPECT_EQ(r.menus->photo->car_label, r.menus->shoot->car_label);
        // The face is still open here, so the next render shows that a finished exposure is not
        // taken again.
        const auto developed = r.menus->photo;
        r.screen->render(r.app.run.app, *r.app.run.app.ui());
        EXPECT_EQ(r.menus->photo, developed);
        // The outside check: djpeg reads the developed picture at that size.
        if (!test::require_program("djpeg")) return;
        const auto jpg = r.app.run.dir / "shot.jpg", ppm = r.app.run.dir / "shot.ppm";
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before djpeg opens it.
        std::ofstream(jpg, std::ios::binary)
            .write(reinterpret_cast<const char*>(developed->jpeg.data()), std::streamsize(developed->jpeg.size()));
        ASSERT_EQ(test::run_command("djpeg -pnm -outfile " + ppm.string() + " " + jpg.string()), 0);
        const std::vector<std::uint8_t> decoded = test::read_bytes(ppm);
        const std::string head = portrait ? "P6\n960 1280\n255\n" : "P6\n1280 960\n255\n";
        // Guards the iterator arithmetic below, which needs at least the header's length in the
        // file.
        ASSERT_GT(decoded.size(), head.size());
        EXPECT_EQ(std::string(decoded.begin(), decoded.begin() + static_cast<std::ptrdiff_t>(head.size())), head);
        // Three bytes a pixel after the 16-byte header: 3,686,400 + 16 = 3,686,416, the same for
        // both orientations.
        EXPECT_EQ(decoded.size(), head.size() + 1280u * 960u * 3u);
    }
}

} // namespace
} // namespace kelv
