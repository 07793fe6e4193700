// Expanded films on Mesa's software Vulkan, read back: the masked film gives
// screen × (1 − o·m) + o·picture·m with the mask m doubled and the destination's alpha kept,
// the whole film copies its reflection piece into the 128 × 128 reflection target and draws
// its picture dimmed without blending, and the movie faces give a reflection only once a
// "blend" 2 film was drawn.
//
// The film is written by ffmpeg: in each 640 × 224 field the picture is two colours side by
// side, the mask three bands (black, grey 64, white) and the reflection two colours one over
// the other; the field repeats below, so the player shows the upper half.

#include "engine/vfs/vfs.h"
#include "engine/video/movie.h"
#include "engine/video/movie_player.h"
#include "game/menu/layout.h"
#include "game/menu_game/menu_libraries.h"
#include "game/menu_pages/menu_movies.h"
#include "game/menu_widgets/widgets.h"
#include "game/script/vm.h"
#include "tests/engine/render/gpu_fixture.h"
#include "tests/engine/vfs/vfs_fixture.h"
#include "tests/support/layout_builder.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <thread>

namespace kelv {
namespace {

using test::ContextOnWindow;

struct Rgb {
    double r, g, b;
};

constexpr double kTolerance = 5; // 8-bit targets on the way, and linear scaling
constexpr Rgb kScreen{30, 90, 160}; // what the film is drawn over

const std::vector<std::uint8_t>& film_bytes() {
    static const std::vector<std::uint8_t> bytes = [] {
        std::vector<std::uint8_t> out;
        if (!test::require_program("ffmpeg")) return out;
        test::TempDir dir;
        const std::string vob = (dir / "film.vob").string();
        const std::string graph =
            "color=c=0x1E5AA0:size=640x224:rate=25,"
            "drawbox=x=0:y=0:w=160:h=224:c=0xC83C28:t=fill,"
            "drawbox=x=160:y=0:w=160:h=224:c=0x28B45A:t=fill,"
            "drawbox=x=320:y=0:w=48:h=224:c=0x000000:t=fill,"
            "drawbox=x=368:y=0:w=64:h=224:c=0x404040:t=fill,"
            "drawbox=x=432:y=0:w=48:h=224:c=0xFFFFFF:t=fill,"
            "drawbox=x=480:y=0:w=128:h=64:c=0x50C8DC:t=fill,"
            "drawbox=x=480:y=64:w=128:h=64:c=0xDC5AB4:t=fill,"
            "split[a][b];[a][b]vstack";
        const int status = test::run_command("ffmpeg -v error -y -f lavfi -i \"" + graph +
                                             "\" -frames:v 8 -an -threads 1 -c:v mpeg2video -pix_fmt yuv420p -g 1 "
                                             "-q:v 1 -qmin 1 -intra_vlc 1 -f vob " +
                                             vob);
        EXPECT_EQ(status, 0);
        if (status == 0) out = test::read_bytes(vob);
        return out;
    }();
    return bytes;
}

std::unique_ptr<torv::video::Movie> film_movie() {
    const auto file = std::make_shared<std::vector<std::uint8_t>>(film_bytes());
    return std::make_unique<torv::video::Movie>(
        [file](std::uint64_t offset, void* dst, std::size_t n) { std::memcpy(dst, file->data() + offset, n); },
        file->size());
}

struct Pixel {
    int r, g, b, a;
};

Pixel pixel(const std::vector<std::uint8_t>& rgba, int width, int x, int y) {
    const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 4;
    return {rgba[at], rgba[at + 1], rgba[at + 2], rgba[at + 3]};
}

Rgb rgb(const Pixel& p) { return {double(p.r), double(p.g), double(p.b)}; }

void expect_colour(const Pixel& p, const Rgb& want, const std::string& where) {
    EXPECT_NEAR(p.r, want.r, kTolerance) << where;
    EXPECT_NEAR(p.g, want.g, kTolerance) << where;
    EXPECT_NEAR(p.b, want.b, kTolerance) << where;
}

Rgb scaled(const Rgb& c, double k) { return {c.r * k, c.g * k, c.b * k}; }

// screen × (1 − k·mask) + k·picture·mask.
Rgb masked(const Rgb& screen, const Rgb& picture, double mask, double k) {
    const auto one = [&](double s, double p) { return s * (1 - k * mask) + k * p * mask; };
    return {one(screen.r, picture.r), one(screen.g, picture.g), one(screen.b, picture.b)};
}

// One field of the film as the renderer shows the player's picture, drawn straight from the
// picture texture without the film: the colours the composition starts from.
struct Field {
    std::vector<std::uint8_t> rgba;
    Rgb at(int x, int y) const { return rgb(pixel(rgba, 640, x, y)); }
    // A grey of the mask band, doubled and held to 1.
    double mask(int x) const { return std::min(2 * at(x, 112).g / 255, 1.0); }
};

Field field_of(SDL_Renderer* renderer, const torv::video::MoviePlayer& player) {
    Field out;
    SDL_Texture* target = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_TARGET, 640, 224);
    EXPECT_NE(target, nullptr) << SDL_GetError();
    if (!target) return out;
    SDL_Texture* previous = SDL_GetRenderTarget(renderer);
    SDL_SetRenderTarget(renderer, target);
    SDL_FRect source{}, dst{};
    const SDL_FRect area{0, 0, 640, 224};
    if (player.layout_stacked()) {
        player.picture_rects(area, source, dst);
    } else {
        float w = 0, h = 0;
        SDL_GetTextureSize(player.texture(), &w, &h);
        source = {0, 0, w, h / 2};
    }
    SDL_SetTextureBlendMode(player.texture(), SDL_BLENDMODE_NONE);
    SDL_RenderTexture(renderer, player.texture(), &source, &area);
    int w = 0, h = 0;
    out.rgba = test::read_rgba(renderer, w, h);
    EXPECT_EQ(w, 640);
    SDL_SetRenderTarget(renderer, previous);
    SDL_DestroyTexture(target);
    return out;
}

void expect_reflection(SDL_GPUDevice* device, SDL_GPUTexture* reflection, const Field& field) {
    const std::vector<std::uint32_t> words = test::download_texture(device, reflection, 128, 128);
    ASSERT_EQ(words.size(), 128u * 128u);
    for (const int x : {4, 64, 123})
        for (const int y : {4, 40, 88, 123}) {
            const std::uint32_t w = words[static_cast<std::size_t>(y) * 128 + x];
            const Pixel p{int(w & 0xFF), int((w >> 8) & 0xFF), int((w >> 16) & 0xFF), 255};
            expect_colour(p, field.at(480 + x, y), "reflection " + std::to_string(x) + "," + std::to_string(y));
        }
    // The two colours ffmpeg drew there, not the same one twice.
    EXPECT_GT(std::abs(field.at(540, 30).r - field.at(540, 100).r), 100);
}

class ExpandedFilmGpu : public testing::Test {
protected:
    static constexpr int kWidth = 320, kHeight = 224;

    void SetUp() override {
        ASSERT_FALSE(film_bytes().empty());
        c = std::make_unique<ContextOnWindow>(torv::render::GpuOptions{}, kWidth, kHeight);
        ASSERT_TRUE(c->context);
        renderer = c->context->renderer();
        screen = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_TARGET, kWidth, kHeight);
        ASSERT_NE(screen, nullptr) << SDL_GetError();
    }

    void TearDown() override {
        if (renderer) SDL_SetRenderTarget(renderer, nullptr);
        if (screen) SDL_DestroyTexture(screen);
        c.reset();
    }

    // Plays the film until its first picture is uploaded.
    void play(torv::video::MoviePlayer& player) {
        player.clock = [this] { return now; };
        player.start(film_movie(), 0.0f, 0.0);
        for (int i = 0; i < 200 && !player.texture(); ++i) {
            for (int k = 0; k < 2000 && player.queued_frames() == 0 && !player.decoding_finished(); ++k)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            player.update(renderer);
            now += 40'000'000;
        }
        ASSERT_NE(player.texture(), nullptr);
    }

    // The screen target of half-transparent kScreen, made the render target.
    void clear_screen() {
        SDL_SetRenderTarget(renderer, screen);
        SDL_SetRenderDrawColor(renderer, 30, 90, 160, 128);
        SDL_RenderClear(renderer);
    }

    std::vector<std::uint8_t> read_screen() {
        int w = 0, h = 0;
        std::vector<std::uint8_t> rgba = test::read_rgba(renderer, w, h);
        EXPECT_EQ(w, kWidth);
        EXPECT_EQ(h, kHeight);
        return rgba;
    }

    std::unique_ptr<ContextOnWindow> c;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* screen = nullptr;
    std::uint64_t now = 0;
};

TEST_F(ExpandedFilmGpu, MaskedFilmDarkensByTheDoubledMaskAndAddsThePictureKeepingAlpha) {
    torv::video::MoviePlayer player;
    ASSERT_NO_FATAL_FAILURE(play(player));
    const Field field = field_of(renderer, player);
    // The three mask bands differ, and the grey one doubled is neither of the others.
    ASSERT_LT(field.mask(344), 0.3);
    ASSERT_GT(field.mask(384), 0.4);
    ASSERT_LT(field.mask(384), 0.7);
    ASSERT_EQ(field.mask(456), 1.0);
    ExpandedFilm film(renderer);
    const SDL_FRect whole{0, 0, kWidth, kHeight};

    // Screen x maps to picture x and to mask x 320 + x / 2: 0..96 lies over the black mask
    // band, 96..224 over the grey one, 224..320 over the white one; the picture changes
    // colour at x 160.
    struct Case {
        float opacity;
        double level; // the opacity as the 8-bit colour modulation gives it
    };
    for (const Case k : {Case{1.0f, 1.0}, Case{0.5f, 127.0 / 255}}) {
        SCOPED_TRACE(k.opacity);
        clear_screen();
        film.draw_masked(player, whole, k.opacity);
        EXPECT_EQ(SDL_GetRenderTarget(renderer), screen) << "the previous target is restored";
        const auto rgba = read_screen();
        for (const int x : {48, 128, 192, 272})
            for (const int y : {5, 112, 218}) {
                const std::string where = std::to_string(x) + "," + std::to_string(y);
                expect_colour(pixel(rgba, kWidth, x, y), masked(kScreen, field.at(x, y), field.mask(320 + x / 2), k.level),
                              where);
                EXPECT_EQ(pixel(rgba, kWidth, x, y).a, 128) << where;
            }
    }

    // No opacity draws nothing.
    clear_screen();
    film.draw_masked(player, whole, 0.0f);
    const auto untouched = read_screen();
    for (const auto& [x, y] : {std::pair{128, 112}, {272, 112}}) {
        expect_colour(pixel(untouched, kWidth, x, y), kScreen, "opacity 0");
        EXPECT_EQ(pixel(untouched, kWidth, x, y).a, 128);
    }
    EXPECT_EQ(film.reflection(), nullptr);
}

TEST_F(ExpandedFilmGpu, WholeFilmFillsTheReflectionAndDrawsThePictureDimmedWithoutBlending) {
    torv::video::MoviePlayer player;
    ASSERT_NO_FATAL_FAILURE(play(player));
    const Field field = field_of(renderer, player);
    ExpandedFilm film(renderer);
    EXPECT_EQ(film.reflection(), nullptr);
    clear_screen();
    film.draw_whole(player, SDL_FRect{0, 0, kWidth, kHeight}, 0.5f);
    EXPECT_EQ(SDL_GetRenderTarget(renderer), screen);
    const auto rgba = read_screen();
    for (const int x : {60, 260})
        for (const int y : {5, 112, 218}) {
            const std::string where = std::to_string(x) + "," + std::to_string(y);
            expect_colour(pixel(rgba, kWidth, x, y), scaled(field.at(x, y), 127.0 / 255), where);
            // Drawn without blending: the picture's own alpha replaces the screen's.
            EXPECT_EQ(pixel(rgba, kWidth, x, y).a, 255) << where;
        }
    // The modulation is reset for whoever draws the picture next.
    Uint8 r = 0, g = 0, b = 0;
    ASSERT_TRUE(SDL_GetTextureColorMod(player.texture(), &r, &g, &b));
    EXPECT_EQ((std::array<int, 3>{r, g, b}), (std::array<int, 3>{255, 255, 255}));

    SDL_GPUTexture* reflection = film.reflection();
    ASSERT_NE(reflection, nullptr);
    expect_reflection(c->context->device(), reflection, field);
}

TEST_F(ExpandedFilmGpu, MovieFacesHaveAReflectionOnlyOnceABlend2FilmWasDrawn) {
    test::MemoryVolume volume({{"mpeg/preview/Film.pss", std::string(film_bytes().begin(), film_bytes().end())}});
    torv::Vfs vfs(volume.volume.get());
    MenuMovies::Services services;
    services.renderer = renderer;
    services.vfs = &vfs;
    services.clock = [this] { return now; };
    MenuMovies movies(std::move(services));
    movies.expanded = [] { return true; };

    const auto face = [](const std::string& name, double blend) {
        test::LayoutWidget w("MovieFace");
        w.set("name", name);
        w.set("geometry", "rectangle", {"0", "0", "320", "224"});
        w.set("movie_name", std::string("Film"));
        w.set("blend", blend);
        return w;
    };
    test::LayoutWidget page("RootWindow");
    page.set("name", std::string("Page"));
    page.child(face("Masked", 0)).child(face("Whole", 2));
    script::Vm vm;
    kelv::menu::install_menu_libraries();
    const auto tree = menu::LiveWidget::build(menu::parse_layout(page.text()), vm.root, nullptr);
    ASSERT_EQ(tree->children.size(), 2u);
    const menu::LiveWidget& masked = *tree->children[0];
    const menu::LiveWidget& whole = *tree->children[1];
    const SDL_FRect rect{0, 0, kWidth, kHeight};

    // The masked face alone: films are drawn, but no reflection.
    for (int i = 0; i < 200 && !movies.film_drawn; ++i) {
        clear_screen();
        movies.begin_frame();
        movies.draw(masked, rect, 1);
        movies.end_frame();
        if (MenuMovies::Playing* p = movies.playing(masked))
            for (int k = 0; k < 2000 && p->player->queued_frames() == 0 && !p->player->decoding_finished(); ++k)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        now += 40'000'000;
    }
    ASSERT_TRUE(movies.film_drawn);
    ASSERT_NE(movies.film(), nullptr);
    EXPECT_EQ(movies.film()->reflection(), nullptr);
    const auto masked_only = read_screen();
    ASSERT_NE(movies.playing(masked), nullptr);
    const Field field = field_of(renderer, *movies.playing(masked)->player);
    expect_colour(pixel(masked_only, kWidth, 272, 112), field.at(272, 112), "masked film over the white mask");

    // The whole face shares the masked face's player and fills the reflection.
    clear_screen();
    movies.begin_frame();
    movies.draw(masked, rect, 1);
    movies.draw(whole, rect, 1);
    movies.end_frame();
    EXPECT_EQ(movies.playing(whole), nullptr);
    SDL_GPUTexture* reflection = movies.film()->reflection();
    ASSERT_NE(reflection, nullptr);
    const auto both = read_screen();
    expect_colour(pixel(both, kWidth, 48, 112), field.at(48, 112), "whole film over the masked one");
    expect_reflection(c->context->device(), reflection, field);
    tree->clear();
    vm.root->clear();
}

} // namespace
} // namespace kelv
