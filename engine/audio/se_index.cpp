/*
 * Turns the packed index into a list of named region ranges, checking the header and count before
 * reserving space and each range as it is read. The bank byte is passed on unchecked; the path
 * lookup answers null for a number it has no path for.
 */
#include "engine/audio/se_index.h"

#include "engine/base/bytes.h"


namespace torv::sound {

std::vector<SoundEffect> parse_se_index(std::span<const std::uint8_t> bytes) {
    ByteView v(bytes);
    const std::uint64_t size = bytes.size();
    if (size < 16 || !has_magic(bytes, "VXSE")) throw FormatError("not a VXSE index");
    const std::uint64_t count = v.u32(12);
    // The sum is taken in 64 bits, so a huge count cannot wrap around and pass the size test.
    if (count > kSeIndexMaxEntries || 16 + 8 * count > size) throw FormatError("VXSE: bad count");
    std::vector<SoundEffect> effects;
    effects.reserve(static_cast<std::size_t>(count));
    TextBudget text(kSeIndexMaxText, "VXSE: too much text");
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t at = 16 + 8 * i;
        const std::uint64_t name_at = v.u32(at);
        if (name_at >= size) throw FormatError("VXSE: bad name offset");
        SoundEffect e;
        e.name = text.text(v, name_at, size - name_at);
        const std::uint32_t word = v.u32(at + 4);
        // For example, 0x02005007 unpacks to bank 2, first region 5 and last region 7.
        e.bank = static_cast<std::uint8_t>(word >> 24);
        e.first = static_cast<std::uint16_t>((word >> 12) & 0xFFF);
        e.last = static_cast<std::uint16_t>(word & 0xFFF);
        if (e.last < e.first) throw FormatError("VXSE: bad region range");
        effects.push_back(std::move(e));
    }
    return effects;
}

const char* se_bank_path(std::uint8_t bank) {
    static constexpr const char* kPaths[] = {"sound/vx3sys.ins", "sound/vx3se01.ins", "sound/vx3se02.ins",
                                             "sound/vx3pod.ins"};
    return bank < 4 ? kPaths[bank] : nullptr;
}

} // namespace torv::sound
