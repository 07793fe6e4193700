// One seated driver stepped for 60 frames on motions, a cockpit and a speed table taken from
// the bytes; after every step each held value must be within its limit and every record value
// a console value. Layout: byte 0 figure, 1 lever kind, 2 first slot, 3 gears; 4 the seat (three
// patterns); 16 the speed table (eleven patterns); from 60 frames of 72 bytes: position,
// velocity, rotation (four), roll, steer, road point, frame time (its magnitude: frame times
// are never negative) and smoothed steer as host floats, then flags (road point, second seat,
// shift up, shift down) and the gear (signed). Frames repeat when the bytes run out.
#include "engine/base/bytes.h"
#include "game/driver/driver_limits.h"
#include "game/driver/driver_state.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

using namespace kelv::race::posture;
namespace ee = torv::ee;

std::uint32_t u32(const std::uint8_t* p) { return torv::ByteView(p, 4).u32(0); }
float host(const std::uint8_t* p) { return torv::ByteView(p, 4).f32(0); }

void check(bool ok) {
    if (!ok) std::abort();
}

constexpr std::size_t kHeader = 60, kFrame = 72;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kHeader) return 0;
    Cockpit cockpit;
    cockpit.kind = data[0];
    cockpit.seat = {u32(data + 4), u32(data + 8), u32(data + 12)};
    GearInput gears;
    gears.layout = {data[1], static_cast<std::int8_t>(data[2]), 0, data[3]};
    std::array<F, 11> table;
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = u32(data + 16 + 4 * i);
    const std::size_t frames = (size - kHeader) / kFrame;

    DriverState st;
    st.reset(cockpit, gears.layout, 1);
    for (int step = 0; step < 60; ++step) {
        MotionInput m;
        float dt = 1.0f / 60, steer = 0;
        if (frames > 0) {
            const std::uint8_t* f = data + kHeader + kFrame * (static_cast<std::size_t>(step) % frames);
            float v[17];
            for (int i = 0; i < 17; ++i) v[i] = host(f + 4 * i);
            m.position = {v[0], v[1], v[2]};
            m.velocity = {v[3], v[4], v[5]};
            m.rotation = {v[6], v[7], v[8], v[9]};
            m.roll = v[10];
            m.steer = v[11];
            m.gaze = {v[12], v[13], v[14]};
            dt = std::fabs(v[15]);
            steer = v[16];
            const std::uint8_t flags = f[68];
            m.gaze_on = flags & 1;
            m.seat = flags & 2 ? 1 : 0;
            gears.up_soon = flags & 4;
            gears.down_soon = flags & 8;
            gears.gear = static_cast<std::int8_t>(f[69]);
        }
        m.gear_input = &gears;
        st.step(cockpit, ee::from_host(steer), dt, table, m);

        const DriverRecord& r = st.record;
        check(magnitude(r.head_roll) <= F{0x3DB2B8C1u});
        check(magnitude(r.head_pitch) <= F{0x3E860A90u});
        check(magnitude(r.body_lean) <= F{0x3D8EFA34u});
        check(r.body_pitch >= F{} && r.body_pitch <= F{0x3E860A90u});
        check(r.roll_gain >= F{0x3EC00000u} && r.roll_gain <= kOne);
        // At most 0.02 above the seat, give or take the rounding of the seat's height plus 0.02.
        const double seat_y = std::fabs(static_cast<double>(ee::to_host(st.seat_pos.y)));
        check(r.bounce >= F{} && static_cast<double>(ee::to_host(r.bounce)) <= 0.02 + seat_y * 0x1p-22);
        for (F v : {st.gaze.velocity.x, st.gaze.velocity.y, st.gaze.velocity.z}) check(magnitude(v) <= F{0x40F00000u});
        check(!st.first_frame);
        const F* values = reinterpret_cast<const F*>(&r);
        for (std::size_t k = 0; k < sizeof r / sizeof(F); ++k) check(!std::isnan(ee::to_host(values[k])));
    }
    return 0;
}
