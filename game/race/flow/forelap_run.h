#pragma once

// The Forelap edition's recorded runs, under "replay/JP/<name>/<name>" in the disc's volume:
// the 64-byte "Serialize" container header (layout version 4, the body's CRC-32 as its check
// word) before a body stored with every bit inverted. Once inverted the body holds:
//
//   4 "VX2K", 12 the name (64 bytes, NUL-padded), 76 the race block (16 bytes), 92 a 64-bit
//   word, 104 the event key, 112 the course key, 120 and 124 two words, 1296 the entry count
//   (at most 8), 1304 the 496-byte entries, 5276 the recorder count, 5280 the recorders: with
//   a count of 0 one control stream, else each recorder a 4,232-byte state (skipped) before
//   its stream, the next one after the stream's size rounded up to 4.
//
// The streams are the full edition's coding in its Forelap form (StreamForm::forelap): no
// mail, bytes 6 and 7 one member, no final record. The delta-code bases come from the Forelap
// program at 0x5031D8.
//
// Bad input gives nothing and one of the reasons "too small", "bad Serialize header", "the
// body is not its key's", "not a race header (VX2K)", "bad entry count", "a recorder past the
// body's end", "bad control stream"; never a partial run. Pure; any thread.

#include "game/race/flow/control_stream.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kelv::sim {
struct Program;
}

namespace kelv::replay::forelap {

inline constexpr std::size_t kNameAt = 12;
inline constexpr std::size_t kNameBytes = 64;
inline constexpr std::size_t kRaceAt = 76;
inline constexpr std::size_t kEntryCountAt = 1296;
inline constexpr std::size_t kEntriesAt = 1304;
inline constexpr std::size_t kEntryBytes = 496;
inline constexpr std::size_t kBlockBytes = 320;
inline constexpr std::size_t kMaxEntries = 8;
inline constexpr std::size_t kRecorderCountAt = 5276;
inline constexpr std::size_t kRecordersAt = 5280;
inline constexpr std::size_t kRecorderState = 4232;
inline constexpr std::uint32_t kDeltaBasesAt = 0x5031D8;

struct Entry {
    std::array<std::uint8_t, kBlockBytes> block{}; // the car and its parts; the car code first
    std::array<std::uint8_t, 32> settings{};
    std::uint32_t word_a = 0;
    std::uint32_t word_b = 0;
    std::uint8_t byte_a = 0, byte_b = 0, byte_c = 0, byte_d = 0, byte_e = 0;

    // The 64-bit word at that offset of the block (0 to 312); torv::FormatError "read past
    // end of buffer" at any other.
    std::uint64_t code(std::uint64_t offset) const;
};

struct Run {
    std::string name;
    std::uint64_t event_key = 0;
    std::uint64_t course_key = 0;
    std::uint32_t run_word = 0;
    std::uint32_t second_word = 0;
    std::array<std::uint8_t, 16> race{};
    std::uint64_t race_tail = 0;
    std::vector<Entry> entries;
    std::vector<ControlStream> recorders; // recorder states always empty

    static std::optional<Run> parse(std::span<const std::uint8_t> bytes, const std::array<std::int32_t, 8>& bases,
                                    std::string* why = nullptr);
};

// The eight class bases, as the program's eight signed words at kDeltaBasesAt.
std::array<std::int32_t, 8> delta_bases(const sim::Program& program);

// "replay/JP/" + name + "/" + name.
std::string run_path(const std::string& name);

} // namespace kelv::replay::forelap
