#pragma once

// A windowless App with the program's screens whose frames a test drives: each frame's menu
// input, pointer actions, mouse and cursor are handed in, and what the top screen drew is
// read back from the Ui's draw log. Its data folder may be filled before the App starts, and
// a disc, --keys or other options given on its command line; dropped files and typed text go
// in as SDL events; config.ini, the stack, the frame's result and its pixels are read back.
// Header-only.

#include "engine/ui/ui.h"
#include "game/app/app.h"
#include "tests/support/running_app.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelv::test {

// A screen made of two functions, for tests of the pieces screens are built from.
class CallScreen final : public Screen {
public:
    std::function<void(App&)> on_update;
    std::function<void(App&, torv::Ui&)> on_render;

    void update(App& app, double) override {
        if (on_update) on_update(app);
    }
    void render(App& app, torv::Ui& ui) override {
        if (on_render) on_render(app, ui);
    }
};

class ScreenHarness {
public:
    using Action = torv::PointerInput::Action;
    using Input = App::FrameInput;

    // What the last frame drew; declared before the App so that it outlives the Ui.
    std::vector<torv::UiDraw> log;

    explicit ScreenHarness(std::vector<std::string> extra = {},
                           const std::function<void(const std::filesystem::path& data)>& before_init = {},
                           ScreenTable (*table)() = &shell::screen_table, bool gpu = false)
        : run_(std::move(extra), before_init, table, gpu) {
        run_.app.set_input_source([this] { return std::exchange(next_, Input{}); });
    }
    ~ScreenHarness() {
        if (run_.app.ui()) run_.app.ui()->draw_log = nullptr;
    }
    ScreenHarness(const ScreenHarness&) = delete;
    ScreenHarness& operator=(const ScreenHarness&) = delete;

    bool up() const { return run_.up; }
    App& app() { return run_.app; }
    const std::filesystem::path& data_dir() const { return run_.dir.path(); }
    // The settings file as written, empty when there is none.
    std::string config() const {
        const std::filesystem::path path = run_.dir / "config.ini";
        return std::filesystem::exists(path) ? read_file(path) : std::string();
    }
    // What the last frame's iterate answered: SDL_APP_SUCCESS once the run is to end.
    SDL_AppResult result = SDL_APP_CONTINUE;

    // Pushes the screen and runs one frame without input: it is then on top and drawn once.
    template <class S>
    S& open(std::unique_ptr<S> screen) {
        S& kept = *screen;
        run_.app.push(std::move(screen));
        frame();
        return kept;
    }

    // One frame with this input: the top screen's update reads it, then its render fills `log`.
    void frame(Input input = {}) {
        next_ = std::move(input);
        log.clear();
        if (torv::Ui* ui = run_.app.ui()) ui->draw_log = &log;
        result = run_.app.iterate();
    }

    // A file dropped on the window, and text typed, as SDL reports them between frames.
    void drop(const std::string& path) {
        SDL_Event e{};
        e.type = SDL_EVENT_DROP_FILE;
        e.drop.data = path.c_str();
        run_.app.event(e);
    }
    void type(const std::string& text) {
        SDL_Event e{};
        e.type = SDL_EVENT_TEXT_INPUT;
        e.text.text = text.c_str();
        run_.app.event(e);
    }

    // Inputs.
    static Input press(std::initializer_list<torv::PadButton> buttons) {
        Input input;
        for (torv::PadButton b : buttons) input.menu.pressed |= torv::pad_bit(b);
        input.menu.held = input.menu.pressed;
        return input;
    }
    static Input press(torv::PadButton button) { return press({button}); }
    static Input pointer(std::vector<Action> actions) {
        Input input;
        input.pointer = std::move(actions);
        return input;
    }
    // The mouse over the window at (x, y), or away, and the cursor shown or hidden.
    static Input mouse(float x, float y, bool present = true, bool hidden = false) {
        Input input;
        input.mouse_present = present;
        input.cursor_hidden = hidden;
        input.mouse_x = x;
        input.mouse_y = y;
        return input;
    }
    static Action hover(float x, float y) { return action(Action::Hover, x, y); }
    static Action tap(float x, float y) { return action(Action::Tap, x, y); }
    static Action secondary(float x, float y) { return action(Action::Secondary, x, y); }
    static Action drag(float from_x, float from_y, float x, float y) {
        Action a = action(Action::Drag, x, y);
        a.start_x = from_x;
        a.start_y = from_y;
        return a;
    }
    static Action drag_end(float x, float y) { return action(Action::DragEnd, x, y); }
    static Action wheel(float amount, float x, float y) {
        Action a = action(Action::Wheel, x, y);
        a.amount = amount;
        return a;
    }

    // Reading the log.
    std::vector<torv::UiDraw> drawn(torv::UiDraw::Kind kind) const {
        std::vector<torv::UiDraw> out;
        for (const torv::UiDraw& d : log)
            if (d.kind == kind) out.push_back(d);
        return out;
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const torv::UiDraw& d : log)
            if (d.kind == torv::UiDraw::Kind::Text) out.push_back(d.text);
        return out;
    }
    // The first text drawn exactly so, or null.
    const torv::UiDraw* text(std::string_view s) const {
        for (const torv::UiDraw& d : log)
            if (d.kind == torv::UiDraw::Kind::Text && d.text == s) return &d;
        return nullptr;
    }

    // The first text drawn exactly so; a test failure and an empty entry when there is none.
    const torv::UiDraw& drawn_text(std::string_view s) const {
        static const torv::UiDraw none;
        if (const torv::UiDraw* d = text(s)) return *d;
        ADD_FAILURE() << "no text \"" << s << "\" was drawn";
        return none;
    }

    // The colour the last frame left at a point in UI units, read back from the App's renderer.
    SDL_Color pixel(float x, float y) {
        SDL_Color c{0, 0, 0, 0};
        SDL_Renderer* r = run_.app.renderer();
        SDL_Window* window = run_.app.window();
        if (!r || !window) {
            ADD_FAILURE() << "no renderer";
            return c;
        }
        float wx = 0, wy = 0;
        SDL_RenderCoordinatesToWindow(r, x, y, &wx, &wy);
        int ww = 0, wh = 0, pw = 0, ph = 0;
        SDL_GetWindowSize(window, &ww, &wh);
        SDL_GetCurrentRenderOutputSize(r, &pw, &ph);
        int lw = 0, lh = 0;
        SDL_RendererLogicalPresentation mode{};
        SDL_GetRenderLogicalPresentation(r, &lw, &lh, &mode);
        SDL_SetRenderLogicalPresentation(r, 0, 0, SDL_LOGICAL_PRESENTATION_DISABLED);
        const SDL_Rect at{static_cast<int>(wx * static_cast<float>(pw) / static_cast<float>(std::max(ww, 1))),
                          static_cast<int>(wy * static_cast<float>(ph) / static_cast<float>(std::max(wh, 1))), 1, 1};
        SDL_Surface* s = SDL_RenderReadPixels(r, &at);
        SDL_SetRenderLogicalPresentation(r, lw, lh, mode);
        if (!s) {
            ADD_FAILURE() << SDL_GetError();
            return c;
        }
        SDL_ReadSurfacePixel(s, 0, 0, &c.r, &c.g, &c.b, &c.a);
        SDL_DestroySurface(s);
        return c;
    }

private:
    static Action action(std::uint8_t kind, float x, float y) {
        Action a;
        a.kind = kind;
        a.x = x;
        a.y = y;
        return a;
    }

    Input next_;
    RunningApp run_;
};

} // namespace kelv::test
