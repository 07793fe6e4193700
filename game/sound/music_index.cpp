/*
 * Turns a music index into groups of records, and marker blocks into lists of marks, checking
 * tables and lists against the file's size before reading them. MusicIndex::parse walks the group
 * table and then each group's records, whose texts draw on one shared budget and whose marker
 * blocks draw on one shared mark limit. parse_markers reaches the same block reader for a file
 * that holds a single block.
 */
#include "game/sound/music_index.h"

#include "engine/base/bytes.h"
#include "game/sound/format_checks.h"

#include <array>

namespace kelv::sound {

namespace {

using torv::ByteView;
using torv::FormatError;

// A name's position is its group number, so entries cannot be reordered. Names are matched
// exactly, spelling included.
constexpr std::array<const char*, kStreamGroups> kStreamGroupNames{
    "start",           "goal",           "racing",          "default_quick",  "result",
    "torophy_champ",   "torophy_solo",   "get_car",         "replay_theater", "license_start",
    "license_gold",    "license_goal",   "license_silver",  "license_bronze", "license_failed",
    "license_torophy", "autodemo",       "champ_start",     "champ_goal",     "timeattack_start",
    "timeattack_goal", "coffee_start",   "coffee_goal",     "etc_start",      "etc_goal",
    "last_start",      "last_goal"};

// Records sharing one marker block could otherwise multiply its lists many times over.
constexpr std::uint64_t kMaxMarks = 16u << 20;

} // namespace

MusicIndex MusicIndex::parse(std::span<const std::uint8_t> bytes) {
    const ByteView view(bytes);
    if (bytes.size() < 20 || (!torv::has_magic(bytes, "MADS") && !torv::has_magic(bytes, "MSEQ")))
        throw FormatError("music index: wrong magic");
    MusicIndex index;
    index.version = view.u32(4);
    if (index.version != 1 && index.version != 2)
        throw FormatError("music index: unknown version " + std::to_string(index.version));
    const std::uint64_t record_size = index.version == 1 ? 20 : 24;
    const std::uint64_t group_count = view.u32(12);
    // The count is 32 bits wide and held in 64, so the product cannot overflow. Checking before
    // the resize means a count beyond the file's size throws before memory is taken for it.
    need(view, 20, group_count * 8, "music index");
    index.groups.resize(static_cast<std::size_t>(group_count));
    // Records that do not overlap cannot outnumber what the file holds.
    const std::uint64_t most_records = bytes.size() / record_size;
    std::uint64_t records = 0;
    torv::TextBudget text(kMaxTextBytes, "music index: too much text");
    const bool mads = torv::has_magic(bytes, "MADS");
    std::uint64_t marks = 0;
    for (std::uint64_t k = 0; k < group_count; ++k) {
        const std::uint64_t offset = view.u32(20 + 8 * k);
        const std::uint64_t count = view.u32(24 + 8 * k);
        need(view, offset, count * record_size, "music index");
        // Groups may name the same range, and each would pass the check above alone, so the total
        // is limited too. A version 1 file of 2000 bytes allows 100 records: two groups sharing
        // the same 60 fail at the second.
        records += count;
        if (records > most_records) throw FormatError("music index: too many records");
        auto& group = index.groups[static_cast<std::size_t>(k)];
        group.reserve(static_cast<std::size_t>(count));
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint64_t at = offset + i * record_size;
            MusicRecord record;
            record.name = text_at(view, view.u32(at), text);
            record.text2 = text_at(view, view.u32(at + 4), text);
            record.text3 = text_at(view, view.u32(at + 8), text);
            record.text4 = text_at(view, view.u32(at + 12), text);
            if (index.version == 2) {
                record.text5 = text_at(view, view.u32(at + 16), text);
                record.number = view.u32(at + 20);
            } else {
                record.number = view.u32(at + 16);
                if (mads && record.number != 0) {
                    // The block's own offset is also the base of its list positions. A block that
                    // throws costs this record its markers but not the whole index, and the number
                    // is kept.
                    try {
                        record.markers = read_markers(bytes, record.number, record.number, kMaxMarks - marks);
                    } catch (const FormatError&) {
                        record.markers = MadsMarkers{};
                    }
                    // A failed block has empty lists and adds nothing, so the total stays within
                    // kMaxMarks and the subtraction above cannot wrap.
                    for (const auto& list : record.markers.lists) marks += list.size();
                }
            }
            group.push_back(std::move(record));
        }
    }
    return index;
}

std::size_t MusicIndex::records() const {
    std::size_t n = 0;
    for (const auto& group : groups) n += group.size();
    return n;
}

int stream_group(std::string_view name) {
    for (std::size_t i = 0; i < kStreamGroupNames.size(); ++i)
        if (name == kStreamGroupNames[i]) return static_cast<int>(i);
    return -1;
}

std::optional<std::string> stream_group_name(std::size_t number) {
    if (number >= kStreamGroupNames.size()) return std::nullopt;
    return std::string(kStreamGroupNames[number]);
}

MadsMarkers read_markers(std::span<const std::uint8_t> bytes, std::uint64_t block, std::uint64_t base,
                         std::uint64_t max_marks) {
    const ByteView view(bytes);
    // Three 4-byte fields, 32 counts and 32 positions: 12 + 128 + 128 = 268.
    need(view, block, 268, "markers");
    MadsMarkers markers;
    markers.rate = view.u32(block + 4);
    markers.loop_length = view.u32(block + 8);
    for (std::uint64_t i = 0; i < 32; ++i) {
        const std::uint64_t count = view.u32(block + 12 + 4 * i);
        // An empty list's position is not looked at, so it may hold any value.
        if (count == 0) continue;
        const std::uint64_t at = base + view.u32(block + 140 + 4 * i);
        need(view, at, count * 4, "markers");
        // The limit shrinks with each list, so it bounds all the lists together even when they
        // share the same bytes. It is tested before the reserve.
        if (count > max_marks) throw FormatError("markers: too many marks");
        max_marks -= count;
        auto& list = markers.lists[i];
        list.reserve(count);
        for (std::uint64_t k = 0; k < count; ++k) list.push_back(view.u32(at + 4 * k));
    }
    return markers;
}

MadsMarkers parse_markers(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 4 || !torv::has_magic(bytes, "BMRK")) throw FormatError("BMRK: wrong magic");
    // The block starts after the magic, but positions count from the file's start, hence base 0:
    // the first byte after the block is position 4 + 268 = 272.
    return read_markers(bytes, 4, 0);
}

} // namespace kelv::sound
