/*
 * Draws the loading page and the pictures before the menus onto a 640 × 480 canvas at chosen times
 * and checks the resulting pixels. A test fills the files map or builds a program image, hands
 * both over through services, sets the page's public fields in place of a running clock, then
 * draws and samples. MenuLoading reads its pictures in load, MenuAdvertise in its constructor, so
 * the data has to be in place before that. The parameterised test of when the menus may go on
 * draws nothing.
 */
#include "game/menu_pages/menu_loading.h"

#include "engine/base/log.h"
#include "engine/base/program_image.h"
#include "tests/support/font_files.h"
#include "tests/support/ui_canvas.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace kelv::test {
namespace {

// A Tex1 set of `colours.size()` 2^tw × 2^th CT32 textures, texture k of colour k (console
// alpha, 0x80 opaque).
std::vector<std::uint8_t> plain_set(std::uint32_t tw, std::uint32_t th, std::vector<std::uint32_t> colours) {
    // The callback ignores the texel coordinates, so each texture is one flat colour and a single
    // sampled pixel tells which texture was drawn.
    const int count = static_cast<int>(colours.size());
    return font_texture(tw, th, count, [colours](int k, std::uint32_t, std::uint32_t) {
        return colours[static_cast<std::size_t>(k)];
    });
}

// Alpha sits in the top byte and red in the lowest, so 0x800000FF is opaque red.
constexpr std::uint32_t kRed = 0x800000FFu;
constexpr std::uint32_t kGreen = 0x8000FF00u;
constexpr std::uint32_t kBlue = 0x80FF0000u;

class LoadingPage : public UiCanvas {
protected:
    std::map<std::string, std::vector<std::uint8_t>> files;
    std::shared_ptr<torv::CoreImage> program;

    void SetUp() override {
        UiCanvas::SetUp();
        make_canvas(640, 480);
        torv::log_set_level(torv::LogLevel::Info);
    }

    // The callbacks look at files and program when they are called, not when services runs, so a
    // test can change either afterwards. They point into this fixture and must not outlive it. An
    // unknown path gives nullopt, and program is null until program_with has run.
    PageServices services() {
        PageServices s;
        s.renderer = renderer;
        s.read = [this](const std::string& path) -> std::optional<std::vector<std::uint8_t>> {
            const auto it = files.find(path);
            if (it == files.end()) return std::nullopt;
            return it->second;
        };
        s.program = [this]() -> std::shared_ptr<const torv::CoreImage> { return program; };
        return s;
    }

    // A white background makes the black cover measurable: half covered reads 128, uncovered 255.
    void white() {
        SDL_SetRenderDrawColor(renderer, 255, 255, 255, 255);
        SDL_RenderClear(renderer);
    }

    // A program image loaded at 0x100000 of `size` bytes with `set` placed at `address`.
    void program_with(std::uint32_t size, std::uint32_t address, const std::vector<std::uint8_t>& set) {
        program = std::make_shared<torv::CoreImage>();
        program->load = 0x100000;
        program->memory.assign(size, 0);
        program->size = size;
        // The address must not lie below the load address, as the unsigned subtraction would wrap.
        const std::uint32_t at = address - program->load;
        // Copying stops at the end of memory, so a small size gives an image that ends inside the
        // set or before it.
        for (std::size_t i = 0; i < set.size() && at + i < size; ++i) program->memory[at + i] = set[i];
    }
};

TEST_F(LoadingPage, QuickPageCoversWithinAQuarterSecondShowsNoPicturesAndFadesOutInAQuarter) {
    files["advertise/vxloading.img"] = plain_set(3, 3, {kRed, kGreen});
    MenuLoading page(services());
    page.load();
    ASSERT_TRUE(page.has_picture(0));
    ASSERT_TRUE(page.has_picture(1));
    page.shown = true;
    page.quick = true;
    page.choice = 1;
    // With −1 the page has no end yet; the fade out is timed from end_time once that is set.
    page.end_time = -1;

    page.time = 0.125;
    white();
    page.draw(0, 1);
    EXPECT_EQ(at(320, 240).r, 128);

    for (double t : {0.25, 1.5, 3.0}) {
        page.time = t;
        white();
        page.draw(0, 1);
        EXPECT_EQ(at(320, 240), (Pixel{0, 0, 0, 255})) << t;
        // Both pictures are loaded and the page still stays black up to 3 s, so it is quick that
        // holds them back.
        EXPECT_EQ(lit(0, 0, 640, 480), 0) << t;
    }

    page.end_time = 3.0;
    page.time = 3.125;
    white();
    page.draw(0, 1);
    EXPECT_EQ(at(320, 240).r, 128);
    page.time = 3.25;
    white();
    page.draw(0, 1);
    EXPECT_EQ(at(320, 240), (Pixel{255, 255, 255, 255}));
}

TEST_F(LoadingPage, NormalPageFadesItsPictureInFromOneToTwoSecondsAndOutAfterTheEnd) {
    files["advertise/vxloading.img"] = plain_set(3, 3, {kRed, kGreen});
    MenuLoading page(services());
    page.load();
    page.shown = true;
    page.quick = false;
    page.choice = 1;
    page.time = 1.0;
    page.draw(0, 1);
    EXPECT_EQ(lit(0, 0, 640, 480), 0) << "nothing but the cover at 1 s";

    // Picture 1 at (240, 188.57) of 160 × 85.71 page units.
    page.time = 2.0;
    wipe();
    page.draw(0, 1);
    // Picture 1 spans x 240 to 400, so 238 and 402 lie just outside it and show the bare cover.
    EXPECT_EQ(at(320, 230), (Pixel{0, 255, 0, 255}));
    EXPECT_EQ(at(238, 230), (Pixel{0, 0, 0, 255}));
    EXPECT_EQ(at(402, 230), (Pixel{0, 0, 0, 255}));

    page.time = 1.5;
    wipe();
    page.draw(0, 1);
    EXPECT_EQ(at(320, 230).g, 127);

    // The end at 2.5: gone at 2.75.
    page.end_time = 2.5;
    // Halfway through the quarter second after the end: the picture, at full strength at 2 s, is
    // back to about half of 255.
    page.time = 2.625;
    wipe();
    page.draw(0, 1);
    EXPECT_NEAR(at(320, 230).g, 127, 1);
    page.time = 2.75;
    wipe();
    page.draw(0, 1);
    EXPECT_EQ(lit(0, 0, 640, 480), 0);

    // Picture 0 at (220, 180) of 192 × 102.86, at scale 0.5 from x 100.
    page.choice = 0;
    page.end_time = -1;
    page.time = 2.0;
    wipe();
    page.draw(100, 0.5f);
    // Scale applies before the offset: the left edge is 100 + 220 × 0.5 = 210 and the right edge
    // 306, with rows 90 to about 141. So x 260 is inside and x 208 just outside.
    EXPECT_EQ(at(100 + 160, 116), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(at(100 + 108, 116), (Pixel{0, 0, 0, 255}));
}

TEST_F(LoadingPage, ProgramMarkIsTakenFromItsAddressWhenTheImageHoldsIt) {
    const std::vector<std::uint8_t> set = plain_set(3, 3, {kRed, kBlue});
    struct Case {
        std::uint32_t size;
        bool mark;
    };
    // Two 8 × 8 textures of four bytes a texel take 512 bytes of pixels alone. The 0x400 bytes
    // past 0x58C080 have room for that, 64 do not, and the last two images stop earlier still.
    for (const Case c : {Case{0x58C080 + 0x400, true}, Case{0x58C080 + 64, false}, Case{0x58C080, false},
                         Case{0x1000, false}}) {
        program_with(c.size, kMarkAddress, set);
        MenuLoading page(services());
        page.load();
        EXPECT_EQ(page.has_mark(), c.mark) << c.size;
        EXPECT_FALSE(page.has_picture(0));
    }

    program_with(0x58C080 + 0x400, kMarkAddress, set);
    MenuLoading page(services());
    page.load();
    page.shown = true;
    page.quick = false;
    page.time = 2;
    page.draw(0, 1);
    // The mark, picture 1 (blue), at (288, 331.07) of 64 × 68.57, modulated by (130, 130, 150).
    EXPECT_EQ(at(320, 365), (Pixel{0, 0, 150, 255}));
    EXPECT_EQ(lit(0, 0, 640, 320), 0);
}

TEST_F(LoadingPage, DamagedFilesLeaveTheCoverAndAreLogged) {
    std::vector<std::uint8_t> set = plain_set(3, 3, {kRed, kGreen});
    // Losing the last eight bytes rejects the whole set, picture 0 included, not just the texture
    // that was cut.
    set.resize(set.size() - 8);
    files["advertise/vxloading.img"] = set;
    program_with(0x58C080 + 0x400, kMarkAddress, {1, 2, 3, 4});
    MenuLoading page(services());
    page.load();
    EXPECT_FALSE(page.has_picture(0));
    EXPECT_FALSE(page.has_mark());
    EXPECT_TRUE(logged_line("Loading page: Tex1 truncated"));
    page.shown = true;
    page.quick = false;
    page.time = 2;
    white();
    page.draw(0, 1);
    EXPECT_EQ(lit(0, 0, 640, 480), 0);

    logged.clear();
    // The file is still damaged, so a second read would log again; an empty log shows that load
    // does its work once.
    page.load();
    EXPECT_TRUE(logged.empty()) << "loaded once per run";
}

TEST_F(LoadingPage, CaptureModeKeepsTheFrameAndCountsFrames) {
    SDL_Texture* frame = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_TARGET, 64, 48);
    ASSERT_NE(frame, nullptr);
    SDL_SetRenderTarget(renderer, frame);
    SDL_SetRenderDrawColor(renderer, 10, 200, 30, 255);
    SDL_RenderClear(renderer);
    SDL_SetRenderTarget(renderer, nullptr);

    MenuLoading page(services());
    page.load();
    page.keep(frame);
    // The source is destroyed before the first draw, so keep must have made its own copy of the
    // frame.
    SDL_DestroyTexture(frame);
    page.shown = true;
    page.capture = true;
    page.quick = true;
    page.draw(0, 1);
    page.draw(0, 1);
    EXPECT_EQ(page.frames, 2);
    // The 64 × 48 frame is stretched ten times each way; samples near two opposite corners show
    // that it covers the whole canvas.
    EXPECT_EQ(at(5, 5), (Pixel{10, 200, 30, 255}));
    EXPECT_EQ(at(635, 475), (Pixel{10, 200, 30, 255}));
}

TEST_F(LoadingPage, ADroppedCaptureFrameLeavesOnlyTheMarkOverTheMenus) {
    SDL_Texture* frame = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_TARGET, 64, 48);
    ASSERT_NE(frame, nullptr);
    MenuLoading page(services());
    page.keep(frame);
    SDL_DestroyTexture(frame);
    EXPECT_TRUE(page.has_kept());
    page.drop_kept();
    EXPECT_FALSE(page.has_kept());
    white();
    page.shown = true;
    page.capture = true;
    page.draw(0, 1);
    EXPECT_EQ(at(5, 5), (Pixel{255, 255, 255, 255})); // nothing kept, nothing covers the page
}

struct ReadyCase {
    const char* name;
    bool capture;
    bool quick;
    std::int32_t frames;
    double time;
    bool ready;
};

class LoadingReady : public ::testing::TestWithParam<ReadyCase> {};

TEST_P(LoadingReady, MenusGoOnOnlyOnceTheCoverIsComplete) {
    // Empty services are enough here, because readiness is decided from the four fields set below
    // and no picture is loaded.
    MenuLoading page{PageServices{}};
    page.capture = GetParam().capture;
    page.quick = GetParam().quick;
    page.frames = GetParam().frames;
    page.time = GetParam().time;
    EXPECT_EQ(loading_page_ready(page), GetParam().ready);
}

// Without capture, time alone decides: 0.25 s for a quick page, 1 s for a normal one. A quick
// capture needs one drawn frame, so 5 s with none is not ready while one frame at time 0 is. Any
// other capture waits for 1.2 s whatever the frame count: nine frames at 1.19 s are not enough.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoadingReady,
    ::testing::Values(ReadyCase{"QuickBeforeAQuarter", false, true, 0, 0.24, false},
                      ReadyCase{"QuickAtAQuarter", false, true, 0, 0.25, true},
                      ReadyCase{"NormalBeforeASecond", false, false, 0, 0.99, false},
                      ReadyCase{"NormalAtASecond", false, false, 0, 1.0, true},
                      ReadyCase{"QuickCaptureBeforeItsFirstFrame", true, true, 0, 5.0, false},
                      ReadyCase{"QuickCaptureAfterOneFrame", true, true, 1, 0.0, true},
                      ReadyCase{"CaptureBeforeOnePointTwo", true, false, 9, 1.19, false},
                      ReadyCase{"CaptureAtOnePointTwo", true, false, 0, 1.2, true}),
    [](const ::testing::TestParamInfo<ReadyCase>& info) { return std::string(info.param.name); });

TEST_F(LoadingPage, AdvertisementWithTwoTexturesShowsTextureZeroForTwoSeconds) {
    files["advertise/us/main.img"] = plain_set(4, 3, {kRed, kGreen});
    MenuAdvertise ad(services());
    // The file holds two textures but yields one picture, since texture 1 is left out.
    ASSERT_EQ(ad.pictures.size(), 1u);
    EXPECT_EQ(ad.pictures[0].width, 16u);
    EXPECT_EQ(ad.pictures[0].duration, 1.0);

    ad.time = 0.25;
    // Brightness rises over the first half second and falls over the last of the two: at 0.25 s
    // and 1.75 s it is half of 255, cut down to 127.
    EXPECT_EQ(ad.brightness(), 127);
    ad.time = 1.0;
    EXPECT_EQ(ad.brightness(), 255);
    ad.time = 1.75;
    EXPECT_EQ(ad.brightness(), 127);

    // Centred on the 640 × 448 screen stretched to 480 lines: (312, (448 − 8) / 2 × 1.0714).
    ad.time = 1.0;
    ad.draw(0, 1);
    EXPECT_EQ(at(320, 240), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(at(310, 240), (Pixel{0, 0, 0, 255}));
    // 8 × 1.0714 lines from 235.7: rows 236 to 243.
    EXPECT_EQ(lit(0, 0, 640, 480), 16 * 8);

    ad.time = 0;
    int updates = 0;
    // Each call asks for a full second but moves the clock by 4/60 s, so the 2 s picture lasts 2 /
    // (4/60) = 30 calls. The bound of 1000 ends the loop if the picture never goes away.
    while (ad.has_picture() && updates < 1000) {
        ad.advance(1.0); // at most 4/60 counts
        ++updates;
    }
    EXPECT_EQ(updates, 30);
}

TEST_F(LoadingPage, AdvertisementSkipsTextureOneAndLogsDamage) {
    files["advertise/us/main.img"] = plain_set(3, 3, {kRed, kGreen, kBlue});
    {
        MenuAdvertise ad(services());
        ASSERT_EQ(ad.pictures.size(), 2u);
        EXPECT_EQ(ad.pictures[1].duration, 3.0);
        // Picture 1 comes from texture 2, hence the blue pixel: an index into pictures is not a
        // texture number once texture 1 is skipped.
        ad.current = 1;
        ad.time = 2;
        ad.draw(0, 1);
        EXPECT_EQ(at(320, 240), (Pixel{0, 0, 255, 255}));
    }
    std::vector<std::uint8_t> cut = files["advertise/us/main.img"];
    // Forty bytes cannot hold even one 8 × 8 texture, which needs 256 bytes of pixels, so no
    // picture survives.
    cut.resize(40);
    files["advertise/us/main.img"] = cut;
    MenuAdvertise broken(services());
    EXPECT_FALSE(broken.has_picture());
    EXPECT_TRUE(logged_line("Pictures before the menus: Tex1 truncated"));

    // A file that is absent altogether also leaves the list without a picture to show.
    files.clear();
    MenuAdvertise none(services());
    EXPECT_FALSE(none.has_picture());
}

} // namespace
} // namespace kelv::test
