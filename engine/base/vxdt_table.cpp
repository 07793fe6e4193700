/*
 * Splits a table's bytes into views of its records; each check comes before the reads that depend
 * on it.
 */
#include "engine/base/vxdt_table.h"

#include "engine/base/bytes.h"


namespace torv::db {

Table Table::parse(std::span<const std::uint8_t> bytes) {
    if (!has_magic(bytes, "VXDT")) throw FormatError("not a VXDT table");
    const ByteView view(bytes);
    Table table;
    table.word0 = view.u16(4);
    table.word1 = view.u16(6);
    const std::uint16_t count = view.u16(8);
    table.record_size = view.u16(10);
    if (table.record_size < kVxdtMinRecordSize) throw FormatError("VXDT: record size too small");
    // The product is formed in 64 bits: two 16-bit factors promote to int, which 65,535 × 65,535
    // would overflow.
    if (!view.has(kVxdtHeaderSize, std::uint64_t{table.record_size} * count)) throw FormatError("VXDT: truncated");
    table.records.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i)
        table.records.push_back(view.sub(kVxdtHeaderSize + i * table.record_size, table.record_size));
    return table;
}

} // namespace torv::db
