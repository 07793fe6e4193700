/*
 * Lists the part rows a car can take in one slot. A table built once from the shop items and the
 * settings pages records what each goods id is and where it comes from; each query then walks all
 * goods ids against it and resolves the survivors to rows of the given car.
 */
#include "engine/third_game_cars/fittable_parts.h"

#include "engine/third_game_data/goods.h"

#include <algorithm>

namespace torv::game {

namespace {

// Per goods id: its kind, offered by a shop item outside the dirt group or by the settings
// pages, and sold by some shop item at all (a front tyre item also sells its rear tyre).
struct GoodsSources {
    std::array<std::int32_t, data::kGoodsCount> kind{};
    std::array<bool, data::kGoodsCount> offered{};
    std::array<bool, data::kGoodsCount> sold{};
};

const GoodsSources& goods_sources() {
    // Built on the first call; C++ makes the initialisation of a local static thread-safe, and the
    // table is constant afterwards.
    static const GoodsSources kSources = [] {
        GoodsSources s;
        for (std::int32_t goods = 0; goods < data::kGoodsCount; ++goods)
            s.kind[static_cast<std::size_t>(goods)] = data::goods_info(goods).kind;
        const auto mark = [](std::array<bool, data::kGoodsCount>& set, std::int32_t goods) {
            // The range test drops any id, given or derived, that would index outside the arrays.
            for (const std::int32_t g : {goods, data::rear_tire_goods(goods)})
                if (g >= 0 && g < data::kGoodsCount) set[static_cast<std::size_t>(g)] = true;
        };
        for (const data::ShopItem& item : data::shop_items()) {
            if (item.group != 2) mark(s.offered, item.goods);
            mark(s.sold, item.goods);
        }
        // Settings rows count as offered but not as sold, so goods found only there still have to
        // be the car's stock goods to be listed.
        for (const ChangeGoods& row : kChangeGoods) mark(s.offered, row.goods);
        return s;
    }();
    return kSources;
}

} // namespace

std::vector<std::uint64_t> fittable_parts(const data::CarDatabase& db, const std::string& car_label,
                                          std::int32_t slot) {
    if (slot < 0 || slot >= static_cast<std::int32_t>(data::kPartSlots)) return {};
    const data::Car* car = db.car(car_label);
    if (car == nullptr) return {};
    const auto at = static_cast<std::size_t>(slot);
    const data::TableId table = data::kCarPartTables[at];
    std::vector<std::uint64_t> list{car->parts[at]};
    if (table == data::TableId::wheel && car->parts[at] != 0) list.push_back(0);

    const GoodsSources& sources = goods_sources();
    const auto kind = static_cast<std::int32_t>(table);
    for (std::int32_t goods = 0; goods < data::kGoodsCount; ++goods) {
        const auto g = static_cast<std::size_t>(goods);
        if (sources.kind[g] != kind || !sources.offered[g]) continue;
        bool obtainable = sources.sold[g] || goods == data::stock_goods(db, *car, at);
        // Rear tyre ids lie 11 above their front ids here: a car with stock front goods 57 may
        // also take 68, if that is the rear goods of 57. The lower bound keeps goods - 11 from
        // going negative.
        if (!obtainable && goods >= 11 && data::rear_tire_goods(goods - 11) == goods)
            obtainable = goods == data::stock_goods(db, *car, data::slot::front_tire) + 11;
        if (!obtainable) continue;
        const auto part = data::find_part(db, car_label, goods);
        // Several goods can lead to one row, and the stock row is already in front, so repeats are
        // skipped.
        if (part && std::find(list.begin(), list.end(), part->row_id) == list.end()) list.push_back(part->row_id);
    }
    return list;
}

} // namespace torv::game
