/*
 * Feeds an OrbitCamera with hand-made SDL events and pad states and compares its public fields
 * with numbers worked out by hand. Input takes two paths: handle_event() takes mouse, wheel and
 * finger events and returns whether it used them, while update() takes the pad and the elapsed
 * seconds and also drives the idle spin. Both change the same angles, distance and target, from
 * which eye() and projection() are derived. The steps inside a test build on each other, and many
 * expected values start from the camera's defaults, such as a yaw of 0.6 and a distance of 5.
 */
#include "engine/render/orbit_camera.h"

#include <gtest/gtest.h>

#include <cmath>

namespace torv::render {
namespace {

// Solves the reversed-depth projection for the distance where depth is 1; far_of() does it for
// depth 0. With p[10] = 0.5 and p[14] = 9 they give 9 / 1.5 = 6 and 9 / 0.5 = 18.
float near_of(const Mat4& p) { return p[14] / (1.0f + p[10]); }
float far_of(const Mat4& p) { return p[14] / p[10]; }

// The default id stands for a real mouse. Passing SDL_TOUCH_MOUSEID instead makes the event look
// like one SDL derived from a touch.
SDL_Event mouse_motion(float xrel, float yrel, SDL_MouseID which = 1) {
    SDL_Event e{};
    e.type = SDL_EVENT_MOUSE_MOTION;
    e.motion.which = which;
    e.motion.xrel = xrel;
    e.motion.yrel = yrel;
    return e;
}

SDL_Event mouse_button(bool down, Uint8 button, SDL_MouseID which = 1) {
    SDL_Event e{};
    e.type = down ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP;
    e.button.which = which;
    e.button.button = button;
    e.button.down = down;
    return e;
}

SDL_Event wheel(float y) {
    SDL_Event e{};
    e.type = SDL_EVENT_MOUSE_WHEEL;
    e.wheel.y = y;
    return e;
}

// SDL gives finger positions as fractions of the window from 0 to 1, not in pixels as for the
// mouse.
SDL_Event finger(SDL_EventType type, SDL_FingerID id, float x, float y) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.fingerID = id;
    e.tfinger.x = x;
    e.tfinger.y = y;
    return e;
}

TEST(OrbitCamera, FramingASinglePoint) {
    OrbitCamera camera;
    camera.frame({1, 2, 3}, {1, 2, 3});
    // A box without size would give radius 0 and put the eye on the target, so the radius has a
    // floor.
    EXPECT_FLOAT_EQ(camera.radius, 0.001f);
    // At radius / sin(fovy / 2) a sphere just touches the edges of the view; the factor 1.05
    // leaves a small margin.
    EXPECT_FLOAT_EQ(camera.distance, 0.001f / std::sin(camera.fovy / 2.0f) * 1.05f);
    EXPECT_FLOAT_EQ(camera.target.y, 2.0f);
}

TEST(OrbitCamera, FramingABoxAndTheEye) {
    OrbitCamera camera;
    camera.frame({-1, -1, -1}, {1, 1, 1});
    // Half the diagonal of a box with sides of 2.
    EXPECT_FLOAT_EQ(camera.radius, std::sqrt(3.0f));
    camera.yaw = 0.0f;
    camera.pitch = 0.0f;
    Vec3 eye = camera.eye();
    EXPECT_NEAR(eye.x, 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(eye.z, camera.distance);
}

TEST(OrbitCamera, LeftAndRightTogetherTurnRight) {
    OrbitCamera camera;
    // With the spin off, the pad alone can change the yaw. Half a second adds 1.0, a rate of 2
    // radians per second.
    camera.auto_spin = false;
    PadState pad;
    pad.press(PadButton::Left);
    pad.press(PadButton::Right);
    camera.update(pad, 0.5);
    EXPECT_FLOAT_EQ(camera.yaw, 0.6f + 1.0f);
    EXPECT_EQ(camera.idle, 0.0);
}

TEST(OrbitCamera, TurnsByItselfAfterThreeIdleSecondsUntilThePadIsUsed) {
    OrbitCamera camera;
    PadState pad;
    pad.press(PadButton::Up);
    camera.update(pad, 0.0);  // used just now
    const float pitch = camera.pitch;
    PadState still;
    camera.update(still, 2.0);
    EXPECT_FLOAT_EQ(camera.yaw, 0.6f);
    camera.update(still, 1.0);  // idle 3: still recent
    EXPECT_FLOAT_EQ(camera.yaw, 0.6f);
    // Idle time passes three seconds within this step, and the whole half second counts as
    // turning.
    camera.update(still, 0.5);
    EXPECT_FLOAT_EQ(camera.yaw, 0.6f + 0.35f * 0.5f);
    // An axis inside the dead zone is no input.
    PadState drift;
    drift.axes[static_cast<std::size_t>(PadAxis::LX)] = 140;
    camera.update(drift, 0.5);
    EXPECT_FLOAT_EQ(camera.yaw, 0.6f + 0.35f);
    // The first pad input stops it at once.
    PadState zoom;
    zoom.press(PadButton::R1);
    camera.update(zoom, 0.5);
    EXPECT_FLOAT_EQ(camera.yaw, 0.6f + 0.35f);
    EXPECT_FLOAT_EQ(camera.pitch, pitch);
    // A drag or a finger keeps it still too.
    camera.update(still, 4.0);
    EXPECT_TRUE(camera.handle_event(mouse_button(true, SDL_BUTTON_LEFT)));
    // Read after the press, because the four idle seconds before it have already turned the camera
    // further.
    float yaw = camera.yaw;
    camera.update(still, 1.0);
    EXPECT_FLOAT_EQ(camera.yaw, yaw);
}

TEST(OrbitCamera, MouseMotionWithoutButtonsIsNotUsed) {
    OrbitCamera camera;
    OrbitCamera before = camera;
    EXPECT_FALSE(camera.handle_event(mouse_motion(30, 40)));
    EXPECT_EQ(camera.yaw, before.yaw);
    EXPECT_EQ(camera.pitch, before.pitch);
    EXPECT_EQ(camera.idle, before.idle);
    // Touch-emulated mouse events are left to the finger events.
    EXPECT_FALSE(camera.handle_event(mouse_button(true, SDL_BUTTON_LEFT, SDL_TOUCH_MOUSEID)));
    EXPECT_FALSE(camera.dragging);
}

TEST(OrbitCamera, DragTurnsAndPanMovesTheTarget) {
    OrbitCamera camera;
    ASSERT_TRUE(camera.handle_event(mouse_button(true, SDL_BUTTON_LEFT)));
    ASSERT_TRUE(camera.handle_event(mouse_motion(10, 500)));
    // Ten pixels at 0.01 radians each, added to the default 0.6.
    EXPECT_FLOAT_EQ(camera.yaw, 0.7f);
    // The 500 pixels would carry the pitch far over the top; it stops at 1.5, just short of the
    // vertical at about 1.571, where the view direction would line up with the up axis.
    EXPECT_FLOAT_EQ(camera.pitch, 1.5f);
    ASSERT_TRUE(camera.handle_event(mouse_button(false, SDL_BUTTON_LEFT)));
    ASSERT_TRUE(camera.handle_event(mouse_button(true, SDL_BUTTON_RIGHT)));
    camera.yaw = 0.0f;
    camera.pitch = 0.0f;
    // Panning scales with the distance, so the step is 0.002 × 5 × 100 = 1 unit.
    ASSERT_TRUE(camera.handle_event(mouse_motion(100, 0)));
    // Looking down -Z, right is +X; dragging right moves the target left.
    EXPECT_NEAR(camera.target.x, -0.002f * 5.0f * 100.0f, 1e-5f);
    EXPECT_NEAR(camera.target.y, 0.0f, 1e-6f);
}

TEST(OrbitCamera, WheelAndPinchZoomWithinTheClamp) {
    OrbitCamera camera;
    ASSERT_TRUE(camera.handle_event(wheel(1.0f)));
    // Each notch multiplies the distance, here from 5 to about 4.52, so the same number of notches
    // back undoes it.
    EXPECT_FLOAT_EQ(camera.distance, 5.0f * std::exp(-0.1f));
    ASSERT_TRUE(camera.handle_event(wheel(-1000.0f)));
    EXPECT_FLOAT_EQ(camera.distance, 50.0f);
    ASSERT_TRUE(camera.handle_event(wheel(1000.0f)));
    EXPECT_FLOAT_EQ(camera.distance, 0.2f);

    // The wheel has left the distance at its lower limit, so the pinch needs a fresh start.
    camera.distance = 5.0f;
    ASSERT_TRUE(camera.handle_event(finger(SDL_EVENT_FINGER_DOWN, 7, 0.4f, 0.5f)));
    ASSERT_TRUE(camera.handle_event(finger(SDL_EVENT_FINGER_DOWN, 8, 0.6f, 0.5f)));
    ASSERT_TRUE(camera.handle_event(finger(SDL_EVENT_FINGER_DOWN, 9, 0.9f, 0.9f)));  // a third is ignored
    EXPECT_EQ(camera.finger_count, 2);
    // Spreading from 0.2 to 0.4 apart halves the distance.
    ASSERT_TRUE(camera.handle_event(finger(SDL_EVENT_FINGER_MOTION, 8, 0.8f, 0.5f)));
    EXPECT_FLOAT_EQ(camera.distance, 2.5f);
    // The third finger's press was reported as used, but the finger is not tracked, so its motion
    // belongs to nobody.
    EXPECT_FALSE(camera.handle_event(finger(SDL_EVENT_FINGER_MOTION, 9, 0.1f, 0.1f)));
    // The first finger leaves; the second takes its place and turns alone.
    ASSERT_TRUE(camera.handle_event(finger(SDL_EVENT_FINGER_UP, 7, 0, 0)));
    EXPECT_EQ(camera.finger_count, 1);
    EXPECT_EQ(camera.fingers[0].id, 8u);
    const float yaw = camera.yaw;
    ASSERT_TRUE(camera.handle_event(finger(SDL_EVENT_FINGER_MOTION, 8, 0.9f, 0.5f)));
    // The turn is measured from the finger's last position, 0.8, and not from where it first
    // touched, so the change from two fingers to one causes no jump: 0.1 of the window gives
    // 0.0012 radians.
    EXPECT_FLOAT_EQ(camera.yaw, yaw + 0.012f * 0.1f);
    ASSERT_TRUE(camera.handle_event(finger(SDL_EVENT_FINGER_CANCELED, 8, 0, 0)));
    EXPECT_EQ(camera.finger_count, 0);
}

TEST(OrbitCamera, NearPlaneStaysAboveOnePercentOfDistanceAndRadius) {
    OrbitCamera camera;
    camera.radius = 2.0f;
    camera.distance = 10.0f;
    EXPECT_FLOAT_EQ(near_of(camera.projection(1.5f)), 6.0f);
    EXPECT_FLOAT_EQ(far_of(camera.projection(1.5f)), 18.0f);
    camera.distance = 1.0f;  // inside the model
    // The radius is the larger of the two here, so 1 % of 2 gives 0.02. Without a floor the near
    // distance would reach zero or go negative once the eye is inside the model, and the
    // projection would break down.
    EXPECT_NEAR(near_of(camera.projection(1.0f)), 0.02f, 1e-6f);
    camera.radius = 0.5f;
    camera.distance = 0.3f;
    EXPECT_NEAR(near_of(camera.projection(1.0f)), 0.005f, 1e-7f);
}

} // namespace
} // namespace torv::render
