#pragma once

// The third game's pad frame: the console's record of what one car's controller did in one
// step, its 16-byte raw form, and the reading of a controller (digital pad, analog pad,
// pressure-sensitive pad, steering wheel) into a frame. Not the Forelap frame `PadFrame`
// beside it in this namespace: the two have other fields and other bytes.
//
// Raw form, words little-endian: 0 present, 1 steer_kind, 2 shift, 3 zero, 4-5 steer,
// 6-7 a word the frame does not carry (written 0, ignored on reading), 8-9 cross,
// 10-11 square, 12-13 triangle, 14-15 circle.
//
// The stick response curve is program table 16, read through ProgramData::b (which throws
// std::out_of_range when the table is missing).
//
// Threads: plain values and free functions; any thread may call anything here.

#include "engine/sim/exact/program_data.h"

#include <array>
#include <cstdint>

namespace torv::sim::exact {

struct ThirdPadFrame {
    std::uint8_t present = 0;    // analog bits: 0 steer, 1 cross, 2 square, 3 triangle, 4 circle
    std::uint8_t steer_kind = 0; // 0 none or digital, 2 stick, 3 pressure buttons, 4 wheel
    std::uint8_t shift = 0;      // 0 none, 1 up, 255 down
    std::int16_t steer = 0;      // positive to the left: ±4096, or ±2 from the digital pad
    std::uint16_t cross = 0;     // 0..4096 analog, 1 a digital press
    std::uint16_t square = 0;
    std::uint16_t triangle = 0;
    std::uint16_t circle = 0;

    bool empty() const { return *this == ThirdPadFrame{}; }
    bool operator==(const ThirdPadFrame&) const = default;
};

using RawPad = std::array<std::uint8_t, 16>;

RawPad raw_pad(const ThirdPadFrame& frame);
ThirdPadFrame pad_of(const RawPad& raw);

// A channel code: bit 15 set names no channel; the low byte indexes PadReading::raw (above
// 15 reads 0). Low bytes 0..3 are stick axes, whose bits 8-9 pick the axis part (1 the low
// half mirrored, 2 the high half, 0 or 3 the whole); any other is a button pressure.
inline constexpr std::uint16_t kNoChannel = 0xFFFF;

struct ChannelSet {
    std::uint16_t steer = kNoChannel;
    std::uint16_t cross = kNoChannel;
    std::uint16_t square = kNoChannel;
    std::uint16_t triangle = kNoChannel;
    std::uint16_t circle = kNoChannel;
    std::uint16_t shift_up = kNoChannel;
    std::uint16_t shift_down = kNoChannel;
    bool operator==(const ChannelSet&) const = default;
};

// Bits of PadReading::buttons.
inline constexpr std::uint16_t kPadLeft = 1u << 8;
inline constexpr std::uint16_t kPadRight = 1u << 9;
inline constexpr std::uint16_t kPadCross = 1u << 10;
inline constexpr std::uint16_t kPadSquare = 1u << 11;
inline constexpr std::uint16_t kPadCircle = 1u << 12;
inline constexpr std::uint16_t kPadTriangle = 1u << 13;
inline constexpr std::uint16_t kPadShiftUp = 1u << 14;
inline constexpr std::uint16_t kPadShiftDown = 1u << 15;

struct PadReading {
    std::uint8_t type = 0;  // 4 digital, 5 or 7 analog, 8 analog with pressure buttons; else none
    std::uint8_t wheel = 0; // 1, 2 or 3: a wheel is connected and overrides the pad
    std::uint16_t buttons = 0;
    ChannelSet set_a;
    ChannelSet set_b;
    // 0-3 stick axes; pressures: 4 right, 5 left, 8 Triangle, 9 Circle, 10 Cross, 11 Square,
    // 14 and 15 the shift buttons.
    std::array<std::uint8_t, 16> raw{};
    std::uint16_t wheel_angle = 512; // 0..1023, smaller is to the left
    std::uint8_t wheel_accel = 255;  // 255 released, smaller is pressed
    std::uint8_t wheel_brake = 255;
};

// The pressure pad's channel sets: A steers from stick byte 2 and names nothing else; B
// takes steer 2, Cross 10, Square 11, Triangle 8, Circle 9, shift up 15, shift down 14.
void type_a_channels(PadReading& reading);

ThirdPadFrame pad_read(const PadReading& reading, const ProgramData& program);

// The pieces of pad_read, each on the frame built so far.
void pad_buttons(ThirdPadFrame& frame, std::uint16_t buttons);
void pad_dpad(ThirdPadFrame& frame, std::uint16_t buttons);
void pad_dpad_pressure(ThirdPadFrame& frame, const PadReading& reading);
void pad_stick(ThirdPadFrame& frame, const PadReading& reading, const ProgramData& program);
void pad_pedals(ThirdPadFrame& frame, const PadReading& reading, const ProgramData& program, bool set_b);
void pad_shift(ThirdPadFrame& frame, const PadReading& reading, const ProgramData& program);
void pad_wheel(ThirdPadFrame& frame, const PadReading& reading);

// The value of channel `code` whose raw byte is `raw`: a pressure scaled by 100 / divisor
// (0 for divisor 0) and capped at 256, or a stick axis through the response curve.
int pad_channel(int code, std::uint8_t raw, int divisor, const ProgramData& program);

} // namespace torv::sim::exact
