// The garage object "MGarage": the scripts' view of a game state's garage.

#include "game/menu/object.h"
#include "game/menu/script_args.h"
#include "game/menu_cars/car_object.h"
#include "game/menu_game/game_natives.h"
#include "game/menu_game/native_helpers.h"
#include "game/script/vm.h"

#include <algorithm>
#include <map>
#include <set>

namespace kelv::menu {

namespace {

using script::Kind;
using script::Value;
using Args = std::span<const Value>;

constexpr std::int32_t kFull = 1000;
// Equals 0x3FF, the largest value that the ten bits masked in switch_to can hold, so a newly added
// car ranks behind every car that has been ridden.
constexpr std::int32_t kNewRideOrder = 1023;
// Sort key for a name the database table lacks; it places such names after those with smaller
// table numbers.
constexpr int kUnlisted = 1 << 30;

// State shared by the closures of one script object. Both pointers are plain, so the methods
// registered in make_garage reach them only after usable() has agreed.
struct Garage {
    GameState* game;
    GameNatives* natives;
    // Set when the natives are registered: a garage that a script keeps past its Runtime
    // then answers nil instead of reaching freed natives and game states.
    std::weak_ptr<GameNatives> alive;
    // Stays false when make_garage ran on natives that are not the ones registered for their
    // Runtime. usable() then answers true without a lifetime check, so the natives and the game
    // state must outlive the garage.
    bool guarded = false;

    bool usable() const { return !guarded || !alive.expired(); }

    // Calls get with the natives' config before it hands out the reference, so helpers here should
    // come through this method rather than read natives->database directly.
    Database& database() {
        natives->database->get(natives->config);
        return *natives->database;
    }
    // Checks the bounds only. A deleted car keeps its slot with used at 0, so callers test used as
    // well.
    bool valid(std::int32_t index) const { return index >= 0 && static_cast<std::size_t>(index) < game->garage.size(); }
    // Does no bounds check: call valid() first.
    GarageEntry& at(std::int32_t index) { return game->garage[static_cast<std::size_t>(index)]; }

    // A missing or non-integer argument becomes -1, which valid() rejects, so callers need no
    // separate test for it.
    static std::int32_t index_arg(Args args, std::size_t i) {
        return i < args.size() ? args::integer_of(args[i]).value_or(-1) : -1;
    }
    static CarHandle* car_arg(Args args, std::size_t i) { return i < args.size() ? car_handle(args[i]) : nullptr; }

    // Takes either a car object or a label with an optional paint number. Returns what add_car
    // gives, or -1 when there is no label to store. used_car matters only for a car object; the
    // label form treats both kinds alike.
    std::int32_t add(Args args, bool used_car) {
        GarageEntry entry;
        entry.obtained_day = game->day;
        entry.ride_order = kNewRideOrder;
        CarHandle* car = car_arg(args, 0);
        if (car) {
            entry.label = car->label;
            entry.record = *car->record();
            entry.has_record = 1;
            entry_from_record(database(), entry);
            // A car object added as new gets day 0, while one added as used keeps the game's
            // current day.
            if (!used_car) entry.obtained_day = 0;
        } else {
            const std::string label = args::text(args, 0);
            const std::int32_t paint = args.size() >= 2 ? args::integer_of(args[1]).value_or(0) : 0;
            CarRecord record;
            Database& d = database();
            if (set_car(d, record, label, paint)) {
                make_used_condition(d, record, 0);
                entry.record = record;
                // Raised only for the entry_from_record call and lowered again after it. The
                // stored entry thus counts as having no record, and switch_to builds one when the
                // car is first ridden.
                entry.has_record = 1;
                entry_from_record(d, entry);
                entry.has_record = 0;
            } else if (!label.empty()) {
                // A label that set_car does not accept is still added, carrying just its label and
                // paint.
                entry.paint = static_cast<std::uint32_t>(paint);
            } else {
                return -1;
            }
            entry.label = label;
        }
        if (entry.label.empty()) return -1;
        return game->add_car(std::move(entry));
    }

    // Makes a used entry the current car. Returns false with nothing changed when the index is out
    // of range or the entry's used is not 1. A given car's record replaces the entry's own;
    // without one, a missing record is built from the entry.
    bool switch_to(std::int32_t index, CarHandle* car) {
        if (!valid(index) || at(index).used != 1) return false;
        GarageEntry& entry = at(index);
        if (car) {
            entry.record = *car->record();
            entry.has_record = 1;
        } else {
            const bool had = entry.has_record != 0;
            // Remembers whether this switch had to create the record, because cancelRidingCar acts
            // only when it did. A switch that is given a car leaves the flag as it was.
            game->riding_record_built = had ? 0 : 1;
            if (!had) {
                entry.record = car_from_entry(database(), *game, index, false)->own_record;
                entry.has_record = 1;
            }
        }
        // Order 0 is the car ridden last. Cars ranked before the chosen one each move back a place
        // and the chosen one goes to the front: with orders 0, 1, 2 and a switch to the third,
        // they become 1, 2, 0. Cars ranked behind it stay put, and no result exceeds 1023.
        const std::int32_t order = entry.ride_order & 0x3FF;
        if (order != 0) {
            for (GarageEntry& other : game->garage)
                if ((other.ride_order & 0x3FF) < order) other.ride_order = (other.ride_order & 0x3FF) + 1;
            entry.ride_order = 0;
        }
        game->current_car = index;
        return true;
    }

    // The "menu" module's "MCarData" static, found once per member call.
    Value finder(const char* function) {
        return natives->runtime->vm().lookup(std::string("menu::MCarData::") + function);
    }
    std::string ask(const Value& fn, const std::string& label) {
        const Value arg = Value::string(label);
        return natives->runtime->vm().call(fn, std::span(&arg, 1)).to_string();
    }

    // A filter counts only when it is non-empty text other than "all"; a missing argument or
    // another kind of value means no filtering.
    static bool active(Args args, std::size_t i) {
        return i < args.size() && args[i].kind == Kind::text && !args[i].as_string().empty() &&
               args[i].as_string() != "all";
    }

    // Returns car objects in garage order. The arguments are filters for country, tuner and drive
    // type, and a car must pass each active one.
    Value pickup(Args args) {
        // Done before the loop so that the current car's entry is brought in line with its record
        // before a car object is made from it.
        if (valid(game->current_car) && at(game->current_car).has_record == 1)
            entry_from_record(database(), at(game->current_car));
        std::vector<Value> cars;
        // Looked up once, ahead of the loop. An inactive filter leaves a nil value here, which is
        // never called because the same active() test guards each use.
        const Value country = active(args, 0) ? finder("GetCountry") : Value{};
        const Value tuner = active(args, 1) ? finder("GetTuner") : Value{};
        for (std::size_t i = 0; i < game->garage.size(); ++i) {
            if (game->garage[i].used != 1) continue;
            // The label is copied and the loop goes by index, so no reference into the garage is
            // held while script functions run.
            const std::string label = game->garage[i].label;
            if (active(args, 0) && ask(country, label) != args[0].as_string()) continue;
            if (active(args, 1) && ask(tuner, label) != args[1].as_string()) continue;
            Value car = make_car_value(*natives, car_from_entry(database(), *game, static_cast<std::int32_t>(i), false));
            // Tested last because the drive type is asked of the finished car object, whereas the
            // other two filters need just the label.
            if (active(args, 2)) {
                script::Vm& vm = natives->runtime->vm();
                if (vm.call(vm.attribute(car, "getDTrainType")).to_string() != args[2].as_string()) continue;
            }
            cars.push_back(std::move(car));
        }
        return Value::array(std::move(cars));
    }

    // Collects the distinct tuner or country names of the used cars, ordered by their number in
    // the database table. Only the tuner list can be narrowed, by a country in the first argument.
    Value names(bool tuners, Args args) {
        const std::map<int, std::string>& table = tuners ? database().tables.tuners : database().tables.countries;
        std::map<std::string, int, std::less<>> keys;
        for (const auto& [number, name] : table) keys.emplace(name, number); // the smallest number stays
        std::vector<std::pair<int, std::string>> taken;
        std::set<std::string, std::less<>> seen;
        const bool by_country = tuners && active(args, 0);
        const Value country = by_country || !tuners ? finder("GetCountry") : Value{};
        const Value asked = tuners ? finder("GetTuner") : country;
        for (std::size_t i = 0; i < game->garage.size(); ++i) {
            if (game->garage[i].used != 1) continue;
            const std::string label = game->garage[i].label;
            if (by_country && ask(country, label) != args[0].as_string()) continue;
            std::string name = ask(asked, label);
            if (!seen.insert(name).second) continue;
            const auto key = keys.find(name);
            taken.emplace_back(key == keys.end() ? kUnlisted : key->second, std::move(name));
        }
        // Names absent from the table share one key, and the stable sort keeps them in garage
        // order. Keys 5, unlisted, 2 come out as 2, 5, unlisted.
        std::stable_sort(taken.begin(), taken.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<Value> out;
        out.reserve(taken.size());
        for (auto& [key, name] : taken) out.push_back(Value::string(std::move(name)));
        return Value::array(std::move(out));
    }
};

} // namespace

std::shared_ptr<Object> GameNatives::make_garage(GameState* game_state) {
    auto object = std::make_shared<Object>("MGarage");
    auto g = std::make_shared<Garage>(Garage{game_state, this, {}, false});
    // Only natives already registered with the Runtime can be watched through a weak pointer;
    // otherwise the garage stays unguarded.
    if (runtime)
        if (const auto registered = natives_of(*runtime); registered.get() == this) {
            g->alive = registered;
            g->guarded = true;
        }
    using Fn = Value (*)(Garage&, Args);
    // Wraps each method in the usable() test, so the lambdas below may use the game and natives
    // without repeating it. The properties bypass this wrapper and test for themselves.
    const auto method = [&object, &g](const char* name, Fn fn) {
        object->method(name, [g, fn](script::Vm&, const Value&, Args args) {
            return g->usable() ? fn(*g, args) : Value{};
        });
    };
    object->property(
        "count", [g] { return g->usable() ? Value::of_int(g->game->garage_count()) : Value{}; }, [](const Value&) {});
    method("isFull", [](Garage& s, Args) { return args::of_bool(s.game->garage_count() >= kFull); });
    method("hasRidingCar", [](Garage& s, Args) {
        return Value::of_int(s.valid(s.game->current_car) ? s.at(s.game->current_car).used : 0);
    });
    object->property(
        "riding_car",
        [g] {
            Garage& s = *g;
            if (!s.usable()) return Value{};
            if (s.valid(s.game->current_car) && (s.at(s.game->current_car).used & 1)) {
                Database& d = s.database();
                auto handle = car_from_entry(d, *s.game, s.game->current_car, true);
                car_figures(d, *handle->record(), handle->shown_power, handle->shown_torque, handle->shown_weight);
                return make_car_value(*s.natives, std::move(handle));
            }
            // With no current car the script still receives a car object, on a blank handle tied
            // to this game, rather than nil.
            auto empty = std::make_shared<CarHandle>();
            empty->game = s.game;
            return make_car_value(*s.natives, std::move(empty));
        },
        [](const Value&) {});
    method("addCar", [](Garage& s, Args a) { return Value::of_int(s.add(a, false)); });
    method("addNewCar", [](Garage& s, Args a) { return Value::of_int(s.add(a, false)); });
    method("addUsedCar", [](Garage& s, Args a) { return Value::of_int(s.add(a, true)); });
    // Clears used but keeps the slot, so other indices do not shift and undelCar can restore the
    // car. The answer is 1 only when the deleted car was the current one, which leaves no current
    // car.
    method("delCar", [](Garage& s, Args a) {
        const std::int32_t index = Garage::index_arg(a, 0);
        if (!s.valid(index) || s.at(index).used != 1) return Value::of_int(0);
        s.at(index).used = 0;
        if (index != s.game->current_car) return Value::of_int(0);
        s.game->current_car = -1;
        return Value::of_int(1);
    });
    method("undelCar", [](Garage& s, Args a) {
        const std::int32_t index = Garage::index_arg(a, 0);
        if (!s.valid(index)) return Value{};
        s.at(index).used = 1;
        // Sets the current car directly, without switch_to, so ride orders and records stay as
        // they are.
        if (a.size() >= 2 && args::number_of(a[1]).value_or(0) != 0) s.game->current_car = index;
        return Value{};
    });
    method("delAllCarExceptRidingCar", [](Garage& s, Args) {
        for (std::size_t i = 0; i < s.game->garage.size(); ++i)
            if (static_cast<std::int32_t>(i) != s.game->current_car) s.game->garage[i].used = 0;
        return Value{};
    });
    // With up to two arguments this is switch_to. With three they are index, label and paint: the
    // record is rebuilt from the stock car and the ride order is left alone.
    method("setRidingCar", [](Garage& s, Args a) {
        const std::int32_t index = Garage::index_arg(a, 0);
        if (a.size() <= 2) {
            s.switch_to(index, Garage::car_arg(a, 1));
            return Value{};
        }
        if (s.valid(index) && (s.at(index).used & 1)) {
            CarRecord record;
            const std::int32_t paint = args::integer_of(a[2]).value_or(0);
            if (set_car(s.database(), record, args::text(a, 1), paint)) {
                s.at(index).record = record;
                s.at(index).has_record = 1;
            }
            // Reached even when set_car refuses the label; the entry then becomes current with the
            // record it had.
            s.game->current_car = index;
        }
        return Value{};
    });
    // Acts only if the last record-building switch created a record. That record is dropped before
    // switching, and the flag is cleared last because switch_to may raise it again for the new
    // car.
    method("cancelRidingCar", [](Garage& s, Args a) {
        if (s.game->riding_record_built != 1) return Value{};
        if (s.valid(s.game->current_car) && s.at(s.game->current_car).has_record == 1)
            s.at(s.game->current_car).has_record = 0;
        s.switch_to(Garage::index_arg(a, 0), Garage::car_arg(a, 1));
        s.game->riding_record_built = 0;
        return Value{};
    });
    method("changeRidingCar", [](Garage& s, Args a) {
        return Value::string(s.switch_to(Garage::index_arg(a, 0), nullptr) ? "OK" : "INVALID_FILE");
    });
    method("pushRidingCar", [](Garage&, Args) { return Value::string("OK"); });
    method("popGarageCar", [](Garage& s, Args a) {
        const std::int32_t index = Garage::index_arg(a, 0);
        if (!s.valid(index) || !(s.at(index).used & 1)) return Value::string("INVALID_FILE");
        // Overwrites the caller's handle in place, so the script's existing car object takes on
        // the garage car. Without a car argument the call merely checks the index.
        if (CarHandle* car = Garage::car_arg(a, 1)) {
            Database& d = s.database();
            *car = *car_from_entry(d, *s.game, index, false);
            car_figures(d, *car->record(), car->shown_power, car->shown_torque, car->shown_weight);
        }
        return Value::string("OK");
    });
    method("pickup", [](Garage& s, Args a) { return s.pickup(a); });
    method("pickupCountry", [](Garage& s, Args a) { return s.names(false, a); });
    method("pickupTuner", [](Garage& s, Args a) { return s.names(true, a); });
    return object;
}

} // namespace kelv::menu
