/*
 * Builds a controls frame from one raw pad reading and converts frames to and from a fixed byte
 * layout. Buttons are written first as digital values, then analog sources overwrite the same
 * words and set the matching bit in present, so the order of the calls decides which source wins.
 * A wheel, when there is one, is applied last over whatever the pad gave. Analog words run up to
 * 4096, and positive steer is left.
 */
#include "engine/third_game_exact/pad_frame.h"

#include "engine/base/bytes.h"

#include <algorithm>

namespace torv::sim::exact {

namespace {

using Table = ProgramData::Table;

// Ties a mapped channel to its frame word and its bit in present. divisor_a serves set_a and
// divisor_b set_b; a smaller divisor reaches full value at a lighter press.
struct Pedal {
    std::uint16_t ChannelSet::*channel;
    std::uint8_t bit;
    std::uint16_t ThirdPadFrame::*word;
    int divisor_a;
    int divisor_b;
};

// In the order pad_pedals treats them.
constexpr Pedal kPedals[] = {
    {&ChannelSet::cross, 1u << 1, &ThirdPadFrame::cross, 100, 35},
    {&ChannelSet::square, 1u << 2, &ThirdPadFrame::square, 100, 65},
    {&ChannelSet::circle, 1u << 4, &ThirdPadFrame::circle, 100, 20},
    {&ChannelSet::triangle, 1u << 3, &ThirdPadFrame::triangle, 100, 35},
};

// A code with the top bit set names no analog channel, and the word pad_buttons wrote then stands.
bool is_channel(std::uint16_t code) { return (code & 0x8000u) == 0; }

std::uint8_t raw_of(const PadReading& reading, std::uint16_t code) {
    const unsigned index = code & 0xFFu;
    return index < reading.raw.size() ? reading.raw[index] : 0;
}

// Doubles the raw byte and stops at 256, so 100 gives 200 and everything from 128 up is full.
int pressure(std::uint8_t raw) { return std::min(2 * int{raw}, 256); }

int channel_value(std::uint16_t code, const PadReading& reading, int divisor, const ProgramData& program) {
    return pad_channel(code, raw_of(reading, code), divisor, program);
}

} // namespace

// pad_of reads the same offsets back, so the two must change together. Words are little-endian,
// and bytes 3, 6 and 7 stay zero.
RawPad raw_pad(const ThirdPadFrame& frame) {
    RawPad raw{};
    raw[0] = frame.present;
    raw[1] = frame.steer_kind;
    raw[2] = frame.shift;
    put_le16_at(raw, 4, static_cast<std::uint16_t>(frame.steer));
    put_le16_at(raw, 8, frame.cross);
    put_le16_at(raw, 10, frame.square);
    put_le16_at(raw, 12, frame.triangle);
    put_le16_at(raw, 14, frame.circle);
    return raw;
}

ThirdPadFrame pad_of(const RawPad& raw) {
    const ByteView v(raw);
    ThirdPadFrame f;
    f.present = raw[0];
    f.steer_kind = raw[1];
    f.shift = raw[2];
    f.steer = v.i16(4);
    f.cross = v.u16(8);
    f.square = v.u16(10);
    f.triangle = v.u16(12);
    f.circle = v.u16(14);
    return f;
}

void type_a_channels(PadReading& reading) {
    reading.set_a = ChannelSet{};
    reading.set_a.steer = 2;
    reading.set_b = ChannelSet{2, 10, 11, 8, 9, 15, 14};
}

int pad_channel(int code, std::uint8_t raw, int divisor, const ProgramData& program) {
    // A low code byte of 4 or more is a pressure button. With divisor 35, raw 20 gives 40 * 100 /
    // 35 = 114 and raw 45 gives 257, capped to 256.
    if ((code & 0xFC) != 0) {
        if (divisor == 0) return 0;
        return std::min(pressure(raw) * 100 / divisor, 256);
    }
    const int v = program.b(Table::stick_curve, raw);
    // Bits 8 and 9 choose half of a stick axis, so one axis can serve two pedals. Half 1 runs from
    // 256 at v = 0 down to 0 at 128; half 2 gives 0 at 128 and 128 at 192.
    switch ((code >> 8) & 3) {
    case 1: return v < 129 ? 256 - 2 * v : 0;
    case 2: return v >= 128 ? 2 * v - 256 : 0;
    default: return v;
    }
}

// A pressed button takes its word over as digital by clearing the analog bit, while an unpressed
// one leaves word and bit alone. Shift down wins when both are held, and 255 stands for -1.
void pad_buttons(ThirdPadFrame& frame, std::uint16_t buttons) {
    if (buttons & kPadCross) frame.cross = 1, frame.present &= ~(1u << 1);
    if (buttons & kPadSquare) frame.square = 1, frame.present &= ~(1u << 2);
    if (buttons & kPadCircle) frame.circle = 1, frame.present &= ~(1u << 4);
    if (buttons & kPadTriangle) frame.triangle = 1, frame.present &= ~(1u << 3);
    frame.shift = (buttons & kPadShiftDown) ? 255 : (buttons & kPadShiftUp) ? 1 : 0;
}

void pad_dpad(ThirdPadFrame& frame, std::uint16_t buttons) {
    frame.steer_kind = 0;
    frame.present &= ~1u;
    // Only the sign matters to the steering when present bit 0 is clear.
    frame.steer = (buttons & kPadLeft) ? 2 : (buttons & kPadRight) ? -2 : 0;
}

void pad_dpad_pressure(ThirdPadFrame& frame, const PadReading& reading) {
    const std::uint8_t left = reading.raw[5];
    const std::uint8_t right = reading.raw[4];
    if (left == 0 && right == 0) {
        frame.steer = 0;
        frame.present &= ~1u;
        frame.steer_kind = 0;
        return;
    }
    const auto scaled = [](std::uint8_t x) {
        // Scales by about 5/3, so full steering comes at raw 77: 154 becomes 256. Raw 50 on the
        // left alone gives 166 * 16 = 2656.
        return std::min(static_cast<int>((std::int64_t{pressure(x)} * 3495300) >> 21), 256);
    };
    frame.steer = static_cast<std::int16_t>((scaled(left) - scaled(right)) * 16);
    frame.present |= 1u;
    frame.steer_kind = 3;
}

void pad_stick(ThirdPadFrame& frame, const PadReading& reading, const ProgramData& program) {
    // The stick counts only while the direction buttons have left steer at 0, so those take
    // priority.
    if (frame.steer != 0 || reading.set_a.steer > 15) return;
    const int v = program.b(Table::stick_curve, raw_of(reading, reading.set_a.steer));
    frame.present |= 1u;
    frame.steer_kind = 2;
    // A curve value of 128 is centre: 0 gives 4096 and 255 gives -4064.
    frame.steer = static_cast<std::int16_t>(4096 - 32 * v);
}

void pad_pedals(ThirdPadFrame& frame, const PadReading& reading, const ProgramData& program, bool set_b) {
    const ChannelSet& set = set_b ? reading.set_b : reading.set_a;
    for (const Pedal& p : kPedals) {
        const std::uint16_t code = set.*p.channel;
        if (!is_channel(code)) continue;
        frame.present |= p.bit;
        // Channel values end at 256, so 16 brings them to the frame's 4096.
        frame.*p.word =
            static_cast<std::uint16_t>(16 * channel_value(code, reading, set_b ? p.divisor_b : p.divisor_a, program));
    }
}

void pad_shift(ThirdPadFrame& frame, const PadReading& reading, const ProgramData& program) {
    // A divisor of 100 leaves the pressure as it is.
    const auto held = [&](std::uint16_t code) { return is_channel(code) && channel_value(code, reading, 100, program) > 127; };
    int s = 0;
    // Held means above half pressure: raw 64 gives 128 and counts, 63 gives 126 and does not. Both
    // directions together cancel out, and the shift from pad_buttons is kept.
    if (held(reading.set_a.shift_up)) s = 1;
    if (held(reading.set_a.shift_down)) s -= 1;
    if (s != 0) frame.shift = static_cast<std::uint8_t>(s);
}

void pad_wheel(ThirdPadFrame& frame, const PadReading& reading) {
    if (reading.wheel < 1 || reading.wheel > 3) return;
    // Buttons are applied again so that a pressed one replaces the pad's analog pedal, before the
    // wheel's own pedals get their turn below.
    pad_buttons(frame, reading.buttons);
    frame.steer_kind = 4;
    frame.present |= 1u;
    const int a = reading.wheel_angle;
    // 512 is centre. The ends meet the slope almost without a step: 57 gives 9 * 455 = 4095 and 56
    // gives 4096.
    frame.steer = static_cast<std::int16_t>(a <= 56 ? 4096 : a >= 968 ? -4096 : 9 * (512 - a));
    // Wheel pedals read lower the further they are pressed, and above 179 the accelerator is
    // ignored. 179 gives 152 * 16 - 2400 = 32, and 52 or less gives the full 4096.
    if (reading.wheel_accel <= 179) {
        frame.cross = static_cast<std::uint16_t>(std::min(2 * (255 - reading.wheel_accel), 406) * 16 - 2400);
        frame.present |= 1u << 1;
    }
    if (reading.wheel_brake <= 174) {
        // The brake has its own range: 174 gives 32, and 47 or less gives 4096.
        frame.square = static_cast<std::uint16_t>(std::min(2 * (255 - reading.wheel_brake), 416) * 16 - 2560);
        frame.present |= 1u << 2;
    }
}

ThirdPadFrame pad_read(const PadReading& reading, const ProgramData& program) {
    ThirdPadFrame frame;
    switch (reading.type) {
    case 4:
        pad_buttons(frame, reading.buttons);
        pad_dpad(frame, reading.buttons);
        break;
    case 5:
    case 7:
        pad_buttons(frame, reading.buttons);
        pad_dpad(frame, reading.buttons);
        if ((reading.buttons & (kPadLeft | kPadRight)) == 0) pad_stick(frame, reading, program);
        pad_pedals(frame, reading, program, false);
        pad_shift(frame, reading, program);
        break;
    case 8:
        pad_buttons(frame, reading.buttons);
        pad_dpad_pressure(frame, reading);
        pad_stick(frame, reading, program);
        pad_pedals(frame, reading, program, true);
        pad_shift(frame, reading, program);
        break;
    // An unknown pad type leaves the frame at its defaults, though a wheel can still fill it.
    default: break;
    }
    pad_wheel(frame, reading);
    return frame;
}

} // namespace torv::sim::exact
