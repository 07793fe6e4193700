// The touch overlay: event routing, feeding the first player's pad, and whole-window drawing
// on SDL's software renderer with a letterboxed logical presentation.

#include "engine/ui/touch_overlay.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

using torv::TouchLayout;
using torv::TouchMode;
using torv::TouchOverlay;

// The mode goes in through a config and the layout is set last, so the tests that read `widgets`
// right after this call find the controls of that layout. Nothing has touched the overlay yet: in
// Auto mode a test sets `touched` itself before it expects the controls to show.
TouchOverlay overlay_with(TouchMode mode, TouchLayout layout) {
    TouchOverlay o;
    torv::TouchConfig config;
    config.mode = mode;
    o.controls.configure(config);
    o.controls.set_layout(layout);
    return o;
}

SDL_Event key(SDL_Scancode code, bool repeat) {
    SDL_Event e{};
    e.type = SDL_EVENT_KEY_DOWN;
    e.key.scancode = code;
    e.key.repeat = repeat;
    return e;
}

// SDL_Event is a union, so id and position must be written through the member that belongs to the
// type. Motion has its own member; a press and a release share the button one and also need a
// button number.
SDL_Event mouse(SDL_EventType type, SDL_MouseID which, float x, float y) {
    SDL_Event e{};
    e.type = type;
    if (type == SDL_EVENT_MOUSE_MOTION) {
        e.motion.which = which;
        e.motion.x = x;
        e.motion.y = y;
    } else {
        e.button.which = which;
        e.button.x = x;
        e.button.y = y;
        e.button.button = SDL_BUTTON_LEFT;
    }
    return e;
}

// Tests pass x and y in the units of the widget rectangles, not in the 0 to 1 range SDL gives raw
// finger events, so a widget's centre can be used directly.
SDL_Event finger(SDL_EventType type, SDL_TouchID touch, SDL_FingerID id, float x, float y) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.touchID = touch;
    e.tfinger.fingerID = id;
    e.tfinger.x = x;
    e.tfinger.y = y;
    e.tfinger.pressure = 1.0f;
    return e;
}

struct KeyCase {
    const char* name;
    // An int rather than SDL_Scancode, so the table can hold plain numbers; the test casts it when
    // it builds the event.
    int scancode;
    bool repeat;
    // Whether the controls are still visible after the key event.
    bool keeps;
};

class OverlayKeys : public testing::TestWithParam<KeyCase> {};

// Setting `touched` first makes the Auto controls visible, so a row that expects them hidden
// really shows a change. The event is never taken, whichever way the row goes: the key must still
// reach the rest of the program.
TEST_P(OverlayKeys, OnlyOrdinaryKeysHideAutoControls) {
    TouchOverlay o = overlay_with(TouchMode::Auto, TouchLayout::Menu);
    o.controls.touched = true;
    EXPECT_FALSE(o.event(key(static_cast<SDL_Scancode>(GetParam().scancode), GetParam().repeat)));
    EXPECT_EQ(o.visible(), GetParam().keeps);
}

// Repeat and Letter use the same key and differ only in the repeat flag, so that pair shows that a
// held key does not hide the controls while a fresh press does. The first field becomes part of
// the test's name, so it must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Keys, OverlayKeys,
                         testing::Values(KeyCase{"Repeat", SDL_SCANCODE_A, true, true},
                                         KeyCase{"Mute", 127, false, true}, KeyCase{"VolumeUp", 128, false, true},
                                         KeyCase{"VolumeDown", 129, false, true}, KeyCase{"AcBack", 282, false, true},
                                         KeyCase{"Letter", SDL_SCANCODE_A, false, false},
                                         KeyCase{"Return", SDL_SCANCODE_RETURN, false, false}),
                         [](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

TEST(TouchOverlay, StickThresholdAndGamepadButtons) {
    TouchOverlay o = overlay_with(TouchMode::Auto, TouchLayout::Menu);
    o.controls.touched = true;
    SDL_Event axis{};
    axis.type = SDL_EVENT_GAMEPAD_AXIS_MOTION;
    // The two values sit on either side of the limit: 20000 leaves the controls shown, and -20001
    // hides them. The negative sign also shows that the size of the deflection counts, not its
    // direction.
    axis.gaxis.value = 20000;
    EXPECT_FALSE(o.event(axis));
    EXPECT_TRUE(o.visible());
    axis.gaxis.value = -20001;
    EXPECT_FALSE(o.event(axis));
    EXPECT_FALSE(o.visible());
    // The stick has just hidden the controls. Without showing them again the button check below
    // would pass even if buttons did nothing.
    o.controls.touched = true;
    SDL_Event button{};
    button.type = SDL_EVENT_GAMEPAD_BUTTON_DOWN;
    EXPECT_FALSE(o.event(button));
    EXPECT_FALSE(o.visible());
}

TEST(TouchOverlay, TouchMadeMousePressOnAControlIsTakenWithItsMotionAndRelease) {
    TouchOverlay o = overlay_with(TouchMode::On, TouchLayout::Menu);
    // The last widget of the Menu layout is the Start button, as the pad test further down
    // confirms. This is a reference into the overlay's own list, so the layout must not be rebuilt
    // while it is in use.
    const auto& start = o.controls.widgets.back();
    const float x = start.x + start.w / 2, y = start.y + start.h / 2;
    // A real mouse is never taken.
    EXPECT_FALSE(o.event(mouse(SDL_EVENT_MOUSE_BUTTON_DOWN, 1, x, y)));
    EXPECT_FALSE(o.event(mouse(SDL_EVENT_MOUSE_MOTION, 1, x, y)));
    EXPECT_FALSE(o.event(mouse(SDL_EVENT_MOUSE_BUTTON_UP, 1, x, y)));
    // A touch-made press on free space is not taken, nor its release.
    EXPECT_FALSE(o.event(mouse(SDL_EVENT_MOUSE_BUTTON_DOWN, SDL_TOUCH_MOUSEID, 320, 180)));
    // The point (320, 180) is the middle of the 640 by 360 layout, where no control lies.
    EXPECT_FALSE(o.event(mouse(SDL_EVENT_MOUSE_BUTTON_UP, SDL_TOUCH_MOUSEID, 320, 180)));
    EXPECT_TRUE(o.event(mouse(SDL_EVENT_MOUSE_BUTTON_DOWN, SDL_TOUCH_MOUSEID, x, y)));
    // Once a press on a control is taken, the motion and release that follow are taken too, even
    // at the free point where a new press was just refused. Otherwise the code behind would get a
    // release with no press.
    EXPECT_TRUE(o.event(mouse(SDL_EVENT_MOUSE_MOTION, SDL_TOUCH_MOUSEID, 320, 180)));
    EXPECT_TRUE(o.event(mouse(SDL_EVENT_MOUSE_BUTTON_UP, SDL_TOUCH_MOUSEID, 320, 180)));
    EXPECT_FALSE(o.mouse_captured);
}

TEST(TouchOverlay, FingersReachTheControlsButMouseMadeFingersDoNot) {
    TouchOverlay o = overlay_with(TouchMode::On, TouchLayout::Menu);
    const auto& start = o.controls.widgets.back();
    const float x = start.x + start.w / 2, y = start.y + start.h / 2;
    // SDL_MOUSE_TOUCHID marks finger events that SDL makes from a real mouse. They must leave no
    // finger behind, or a mouse click would work the touch controls.
    EXPECT_FALSE(o.event(finger(SDL_EVENT_FINGER_DOWN, SDL_MOUSE_TOUCHID, 1, x, y)));
    EXPECT_TRUE(o.controls.fingers.empty());
    EXPECT_TRUE(o.event(finger(SDL_EVENT_FINGER_DOWN, 7, 1, x, y)));
    // The press was taken but its release is not, and the finger stays in the list after it. A
    // change that erases fingers on release would break the size check below.
    EXPECT_FALSE(o.event(finger(SDL_EVENT_FINGER_UP, 7, 1, x, y)));
    EXPECT_EQ(o.controls.fingers.size(), 1u); // kept for one update
    SDL_Event focus{};
    focus.type = SDL_EVENT_WINDOW_FOCUS_LOST;
    // Set by hand, as no mouse press came before, so that one focus loss is seen to clear both the
    // fingers and the mouse capture.
    o.mouse_captured = true;
    EXPECT_FALSE(o.event(focus));
    EXPECT_TRUE(o.controls.fingers.empty());
    EXPECT_FALSE(o.mouse_captured);
}

// An 800 by 360 window around a 640 by 360 logical picture gives scale 1 and a bar of 80 pixels on
// each side. The tests rely on these sizes for their pixel positions.
class OverlayWindow : public testing::Test {
protected:
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;

    void SetUp() override {
        // The hint must come before SDL_Init, which picks the video driver; with the offscreen one
        // the tests need no display.
        SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
        ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
        // The system's video libraries keep records made here until the process ends.
#if defined(__SANITIZE_ADDRESS__)
        __lsan_disable();
#endif
        window = SDL_CreateWindow("touch", 800, 360, 0);
        if (window) renderer = SDL_CreateRenderer(window, "software");
#if defined(__SANITIZE_ADDRESS__)
        __lsan_enable();
#endif
        // The asserts wait until leak checking is on again. An ASSERT returns from SetUp at once,
        // so a failure between the two calls would leave the checker off for the rest of the
        // process.
        ASSERT_NE(window, nullptr) << SDL_GetError();
        ASSERT_NE(renderer, nullptr) << SDL_GetError();
    }
    // GoogleTest runs this even after a fatal failure in SetUp, hence the null checks. The
    // renderer goes before the window it draws to.
    void TearDown() override {
        if (renderer) SDL_DestroyRenderer(renderer);
        if (window) SDL_DestroyWindow(window);
        SDL_Quit();
    }
    void grey() {
        // drawn() compares against this exact colour, so the two must change together.
        SDL_SetRenderDrawColor(renderer, 128, 128, 128, 255);
        SDL_RenderClear(renderer);
    }
    // Whether the window pixel differs from the grey background.
    bool drawn(int x, int y) {
        // Read in window pixels, outside the logical presentation.
        int lw = 0, lh = 0;
        SDL_RendererLogicalPresentation mode{};
        SDL_GetRenderLogicalPresentation(renderer, &lw, &lh, &mode);
        SDL_SetRenderLogicalPresentation(renderer, 0, 0, SDL_LOGICAL_PRESENTATION_DISABLED);
        const SDL_Rect one{x, y, 1, 1};
        SDL_Surface* s = SDL_RenderReadPixels(renderer, &one);
        // Put back before the null check, so that the early return on a failed read cannot leave
        // the renderer without its logical presentation.
        SDL_SetRenderLogicalPresentation(renderer, lw, lh, mode);
        if (!s) {
            // A failed read must be reported here: returning false alone would let every
            // EXPECT_FALSE(drawn(...)) pass.
            ADD_FAILURE() << SDL_GetError();
            return false;
        }
        Uint8 r = 0, g = 0, b = 0, a = 0;
        SDL_ReadSurfacePixel(s, 0, 0, &r, &g, &b, &a);
        SDL_DestroySurface(s);
        return r != 128 || g != 128 || b != 128;
    }
};

TEST_F(OverlayWindow, ControlsLandInTheWindowCornersInsideTheSafeRectAndStateIsRestored) {
    torv::Ui ui(renderer);
    SDL_SetRenderLogicalPresentation(renderer, 640, 360, SDL_LOGICAL_PRESENTATION_LETTERBOX);
    TouchOverlay o = overlay_with(TouchMode::On, TouchLayout::Menu);
    torv::TouchConfig config = o.controls.config;
    config.opacity = 1.0f;
    o.controls.configure(config);
    // The safe rect is in window pixels and runs from x 40 to 760, which leaves 40 on either side.
    o.safe_rect = SDL_FRect{40, 0, 720, 360};
    grey();
    // A blend mode other than the usual ones, so that the check at the end can tell a restored
    // mode from one that render() left behind.
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_ADD);
    o.render(ui);
    // The whole window is -80 .. 720 logical units; the d-pad starts 44 units inside the
    // safe rect's left edge at window x 40 + 4.
    EXPECT_FLOAT_EQ(o.controls.screen[0], -80.0f);
    EXPECT_FLOAT_EQ(o.controls.screen[2], 720.0f);
    EXPECT_FLOAT_EQ(o.controls.insets[0], 40.0f);
    const int dpad_y = 360 - 14 - 54;
    // The d-pad begins at window x 44. Pixel 46 is just inside it, 41 is in the safe rect but
    // before the margin ends, and 20 is outside the safe rect.
    EXPECT_TRUE(drawn(46, dpad_y));
    EXPECT_FALSE(drawn(41, dpad_y));
    EXPECT_FALSE(drawn(20, dpad_y));
    // The face buttons sit at the right edge of the window, beyond the letterbox.
    EXPECT_TRUE(drawn(800 - 44 - 54 + 34, 360 - 14 - 54)); // Circle, inside the right inset
    // Pixel 770 lies past the safe rect's end at 760, while the one above, 736, is between the
    // picture's right edge at 720 and that end.
    EXPECT_FALSE(drawn(800 - 30, 360 - 14 - 54));

    int w = 0, h = 0;
    SDL_RendererLogicalPresentation mode{};
    SDL_GetRenderLogicalPresentation(renderer, &w, &h, &mode);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 360);
    EXPECT_EQ(mode, SDL_LOGICAL_PRESENTATION_LETTERBOX);
    float sx = 0, sy = 0;
    SDL_GetRenderScale(renderer, &sx, &sy);
    EXPECT_FLOAT_EQ(sx, 1.0f);
    EXPECT_FALSE(SDL_RenderClipEnabled(renderer));
    SDL_BlendMode blend{};
    SDL_GetRenderDrawBlendMode(renderer, &blend);
    EXPECT_EQ(blend, SDL_BLENDMODE_ADD);
}

TEST_F(OverlayWindow, WithoutLogicalPresentationNothingIsFedAndFadedOrHiddenDrawsNothing) {
    torv::Ui ui(renderer);
    SDL_SetRenderLogicalPresentation(renderer, 0, 0, SDL_LOGICAL_PRESENTATION_DISABLED);
    TouchOverlay o = overlay_with(TouchMode::On, TouchLayout::Menu);
    grey();
    o.render(ui);
    // With no logical size to work from, the screen keeps the span 0 to 640 although the window is
    // 800 wide.
    EXPECT_FLOAT_EQ(o.controls.screen[0], 0.0f);
    EXPECT_FLOAT_EQ(o.controls.screen[2], 640.0f);
    EXPECT_TRUE(drawn(14 + 54, 360 - 14 - 20)); // d-pad, no offset

    grey();
    o.controls.alpha = 0.0f;
    o.render(ui);
    EXPECT_FALSE(drawn(14 + 54, 360 - 14 - 20));

    torv::TouchConfig config = o.controls.config;
    config.set_placement("menu.dpad", torv::TouchPlacement::parse("hidden"));
    o.controls.configure(config);
    // Full alpha again, so that only the hidden placement can explain the empty pixel.
    o.controls.alpha = 1.0f;
    grey();
    o.render(ui);
    EXPECT_FALSE(drawn(14 + 54, 360 - 14 - 20));
}

TEST(TouchOverlay, UpdateFeedsTheFirstPlayersTouchPad) {
    torv::InputManager input;
    TouchOverlay o = overlay_with(TouchMode::On, TouchLayout::Menu);
    const auto& start = o.controls.widgets.back();
    // The event only records the finger; the pad changes in update(), so both calls are needed in
    // this order.
    o.event(finger(SDL_EVENT_FINGER_DOWN, 7, 1, start.x + 2, start.y + 2));
    o.update(0.016, TouchLayout::Menu, false, input);
    EXPECT_TRUE(input.touch_pad(0).is_down(torv::PadButton::Start));
    EXPECT_TRUE(input.touch_pad(0).active);
}

TEST(TouchOverlay, ShowSwitchShowsAutoControlsAtOnce) {
    // Set before the overlay is built and loaded. No touch event follows, so the switch alone
    // makes the Auto controls visible. It is removed at the end because the environment is shared
    // by the whole process; the check is an EXPECT, so a failure still reaches that line.
    SDL_setenv_unsafe("TORV_TOUCH_SHOW", "1", 1);
    TouchOverlay o;
    o.load(torv::IniDocument::parse("[touch]\nmode = auto\n"));
    o.controls.set_layout(TouchLayout::Menu);
    EXPECT_TRUE(o.visible());
    SDL_unsetenv_unsafe("TORV_TOUCH_SHOW");
}

} // namespace
