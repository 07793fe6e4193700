/*
 * Writes an IMGS file front to back: a 16-byte header, the entry table, then the sets.
 */
#include "tests/support/imgs_builder.h"

#include "tests/support/tex1_builder.h"

#include <algorithm>
#include <cstring>

namespace kelv::test {

std::vector<std::uint8_t> imgs_file(const std::vector<ImgsEntry>& entries,
                                    const std::vector<std::vector<std::uint8_t>>& sets, std::uint32_t entry_size) {
    std::vector<std::uint8_t> out(16 + entries.size() * entry_size, 0);
    std::memcpy(out.data(), "IMGS", 4);
    poke_u32(out, 8, static_cast<std::uint32_t>(entries.size()));
    // Taken before any set is appended, so it is the table's end: 16 + 2 * 32 = 80 for two
    // entries.
    poke_u32(out, 12, static_cast<std::uint32_t>(out.size()));
    for (std::size_t k = 0; k < entries.size(); ++k) {
        std::size_t at = 16 + k * entry_size;
        // Shorter names keep zeros behind them; one that fills the field has no terminator.
        // entry_size must be at least 4.
        std::memcpy(out.data() + at, entries[k].name.data(), std::min<std::size_t>(entries[k].name.size(), entry_size - 4));
        poke_u32(out, at + entry_size - 4, entries[k].set);
    }
    for (const auto& s : sets) {
        while (out.size() % 16) out.push_back(0);
        out.insert(out.end(), s.begin(), s.end());
    }
    return out;
}

} // namespace kelv::test
