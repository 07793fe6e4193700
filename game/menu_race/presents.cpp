/*
 * Builds the script objects MPresent, MUsedCar and MFavorite, whose methods are lambdas over state
 * that lives outside the object. The first two pack yes/no flags into 32-bit words of the game
 * state, so a flag number is split into a word index and a bit. The third works on a list of
 * labels handed in by the caller. Each object keeps a raw pointer to its state, which therefore
 * has to outlive the object. Two objects built over the same state see each other's changes.
 */
#include "game/menu/object.h"
#include "game/menu/runtime.h"
#include "game/menu/script_args.h"
#include "game/menu_cars/car_object.h"
#include "game/menu_race/record_objects.h"
#include "game/session/game_state.h"

#include <algorithm>

namespace kelv::menu {

namespace {

using script::Value;
using Args = std::span<const Value>;

// Flags 0 to 895 have bits of their own; every flag from 896 on shares a bit of the last
// word with the flags equal to it modulo 32.
constexpr std::int64_t kByTime = 868;
constexpr std::size_t kFavorites = 30;
constexpr std::int32_t kUsedCars = 256;

// The word index is capped at the last word, so a large flag number never reaches past the array.
// The flag must not be negative; present_flag ensures that. Flag 868 lies in word 27, as 868 / 32
// is 27, and has bit 4 there.
std::uint32_t& present_word(GameState& game, std::int64_t flag) {
    const auto word = std::min<std::int64_t>(flag / 32, static_cast<std::int64_t>(game.present_flags.size()) - 1);
    return game.present_flags[static_cast<std::size_t>(word)];
}
std::uint32_t present_bit(std::int64_t flag) { return 1u << (flag % 32); }

// The flag of a by-race or by-time number: a negative one, or one of another kind, counts 0.
std::int64_t present_flag(Args a, std::int64_t first) { return first + std::max(args::integer(a, 0), 0); }

// The used-car week rule: another week clears the sold flags and becomes the week.
void used_car_week(GameState& game, Args a) {
    const std::int32_t week = args::integer(a, 0);
    // The same week leaves the sold flags alone, so repeated calls within one week add up. Both
    // get and set come through here, so even a read with another week empties the flags.
    if (week == game.used_car_week) return;
    game.used_car_flags.fill(0);
    game.used_car_week = week;
}
// The index of a used car: the second argument clamped to 0..255, 0 without it.
std::int32_t used_car_index(Args a) { return a.size() >= 2 ? std::clamp(args::integer(a, 1), 0, kUsedCars - 1) : 0; }

} // namespace

namespace records {

std::shared_ptr<Object> make_present(CarServices& services) {
    auto object = std::make_shared<Object>("MPresent");
    Object& o = *object;
    GameState* game = &services.runtime->state();
    // Each factory binds the first flag of a range, so the race and time methods share one body.
    // By-time number 3 becomes flag 871.
    const auto get = [game](std::int64_t first) {
        return [game, first](script::Vm&, const Value&, Args a) {
            const std::int64_t flag = present_flag(a, first);
            return args::of_bool((present_word(*game, flag) & present_bit(flag)) != 0);
        };
    };
    const auto set = [game](std::int64_t first) {
        return [game, first](script::Vm&, const Value&, Args a) {
            const std::int64_t flag = present_flag(a, first);
            present_word(*game, flag) |= present_bit(flag);
            return Value();
        };
    };
    o.method("getByRace", get(0));
    o.method("setByRace", set(0));
    o.method("getByTime", get(kByTime));
    o.method("setByTime", set(kByTime));
    o.method("dump", [](script::Vm&, const Value&, Args) { return Value(); });
    return object;
}

std::shared_ptr<Object> make_used_car(CarServices& services) {
    auto object = std::make_shared<Object>("MUsedCar");
    Object& o = *object;
    GameState* game = &services.runtime->state();
    o.method("get", [game](script::Vm&, const Value&, Args a) {
        used_car_week(*game, a);
        const auto i = static_cast<std::uint32_t>(used_car_index(a));
        // The shift binds tighter than the mask, so this moves the wanted bit to position 0 and
        // then isolates it. Index 70 is bit 6 of word 2.
        return args::of_bool((game->used_car_flags[i / 32] >> (i % 32) & 1u) != 0);
    });
    o.method("set", [game](script::Vm&, const Value&, Args a) {
        // The week has to be settled before the bit is set; in the other order a new week would
        // wipe the flag just written.
        used_car_week(*game, a);
        const auto i = static_cast<std::uint32_t>(used_car_index(a));
        game->used_car_flags[i / 32] |= 1u << (i % 32);
        return Value();
    });
    // Writing the property stores the week without clearing the flags, unlike get and set. A later
    // call that passes the same week then keeps the flags as they are. A value that gives no
    // integer stores 0.
    o.property(
        "week", [game] { return Value::of_int(game->used_car_week); },
        [game](const Value& v) { game->used_car_week = args::integer_of(v).value_or(0); });
    return object;
}

std::shared_ptr<Object> make_favorite(std::vector<std::string>& list) {
    auto object = std::make_shared<Object>("MFavorite");
    Object& o = *object;
    std::vector<std::string>* l = &list;
    // The search is linear and exact, and yields the end of the list when the label is absent.
    const auto find = [l](const std::string& label) { return std::find(l->begin(), l->end(), label); };
    o.method("clear", [l](script::Vm&, const Value&, Args) {
        l->clear();
        return Value();
    });
    o.method("has", [l, find](script::Vm&, const Value&, Args a) { return args::of_bool(find(args::text(a, 0)) != l->end()); });
    o.method("append", [l, find](script::Vm&, const Value&, Args a) {
        std::string label = args::text(a, 0);
        // An empty label, a full list and a label already present all give -1 and leave the list
        // unchanged, so labels appended here stay unique.
        if (label.empty() || l->size() >= kFavorites || find(label) != l->end()) return Value::of_int(-1);
        l->push_back(std::move(label));
        // The result is the new entry's index: the first append to an empty list returns 0, the
        // thirtieth 29.
        return Value::of_int(static_cast<std::int32_t>(l->size() - 1));
    });
    o.method("remove", [l, find](script::Vm&, const Value&, Args a) {
        // Erasing moves later labels down by one, so indices returned earlier by append may no
        // longer fit. An unknown label changes nothing.
        if (const auto it = find(args::text(a, 0)); it != l->end()) l->erase(it);
        return Value();
    });
    o.method("buildLabelList", [l](script::Vm&, const Value&, Args) {
        std::vector<Value> labels;
        labels.reserve(l->size());
        for (const std::string& label : *l) labels.push_back(Value::string(label));
        return Value::array(std::move(labels));
    });
    o.method("getSize", [l](script::Vm&, const Value&, Args) { return Value::of_int(static_cast<std::int32_t>(l->size())); });
    o.method("isFull", [l](script::Vm&, const Value&, Args) { return args::of_bool(l->size() >= kFavorites); });
    o.method("dump", [](script::Vm&, const Value&, Args) { return Value(); });
    return object;
}

} // namespace records

} // namespace kelv::menu
