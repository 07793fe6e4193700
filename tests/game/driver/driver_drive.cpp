#include "tests/game/driver/driver_drive.h"

#include "engine/base/sha256.h"
#include "game/driver/driver_limits.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace kelv::test {

namespace {

using namespace race::posture;
namespace ee = torv::ee;

F fl(float v) { return ee::from_host(v); }

Cockpit drive_cockpit() {
    Cockpit c;
    c.kind = 7;
    c.seat = {fl(-0.35f), fl(0.3f), fl(0.5f)};
    c.wheel_centre = {fl(-0.35f), fl(0.6f), fl(-0.1f)};
    c.column = {0u, fl(0.6f), fl(0.8f)};
    c.wheel_radius = fl(0.18f);
    c.lever = {fl(0.0f), fl(0.35f), fl(-0.05f)};
    c.lever_axis = {fl(0.0f), fl(0.8f), fl(-0.6f)};
    c.lever_grip_radius = fl(0.05f);
    return c;
}

// A phase of the drive from its first frame: the push along the car (negative forward), the
// turn rate, the steering and the gear.
struct Phase {
    int from;
    float push;
    float turn_rate;
    float steer;
    int gear;
};
constexpr Phase kPhases[] = {
    {0, 0, 0, 0, 1},        {40, -9, 0, 0, 1},    {100, -7, 0, 0.02f, 2},  {160, -5, 0, 0, 3},
    {220, 12, 0, 0, 3},     {260, 12, 0, 0, 2},   {290, 0, 0.6f, 0.3f, 2}, {330, 0, -0.6f, -0.3f, 2},
    {370, 0, 0.6f, 0.35f, 2}, {410, -4, 0, 0, 2}, {470, -4, 0, 0.01f, 3},  {540, 0, 0, 0, 3},
};

// The triangle wave of period 120 frames, -1 to 1.
float swing(int frame) {
    const int k = frame % 120;
    return k < 60 ? -1.0f + static_cast<float>(k) / 30.0f : 3.0f - static_cast<float>(k) / 30.0f;
}

} // namespace

DriverDrive driver_drive(const std::array<F, 11>& table, std::vector<DriverRecord>* records) {
    const Cockpit cockpit = drive_cockpit();
    GearInput gears;
    gears.layout = {1, 1, 0, 6};
    gears.gear = 1;
    DriverState state;
    state.reset(cockpit, gears.layout, gears.gear);

    const float dt = 1.0f / 60.0f;
    float px = 0, py = 0, pz = 0, speed = 0, vy = 0;
    float qy = 0, qw = 1; // yaw about +y
    std::vector<std::uint8_t> bytes;
    DriverDrive out;
    V3 last_look = state.record.look_point;
    std::size_t phase = 0;
    for (int frame = 0; frame < 600; ++frame) {
        while (phase + 1 < std::size(kPhases) && kPhases[phase + 1].from <= frame) ++phase;
        const Phase& p = kPhases[phase];
        // Forward is -z turned by the yaw: (-sin, 0, -cos) with sin = 2 qy qw, cos = 1 - 2 qy^2.
        const float s = 2 * qy * qw, c = 1 - 2 * qy * qy;
        speed = speed - p.push * dt;
        if (speed < 0) speed = 0;
        // A bump at frame 430: the car is thrown up and pulled back down by its springs faster
        // than the driver falls.
        if (frame == 430) vy = 2.5f;
        vy = py > 0 || vy > 0 ? vy - 30.0f * dt : 0;
        float vx = -s * speed, vz = -c * speed;
        px += vx * dt;
        py += vy * dt;
        if (py < 0) py = 0;
        pz += vz * dt;
        const float h = p.turn_rate * dt * 0.5f; // half the yaw step
        const float nqy = qy + h * qw, nqw = qw - h * qy;
        const float n = std::sqrt(nqy * nqy + nqw * nqw);
        qy = nqy / n;
        qw = nqw / n;

        // Gear changes: the flag a few frames before, then the new gear.
        const int next = phase + 1 < std::size(kPhases) ? kPhases[phase + 1].gear : p.gear;
        const bool soon = phase + 1 < std::size(kPhases) && kPhases[phase + 1].from - frame < 12;
        gears.gear = p.gear;
        gears.up_soon = soon && next > p.gear;
        gears.down_soon = soon && next < p.gear;

        MotionInput motion;
        motion.position = {px, py, pz};
        motion.velocity = {vx, vy, vz};
        motion.rotation = {0, qy, 0, qw};
        motion.roll = -p.turn_rate * speed * 0.004f;
        motion.steer = -p.steer;
        motion.gaze_on = frame >= 60;
        // 20 ahead on the road, swinging 8 to either side.
        const float side = 8 * swing(frame);
        motion.gaze = {px - s * 20 + c * side, py, pz - c * 20 - s * side};
        motion.gear_input = &gears;
        state.step(cockpit, fl(p.steer), dt, table, motion);

        const DriverRecord& r = state.record;
        if (records) records->push_back(r);
        const std::size_t at = bytes.size();
        bytes.resize(at + sizeof r);
        std::memcpy(bytes.data() + at, &r, sizeof r);
        if (std::memcmp(&r.look_point, &last_look, sizeof last_look) != 0) ++out.look_moves;
        last_look = r.look_point;
        if (state.shift_phase != 0) ++out.shifting;
        const V3 ahead = ahead_of_seat(cockpit, limited(fl(motion.steer), F{0xBF060A90u}, F{0x3F060A90u}));
        if (std::memcmp(&state.gaze.target, &ahead, sizeof ahead) != 0) ++out.road_frames;
        out.max_pitch = std::max(out.max_pitch, ee::to_host(r.body_pitch));
        out.max_lean = std::max(out.max_lean, std::fabs(ee::to_host(r.body_lean)));
        out.max_bounce = std::max(out.max_bounce, ee::to_host(r.bounce));
        out.max_turn = std::max(out.max_turn, std::fabs(ee::to_host(r.wheel_turn)));
    }
    out.lever_gear = state.lever_gear;
    out.digest = torv::sha256_hex(bytes);
    return out;
}

} // namespace kelv::test
