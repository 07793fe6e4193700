/*
 * Runs menu movie faces over small films and stills built in memory, with a clock that moves only
 * when a test adds to it. The usual path is start() for the disc, make() for the movies, face()
 * for a page, then frames in which the face is drawn between begin_frame and end_frame. Reported
 * events gather in one list, whose length shows whether something fired once, twice or not at all.
 * Pictures are decoded in real time while the film's clock is stepped by hand, so tests that play
 * a film wait for a picture after each step.
 */
#include "game/menu_pages/menu_movies.h"

#include "tests/game/menu_pages/page_fixture.h"
#include "tests/support/mpeg2_writer.h"
#include "tests/support/pss_builder.h"

#include <gtest/gtest.h>

#include <thread>

namespace kelv::test {
namespace {

// The builders give byte vectors while start() takes file contents as text. The iterator pair
// keeps zero bytes, where a C string would end at the first one.
std::string bytes_text(const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); }

// A 16 × 16 still of one luma, grey chroma.
std::vector<std::uint8_t> still_picture(int luma) {
    Mpeg2IntraMacroblock mb;
    // Blocks 0 to 3 are the macroblock's four 8 × 8 luma blocks; the chroma blocks keep their
    // defaults.
    for (int k = 0; k < 4; ++k) mb.blocks[k].dc = luma;
    return ipum_file(16, 16, ipu_data(0, {mb}));
}

// A 64 × 32 movie at 25 pictures a second of `frames` flat pictures of luma 200.
std::string movie_file(int frames) {
    PssMovie movie;
    // A single value per picture makes it flat. Six pictures at 40 ms each last 240 ms.
    movie.frames.assign(static_cast<std::size_t>(frames), std::vector<int>{200});
    return bytes_text(pss_movie(movie));
}

class MovieFaces : public PageCanvas {
protected:
    // In nanoseconds: one picture at 25 a second is 40'000'000.
    std::uint64_t now = 0;
    // Pairs of face name and event name, in the order reported.
    std::vector<std::pair<std::string, std::string>> events;
    std::unique_ptr<MenuMovies> movies;

    void TearDown() override {
        // The movies hold the renderer and a plain pointer to the disc, so they go before the base
        // fixture is torn down.
        movies.reset();
        PageCanvas::TearDown();
    }

    // Call after start(), since the disc pointer is taken here as it stands. A test that starts a
    // second disc has to make the movies again.
    void make() {
        MenuMovies::Services s;
        s.renderer = renderer;
        s.vfs = vfs.get();
        s.clock = [this] { return now; };
        movies = std::make_unique<MenuMovies>(std::move(s));
        movies->on_event = [this](const menu::LiveWidget& w, const std::string& e) { events.emplace_back(w.name, e); };
    }

    std::shared_ptr<menu::LiveWidget> face(const std::string& movie, bool repeat, const std::string& name = "Film") {
        LayoutWidget f = boxed("MovieFace", name, 0, 0, 64, 32);
        f.set("movie_name", movie);
        f.set("repeat", repeat ? 1.0 : 0.0);
        f.set("interlace", 0.0);
        // The face is the pane's only child, so the first child is the one wanted.
        return page(boxed("Pane", "Page", 0, 0, 640, 480).child(f))->children.front();
    }

    // A face counts as shown only if it is drawn between begin_frame and end_frame; one left out
    // for a frame loses its player.
    void frame(const menu::LiveWidget& w, float alpha = 1) {
        movies->begin_frame();
        movies->draw(w, SDL_FRect{0, 0, 64, 32}, alpha);
        movies->end_frame();
    }

    // Advances the clock a picture period and waits for the decoder to have something due.
    void tick(const menu::LiveWidget& w) {
        // Without a player only the clock moves. The wait ends on a queued picture or at the end
        // of decoding, and gives up after 2000 sleeps of 1 ms, so a stuck decoder fails a check
        // instead of hanging the test.
        now += 40'000'000;
        if (MenuMovies::Playing* p = movies->playing(w))
            for (int i = 0; i < 2000 && p->player->queued_frames() == 0 && !p->player->decoding_finished(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

TEST_F(MovieFaces, MovieNotOnTheDiscShowsItsStillAndFinishesOnItsFirstDraw) {
    start({{"mpeg/preview/course.ipic", bytes_text(ipua_file({{"Intro", still_picture(235)}}))}});
    make();
    const auto w = face("Intro", false);
    frame(*w);
    EXPECT_TRUE(logged_line("Menu movie mpeg/preview/Intro.pss: not on the disc"));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].second, "onMovieFinish");
    // Luma 235 is white in video range, so the drawn still is far brighter than the black canvas.
    EXPECT_GT(at(8, 8).r, 200);
    frame(*w);
    EXPECT_EQ(events.size(), 1u) << "reported once";
    EXPECT_EQ(std::count(logged.begin(), logged.end(), "Menu movie mpeg/preview/Intro.pss: not on the disc"), 1);

    // With "repeat" on nothing is reported.
    const auto looping = face("Other", true, "Loop");
    events.clear();
    frame(*looping);
    EXPECT_TRUE(events.empty());
}

TEST_F(MovieFaces, HookPassedBetweenTwoDrawsFiresOnceAndReadsMinusOneAfter) {
    start();
    make();
    LayoutWidget f = boxed("MovieFace", "Film", 0, 0, 64, 32);
    f.set("movie_name", "Intro");
    f.set("frame_hook", 100.0);
    f.set("frame_hook_event", "onHook");
    const auto w = page(boxed("Pane", "Page", 0, 0, 640, 480).child(f))->children.front();
    MenuMovies::Playing playing;
    // Read once, before the hook fires, and passed unchanged to the later calls too. What stops a
    // second event is therefore state kept outside these settings.
    const menu::MovieFaceSettings settings = menu::movie_face_settings(w->widget);
    movies->report(playing, *w, settings, 98, false);
    EXPECT_TRUE(events.empty());
    // Picture 100 itself is never reported: the step from 98 to 103 jumps over it and must still
    // fire.
    movies->report(playing, *w, settings, 103, false);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], (std::pair<std::string, std::string>{"Film", "onHook"}));
    EXPECT_TRUE(logged_line("Menu movie Intro: the hook of picture 100 at 103"));
    EXPECT_EQ(script::value_int(w->get("frame_hook")), -1);
    movies->report(playing, *w, settings, 104, false);
    // Going back to exactly 100, as a film starting over would, must not fire the spent hook
    // again.
    movies->report(playing, *w, settings, 100, false);
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(MovieFaces, MoviePlaysWithBlendingOnlyBelowFullAlphaAndReportsItsEndOnce) {
    start({{"mpeg/preview/Intro.pss", movie_file(6)}});
    make();
    const auto w = face("Intro", false);
    bool blended = false, opaque = false;
    // Even rounds draw at full alpha and odd ones at half, so one playback covers both blend
    // modes. Half alpha becomes 0.5 × 255 = 127.5, cut to 127.
    for (int i = 0; i < 100 && events.empty(); ++i) {
        frame(*w, i % 2 ? 0.5f : 1.0f);
        // There is no texture until the first picture has been taken from the decoder, so early
        // rounds may check nothing.
        if (SDL_Texture* t = movies->playing(*w)->player->texture()) {
            SDL_BlendMode mode{};
            Uint8 alpha = 0;
            SDL_GetTextureBlendMode(t, &mode);
            SDL_GetTextureAlphaMod(t, &alpha);
            if (i % 2) blended = blended || (mode == SDL_BLENDMODE_BLEND && alpha == 127);
            else opaque = opaque || (mode == SDL_BLENDMODE_NONE && alpha == 255);
        }
        tick(*w);
    }
    EXPECT_TRUE(blended);
    EXPECT_TRUE(opaque);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].second, "onMovieFinish");
    EXPECT_GT(at(30, 15).r, 150) << "the picture was drawn";
    for (int i = 0; i < 5; ++i) {
        tick(*w);
        frame(*w);
    }
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(MovieFaces, RepeatingMovieNeverFinishesAndPausesOnUnUpdate) {
    start({{"mpeg/preview/Intro.pss", movie_file(4)}});
    make();
    const auto w = face("Intro", true);
    // 30 steps of 40 ms are 1200 ms, more than seven lengths of this 160 ms film.
    for (int i = 0; i < 30; ++i) {
        frame(*w);
        tick(*w);
    }
    EXPECT_TRUE(events.empty());

    w->set_property("un_update", script::Value::of_int(1));
    frame(*w);
    EXPECT_TRUE(movies->playing(*w)->paused);
    // Compared exactly below: while paused, 200 ms of steps may not move the playback clock at
    // all.
    const double clock = movies->playing(*w)->player->playback_clock();
    for (int i = 0; i < 5; ++i) {
        now += 40'000'000;
        frame(*w);
    }
    EXPECT_EQ(movies->playing(*w)->player->playback_clock(), clock);
    w->set_property("un_update", script::Value::of_int(0));
    now += 40'000'000;
    frame(*w);
    EXPECT_FALSE(movies->playing(*w)->paused);
    EXPECT_GT(movies->playing(*w)->player->playback_clock(), clock);
}

TEST_F(MovieFaces, FaceNotDrawnLosesItsPlayerAndExpandedFacesShareTheFirst) {
    start({{"mpeg/preview/Intro.pss", movie_file(4)}});
    make();
    LayoutWidget a = boxed("MovieFace", "A", 0, 0, 64, 32);
    a.set("movie_name", "Intro");
    LayoutWidget b = boxed("MovieFace", "B", 64, 0, 64, 32);
    b.set("movie_name", "Intro");
    const auto root = page(boxed("Pane", "Page", 0, 0, 640, 480).child(a).child(b));
    const auto& fa = *root->children[0];
    const auto& fb = *root->children[1];

    frame(fa);
    ASSERT_NE(movies->playing(fa), nullptr);
    // An empty frame: nothing is drawn, so end_frame drops the player.
    movies->begin_frame();
    movies->end_frame();
    EXPECT_EQ(movies->playing(fa), nullptr);

    bool expanded = true;
    movies->expanded = [&] { return expanded; };
    // Face A is drawn first and gets the player; B, with the same movie, gets none. The loop stops
    // once the film has been drawn, within 20 rounds.
    for (int i = 0; i < 20 && !movies->film_drawn; ++i) {
        movies->begin_frame();
        movies->draw(fa, SDL_FRect{0, 0, 64, 32}, 1);
        movies->draw(fb, SDL_FRect{64, 0, 64, 32}, 1);
        movies->end_frame();
        tick(fa);
    }
    EXPECT_NE(movies->playing(fa), nullptr);
    EXPECT_EQ(movies->playing(fb), nullptr);
    EXPECT_TRUE(movies->film_drawn);
    ASSERT_NE(movies->film(), nullptr);
    EXPECT_EQ(movies->film()->reflection(), nullptr) << "no blend 2 film drawn";
}

TEST_F(MovieFaces, DamagedStillsAreLoggedOnce) {
    std::vector<std::uint8_t> bad = still_picture(100);
    // Twelve bytes cannot hold the whole still, so the archive opens but its entry does not
    // decode.
    bad.resize(12);
    start({{"mpeg/preview/course.ipic", bytes_text(ipua_file({{"Intro", bad}}))}});
    make();
    EXPECT_EQ(movies->still("Intro"), nullptr);
    EXPECT_EQ(movies->still("Intro"), nullptr);
    EXPECT_EQ(movies->still("Missing"), nullptr);
    int lines = 0;
    for (const auto& line : logged) lines += line.starts_with("Movie still Intro: ");
    EXPECT_EQ(lines, 1);

    start({{"mpeg/x/course.ipic", "ipua garbage"}});
    make();
    // Selects mpeg/x/course.ipic. It is set after make(), so the archive must be looked up on the
    // first request and not at construction.
    movies->folder = "x";
    EXPECT_EQ(movies->still("Intro"), nullptr);
    int archive = 0;
    for (const auto& line : logged) archive += line.starts_with("Movie stills: ");
    EXPECT_EQ(archive, 1);
}

} // namespace
} // namespace kelv::test
