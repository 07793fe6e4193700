#pragma once

// One car's driver controls for one simulation step, in the console game's own units. Its
// recorded form is exactly these 32 bytes in this order (16-bit fields little-endian), so the
// in-memory record keeps the same layout; replays and the race screens hand it on as bytes.
// Every bit pattern reads and writes back unchanged, the zero bytes included.
//
// Threads: plain values and functions on the caller's records.

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace torv::sim::exact {
struct Car;
}

namespace kelv::sim::rules {

struct PadFrame {
    std::uint8_t analog = 0;       // bit 0 steer, 1 accel, 2 brake, 3 reverse, 4 side brake
    std::uint8_t steer_source = 0; // 0 buttons, 2 stick, 3 pressure buttons, 4 wheel 200°, 6 wheel 900°
    std::int8_t shift = 0;         // +1 up, -1 down
    std::uint8_t mail_length = 0;
    std::int16_t steer = 0;        // -4096..4096, positive to the left
    std::uint8_t zero6 = 0;
    std::uint8_t special = 0;      // nitrous held
    std::uint16_t accel = 0;       // 0..4096 when analog, else 0 or 1
    std::uint16_t brake = 0;
    std::uint16_t reverse = 0;
    std::uint16_t side_brake = 0;
    std::array<std::uint8_t, 6> mail{};
    std::array<std::uint8_t, 10> zero22{};

    bool operator==(const PadFrame&) const = default;

    static constexpr std::size_t kBytes = 32;
    // The frame held in 32 bytes, 16-bit fields little-endian.
    static PadFrame from_bytes(const std::uint8_t* bytes);
    void to_bytes(std::uint8_t* out) const;
};

static_assert(sizeof(PadFrame) == 32 && std::is_trivially_copyable_v<PadFrame>);
static_assert(offsetof(PadFrame, analog) == 0);
static_assert(offsetof(PadFrame, steer_source) == 1);
static_assert(offsetof(PadFrame, shift) == 2);
static_assert(offsetof(PadFrame, mail_length) == 3);
static_assert(offsetof(PadFrame, steer) == 4);
static_assert(offsetof(PadFrame, zero6) == 6);
static_assert(offsetof(PadFrame, special) == 7);
static_assert(offsetof(PadFrame, accel) == 8);
static_assert(offsetof(PadFrame, brake) == 10);
static_assert(offsetof(PadFrame, reverse) == 12);
static_assert(offsetof(PadFrame, side_brake) == 14);
static_assert(offsetof(PadFrame, mail) == 16);
static_assert(offsetof(PadFrame, zero22) == 22);

// A car's mailbox, laid out as the frame's mail area: a pit answer (bytes 0-3) and a B-Vex
// command (bytes 4-5), each empty when its first byte is 0.
struct PadMail {
    std::uint8_t pit_kind = 0;    // 0 none, 1 the pit menu's answer, 2 leave the pit now
    std::uint8_t front_tyres = 0; // with kind 1; 0xFF none
    std::uint8_t rear_tyres = 0;
    std::uint8_t stay = 0;        // with kind 1: non-zero stays in the box until a kind 2
    std::uint8_t command = 0;     // 0 none, 4 pace, 5 overtaking, 6 pit request, 10 driver switch
    std::uint8_t command_arg = 0;

    bool operator==(const PadMail&) const = default;
};

static_assert(sizeof(PadMail) == 6);
static_assert(offsetof(PadMail, pit_kind) == 0);
static_assert(offsetof(PadMail, stay) == 3);
static_assert(offsetof(PadMail, command) == 4);
static_assert(offsetof(PadMail, command_arg) == 5);

// Moves the mailbox into the frame and empties it: the pit answer always, the command only
// for `control` 0 or 1 (unsigned, so a negative control keeps it). With `write` the frame's
// mail becomes the six bytes taken (four for any other control) and `mail_length` their
// count, zeros where nothing was posted; without it the frame is left as it was.
void post_mail(PadFrame& frame, PadMail& mail, std::int8_t control, bool write);

// The car's steering percentage (a signed byte: the low byte of the quotient) and the
// clearing of its full-throttle flag while the accelerator is not fully down.
void pad_hud(torv::sim::exact::Car& car, const PadFrame& frame);

} // namespace kelv::sim::rules
