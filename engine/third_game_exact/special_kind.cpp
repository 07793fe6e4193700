/*
 * Reads each label listed for the release out of the program's table, hashes it and compares it
 * with the caller's hash to settle one kind byte.
 */
#include "engine/third_game_exact/special_kind.h"

#include "engine/base/vxdt_table.h"

#include <array>
#include <string_view>

namespace torv::sim::exact {

namespace {

struct Listed {
    std::uint32_t offset;
    std::uint8_t kind;
};

constexpr std::array<Listed, 2> kEarlyShort{{{32, 1}, {48, 2}}};
constexpr std::array<Listed, 7> kListed{{{0, 7}, {16, 7}, {32, 1}, {48, 2}, {64, 8}, {88, 9}, {104, 10}}};

// Caps every read at this index, so the label at offset 104 can hold at most 24 bytes (104 to
// 127), not the full 32.
constexpr std::uint32_t kLastByte = 127;
constexpr std::uint32_t kLabelBytes = 32;

} // namespace

std::uint8_t special_kind(const ProgramData& data, std::uint64_t label_hash) {
    using Table = ProgramData::Table;
    if (!data.present(Table::special_labels)) return 0;
    const int r28 = static_cast<int>(data.behaviour.follows(Rule::spec_builder));
    const std::span<const Listed> listed =
        r28 == 3 || r28 == 4 ? std::span<const Listed>(kEarlyShort) : std::span<const Listed>(kListed);
    std::uint8_t kind = 0;
    for (const Listed& l : listed) {
        if (l.offset > kLastByte) continue;
        std::array<char, kLabelBytes> label{};
        std::size_t n = 0;
        for (std::uint32_t at = l.offset; n < kLabelBytes && at <= kLastByte; ++at) {
            const std::uint8_t c = data.b(Table::special_labels, at);
            if (c == 0) break;
            label[n++] = static_cast<char>(c);
        }
        // There is no early exit, so a later match overwrites an earlier one. An empty label is
        // skipped before hashing, so it can match no car.
        if (n != 0 && torv::db::id_hash(std::string_view(label.data(), n)) == label_hash) kind = l.kind;
    }
    return kind;
}

} // namespace torv::sim::exact
