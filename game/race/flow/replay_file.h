#pragma once

// The program's own record of a finished race run: the race's texts, the cars, every car's
// presented state at every step and tagged sections, as one "KELVRPL1" file with a zlib body.

#include "game/sim/state/simulation.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace kelv::race {

// Four ASCII letters as a little-endian word, so they appear in the file in reading order.
constexpr std::uint32_t replay_tag(const char (&t)[5]) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(t[0])) |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(t[1])) << 8 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(t[2])) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(t[3])) << 24;
}

struct ReplayFile {
    struct Entry {
        std::string car;
        std::uint32_t paint = 0;
    };
    struct Section {
        std::uint32_t tag = 0;
        std::vector<std::uint8_t> bytes;
    };

    static constexpr std::uint32_t kRecording = replay_tag("RPLD");
    static constexpr std::size_t kFrameBytes = 242;
    static constexpr std::size_t kMaxCars = 64;
    static constexpr std::size_t kMaxText = 4096;
    static constexpr std::uint32_t kMaxBody = 0x40000000;
    static constexpr std::size_t kPictureWords = 64 * 64;

    std::string course;
    std::string sequence;
    std::string event;
    std::uint32_t laps = 0;
    std::vector<Entry> entries;
    std::vector<std::vector<CarState>> steps;
    std::string title;
    std::string mode;
    std::int32_t test_number = -1;
    std::uint32_t run_ms = 0;
    bool bvex = false;
    std::vector<std::uint32_t> picture;
    std::vector<Section> sections;

    // The whole file: header and compressed body.
    std::vector<std::uint8_t> encode() const;
    // The uncompressed body that encode() compresses.
    std::vector<std::uint8_t> encode_body() const;
    // The same with `frames` in place of `steps` (a race's frames, not copied).
    std::vector<std::uint8_t> encode(std::span<const std::vector<CarState>> frames) const;
    std::vector<std::uint8_t> encode_body(std::span<const std::vector<CarState>> frames) const;
    // A new file from the bytes, or FormatError.
    static ReplayFile decode(std::span<const std::uint8_t> bytes);
};

// At least 16 bytes beginning "KELVRPL1".
bool is_replay_file(std::span<const std::uint8_t> bytes);

// The file name for a run on the course at the local time: the course code with every byte
// other than a letter, digit, '_' or '-' made '_' ("replay" when empty), a dash, the time as
// "%Y%m%d-%H%M%S" and ".kelvrep".
std::string replay_file_name(const std::string& course, const std::tm& local_time);

// Writes the encoded replay: to `path` when it is not empty, else into "replays" under
// `save_dir` (created when missing) under replay_file_name at the present local time. The
// bytes go to a temporary file renamed over the target. Logs the outcome; the path written,
// or empty on failure.
std::string write_replay(const ReplayFile& replay, const std::string& save_dir, const std::string& path = {});

} // namespace kelv::race
