// The touch editor on a shell App forced to touch with KELV_TOUCH, fed mouse, finger and
// wheel events through App::event the way SDL delivers them (window coordinates).

#include "game/screens/touch_editor.h"

#include "engine/base/ini.h"
#include "game/app/app.h"
#include "game/screens/screens.h"
#include "game/shell/screen_table.h"
#include "tests/support/temp_dir.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using torv::TouchPlacement;

// A complete App without a GPU renderer runs on SDL's offscreen driver with the touch editor
// pushed on top, and the tests act on it only through events and frames. Positions are given in
// canvas units and turned into window coordinates before an event is sent. What happened is then
// read from three places: the editor's own view, the live overlay configuration and config.ini on
// disk. The last two differ on purpose while a pointer is down. Rectangles come from the view, so
// a frame has to run after a change before they are used again.
struct EditorApp {
    kelv::test::TempDir dir;
    kelv::App app;
    bool up = false;
    std::size_t below = 0;

    // The config file and the environment have to be in place before init. A failed init leaves
    // `up` false and pushes no editor, so each test checks it first.
    explicit EditorApp(std::vector<std::string> extra = {}, const std::string& config = {}) {
        if (!config.empty()) kelv::test::write_file(dir / "config.ini", config);
        SDL_setenv_unsafe("SDL_VIDEODRIVER", "offscreen", 1);
        SDL_setenv_unsafe("KELV_DATA_DIR", dir.path().c_str(), 1);
        SDL_setenv_unsafe("KELV_TOUCH", "1", 1);
        std::vector<std::string> args = {"kelv", "--headless", "--pace", "off", "--no-gpu"};
        args.insert(args.end(), extra.begin(), extra.end());
        // These pointers refer into the strings of `args`, so that vector must be complete before
        // the loop and unchanged until init returns.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        app.set_screens(kelv::shell::screen_table());
        up = app.init(static_cast<int>(argv.size()), argv.data());
        // Cleared before the early return as well, so the forced touch mode does not leak into
        // later tests of the same process.
        SDL_unsetenv_unsafe("KELV_TOUCH");
        if (!up) return;
        app.iterate();
        // The number of screens without the editor, for the tests that check it is popped exactly
        // once.
        below = app.screen_count();
        app.push(kelv::make_touch_editor_screen());
        app.iterate();
    }

    // Falls back to an empty view when there is no top screen or the top one is not the editor; a
    // test that must tell these apart calls touch_editor_view itself.
    kelv::TouchEditorView view() const {
        if (!app.top()) return {};
        return kelv::touch_editor_view(*app.top()).value_or(kelv::TouchEditorView{});
    }
    // An unknown name gives a rectangle of zero size, which is why one test checks that the width
    // is above 0.
    SDL_FRect group(const std::string& name) const {
        const kelv::TouchEditorView v = view();
        auto it = v.groups.find(name);
        return it == v.groups.end() ? SDL_FRect{} : it->second;
    }
    static float mid_x(const SDL_FRect& r) { return r.x + r.w / 2; }
    static float mid_y(const SDL_FRect& r) { return r.y + r.h / 2; }

    // A failed assertion leaves only this helper, so the caller goes on with the zeros it passed
    // in, though the test is marked as failed.
    void window_point(float x, float y, float& wx, float& wy) {
        ASSERT_TRUE(SDL_RenderCoordinatesToWindow(app.renderer(), x, y, &wx, &wy));
    }
    void mouse(SDL_EventType type, float x, float y) {
        SDL_Event e{};
        e.type = type;
        float wx = 0, wy = 0;
        window_point(x, y, wx, wy);
        if (type == SDL_EVENT_MOUSE_MOTION) {
            e.motion.windowID = SDL_GetWindowID(app.window());
            // An ordinary mouse id. SDL gives mouse events made from touches the id
            // SDL_TOUCH_MOUSEID, which an App may treat differently.
            e.motion.which = 1;
            e.motion.x = wx;
            e.motion.y = wy;
            // The left button is reported as held, because this motion stands for part of a drag.
            e.motion.state = SDL_BUTTON_LMASK;
        } else {
            e.button.windowID = SDL_GetWindowID(app.window());
            e.button.which = 1;
            e.button.button = SDL_BUTTON_LEFT;
            e.button.down = type == SDL_EVENT_MOUSE_BUTTON_DOWN;
            e.button.clicks = 1;
            e.button.x = wx;
            e.button.y = wy;
        }
        app.event(e);
    }
    void click(float x, float y) {
        mouse(SDL_EVENT_MOUSE_BUTTON_DOWN, x, y);
        mouse(SDL_EVENT_MOUSE_BUTTON_UP, x, y);
    }
    // Takes the first button whose label matches exactly, at the place it has in the given view. A
    // missing label is a test failure, not a silent miss.
    void click(const kelv::TouchEditorView& v, const std::string& label) {
        for (const auto& b : v.buttons) {
            if (b.label != label) continue;
            click(mid_x(b.rect), mid_y(b.rect));
            return;
        }
        ADD_FAILURE() << "no button " << label;
    }
    // Moves the mouse in steps of at most 4 units, as a hand does.
    void drag(float x0, float y0, float x1, float y1, bool release = true) {
        mouse(SDL_EVENT_MOUSE_BUTTON_DOWN, x0, y0);
        // The longer axis sets the count: 10 units give 10 / 4 = 2, plus 1, so three moves of 3.3
        // units. The added 1 also covers a drag of no length, and the last move lands exactly on
        // the target.
        const int steps = static_cast<int>(std::max(std::fabs(x1 - x0), std::fabs(y1 - y0)) / 4) + 1;
        for (int i = 1; i <= steps; ++i)
            mouse(SDL_EVENT_MOUSE_MOTION, x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps);
        // Without the release the button stays down, so a test can look at the editor in mid-drag
        // and continue the same press.
        if (release) mouse(SDL_EVENT_MOUSE_BUTTON_UP, x1, y1);
    }
    void finger(SDL_EventType type, SDL_FingerID id, float x, float y) {
        float wx = 0, wy = 0;
        window_point(x, y, wx, wy);
        int ww = 0, wh = 0;
        SDL_GetWindowSize(app.window(), &ww, &wh);
        SDL_Event e{};
        e.type = type;
        e.tfinger.touchID = 7;
        e.tfinger.fingerID = id;
        e.tfinger.windowID = SDL_GetWindowID(app.window());
        // SDL reports finger positions as fractions of the window from 0 to 1, unlike the mouse,
        // hence the division by its size.
        e.tfinger.x = wx / static_cast<float>(ww);
        e.tfinger.y = wy / static_cast<float>(wh);
        e.tfinger.pressure = 1.0f;
        app.event(e);
    }
    void wheel(float x, float y, float amount, bool flipped = false) {
        float wx = 0, wy = 0;
        window_point(x, y, wx, wy);
        SDL_Event e{};
        e.type = SDL_EVENT_MOUSE_WHEEL;
        e.wheel.windowID = SDL_GetWindowID(app.window());
        e.wheel.which = 1;
        e.wheel.y = amount;
        // The flag tells the receiver that the amounts are reversed, so an amount of 1 with
        // `flipped` has to act as -1.
        e.wheel.direction = flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
        e.wheel.mouse_x = wx;
        e.wheel.mouse_y = wy;
        app.event(e);
    }


    // The colour of the frame just drawn at a canvas point, read back from the renderer.
    SDL_Color pixel(float x, float y) {
        SDL_Renderer* r = app.renderer();
        int lw = 0, lh = 0;
        SDL_RendererLogicalPresentation mode{};
        // Remembered so that it can be restored after the read.
        SDL_GetRenderLogicalPresentation(r, &lw, &lh, &mode);
        float wx = 0, wy = 0;
        // Has to come before the presentation is switched off, since the conversion depends on it.
        SDL_RenderCoordinatesToWindow(r, x, y, &wx, &wy);
        int ww = 0, wh = 0, pw = 0, ph = 0;
        SDL_GetWindowSize(app.window(), &ww, &wh);
        SDL_GetCurrentRenderOutputSize(r, &pw, &ph);
        SDL_SetRenderLogicalPresentation(r, 0, 0, SDL_LOGICAL_PRESENTATION_DISABLED);
        // Window coordinates and output pixels can differ on a high-density display: at a window
        // width of 640 and an output width of 1280, x = 100 is read at 200.
        const SDL_Rect at{static_cast<int>(wx * static_cast<float>(pw) / static_cast<float>(ww)),
                          static_cast<int>(wy * static_cast<float>(ph) / static_cast<float>(wh)), 1, 1};
        SDL_Surface* s = SDL_RenderReadPixels(r, &at);
        // Restored before the failure check, so later frames are drawn correctly even when the
        // read fails.
        SDL_SetRenderLogicalPresentation(r, lw, lh, mode);
        SDL_Color c{0, 0, 0, 0};
        if (!s) {
            ADD_FAILURE() << SDL_GetError();
            return c;
        }
        SDL_ReadSurfacePixel(s, 0, 0, &c.r, &c.g, &c.b, &c.a);
        // The surface from SDL_RenderReadPixels belongs to the caller.
        SDL_DestroySurface(s);
        return c;
    }

    // What the overlay holds and what config.ini on disk holds for a group.
    std::string live(const std::string& name) { return app.touch().controls.config.placement(name).to_string(); }
    // Reads the file anew on each call. "(no file)" means nothing has been saved yet, while an
    // empty string means the file exists but holds no placement for the group.
    std::string saved(const std::string& name) {
        auto doc = torv::IniDocument::load((dir / "config.ini").string());
        if (!doc) return "(no file)";
        return doc->get("touch", name).value_or("");
    }
};

TEST(TouchEditor, StartsOnTheDrivingLayoutAndHidesTheRealControls) {
    EditorApp t;
    ASSERT_TRUE(t.up);
    ASSERT_TRUE(kelv::touch_editor_view(*t.app.top()));
    // The editor asks for no layout of its own, which hides the real controls; what it shows is a
    // preview.
    EXPECT_EQ(t.app.top()->touch_layout(), torv::TouchLayout::None);
    EXPECT_FALSE(t.app.touch().controls.visible());
    const kelv::TouchEditorView v = t.view();
    EXPECT_EQ(v.layout, torv::TouchLayout::Drive);
    EXPECT_TRUE(v.panel_shown);
    std::vector<std::string> labels;
    for (const auto& b : v.buttons) labels.push_back(b.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"Driving", "Menus", "Done", "Reset layout"}));
    // The primary flag marks the button of the layout being edited.
    EXPECT_TRUE(v.buttons[0].primary);
    EXPECT_EQ(v.hint, "Click a control to edit it. Drag to move, scroll to resize.");
    // Hidden groups are in the preview too, so they can be picked.
    EXPECT_GT(t.group("drive.music").w, 0.0f);
    EXPECT_EQ(kelv::touch_editor_view(*kelv::make_setup_screen()), std::nullopt);
}


TEST(TouchEditor, TapSelectsWithoutMovingAndATapOnFreeSpaceClears) {
    EditorApp t;
    ASSERT_TRUE(t.up);
    const SDL_FRect gas = t.group("drive.gas");
    const std::string before = t.live("drive.gas");
    // A press that wanders 5 units is still a tap.
    t.mouse(SDL_EVENT_MOUSE_BUTTON_DOWN, EditorApp::mid_x(gas), EditorApp::mid_y(gas));
    t.mouse(SDL_EVENT_MOUSE_MOTION, EditorApp::mid_x(gas) - 3, EditorApp::mid_y(gas) + 4);
    t.mouse(SDL_EVENT_MOUSE_BUTTON_UP, EditorApp::mid_x(gas) - 3, EditorApp::mid_y(gas) + 4);
    t.app.iterate();
    kelv::TouchEditorView v = t.view();
    EXPECT_EQ(v.selected, "drive.gas");
    EXPECT_EQ(t.live("drive.gas"), before);
    EXPECT_EQ(t.group("drive.gas").x, gas.x);
    // Selecting alone writes nothing: not even the file exists.
    EXPECT_EQ(t.saved("drive.gas"), "(no file)");
    EXPECT_EQ(v.hint, "");
    std::vector<std::string> labels;
    for (const auto& b : v.buttons) labels.push_back(b.label);
    // The last four buttons act on the selected control and appear only with a selection.
    EXPECT_EQ(labels, (std::vector<std::string>{"Driving", "Menus", "Done", "Reset layout", "Reset", "Hide", "+", "-"}));
    // The second row from the right edge: Reset, Hide, +, then - after a wider gap.
    EXPECT_EQ(v.buttons[4].rect.x, v.panel.x + 288);
    EXPECT_EQ(v.buttons[7].rect.x, v.panel.x + 120);
    // The panel keeps clear of the controls it is not over by more than half.
    for (const auto& [name, b] : v.groups) {
        const float ow = std::min(b.x + b.w, v.panel.x + v.panel.w) - std::max(b.x, v.panel.x);
        const float oh = std::min(b.y + b.h, v.panel.y + v.panel.h) - std::max(b.y, v.panel.y);
        // Both extents must be positive before multiplying; two negative ones would give a
        // positive area for rectangles that do not touch.
        if (ow > 0 && oh > 0) { EXPECT_LE(ow * oh, b.w * b.h / 2) << name; }
    }

    // Free space: the sky in the middle, away from the panel and the top row.
    float fx = 320, fy = 110;
    // If the panel covers this height, with 2 units to spare, the click goes 20 units beyond the
    // panel's edge.
    if (fy >= v.panel.y - 2 && fy <= v.panel.y + v.panel.h + 2) fy = v.panel.y > 180 ? v.panel.y - 20 : v.panel.y + v.panel.h + 20;
    t.click(fx, fy);
    t.app.iterate();
    v = t.view();
    EXPECT_EQ(v.selected, "");
    EXPECT_EQ(v.hint, "Click a control to edit it. Drag to move, scroll to resize.");
    // The same hint switches to finger wording once the interface is in its large form.
    t.app.ui()->large = true;
    t.app.iterate();
    EXPECT_EQ(t.view().hint, "Tap a control to edit it. Drag to move, pinch to resize.");
}

TEST(TouchEditor, DragNearTheMiddleSnapsShowsTheGuideAndStoresCenter) {
    EditorApp t;
    ASSERT_TRUE(t.up);
    const SDL_FRect up = t.group("drive.up");
    const kelv::TouchEditorView v0 = t.view();
    const float middle = v0.screen.x + v0.screen.w / 2;
    // The press is on the control's centre, so the centre follows the pointer and ends 4.5 units
    // off the middle, close enough to snap. The button stays down for the checks below.
    t.drag(EditorApp::mid_x(up), EditorApp::mid_y(up), middle + 4.5f, 230, false);
    t.app.iterate();
    const kelv::TouchEditorView v = t.view();
    EXPECT_TRUE(v.snapped);
    EXPECT_FALSE(v.panel_shown);
    // Snapping moves the control itself to the exact middle, although the pointer is still 4.5
    // units away.
    EXPECT_EQ(EditorApp::mid_x(t.group("drive.up")), middle);
    // The accent guide (255, 196, 40 at half alpha) over the sky (46, 62, 84), beside plain sky.
    const SDL_Color line = t.pixel(middle, 120);
    const SDL_Color sky = t.pixel(middle + 6, 120);
    // Half alpha gives the mean of guide and sky, (255 + 46) / 2 = 150 for red; the tolerance of 3
    // allows for rounding in the blend.
    EXPECT_NEAR(line.r, (255 + 46) / 2, 3);
    EXPECT_NEAR(line.g, (196 + 62) / 2, 3);
    EXPECT_NEAR(line.b, (40 + 84) / 2, 3);
    EXPECT_EQ(sky.r, 46);
    EXPECT_EQ(sky.g, 62);
    EXPECT_EQ(sky.b, 84);
    // Nothing is saved until the last pointer lifts.
    EXPECT_EQ(t.saved("drive.up"), "(no file)");
    t.mouse(SDL_EVENT_MOUSE_BUTTON_UP, middle + 4.5f, 230);
    t.app.iterate();
    EXPECT_FALSE(t.view().snapped);
    const TouchPlacement p = TouchPlacement::parse(t.saved("drive.up"));
    EXPECT_EQ(p.anchor, TouchPlacement::Center);
    // The stored offset is exactly 0, so the 4.5 units of the pointer are not saved.
    EXPECT_EQ(p.x, 0.0f);
    EXPECT_EQ(t.live("drive.up"), t.saved("drive.up"));
    // Six units off the middle does not snap.
    t.drag(middle, 230, middle + 6, 230, false);
    t.app.iterate();
    EXPECT_FALSE(t.view().snapped);
}

// A point to drop the control on and the placement expected there. The name becomes part of the
// test's name, where GoogleTest accepts only letters, digits and underscores.
struct ThirdCase {
    const char* name;
    float x, y;
    std::uint8_t anchor;
    bool from_bottom;
};

class TouchEditorThirds : public ::testing::TestWithParam<ThirdCase> {};

TEST_P(TouchEditorThirds, AnchorFollowsTheThirdOfTheSafeWidth) {
    const ThirdCase c = GetParam();
    EditorApp t;
    ASSERT_TRUE(t.up);
    const SDL_FRect up = t.group("drive.up");
    // Dragging by the centre makes the drop point the new centre, the point that is compared with
    // the thirds. For example, x = 226 lies just past 221.6 and so belongs to the middle.
    t.drag(EditorApp::mid_x(up), EditorApp::mid_y(up), c.x, c.y);
    const TouchPlacement p = TouchPlacement::parse(t.saved("drive.up"));
    EXPECT_EQ(p.anchor, c.anchor);
    EXPECT_EQ(p.from_bottom, c.from_bottom);
    // Moving leaves the size alone.
    EXPECT_EQ(p.size, 1.0f);
}

// The safe width runs from 24.8 to 615.2 (10.8 of window inset plus 14), so its thirds
// end at 221.6 and 418.4; its middle height is 180.
INSTANTIATE_TEST_SUITE_P(Cases, TouchEditorThirds,
                         ::testing::Values(ThirdCase{"left_top", 120, 100, TouchPlacement::Left, false},
                                           ThirdCase{"left_edge_of_the_middle", 226, 300, TouchPlacement::Center, true},
                                           ThirdCase{"middle_low", 280, 300, TouchPlacement::Center, true},
                                           ThirdCase{"right_edge_of_the_middle", 414, 100, TouchPlacement::Center, false},
                                           ThirdCase{"right_bottom", 560, 300, TouchPlacement::Right, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TouchEditor, PinchResizesOnFiveHundredthStepsAndAThirdFingerKeepsIt) {
    EditorApp t;
    ASSERT_TRUE(t.up);
    const SDL_FRect gas = t.group("drive.gas");
    const float x = EditorApp::mid_x(gas), y = EditorApp::mid_y(gas);
    // The first finger selects the pedal and the second sets the starting distance of 100, so 150
    // means one and a half times the size.
    t.finger(SDL_EVENT_FINGER_DOWN, 1, x, y);
    t.finger(SDL_EVENT_FINGER_DOWN, 2, x - 100, y);
    t.finger(SDL_EVENT_FINGER_MOTION, 2, x - 150, y);
    t.app.iterate();
    EXPECT_FALSE(t.view().panel_shown);
    // During the pinch only the preview grows; the live configuration keeps the old size until the
    // fingers lift.
    EXPECT_EQ(TouchPlacement::parse(t.live("drive.gas")).size, 1.0f);
    t.finger(SDL_EVENT_FINGER_UP, 2, x - 150, y);
    t.finger(SDL_EVENT_FINGER_UP, 1, x, y);
    // Only the size is stored, so a pinch does not pin the control to its present position.
    EXPECT_EQ(t.saved("drive.gas"), "size 1.50");
    EXPECT_EQ(t.live("drive.gas"), "size 1.50");

    // 1.5 x 137 / 100 = 2.055 stays at 2.0; a third finger does not end the pinch; then
    // 1.5 x 62 / 100 = 0.93 rounds to 0.95 and 1.5 x 20 / 100 stops at 0.5.
    t.app.iterate();
    t.finger(SDL_EVENT_FINGER_DOWN, 1, x, y);
    t.finger(SDL_EVENT_FINGER_DOWN, 2, x - 100, y);
    t.finger(SDL_EVENT_FINGER_MOTION, 2, x - 137, y);
    t.finger(SDL_EVENT_FINGER_DOWN, 3, 320, 100);
    t.app.iterate();
    // Still the size from the first pinch, although the preview has already grown.
    EXPECT_EQ(TouchPlacement::parse(t.app.touch().controls.config.placement("drive.gas").to_string()).size, 1.5f);
    t.finger(SDL_EVENT_FINGER_MOTION, 2, x - 62, y);
    // Lifting the extra finger must not end the pinch or change its distance.
    t.finger(SDL_EVENT_FINGER_UP, 3, 320, 100);
    t.finger(SDL_EVENT_FINGER_UP, 2, x - 62, y);
    t.finger(SDL_EVENT_FINGER_UP, 1, x, y);
    EXPECT_EQ(t.saved("drive.gas"), "size 0.95");
    t.finger(SDL_EVENT_FINGER_DOWN, 1, x, y);
    t.finger(SDL_EVENT_FINGER_DOWN, 2, x - 100, y);
    // This pinch starts from the 0.95 just saved: 0.95 x 20 / 100 = 0.19, which is held at the
    // smallest size, 0.5.
    t.finger(SDL_EVENT_FINGER_MOTION, 2, x - 20, y);
    t.finger(SDL_EVENT_FINGER_UP, 2, x - 20, y);
    t.finger(SDL_EVENT_FINGER_UP, 1, x, y);
    EXPECT_EQ(t.saved("drive.gas"), "size 0.50");
}

TEST(TouchEditor, SecondFingerWithoutASelectionIsIgnoredUntilAllLift) {
    EditorApp t;
    ASSERT_TRUE(t.up);
    const SDL_FRect gas = t.group("drive.gas");
    const float x = EditorApp::mid_x(gas), y = EditorApp::mid_y(gas);
    // Both fingers down on free sky first, then the first one slides over the pedal.
    t.finger(SDL_EVENT_FINGER_DOWN, 1, 320, 110);
    // There is no selection to resize, so this finger starts no pinch, and its motion and lift
    // change nothing.
    t.finger(SDL_EVENT_FINGER_DOWN, 2, 220, 110);
    t.finger(SDL_EVENT_FINGER_MOTION, 2, 100, 110);
    t.finger(SDL_EVENT_FINGER_UP, 2, 100, 110);
    // A control is picked where a finger goes down, so sliding onto the pedal neither selects nor
    // moves it.
    t.finger(SDL_EVENT_FINGER_MOTION, 1, x, y);
    t.finger(SDL_EVENT_FINGER_UP, 1, x, y);
    EXPECT_EQ(t.live("drive.gas"), "");
    EXPECT_EQ(t.view().selected, "");
}

TEST(TouchEditor, WheelOverAControlSelectsItAndSavesEachStep) {
    EditorApp t;
    ASSERT_TRUE(t.up);
    const SDL_FRect brake = t.group("drive.brake");
    t.wheel(EditorApp::mid_x(brake), EditorApp::mid_y(brake), 1);
    EXPECT_EQ(t.view().selected, "drive.brake");
    // One wheel unit is a step of 0.05. There is no pointer to lift after a wheel turn, so each
    // one is saved at once.
    EXPECT_EQ(t.saved("drive.brake"), "size 1.05");
    EXPECT_EQ(t.live("drive.brake"), "size 1.05");
    // A flipped wheel turns the other way; away from any control the selection stays.
    t.wheel(320, 110, 1, true);
    // Back at size 1.0 the placement equals the default, which is written as empty text.
    EXPECT_EQ(t.saved("drive.brake"), "");
    EXPECT_EQ(t.live("drive.brake"), "");
    // Far more turns than needed: even at one step of 0.05 each, thirty would take off 1.5, so the
    // size must stop at its lower limit.
    for (int i = 0; i < 30; ++i) t.wheel(320, 110, -2.5f);
    EXPECT_EQ(t.saved("drive.brake"), "size 0.50");
}

TEST(TouchEditor, SongButtonsOfferShowThenHideClearsTheirFlags) {
    EditorApp t;
    ASSERT_TRUE(t.up);
    // The group's two buttons leave a gap in the middle: press the first one's centre.
    const SDL_FRect music = t.group("drive.music");
    t.click(music.x + music.h / 2, EditorApp::mid_y(music));
    t.app.iterate();
    kelv::TouchEditorView v = t.view();
    ASSERT_EQ(v.selected, "drive.music");
    ASSERT_EQ(v.buttons.size(), 8u);
    // This group is hidden by default, so the button offers the opposite.
    EXPECT_EQ(v.buttons[5].label, "Show");
    t.click(v, "Show");
    EXPECT_EQ(t.saved("drive.music"), "shown");
    EXPECT_FALSE(t.app.touch().controls.config.hidden("drive.music"));
    t.app.iterate();
    v = t.view();
    EXPECT_EQ(v.buttons[5].label, "Hide");
    t.click(v, "Hide");
    // Hiding it again returns to the default, so neither "shown" nor "hidden" remains stored.
    EXPECT_EQ(t.saved("drive.music"), "");
    EXPECT_TRUE(t.app.touch().controls.config.hidden("drive.music"));
    // Hiding a group shown by default stores hidden; Reset erases the entry.
    const SDL_FRect gas = t.group("drive.gas");
    t.click(EditorApp::mid_x(gas), EditorApp::mid_y(gas));
    t.app.iterate();
    t.click(t.view(), "Hide");
    EXPECT_EQ(t.saved("drive.gas"), "hidden");
    t.app.iterate();
    t.click(t.view(), "+");
    t.app.iterate();
    t.click(t.view(), "+");
    // Each click on + adds 0.10, twice the step of a wheel unit, and resizing keeps the hidden
    // flag.
    EXPECT_EQ(t.saved("drive.gas"), "size 1.20 hidden");
    t.app.iterate();
    t.click(t.view(), "Reset");
    EXPECT_EQ(t.saved("drive.gas"), "");
}

TEST(TouchEditor, LayoutSwitchesClearTheSelection) {
    // The key script counts frames. The first six leave time to select a control before l1
    // arrives, and the next six do the same before r1.
    EditorApp t({"--keys", "wait6,l1,wait6,r1"});
    ASSERT_TRUE(t.up);
    auto select = [&](const std::string& name) {
        const SDL_FRect g = t.group(name);
        t.click(EditorApp::mid_x(g), EditorApp::mid_y(g));
        t.app.iterate();
        ASSERT_EQ(t.view().selected, name);
    };
    select("drive.gas");
    // The frame limit ends the loop if the key never takes effect; the check after it then reports
    // the failure.
    int frames = 0;
    while (t.view().layout == torv::TouchLayout::Drive && frames++ < 30) t.app.iterate();
    EXPECT_EQ(t.view().layout, torv::TouchLayout::Menu);
    EXPECT_EQ(t.view().selected, "");
    select("menu.dpad");
    frames = 0;
    while (t.view().layout == torv::TouchLayout::Menu && frames++ < 30) t.app.iterate();
    EXPECT_EQ(t.view().layout, torv::TouchLayout::Drive);
    EXPECT_EQ(t.view().selected, "");

    // The same two switches again, now through the panel's buttons in place of the shoulder keys.
    select("drive.gas");
    t.click(t.view(), "Menus");
    t.app.iterate();
    EXPECT_EQ(t.view().layout, torv::TouchLayout::Menu);
    EXPECT_EQ(t.view().selected, "");
    EXPECT_TRUE(t.view().buttons[1].primary);
    select("menu.dpad");
    t.click(t.view(), "Driving");
    t.app.iterate();
    EXPECT_EQ(t.view().layout, torv::TouchLayout::Drive);
    EXPECT_EQ(t.view().selected, "");
}

TEST(TouchEditor, TriangleSavesThePendingDragAndPopsOnce) {
    // The second triangle arrives when the editor should be gone already; it must not pop the
    // screen below as well.
    EditorApp t({"--keys", "wait8,triangle,wait2,triangle"});
    ASSERT_TRUE(t.up);
    const SDL_FRect gas = t.group("drive.gas");
    // The button is never released, so only leaving the editor can save this drag.
    t.drag(EditorApp::mid_x(gas), EditorApp::mid_y(gas), 100, 100, false);
    EXPECT_EQ(t.saved("drive.gas"), "(no file)");
    // Enough frames for both waits and both key presses.
    for (int i = 0; i < 30; ++i) t.app.iterate();
    EXPECT_EQ(t.app.screen_count(), t.below);
    EXPECT_FALSE(kelv::touch_editor_view(*t.app.top()));
    // The drop at x = 100 lies in the left third, which ends at 221.6.
    EXPECT_EQ(TouchPlacement::parse(t.saved("drive.gas")).anchor, TouchPlacement::Left);
    EXPECT_EQ(t.live("drive.gas"), t.saved("drive.gas"));
}

TEST(TouchEditor, DoneSavesAndPopsOnce) {
    EditorApp t;
    ASSERT_TRUE(t.up);
    t.click(t.view(), "Reset layout");
    // An empty string and not "(no file)": resetting the layout has written the file.
    EXPECT_EQ(t.saved("drive.gas"), "");
    t.click(t.view(), "Done");
    // Clicked again before a frame has run. The editor is still on top at this point, so the
    // second request must not remove another screen.
    t.click(t.view(), "Done");
    t.app.iterate();
    t.app.iterate();
    EXPECT_EQ(t.app.screen_count(), t.below);
}

TEST(TouchEditor, PanelDragsOnlyBeyondSixUnitsAndStaysOnScreen) {
    EditorApp t;
    ASSERT_TRUE(t.up);
    const kelv::TouchEditorView v = t.view();
    // The grip between "Menus" and "Reset layout".
    const float gx = v.panel.x + 165, gy = v.panel.y + 22;
    // Five units stay under the limit, and the press is kept so that the next motion continues it.
    t.drag(gx, gy, gx + 5, gy, false);
    t.app.iterate();
    EXPECT_EQ(t.view().panel.x, v.panel.x);
    // Far past both the drag limit and the corner of the screen, so the panel has to stop 6 units
    // inside the edges.
    t.mouse(SDL_EVENT_MOUSE_MOTION, gx - 1000, gy - 1000);
    t.mouse(SDL_EVENT_MOUSE_BUTTON_UP, gx - 1000, gy - 1000);
    t.app.iterate();
    EXPECT_EQ(t.view().panel.x, v.screen.x + 6);
    EXPECT_EQ(t.view().panel.y, v.screen.y + 6);
    // A moved panel stays where it was put, even when a selection would push it away.
    const SDL_FRect gas = t.group("drive.gas");
    t.click(EditorApp::mid_x(gas), EditorApp::mid_y(gas));
    t.app.iterate();
    EXPECT_EQ(t.view().panel.x, v.screen.x + 6);
}

// Outside check: python3's configparser (keys kept in their case) reads what the editor saved.
TEST(TouchEditor, PythonConfigparserReadsTheSavedSection) {
    if (!kelv::test::require_program("python3")) return;
    EditorApp t;
    ASSERT_TRUE(t.up);
    const SDL_FRect brake = t.group("drive.brake");
    t.wheel(EditorApp::mid_x(brake), EditorApp::mid_y(brake), 1);
    const SDL_FRect music = t.group("drive.music");
    t.click(music.x + music.h / 2, EditorApp::mid_y(music));
    t.app.iterate();
    t.click(t.view(), "Show");
    // Changing two controls must leave a complete touch section, so the script also looks for the
    // general settings and their values. Each failed assert ends Python with a nonzero status.
    kelv::test::write_file(t.dir / "check.py",
                           "import configparser, sys\n"
                           "p = configparser.ConfigParser(interpolation=None)\n"
                           "p.optionxform = str\n"
                           "p.read(sys.argv[1])\n"
                           "t = p['touch']\n"
                           "keys = ['mode', 'steering', 'pedals', 'pedal_min', 'steer_range', 'look', 'tilt_range',\n"
                           "        'tilt_deadzone', 'opacity', 'size', 'left_handed']\n"
                           "assert all(k in t for k in keys), dict(t)\n"
                           "assert t['drive.brake'] == 'size 1.05', dict(t)\n"
                           "assert t['drive.music'] == 'shown', dict(t)\n"
                           "assert t['opacity'] == '0.50' and t['mode'] == 'auto', dict(t)\n");
    EXPECT_EQ(kelv::test::run_command("python3 '" + (t.dir / "check.py").string() + "' '" +
                                      (t.dir / "config.ini").string() + "'"),
              0);
}

// The shell places Select and Start for the screen in use; saving an edit must not store
// those as the player's own, or the menus' top row could never place them again.
TEST(TouchEditor, ShellPlacementsAreNotSavedAsThePlayers) {
    EditorApp t;
    ASSERT_TRUE(t.up);
    // This placement comes from the shell: nothing has been edited yet.
    ASSERT_EQ(t.live("menu.select"), "left 20 top 36");
    const SDL_FRect brake = t.group("drive.brake");
    t.wheel(EditorApp::mid_x(brake), EditorApp::mid_y(brake), 1);
    EXPECT_EQ(t.saved("drive.brake"), "size 1.05");
    EXPECT_EQ(t.saved("menu.select"), "");
    EXPECT_EQ(t.saved("menu.start"), "");
    EXPECT_EQ(t.live("menu.select"), "left 20 top 36");
    // The shell can still move Select after the save, which it could not do if the editor had
    // stored the position as the player's.
    t.app.place_touch_top(true);
    EXPECT_EQ(t.live("menu.select"), "center -22 top 10");

    // One the player moves is theirs.
    t.app.place_touch_top(false);
    t.click(t.view(), "Menus");
    t.app.iterate();
    const SDL_FRect start = t.group("menu.start");
    // Right of 418.4 and below 180, so the button is anchored to the right and measured from the
    // bottom.
    t.drag(EditorApp::mid_x(start), EditorApp::mid_y(start), 560, 300);
    EXPECT_EQ(TouchPlacement::parse(t.saved("menu.start")).anchor, TouchPlacement::Right);
    EXPECT_TRUE(TouchPlacement::parse(t.saved("menu.start")).from_bottom);
    // Moving Start makes only Start the player's; Select remains the shell's.
    EXPECT_EQ(t.saved("menu.select"), "");
}

} // namespace
