// The race screen's results and monitor layers on an App with its window and GPU context (x11
// on the test's private X server, Mesa's software Vulkan), read back from the renderer: the
// licence trophy at its movie external, read again only when its kind changes, the results'
// car icons, and the monitor's icons, tyre panel and map.

#include "engine/base/png.h"
#include "engine/gs/texture_pack.h"
#include "engine/ui/ui.h"
#include "game/app/app.h"
#include "game/race/screen/race_session.h"
#include "game/race/world/race_world.h"
#include "game/race/movie/strobe_movie.h"
#include "game/race/movie/strobe_player.h"
#include "game/session/game_state.h"
#include "game/session/quick_work.h"
#include "game/sound/app_sound.h"
#include "tests/engine/render/gpu_fixture.h"
#include "tests/support/course_files.h"
#include "tests/support/gadget_files.h"
#include "tests/support/game_disc.h"
#include "tests/support/log_capture.h"
#include "tests/support/mdls_builder.h"
#include "tests/support/pit_files.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/race_menus_fake.h"
#include "tests/support/race_world_app.h"
#include "tests/support/race_world_disc.h"
#include "tests/support/spec_fixtures.h"
#include "tests/support/spec_files.h"
#include "tests/support/strb_builder.h"
#include "tests/support/vxm1_model_fixture.h"

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kelv {
namespace {

using Pixels = std::vector<std::uint8_t>;

// A trophy model: one white quad of 2 x 2 units round the origin, facing +z.
std::vector<std::uint8_t> trophy_model() {
    // The quad takes its white from vertex colours of 128 and names no texture. The node program
    // draws chunk 0, the only one, so a lit pixel in a results frame comes from this quad.
    test::Vxm1Builder b;
    test::PacketSpec quad;
    quad.prim = test::kPrimStrip;
    quad.positions = {{-1, -1, 0}, {1, -1, 0}, {-1, 1, 0}, {1, 1, 0}};
    quad.colours.assign(4, {128, 128, 128, 128});
    test::Vxm1Builder::Chunk chunk;
    chunk.flags = 1;
    chunk.packets.push_back({test::vxm1_packet(quad), 1, {}});
    b.chunks.push_back(chunk);
    test::NodeProgram node;
    node.draw(0).end();
    b.node(node);
    return b.build();
}

// A trophy of four bands 0.06 high, 0.2 wide, round the origin facing +z, each textured and
// unlit: (a) opaque, y 0.14 to 0.2; (b) texels all below the start state's alpha test, y 0.04
// to 0.1; (c) a (Cs-Cd)·Ad+Cd draw of the opaque texture after a colour-masked draw whose
// texture is opaque in its left half only, y -0.06 to 0; (d) environment-mapped, y -0.16 to -0.1.
std::vector<std::uint8_t> banded_trophy_model() {
    test::Vxm1Builder b;
    // Appends one band as its own chunk, so the order of the calls below gives the chunk numbers
    // the node program draws: 0 opaque, 1 faint, 2 mask, 3 blended, 4 environment-mapped. `y0` is
    // the bottom edge. `code` picks the picture of the texture set counting from 1: 1 opaque, 2
    // faint, 3 mask.
    auto band = [&](float y0, std::uint16_t code, std::uint16_t flags, std::uint32_t prim, bool env) {
        test::PacketSpec s = test::quad(0, prim);
        s.positions = {{-0.1f, y0, 0}, {0.1f, y0, 0}, {-0.1f, y0 + 0.06f, 0}, {0.1f, y0 + 0.06f, 0}};
        if (env) {
            // An environment-mapped band carries normals in place of texture coordinates, all
            // facing +z, and takes no vertex colours of its own here.
            s.uvs.clear();
            s.env_normals.assign(4, {0, 0, 1});
        } else {
            s.colours.assign(4, {128, 128, 128, 128});
        }
        test::Vxm1Builder::Chunk c;
        c.flags = flags;
        c.packets.push_back({test::vxm1_packet(s), code, {}});
        b.chunks.push_back(c);
    };
    const std::uint32_t textured = test::kPrimStrip | test::kPrimTme;
    band(0.14f, 1, 1, textured, false);
    band(0.04f, 2, 1, textured, false);
    band(-0.06f, 3, 1, textured, false);
    // Chunk 3 lies exactly over chunk 2, because its blend reads the destination alpha which the
    // masked draw has just left there. Moving either band, or swapping their draws, would break
    // the half-and-half result that the test looks for.
    band(-0.06f, 1, 1, textured | test::kPrimAbe, false);
    band(-0.16f, 1, 2, textured, true);
    test::NodeProgram node;
    // The three bands that need no special state are drawn first, chunk 4 out of its number order,
    // so the mask and blend set on the next lines cannot reach them.
    node.draw(0).draw(1).draw(4);
    // The colour mask is on for chunk 2 alone: the draw leaves its alpha and no colour. It goes
    // back to 0 before chunk 3, which has to write colour.
    node.op(0x24).u32(0x00FFFFFFu).draw(2).op(0x24).u32(0);
    node.op(0x20).u8(0x54).u8(0).draw(3).end();
    b.node(node);
    test::SetPicture opaque;
    // Sixteen texels make a 4 x 4 picture, with alpha in the top byte: 0x80 here, and only 0x08 in
    // the faint picture, which has the same colour but is low enough to fail the alpha test.
    opaque.texels.assign(16, 0x80E0E0E0u);
    test::SetPicture faint;
    faint.texels.assign(16, 0x08E0E0E0u);
    test::SetPicture mask;
    // Columns 0 and 1 of each row of four get alpha 0x80 and columns 2 and 3 get 0. Texel 5 is
    // column 1 and opaque, texel 6 is column 2 and clear.
    for (std::uint32_t i = 0; i < 16; ++i) mask.texels.push_back(i % 4 < 2 ? 0x80101010u : 0x00101010u);
    b.texture_sets = {test::ct32_set({opaque, faint, mask})};
    b.base_list = {0};
    return b.build();
}

// A results movie whose timeline places externals by name at design points.
struct Place {
    // The name goes to the animator, and it is what the results and monitor code answers to, such
    // as "TropyPanel" or "_EXT_CARICON1". The external's rectangle has a separate name, given in
    // `boxes`.
    std::string name;
    float x = 0, y = 0, scale = 1;
};
// Builds one animator per place, all on shape 0 and starting at 0, with depths counting up from 1
// in list order. Each has a single key, so its scale and position do not change over the timeline.
std::shared_ptr<const race::StrobeMovie> movie_of(const std::vector<Place>& places,
                                                  std::vector<test::StrbExternal> boxes = {{{0, 0, 10, 10}, "x"}}) {
    test::StrbMovie m;
    m.width = 640;
    m.height = 480;
    m.externals = std::move(boxes);
    std::uint16_t depth = 1;
    for (const Place& p : places) {
        test::StrbAnimator t;
        t.kind = 7;
        t.shape = 0;
        t.start = 0;
        t.third = 1000;
        t.depth = depth++;
        test::StrbKey key{p.scale, p.scale, p.x, p.y};
        t.keys = {key};
        t.name = p.name;
        m.animators.push_back(t);
    }
    // The movie is written out as file bytes and read back by the real parser, so the tests play
    // what a movie from a disc would give.
    return std::make_shared<const race::StrobeMovie>(race::StrobeMovie::parse(test::strb_file(m)));
}

// Makes a disc with one course and two cars. An empty `trophy` leaves the model file off the disc
// altogether, which serves both the missing-trophy case and the tests that need no trophy. The
// course label has to match the one the race starts on.
test::GameDiscSpec results_disc(const std::string& trophy) {
    test::RaceDiscSpec spec;
    spec.course = "c1";
    spec.cars = {{"car_a", "Alpha", "ma"}, {"car_b", "Beta", "mb"}};
    const test::DbBytes courses = test::label_list({{"c1", 2}}, 2);
    spec.extra.push_back({"specdb/DB/COURSE.idi", std::string(courses.begin(), courses.end())});
    if (!trophy.empty()) spec.extra.push_back({"race/trophy.mdl", trophy});
    return test::full_disc(test::race_disc_files(spec));
}

struct Screen {
    // Declared first so that it is destroyed last: the screen, the UI and the renderer pointer
    // below all depend on this App.
    test::WindowApp t;
    std::shared_ptr<test::RecordingRaceMenus> menus = std::make_shared<test::RecordingRaceMenus>();
    std::shared_ptr<menu::QuickWork> quick = std::make_shared<menu::QuickWork>();
    std::unique_ptr<RaceScreen> screen;
    // Points into the race that `screen` owns. It stays null when the race could not start, and
    // `ok()` reports that.
    Race* race = nullptr;
    std::unique_ptr<torv::Ui> ui;
    SDL_Renderer* renderer = nullptr;
    int w = 0, h = 0;
    float to_pixels_x = 1, to_pixels_y = 1;

    // `prepare` fills the data folder before the App starts; without `packs` the race is built
    // with texture packs off.
    Screen(const std::string& trophy, const std::string& sequence, std::size_t cars = 1,
           const std::function<void(const std::filesystem::path&)>& prepare = {}, bool packs = true)
        : t(prepare) {
        // A constructor cannot use the fatal ASSERT macros, so a failure is recorded and the rest
        // is skipped. Each test must therefore check `ok()` before it touches `race`, `ui` or the
        // frame helpers.
        if (!t.up || !t.app.gpu() || !t.app.renderer()) {
            ADD_FAILURE() << "no GPU App";
            return;
        }
        EXPECT_EQ(t.open(results_disc(trophy)), "");
        // The setting has to change before the RaceScreen is made below, since the race is built
        // with whatever packs are on at that moment.
        if (!packs) {
            settings::Video video = t.app.video();
            video.texture_packs = false;
            t.app.set_video(video);
        }
        RaceStart start;
        start.course = "c1";
        start.car = "car_a";
        start.cars = cars;
        start.laps = 1;
        start.sequence = sequence;
        start.menus = menus;
        screen = std::make_unique<RaceScreen>(t.app, &start);
        race = const_cast<Race*>(screen->race());
        if (!race) {
            ADD_FAILURE() << screen->start_note();
            return;
        }
        menus->game.quick_work = quick;
        // The prize limits in milliseconds, each inclusive as far as the tests go: a run of 60,000
        // is gold, 60,001 is silver and 75,000 is bronze.
        quick->set("goldTime", 60'000);
        quick->set("silverTime", 70'000);
        quick->set("bronzeTime", 80'000);
        renderer = t.app.renderer();
        ui = std::make_unique<torv::Ui>(renderer);
        SDL_GetCurrentRenderOutputSize(renderer, &w, &h);
        int lw = 0, lh = 0;
        SDL_RendererLogicalPresentation mode{};
        SDL_GetRenderLogicalPresentation(renderer, &lw, &lh, &mode);
        // Design boxes are laid out in logical units but frames are read back in output pixels.
        // With no logical size set the factors stay 1; a logical width of 640 on a 1280-pixel
        // output gives 2.
        if (lw > 0 && lh > 0) {
            to_pixels_x = static_cast<float>(w) / static_cast<float>(lw);
            to_pixels_y = static_cast<float>(h) / static_cast<float>(lh);
        }
    }
    bool ok() const { return race && ui && w >= 64; }

    // Makes the first car a finisher with a run of `ms`. Finish time is held in ticks of a third
    // of a millisecond, so 60,000 ms becomes 180,000 ticks, and the start and mark are zeroed so
    // that nothing is taken off it.
    void finish(std::int64_t ms) {
        auto& r = race->flow.cars.at(0);
        r.finished = true;
        r.finish_ticks = ms * 3;
        r.start_ms = 0;
        r.mark_ms = 0;
        r.best_lap_ms = ms;
    }
    // The view and its player must hold the same movie, so both are set together. Each call makes
    // a new player, which starts the timeline afresh, and its host is empty, so the movie gets no
    // callbacks.
    void play(std::shared_ptr<const race::StrobeMovie> movie) {
        screen->results_view.set_results_player_movie(movie);
        screen->results_view.set_results_player(
            std::make_unique<race::StrobePlayer>(movie, race::StrobePlayer::Host{}));
    }
    template <class Draw>
    Pixels frame(Draw draw) {
        // Drawing starts from black, so a pixel that `lit` counts was put there by `draw`.
        return test::black_frame(renderer, w, h, draw);
    }
    Pixels results() {
        return frame([&] { screen->draw_results(t.app, *ui); });
    }
    // Pixels of a box in design units of the HUD's canvas whose channels sum above
    // `threshold`; bright ones also stand out from the 3D view's grey background.
    int lit(const Pixels& p, float x0, float y0, float x1, float y1, int threshold = 60) const {
        const race::DisplayRect c = RaceHud::canvas(0);
        // The height alone sets the scale of both axes, so design units stay square whatever the
        // window's shape. On a canvas 960 high, s is 2 and x 100 lies 200 units right of the
        // canvas edge.
        const float s = c.h / 480.0f;
        // The four edges are clamped to the frame, which keeps the loop inside the pixel buffer. A
        // box wholly outside the frame yields an empty range and a count of 0.
        const int px0 = std::max(0, static_cast<int>((c.x + x0 * s) * to_pixels_x));
        const int px1 = std::min(w, static_cast<int>((c.x + x1 * s) * to_pixels_x));
        const int py0 = std::max(0, static_cast<int>((c.y + y0 * s) * to_pixels_y));
        const int py1 = std::min(h, static_cast<int>((c.y + y1 * s) * to_pixels_y));
        int n = 0;
        for (int y = py0; y < py1; ++y)
            for (int x = px0; x < px1; ++x) {
                const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + x) * 4;
                // Three channel bytes are summed as ints, at most 765, and the fourth is left out.
                // The default 60 means an average of 20 a channel; `bright` asks for an average of
                // 100.
                if (p[at] + p[at + 1] + p[at + 2] > threshold) ++n;
            }
        return n;
    }
    int bright(const Pixels& p, float x0, float y0, float x1, float y1) const { return lit(p, x0, y0, x1, y1, 300); }
};

// Counts the trophy warnings captured so far, matching the prefix at the start of the line only.
// The count begins at 0 on each call but the log is not emptied, so a second call includes the
// earlier warnings.
bool logged_trophy(test::LogCapture& log, int& count) {
    count = 0;
    for (const auto& line : log.lines())
        if (line.priority == SDL_LOG_PRIORITY_WARN && line.text.rfind("Trophy: ", 0) == 0) ++count;
    return count > 0;
}

TEST(RaceResultsDrawGpu, TheTrophyShowsAtItsExternalOnlyForAPrize) {
    const std::vector<std::uint8_t> model = trophy_model();
    Screen s(std::string(model.begin(), model.end()), "license");
    ASSERT_TRUE(s.ok());
    // The external stands in the right half of the canvas, so the left half can prove that the
    // trophy stays within its own rectangle.
    s.play(movie_of({{"TropyPanel", 480, 240, 1}}));
    test::LogCapture log;

    // Not finished: prize level 3, no trophy.
    const Pixels none = s.results();
    // The movie's external asks for a trophy whether or not there is a prize, so a count of 1 with
    // no model shows that the prize level is what holds it back.
    EXPECT_EQ(s.screen->results_view.trophy_asked(), 1);
    EXPECT_EQ(s.screen->results_view.trophy_model(), nullptr);
    EXPECT_EQ(s.lit(none, 0, 0, 640, 480), 0);

    s.finish(60'000); // exactly the gold time
    for (int i = 0; i < 2; ++i) s.results(); // the pipelines are built on first use
    const Pixels gold = s.results();
    EXPECT_EQ(s.screen->results_view.trophy_kind(), 1);
    ASSERT_NE(s.screen->results_view.trophy_model(), nullptr);
    // The box is 260 x 250 design units round the external and starts at x 350, clear of the left
    // half checked below. At one pixel a unit on a 640 x 480 output it holds 65,000 pixels,
    // against a required 6,144.
    const int inside = s.lit(gold, 480 - 130, 240 - 125, 480 + 130, 240 + 125);
    EXPECT_GT(inside, s.w * s.h / 50) << "the trophy fills its rectangle round the external";
    EXPECT_EQ(s.lit(gold, 0, 0, 320, 480), 0) << "nothing left of the rectangle";
    int warned = 0;
    EXPECT_FALSE(logged_trophy(log, warned));

    // The same kind keeps its model; a silver run builds a new one.
    const auto first = s.screen->results_view.trophy_model();
    s.results();
    EXPECT_EQ(s.screen->results_view.trophy_model(), first);
    // One millisecond over the gold limit is enough to change the kind from 1 to 3 and force a new
    // model.
    s.finish(60'001);
    s.results();
    EXPECT_EQ(s.screen->results_view.trophy_kind(), 3);
    EXPECT_NE(s.screen->results_view.trophy_model(), first);

    // "BRONZ" asks for the trophy only on the licence pages, which give it the whole canvas.
    s.play(movie_of({{"BRONZ", 480, 240, 1}}));
    // The run still holds a silver prize here, so an asked count of 0 comes from the external's
    // name and not from the lack of a prize.
    s.results();
    EXPECT_EQ(s.screen->results_view.trophy_asked(), 0);
    s.screen->results_view.set_license_pages(true);
    for (int i = 0; i < 2; ++i) s.results();
    const Pixels paged = s.results();
    EXPECT_EQ(s.screen->results_view.trophy_asked(), 1);
    EXPECT_GT(s.lit(paged, 0, 0, 320, 480), s.w * s.h / 50) << "the whole canvas, not round the external";
}

TEST(RaceResultsDrawGpu, TheTrophyIsBuiltWithReflectionsCutsMaskTexturesAndBaseLevels) {
    const std::vector<std::uint8_t> model = banded_trophy_model();
    Screen s(std::string(model.begin(), model.end()), "license");
    ASSERT_TRUE(s.ok());
    s.play(movie_of({{"TropyPanel", 480, 240, 1}}));
    s.finish(60'000);
    for (int i = 0; i < 2; ++i) s.results();
    const Pixels gold = s.results();
    const auto& trophy = s.screen->results_view.trophy_model();
    ASSERT_NE(trophy, nullptr);
    // A band's inner rows in design units: its top edge lies at 118 for y0 0.14, 60 lower a
    // band.
    const auto band = [&](float y0, float x0 = 452, float x1 = 512) {
        // One model unit spans 600 design units, so a band 0.06 high covers 36 rows. The 18 skips
        // to its middle and ten rows are read: y0 0.14 reads 136 to 146, y0 -0.06 gives 118 + 120
        // + 18 and reads 256 to 266.
        const float top = 118 + (0.14f - y0) * 600 + 18;
        return s.bright(gold, x0, top, x1, top + 10);
    };
    // This count is the yardstick for the bands below, which keeps their limits independent of the
    // window's size.
    const int opaque = band(0.14f);
    EXPECT_GT(opaque, 20);
    EXPECT_EQ(band(0.04f), 0) << "texels that fail the alpha test are cut away";
    // The strip is 20 units wide against the yardstick's 60 and lies left of the centre at x 480,
    // hence the lower limit of a quarter. The clear half is read on the right, from 494.
    EXPECT_GT(band(-0.06f, 446, 466), opaque / 4) << "the mask's opaque half";
    EXPECT_EQ(band(-0.06f, 494, 516), 0) << "the mask's clear half hides the draw";
    EXPECT_GT(band(-0.16f), opaque / 2) << "the environment-mapped band is kept";

    // The cut and mask textures are the model's, and every texture samples its base level only.
    const auto& slots = trophy->draw_textures();
    EXPECT_EQ(slots.size(), 5u);
    for (const auto& slot : slots) EXPECT_TRUE(slot.base_only);
}

// The trophy is built with the race's texture pack: its texture takes the pack's 8 x 8 picture
// of its key; with texture packs off, its own 4 x 4.
TEST(RaceResultsDrawGpu, TheTrophyTakesTheRacesTexturePack) {
    constexpr std::uint32_t kGrey = 0x80707070u;
    const std::vector<std::uint8_t> model = test::textured_quad_model(kGrey);
    test::SetPicture picture;
    picture.texels.assign(16, kGrey);
    // The key is worked out from a set holding the same sixteen grey texels as the model's
    // texture. If the two differed, the pack's picture would not be found and the width would stay
    // 4.
    const std::uint64_t key = torv::texture_pack::keys_of_set(test::ct32_set({picture}), 0).at(0);
    const std::vector<std::uint8_t> png = torv::encode_png(8, 8, std::vector<std::uint32_t>(64, 0xffff0000u));
    // Passed as `prepare`, so the picture is in the data folder before the App starts. It is
    // written in both rounds, which leaves the video setting as the only difference between them.
    const auto write_mod = [&](const std::filesystem::path& data) {
        test::write_file(data / "mods" / "pics" / "textures" / (torv::texture_pack::key_name(key) + ".png"),
                         std::string(png.begin(), png.end()));
    };
    for (bool on : {true, false}) {
        Screen s(std::string(model.begin(), model.end()), "license", 1, write_mod, on);
        ASSERT_TRUE(s.ok()) << on;
        EXPECT_EQ(s.t.app.texture_pack() != nullptr, on);
        s.play(movie_of({{"TropyPanel", 480, 240, 1}}));
        s.finish(60'000);
        for (int i = 0; i < 3; ++i) s.results();
        const auto& trophy = s.screen->results_view.trophy_model();
        ASSERT_NE(trophy, nullptr) << on;
        std::vector<std::uint32_t> widths;
        // The width tells the two sources apart: 8 can only come from the pack's picture, 4 from
        // the model's own.
        for (const auto& slot : trophy->textures) widths.push_back(slot.width);
        EXPECT_EQ(widths, std::vector<std::uint32_t>{on ? 8u : 4u}) << on;
    }
}

TEST(RaceResultsDrawGpu, ABadTrophyIsLoggedAndTriedAgainOnlyForANewKind) {
    // The three files are one missing from the disc, one cut short inside its four-letter tag, and
    // one with a whole tag but no valid body. Each must end in a warning and an empty frame.
    for (const std::string& file : {std::string(), std::string("VXM"), std::string("VXM1 and nothing else")}) {
        SCOPED_TRACE(file.size());
        Screen s(file, "license");
        ASSERT_TRUE(s.ok());
        s.play(movie_of({{"TropyPanel", 320, 240, 1}}));
        test::LogCapture log;
        s.finish(60'000);
        const Pixels gold = s.results();
        // A second frame with the same kind must not read the file again; otherwise the warning
        // would repeat on every frame.
        s.results();
        int warned = 0;
        EXPECT_TRUE(logged_trophy(log, warned));
        EXPECT_EQ(warned, 1) << "read once for the kind";
        EXPECT_EQ(s.screen->results_view.trophy_model(), nullptr);
        EXPECT_EQ(s.lit(gold, 0, 0, 640, 480), 0);
        s.finish(75'000); // bronze: a new kind
        s.results();
        logged_trophy(log, warned);
        // The log still holds the gold run's warning, so 2 means exactly one more attempt for
        // bronze.
        EXPECT_EQ(warned, 2);
    }
}

TEST(RaceResultsDrawGpu, ResultCarIconsAreDrawnOnTheCanvas) {
    Screen s("", "solo_event", 2);
    ASSERT_TRUE(s.ok());
    s.finish(60'000);
    // The board takes its rows from the race flow, so this must follow `finish`. Without a row
    // there would be no car for the icon to show.
    s.race->results.edit_board().follow(s.race->flow);
    ASSERT_FALSE(s.race->results.board().rows.empty());
    s.play(movie_of({{"_EXT_CARICON1", 160, 240, 1}}));
    for (int i = 0; i < 2; ++i) s.results();
    const Pixels icon = s.results();
    ASSERT_EQ(s.screen->results_view.result_icons().size(), 1u);
    EXPECT_GT(s.lit(icon, 100, 180, 220, 300), 20) << "the icon round its external";
    EXPECT_EQ(s.lit(icon, 320, 0, 640, 480), 0);
    // Places count from 1, so the name ending in 0 matches no row: no icon is listed and the frame
    // stays black.
    s.play(movie_of({{"_EXT_CARICON0", 160, 240, 1}}));
    const Pixels nothing = s.results();
    EXPECT_TRUE(s.screen->results_view.result_icons().empty());
    EXPECT_EQ(s.lit(nothing, 0, 0, 640, 480), 0);
}

TEST(RaceResultsDrawGpu, TheMonitorDrawsItsCarIconsAndRefillsTheHudForTheTyrePanel) {
    Screen s("", "solo_event", 2);
    ASSERT_TRUE(s.ok());
    s.race->bvex_mode = true;
    // Each call plays a new movie with the same three names; only the rectangle's own name varies
    // between calls.
    const auto draw = [&](std::vector<test::StrbExternal> boxes) {
        s.screen->monitor_movie =
            movie_of({{"CURRENTCAR_ICON", 160, 240, 1}, {"TIRE_PANEL", 400, 100, 1}, {"MAP_PANEL", 500, 300, 1}},
                     std::move(boxes));
        s.screen->monitor_player =
            std::make_unique<race::StrobePlayer>(s.screen->monitor_movie, race::StrobePlayer::Host{});
        // A gear no refill would leave in place marks the HUD state as untouched. If it is still
        // 99 after the frame, the tyre panel did not run.
        s.screen->hud_state.gear = 99;
        return s.frame([&] { s.screen->draw_monitor(s.t.app, *s.ui); });
    };
    for (int i = 0; i < 2; ++i) draw({{{10, 20, 60, 90}, "tire"}});
    const Pixels with_tires = draw({{{10, 20, 60, 90}, "tire"}});
    ASSERT_EQ(s.screen->results_view.result_icons().size(), 1u);
    EXPECT_TRUE(s.screen->results_view.result_icons()[0].current);
    EXPECT_EQ(s.screen->results_view.result_icons()[0].car, 0);
    EXPECT_GT(s.lit(with_tires, 60, 140, 260, 340), 20) << "the current car's icon";
    EXPECT_NE(s.screen->hud_state.gear, 99) << "the tyre panel refills the HUD state";
    // The animator is still called "TIRE_PANEL", so this shows that the panel depends on a
    // rectangle named "tire" as well.
    draw({{{10, 20, 60, 90}, "other"}});
    EXPECT_EQ(s.screen->hud_state.gear, 99) << "no tyre rectangle, no tyre panel";

    // Outside B-Vex mode the monitor is not drawn.
    s.race->bvex_mode = false;
    const Pixels off = draw({{{10, 20, 60, 90}, "tire"}});
    EXPECT_EQ(s.lit(off, 0, 0, 640, 480), 0);
}

TEST(RaceResultsDrawGpu, TheLicenceSceneShowsTheVerdictOnceThePlayerFinishedUnfailed) {
    // This test sets up its own App because it needs a disc with the licence stand and its staff
    // file, and a race built with hooks, which `Screen` does not offer.
    test::WindowApp t;
    ASSERT_TRUE(t.up);
    test::RaceDiscSpec spec;
    spec.cars = {{"first", "First", "m0"}, {"a", "Car A", "m1"}};
    const auto staff = test::sample_license_file();
    spec.extra = {{"crs/c1", test::licence_stand_course()},
                  {"pit/license_001", std::string(staff.begin(), staff.end())}};
    const test::DbBytes courses = test::label_list({{"c1", 2}}, 2);
    spec.extra.push_back({"specdb/DB/COURSE.idi", std::string(courses.begin(), courses.end())});
    ASSERT_EQ(t.open(test::race_world_disc(spec, true)), "");
    struct Case {
        const char* name;
        const char* sequence;
        bool finished;
        std::int64_t ms;
        bool failed;
        bool replay;
        std::int32_t result; // 0 none, 1 passed, 2 failed
    };
    // Against limits of 60, 70 and 80 seconds, 79,000 still earns bronze and passes, while 90,000
    // misses every prize and fails. The last four each break one condition of the verdict, and all
    // but the first of them use a gold time, finished.
    const Case cases[] = {
        {"gold", "license", true, 60'000, false, false, 1},
        {"bronze", "license_race", true, 79'000, false, false, 1},
        {"over every time", "license", true, 90'000, false, false, 2},
        {"still driving", "license", false, 60'000, false, false, 0},
        {"a failed rule", "license", true, 60'000, true, false, 0},
        {"a watched replay", "license", true, 60'000, false, true, 0},
        {"not a licence", "freerun", true, 60'000, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto menus = std::make_shared<test::RecordingRaceMenus>();
        RaceStart start;
        start.course = "c1";
        start.car = "a";
        start.cars = 1;
        start.menus = menus;
        start.sequence = c.sequence;
        RaceScreen screen(t.app, &start);
        kelv::Setup setup;
        setup.course = "c1";
        setup.car = "a";
        setup.cars = 1;
        setup.sequence = c.sequence;
        setup.conductor = 1;
        setup.license_rules.extra = 0; // the stand places of road section 0
        WorldHooks hooks;
        hooks.tables = &test::fake_spec();
        // Replaces the race the screen started with by one that reads the fake spec tables. The
        // race pointer must be fetched after this, and the setup repeats the start's course, car
        // and sequence so that the two agree.
        screen.take_race(std::make_unique<Race>(t.app, setup, t.app.db()->cars(), hooks));
        Race* race = const_cast<Race*>(screen.race());
        ASSERT_NE(race->world->session, nullptr);
        ASSERT_NE(race->world->impl->license_scene, nullptr);
        const auto quick = std::make_shared<menu::QuickWork>();
        menus->game.quick_work = quick;
        quick->set("goldTime", 60'000);
        quick->set("silverTime", 70'000);
        quick->set("bronzeTime", 80'000);
        auto& car = race->flow.cars.at(0);
        car.finished = c.finished;
        car.finish_ticks = c.ms * 3;
        car.start_ms = 0;
        car.mark_ms = 0;
        race->license.set_test_failed(c.failed);
        race->replaying = c.replay;
        // The step is run once by hand, with no frame drawn, after every input it weighs has been
        // set.
        screen.license_result_step();
        EXPECT_EQ(race->world->impl->license_scene->result(), c.result);
    }
}

TEST(RaceResultsDrawGpu, BothResultsHostsPlayTheMenuSoundTheMovieNames) {
    Screen s("", "license");
    ASSERT_TRUE(s.ok());
    audio::AppSound* sound = s.t.app.sound();
    ASSERT_NE(sound, nullptr);
    // Sounds may have been played while the screen was set up, so the checks look only at what
    // comes after this count.
    const std::size_t before = sound->menu().played().size();
    using Value = race::StrobePlayer::Value;
    EXPECT_EQ(s.screen->results_call("play_sound", {Value::of(std::string("cursor"))}).to_string(), "0");
    // A call without arguments still returns 0 and is recorded as an empty name, which is why
    // three entries are expected.
    EXPECT_EQ(s.screen->license_results_call("PLAY_SOUND", {}).to_string(), "0");
    s.screen->license_results_call("PLAY_SOUND", {Value::of(std::string("ok"))});
    const std::vector<std::string>& played = sound->menu().played();
    ASSERT_EQ(played.size(), before + 3);
    EXPECT_EQ(std::vector<std::string>(played.begin() + static_cast<std::ptrdiff_t>(before), played.end()),
              (std::vector<std::string>{"cursor", "", "ok"}));
}

} // namespace
} // namespace kelv
