// The special kind of a car from a program's table of special cars' labels, over outside
// bytes: the release, a rule-28 override, the table's length and bytes, and the hash asked
// for (taken from one of the table's own labels, so that matches are found). A table of 128
// bytes never throws; a shorter one may only throw the table's out_of_range; the kind is one
// of the listed kinds of the release's list, and 0 for a hash that no label of the table has.

#include "engine/base/vxdt_table.h"
#include "engine/third_game_exact/special_kind.h"
#include "fuzz/support/fuzz_input.h"

#include <stdexcept>
#include <string_view>

namespace {

using torv::sim::exact::ProgramData;

void check(bool ok) {
    if (!ok) __builtin_trap();
}

// The label the walk reads at an offset of a full table.
std::uint64_t label_at(const std::vector<std::uint8_t>& t, std::uint32_t offset) {
    std::size_t n = 0;
    while (n < 32 && offset + n < 128 && offset + n < t.size() && t[offset + n] != 0) ++n;
    return torv::db::id_hash(std::string_view(reinterpret_cast<const char*>(t.data()) + offset, n));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kelv::fuzz::FieldInput in{data, size};
    const auto release = static_cast<torv::sim::Program>(in.u8() % torv::sim::kProgramCount);
    const std::uint8_t rule = in.u8();
    const std::uint8_t length = in.u8();
    const std::uint8_t ask = in.u8();
    ProgramData pd = ProgramData::synthetic(release);
    if (rule < 16) pd.behaviour.overrides[static_cast<std::size_t>(torv::sim::Rule::spec_builder)] = rule % 8;
    auto& table = pd.tables[static_cast<std::size_t>(ProgramData::Table::special_labels)].bytes;
    table = in.bytes(128);
    const bool full = length < 128;
    if (full) table.resize(128, 0);
    if (length == 255) table.clear();

    static constexpr std::uint32_t kOffsets[] = {0, 16, 32, 48, 64, 88, 104};
    std::uint64_t hash = 0;
    if (ask < 7 && table.size() >= 128) hash = label_at(table, kOffsets[ask]);
    else if (ask < 14) hash = in.un(4) | std::uint64_t{in.un(4)} << 32;

    std::uint8_t kind = 0;
    try {
        kind = torv::sim::exact::special_kind(pd, hash);
    } catch (const std::out_of_range&) {
        check(table.size() < 128 && !table.empty());
        return 0;
    }
    const int r28 = static_cast<int>(pd.behaviour.follows(torv::sim::Rule::spec_builder));
    if (r28 == 3 || r28 == 4) check(kind == 0 || kind == 1 || kind == 2);
    else check(kind == 0 || kind == 1 || kind == 2 || (kind >= 7 && kind <= 10));
    if (table.empty()) check(kind == 0);
    if (kind != 0 && table.size() >= 128) {
        bool named = false;
        for (std::uint32_t o : kOffsets) named = named || (label_at(table, o) == hash && hash != 0);
        check(named);
    }
    return 0;
}
