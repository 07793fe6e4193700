// Pointer gestures, actions and hit lists from hand-made SDL events.

#include "engine/ui/pointer_input.h"
#include "engine/ui/ui.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

using torv::PointerInput;
using Action = PointerInput::Action;

// An id of 1 stands for an ordinary mouse. Callers pass SDL_TOUCH_MOUSEID or the list's own id to
// get a press that the code has to tell apart from it.
SDL_Event mouse_button(bool down, float x, float y, Uint8 button = SDL_BUTTON_LEFT, SDL_MouseID which = 1) {
    SDL_Event e{};
    e.type = down ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP;
    e.button.which = which;
    e.button.button = button;
    e.button.down = down;
    e.button.x = x;
    e.button.y = y;
    return e;
}

// The state mask carries the buttons held during the motion; zero makes it a hover, a left-button
// mask a possible drag.
SDL_Event mouse_motion(float x, float y, SDL_MouseButtonFlags state = 0, SDL_MouseID which = 1) {
    SDL_Event e{};
    e.type = SDL_EVENT_MOUSE_MOTION;
    e.motion.which = which;
    e.motion.state = state;
    e.motion.x = x;
    e.motion.y = y;
    return e;
}

// Positions are in the same units as the mouse helpers use, not in the 0 to 1 range of SDL's raw
// finger events.
SDL_Event finger(Uint32 type, float x, float y, SDL_FingerID id = 7, SDL_TouchID touch = 3) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.touchID = touch;
    e.tfinger.fingerID = id;
    e.tfinger.x = x;
    e.tfinger.y = y;
    return e;
}

SDL_Event wheel(float amount, SDL_MouseWheelDirection direction, float x = 5, float y = 6) {
    SDL_Event e{};
    e.type = SDL_EVENT_MOUSE_WHEEL;
    e.wheel.which = 1;
    e.wheel.y = amount;
    e.wheel.direction = direction;
    e.wheel.mouse_x = x;
    e.wheel.mouse_y = y;
    return e;
}

// Taking the actions empties the queue, but a press or a finger that is still down stays in p, so
// a gesture can run on into the next call.
std::vector<Action> feed(PointerInput& p, const std::vector<SDL_Event>& events) {
    for (const auto& e : events) p.event(e);
    return p.take_actions();
}

// The distance is measured from the press: 16 - 10 = 6 is still a tap, 16.01 - 10 is over the
// limit. Once dragging, start_x and start_y keep the press position, and the release adds a
// DragEnd of its own instead of merging into the last Drag.
TEST(Pointer, AMoveOfSixUnitsIsStillATapAndMoreIsADrag) {
    PointerInput p;
    auto actions = feed(p, {mouse_button(true, 10, 10), mouse_motion(16, 10, SDL_BUTTON_LMASK), mouse_button(false, 16, 10)});
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].kind, Action::Tap);
    EXPECT_EQ(actions[0].x, 16);
    EXPECT_FALSE(actions[0].touch);

    actions = feed(p, {mouse_button(true, 10, 10), mouse_motion(16.01f, 10, SDL_BUTTON_LMASK),
                       mouse_motion(30, 20, SDL_BUTTON_LMASK), mouse_button(false, 31, 21)});
    ASSERT_EQ(actions.size(), 2u); // the two drag positions merged
    EXPECT_EQ(actions[0].kind, Action::Drag);
    EXPECT_EQ(actions[0].x, 30);
    EXPECT_EQ(actions[0].start_x, 10);
    EXPECT_EQ(actions[1].kind, Action::DragEnd);
    EXPECT_EQ(actions[1].x, 31);
    EXPECT_EQ(actions[1].start_y, 10);
}

// A hover replaces the one before it only if that is the newest action. A wheel step in between
// keeps both, so the wheel is handled with the pointer where it was at that moment.
TEST(Pointer, HoversMergeOnlyWhenNeighbours) {
    PointerInput p;
    auto actions = feed(p, {mouse_motion(1, 1), mouse_motion(2, 3)});
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].kind, Action::Hover);
    EXPECT_EQ(actions[0].y, 3);
    actions = feed(p, {mouse_motion(1, 1), wheel(1, SDL_MOUSEWHEEL_NORMAL), mouse_motion(2, 3)});
    ASSERT_EQ(actions.size(), 3u);
    EXPECT_EQ(actions[1].kind, Action::Wheel);
    EXPECT_EQ(actions[1].amount, 1);
    EXPECT_EQ(actions[1].x, 5);
    EXPECT_TRUE(p.hover_known);
    EXPECT_EQ(p.hover_x, 2);
    // A motion with a button held is no hover.
    EXPECT_TRUE(feed(p, {mouse_motion(4, 4, SDL_BUTTON_RMASK)}).empty());
}

// SDL reports a flipped wheel with its sign reversed, so 2 becomes -2. An amount of zero adds no
// action.
TEST(Pointer, AFlippedWheelTurnsTheOtherWayAndNoVerticalAmountIsNothing) {
    PointerInput p;
    auto actions = feed(p, {wheel(2, SDL_MOUSEWHEEL_FLIPPED), wheel(0, SDL_MOUSEWHEEL_NORMAL)});
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].amount, -2);
}

// SDL can send mouse events for a touch as well. They carry SDL_TOUCH_MOUSEID and have to be
// dropped, or one touch would tap twice and leave a hover behind with no mouse there.
TEST(Pointer, ATouchWithSynthesisedMouseEventsTapsOnce) {
    PointerInput p;
    auto actions = feed(p, {finger(SDL_EVENT_FINGER_DOWN, 50, 60), mouse_button(true, 50, 60, SDL_BUTTON_LEFT, SDL_TOUCH_MOUSEID),
                            mouse_motion(51, 60, SDL_BUTTON_LMASK, SDL_TOUCH_MOUSEID), finger(SDL_EVENT_FINGER_UP, 51, 60),
                            mouse_button(false, 51, 60, SDL_BUTTON_LEFT, SDL_TOUCH_MOUSEID)});
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].kind, Action::Tap);
    EXPECT_TRUE(actions[0].touch);
    EXPECT_FALSE(p.hover_known);
    // Finger events made from the mouse are not fingers.
    actions = feed(p, {finger(SDL_EVENT_FINGER_DOWN, 5, 5, 1, SDL_MOUSE_TOUCHID), finger(SDL_EVENT_FINGER_UP, 5, 5, 1, SDL_MOUSE_TOUCHID)});
    EXPECT_TRUE(actions.empty());
}

// Finger 1 stays down through the whole first batch, so nothing that finger 2 does gives an
// action, not even its lift.
TEST(Pointer, ASecondFingerIsIgnoredUntilTheFirstLifts) {
    PointerInput p;
    auto actions = feed(p, {finger(SDL_EVENT_FINGER_DOWN, 10, 10, 1), finger(SDL_EVENT_FINGER_DOWN, 100, 100, 2),
                            finger(SDL_EVENT_FINGER_MOTION, 200, 200, 2), finger(SDL_EVENT_FINGER_UP, 200, 200, 2)});
    EXPECT_TRUE(actions.empty());
    // A cancelled finger ends the gesture as a lift does. It moved by 1 unit, within the tap
    // limit, so a Tap comes out.
    actions = feed(p, {finger(SDL_EVENT_FINGER_CANCELED, 11, 10, 1)});
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].kind, Action::Tap);
    EXPECT_EQ(actions[0].x, 11);
}

TEST(Pointer, RightClicksAreSecondaryClicks) {
    PointerInput p;
    auto actions = feed(p, {mouse_button(true, 3, 4, SDL_BUTTON_RIGHT), mouse_button(false, 3, 4, SDL_BUTTON_RIGHT)});
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].kind, Action::Secondary);
    // Leaving the window must forget the hover position, or something would stay highlighted under
    // a pointer that is gone.
    SDL_Event leave{};
    leave.type = SDL_EVENT_WINDOW_MOUSE_LEAVE;
    feed(p, {mouse_motion(1, 1), leave});
    EXPECT_FALSE(p.hover_known);
}

TEST(Pointer, PointerEventsAndPointerDown) {
    const auto f = torv::pointer_event(finger(SDL_EVENT_FINGER_MOTION, 1, 2, 41));
    // The pointer number is the finger id plus one, 41 + 1 = 42. Right buttons and mouse motions
    // made from touches come back as kind 0.
    EXPECT_EQ(f.kind, 2);
    EXPECT_EQ(f.pointer, 42u);
    EXPECT_EQ(torv::pointer_event(mouse_button(true, 0, 0, SDL_BUTTON_RIGHT)).kind, 0);
    EXPECT_EQ(torv::pointer_event(mouse_motion(0, 0, 0, SDL_TOUCH_MOUSEID)).kind, 0);
    float x = 0, y = 0;
    EXPECT_TRUE(torv::pointer_down(finger(SDL_EVENT_FINGER_DOWN, 8, 9), x, y));
    EXPECT_EQ(x, 8);
    EXPECT_FALSE(torv::pointer_down(mouse_button(true, 1, 1, SDL_BUTTON_LEFT, SDL_TOUCH_MOUSEID), x, y));
}

TEST(HitListTest, TheLastRectangleWinsAndEdgesAreOutside) {
    // Rectangles are added in drawing order and the last one holding the point wins, so what is
    // drawn on top takes the hit. Left and top edges belong to a rectangle, right and bottom do
    // not: 50 + 20 = 70 is already outside the small one and falls through to id 1.
    torv::HitList hits;
    hits.add({0, 0, 100, 100}, 1);
    hits.add({50, 50, 20, 20}, 2, 7);
    auto h = hits.at(60, 60);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->id, 2);
    EXPECT_EQ(h->sub, 7);
    EXPECT_EQ(hits.at(70, 60)->id, 1); // right edge of the small one
    EXPECT_EQ(hits.at(60, 70)->id, 1);
    EXPECT_FALSE(hits.at(100, 50));
    EXPECT_FALSE(hits.at(-1, 5));
    hits.clear();
    EXPECT_FALSE(hits.at(1, 1));
}

// On a 640 x 360 canvas a 4:3 area is 360 * 4 / 3 = 480 wide, from x 80 up to but not including
// 560. It maps to 640 x 448 with y turned upwards: (320 - 80) * 640 / 480 = 320 and 448 - 180 *
// 448 / 360 = 224.
TEST(UiToMenu, MapsTheCentredFourByThreeArea) {
    torv::Ui ui(nullptr);
    float x = -1, y = -1;
    ASSERT_TRUE(torv::ui_to_menu(ui, 80, 0, x, y));
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 448);
    ASSERT_TRUE(torv::ui_to_menu(ui, 320, 180, x, y));
    EXPECT_EQ(x, 320);
    EXPECT_EQ(y, 224);
    // A point outside must leave the outputs alone, so they are set to a value that no mapping
    // gives.
    x = y = -1;
    EXPECT_FALSE(torv::ui_to_menu(ui, 560, 100, x, y));
    EXPECT_FALSE(torv::ui_to_menu(ui, 79.9f, 100, x, y));
    EXPECT_FALSE(torv::ui_to_menu(ui, 100, 360, x, y));
    EXPECT_EQ(x, -1);
}

TEST(XrListTest, RowsClicksAndHeldScroll) {
    torv::XrList list;
    // List 4 shows 5 rows from row 10, between x 100 and 300, from y 50 down, 20 units each. At y
    // 95 the row is 10 + (95 - 50) / 20 = 12. The right edge at 300 and the bottom at 50 + 5 * 20
    // = 150 are outside.
    list.areas.push_back({4, 10, 5, 100, 300, 50, 20});
    const auto hit = list.at(150, 95);
    EXPECT_EQ(hit.list, 4);
    EXPECT_EQ(hit.row, 12);
    EXPECT_EQ(list.at(150, 150).row, -1); // past the fifth row
    EXPECT_EQ(list.at(300, 60).row, -1);

    // Press and release at y 55 and 58 both fall in row 10, which makes a click; the release also
    // clears pressed back to -1.
    SDL_Event e = mouse_button(true, 150, 55, SDL_BUTTON_LEFT, torv::XrList::kMouseId);
    list.event(e);
    e = mouse_button(false, 150, 58, SDL_BUTTON_LEFT, torv::XrList::kMouseId);
    list.event(e);
    EXPECT_EQ(list.clicked.row, 10);
    EXPECT_EQ(list.pressed.row, -1);
    list.event(mouse_motion(150, 75, 0, torv::XrList::kMouseId));
    EXPECT_EQ(list.hovered.row, 11);
    float x = 0, y = 0;
    EXPECT_TRUE(torv::xr_hover(mouse_motion(3, 4, 0, torv::XrList::kMouseId), x, y));
    EXPECT_FALSE(torv::xr_hover(mouse_motion(3, 4), x, y));

    // Row 12 was held while the view began at row 10, so first() keeps 10 as long as row 12 is
    // asked for. The last argument, 99, is what comes back when no hold applies, as for another
    // list. Row 20 is not among rows 10 to 14, which drops the hold, so asking for row 12 again
    // gives 99 as well.
    list.held(hit);
    EXPECT_EQ(list.first(4, 12, 5, 99), 10);
    EXPECT_EQ(list.first(5, 12, 5, 99), 99);
    EXPECT_EQ(list.first(4, 20, 5, 99), 99); // out of view: the hold is released
    EXPECT_EQ(list.first(4, 12, 5, 99), 99);
}

} // namespace
