/*
 * Turns the bytes of an index into one flat list, walking the group table at byte 20 and, for each
 * group, the 20-byte records it points to. Offsets count from the start of the data and are
 * checked before use. One text budget runs down across all groups, and any failure throws, so a
 * partial list never comes out.
 */
#include "engine/third_game_menus/music_index.h"

#include "engine/base/bytes.h"

#include <algorithm>
#include <cstring>

namespace torv::sound {

namespace {

// A text runs to its first zero byte or the end of the file; `left` is the text the index may
// still hold, and no more than one byte past it is read.
std::string text_at(ByteView v, std::uint64_t offset, std::uint64_t& left) {
    // An offset equal to the size is refused too, so even an empty text needs a byte of its own.
    if (offset >= v.size()) throw FormatError("MSEQ: string offset out of range");
    // The extra byte makes an overlong text show: with 3 left, a text of 5 comes back as 4 bytes
    // and is refused.
    std::string text = v.text(offset, std::min<std::uint64_t>(left + 1, v.size() - offset));
    if (text.size() > left) throw FormatError("MSEQ: too much text");
    left -= text.size();
    return text;
}

} // namespace

std::vector<MusicEntry> parse_music_index(std::span<const std::uint8_t> bytes) {
    ByteView v(bytes);
    const std::uint64_t size = bytes.size();
    if (size < 20 || std::memcmp(bytes.data(), "MSEQ", 4) != 0) throw FormatError("not an MSEQ index");
    const std::uint64_t groups = v.u32(12);
    // Two groups need at least 20 + 16 = 36 bytes.
    if (groups > kMusicIndexMaxGroups || 20 + 8 * groups > size) throw FormatError("MSEQ: bad group count");
    std::vector<MusicEntry> entries;
    std::uint64_t text_left = kMusicIndexMaxText;
    for (std::uint64_t g = 0; g < groups; ++g) {
        const std::uint64_t offset = v.u32(20 + 8 * g);
        const std::uint64_t count = v.u32(24 + 8 * g);
        // In 64 bits the sum cannot wrap, whatever 32-bit offset the file gives.
        if (count > kMusicIndexMaxRecords || offset + 20 * count > size) throw FormatError("MSEQ: bad record range");
        if (entries.size() + count > kMusicIndexMaxEntries) throw FormatError("MSEQ: too many entries");
        for (std::uint64_t k = 0; k < count; ++k) {
            const std::uint64_t at = offset + 20 * k;
            MusicEntry e;
            e.name = text_at(bytes, v.u32(at), text_left);
            e.text2 = text_at(bytes, v.u32(at + 4), text_left);
            e.recording = text_at(bytes, v.u32(at + 8), text_left);
            e.text4 = text_at(bytes, v.u32(at + 12), text_left);
            e.number = v.u32(at + 16);
            e.group = static_cast<std::uint32_t>(g);
            entries.push_back(std::move(e));
        }
    }
    return entries;
}

} // namespace torv::sound
