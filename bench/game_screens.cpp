// The page-rows kit: a frame of a 200-row page as screens run it (rebuilt before the update
// and again before the render, drawn into the Ui's draw log), and the hint line. The
// controls screen of a player on a wheel: its update (the rows built twice) and its render
// with the live panel.

#include "game/screens/page_rows.h"
#include "game/screens/screens.h"

#include "engine/input/input_manager.h"
#include "game/app/game_options.h"

#include "bench/headless_app.h"
#include "game/app/app.h"

#include <benchmark/benchmark.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

using kelv::PageRows;

// Times the settings-style rows and the wheel player's controls screen on a headless App. A
// benchmark prepares its state, runs the work once, compares the outcome with what the page must
// show, and skips with an error when they differ, so a page that lost its rows cannot report a
// fast time. The rows hold callbacks into locals of the benchmark, and the screen hangs on a
// virtual wheel that has to live as long as the screen is stepped. Renders append to a draw log,
// which is emptied between rounds so that its length does not follow the iteration count.
const std::vector<std::string> kChoices = {"off", "low", "medium", "high", "highest"};

// Rounds to a whole number and adds the sign, so 40 becomes "40 %"; the doubled sign in the format
// prints one. snprintf cuts a longer text to the buffer instead of running past it.
std::string percent(float v) {
    char text[16];
    std::snprintf(text, sizeof text, "%.0f %%", static_cast<double>(v));
    return text;
}

// 200 rows: a heading every 20, then information, choice, slider and action rows in turn.
void build(PageRows& rows, const std::vector<std::string>& labels, std::size_t& choice, float& slider) {
    // Both builds of a frame go into the same PageRows, so without this the second would append
    // another 200 rows to the first.
    rows.rows.clear();
    for (int i = 0; i < 200; ++i) {
        const std::string& label = labels[static_cast<std::size_t>(i)];
        // The heading test comes first and picks 4, which lands in the default case: row 20 would
        // be 0 by the remainder of 4 but becomes a heading. As 20 is a multiple of 4, headings
        // displace information rows alone, leaving 10 headings, 40 information rows and 50 each of
        // the other three.
        switch (i % 20 == 0 ? 4 : i % 4) {
        case 0: rows.info(label, "a value shown as it is"); break;
        // The callback writes through a reference to the caller's variable, which therefore has to
        // outlive the rows.
        case 1: rows.choice(label, kChoices, choice, [&choice](std::size_t c) { choice = c; }); break;
        case 2: rows.slider(label, slider, 0, 100, 5, percent, [&slider](float v) { slider = v; }); break;
        // The tag is set on the row that action returns: rows 3, 11 and 19 get it, rows 7 and 15
        // an empty one, so 25 of the 50 action rows carry it.
        case 3: rows.action(label, "Open", "open", [] {}).tag = i % 8 == 3 ? "NEW" : ""; break;
        default: rows.heading(label); break;
        }
    }
}

std::vector<std::string> labels() {
    std::vector<std::string> out;
    for (int i = 0; i < 200; ++i) out.push_back("Setting number " + std::to_string(i));
    return out;
}

using kelv::bench::HeadlessApp;

void BM_RowsFrame(benchmark::State& state) {
    HeadlessApp headless;
    if (!headless.up) {
        state.SkipWithError("init failed");
        return;
    }
    torv::Ui ui(nullptr);
    std::vector<torv::UiDraw> log;
    ui.draw_log = &log;
    const std::vector<std::string> names = labels();
    std::size_t choice = 2;
    float slider = 40;
    PageRows rows;
    // Row 2 is a slider by the rule in build, so the focus rests on a row that can be adjusted.
    rows.focus = 2;
    const torv::UiRect rect{20, 24, 600, 300};
    build(rows, names, choice, slider);
    rows.update(headless.app);
    build(rows, names, choice, slider);
    rows.render(ui, rect, true);
    if (rows.hits.size() != 16 || log.empty()) {
        state.SkipWithError("the page did not draw its rows");
        return;
    }
    for (auto _ : state) {
        build(rows, names, choice, slider);
        const PageRows::Result r = rows.update(headless.app);
        benchmark::DoNotOptimize(r);
        build(rows, names, choice, slider);
        log.clear();
        rows.render(ui, rect, true);
        benchmark::DoNotOptimize(log.data());
    }
}
BENCHMARK(BM_RowsFrame)->Unit(benchmark::kMicrosecond);

void BM_Hint(benchmark::State& state) {
    PageRows rows;
    // The reference is used up before another row is added, so growth of the row list cannot leave
    // it dangling.
    kelv::PageRow& row = rows.slider("Volume", 40, 0, 100, 5, percent, [](float) {});
    row.on_cross = [] {};
    row.cross_hint = "reset";
    row.on_square = [] {};
    row.square_hint = "default";
    rows.focus = 0;
    if (rows.hint() != "{Left/Right}: adjust  {Cross}: reset  {Square}: default") {
        state.SkipWithError("wrong hint");
        return;
    }
    for (auto _ : state) {
        std::string line = rows.hint();
        benchmark::DoNotOptimize(line.data());
    }
}
BENCHMARK(BM_Hint);

// A virtual wheel handed to the headless App as SDL reports its arrival.
struct WheelPlayer {
    HeadlessApp headless;
    SDL_Joystick* joystick = nullptr;
    SDL_JoystickID id = 0;
    // Stays false on each early return of the constructor, and first_frame reads it before it asks
    // for a screen.
    bool up = false;
    WheelPlayer() {
        if (!headless.up || !SDL_InitSubSystem(SDL_INIT_JOYSTICK)) return;
        SDL_VirtualJoystickDesc desc;
        // SDL reads the structure's version field, which this macro fills after clearing the rest;
        // the fields below must be set after it.
        SDL_INIT_INTERFACE(&desc);
        desc.type = SDL_JOYSTICK_TYPE_WHEEL;
        desc.naxes = 3;
        desc.nbuttons = 12;
        desc.nhats = 1;
        desc.name = "Bench Wheel";
        id = SDL_AttachVirtualJoystick(&desc);
        joystick = id != 0 ? SDL_OpenJoystick(id) : nullptr;
        if (joystick == nullptr) return;
        // The arrival is handed over directly, as no event loop runs here to deliver it. The
        // update that follows lets the input manager act on it before the wheel is asked about.
        SDL_Event e{};
        e.type = SDL_EVENT_JOYSTICK_ADDED;
        e.jdevice.which = id;
        headless.app.event(e);
        headless.app.input()->update(0.016);
        up = headless.app.input()->wheel_steering(0);
    }
    // The handle is closed before its device is detached. Members are destroyed after this body,
    // so the App is still there while both happen.
    ~WheelPlayer() {
        if (joystick != nullptr) SDL_CloseJoystick(joystick);
        if (id != 0) SDL_DetachVirtualJoystick(id);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }
    kelv::ScreenPtr screen() {
        return kelv::make_controls_screen(headless.app, 0, false, kelv::ControlsSection::None,
                                          kelv::saved_game_options(nullptr, "No saved game.", ""));
    }
};

// A wheel player's controls screen after its first update and render into `log`, which must
// show every text of `expected`; null, with the benchmark skipped, when it does not.
kelv::ScreenPtr first_frame(WheelPlayer& wheel, torv::Ui& ui, std::vector<torv::UiDraw>& log,
                            std::initializer_list<const char*> expected, benchmark::State& state) {
    if (!wheel.up) {
        state.SkipWithError("no wheel player");
        return nullptr;
    }
    kelv::ScreenPtr screen = wheel.screen();
    // The Ui keeps this pointer after the function returns, so the renders timed by the caller
    // still write into the caller's log.
    ui.draw_log = &log;
    screen->update(wheel.headless.app, 0.016);
    screen->render(wheel.headless.app, ui);
    for (const char* text : expected)
        if (std::none_of(log.begin(), log.end(), [text](const torv::UiDraw& d) { return d.text == text; })) {
            state.SkipWithError((std::string("not drawn: ") + text).c_str());
            return nullptr;
        }
    return screen;
}

void BM_ControlsWheelUpdate(benchmark::State& state) {
    WheelPlayer wheel;
    torv::Ui ui(nullptr);
    std::vector<torv::UiDraw> log;
    kelv::ScreenPtr screen = first_frame(wheel, ui, log, {"Wheel driven as", "What the race reads"}, state);
    if (!screen) return;
    for (auto _ : state) screen->update(wheel.headless.app, 0.016);
}
BENCHMARK(BM_ControlsWheelUpdate)->Unit(benchmark::kMicrosecond);

void BM_ControlsWheelRender(benchmark::State& state) {
    WheelPlayer wheel;
    torv::Ui ui(nullptr);
    std::vector<torv::UiDraw> log;
    kelv::ScreenPtr screen = first_frame(wheel, ui, log, {"Steered by a wheel, 900 degrees"}, state);
    if (!screen) return;
    for (auto _ : state) {
        // Only the entries of the current frame stay in the log; the storage is kept, so later
        // rounds reuse it.
        log.clear();
        screen->render(wheel.headless.app, ui);
        benchmark::DoNotOptimize(log.data());
    }
}
BENCHMARK(BM_ControlsWheelRender)->Unit(benchmark::kMicrosecond);

} // namespace
