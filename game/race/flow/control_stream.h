#pragma once

// The console game's pad-record streams: one record per step of one pad, coded as the
// changes from the record before with count codes and delta codes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kelv::replay {

struct PadRecord {
    std::uint8_t button_a = 0;
    std::uint8_t button_b = 0;
    std::int8_t button_signed = 0;
    std::uint8_t mail_length = 0;
    std::int16_t steering = 0; // 4,096 = full lock
    std::uint8_t unused = 0;
    std::uint8_t button_c = 0;
    std::int16_t throttle = 0;
    std::int16_t brake = 0;
    std::int16_t analog_4 = 0;
    std::int16_t analog_5 = 0;
    std::array<std::uint8_t, 16> mail{};

    bool operator==(const PadRecord&) const = default;
};

struct ControlStream {
    std::uint32_t count = 0;
    std::vector<std::uint8_t> recorder_state;
    std::vector<PadRecord> pads;
    std::optional<PadRecord> final;
};

inline constexpr std::uint32_t kMaxStreamRecords = 0x100000;

// The record's 32 bytes in the console's layout (little-endian, byte 6 the unused one).
std::array<std::uint8_t, 32> pad_bytes(const PadRecord& record);
// The writer's delta-code class bases.
inline constexpr std::array<std::int32_t, 8> kDeltaBases = {0, 2, 10, 42, 170, 682, 2730, 10922};

// The coded stream: count, size, the bit string and zero padding to a multiple of 4.
std::vector<std::uint8_t> encode_stream(std::span<const PadRecord> pads, const std::optional<PadRecord>& final);

// The two editions' streams. The Forelap edition's flag 0x001 codes bytes 6 and 7 as one
// signed 16-bit member, it has no mail flag, and a stream of n records gives n - 1 pad
// records and no final record.
enum class StreamForm { full, forelap };

// One stream from the front of the bytes with the reader's delta bases (the recorder state
// is left empty); nothing for a span shorter than 8 bytes, a size below 8 or beyond the
// span, or a count above kMaxStreamRecords. `consumed` receives the size rounded up to 4.
std::optional<ControlStream> read_stream(std::span<const std::uint8_t> bytes, const std::array<std::int32_t, 8>& bases,
                                         std::uint64_t* consumed = nullptr, StreamForm form = StreamForm::full);

// The bits of the count code for a value, as a text of '0' and '1' (for checks).
std::vector<bool> count_code_bits(std::uint64_t value);

} // namespace kelv::replay
