/*
 * Draws the logger face onto a test canvas and checks the result in two ways: through a trace of
 * labels, bases, step and piece counts, and through the pixels themselves. The fixture builds a
 * page with one face and attaches a logger only when a test asks for it; the test then fills the
 * runs and view settings and draws. Picture cases hash the whole canvas, and the last test lets
 * the logger analyse its own laps before drawing.
 */
#include "game/menu_pages/logger_face.h"

#include "game/menu_race/logger.h"
#include "tests/game/menu_pages/page_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <optional>

namespace kelv::test {
namespace {

class LoggerFaces : public PageCanvas {
protected:
    std::shared_ptr<menu::LiveWidget> face;
    std::shared_ptr<menu::LoggerControl> control;
    // The same box that SetUp gives the face in the page, so drawing it directly and drawing it
    // through the page at scale 1 would mean the same area.
    const menu::Rect rect{0, 100, 640, 274};

    void SetUp() override {
        PageCanvas::SetUp();
        start();
        LayoutWidget p = named("RootWindow", "Top");
        p.child(boxed("LoggerFace", "Logger", 0, 100, 640, 274));
        face = page(p)->children.front();
    }

    // Creates the control on first use and stores it in the face's "control" variable, where
    // drawing looks for it. Until a test calls this, the face has no logger, which the first test
    // relies on. Later calls return the same logger, so settings stay from one draw to the next.
    menu::Logger& logger() {
        if (!control) {
            control = std::make_shared<menu::LoggerControl>();
            face->stored["control"] =
                std::make_shared<script::Variable>(script::Value::holding(script::Kind::object, control));
        }
        return control->logger;
    }

    LoggerFaceTrace draw_face() {
        LoggerFaceTrace trace;
        draw_logger_face(*drawer, *face, rect, 1, &trace);
        // SDL batches its draw calls; without the flush the surface might not yet hold the face
        // when a test reads its pixels.
        SDL_FlushRenderer(renderer);
        return trace;
    }

    // The result points into the trace's own labels, so it must not be used after that trace is
    // gone or assigned again.
    const LoggerFaceTrace::Label* label(const LoggerFaceTrace& t, const std::string& text) {
        for (const auto& l : t.labels)
            if (l.text == text) return &l;
        return nullptr;
    }

    static void fill_run(menu::LoggerRun& run, std::size_t count, std::uint16_t speed) {
        run.present = true;
        run.samples.assign(count, menu::LoggerSample{speed, 200, 50});
    }
};

TEST_F(LoggerFaces, NoLoggerDrawsNothingAndLeavesTheClip) {
    // An odd clip that the face would not choose itself, so a changed or reset clip shows up in
    // the comparison.
    const SDL_Rect clip{10, 20, 30, 40};
    SDL_SetRenderClipRect(renderer, &clip);
    const LoggerFaceTrace t = draw_face();
    EXPECT_FALSE(t.drawn);
    SDL_Rect now{};
    SDL_GetRenderClipRect(renderer, &now);
    EXPECT_TRUE(SDL_RectsEqual(&now, &clip));
    EXPECT_EQ(lit(0, 0, 640, 480), 0);
}

TEST_F(LoggerFaces, RunBAloneWithStripsLiesBetweenHeightsFourAndFiftyFour) {
    menu::Logger& L = logger();
    // Only the second run is filled, so the strips carry the letter B and no A.
    fill_run(L.runs[1], 2000, 40 * 8 * 20);
    const LoggerFaceTrace t = draw_face();
    EXPECT_EQ(t.strip_base, 54);
    EXPECT_EQ(t.speed_base, 64);
    const auto* zero = label(t, "0%");
    ASSERT_NE(zero, nullptr);
    // Its bottom at height 54 − 8 + 1; height t lies at H + offset − t in the face; font 12 × 0.4.
    EXPECT_FLOAT_EQ(zero->y + 12 * 0.4f, 274 - 47.0f);
    EXPECT_NE(label(t, "B"), nullptr);
    EXPECT_EQ(label(t, "A"), nullptr);
    EXPECT_GT(lit(0, 100, 640, 374), 0);
    EXPECT_EQ(lit(0, 0, 640, 99), 0) << "clipped to the face";
}

TEST_F(LoggerFaces, WithoutStripsTheSpeedGraphStandsAtTen) {
    menu::Logger& L = logger();
    fill_run(L.runs[0], 100, 100);
    fill_run(L.runs[1], 100, 100);
    L.throttle_strips = false;
    L.brake_strips = false;
    const LoggerFaceTrace t = draw_face();
    // With one run's strips the base was 64; without strips it falls back to 10. Both runs are
    // present here, yet no A or B appears, as those letters belong to the strips.
    EXPECT_EQ(t.speed_base, 10);
    EXPECT_EQ(label(t, "A"), nullptr);
    EXPECT_EQ(label(t, "B"), nullptr);
    EXPECT_EQ(label(t, "0%"), nullptr);
}

TEST_F(LoggerFaces, FortyThousandVisibleSamplesAreDrawnWithStepForty) {
    // The step is the visible count divided by 1000, rounded up: 1000 gives 1, 1001 gives 2 and
    // 40000 gives 40.
    EXPECT_EQ(logger_step(0, 40000), 40);
    EXPECT_EQ(logger_step(0, 1000), 1);
    EXPECT_EQ(logger_step(0, 1001), 2);
    menu::Logger& L = logger();
    fill_run(L.runs[0], 40001, 100);
    L.sample_spacing = 1;
    // Fits 40002 distance units into the 640 pixels; centred on 20001, the view runs from 0 to
    // 40002 and holds the whole run. Its 40001 samples make 40000 intervals, so step 40 leaves
    // 1000 pieces.
    L.zoom = 640.0f / 40002.0f;
    L.view_centre = 20001;
    L.throttle_strips = false;
    L.brake_strips = false;
    const LoggerFaceTrace t = draw_face();
    EXPECT_EQ(t.step, 40);
    EXPECT_EQ(t.pieces, 1000);
}

TEST_F(LoggerFaces, SlowSpeedNearTheBottomPutsItsReadOutAboveTheCurve) {
    menu::Logger& L = logger();
    fill_run(L.runs[0], 100, 0);
    L.throttle_strips = false;
    L.brake_strips = false;
    L.speeds_ready = true;
    L.view_centre = 50;
    // The point at height 10: its read-out goes up, to height 40.
    L.vertical_offset = 0;
    // Going down from height 10 would put the read-out's bottom at height -20, below the face, so
    // it goes up by 30 instead.
    LoggerFaceTrace t = draw_face();
    const auto* up = label(t, "0.0km/h");
    ASSERT_NE(up, nullptr);
    EXPECT_FLOAT_EQ(up->y + 12 * 0.8f, 274 - 40.0f);
    // Well above the bottom, it goes down.
    L.vertical_offset = -100;
    // This replaces the labels that `up` points into, so `up` must not be read from here on.
    t = draw_face();
    const auto* down = label(t, "0.0km/h");
    ASSERT_NE(down, nullptr);
    EXPECT_FLOAT_EQ(down->y + 12 * 0.8f, 274 - 100 - (10 - 30.0f));
}

TEST_F(LoggerFaces, ImperialLabelsAreMilesAndMph) {
    menu::Logger& L = logger();
    fill_run(L.runs[0], 100, 0);
    L.metric = false;
    L.speeds_ready = true;
    // One mile in metres. At zoom 0.1 the face spans 6400 m, so the ticks for mile 0 and mile 1
    // are both in view; "1.0ml" has a decimal and is a separate label from the tick "1ml".
    L.view_centre = 1609.344f;
    L.zoom = 0.1f;
    const LoggerFaceTrace t = draw_face();
    EXPECT_NE(label(t, "1.0ml"), nullptr);
    EXPECT_NE(label(t, "700mph"), nullptr);
    EXPECT_EQ(label(t, "700km/h"), nullptr);
    EXPECT_NE(label(t, "0ml"), nullptr) << "ticks every 16 major ticks in whole miles";
    EXPECT_NE(label(t, "1ml"), nullptr);
    EXPECT_EQ(label(t, "100m"), nullptr);
}

TEST_F(LoggerFaces, BadSpacingsAndHugeRunsStayBounded) {
    struct Case {
        float zoom, tick, spacing;
    };
    // Zero, negative, NaN, infinite and extreme values would otherwise give endless or enormous
    // loops: a tick spacing of 1e-6 at zoom 1 means 640 million lines across the face.
    for (const Case c : {Case{0, 25, 1}, Case{NAN, 25, 1}, Case{-1, 25, 1}, Case{1, 0, 1}, Case{1, 1e-6f, 1},
                         Case{1, INFINITY, 1}, Case{1, 25, 0}, Case{1, 25, -3}, Case{1e-30f, 25, 1},
                         Case{1e30f, 25, 1e-30f}}) {
        // The same logger serves all cases, so each pass must set every value that the cases vary.
        menu::Logger& L = logger();
        fill_run(L.runs[0], 1'000'000, 1000);
        fill_run(L.runs[1], 1'000'000, 2000);
        L.zoom = c.zoom;
        L.tick_spacing = c.tick;
        L.sample_spacing = c.spacing;
        L.speeds_ready = true;
        const auto started = std::chrono::steady_clock::now();
        const LoggerFaceTrace t = draw_face();
        EXPECT_LE(t.grid_lines, 1000) << c.zoom << " " << c.tick;
        // Six curves, a speed curve and two strips for each of two runs, with at most 1001 pieces
        // each.
        EXPECT_LE(t.pieces, 6 * 1001) << c.zoom << " " << c.spacing;
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    }
}

// The pictures the face drew before its batch was thinned (pieces the clip hides left out,
// strip pieces that cover no pixel column merged), as FNV-1a hashes of the whole canvas:
// thinning must not move a pixel.
struct Picture {
    const char* name;
    float zoom, centre;
    float scale, offset_x; // of the page; scale 0 draws the face directly
    SDL_Rect clip;         // w 0: no clip
    std::uint64_t hash;
};

// GoogleTest finds this by argument lookup, so it must stay in Picture's namespace; a failing case
// then prints its name rather than raw bytes.
void PrintTo(const Picture& p, std::ostream* os) { *os << p.name; }

// LoggerFaces already brings in testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would add a second Test base.
class LoggerPictures : public LoggerFaces, public testing::WithParamInterface<Picture> {
protected:
    std::uint64_t canvas_hash() {
        std::uint64_t h = 14695981039346656037ull;
        for (int y = 0; y < surface->h; ++y) {
            // Rows are found by pitch and only width times 4 bytes are hashed, so padding at a
            // row's end cannot change the result. The surface must have four bytes per pixel.
            const auto* row = static_cast<const std::uint8_t*>(surface->pixels) + static_cast<std::size_t>(y) * surface->pitch;
            for (int x = 0; x < surface->w * 4; ++x) h = (h ^ row[x]) * 1099511628211ull;
        }
        return h;
    }
};

TEST_P(LoggerPictures, DrawsThePictureItDrewBefore) {
    const Picture& c = GetParam();
    menu::Logger& L = logger();
    for (auto& run : L.runs) {
        run.present = true;
        run.samples.resize(40001);
        // Fixed formulas make the same picture on every run. Sample 1000 gets speed 37000 % 30000
        // = 7000 in the first run and 42000 % 30000 = 12000 in the second, which keeps the two
        // curves apart.
        for (std::size_t i = 0; i < run.samples.size(); ++i)
            run.samples[i] = {static_cast<std::uint16_t>((i * 37 + (&run == &L.runs[1] ? 5000 : 0)) % 30000),
                              static_cast<std::uint8_t>((i / 7) % 256), static_cast<std::uint8_t>((i * 3) % 256)};
    }
    L.sample_spacing = 1;
    L.zoom = c.zoom;
    L.view_centre = c.centre;
    L.tick_spacing = 400;
    L.speeds_ready = true;
    // The hash also covers pixels outside the clip, so the whole canvas has to start black before
    // the case's own clip is set.
    SDL_SetRenderClipRect(renderer, nullptr);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    if (c.clip.w > 0) SDL_SetRenderClipRect(renderer, &c.clip);
    if (c.scale > 0) {
        // Drawing through the page reaches the face by this hook, with the rectangle and opacity
        // the page supplies, which covers scaling and offset that draw_face leaves out.
        drawer->face_hook = [this](const menu::LiveWidget& w, menu::Project&, const std::string&, const menu::Rect& r,
                                   const SDL_FRect&, float opacity) {
            if (w.is("LoggerFace")) draw_logger_face(*drawer, w, r, opacity);
        };
        draw(*tree->children.front(), c.scale, c.offset_x);
    } else {
        draw_face();
    }
    EXPECT_EQ(canvas_hash(), c.hash) << std::hex << "0x" << canvas_hash();
}

INSTANTIATE_TEST_SUITE_P(
    Views, LoggerPictures,
    testing::Values(Picture{"whole_run", 640.0f / 40002.0f, 20001, 0, 0, {0, 0, 0, 0}, 0x1281638790e5be42u},
                    Picture{"zoomed_in", 3.7f, 1234.5f, 0, 0, {0, 0, 0, 0}, 0xd15b1a6dcaef6d98u},
                    Picture{"outer_clip", 640.0f / 40002.0f, 20001, 0, 0, {150, 180, 200, 90}, 0x66ed03ebe3be159u},
                    Picture{"quarter_run", 640.0f / 10000.0f, 26000, 0, 0, {0, 0, 0, 0}, 0x878c3698fbb7ac99u},
                    Picture{"page_scaled", 640.0f / 40002.0f, 20001, 0.75f, 80, {0, 0, 0, 0}, 0x8c317f031a02557au},
                    Picture{"page_scaled_zoomed", 0.37f, 20001, 0.75f, 80, {100, 0, 300, 480}, 0x428e368dec62f71eu}),
    [](const testing::TestParamInfo<Picture>& info) { return std::string(info.param.name); });

// A run analysed by the logger itself, two tracks at 40 and 30 m/s over 400 m.
TEST_F(LoggerFaces, AFinishedAnalysisIsDrawn) {
    menu::Logger& L = logger();
    auto source = std::make_shared<menu::LoggerSource>();
    source->track_a = source->track_b = true;
    source->lap_length = 400;
    source->lap = [](int track) -> std::optional<menu::LoggerLap> {
        // The counter is shared, so copies of the reader continue from one position, while each
        // call of lap starts a new one at 0.
        auto next = std::make_shared<int>(0);
        return menu::LoggerLap{1601, [next, track](menu::LoggerPicture& p) {
                                   if (*next > 1600) return false;
                                   // Pictures lie 0.25 m apart, so the last of the 1601, index
                                   // 1600, falls exactly on the lap length of 400 m.
                                   const float d = 0.25f * static_cast<float>((*next)++);
                                   p = {d, track == 0 ? 40.0f : 30.0f, 0.5f, 0.25f, 2, d, d};
                                   return true;
                               }};
    };
    L.source = source;
    L.analyze_start();
    // The source has to be set and the analysis started first; this one step must then finish it,
    // as the checks below read completed runs.
    ASSERT_TRUE(L.analyze_step(10));
    ASSERT_TRUE(L.speeds_ready);
    ASSERT_EQ(L.runs[0].samples.size(), 800u);
    const LoggerFaceTrace t = draw_face();
    EXPECT_TRUE(t.drawn);
    // Both speed curves and both tracks' two strips, 799 pieces each at step 1.
    EXPECT_EQ(t.step, 1);
    EXPECT_EQ(t.pieces, 6 * 799);
    // 40 m/s times 3.6 is 144 km/h, and 30 m/s is 108 km/h.
    EXPECT_NE(label(t, "144.0km/h"), nullptr);
    EXPECT_NE(label(t, "108.0km/h"), nullptr);
}

} // namespace
} // namespace kelv::test
