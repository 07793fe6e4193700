#pragma once

// The information record of a saved photo or film (the folder's "thumbnail" before it is
// scrambled): 232 bytes, little-endian, texts plain bytes zero-padded:
//
//   0 u64 car code   8 u64 course code   16 title (64, at most 63 written)
//   80 course label (64, at most 63 written)   144 car name (72, at most 71 written)
//   216 picture flag   217 0xFF   220 portrait 1 or 0   218, 219, 221..231 zero
//
// Threads: independent calls.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kelv::save {

struct PhotoInfo {
    static constexpr std::size_t kBytes = 232;

    std::uint64_t car_code = 0;
    std::uint64_t course_code = 0;
    std::string title;
    std::string course_label;
    std::string car_name;
    // The picture is taller than wide.
    bool portrait = false;
    // Handed over with the picture and kept unread.
    std::uint8_t picture_flag = 0;

    std::vector<std::uint8_t> encode() const;
    // From the first 232 bytes; none for fewer. A text without a zero byte is taken whole.
    static std::optional<PhotoInfo> decode(std::span<const std::uint8_t> bytes);

    bool operator==(const PhotoInfo&) const = default;
};

} // namespace kelv::save
