#pragma once

// One car's driver controls for one simulation step, in the console game's own units. Its
// recorded form is exactly these 32 bytes in this order (16-bit fields little-endian), so the
// in-memory record keeps the same layout; replays and the race screens hand it on as bytes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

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

    // A frame from its recorded 32 bytes, copied as they are.
    static PadFrame from_bytes(const std::uint8_t* bytes);
};

static_assert(sizeof(PadFrame) == 32);
static_assert(offsetof(PadFrame, analog) == 0);
static_assert(offsetof(PadFrame, steer_source) == 1);
static_assert(offsetof(PadFrame, shift) == 2);
static_assert(offsetof(PadFrame, mail_length) == 3);
static_assert(offsetof(PadFrame, steer) == 4);
static_assert(offsetof(PadFrame, special) == 7);
static_assert(offsetof(PadFrame, accel) == 8);
static_assert(offsetof(PadFrame, brake) == 10);
static_assert(offsetof(PadFrame, reverse) == 12);
static_assert(offsetof(PadFrame, side_brake) == 14);
static_assert(offsetof(PadFrame, mail) == 16);
static_assert(offsetof(PadFrame, zero22) == 22);

inline PadFrame PadFrame::from_bytes(const std::uint8_t* bytes) {
    PadFrame f;
    std::memcpy(&f, bytes, sizeof f);
    return f;
}

} // namespace kelv::sim::rules
