#include "engine/audio/bgm_index.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string_view>

namespace torv {
namespace {

constexpr std::size_t kRecordBytes = 20;
constexpr std::size_t kFirstRecord = 8;
constexpr std::size_t kLongestText = 255;

// The zero-terminated text at offset: none unless the offset and its terminator lie inside
// the bytes and the text is at most 255 characters.
std::optional<std::string> terminated_text(std::span<const std::uint8_t> bytes, std::uint32_t offset) {
    if (offset >= bytes.size()) return std::nullopt;
    const auto begin = bytes.begin() + offset;
    const auto end = std::find(begin, bytes.end(), std::uint8_t{0});
    if (end == bytes.end() || static_cast<std::size_t>(end - begin) > kLongestText) return std::nullopt;
    return std::string(begin, end);
}

// The text at offset up to a zero byte, the end or 256 characters; empty outside the bytes.
std::string loose_text(std::span<const std::uint8_t> bytes, std::uint32_t offset) {
    if (offset >= bytes.size()) return {};
    const auto begin = bytes.begin() + offset;
    const auto limit = begin + static_cast<std::ptrdiff_t>(std::min<std::size_t>(bytes.size() - offset, kLongestText + 1));
    return std::string(begin, std::find(begin, limit, std::uint8_t{0}));
}

} // namespace

std::vector<BgmTrack> parse_bgm_index(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 4 || std::string_view(reinterpret_cast<const char*>(bytes.data()), 4) != "MADS")
        throw FormatError("not a MADS index");
    std::vector<BgmTrack> tracks;
    const ByteView view(bytes);
    std::set<std::string> seen;
    std::size_t i = kFirstRecord;
    while (i + kRecordBytes <= bytes.size()) {
        const std::optional<std::string> file = terminated_text(bytes, view.u32(i + 4));
        const std::optional<std::string> name = terminated_text(bytes, view.u32(i));
        const bool valid = file && file->ends_with(".ads") && name && file->starts_with(*name);
        if (!valid) {
            i += 4;
            continue;
        }
        if (seen.insert(*name).second)
            tracks.push_back({*name, *file, loose_text(bytes, view.u32(i + 8)), loose_text(bytes, view.u32(i + 12))});
        i += kRecordBytes;
    }
    return tracks;
}

} // namespace torv
