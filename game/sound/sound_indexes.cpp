/*
 * Parses two small binary files into plain structs and answers lookups on them. Both parsers check
 * size and magic first, then read the counts in 64 bits and prove that the data fits before they
 * reserve and copy. An unknown key gives null, no value or the neutral level 1.0.
 */
#include "game/sound/sound_indexes.h"

#include "engine/base/bytes.h"
#include "game/sound/format_checks.h"

namespace kelv::sound {

using torv::FormatError;

EffectIndex EffectIndex::parse(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 16 || !torv::has_magic(bytes, "VXSE")) throw FormatError("VXSE: wrong magic");
    const torv::ByteView view(bytes);
    // Held in 64 bits, so count * 8 cannot wrap even for a count of 0xFFFFFFFF.
    const std::uint64_t count = view.u32(12);
    need(view, 16, count * 8, "VXSE");
    EffectIndex index;
    index.entries.reserve(static_cast<std::size_t>(count));
    // One budget serves the whole loop, because many entries may point at the same long text and a
    // small file could otherwise grow into huge copies.
    torv::TextBudget text(kMaxTextBytes, "VXSE: too much text");
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t at = 16 + 8 * i;
        EffectEntry entry;
        entry.name = text_at(view, view.u32(at), text);
        // The file stores second before first: entry 2 starts at 32, so second is byte 36 and
        // first is byte 37.
        entry.second = view.u8(at + 4);
        entry.first = view.u8(at + 5);
        entry.kind = view.u8(at + 6) != 0 ? 1 : 0;
        entry.bank = view.u8(at + 7);
        index.entries.push_back(std::move(entry));
    }
    return index;
}

const EffectEntry* EffectIndex::find(std::string_view name) const {
    // Names share long prefixes ("se_..."), so the size and the last byte settle most entries
    // before a whole comparison.
    for (const EffectEntry& entry : entries)
        if (entry.name.size() == name.size() && (name.empty() || entry.name.back() == name.back()) && entry.name == name)
            return &entry;
    return nullptr;
}

std::optional<std::string_view> effect_bank_file(std::uint8_t bank) {
    if (bank >= kEffectBankFiles.size()) return std::nullopt;
    return kEffectBankFiles[bank];
}

VolumeTable VolumeTable::parse(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 20 || !torv::has_magic(bytes, "SDVL")) throw FormatError("SDVL: wrong magic");
    const torv::ByteView view(bytes);
    const std::uint64_t groups = view.u32(12);
    const std::uint64_t columns = view.u32(16);
    // groups x 4 is checked before columns multiplies it, so the product never wraps.
    std::uint64_t count = 0;
    // A zero in either count gives an empty table, for which level() answers 1.0 throughout.
    if (groups != 0 && columns != 0) {
        need(view, 20, groups * 4, "SDVL");
        need(view, 20, groups * 4 * columns, "SDVL");
        count = groups * columns;
    }
    VolumeTable table;
    table.columns = static_cast<std::uint32_t>(columns);
    table.levels.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i) table.levels.push_back(view.f32(20 + 4 * i));
    return table;
}

float VolumeTable::level(int group, int index) const {
    if (group < 0 || group > 2 || index < 0 || index > 3) return 1.0f;
    // The range test above keeps negatives out of these casts. With 4 columns, group 2 and index 3
    // reach entry 2 * 4 + 3 = 11.
    const std::uint64_t i = static_cast<std::uint64_t>(group) * columns + static_cast<std::uint64_t>(index);
    return i < levels.size() ? levels[static_cast<std::size_t>(i)] : 1.0f;
}

} // namespace kelv::sound
