/*
 * Builds zero-filled part rows and writes prices into them, with the price's place chosen by
 * table.
 */
#include "tests/support/third_part_rows.h"

#include "engine/base/vxdt_table.h"
#include "tests/support/byte_writers.h"

namespace kelv::test {

std::vector<std::uint8_t> third_part_row(const std::string& label, const std::string& car, std::uint8_t grade,
                                         std::size_t size) {
    std::vector<std::uint8_t> row(size);
    // Each field is written only if the row can hold it, so short rows can be made as well.
    if (size >= 8) put64(row, 0, torv::db::id_hash(label));
    if (size >= 16) put64(row, 8, torv::db::id_hash(car));
    if (size >= 17) row[16] = grade;
    return row;
}

void put_part_price(std::vector<std::uint8_t>& row, torv::data::TableId table, std::uint32_t price) {
    using torv::data::TableId;
    // The row must reach four bytes past this offset: a gear row needs 48, more than the default
    // 32.
    const std::size_t at = table == TableId::front_tire || table == TableId::rear_tire ? 20
                           : table == TableId::gear                                  ? 44
                                                                                     : row.size() - 4;
    put16(row, at, static_cast<std::uint16_t>(price));
    put16(row, at + 2, static_cast<std::uint16_t>(price >> 16));
}

} // namespace kelv::test
