#pragma once

// Goods: the career's number for one purchasable grade of one kind of part, 0 to 86 (-1 for
// none). A part kind is a part table number of the car database (0 to 29); only the kinds
// 0, 1, 4, 5, 7..23, 28 and 29 have goods. Each kind owns a range of ids; the index of an id
// within its range is the part's grade (index 0 comes with the car). In the two tyre kinds
// the range's last place (10) stands for tyre grade 12; tyre grades 10 and 11 have no id.
//
// Part rows (all tables 0..29, little-endian): row id u64 at 0, the id_hash of the owning
// car's label u64 at 8, grade u8 at 16. A turbo row (table 12) marks a real turbo by a
// nonzero byte 17; a drivetrain row (table 13) holds its drive layout code at byte 20.
// Rows too short for a byte read count as missing, never as errors.
//
// Everything is constant data or reads the database: any thread, any number at once.

#include "engine/third_game_data/car_database.h"
#include "engine/third_game_data/car_parts.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace torv::data {

inline constexpr std::int32_t kGoodsCount = 87;

struct GoodsRange {
    std::int32_t first = 0;
    std::int32_t last = 0;
    std::int32_t kind = 0;
};

// In id order; together they cover 0..86.
inline constexpr std::array<GoodsRange, 23> kGoodsRanges = {{
    {0, 1, 0},    {2, 3, 1},    {4, 7, 15},   {8, 9, 10},   {10, 12, 9},  {13, 14, 8},
    {15, 18, 14}, {19, 22, 17}, {23, 25, 19}, {26, 29, 4},  {30, 35, 21}, {36, 39, 20},
    {40, 43, 11}, {44, 45, 7},  {46, 47, 16}, {48, 49, 5},  {50, 53, 18}, {54, 55, 22},
    {56, 66, 28}, {67, 77, 29}, {78, 82, 12}, {83, 84, 23}, {85, 86, 13},
}};

struct GoodsInfo {
    std::int32_t kind = -1;
    std::int32_t index = 0;
    friend bool operator==(const GoodsInfo&, const GoodsInfo&) = default;
};

// The range of a kind with goods; nothing for the kinds without (2, 3, 6, 24..27, others).
const GoodsRange* goods_range(std::int32_t kind);

// Kind -1 and index 0 for an id outside 0..86.
GoodsInfo goods_info(std::int32_t goods);
// -1 for a kind without goods, a negative index or one past the range (tyre index 12 is 10).
std::int32_t goods_id(std::int32_t kind, std::int32_t index);
// The rear tyre matching a front tyre of 56..65; -1 for every other id.
std::int32_t rear_tire_goods(std::int32_t goods);

struct ShopItem {
    std::string_view name;
    std::int32_t goods = -1;
    std::uint8_t group = 0; // 1 porting, balancing, displacement and weight reduction; 2 dirt tyres
};

// The 52 named shop items in the shop's order.
std::span<const ShopItem> shop_items();
// Exact name (case matters), or nothing.
const ShopItem* shop_item(std::string_view name);

// The first slot holding the part table, or -1 (tables 25..27 and numbers outside 0..29).
std::int32_t part_slot(std::int32_t kind);

struct PartOffer {
    std::uint64_t row_id = 0;
    std::string label;
    std::int32_t price = 0;
};

// The car's row of the goods' kind and grade: the first row of the table, in stored order,
// of at least 24 bytes with the car's label hash and the grade. Its price is the database's
// part price, 0 where it has none and always for rear tyres.
std::optional<PartOffer> find_part(const CarDatabase& database, std::string_view car_label, std::int32_t goods);
// The car's stock turbo row is a real turbo.
bool stock_turbo(const CarDatabase& database, const Car& car);
// The goods of the car's stock part in the slot (0..26), or -1: none for an FF, MR or RR
// car's propeller shaft, none for an intercooler without a real turbo; an empty slot has the
// kind's first id, except for kind 5 and kinds without goods.
std::int32_t stock_goods(const CarDatabase& database, const Car& car, std::size_t slot);

} // namespace torv::data
