#pragma once

// Demonstration replay files (VX2K version 3) for tests: a bit writer of the input stream
// (gamma codes, change sets), an encoder of whole frame lists that uses the steering
// prediction and runs of unchanged frames, and the file around a stream with every header
// field settable, so that a test can break any one of them.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelv::test {

// Channels 0..8: flags, kind, shift, steer, unused word, accel, brake, reverse, handbrake.
using DemoChannels = std::array<std::int32_t, 9>;

class Vx2kBits {
public:
    void bit(std::uint32_t b);
    void bits(int n, std::uint32_t value); // most significant first
    void gamma(std::uint32_t value);       // value at least 1
    // One change set: the mask, then for each channel in the mask (0..8) its signed delta
    // (|delta| at most 43,689), then the run length.
    void change_set(std::uint32_t mask, const DemoChannels& deltas, std::uint32_t run);
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    std::size_t bit_count() const { return count_; }

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t count_ = 0;
};

// The bit stream that decodes to `frames` (one a race step).
Vx2kBits encode_demo_frames(const std::vector<DemoChannels>& frames);

struct Vx2kDemo {
    std::vector<std::uint8_t> stream;           // the bit stream's bytes
    std::optional<std::uint32_t> frame_count;   // default: frames + 1
    std::optional<std::uint32_t> stream_length; // default: 8 + stream bytes
    std::optional<std::size_t> body_size;       // default: the least that holds the stream
    std::uint32_t frames = 0;                   // the frame count's default
    std::uint32_t body_offset = 16;
    std::optional<std::uint32_t> body_length;   // default: the body's size
    bool complement = true;
    std::string magic = "VX2K";
    std::uint16_t version = 3;
    std::uint32_t recorder_mode = 0;
    std::uint32_t header_value = 0;
    std::vector<std::uint8_t> car_record = std::vector<std::uint8_t>(464);
    std::array<std::uint32_t, 8> condition{};
    std::uint32_t value_a = 0;
    std::uint32_t grid_slot = 0;
    std::uint8_t pedal_style = 0;
    std::uint8_t spec_option = 0;
    std::int8_t wheel_type = 0;
    std::uint8_t entry_flag_a = 0;
    std::uint8_t entry_flag_b = 0;
};

// The whole file: a 16-byte envelope, then the body.
std::vector<std::uint8_t> vx2k_file(const Vx2kDemo& demo);
// A valid file of the frames.
std::vector<std::uint8_t> vx2k_file(const std::vector<DemoChannels>& frames);

} // namespace kelv::test
