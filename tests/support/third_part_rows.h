#pragma once

// Part rows of the third game's car database as the career reads them: the row's id
// (id_hash of its label) at 0, its car's label hash at 8, its grade at 16, zeros elsewhere,
// and a price where the database's part information reads it.

#include "engine/third_game_data/car_parts.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kelv::test {

std::vector<std::uint8_t> third_part_row(const std::string& label, const std::string& car, std::uint8_t grade,
                                         std::size_t size = 32);
// At 20 in the tyre tables, 44 in the gear table, else in the last four bytes.
void put_part_price(std::vector<std::uint8_t>& row, torv::data::TableId table, std::uint32_t price);

} // namespace kelv::test
