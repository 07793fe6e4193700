#pragma once

// A seated driver's moving state (the steering wheel, the hands on the rim, the gear shifts and
// the grip), the gear lever's gate and shift timing, the shown rev count and the figure file a
// cockpit asks for, with the body's sway and the driver's gaze.
// Console-float arithmetic is torv::ee's, one operation at a time, and every input pattern
// gives a console value (no step fails).
//
// The free functions are pure (any thread); a DriverState is stepped by one thread at a time.

#include "engine/base/ee_float.h"
#include "game/driver/cockpit.h"
#include "game/driver/posture_rotations.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kelv::race {

// The driver set's disc path for a figure kind, its second-position flag and the car's index in
// the race (figure 1 takes three sets in turn); empty for none.
std::string character_driver_file(std::uint32_t kind, bool flag, std::size_t entry);

namespace posture {

// The gear lever's gate, from the row of the car's fitted transmission part.
struct GearLayout {
    std::int32_t lever_kind = 0; // 1 an H gate, 4 a sequential lever, else no lever movement
    std::int32_t first_slot = 0; // gate slot of first gear
    std::int32_t rest_slot = 0;  // gate slot of neutral and reverse
    std::int32_t gears = 0;      // forward gears; higher gears use the top gear's slot
};
// Bytes 44 (unsigned), 42 and 43 (signed) and 36 (unsigned); four zeros for a row shorter than
// 45 bytes.
GearLayout gear_layout(std::span<const std::uint8_t> row);

// Where a gear sits in the gate: `across` the column (-0.5 for slots 1 and 2, 0 for 3 and 4,
// 0.5 for 5 and 6, -1 for slots 0 and -1), `row` 1 for an odd slot, -1 for an even one. Gears
// above `gears` take the top gear's slot, gear 0 and below `rest_slot`. A sequential lever puts
// reverse and neutral up (1) and forward gears down (-1); any other lever leaves both 0.
void gate_place(const GearLayout& layout, std::int32_t gear, torv::ee::F& across, torv::ee::F& row);
// One step of the shifting hand towards the gear's slot, along the middle row between columns
// and along its column between rows, after a wait of 1/6 s on a new target; row speeds are held
// to 30 a second, column speeds to 15. True once the hand sits in the slot (wait then 0).
bool gate_hand(const GearLayout& layout, std::int32_t gear, torv::ee::F dt, torv::ee::F& across, torv::ee::F& row,
               torv::ee::F& across_speed, torv::ee::F& row_speed, torv::ee::F& wait, torv::ee::F& tilt,
               torv::ee::F& swing);

// What the race world gathers each frame to tell whether a shift is near.
struct ShiftInputs {
    std::int32_t rpm = 0; // the shown rev count, its fraction dropped
    std::int32_t top_gear = 0;
    std::int32_t gear = 0; // 0 neutral, negative reverse
    torv::ee::F throttle{};
    torv::ee::F brake{};
    std::int32_t wanted_gear = 0; // a computer-driven car's gear for its aimed speed, else 0
    std::int32_t up_rpm = 0;
    std::int32_t down_rpm = 0; // 0 in first gear and below
};
struct ShiftReach {
    bool up_soon = false;
    bool down_soon = false;
    bool skip_down = false;
    // The three flags in the low three bytes, in this order.
    std::uint32_t packed() const;
};
ShiftReach shift_reach(const ShiftInputs& s);

// The gear lever's inputs for one frame, filled by the race world.
struct GearInput {
    GearLayout layout;
    std::int32_t gear = 0;
    bool up_soon = false;
    bool down_soon = false;
    bool skip_down = false;
    bool hold_clutch = false;
};

// The engine's rev count as the driver follows it: a damped spring (stiffness 1000, damping 50).
struct ShownRpm {
    torv::ee::F shown{};
    torv::ee::F rate{};
    // shown = rpm as a console float (truncated), rate = 0.
    void start(std::int32_t rpm);
    void step(std::int32_t rpm, torv::ee::F dt);
    // shown with its fraction dropped, saturated to the 32-bit range.
    std::int32_t whole() const;
};

// What moves a seated driver in one frame, in host floats: the car's place and motion, its
// roll, the front wheels' steer, the driving position (1 the second) and an optional road point
// ahead. The step takes each value through from_host.
struct MotionInput {
    std::array<float, 3> position{};
    std::array<float, 3> velocity{};
    std::array<float, 4> rotation{0, 0, 0, 1}; // quaternion x, y, z, w
    float roll = 0;
    float steer = 0;
    std::int32_t seat = 0;
    bool gaze_on = false;
    std::array<float, 3> gaze{};
    const GearInput* gear_input = nullptr; // the driver's gear lever inputs, or none
};

// The car's motion for one step in console floats.
struct DriverMotion {
    V3 position;
    Quat rotation{0u, 0u, 0u, kOne}; // car frame into world
    F roll{};                        // minus the car's bank angle
    V3 velocity;
    F steer{}; // minus half the sum of the front wheels' steering angles
    V3 road_point;
    bool road_valid = false;
    bool second_seat = false;
    const GearInput* gear_input = nullptr;
};
DriverMotion driver_motion(const MotionInput& in);

// The animated pose values of one frame: 53 console floats, pairs indexed 0 left, 1 right; rim
// angles in radians, 0 at the rim's top, the left side negative. Fields no step writes keep
// their reset values.
struct DriverRecord {
    F head_roll{};
    F head_pitch{};
    F body_lean{};
    F body_pitch{};
    F bounce{};
    F throttle{};
    F brake{};
    F lever_weight_0{}; // the shifting arm's travel: 0 on the rim, 0.5 on the lever, 1 back
    F swing_a{};        // the hand's place across the gate
    F swing_b{};        // and along its column
    std::array<F, 2> lever_twist{}; // the shifting hand's tilt and swing
    F clutch{};
    F wheel_turn{};
    std::array<F, 2> elbow{};
    std::array<F, 2> rim_angle_b{}; // the grip a hand's move goes to
    std::array<F, 2> rim_angle_a{}; // each hand's grip
    std::array<F, 2> rim_blend{};   // how far a crossing grip has gone from a to b
    V3 look_point;
    F roll_gain{};
    F body_roll{};
    F nod{};
    std::array<F, 2> rim_offset{};
    std::array<F, 2> rim_depth{}; // how far a hand is lifted off the rim plane
    std::array<F, 2> grip{};      // how firmly each hand holds the rim, 0 to 1
    F twist{};
    std::array<F, 2> clavicle_base{};
    F extra_pitch{};
    F pelvis_roll{};
    std::array<F, 2> lever_hold{};
    F lever_a{};
    F torso_extra{};
    F look_twist{};
    F lever_weight_1{};
    F shifter_swing{};
    F lever_b{};
    F lever_weight_2{};
    F second_swing{};
    F lever_c{};
    F lever_travel{};
    std::array<F, 2> knee_spread{};
};
static_assert(sizeof(DriverRecord) == 53 * sizeof(F));

// A look point and its frame: 0 the places frame, 1 the cockpit frame (x and z negated into
// the places frame), any other value the skeleton's frame.
struct Gaze {
    std::int32_t kind = 0;
    V3 point;
};

// Where the driver looks and how the look point moves.
struct DriverGaze {
    struct Inputs {
        F dt{};
        F wheel_turn{};
        F steer{};
        V3 road_point; // relative to the seat, in the car's frame
        bool road_valid = false;
        bool snap = false;
        bool second_seat = false;
    };
    V3 target;
    V3 velocity;
    F steady_time{};
    F heading{};
    std::int32_t mode = 0;

    // Chooses the target (the road point, or ahead of the seat turned by the steer once the
    // wheel has been straight for two seconds while the road point lies steadily to one side)
    // and moves record.look_point towards a goal 2.5 from the eye, held to a 60 degree cone.
    void step(const Cockpit& cockpit, const Inputs& in, DriverRecord& record);
};

// The point 6.25 ahead of the seat, turned with the seat about the vertical axis by turn.
V3 ahead_of_seat(const Cockpit& cockpit, F turn);
// The look target for a road point relative to the seat: a point 60 degrees or more off ahead
// is turned onto the 60 degree line, the height follows the pitch beyond 15 degrees up to 30.
// Nothing for a point at zero horizontal distance or more than 135 degrees off ahead.
std::optional<V3> road_target(const Cockpit& cockpit, V3 p);

// One driver figure's state between frames. Hand states run 0 to 8 (0 holding, 1 reach, 2
// slide, 3 cross, 4 make room, 5 and 6 its slide and cross, 7 go home, 8 moving home); shift
// phases 0 to 9 (0 at rest, 1 and 2 begin a reach, 3 and 4 on the way, 5 wait on the lever, 6
// through the gate, 7 hold, 8 and 9 back to the rim). Other values written in move nothing.
struct DriverState {
    DriverRecord previous;
    DriverRecord record;
    std::array<F, 2> hand_angle{};
    std::array<F, 2> hand_travel{};
    F hands_timer{};
    std::array<F, 4> turn_rates{}; // newest first
    V3 seat_pos;
    V3 seat_vel;
    V3 seat_acc;
    F head_roll_speed{};
    F head_pitch_speed{};
    F body_lean_speed{};
    F body_pitch_speed{};
    F bounce_speed{};
    F bounce_height{};
    F side_excess{};
    F push_excess{};
    F roll_target{};
    F roll_target_speed{};
    F body_roll_speed{};
    bool first_frame = false;
    std::array<std::uint8_t, 2> hand_state{};
    std::array<std::uint8_t, 2> last_hand_state{};
    DriverGaze gaze;
    F lever_speed{};
    F across_speed{};
    F row_speed{};
    F tilt_speed{};
    F swing_speed{};
    F hold_time{};
    F gate_wait{};
    F steer_hold{}; // 1 after hard steering, falling by 0.25 a second
    std::int32_t lever_gear = 0; // the gear the lever sits in
    std::int32_t next_gear = 0;  // the gear engaged now
    std::int32_t shift_phase = 0;
    F forward_speed{};

    // The resting pose for the cockpit, with the lever in the gear's place.
    void reset(const Cockpit& cockpit, const GearLayout& layout, std::int32_t gear);
    // One frame: steer is the smoothed steering, table the hands' speed profile, motion may be
    // null. Cockpits of posture kinds 1 to 5 only copy record into previous.
    void step(const Cockpit& cockpit, F steer, F dt, const std::array<F, 11>& table, const DriverMotion* motion);
    // The race world's frame: motion and dt go through from_host first.
    void step(const Cockpit& cockpit, F steer, float dt, const std::array<F, 11>& table, const MotionInput& motion);
    // One hand: turn is this frame's change of the wheel turn, rate the four-frame average
    // rate; without active a holding hand never lets go by itself. A hand other than 0 or 1
    // does nothing.
    void hand_step(int hand, bool active, F turn, F dt, F rate, const std::array<F, 11>& table);
    // The shifting arm, the gate hand, the hand's twists and the clutch foot.
    void gear_step(const Cockpit& cockpit, const GearInput& input, F dt, const std::array<F, 11>& table);
    // The body's sway with the car's motion: the seat's speed and push in the car's frame move
    // six damped body and head angles, the roll gain and the bouncing seat; ends the first frame.
    void body_step(const Cockpit& cockpit, const DriverMotion& motion, F dt);
    // The next grip firmness of a hand in state `state` whose arm is in shift phase `busy`.
    static F rim_hold(int busy, int state, F w0, F w1, F grip, F dt);
};

} // namespace posture
} // namespace kelv::race
