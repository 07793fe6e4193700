// Locating the earlier game's tables in an arbitrary program image.
//
// Input: bytes 0 to 3 the base address, 4 to 7 the entry point, byte 8 a count of table
// sites and 9 of rule sites, each site 12 bytes (table or rule, release mask, length, high,
// low, bias, and a 4-byte start word whose window's signature the site takes, so sites do
// match); the rest is the image. load never fails: every table 0 to 19 ends with its bytes.

#include "engine/base/bytes.h"
#include "engine/base/log.h"
#include "engine/sim/exact/code_index.h"
#include "engine/sim/exact/program_data.h"
#include "engine/sim/exact/table_sites.h"

#include <vector>

namespace {

std::uint32_t le32(const std::uint8_t* p) { return torv::ByteView(p, 4).u32(0); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace torv::sim::exact;
    torv::log_set_level(torv::LogLevel::Error);
    if (size < 10) return 0;
    const std::uint32_t base = le32(data), entry = le32(data + 4);
    const std::size_t table_count = data[8] % 32, rule_count = data[9] % 32;
    const std::size_t header = 10 + 12 * (table_count + rule_count);
    if (size < header) return 0;
    const std::span<const std::uint8_t> image(data + header, size - header);
    const CodeIndex index(image, base, entry, {.mix_loaded_data = true});
    const auto signature = [&](std::uint32_t start, std::uint16_t length) -> std::uint64_t {
        if (length == 0 || std::uint64_t{start} + length > index.words.size()) return start;
        return code_signature(std::span(index.words).subspan(start, length));
    };
    std::vector<TableSite> tables;
    std::vector<RuleSite> rules;
    const std::uint8_t* p = data + 10;
    for (std::size_t i = 0; i < table_count; ++i, p += 12) {
        const auto length = static_cast<std::uint16_t>(p[2] % 64);
        tables.push_back({static_cast<std::uint8_t>(p[0] % 30), signature(le32(p + 8) % 4096, length), length,
                          static_cast<std::uint16_t>(p[3] % 64), static_cast<std::uint16_t>(p[4] % 64), p[1],
                          static_cast<std::uint16_t>(p[5] | p[6] << 8)});
    }
    for (std::size_t i = 0; i < rule_count; ++i, p += 12) {
        const auto length = static_cast<std::uint16_t>(p[2] % 64);
        rules.push_back({static_cast<std::uint8_t>(p[0] % 72), signature(le32(p + 8) % 4096, length), length, p[1], p[3]});
    }
    const ProgramData pd = load_tables(image, base, entry, tables, rules);
    for (int t = 0; t < ProgramData::kCommonTables; ++t)
        if (pd.tables[t].bytes.size() != ProgramData::size_of(static_cast<ProgramData::Table>(t))) __builtin_trap();
    for (int t = ProgramData::kCommonTables; t < ProgramData::kTableCount; ++t) {
        const auto n = pd.tables[t].bytes.size();
        if (n != 0 && n != ProgramData::size_of(static_cast<ProgramData::Table>(t))) __builtin_trap();
    }
    if (table_count == 0 && rule_count == 0 && pd.known) __builtin_trap();
    return 0;
}
