/*
 * Converts between goods numbers and pairs of kind and index, and ties both to the shop's item
 * names and the car database. A kind is a TableId as a signed number, with -1 for none. goods_info
 * and goods_id are the two directions over kGoodsRanges. find_part goes from a goods number to a
 * car's database row, and stock_goods goes from the row fitted in a slot back to a goods number.
 */
#include "engine/third_game_data/goods.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"
#include "engine/base/vxdt_table.h"

namespace torv::data {

namespace {

// Position 10 of a tyre range stands for index 12 in the tyre records. goods_info turns 10 into 12
// and goods_id turns 12 back into 10, so both must use the same pair.
constexpr std::int32_t kTirePosition = 10;
constexpr std::int32_t kTireGrade = 12;

bool is_tire(std::int32_t kind) {
    return kind == static_cast<std::int32_t>(TableId::front_tire) || kind == static_cast<std::int32_t>(TableId::rear_tire);
}

// Kind → its range in kGoodsRanges, -1 for the kinds without goods.
constexpr std::array<std::int8_t, 30> kKindRange = [] {
    // Built at compile time, so a range whose kind is above 29 would stop the build instead of
    // writing outside the array.
    std::array<std::int8_t, 30> out{};
    out.fill(-1);
    for (std::size_t i = 0; i < kGoodsRanges.size(); ++i) out[static_cast<std::size_t>(kGoodsRanges[i].kind)] = static_cast<std::int8_t>(i);
    return out;
}();

// The slot's stock row, or nothing when the slot is empty or its record is missing or
// shorter than `need` bytes.
std::optional<std::span<const std::uint8_t>> stock_record(const CarDatabase& database, const Car& car,
                                                          std::size_t slot, std::size_t need) {
    // slot must be below kPartSlots; it is not tested here.
    const std::uint64_t row = car.parts[slot];
    if (row == 0) return std::nullopt;
    const auto r = database.record(kCarPartTables[slot], row);
    // need must cover the highest byte the caller goes on to read: 18 for a read of byte 17.
    if (!r || r->size() < need) return std::nullopt;
    return r;
}

} // namespace

const GoodsRange* goods_range(std::int32_t kind) {
    // Negative kinds are turned away before the cast to an unsigned index.
    if (kind < 0 || kind >= static_cast<std::int32_t>(kKindRange.size())) return nullptr;
    const std::int8_t at = kKindRange[static_cast<std::size_t>(kind)];
    return at < 0 ? nullptr : &kGoodsRanges[static_cast<std::size_t>(at)];
}

GoodsInfo goods_info(std::int32_t goods) {
    if (goods < 0 || goods >= kGoodsCount) return {};
    for (const GoodsRange& r : kGoodsRanges) {
        // Takes the first range that does not end below goods. This needs the ranges in ascending
        // order without gaps, because r.first is not tested: a number in a gap would give a
        // negative index.
        if (goods > r.last) continue;
        std::int32_t index = goods - r.first;
        if (is_tire(r.kind) && index == kTirePosition) index = kTireGrade;
        return {r.kind, index};
    }
    return {};
}

std::int32_t goods_id(std::int32_t kind, std::int32_t index) {
    const GoodsRange* r = goods_range(kind);
    if (!r) return -1;
    // Must come before the range test, which would otherwise judge the tyre index 12 as a
    // position.
    if (is_tire(kind) && index == kTireGrade) index = kTirePosition;
    // last is inclusive: in a range from 5 to 7, index 2 gives 7 and index 3 gives -1.
    if (index < 0 || index > r->last - r->first) return -1;
    return r->first + index;
}

// Maps 56..65 to 67..76. Goods 66, the shop's "tir_dirt", lies just outside and gives -1.
std::int32_t rear_tire_goods(std::int32_t goods) { return goods >= 56 && goods <= 65 ? goods + 11 : -1; }

std::span<const ShopItem> shop_items() {
    // Keep the size equal to the number of rows: std::array would fill missing rows with default
    // items, while extra rows fail to build.
    static const std::array<ShopItem, 52> kItems = {{
        {"bkt_racing", 1, 0},      {"bbl_on", 3, 0},           {"sus_sports", 51, 0},     {"sus_semi_racing", 52, 0},
        {"sus_racing", 53, 0},     {"muf_sports", 37, 0},      {"muf_semi_racing", 38, 0}, {"muf_racing", 39, 0},
        {"nat_1", 41, 0},          {"nat_2", 42, 0},           {"nat_3", 43, 0},          {"ptp_on", 45, 1},
        {"egb_on", 14, 1},         {"dsp_on", 11, 1},          {"cpu_on", 9, 0},          {"clt_high", 5, 0},
        {"clt_twin", 6, 0},        {"clt_triple", 7, 0},       {"fly_light", 16, 0},      {"fly_cr_mo", 17, 0},
        {"fly_light_cr_mo", 18, 0}, {"prp_on", 47, 0},         {"tms_close", 20, 0},      {"tms_super_close", 21, 0},
        {"tms_variable", 22, 0},   {"lsd_1", 31, 0},           {"lsd_15", 33, 0},         {"lsd_2", 32, 0},
        {"lsd_variable", 34, 0},   {"ayc_on", 35, 0},          {"vcd_on", 86, 0},         {"wtr_1", 27, 1},
        {"wtr_2", 28, 1},          {"wtr_3", 29, 1},           {"tbk_1", 79, 0},          {"tbk_2", 80, 0},
        {"tbk_3", 81, 0},          {"tbk_4", 82, 0},           {"icl_sports", 24, 0},     {"icl_racing_big", 25, 0},
        {"tir_sports", 57, 0},     {"tir_super_hard", 58, 0},  {"tir_hard", 59, 0},       {"tir_medium_hard", 60, 0},
        {"tir_medium", 61, 0},     {"tir_medium_soft", 62, 0}, {"tir_soft", 63, 0},       {"tir_super_soft", 64, 0},
        {"tir_control", 65, 0},    {"tir_dirt", 66, 2},        {"tcs_on", 55, 0},         {"sms_on", 84, 0},
    }};
    return kItems;
}

// The match is exact. The pointer leads into the static item list, so it stays valid.
const ShopItem* shop_item(std::string_view name) {
    for (const ShopItem& item : shop_items())
        if (item.name == name) return &item;
    return nullptr;
}

// The inverse of kCarPartTables, needed because kind and slot differ from slot 17 on: lsd is kind
// 21 but slot 17. Kinds without a slot, such as tire_size, give -1.
std::int32_t part_slot(std::int32_t kind) {
    for (std::size_t s = 0; s < kCarPartTables.size(); ++s)
        if (static_cast<std::int32_t>(kCarPartTables[s]) == kind) return static_cast<std::int32_t>(s);
    return -1;
}

std::optional<PartOffer> find_part(const CarDatabase& database, std::string_view car_label, std::int32_t goods) {
    const GoodsInfo info = goods_info(goods);
    if (info.kind < 0) return std::nullopt;
    // Rows name their car by id, so the label is hashed once before the scan.
    const std::uint64_t car = db::id_hash(car_label);
    const TableId table = static_cast<TableId>(info.kind);
    for (const Record& r : database.records(table)) {
        // Shorter rows are skipped, which covers the fixed reads below: row id at 0, car id at 8
        // and index at 16.
        if (r.bytes.size() < 24) continue;
        const ByteView v(r.bytes);
        if (v.u64(8) != car || v.u8(16) != info.index) continue;
        PartOffer offer;
        offer.row_id = v.u64(0);
        offer.label = database.names().name(offer.row_id);
        // Rear tyre rows are not asked for a price; their offer keeps its default.
        if (table != TableId::rear_tire) {
            try {
                if (const auto part = database.part(table, offer.row_id))
                    offer.price = static_cast<std::int32_t>(part->price);
            } catch (const FormatError&) {
                // A row too short for its price has none: the offer stays at 0.
                offer.price = 0;
            }
        }
        // The first matching row in table order is the answer.
        return offer;
    }
    return std::nullopt;
}

// An empty slot, or a missing or short turbine kit row, counts as no turbo.
bool stock_turbo(const CarDatabase& database, const Car& car) {
    const auto r = stock_record(database, car, slot::turbine_kit, 18);
    return r && (*r)[17] != 0;
}

std::int32_t stock_goods(const CarDatabase& database, const Car& car, std::size_t slot) {
    if (slot >= kCarPartTables.size()) return -1;
    const TableId table = kCarPartTables[slot];
    const std::int32_t kind = static_cast<std::int32_t>(table);
    const GoodsRange* range = goods_range(kind);
    if (table == TableId::propeller_shaft) {
        const auto drive = stock_record(database, car, slot::drivetrain, 21);
        // Without a usable drivetrain row the code is taken as 0, which does not rule out a
        // propeller shaft.
        const std::uint8_t code = drive ? (*drive)[20] : 0;
        if (code == 1 || code == 3 || code == 4) return -1;
    }
    // Tested before the slot's own row is read, so an intercooler row on a car without a stock
    // turbo still gives -1.
    if (table == TableId::intercooler && !stock_turbo(database, car)) return -1;
    // Byte 16 is the same index that find_part compares, so at least 17 bytes are needed.
    if (const auto r = stock_record(database, car, slot, 17)) return goods_id(kind, (*r)[16]);
    // Without a usable row the first goods of the kind's range counts as stock. racing_modify has
    // no such fallback and gives -1, as do kinds without goods.
    return range && table != TableId::racing_modify ? range->first : -1;
}

} // namespace torv::data
