/*
 * Binds the player's running totals, from money and score to race counts and distances, as members
 * of the game object. The members work on the GameState through a raw pointer at the time of the
 * call, so they show current values and the state must outlive the object. Money, score and
 * distances reach the scripts as text, while the counts and experience values are given as
 * integers. The experience members share one binding loop and fetch their weights through
 * bvex_weights at every call.
 */
#include "game/menu/object.h"
#include "game/menu/runtime.h"
#include "game/menu/script_args.h"
#include "game/session/bvex.h"
#include "game/menu_game/game_natives.h"
#include "game/menu_game/game_object.h"
#include "game/menu_game/native_helpers.h"
#include "game/session/game_state.h"
#include "game/sim/ai/bvex_tables.h"

#include "engine/base/ee_float.h"
#include "engine/base/saturate.h"

namespace kelv::menu {

namespace {

using script::Kind;
using script::Value;
using Args = std::span<const Value>;

// Unsigned addition: the totals wrap instead of overflowing.
void add(std::int64_t& total, std::int64_t amount) {
    total = static_cast<std::int64_t>(static_cast<std::uint64_t>(total) + static_cast<std::uint64_t>(amount));
}

// An integer through a single-precision float, a float as it is; then truncated to 64 bits.
std::int64_t through_float(Args a) {
    if (a.empty()) return 0;
    // Single precision holds 24 bits, so large integers get rounded: 16777217 becomes 16777216.
    if (a[0].kind == Kind::integer) return args::to_int64(static_cast<float>(a[0].integer));
    if (a[0].kind == Kind::floating) return args::to_int64(torv::ee::to_host(a[0].float_bits));
    return 0;
}

// Does not go through single precision as through_float does; a missing or unconvertible argument
// counts as 0.
std::int64_t amount64(Args a) { return a.empty() ? 0 : args::integer64_of(a[0]).value_or(0); }

} // namespace

bvex::Weights bvex_weights(GameNatives& natives) {
    std::array<std::uint8_t, 16> table{};
    // A table set on the natives wins over the database. With neither, the table stays zero and so
    // do the weights.
    if (natives.bvex_table) {
        table = *natives.bvex_table;
    } else if (natives.database->get(natives.config)) {
        table = sim::ai::BVexTables::load(natives.database->program).bytes;
    }
    bvex::Weights w{};
    // Copies the eight entries 1 to 8; entry 0 and those from 9 on are not used.
    std::copy(table.begin() + 1, table.begin() + 9, w.begin());
    return w;
}

std::string distance_text(std::int64_t metres, bool miles) {
    const double value = static_cast<double>(metres) * (miles ? 0.00062139 : 0.001);
    // Only whole units are shown: 5200 metres are 5.2 km, shown as 5, or about 3.23 miles, shown
    // as 3. Anything below one unit, negative distances included, shows as "0" with the unit.
    const std::int64_t whole = torv::saturate_cast<std::int64_t>(value);
    return (whole < 1 ? std::string("0") : money_text(whole)) + (miles ? "miles" : "km");
}

void bind_credits(GameNatives& natives, Object& game) {
    GameState* s = &natives.runtime->state();
    GameNatives* n = &natives;
    game.property(
        "money", [s] { return Value::string(money_text(s->money)); },
        [s](const Value& v) { s->money = args::integer64_of(v).value_or(0); });
    game.method("incMoney", [s](script::Vm&, const Value&, Args a) {
        add(s->money, amount64(a));
        return Value();
    });
    game.method("setMoneyZero", [s](script::Vm&, const Value&, Args) {
        s->money = 0;
        return Value();
    });
    game.method("isEnoughMoney", [s](script::Vm&, const Value&, Args a) {
        // Having exactly the price is enough. The price is rounded by through_float, so one of
        // 16777217 is met by 16777216.
        return Value::of_int(s->money >= through_float(a) ? 1 : 0);
    });
    game.method("getTotalPrizeMoney",
                [s](script::Vm&, const Value&, Args) { return Value::string(money_text(s->total_prize_money)); });
    game.method("incTotalPrizeMoney", [s](script::Vm&, const Value&, Args a) {
        add(s->total_prize_money, through_float(a));
        return Value();
    });
    game.method("getScore", [s](script::Vm&, const Value&, Args) {
        // A negative score is shown as "0" but stored as it is, so a score of -50 raised by 30
        // still shows "0".
        return Value::string(s->score <= 0 ? std::string("0") : money_text(s->score));
    });
    game.method("incScore", [s](script::Vm&, const Value&, Args a) {
        add(s->score, args::integer(a, 0, 0));
        return Value();
    });
    game.method("getTotalPrizeCars", [s](script::Vm&, const Value&, Args) {
        return Value::of_int(static_cast<std::int32_t>(s->total_prize_cars));
    });
    game.method("incTotalPrizeCars", [s](script::Vm&, const Value&, Args a) {
        // Adds one when no amount is given. A negative amount becomes a large unsigned number and
        // wraps, so -1 takes one away.
        s->total_prize_cars += static_cast<std::uint32_t>(args::integer(a, 0, 1));
        return Value();
    });
    game.method("getTotalRankCount", [s](script::Vm&, const Value&, Args a) {
        // The cast turns a negative index into a large number, so the single test against 6
        // refuses both ends: -1 becomes 4294967295. Without an argument index 0 is used.
        const auto index = static_cast<std::uint32_t>(args::integer(a, 0, 0));
        return Value::of_int(index > 6 ? 0 : static_cast<std::int32_t>(s->race_counts[index]));
    });
    game.method("incTotalRankCount", [s](script::Vm&, const Value&, Args a) {
        const auto index = static_cast<std::uint32_t>(args::integer(a, 0, 0));
        if (index <= 6) ++s->race_counts[index];
        return Value();
    });
    game.method("getTotalRaceCount", [s](script::Vm&, const Value&, Args) {
        std::uint32_t sum = 0;
        for (const std::uint32_t count : s->race_counts) sum += count;
        return Value::of_int(static_cast<std::int32_t>(sum));
    });
    game.method("getAvexDistance", [s](script::Vm&, const Value&, Args) {
        // The unit is read at each call, and any text other than "MPH" gives kilometres.
        return Value::string(distance_text(s->avex_distance, s->option_text("unit_velocity") == "MPH"));
    });
    game.method("getBvexDistance", [s](script::Vm&, const Value&, Args) {
        return Value::string(distance_text(s->bvex_distance, s->option_text("unit_velocity") == "MPH"));
    });
    using Experience = std::uint32_t (*)(const bvex::Block&, const bvex::Weights&);
    const std::pair<const char*, Experience> experiences[] = {
        {"getBvexTotalExperience", &bvex::total_experience},
        {"getBvexCarExperience", &bvex::car_experience},
        {"getBvexCourseExperience", &bvex::course_experience},
        {"getBvexBattleExperience", &bvex::battle_experience}};
    for (const auto& [name, function] : experiences)
        game.method(name, [s, n, function = function](script::Vm&, const Value&, Args) {
            return Value::of_int(static_cast<std::int32_t>(function(s->bvex_driver, bvex_weights(*n))));
        });
}

} // namespace kelv::menu
