/*
 * Turns a local player's controls into the ThirdPadFrame one race step consumes. The pad path
 * fills a raw reading the way a pad or wheel would report it, lets pad_read decode it, then
 * overwrites steering and the four pedal channels with values from the host's finer axis and
 * pressures. That order matters, since the refinement depends on the steer_kind that pad_read
 * chose. The control-input path skips the reading and writes the same channels directly, with 4096
 * as full scale and steering negated.
 */
#include "engine/third_game_race/human_pad.h"

#include "engine/base/saturate.h"
#include "engine/sim/exact/table_readers.h"
#include "engine/third_game_physics/pedal_curve.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace torv::race {

namespace {

using sim::exact::PadConstants;
using sim::exact::PedalCurve;
using sim::exact::ThirdPadFrame;
using torv::ee::F;

// Bits of the frame's present byte, one for each button channel that carries an analog value;
// together they are 0x1E.
constexpr std::uint8_t kAnalogCross = 1u << 1;
constexpr std::uint8_t kAnalogSquare = 1u << 2;
constexpr std::uint8_t kAnalogTriangle = 1u << 3;
constexpr std::uint8_t kAnalogCircle = 1u << 4;

bool down(const PadState& pad, PadButton b) { return pad.is_down(b); }

// 0 while up; the pressure while down, a pressure of 0 counting as full.
std::uint8_t pressure_of(const PadState& pad, PadButton b) {
    if (!down(pad, b)) return 0;
    const std::uint8_t p = pad.pressure[static_cast<std::size_t>(b)];
    return p == 0 ? 255 : p;
}

// std::clamp hands a NaN straight through, so it is caught first; the callers round the result to
// an integer and need a finite number.
float fine_lx(const PadState& pad) {
    const float v = pad.axis_fine(PadAxis::LX);
    if (std::isnan(v)) return 0.0f;
    return std::clamp(v, -1.0f, 1.0f);
}

// The console's floor curve, then the pedal curve when there is one.
struct ChannelCurve {
    F floor;
    const PedalCurve* curve = nullptr;

    // Maps a channel value 0..4096 to x in 0..1 and lifts it to (1 - x) * floor + x, so 0 gives
    // the floor itself and 4096 gives 1. With a floor of 0.1, 2048 gives 0.55. The arithmetic
    // stays in the ee helpers until the final to_host.
    float operator()(int v) const {
        using namespace torv::ee;
        const F x = from_host(static_cast<float>(v) / 4096.0f);
        const F f = add(mul(sub(F{0x3F800000u}, x), floor), x);
        return to_host(curve ? sim::exact::pedal_curve(*curve, f) : f);
    }
};

// The smallest channel value whose curve reaches the pressure, or the one below it when
// that one is nearer.
std::uint16_t channel(std::uint8_t pressure, const ChannelCurve& curve) {
    // Without this return the search, which starts at 1, would report a released button as
    // slightly pressed.
    if (pressure == 0) return 0;
    const float p = static_cast<float>(pressure) / 255.0f;
    int lo = 1, hi = 4096;
    float at_hi = 0;
    bool known = false; // at_hi holds the curve at hi
    // Bisection over 1..4096, which relies on the curve never falling as the channel value rises.
    // If no value below 4096 reaches the pressure, hi never moves and at_hi stays unset, hence the
    // known flag.
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        const float c = curve(mid);
        if (c < p) {
            lo = mid + 1;
        } else {
            hi = mid;
            at_hi = c;
            known = true;
        }
    }
    const int v = lo;
    if (v >= 2) {
        const float c = known ? at_hi : curve(v);
        // A tie keeps the higher value, and v = 1 has no lower neighbour to try, so a pressed
        // button never becomes 0. With no floor and no curve, pressure 128 wants 2056.03: the
        // search stops at 2057 and this picks 2056.
        if (p - curve(v - 1) < c - p) return static_cast<std::uint16_t>(v - 1);
    }
    return static_cast<std::uint16_t>(v);
}

ThirdPadFrame pad_frame(const PadState& pad, const ExactHuman& human, const sim::exact::ProgramData& program,
                        const PadConstants& constants) {
    sim::exact::PadReading reading;
    reading.type = 8;
    reading.wheel = 0;
    reading.buttons = 0;
    reading.raw.fill(0);
    // The first four raw bytes are the stick axes, centred at 128. The wheel fields below also
    // start at rest, with the angle in the middle and 255 meaning a released pedal.
    for (std::size_t i = 0; i < 4; ++i) reading.raw[i] = 128;
    reading.wheel_angle = 512;
    reading.wheel_accel = 255;
    reading.wheel_brake = 255;
    sim::exact::type_a_channels(reading);

    using B = PadButton;
    std::uint16_t word = 0;
    if (down(pad, B::Left)) word |= sim::exact::kPadLeft;
    if (down(pad, B::Right)) word |= sim::exact::kPadRight;
    if (down(pad, B::Cross)) word |= sim::exact::kPadCross;
    if (down(pad, B::Square)) word |= sim::exact::kPadSquare;
    if (down(pad, B::Circle)) word |= sim::exact::kPadCircle;
    if (down(pad, B::Triangle)) word |= sim::exact::kPadTriangle;
    if (down(pad, B::R2)) word |= sim::exact::kPadShiftUp;
    if (down(pad, B::L2)) word |= sim::exact::kPadShiftDown;
    reading.buttons = word;
    reading.raw[0] = pad.axes[static_cast<std::size_t>(PadAxis::RX)];
    reading.raw[1] = pad.axes[static_cast<std::size_t>(PadAxis::RY)];
    reading.raw[2] = pad.axes[static_cast<std::size_t>(PadAxis::LX)];
    reading.raw[3] = pad.axes[static_cast<std::size_t>(PadAxis::LY)];
    // The order is the layout of raw bytes 4 to 15, so reordering this list would feed one
    // button's pressure to another.
    static constexpr B kPressures[12] = {B::Right,  B::Left,   B::Up,    B::Down, B::Triangle, B::Circle,
                                         B::Cross,  B::Square, B::L1,    B::R1,   B::L2,       B::R2};
    for (std::size_t i = 0; i < 12; ++i) reading.raw[4 + i] = pressure_of(pad, kPressures[i]);

    const bool wheel = (human.wheel_type & 1) != 0;
    if (wheel) {
        reading.type = 0;
        reading.wheel = 1;
        // Maps -1..1 onto 0..1024 with the centre at 512; full right would give 1024, so the clamp
        // holds it at 1023.
        const long position = std::lround((fine_lx(pad) + 1.0f) * 512.0f);
        reading.wheel_angle = static_cast<std::uint16_t>(std::clamp(position, 0L, 1023L));
        // Wheel pedals count downwards: 255 is released and 0 fully pressed, so pressure 200 gives
        // 55. A held button with no pressure value counts as full.
        const auto pedal = [&](B b) -> std::uint8_t {
            if (!down(pad, b)) return 255;
            const std::uint8_t p = pad.pressure[static_cast<std::size_t>(b)];
            return p == 0 ? 0 : static_cast<std::uint8_t>(255 - p);
        };
        reading.wheel_accel = pedal(B::Cross);
        reading.wheel_brake = pedal(B::Square);
    }

    ThirdPadFrame frame = sim::exact::pad_read(reading, program);
    if (human.pad_option & 1) return frame;

    // Kinds 2 and 4 take the fine stick axis, with the sign flipped: 0.5 becomes -2048. Any kind
    // not handled here keeps the steering from pad_read.
    if (frame.steer_kind == 2 || frame.steer_kind == 4) {
        frame.steer = static_cast<std::int16_t>(std::lround(fine_lx(pad) * -4096.0f));
    } else if (frame.steer_kind == 3) {
        // Left minus right, so both fully held cancel to 0; left alone at pressure 64 gives 1028.
        const int l = pressure_of(pad, B::Left), r = pressure_of(pad, B::Right);
        frame.steer = static_cast<std::int16_t>(std::lround(static_cast<double>(l - r) * 4096.0 / 255.0));
    }

    // Any non-zero wheel type selects the pedal curves, while only bit 0 selects the wheel reading
    // above. Circle always goes without a curve, and triangle shares the throttle's.
    const bool curved = human.wheel_type != 0;
    const ChannelCurve throttle{constants.pedal_floor, curved ? &constants.throttle_curve : nullptr};
    const ChannelCurve brake{constants.pedal_floor, curved ? &constants.brake_curve : nullptr};
    const ChannelCurve floor_only{constants.pedal_floor, nullptr};
    frame.cross = channel(pressure_of(pad, B::Cross), throttle);
    frame.square = channel(pressure_of(pad, B::Square), brake);
    frame.circle = channel(pressure_of(pad, B::Circle), floor_only);
    frame.triangle = channel(pressure_of(pad, B::Triangle), throttle);
    frame.present = static_cast<std::uint8_t>(frame.present | kAnalogCross | kAnalogSquare | kAnalogCircle |
                                              kAnalogTriangle);
    return frame;
}

std::uint16_t full_scale(float v) {
    return saturate_round<std::uint16_t>(std::clamp(v, 0.0f, 1.0f) * 4096.0f);
}

} // namespace

ThirdPadFrame exact_pad_frame(const PadState& pad, const ExactHuman& human, const sim::exact::ProgramData& program) {
    return pad_frame(pad, human, program, sim::exact::pad_constants(program));
}

ThirdPadFrame exact_inputs_frame(const sim::ControlInputs& inputs, bool reverse) {
    ThirdPadFrame frame;
    frame.present = 0x1F;
    frame.steer_kind = inputs.steer_kind == 3 ? 3 : 2;
    // Shift up wins when both are requested; 255 is the code for a shift down.
    frame.shift = inputs.shift_up ? 1 : inputs.shift_down ? 255 : 0;
    // Negated to match the pad path, so an input of 1 becomes -4096.
    frame.steer = saturate_round<std::int16_t>(-std::clamp(inputs.steer, -1.0f, 1.0f) * 4096.0f);
    frame.cross = full_scale(inputs.throttle);
    frame.square = full_scale(inputs.brake);
    frame.triangle = reverse ? 4096 : 0;
    frame.circle = inputs.handbrake ? 4096 : 0;
    return frame;
}

} // namespace torv::race
