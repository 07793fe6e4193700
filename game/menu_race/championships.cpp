/*
 * Does career arithmetic on plain values: points for a place, races in a series code, wear on a
 * car and the order of a grid. The four functions do not call one another and keep no state here.
 * championship_points and add_distance take their figures as bytes from the loaded program at the
 * addresses below, so without database.program.image the first gives 0 and the second stops after
 * the odometer. add_distance writes its results into the car's record; the others only return
 * values.
 */
#include "game/menu_race/championships.h"

#include "engine/base/saturate.h"
#include "game/menu_cars/car_object.h"
#include "game/menu_cars/menu_database.h"
#include "game/session/game_state.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kelv::menu {

namespace {

constexpr std::uint32_t kPointsTable = 0x6A6EF0u;
constexpr std::uint32_t kWearFull = 0x620DA8u;   // c
constexpr std::uint32_t kWearLimit = 0x620DABu;  // x
constexpr std::uint32_t kOilRenew = 0x620DADu;   // e
constexpr std::uint32_t kOilLimit = 0x620DAFu;   // f
constexpr std::uint32_t kBodyLimit = 0x620AF6u;  // L, low byte first
constexpr std::size_t kNoWearByte = 20;          // in the condition block

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

} // namespace

std::int32_t championship_points(Database& database, std::int32_t place) {
    if (place < 0 || place > 5 || !database.program.image) return 0;
    // The byte is read as signed, so 0xFE in the table means -2 points.
    return static_cast<std::int8_t>(database.program.b(kPointsTable + static_cast<std::uint32_t>(place)));
}

std::int32_t series_race_count(std::string_view code) {
    if (code.size() < 6) return 0;
    // For "AB12xy" these are "12"; a pair " 7" reads as 7 and "3x" as 3.
    const std::string_view two = code.substr(code.size() - 4, 2);
    std::size_t i = 0;
    while (i < two.size() && is_space(two[i])) ++i;
    bool negative = false;
    if (i < two.size() && (two[i] == '+' || two[i] == '-')) negative = two[i++] == '-';
    std::int32_t value = 0;
    for (; i < two.size() && two[i] >= '0' && two[i] <= '9'; ++i) value = value * 10 + (two[i] - '0');
    return negative ? -value : value;
}

void add_distance(Database& database, CarRecord& record, float distance) {
    if (std::isnan(distance) || distance < 0.0f) distance = 0.0f;
    std::uint32_t odometer = record_odometer(record);
    const auto add = torv::saturate_cast<std::uint32_t>(distance);
    // Comparing with the room left keeps the sum from passing the limit: at 99,999,990 an add of
    // 20 exceeds the 10 left and gives 100,000,000.
    odometer = odometer >= kMaxOdometer || add >= kMaxOdometer - odometer ? kMaxOdometer : odometer + add;
    std::memcpy(record.condition_block.data(), &odometer, 4);
    // The odometer is already stored here, so an exempt car still gains distance.
    if (record.condition_block[kNoWearByte] != 0 || !database.program.image) return;

    const sim::Program& p = database.program;
    const float c = static_cast<float>(p.b(kWearFull));
    const float x = static_cast<float>(p.b(kWearLimit));
    const float e = static_cast<float>(p.b(kOilRenew));
    const float f = static_cast<float>(p.b(kOilLimit));
    const auto l = static_cast<std::int16_t>(p.b(kBodyLimit) | p.b(kBodyLimit + 1) << 8);

    const float engine_cap = std::fmaf(x, 100000.0f, -(c * 100000.0f));
    record.set_condition(1, std::min(engine_cap, record.condition(1) + distance));

    // Oil below zero climbs towards zero, and the step that reaches it also adds 150,000 × e. Oil
    // at or above zero climbs to its cap.
    const float oil = record.condition(2);
    const float w = oil + distance;
    if (oil < 0.0f)
        record.set_condition(2, w < 0.0f ? w : w + 150000.0f * e);
    else
        record.set_condition(2, std::min(f * 100000.0f, w));

    record.set_condition(4, std::min(static_cast<float>(l) * 1000.0f, record.condition(4) + distance));
}

std::vector<std::int32_t> championship_grid_places(const std::vector<std::int32_t>& weights,
                                                   const std::vector<std::int32_t>& powers) {
    const std::size_t n = std::min(weights.size(), powers.size());
    std::vector<std::int32_t> places(n, static_cast<std::int32_t>(n) - 1);
    if (n == 0) return places;
    std::vector<std::int32_t> ratio(n, 0);
    // The division drops the fraction, so 1000 / 300 and 900 / 300 tie at 3. A power below 1 keeps
    // ratio 0.
    for (std::size_t i = 0; i < n; ++i)
        if (powers[i] >= 1) ratio[i] = static_cast<std::int32_t>(static_cast<std::int64_t>(weights[i]) / powers[i]);
    std::vector<bool> taken(n, false);
    for (std::size_t i = 1; i < n; ++i) {
        std::size_t count = 0;
        for (std::size_t j = 1; j < n; ++j)
            if (j != i && ratio[j] < ratio[i]) ++count;
        // The count of lower ratios is the first place to try, and ties move on to the next free
        // one. Ratios 4, 4, 3 for entrants 1 to 3 give places 1, 2, 0, which leaves 3 to the
        // player.
        std::size_t place = n - 1;
        for (std::size_t k = count; k < n; ++k)
            if (!taken[k]) {
                place = k;
                break;
            }
        taken[place] = true;
        places[i] = static_cast<std::int32_t>(place);
    }
    places[0] = static_cast<std::int32_t>(n) - 1;
    return places;
}

} // namespace kelv::menu
