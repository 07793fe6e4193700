// Drawing car faces on Mesa's software Vulkan: the box car inside its face's page rectangle
// with its floor mirror below, the car motion's catch-up, a new car code or colour, the stage
// left alone by "normal" faces, model streams and their end event, lift and fade from a
// page's option motion, and the lighting that the stage's light motion gives.

#include "game/db/spec_db.h"
#include "game/menu/layout.h"
#include "game/menu/project.h"
#include "game/menu_actors/car_model.h"
#include "game/menu_game/menu_libraries.h"
#include "game/menu_pages/menu_cars.h"
#include "game/menu_pages/menu_movies.h"
#include "game/menu_widgets/widgets.h"
#include "game/mod_cars/mod_cars.h"
#include "game/script/vm.h"
#include "tests/engine/render/gpu_fixture.h"
#include "tests/support/car_file_builder.h"
#include "tests/game/menu_pages/page_project.h"
#include "tests/support/font_files.h"
#include "tests/support/gpb_builder.h"
#include "tests/support/mdls_builder.h"
#include "tests/support/mot1_builder.h"
#include "tests/support/spec_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <future>
#include <thread>

namespace kelv {
namespace {

using test::ContextOnWindow;
using test::LogCapture;
using test::mot1_constant;
using torv::render::DrawItem;

// The window has the size of the 640 x 480 menu page, so the helpers below pass a page rectangle
// as the screen rectangle unchanged at scale 1, and a pixel read back from the window can be
// compared with the face's rectangle directly.
constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr const char* kFolder = "specdb/DB/";

// A real car file: a box body and four box wheels, the body set's models 1 to 3 its shadows.
std::vector<std::uint8_t> car4_model() { return test::shadowed_box_car(); }

// A page motion with a camera at (0, 2, 8) looking at the origin and the named values given.
std::vector<std::uint8_t> option_motion(const std::vector<std::pair<std::string, float>>& named) {
    test::Mot1Program p;
    p.op(11, {mot1_constant(0), mot1_constant(2), mot1_constant(8), mot1_constant(0), mot1_constant(0),
              mot1_constant(0), mot1_constant(0), mot1_constant(1), mot1_constant(0)});
    // Each named value gets an op of its own, after the camera. All operands are constants, so the
    // motion gives the same camera and values whatever time a face evaluates it at, and the tests
    // need not follow the clip's time.
    for (const auto& [name, value] : named) p.op(16, {mot1_constant(value)}, name);
    test::Mot1Object object;
    test::Mot1Clip clip;
    clip.name = "page";
    clip.end = 10;
    clip.channels = {{0, 0, {}}};
    object.clips.push_back(clip);
    object.program = p.end();
    return test::mot1_file({object}).bytes;
}

// Gives each test a window with a GPU context, a two-car database and files held in memory. The
// MenuCars under test is a local of the test body, so it goes before the context, the database and
// the file map that its services point to.
class MenuCarDrawGpu : public testing::Test {
protected:
    void SetUp() override {
        c = std::make_unique<ContextOnWindow>(torv::render::GpuOptions{}, kWidth, kHeight);
        ASSERT_TRUE(c->context);
        // Both cars get the same model bytes below, so a change from C0 to C1 is a change of code
        // and path, not of shape.
        std::vector<test::SampleCar> list{{"C0", 1, "Car", "m0_01", 101, 1}, {"C1", 2, "Car", "m1_01", 102, 1}};
        files["car/menu/m0"] = car4_model();
        files["car/menu/m1"] = car4_model();
        test::add_car_tables(tree, kFolder, list);
        db = std::make_unique<db::SpecDb>(tree.reader(), tree.lister(), "american", db::standard_mod_builders());
    }

    // The services hold raw pointers and lambdas that capture the fixture, so a MenuCars built
    // from them must not outlive it. The database is fetched through a function and not handed
    // over as a pointer.
    MenuCars::Services services() {
        MenuCars::Services s;
        s.gpu = c->context.get();
        s.renderer = c->context->renderer();
        s.db = [this] { return db.get(); };
        s.read = [this](const std::string& path) -> std::optional<std::vector<std::uint8_t>> {
            // The path is noted before the lookup, so `reads` counts attempts as well as hits: a
            // file that is absent from `files` still shows up once for each time it was asked for.
            reads.push_back(path);
            const auto found = files.find(path);
            if (found == files.end()) return std::nullopt;
            return found->second;
        };
        return s;
    }

    std::shared_ptr<menu::LiveWidget> face(const std::string& properties) {
        const menu::Widget layout = menu::parse_layout("CarFace { " + properties + " }");
        kelv::menu::install_menu_libraries();
        // The fixture keeps a share of each widget, so a face stays alive until the end of the
        // test even if the caller drops its pointer. The second argument ties the widget to this
        // fixture's script VM.
        widgets.push_back(menu::LiveWidget::build(layout, vm.root, nullptr));
        return widgets.back();
    }

    // Waits (as only a test may) until the car is uploaded.
    void ready(MenuCars& cars, const std::string& code, int colour) {
        // Asking for the car is also what starts its loading, so each pass asks first, then waits
        // for the record's current job, then asks again. The limit of 100 passes turns a car that
        // never gets ready into a test failure instead of an endless loop.
        for (int k = 0; k < 100 && !cars.car(code, colour); ++k) {
            // Records are keyed by code and colour joined with '#': "C0#-1" for colour -1, "C0#3"
            // for colour 3. Each colour of a car is therefore a record of its own.
            MenuCars::Car* record = cars.record(code + "#" + std::to_string(colour));
            ASSERT_TRUE(record && !record->failed);
            if (record->job.valid()) record->job.wait();
        }
        ASSERT_NE(cars.car(code, colour), nullptr);
    }

    // Draws one whole frame under the current number and leaves `frame` as it is. Callers advance
    // it themselves, because the gap between two numbers decides how many steps the car motion
    // takes.
    void draw(MenuCars& cars, const menu::LiveWidget& w, const menu::Rect& rect, menu::Project* project = nullptr) {
        cars.begin_frame(frame);
        cars.draw(w, project, "Menu", rect, SDL_FRect{rect.x, rect.y, rect.width, rect.height}, 1.0f);
        cars.end_frame();
    }

    std::vector<std::uint8_t> picture(MenuCars& cars, const menu::LiveWidget& w, const menu::Rect& rect) {
        SDL_Renderer* renderer = c->context->renderer();
        // Pure blue marks the pixels that nothing touched. It also lets additive drawing be told
        // from covering drawing, since adding light to a full blue channel cannot lower it.
        SDL_SetRenderDrawColor(renderer, 0, 0, 255, 255);
        SDL_RenderClear(renderer);
        draw(cars, w, rect);
        int width = 0, height = 0;
        auto bytes = test::read_rgba(renderer, width, height);
        EXPECT_EQ(width, kWidth);
        EXPECT_EQ(height, kHeight);
        return bytes;
    }

    static menu::CarMotion& motion_of(const menu::LiveWidget& w) {
        const auto found = w.stored.find("car_model");
        EXPECT_NE(found, w.stored.end());
        // The motion belongs to the script object that the widget stores under "car_model". The
        // returned reference stays good as long as some widget's `stored` shares that object,
        // which lets a test keep it across draws and across faces that share it.
        return std::dynamic_pointer_cast<menu::CarModelObject>(found->second->value.heap)->motion;
    }

    // Members are destroyed from the last to the first: the widgets before the VM they were built
    // on, the database before the file tree it reads, and the context after everything else.
    std::unique_ptr<ContextOnWindow> c;
    test::FileTree tree;
    std::unique_ptr<db::SpecDb> db;
    std::map<std::string, std::vector<std::uint8_t>> files;
    std::vector<std::string> reads;
    script::Vm vm;
    std::vector<std::shared_ptr<menu::LiveWidget>> widgets;
    std::uint64_t frame = 1;
};

// The floor (y = 0) seen from a camera at (0, 0.6, 8) projects to page row 230 + 175.8 x
// 0.6 / distance: the car's wheels end above row 250 and its mirror image is below.
constexpr const char* kTurntable =
    "car_code string { \"C0\" } action_type string { \"normal\" } camera_trans vector { 0 0.6 8 } ";

TEST_F(MenuCarDrawGpu, ABoxCarShowsInsideItsFaceWithItsMirrorImageBelow) {
    MenuCars cars(services());
    const auto w = face(kTurntable);
    const menu::Rect rect{200, 140, 240, 180};
    // The layout names no car_color, and such a face draws the car readied under colour -1.
    // Without this wait the first draws could find no car to show.
    ready(cars, "C0", -1);
    // Fully faded in after 120 steps, 10 a frame at most.
    for (int k = 0; k < 13; ++k, frame += 10) draw(cars, *w, rect);
    // The first draw steps once and the next twelve step ten each: 1 + 12 x 10 = 121, enough for
    // the 120 steps of the fade. Twelve draws would stop at 111/120.
    ASSERT_FLOAT_EQ(motion_of(*w).alpha, 1.0f);
    // The earlier draws all went onto the same window without a clear, so their additive mirrors
    // piled up. picture() clears to blue and draws once more, so a single frame is measured.
    const auto bytes = picture(cars, *w, rect);
    EXPECT_GT(cars.views_drawn, 0);
    EXPECT_GT(cars.mirrors_drawn, 0);

    // Row 230 is the middle of the rectangle, 140 + 180 / 2. The floor under the origin, 8 away,
    // lands at 230 + 175.8 x 0.6 / 8, about row 243, and floor farther than about 5.3 stays above
    // row 250, where the counts below are split.
    int car_inside = 0, changed_outside = 0, mirror = 0, mirror_not_added = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // Four bytes a pixel, rows from the top. Pixel (200, 140), the rectangle's first,
            // starts at byte 4 x (140 x 640 + 200) = 359200.
            const std::uint8_t* p = &bytes[4 * (static_cast<std::size_t>(y) * kWidth + x)];
            const bool background = p[0] == 0 && p[1] == 0 && p[2] == 255;
            const bool inside = x >= rect.x && x < rect.x + rect.width && y >= rect.y && y < rect.y + rect.height;
            if (background) continue;
            if (!inside) ++changed_outside;
            else if (y < 250) ++car_inside;
            else {
                ++mirror;
                // Laid additively over the blue page: blue stays, red and green grow.
                if (p[2] != 255) ++mirror_not_added;
            }
        }
    EXPECT_GT(car_inside, 500);
    // A face draws a whole page scaled to its size, which can reach well past its rectangle, so
    // this holds only while the drawing is cut to the rectangle.
    EXPECT_EQ(changed_outside, 0);
    EXPECT_GT(mirror, 200);
    EXPECT_EQ(mirror_not_added, 0);
}

TEST_F(MenuCarDrawGpu, WithoutMirrorNothingShowsBelowTheCar) {
    MenuCars cars(services());
    const auto w = face(std::string(kTurntable) + "mirror digit { 0 }");
    const menu::Rect rect{200, 140, 240, 180};
    ready(cars, "C0", -1);
    for (int k = 0; k < 13; ++k, frame += 10) draw(cars, *w, rect);
    const auto bytes = picture(cars, *w, rect);
    int car = 0, below = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const std::uint8_t* p = &bytes[4 * (static_cast<std::size_t>(y) * kWidth + x)];
            if (p[0] == 0 && p[1] == 0 && p[2] == 255) continue;
            // The conditional picks which of the two counters is raised. Pixels outside the
            // rectangle are counted too, so a stray mirror anywhere under row 250 would show.
            ++(y < 250 ? car : below);
        }
    EXPECT_GT(car, 500);
    // This also confirms the split at row 250 used by the test before: with the mirror off, no
    // pixel of the car itself falls on or below that row.
    EXPECT_EQ(below, 0);
    // The counter shows that no mirror pass ran at all, which the picture alone could not tell
    // from a pass that drew nothing visible.
    EXPECT_EQ(cars.mirrors_drawn, 0);
}

TEST_F(MenuCarDrawGpu, AFirstDrawStepsOnceAndAGapOf30StepsTen) {
    MenuCars cars(services());
    const auto w = face(kTurntable);
    ready(cars, "C0", -1);
    // The high number shows that a face with no earlier draw steps once, not 500 times.
    frame = 500;
    draw(cars, *w, {0, 0, 64, 48});
    EXPECT_FLOAT_EQ(motion_of(*w).alpha, 1.0f / 120);
    frame += 30;
    draw(cars, *w, {0, 0, 64, 48});
    // The gap of 30 is cut to ten steps: 1 + 10 = 11. The cap keeps a long pause from finishing
    // the fade in one jump.
    EXPECT_FLOAT_EQ(motion_of(*w).alpha, 11.0f / 120);
    // A frame without the face drops its record: the next draw steps once again.
    frame += 1;
    cars.begin_frame(frame);
    cars.end_frame();
    frame += 5;
    draw(cars, *w, {0, 0, 64, 48});
    // Had the record been kept, the gap from frame 530 to 536 would give six steps and 17/120. The
    // alpha itself lives in the widget's motion and not in the dropped record, so it goes on from
    // 11 instead of starting again.
    EXPECT_FLOAT_EQ(motion_of(*w).alpha, 12.0f / 120);
}

TEST_F(MenuCarDrawGpu, ANewCarCodeResetsThePlaceAndANewColourKeepsIt) {
    MenuCars cars(services());
    const std::string place = "trans vector { 1 2 3 } rotate vector { 10 20 30 } ";
    const auto first = face(std::string(kTurntable) + place);
    ready(cars, "C0", -1);
    draw(cars, *first, {0, 0, 64, 48});
    menu::CarMotion& motion = motion_of(*first);
    EXPECT_EQ(motion.position, (std::array<float, 3>{1, 2, 3}));
    // The yaw is the second of the layout's three `rotate` values.
    EXPECT_EQ(motion.yaw, 20);
    // The script moves the car.
    motion.position = {5, 5, 5};
    motion.yaw = 90;

    const auto recoloured =
        face("car_code string { \"C0\" } car_color digit { 3 } action_type string { \"normal\" } " + place);
    // Sharing the stored values gives the new widget the same motion object, so it acts as the
    // same face with changed properties. `motion` therefore keeps showing the state after each of
    // the draws below.
    recoloured->stored = first->stored;
    // The new colour is a separate record with its own load, so it has to be waited for although
    // C0 is already there.
    ready(cars, "C0", 3);
    ++frame;
    draw(cars, *recoloured, {0, 0, 64, 48});
    EXPECT_EQ(motion.position, (std::array<float, 3>{5, 5, 5}));
    EXPECT_EQ(motion.yaw, 90);
    EXPECT_NE(cars.record("C0#3"), nullptr);

    const auto other = face("car_code string { \"C1\" } action_type string { \"normal\" } " + place);
    other->stored = first->stored;
    ready(cars, "C1", -1);
    ++frame;
    draw(cars, *other, {0, 0, 64, 48});
    // The layout's place returns because the code changed. The (5, 5, 5) and yaw 90 that the
    // script set belonged to the car before.
    EXPECT_EQ(motion.position, (std::array<float, 3>{1, 2, 3}));
    EXPECT_EQ(motion.yaw, 20);
    EXPECT_EQ(motion.car_code, "C1");
}

TEST_F(MenuCarDrawGpu, NormalFacesNeverLoadTheStage) {
    MenuCars cars(services());
    const auto normal = face(kTurntable);
    ready(cars, "C0", -1);
    for (int k = 0; k < 3; ++k, ++frame) draw(cars, *normal, {0, 0, 64, 48});
    EXPECT_FALSE(cars.stage()->tried());
    // The car models lie under "car/menu/", so this prefix matches the stage's files and not
    // theirs.
    const auto stage_file = [](const std::string& p) { return p.starts_with("menu/"); };
    EXPECT_EQ(std::count_if(reads.begin(), reads.end(), stage_file), 0);

    // With no action_type the face uses the stage, which makes it the counterpart to the "normal"
    // face above.
    const auto staged = face("car_code string { \"C0\" }");
    draw(cars, *staged, {0, 0, 64, 48});
    EXPECT_TRUE(cars.stage()->tried());
    // `files` has no such entry, so the load fails, yet the attempt is counted because reads are
    // noted before the lookup.
    EXPECT_EQ(std::count(reads.begin(), reads.end(), "menu/select/bg.mdl"), 1);
}

TEST_F(MenuCarDrawGpu, AStreamTurnsTheStageOffAndSendsItsEndOnce) {
    test::LmovStream stream;
    stream.frames.resize(120);
    for (auto& f : stream.frames) f = {0, 1, 6, 0, 0, 0, 40, 1, 1};
    // The path is put together from the movies' folder "film" and the face's model_stream "drive".
    files["mpeg/film/drive.lmv"] = test::lmov_stream(stream);
    MenuMovies movies;
    movies.folder = "film";
    movies.film_drawn = true;
    movies.film_time = 1.5;
    MenuCars cars(services());
    cars.movies = &movies;
    std::vector<std::string> events;
    cars.on_event = [&](const menu::LiveWidget&, const std::string& event) { events.push_back(event); };
    // The action type is not "normal", so it is the stream, and not the type, that keeps the stage
    // from being tried.
    const auto w =
        face("car_code string { \"C0\" } action_type string { \"advanced\" } model_stream string { \"drive\" }");
    ready(cars, "C0", -1);
    // At film time 1.5 the stream is still running. By 2.0 its 120 frames have run out, and the
    // next draw sends the event.
    draw(cars, *w, {0, 0, 64, 48});
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(cars.stage()->tried());
    movies.film_time = 2.0;
    // Three draws after the end must still give one event, so the face has to remember that it was
    // sent.
    for (int k = 0; k < 3; ++k, ++frame) draw(cars, *w, {0, 0, 64, 48});
    EXPECT_EQ(events, std::vector<std::string>{"onStreamFinish"});
    EXPECT_FALSE(cars.stage()->tried());
    EXPECT_EQ(std::count(reads.begin(), reads.end(), "mpeg/film/drive.lmv"), 1);
}

TEST_F(MenuCarDrawGpu, AMissingStreamIsLoggedOnceAndTheLayoutCameraStays) {
    MenuMovies movies;
    movies.folder = "film";
    // `cars` gets a plain pointer to `movies`, which is declared first and so outlives it.
    MenuCars cars(services());
    cars.movies = &movies;
    const auto w = face(std::string(kTurntable) + "model_stream string { \"gone\" }");
    LogCapture log;
    for (int k = 0; k < 3; ++k, ++frame) draw(cars, *w, {0, 0, 64, 48});
    EXPECT_EQ(log.count_containing("Model stream mpeg/film/gone.lmv: not read"), 1);
    // The failure is remembered along with the log line: three draws ask for the missing file
    // once.
    EXPECT_EQ(std::count(reads.begin(), reads.end(), "mpeg/film/gone.lmv"), 1);
    // Without movies there are no streams.
    cars.movies = nullptr;
    menu::CarFaceSettings settings;
    EXPECT_FALSE(cars.stream_view(*w, settings));
}

// A page project whose pack "Menu" holds the option motion "pose" and the picture "env".
struct PosePage {
    explicit PosePage(const std::vector<std::uint8_t>& motion)
        : page({{"pose", test::text_of(motion)}, {"env", picture_bytes()}}) {}
    static std::string picture_bytes() {
        // Each texel encodes its own position, x in the second byte and y in the lowest: (3, 5)
        // gives 0x80000305. The shift binds tighter than the bitwise or.
        const auto picture = test::font_texture(7, 7, 1, [](int, std::uint32_t x, std::uint32_t y) {
            return 0x80000000u | x << 8 | y;
        });
        return std::string(picture.begin(), picture.end());
    }
    // `page` has to stay ahead of `project`: members are initialised in the order of their
    // declaration, and the reference is bound to what `page` owns.
    test::PageProject page;
    menu::Project& project = *page.project;
};

// A stage light motion: light 0 straight above, a bottom shadow of one half.
std::vector<std::uint8_t> stage_light_motion() {
    test::Mot1Program p;
    p.light(15, 0, {mot1_constant(0), mot1_constant(5), mot1_constant(0)});
    p.op(16, {mot1_constant(0.5f)}, "bottomShadow");
    test::Mot1Object object;
    test::Mot1Clip clip;
    clip.name = "light";
    clip.end = 10;
    clip.channels = {{0, 0, {}}};
    object.clips.push_back(clip);
    object.program = p.end();
    return test::mot1_file({object}).bytes;
}

TEST_F(MenuCarDrawGpu, OnTheStageTheLightCastsSoftLayersAndTheReflectionFallsBackAtTheStagesStrength) {
    files["menu/select/bg.mdl"] = test::sample_model_set(0);
    files["menu/select/tire.mdl"] = test::sample_model_set(0);
    // No camera.mot is given. The light and the models load without it, but no reflection maps can
    // be computed, which is the fallback this test needs.
    files["menu/select/light.mot"] = stage_light_motion();
    PosePage page(option_motion({}));
    MenuCars cars(services());
    ready(cars, "C0", -1);
    const auto w = face("car_code string { \"C0\" } image_path string { \"env\" }");
    draw(cars, *w, {0, 0, 64, 48}, &page.project);
    ASSERT_TRUE(cars.stage()->has_backdrops());
    ASSERT_NE(cars.stage()->tyre_model(), nullptr);
    // 20 layers with 4 tyre contacts each, the flat shadow, then the car's 5 items.
    const auto& items = cars.last_items();
    // Each layer is four contacts followed by the layer itself, so 20 x 5 + 1 + 5 = 106 items,
    // with the first layer at index 4.
    ASSERT_EQ(items.size(), 20u * 5 + 1 + 5);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(items[static_cast<std::size_t>(k)].gpu_model, cars.stage()->tyre_model());
    // Darkness 0.6 by default, one half for the innermost ring, and a quarter because four layers
    // share a ring: 0.075. Nothing lies under the first layer yet, so its opacity needs no
    // correction.
    EXPECT_FLOAT_EQ(items[4].opacity, 0.6f * 0.5f * 0.25f);
    const race::CarVisual& visual = *cars.car("C0", -1)->visual;
    EXPECT_EQ(visual.shadow().strength, 0.5f);
    // The factor undoes the strength for layers that set their own opacity: 1 / 0.5 = 2.
    EXPECT_EQ(visual.shadow().factor, 2.0f);
    EXPECT_EQ(visual.shadow().colour, (std::array<float, 3>{0, 0, 0}));
    // No reflection maps (no camera to compute them with): the face's picture at 1.5.
    const auto& options = cars.last_options();
    // Checked before the comparison, since two null textures would also compare equal.
    EXPECT_NE(options.env_sphere, nullptr);
    EXPECT_EQ(options.env_sphere, cars.env_texture(&page.project, "Menu", "env"));
    EXPECT_EQ(options.env_amount, 1.5f);
    EXPECT_FLOAT_EQ(options.reflection_amount, 8.0f / 15);
    EXPECT_EQ(cars.mirrors_drawn, 0);
}

// The car's body and wheel items of the last draw (the car comes last: body, then 4 wheels).
std::pair<const DrawItem*, const DrawItem*> body_and_first_wheel(const std::vector<DrawItem>& items) {
    // Five items from the end is the body, so a shorter list has no car and gives nulls instead of
    // an index before its start. The pointers lead into the list itself and go stale when it
    // changes.
    if (items.size() < 5) return {nullptr, nullptr};
    return {&items[items.size() - 5], &items[items.size() - 4]};
}

TEST_F(MenuCarDrawGpu, LiftRaisesTheBodyWhileTheWheelsHangNoFurther) {
    MenuCars cars(services());
    ready(cars, "C0", -1);
    const auto still = face(std::string(kTurntable));
    draw(cars, *still, {0, 0, 64, 48});
    const auto [body0, wheel0] = body_and_first_wheel(cars.last_items());
    ASSERT_NE(body0, nullptr);
    // The heights are copied out now because the next draw replaces the item list that these
    // pointers lead into.
    const float body_y = body0->transform.at(1, 3), wheel_y = wheel0->transform.at(1, 3);

    PosePage page(option_motion({{"lift", 0.3f}}));
    const auto lifted = face(std::string(kTurntable) + "option_motion string { \"pose\" }");
    ++frame;
    draw(cars, *lifted, {0, 0, 64, 48}, &page.project);
    const auto [body1, wheel1] = body_and_first_wheel(cars.last_items());
    ASSERT_NE(body1, nullptr);
    EXPECT_NEAR(body1->transform.at(1, 3) - body_y, 0.3f, 1e-5f);
    // Without stock equipment the wheels do not droop: they rise with the body.
    EXPECT_NEAR(wheel1->transform.at(1, 3) - wheel_y, 0.3f, 1e-5f);
}

TEST_F(MenuCarDrawGpu, AlmostFadedOptionMotionsDrawNoModelSetsButTheCar) {
    const std::string sets = "option_motion string { \"pose\" } model_sets string { \"stand\" }";
    // The two values lie on either side of the 0.02 used below: 0.01 counts as almost faded, 1.0
    // as fully visible.
    for (const float fade : {0.01f, 1.0f}) {
        // A new MenuCars for each round starts with no model sets, so the set count belongs to
        // this fade alone.
        MenuCars cars(services());
        ready(cars, "C0", -1);
        PosePage page(option_motion({{"fade", fade}, {"shadowOpacity", 0.25f}}));
        const auto w = face(std::string(kTurntable) + sets);
        draw(cars, *w, {0, 0, 64, 48}, &page.project);
        // The set is asked for only when the face is visible enough.
        EXPECT_EQ(cars.car_models()->set_count(), fade < 0.02f ? 0u : 1u) << fade;
        // The car and its plain shadows are drawn either way.
        // The cast and the flat shadow; the option's opacity is in their vertices' alpha.
        const auto& items = cars.last_items();
        // Two shadow items and the car's five: the count is the same for both fades, so a low fade
        // drops the model sets and not the car.
        ASSERT_EQ(items.size(), 7u);
        EXPECT_EQ(items[0].opacity, 1.0f);
        EXPECT_EQ(cars.car("C0", -1)->visual->shadow().strength, 0.25f);
        EXPECT_EQ(cars.views_drawn, 1);
    }
}

TEST_F(MenuCarDrawGpu, UnchangedShadowSettingsAreGivenOnce) {
    MenuCars cars(services());
    ready(cars, "C0", -1);
    const auto w = face(kTurntable);
    // Taken after the car is ready, so that calls made while it was being set up are left out of
    // the count.
    const int before = cars.car("C0", -1)->visual->shadow_calls();
    for (int k = 0; k < 4; ++k, ++frame) draw(cars, *w, {0, 0, 64, 48});
    // The first draw hands the settings over, and the three after it find them unchanged.
    EXPECT_EQ(cars.car("C0", -1)->visual->shadow_calls(), before + 1);
}

TEST_F(MenuCarDrawGpu, WhileTheMapsAreComputedTheReflectionIsTheFacesPictureAtTheStagesStrength) {
    files["menu/select/bg.mdl"] = test::sample_model_set(0);
    files["menu/select/env.mdl"] = test::sample_model_set(0);
    files["menu/select/camera.mot"] = option_motion({});
    files["menu/select/light.mot"] = stage_light_motion();
    PosePage page(option_motion({}));
    // Threads started while `hold` is set wait for `release` before they work.
    bool hold = false;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    MenuCars::Services s = services();
    s.start_thread = [&hold, released](std::function<void()> work) {
        // `hold` is copied when a thread is started, so the car's loading, begun earlier, runs
        // freely while the stage's work waits. Each thread holds its own copy of the shared
        // future, so one set_value() lets them all go.
        return std::thread([gated = hold, released, work = std::move(work)] {
            if (gated) released.wait();
            work();
        });
    };
    MenuCars cars(s);
    ready(cars, "C0", -1);
    // Set only after ready(): with the gate closed earlier, the wait for the car's job would not
    // end.
    hold = true;
    const auto w = face("car_code string { \"C0\" } image_path string { \"env\" }");
    draw(cars, *w, {0, 0, 64, 48}, &page.project);
    ASSERT_TRUE(cars.stage()->reflection_pending());
    SDL_GPUTexture* picture = cars.env_texture(&page.project, "Menu", "env");
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(cars.last_options().env_sphere, picture);
    EXPECT_EQ(cars.last_options().env_amount, 1.5f);

    // Once the maps are in, the stage's own reflection takes over at the same strength.
    release.set_value();
    // The stage can take finished maps only while frames are drawn, so the loop draws instead of
    // just sleeping. At 10 ms a pass it gives up after about five seconds of sleep.
    for (int k = 0; k < 500 && cars.stage()->reflection_pending(); ++k) {
        ++frame;
        draw(cars, *w, {0, 0, 64, 48}, &page.project);
        if (cars.stage()->reflection_pending()) SDL_Delay(10);
    }
    // One more draw, so that the options checked below were chosen with the maps already in place.
    ++frame;
    draw(cars, *w, {0, 0, 64, 48}, &page.project);
    ASSERT_FALSE(cars.stage()->environment().empty());
    EXPECT_NE(cars.last_options().env_sphere, nullptr);
    EXPECT_NE(cars.last_options().env_sphere, picture);
    EXPECT_EQ(cars.last_options().env_amount, 1.5f);
}

TEST_F(MenuCarDrawGpu, TheWholePageIsDrawnScaledByTheFacesWidthOrElseItsHeight) {
    MenuCars cars(services());
    ready(cars, "C0", -1);
    const auto w = face(kTurntable);
    cars.begin_frame(++frame);
    const auto wide = cars.prepare(*w, nullptr, "Menu", {100, 50, 200, 100}, {300, 200, 400, 200}, 1);
    ASSERT_TRUE(wide && wide->car);
    // The scale is 400 / 200 = 2. The page's origin is the screen corner less the scaled page
    // corner: 300 - 100 x 2 = 100 and 200 - 50 x 2 = 100. The size is 640 x 2 by 480 x 2.
    EXPECT_EQ(wide->page.x, 100);
    EXPECT_EQ(wide->page.y, 100);
    EXPECT_EQ(wide->page.w, 1280);
    EXPECT_EQ(wide->page.h, 960);
    // Width 0, height 0.5: the screen's height over 1.
    const auto thin = cars.prepare(*w, nullptr, "Menu", {10, 20, 0, 0.5f}, {20, 40, 0, 2}, 1);
    ASSERT_TRUE(thin && thin->car);
    // With no width, the height decides, and a height under 1 counts as 1: the scale is 2 / 1 = 2
    // and not 2 / 0.5 = 4. The origin is then 20 - 10 x 2 = 0 and 40 - 20 x 2 = 0.
    EXPECT_EQ(thin->page.x, 0);
    EXPECT_EQ(thin->page.y, 0);
    EXPECT_EQ(thin->page.w, 1280);
    EXPECT_EQ(thin->page.h, 960);
    cars.end_frame();
}

TEST_F(MenuCarDrawGpu, UntilTheCarIsReadyTheStageShowsAlone) {
    files["menu/select/bg.mdl"] = test::sample_model_set(0);
    files["menu/select/camera.mot"] = option_motion({});
    MenuCars cars(services());
    const auto w = face("car_code string { \"C9\" }"); // not in the database: never ready
    cars.begin_frame(++frame);
    const auto pass = cars.prepare(*w, nullptr, "Menu", {0, 0, 320, 240}, {0, 0, 320, 240}, 1);
    cars.end_frame();
    ASSERT_TRUE(pass);
    // The stage's camera motion gives the view, so a pass exists without a car and its two parts
    // are reported separately.
    EXPECT_TRUE(pass->backdrops);
    EXPECT_FALSE(pass->car);
    EXPECT_EQ(pass->whole.w, 640);
    // Without a camera motion there is nothing to show.
    files.erase("menu/select/camera.mot");
    // A new MenuCars is needed, because the first one has already loaded its stage with the
    // camera.
    MenuCars bare(services());
    bare.begin_frame(++frame);
    EXPECT_FALSE(bare.prepare(*w, nullptr, "Menu", {0, 0, 320, 240}, {0, 0, 320, 240}, 1));
    bare.end_frame();
}

TEST_F(MenuCarDrawGpu, FacesOfNoSizeDrawNothing) {
    MenuCars cars(services());
    ready(cars, "C0", -1);
    const auto w = face(kTurntable);
    // NaN needs a case of its own: a check such as width <= 0 is false for NaN and would let it
    // through.
    for (const menu::Rect rect : {menu::Rect{10, 10, 0, 0}, menu::Rect{NAN, 0, NAN, NAN}}) {
        cars.begin_frame(++frame);
        cars.draw(*w, nullptr, "Menu", rect, SDL_FRect{rect.x, rect.y, rect.width, rect.height}, 1.0f);
        cars.end_frame();
    }
    // The car is ready, so the size alone is what stops the drawing.
    EXPECT_EQ(cars.views_drawn, 0);
}

} // namespace
} // namespace kelv
