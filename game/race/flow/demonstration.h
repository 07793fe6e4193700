#pragma once

// The console game's race recordings: a 64-byte "Serialize" container header (layout
// version 4, the check word) before an enciphered body holding the 6,820-byte "VX4M" race
// header with up to eight 552-byte entries, the recorder count and the recorders, each an
// optional 5,364-byte recorder state before a control stream.
//
// The body's cipher runs a console-float state over two tables of the game program (256
// words at 0x655888, 256 bytes at 0x655888 + 0x408) under a fixed top-byte pattern. The
// pattern is found once per set of tables: the first recording parsed with them is tried
// under the 256 candidates and the check word decides. Until then `encode` gives no bytes.
//
// Threads: the learned patterns sit behind one mutex; everything else is independent calls.

#include "game/race/flow/control_stream.h"
#include "game/sim/record/equipment.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kelv::sim {
struct Program;
}

namespace kelv::replay {

inline constexpr std::size_t kContainerHeader = 64;
inline constexpr std::size_t kRaceHeader = 6820;
inline constexpr std::size_t kRecordersAt = 6824;
inline constexpr std::size_t kRecorderState = 5364;
inline constexpr std::size_t kEntryBytes = 552;
inline constexpr std::size_t kEntriesAt = 2400;
inline constexpr std::size_t kMaxEntries = 8;
inline constexpr std::size_t kEventRowAt = 328;
inline constexpr std::size_t kEventRowBytes = 2064;
inline constexpr std::size_t kRaceAt = 80;
inline constexpr std::uint32_t kVersion = 0x00040000;
inline constexpr std::uint32_t kCipherWords = 0x655888;
inline constexpr std::uint32_t kCipherBytes = 0x655888 + 0x408;
inline constexpr std::uint32_t kDeltaBasesAt = 0x620218;

// The "Serialize" container of both editions: the body that its 64-byte header places (a
// header size above 15 and within the file, the body after it) and the header's check word.
// A layout version other than 4 fails with `version_error`.
struct SerializeBody {
    std::span<const std::uint8_t> body;
    std::uint32_t check = 0;
};
std::optional<SerializeBody> serialize_body(std::span<const std::uint8_t> bytes, std::string* why,
                                            const char* version_error);

// A view into a stream's recorder state, valid while the stream lives.
struct RecorderState {
    std::uint8_t first_mark = 0;
    std::uint8_t second_mark = 0;
    std::uint32_t first_word = 0;
    std::uint32_t second_word = 0;
    std::span<const std::uint8_t> car;   // 4,256 bytes at 84: the first car's work area
    std::span<const std::uint8_t> extra; // 1,024 bytes at 4,340
};

// Nothing when the stream holds fewer than 5,364 state bytes.
std::optional<RecorderState> recorder_state(const ControlStream& stream);

struct DemoEntry {
    sim::Equipment equipment; // the file holds its first 376 bytes
    std::array<std::uint8_t, 32> block{};
    std::uint32_t lead_word = 0;
    std::int32_t grid = 0;
    std::uint8_t computer = 0;
    std::uint8_t tail_byte = 0;
    std::array<std::uint8_t, 3> aids{};
    std::uint8_t kind_byte = 0;
};

struct Demonstration {
    std::uint32_t key = 0;
    std::uint32_t version = 0;
    std::uint32_t mode = 0;
    std::string kind;
    std::vector<std::uint8_t> header; // the race header as read; writing starts from it
    std::array<std::uint8_t, 96> race{};
    std::uint64_t event_key = 0;
    std::uint64_t course_key = 0;
    std::int32_t run_ms = 0;
    std::int32_t best_lap_ms = -1;
    std::vector<DemoEntry> entries;
    std::uint32_t tail_word = 0;
    // The recorder count word as read (0: one stream without a recorder state).
    std::uint32_t controls = 0;
    std::vector<ControlStream> recorders;

    // Nothing for bad input, with one of the reasons "too small", "bad Serialize header",
    // "not the Serialize layout of version 4", "the cipher's tables need the mapped program",
    // "the body does not decipher to its key", "not a race header (VX4M)", "bad entry count",
    // "a recorder past the body's end", "bad control stream" in `why` when given.
    static std::optional<Demonstration> parse(std::span<const std::uint8_t> bytes, const sim::Program& program,
                                              std::string* why = nullptr);
    // The container, or no bytes without a mapped program or before the cipher's pattern is
    // known for its tables.
    std::vector<std::uint8_t> encode(const sim::Program& program) const;
};

// The two cipher tables as the program holds them.
struct CipherTables {
    std::array<std::uint32_t, 256> words{};
    std::array<std::uint8_t, 256> bytes{};
    bool operator==(const CipherTables&) const = default;
};

// The tables of a mapped program (one whose release has its tables), else nothing.
std::optional<CipherTables> cipher_tables(const sim::Program& program);
// The top-byte pattern learned for these tables, or nothing yet.
std::optional<std::uint8_t> cipher_pattern(const CipherTables& tables);

// The check word of a plain body: its first byte over the low 24 bits of its CRC-32; 0 when empty.
std::uint32_t check_word(std::span<const std::uint8_t> plain);
// The cipher under a given pattern: the enciphered bytes, with `key` set to the check word.
std::vector<std::uint8_t> encipher_body(std::span<const std::uint8_t> plain, std::uint32_t& key,
                                        const CipherTables& tables, std::uint8_t pattern);
// The plain bytes, or nothing when they do not match the key.
std::optional<std::vector<std::uint8_t>> decipher_body(std::span<const std::uint8_t> body, std::uint32_t key,
                                                       const CipherTables& tables, std::uint8_t pattern);
// The same with the program's tables and learned pattern: no bytes (key 0) without them.
std::vector<std::uint8_t> encipher_body(std::span<const std::uint8_t> plain, std::uint32_t& key,
                                        const sim::Program& program);
// Tries the 256 patterns while none is learned for the program's tables, and learns the one
// that deciphers the body to its key.
std::optional<std::vector<std::uint8_t>> decipher_body(std::span<const std::uint8_t> body, std::uint32_t key,
                                                       const sim::Program& program);

// Where the licence demonstrations lie in the disc's volume: "replay/license/" and the name.
std::string demonstration_path(const std::string& name);

} // namespace kelv::replay
