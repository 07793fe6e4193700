#pragma once

// The third game's demonstration replays (VX2K version 3): one car driven by a recorded pad.
// `parse` reads the file into the recorded car's settings and one pad frame a race step;
// `demo_record` turns a demonstration into a race record that plays through the exact race.
//
// File: u32 body offset (at least 16), u32 body length, the body complemented byte by byte.
// Body: 4 "VX2K", 10 u16 version 3, 120 u32 header value, 1296 the car record (464 bytes),
// 1768 eight condition words, 1800 value a, 1804 grid slot, 1808 pedal style, 1809 spec
// option, 1810 wheel type (signed), 1811/1812 entry flags, 6428 recorder mode 0, 6432 frame
// count N, 6436 stream length L from 6432, 6440 the bit stream (gamma-coded change sets).
//
// Errors: `parse` and `demo_record` throw nothing for bad input; they return nothing and set
// `error` (when given) to "too small", "bad envelope", "not a version-3 VX2K replay",
// "recorder mode is not a single input stream", "bad stream length", "too many frames"
// (N above kMaxDemoFrames + 1, before anything is allocated), "the demo's car record or its
// event record is short".
//
// Threads: a plain value; free functions over the caller's values.

#include "engine/input/control_inputs.h"
#include "engine/sim/exact/race_inputs.h"
#include "engine/third_game_exact/pad_frame.h"
#include "engine/third_game_exact/race_record.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace torv::data {
class CarDatabase;
struct Event;
} // namespace torv::data

namespace torv::race {

// The most frames a replay or its record holds.
inline constexpr std::uint32_t kMaxDemoFrames = 1048576;

// One recorded pad frame in its console layout: 0 steer, 2 accel, 4 brake, 6 shift, 7 kind,
// 8 flags, 10 the unused word, 12 reverse, 14 handbrake.
struct DemoFrame {
    std::array<std::uint8_t, 16> bytes{};

    std::uint8_t flags() const { return bytes[8]; }
    std::uint8_t kind() const { return bytes[7]; }
    std::int8_t shift() const { return static_cast<std::int8_t>(bytes[6]); }
    std::int16_t steer() const { return word(0); }
    std::int16_t unused() const { return word(10); }
    std::int16_t accel() const { return word(2); }
    std::int16_t brake() const { return word(4); }
    std::int16_t reverse() const { return word(12); }
    std::int16_t handbrake() const { return word(14); }

    bool operator==(const DemoFrame&) const = default;

private:
    std::int16_t word(int at) const {
        return static_cast<std::int16_t>(bytes[at] | (bytes[at + 1] << 8));
    }
};

struct DemoReplay {
    std::uint32_t header_value = 0;
    bool alt_pedals = false;
    std::vector<std::uint8_t> car_record;
    std::array<std::uint32_t, 8> condition{};
    std::uint32_t value_a = 0;
    std::uint32_t grid_slot = 0;
    std::uint8_t pedal_style = 0;
    std::uint8_t spec_option = 0;
    std::int8_t wheel_type = 0;
    bool entry_flag_a = false;
    bool entry_flag_b = false;
    std::vector<DemoFrame> frames; // N - 1 frames, one a race step

    static std::optional<DemoReplay> parse(std::span<const std::uint8_t> bytes, std::string* error = nullptr);

    // Step i's frame; all zero past the last frame.
    sim::exact::ThirdPadFrame pad_frame(std::size_t i) const;
    // The console's 16 raw pad bytes of step i; zero past the last frame.
    void pad_bytes(std::size_t i, std::span<std::uint8_t, 16> out) const;
    sim::ControlInputs inputs(std::size_t i) const;
};

// 2 (a licence test) for a label beginning with 'L', else 1.
sim::exact::Conductor demo_conductor(const std::string& label);
// An event record under 452 bytes counts as unconfigured (configuration byte 0 is 0).
std::int32_t demo_start_type(const data::Event& event, sim::exact::Conductor conductor);
// The demonstration as a race record: one player's car, a countdown change at frame 0 and
// one pad frame a step, `extra_frames` zero frames after the recorded ones (kept so that the
// record holds at most kMaxDemoFrames frames).
std::optional<sim::exact::RaceRecord> demo_record(const DemoReplay& replay, const data::Event& event,
                                                  const data::CarDatabase& database, std::uint64_t fingerprint,
                                                  std::uint32_t extra_frames, std::string* error = nullptr);

} // namespace torv::race
