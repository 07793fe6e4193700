/*
 * Keeps one career's GameState and applies the career's rules to it, reading prices, cars and
 * events from the shared VxData. The can_ methods answer with a Check and change nothing; the
 * acting methods ask them first, then move credits, goods or cars. Cars enter the garage through
 * put_in_garage and leave through drop_at, since state.ride is an index into the garage and must
 * follow both. Before a run, run_condition takes a car's wear out, driven advances it, and end_run
 * writes it back. Event keys go through rules, on which medal judging, entry checks and the
 * opponent draw depend.
 */
#include "engine/third_game_career/vx_mode.h"

#include "engine/base/bytes.h"
#include "engine/base/log.h"
#include "engine/base/region.h"
#include "engine/base/saturate.h"
#include "engine/third_game_cars/car_power.h"
#include "engine/third_game_data/goods.h"
#include "engine/third_game_exact/stock_settings.h"
#include "engine/third_game_race/opponent_pool.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

namespace torv::game {

namespace {

// A database error met while answering: the answer counts the row as missing.
void log_dropped(const char* what, const std::string& label, const std::exception& e) {
    log_message(LogLevel::Warn, "vx mode: %s of '%s': %s", what, label.c_str(), e.what());
}

// Starting value of cond_a in make_car. It is a separate constant from the oil's, because engine
// and oil wear are passed on as separate values.
constexpr float kNewEngine = -300000.0F;
// Oil set by change_oil counts up from here: oil_age adds 300000 to a negative value, so this
// gives age 0 and -150000 gives 0.5.
constexpr float kFreshOil = -300000.0F;
// Top of the run odometer, which counts steps of two metres; it fits in 32 unsigned bits, and
// run_condition holds the value here before its cast.
constexpr std::uint32_t kOdometerTop = 3999999910u;
// Goods that a category 2 car owns from the start. check_entry looks for the front one when an
// event is on dirt.
constexpr std::int32_t kDirtFront = 66;
constexpr std::int32_t kDirtRear = 77;
// Both ends are included, so the whole set is seven front tyres, 58 to 64; their rears come from
// data::rear_tire_goods.
constexpr std::int32_t kFirstRacingTire = 58;
constexpr std::int32_t kLastRacingTire = 64;
// The position is the licence index used in state.licenses and trophy_flags, so the order must not
// change: "L0B" is 0 and "L0R" is 5.
constexpr std::array<const char*, 6> kLicensePrefixes = {"L0B", "L0A", "LIB", "LIA", "L0S", "L0R"};

// One bit per goods id, 64 to a word: goods 66 is bit 2 of word 1. An id out of range counts as
// not owned.
bool has_goods(const GoodsSet& set, std::int32_t goods) {
    if (goods < 0 || goods >= data::kGoodsCount) return false;
    return ((set[static_cast<std::size_t>(goods) / 64] >> (static_cast<unsigned>(goods) % 64)) & 1u) != 0;
}

// An id out of range is ignored, so callers may pass on the -1 that data::rear_tire_goods gives
// for goods with no rear partner.
void add_goods(GoodsSet& set, std::int32_t goods) {
    if (goods < 0 || goods >= data::kGoodsCount) return;
    set[static_cast<std::size_t>(goods) / 64] |= std::uint64_t{1} << (static_cast<unsigned>(goods) % 64);
}

// The row in the slot of a part kind, or nothing.
std::optional<std::span<const std::uint8_t>> kind_row(const data::CarDatabase& db, const data::Parts& parts,
                                                       std::int32_t kind) {
    // A part kind has the same number as its database table, while the slot says where in Parts
    // the row id stands. A kind with no slot gives nothing.
    const std::int32_t slot = data::part_slot(kind);
    if (slot < 0) return std::nullopt;
    return db.record(static_cast<data::TableId>(kind), parts[static_cast<std::size_t>(slot)]);
}

// True when byte 16 of the fitted row isn't zero. A missing or short row counts as ungraded, so
// tuned doesn't report it.
bool graded(const data::CarDatabase& db, const data::Parts& parts, std::int32_t kind) {
    const auto row = kind_row(db, parts, kind);
    return row && row->size() >= 17 && (*row)[16] != 0;
}

// Reads byte 17 of the fitted turbine row. No row, or one too short, means no turbo, which affects
// sorting, entry rules and tuned alike.
bool has_turbo(const data::CarDatabase& db, const data::Parts& parts) {
    const auto row = kind_row(db, parts, static_cast<std::int32_t>(data::TableId::turbine_kit));
    return row && row->size() >= 18 && (*row)[17] != 0;
}

// The drive layout code of the drivetrain row, or nothing.
std::optional<std::uint8_t> drive_code(const data::CarDatabase& db, const data::Parts& parts) {
    const auto row = kind_row(db, parts, static_cast<std::int32_t>(data::TableId::drivetrain));
    if (!row || row->size() < 21) return std::nullopt;
    return (*row)[20];
}

// The career data's colour queries; a car row too short for its model counts as no colours.
std::uint32_t color_count_of(const VxData& data, const std::string& label) {
    try {
        return data.color_count(label);
    } catch (const std::exception& e) {
        log_dropped("colours", label, e);
        // With a count of 0 the buying code skips its upper limit on the paint index, and
        // pool_paint finds no paint.
        return 0;
    }
}

std::uint32_t color_id_of(const VxData& data, const std::string& label, std::int32_t index) {
    try {
        return data.color_id(label, index);
    } catch (const std::exception& e) {
        log_dropped("colour", label, e);
        return race::kNoColor;
    }
}

std::uint32_t color_index_of(const VxData& data, const std::string& label, std::int32_t id) {
    try {
        return data.color_index(label, id);
    } catch (const std::exception& e) {
        log_dropped("colour index", label, e);
        // The same answer as for an unlisted id, so a prize car then takes the first paint.
        return 0;
    }
}

// A float ordering key that NaN cannot break: NaN sorts as the lowest value.
double order_key(double value) { return std::isnan(value) ? -std::numeric_limits<double>::infinity() : value; }

} // namespace

// new_game reads the career data at once, so the pointer must not be null. The random state is
// seeded afterwards and stepped once, so the first draw doesn't start from the raw hardware value.
VxMode::VxMode(std::shared_ptr<const VxData> career_data) : data(std::move(career_data)) {
    new_game();
    state.rng = hardware_random();
    GameRandom::next(state.rng);
}

void VxMode::new_game() {
    // The random state outlives the reset; otherwise every new game would begin with the same
    // default sequence.
    const std::uint32_t rng = state.rng;
    state = GameState();
    state.rng = rng;
    // The cast through unsigned keeps a configured value above 2147483647 positive instead of
    // starting the player in debt.
    state.credits = static_cast<std::int64_t>(static_cast<std::uint32_t>(data->initial_credits));
    state.day = 1;
}

// Mixes fresh hardware bits and the shared generator's state into the game's own state, rather
// than replacing it.
void VxMode::stir_random() { GameRandom::stir(state.rng, hardware_random(), shared_random().state); }

// Turns a database price into game money. The product is unsigned, so an overflow wraps instead of
// being undefined: price 2500 at scale 100 gives 250000.
std::int32_t VxMode::scaled(std::uint32_t price) const {
    return static_cast<std::int32_t>(price * static_cast<std::uint32_t>(data->money_scale));
}

// An unknown car costs 0, so a caller must rule out unknown labels before it takes 0 as a price.
std::int32_t VxMode::car_price(const std::string& label) const {
    const data::Car* car = db().car(label);
    return car == nullptr ? 0 : scaled(car->price);
}

// Bit 1 refuses can_buy_car, bit 2 refuses both a guest purchase and a sale, bit 4 refuses a wheel
// change. The size test covers byte 241 too, so a short row gives 0 here and in car_category
// alike.
std::int32_t VxMode::car_flags(const std::string& label) const {
    const data::Car* car = db().car(label);
    return car == nullptr || car->record.size() < 242 ? 0 : car->record[240];
}

// Category 2 brings the dirt tyres in stock_ownership. Category 0 is refused by event class 1 and
// required by class 3, so a short row's 0 also decides entry.
std::int32_t VxMode::car_category(const std::string& label) const {
    const data::Car* car = db().car(label);
    return car == nullptr || car->record.size() < 242 ? 0 : car->record[241];
}

// A quarter of the scaled price, rounded down: 10001 gives 2500. Mileage and fitted parts don't
// count, and the no-sale flag is left to can_sell.
std::int64_t VxMode::sell_price(const GarageCar& car) const {
    if (db().car(car.label) == nullptr) return 0;
    return car_price(car.label) / 4;
}

// Gathers the goods that match the car's stock rows; a slot without goods answers -1 and is passed
// over.
GoodsSet VxMode::fitted_ownership(const data::Car& car) const {
    GoodsSet set{};
    for (std::size_t slot = 0; slot < data::kPartSlots; ++slot) {
        const std::int32_t goods = data::stock_goods(db(), car, slot);
        if (goods != -1) add_goods(set, goods);
    }
    // Rears are owned through their fronts, the same pairing that buy_part makes, so a stock front
    // tyre can be refitted together with its rear.
    for (std::int32_t front = 56; front <= 65; ++front)
        if (has_goods(set, front)) add_goods(set, data::rear_tire_goods(front));
    return set;
}

// An unknown car owns nothing. Dirt tyres are added by category because they don't follow from the
// stock rows.
GoodsSet VxMode::stock_ownership(const std::string& label) const {
    const data::Car* car = db().car(label);
    if (car == nullptr) return {};
    GoodsSet set = fitted_ownership(*car);
    if (car_category(label) == 2) {
        add_goods(set, kDirtFront);
        add_goods(set, kDirtRear);
    }
    return set;
}

// Works on the GameState passed in, which needn't be the current one. The bits are merged with OR,
// so bought goods stay and a second call changes nothing; edition 1 is left as it is.
void VxMode::own_stock_goods(GameState& game) const {
    if (data->edition == 1) return;
    for (GarageCar& car : game.garage) {
        const GoodsSet stock = stock_ownership(car.label);
        car.owned[0] |= stock[0];
        car.owned[1] |= stock[1];
    }
}

std::string VxMode::model_of(const GarageCar& car) const {
    const data::Car* known = db().car(car.label);
    if (known == nullptr) return {};
    try {
        // The fitted body in slot 5 comes first, so a car with another body shows that body's
        // model; the car's own model is the fallback.
        if (const auto body = db().body(car.parts[5])) return body->model;
        return db().model_of(*known);
    } catch (const std::exception& e) {
        log_dropped("model", car.label, e);
        return {};
    }
}

std::string VxMode::power_text(float value, const std::string& separator) const {
    // Number and unit name come from the same Units value, so they agree in whichever language the
    // disc uses.
    const Units units = language_units(data->language);
    return std::to_string(display_power(value, units)) + separator + power_unit(units);
}

// Builds a car in stock condition without touching the garage; paint and serial are filled in
// later. Nothing is returned for an unknown label or when the stock settings can't be built, so
// callers must test it before they charge.
std::optional<GarageCar> VxMode::make_car(const std::string& label) const {
    const data::Car* known = db().car(label);
    if (known == nullptr) return std::nullopt;
    GarageCar car;
    car.label = label;
    // The last slot isn't copied from the database but set to 0, and tuned leaves that slot out of
    // its comparison for the same reason.
    for (std::size_t slot = 0; slot + 1 < data::kPartSlots; ++slot) car.parts[slot] = known->parts[slot];
    car.parts[data::kPartSlots - 1] = 0;
    try {
        car.settings = sim::stock_settings(db(), label, car.parts);
    } catch (const std::exception& e) {
        log_dropped("stock settings", label, e);
        return std::nullopt;
    }
    // Remembers the stock final drive beside the adjustable settings; fit renews it when the gear
    // part changes.
    car.ref_final = car.settings.final_drive;
    car.owned = stock_ownership(label);
    car.cond_value = 0.0;
    car.cond_a = kNewEngine;
    car.cond_b = 0.0F;
    car.cond_c = 0.0F;
    return car;
}

// The single way into the garage. A full garage returns false with nothing changed, so callers
// charge after this call and not before. Serials rise by one per car, which the default garage
// order uses.
bool VxMode::put_in_garage(GarageCar car) {
    if (garage_full()) return false;
    car.serial = state.next_serial++;
    state.garage.insert(state.garage.begin(), std::move(car));
    // The new car goes in at the front and pushes the others back by one: a ridden car at 2 is now
    // at 3. With no ridden car, -1 stays, and most callers then choose index 0, the new car.
    if (state.ride >= 0) ++state.ride;
    return true;
}

// The first failing test is the answer, so with too few credits and a full garage the reason given
// is no_money.
Check VxMode::can_buy_car(const std::string& label) const {
    if (db().car(label) == nullptr) return Check::unknown;
    if ((car_flags(label) & 1) != 0) return Check::not_for_buy;
    if (state.credits < car_price(label)) return Check::no_money;
    if (garage_full()) return Check::max_car;
    return Check::allowed;
}

std::int32_t VxMode::buy_car(const std::string& label, std::int32_t color) {
    if (can_buy_car(label) != Check::allowed) return -1;
    std::optional<GarageCar> car = make_car(label);
    if (!car) return -1;
    if (color < 0) color = 0;
    const std::uint32_t count = color_count_of(*data, label);
    // Holds the paint index within the car's list: 9 with five paints becomes 4. With no known
    // paints the index is kept as given.
    if (count >= 1 && static_cast<std::uint32_t>(color) >= count) color = static_cast<std::int32_t>(count - 1);
    car->value = color;
    if (!put_in_garage(std::move(*car))) return -1;
    // Paid only once the car is in the garage, so a failure in make_car or put_in_garage costs
    // nothing.
    state.credits -= car_price(label);
    if (state.ride < 0) state.ride = 0;
    return 0;
}

// Differs from can_buy_car in its flag: bit 2, the one that also forbids selling, decides here
// instead of bit 1.
Check VxMode::can_buy_guest_car(const GarageCar& car) const {
    if (db().car(car.label) == nullptr) return Check::unknown;
    if ((car_flags(car.label) & 2) != 0) return Check::not_for_buy;
    if (state.credits < car_price(car.label)) return Check::no_money;
    if (garage_full()) return Check::max_car;
    return Check::allowed;
}

std::int32_t VxMode::buy_guest_car(const GarageCar& car) {
    if (can_buy_guest_car(car) != Check::allowed) return -1;
    // The copy keeps the guest's parts, settings, goods and wear. Only the wheel name is cleared;
    // put_in_garage then gives the copy a serial of this game.
    GarageCar copy = car;
    copy.text3.clear();
    // Read before the insertion: that shifts the garage's elements, so a `car` that refers into
    // the garage could name another car afterwards.
    const std::int32_t price = car_price(car.label);
    if (!put_in_garage(std::move(copy))) return -1;
    state.credits -= price;
    if (state.ride < 0) state.ride = 0;
    return 0;
}

// Takes the car as it is, free of charge and without a flag check. Unlike add_car it doesn't
// choose a ridden car when there is none.
std::int32_t VxMode::place_in_garage(GarageCar car) { return put_in_garage(std::move(car)) ? 0 : -1; }

// Gives a stock car for nothing and without looking at the buying flags; the paint index is
// limited as in buy_car.
std::int32_t VxMode::add_car(const std::string& label, std::int32_t color) {
    std::optional<GarageCar> car = make_car(label);
    if (!car) return -1;
    if (color < 0) color = 0;
    const std::uint32_t count = color_count_of(*data, label);
    if (count >= 1 && static_cast<std::uint32_t>(color) >= count) color = static_cast<std::int32_t>(count - 1);
    car->value = color;
    if (!put_in_garage(std::move(*car))) return -1;
    if (state.ride < 0) state.ride = 0;
    return 0;
}

// Turns the colour id into a paint index first. An id the car doesn't list becomes 0, the first
// paint.
std::int32_t VxMode::add_prize_car(const std::string& label, std::int32_t color_id, const std::string& prize_key) {
    return add_prize_car_paint(label, static_cast<std::int32_t>(color_index_of(*data, label, color_id)), prize_key);
}

// The paint index is stored unchanged, so the caller passes one that fits the car. The prize key
// stays with the car in text2, and prize_cars counts only cars that found a place.
std::int32_t VxMode::add_prize_car_paint(const std::string& label, std::int32_t color_index,
                                         const std::string& prize_key) {
    std::optional<GarageCar> car = make_car(label);
    if (!car) return -1;
    car->value = color_index;
    car->text2 = prize_key;
    if (!put_in_garage(std::move(*car))) return -1;
    ++state.prize_cars;
    if (state.ride < 0) state.ride = 0;
    return 0;
}

// A car unknown to the database has flags 0, so it may be sold, for 0 credits.
Check VxMode::can_sell(std::int32_t index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= state.garage.size()) return Check::unknown;
    if ((car_flags(state.garage[static_cast<std::size_t>(index)].label) & 2) != 0) return Check::not_for_sell;
    return Check::allowed;
}

// The single way out of the garage; the caller has checked the index. With car 3 ridden, dropping
// 1 makes it 2, and dropping 3 leaves no ridden car (-1).
void VxMode::drop_at(std::size_t index) {
    state.garage.erase(state.garage.begin() + static_cast<std::ptrdiff_t>(index));
    const auto at = static_cast<std::int32_t>(index);
    if (state.ride == at)
        state.ride = -1;
    else if (state.ride > at)
        --state.ride;
}

// The price is taken before drop_at, after which the index means another car. A result of 0 can be
// a refusal or the sale of a car without a price.
std::int64_t VxMode::sell_car(std::int32_t index) {
    if (can_sell(index) != Check::allowed) return 0;
    const std::int64_t amount = sell_price(state.garage[static_cast<std::size_t>(index)]);
    drop_at(static_cast<std::size_t>(index));
    state.credits += amount;
    return amount;
}

// Pays nothing and ignores the no-sale flag; false means the index was out of range.
bool VxMode::remove_car(std::int32_t index) {
    if (index < 0 || static_cast<std::size_t>(index) >= state.garage.size()) return false;
    drop_at(static_cast<std::size_t>(index));
    return true;
}

// An index out of range leaves the ridden car as it was.
void VxMode::ride(std::int32_t index) {
    if (index >= 0 && static_cast<std::size_t>(index) < state.garage.size()) state.ride = index;
}

// Compares addresses, not contents, so two equal cars are told apart and a copy of a garage car
// gives -1.
std::int32_t VxMode::garage_index(const GarageCar& car) const {
    for (std::size_t i = 0; i < state.garage.size(); ++i)
        if (&state.garage[i] == &car) return static_cast<std::int32_t>(i);
    return -1;
}

// Null when no car is ridden, which the Check methods report as ride_car. The pointer goes stale
// when a car is added or removed, so don't hold it across such a call.
const GarageCar* VxMode::ride_car() const {
    if (state.ride < 0 || static_cast<std::size_t>(state.ride) >= state.garage.size()) return nullptr;
    return &state.garage[static_cast<std::size_t>(state.ride)];
}

// Dropping const is allowed here because this method is not const, so the garage it points into
// can be changed.
GarageCar* VxMode::ride_car_mut() { return const_cast<GarageCar*>(std::as_const(*this).ride_car()); }

// Returns garage indices in display order and leaves the garage itself alone, so state.ride stays
// right. The sorts are stable: cars with equal keys keep their garage order.
std::vector<std::int32_t> VxMode::garage_order(std::int32_t key) const {
    const std::vector<GarageCar>& cars = state.garage;
    std::vector<std::int32_t> order(cars.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::int32_t>(i);
    const auto car_of = [&](std::int32_t i) -> const GarageCar& { return cars[static_cast<std::size_t>(i)]; };
    // The texts of keys 1 and 2, looked up once.
    std::vector<const std::string*> names;
    std::vector<const std::string*> extras;
    // Pointers avoid copying the texts; they stay valid because nothing changes the garage or
    // database meanwhile. For other keys both lists are empty, so name_of and extra_of must not be
    // called there.
    if (key == 1 || key == 2) {
        static const std::string kEmpty;
        for (const GarageCar& c : cars) {
            const data::Car* known = db().car(c.label);
            names.push_back(known == nullptr ? &c.label : &known->name);
            extras.push_back(known == nullptr ? &kEmpty : &known->extra_text);
        }
    }
    const auto name_of = [&](std::int32_t i) -> const std::string& { return *names[static_cast<std::size_t>(i)]; };
    const auto extra_of = [&](std::int32_t i) -> const std::string& { return *extras[static_cast<std::size_t>(i)]; };
    switch (key) {
    case 1:
        std::stable_sort(order.begin(), order.end(),
                         [&](std::int32_t a, std::int32_t b) { return name_of(a) < name_of(b); });
        break;
    case 2:
        std::stable_sort(order.begin(), order.end(), [&](std::int32_t a, std::int32_t b) {
            // The extra text decides first and the name breaks ties; cars unknown to the database
            // have an empty extra text and come first.
            const int by_extra = extra_of(a).compare(extra_of(b));
            if (by_extra != 0) return by_extra < 0;
            return name_of(a) < name_of(b);
        });
        break;
    case 3:
        std::stable_sort(order.begin(), order.end(),
                         [&](std::int32_t a, std::int32_t b) { return car_of(a).value < car_of(b).value; });
        break;
    case 4: {
        // Looked up once per car rather than in each comparison. The dearest comes first, and
        // unknown cars, at price 0, come last.
        std::vector<std::int32_t> prices(cars.size());
        for (std::size_t i = 0; i < cars.size(); ++i) prices[i] = car_price(cars[i].label);
        std::stable_sort(order.begin(), order.end(), [&](std::int32_t a, std::int32_t b) {
            return prices[static_cast<std::size_t>(a)] > prices[static_cast<std::size_t>(b)];
        });
        break;
    }
    case 5:
        std::stable_sort(order.begin(), order.end(), [&](std::int32_t a, std::int32_t b) {
            // Highest distance first. The key maps NaN to minus infinity, since a NaN in the
            // comparison would break the ordering that stable_sort requires.
            return order_key(car_of(a).cond_value) > order_key(car_of(b).cond_value);
        });
        break;
    case 6: {
        // power_peak builds a whole car specification, too much work to repeat in each comparison.
        // A car whose specification fails counts as 0.
        std::vector<double> power(cars.size());
        for (std::size_t i = 0; i < cars.size(); ++i) power[i] = order_key(power_peak(cars[i]));
        std::stable_sort(order.begin(), order.end(), [&](std::int32_t a, std::int32_t b) {
            return power[static_cast<std::size_t>(a)] > power[static_cast<std::size_t>(b)];
        });
        break;
    }
    case 7: {
        std::vector<std::int32_t> codes(cars.size());
        for (std::size_t i = 0; i < cars.size(); ++i) {
            const auto code = drive_code(db(), cars[i].parts);
            // 9 stands in for a car without a readable drivetrain row and puts it after cars with
            // lower codes.
            codes[i] = code ? *code : 9;
        }
        std::stable_sort(order.begin(), order.end(), [&](std::int32_t a, std::int32_t b) {
            return codes[static_cast<std::size_t>(a)] < codes[static_cast<std::size_t>(b)];
        });
        break;
    }
    case 8: {
        std::vector<bool> turbo(cars.size());
        for (std::size_t i = 0; i < cars.size(); ++i) turbo[i] = has_turbo(db(), cars[i].parts);
        std::stable_sort(order.begin(), order.end(), [&](std::int32_t a, std::int32_t b) {
            // True only when the first car has no turbo and the second has one, which puts cars
            // without a turbo first.
            return !turbo[static_cast<std::size_t>(a)] && turbo[static_cast<std::size_t>(b)];
        });
        break;
    }
    // Highest serial first, so the latest car to enter the garage leads. Unlisted keys end here
    // too.
    default:
        std::stable_sort(order.begin(), order.end(),
                         [&](std::int32_t a, std::int32_t b) { return car_of(a).serial > car_of(b).serial; });
        break;
    }
    return order;
}

// The text shown beside a car for the same keys as garage_order. Key 1 and unlisted keys give an
// empty text.
std::string VxMode::sort_value(const GarageCar& car, std::int32_t key) const {
    switch (key) {
    case 2: {
        const data::Car* known = db().car(car.label);
        return known == nullptr ? std::string() : known->extra_text;
    }
    // The car stores a paint index, so it is turned into a colour id before the name can be found.
    case 3: return data->color_name(color_id_of(*data, car.label, car.value));
    // Shows what a sale would bring, a quarter of the price that garage_order sorts by; "-" marks
    // the cars can_sell refuses.
    case 4: return (car_flags(car.label) & 2) != 0 ? std::string("-") : format_credits(sell_price(car));
    case 5: {
        char text[64];
        // The distance is kept in metres: 12340 shows as "12.3 km".
        std::snprintf(text, sizeof text, "%.1f km", car.cond_value / 1000.0);
        return text;
    }
    case 6: return power_text(power_peak(car), " ");
    case 7: {
        const auto code = drive_code(db(), car.parts);
        return code ? std::string(data::drive_type_name(*code)) : std::string();
    }
    case 8: return has_turbo(db(), car.parts) ? "TURBO" : "NA";
    default: return {};
    }
}

// --- Parts, wheels and upkeep ---

std::optional<data::PartOffer> VxMode::part_offer(std::int32_t goods) const {
    // The offer for the ridden car, with its price already in game money. Don't scale it again;
    // code that calls data::find_part directly must scale for itself.
    const GarageCar* car = ride_car();
    if (car == nullptr) return std::nullopt;
    std::optional<data::PartOffer> offer = data::find_part(db(), car->label, goods);
    if (offer) offer->price = scaled(static_cast<std::uint32_t>(offer->price));
    return offer;
}

bool VxMode::owns(std::int32_t goods) const {
    const GarageCar* car = ride_car();
    return car != nullptr && has_goods(car->owned, goods);
}

// Ownership is tested before the offer, so goods the car came with answer already_have even when
// no offer exists for them.
Check VxMode::can_buy_part(std::int32_t goods) const {
    if (ride_car() == nullptr) return Check::ride_car;
    if (owns(goods)) return Check::already_have;
    const std::optional<data::PartOffer> offer = part_offer(goods);
    if (!offer) return Check::not_exist;
    if (state.credits < offer->price) return Check::no_money;
    return Check::allowed;
}

bool VxMode::buy_part(std::int32_t goods) {
    if (can_buy_part(goods) != Check::allowed) return false;
    // Sure to hold a value: can_buy_part has just found the same offer for the same car.
    const std::optional<data::PartOffer> offer = part_offer(goods);
    GarageCar* car = ride_car_mut();
    state.credits -= offer->price;
    add_goods(car->owned, goods);
    // A front tyre brings its rear partner at no extra price; -1 means the goods have none.
    if (const std::int32_t rear = data::rear_tire_goods(goods); rear != -1) add_goods(car->owned, rear);
    return true;
}

// Works on a copy of the parts and writes to the car only after the new stock settings are built,
// so a false result leaves the car untouched. It doesn't test ownership, which lets power_with try
// goods that aren't bought yet.
bool VxMode::fit(GarageCar& car, std::int32_t goods) const {
    const data::GoodsInfo info = data::goods_info(goods);
    const std::int32_t slot = data::part_slot(info.kind);
    const data::Car* known = db().car(car.label);
    if (slot < 0 || known == nullptr) return false;
    data::Parts parts = car.parts;
    const auto at = static_cast<std::size_t>(slot);
    // An offered part gives its row. Without an offer, index 0 of a kind means the stock part, so
    // the car's original row goes back in; other goods are refused.
    if (const auto offer = data::find_part(db(), car.label, goods))
        parts[at] = offer->row_id;
    else if (info.index == 0)
        parts[at] = known->parts[at];
    else
        return false;
    const auto na = static_cast<std::int32_t>(data::TableId::na_tune);
    const auto turbine = static_cast<std::int32_t>(data::TableId::turbine_kit);
    // The engine tune and the turbine kit exclude each other: fitting one puts the other slot back
    // to its stock row, so their effects can't add up.
    if (info.kind == na || info.kind == turbine) {
        const auto other = static_cast<std::size_t>(data::part_slot(info.kind == na ? turbine : na));
        parts[other] = known->parts[other];
    }
    sim::CarSettings stock;
    try {
        stock = sim::stock_settings(db(), car.label, parts);
    } catch (const std::exception& e) {
        log_dropped("stock settings", car.label, e);
        return false;
    }
    car.parts = parts;
    // The old settings are brought in line with the new stock values; the kind tells
    // refresh_settings which part changed.
    refresh_settings(car.settings, stock, info.kind);
    if (info.kind == static_cast<std::int32_t>(data::TableId::gear)) car.ref_final = stock.final_drive;
    return true;
}

bool VxMode::fit_part(std::int32_t goods) {
    GarageCar* car = ride_car_mut();
    if (car == nullptr || !has_goods(car->owned, goods)) return false;
    if (!fit(*car, goods)) return false;
    // The rear tyre follows the front, so the pair bought together is also fitted together. The
    // return value speaks for `goods` itself.
    if (const std::int32_t rear = data::rear_tire_goods(goods); rear != -1) fit(*car, rear);
    return true;
}

// Adds up what is still missing from the racing set, so owned tyres lower the price. Tyres not
// offered for this car are left out.
std::int64_t VxMode::all_tires_price() const {
    const GarageCar* car = ride_car();
    if (car == nullptr) return 0;
    std::int64_t total = 0;
    for (std::int32_t goods = kFirstRacingTire; goods <= kLastRacingTire; ++goods) {
        if (has_goods(car->owned, goods)) continue;
        if (const auto offer = data::find_part(db(), car->label, goods))
            total += static_cast<std::uint32_t>(scaled(static_cast<std::uint32_t>(offer->price)));
    }
    return total;
}

Check VxMode::can_buy_all_tires() const {
    if (ride_car() == nullptr) return Check::ride_car;
    const std::int64_t total = all_tires_price();
    // A total of 0 also comes up when the car is offered none of the missing tyres.
    if (total == 0) return Check::already_have_all_tires;
    if (state.credits < total) return Check::no_money;
    return Check::allowed;
}

// Skips the same tyres as all_tires_price, so the single charges add up to the total that was
// checked, and the credits can't run out halfway.
bool VxMode::buy_all_tires() {
    if (can_buy_all_tires() != Check::allowed) return false;
    GarageCar* car = ride_car_mut();
    for (std::int32_t goods = kFirstRacingTire; goods <= kLastRacingTire; ++goods) {
        if (has_goods(car->owned, goods)) continue;
        const auto offer = data::find_part(db(), car->label, goods);
        if (!offer) continue;
        state.credits -= static_cast<std::uint32_t>(scaled(static_cast<std::uint32_t>(offer->price)));
        add_goods(car->owned, goods);
        add_goods(car->owned, data::rear_tire_goods(goods));
    }
    return true;
}

// Turns a database error into an empty result, so that one bad row doesn't stop a whole garage
// list. `name` may be null, as power_peak passes it.
std::optional<sim::CarSpec> VxMode::car_spec(const GarageCar& car, std::string* name) const {
    try {
        return sim::build_car_spec(db(), car.label, car.parts, car.settings, name);
    } catch (const std::exception& e) {
        log_dropped("specification", car.label, e);
        return std::nullopt;
    }
}

float VxMode::engine_factor(float engine, float oil) { return sim::engine_condition_factor(engine, oil); }

// Peak power in its present state: engine and oil wear lower or raise it through engine_factor. 0
// means the specification couldn't be built.
float VxMode::power_peak(const GarageCar& car) const {
    const std::optional<sim::CarSpec> spec = car_spec(car, nullptr);
    if (!spec) return 0.0F;
    return spec_power_ps(*spec, engine_factor(car.cond_a, car.cond_b));
}

float VxMode::ride_power_ps() const {
    const GarageCar* car = ride_car();
    return car == nullptr ? 0.0F : power_peak(*car);
}

// Fits the goods to a copy, so the ridden car stays as it is. Goods that can't be fitted give the
// present power, which shows as no change.
float VxMode::power_with(std::int32_t goods) const {
    const GarageCar* car = ride_car();
    if (car == nullptr) return 0.0F;
    GarageCar copy = *car;
    if (!fit(copy, goods)) return power_peak(*car);
    return power_peak(copy);
}

bool VxMode::tuned(const GarageCar& car) const { return tuned(db(), car.label, car.parts); }

// An unknown car counts as tuned, so event class 3, which wants untuned cars, refuses it. One part
// that differs from the stock row is enough; with stock rows throughout, graded rows still count.
bool VxMode::tuned(const data::CarDatabase& database, const std::string& label, const data::Parts& parts) {
    const data::Car* car = database.car(label);
    if (car == nullptr) return true;
    for (std::size_t slot = 0; slot + 1 < data::kPartSlots; ++slot)
        if (parts[slot] != car->parts[slot]) return true;
    // Kinds 16 and 19 are missing here because they count only under the conditions tested below.
    static constexpr std::array<std::int32_t, 19> kGradedKinds = {0, 1, 13, 17, 18, 21, 4, 5, 7, 8,
                                                                  9, 10, 11, 12, 14, 15, 20, 23, 22};
    for (const std::int32_t kind : kGradedKinds)
        if (graded(database, parts, kind)) return true;
    // A missing drivetrain row gives 0, which isn't among the excluded codes, so kind 16 is then
    // still tested.
    const std::uint8_t code = drive_code(database, parts).value_or(0);
    if (code != 1 && code != 3 && code != 4 && graded(database, parts, 16)) return true;
    // Kind 19 counts only on a car whose turbine row has a turbo.
    return has_turbo(database, parts) && graded(database, parts, 19);
}

// Wheels belong to the player and not to a car, so a name already in state.wheels isn't sold again
// for another car.
Check VxMode::can_buy_wheel(const std::string& name) const {
    const GarageCar* car = ride_car();
    if (car == nullptr) return Check::ride_car;
    if ((car_flags(car->label) & 4) != 0) return Check::not_for_change_wheel;
    if (std::find(state.wheels.begin(), state.wheels.end(), name) != state.wheels.end()) return Check::already_have;
    if (state.credits < static_cast<std::uint32_t>(data->wheel_price)) return Check::no_money;
    return Check::allowed;
}

bool VxMode::buy_wheel(const std::string& name) {
    // The limit on the wheel list is tested here and not in can_buy_wheel, so false can also mean
    // that the list is full.
    if (can_buy_wheel(name) != Check::allowed || state.wheels.size() >= kWheelLimit) return false;
    state.credits -= static_cast<std::uint32_t>(data->wheel_price);
    state.wheels.push_back(name);
    return true;
}

// An empty name takes the special wheel off and needs no ownership; other names must be in the
// player's list. The index may be that of a car that isn't ridden.
bool VxMode::fit_wheel(std::int32_t index, const std::string& name) {
    if (index < 0 || static_cast<std::size_t>(index) >= state.garage.size()) return false;
    GarageCar& car = state.garage[static_cast<std::size_t>(index)];
    if ((car_flags(car.label) & 4) != 0) return false;
    if (!name.empty() && std::find(state.wheels.begin(), state.wheels.end(), name) == state.wheels.end())
        return false;
    car.text3 = name;
    return true;
}

// Sets the name on the ridden car without looking at the wheel list or the flags; fit_wheel is the
// call that applies those rules.
bool VxMode::fit_shop_wheel(const std::string& name) {
    GarageCar* car = ride_car_mut();
    if (car == nullptr) return false;
    car->text3 = name;
    return true;
}

Check VxMode::can_wash() const {
    if (ride_car() == nullptr) return Check::ride_car;
    if (state.credits < static_cast<std::uint32_t>(data->car_wash_price)) return Check::no_money;
    return Check::allowed;
}

Check VxMode::can_change_oil() const {
    if (ride_car() == nullptr) return Check::ride_car;
    if (state.credits < static_cast<std::uint32_t>(data->oil_change_price)) return Check::no_money;
    return Check::allowed;
}

bool VxMode::wash() {
    if (can_wash() != Check::allowed) return false;
    state.credits -= static_cast<std::uint32_t>(data->car_wash_price);
    // cond_c is the dirt value, and 0 is what a new car has. The pointer can't be null, because
    // can_wash has found a ridden car.
    ride_car_mut()->cond_c = 0.0F;
    return true;
}

bool VxMode::change_oil() {
    if (can_change_oil() != Check::allowed) return false;
    state.credits -= static_cast<std::uint32_t>(data->oil_change_price);
    // Resets the oil alone; engine wear in cond_a stays, so power needn't return to that of a new
    // car.
    ride_car_mut()->cond_b = kFreshOil;
    return true;
}

// Maps both counting ranges to an age that stops at 1: -300000 gives 0, -150000 and 150000 give
// 0.5, 450000 gives 1.
float VxMode::oil_age(float oil) {
    const float age = (oil < 0.0F ? oil + 300000.0F : oil) / 300000.0F;
    return age > 1.0F ? 1.0F : age;
}

// An exact match on the run kind; a kind not listed here answers false.
bool VxMode::carries_engine_condition(const std::string& kind) {
    return kind == "go_race" || kind == "free_run" || kind == "go_free_run" || kind == "single_race" ||
           kind == "go_machine_test";
}

// The garage keeps metres and the run odometer counts steps of two metres, so 12000 becomes 6000.
// The top is applied as a double, before the value is narrowed to 32 bits.
sim::EngineCondition VxMode::run_condition(const GarageCar& car) {
    sim::EngineCondition out;
    const double half = std::min(car.cond_value * 0.5, static_cast<double>(kOdometerTop));
    out.odometer = saturate_cast<std::uint32_t>(half);
    out.engine = car.cond_a;
    out.oil = car.cond_b;
    return out;
}

sim::EngineCondition VxMode::driven(sim::EngineCondition condition, float metres) {
    // Written as a negated test so that NaN is caught along with zero and negative distances; such
    // a step changes nothing.
    if (!(metres > 0.0F) || std::isinf(metres)) return condition;
    sim::odometer_step(condition.odometer, metres);
    sim::engine_condition_step(condition.engine, condition.oil, metres);
    return condition;
}

// Each unit is two metres: 6000 units add 12000 m to the career distance, even when the index
// names no garage car. The car's own distance is replaced and not added to, so `condition` must
// have started from run_condition of that same car.
void VxMode::end_run(std::int32_t index, const sim::EngineCondition& condition, std::uint32_t units) {
    state.distance += static_cast<double>(units) * 2.0;
    if (index < 0 || static_cast<std::size_t>(index) >= state.garage.size()) return;
    GarageCar& car = state.garage[static_cast<std::size_t>(index)];
    car.cond_value = static_cast<double>(condition.odometer) * 2.0;
    car.cond_a = condition.engine;
    car.cond_b = condition.oil;
}

// --- Licences and entry ---

std::int32_t VxMode::license_index_of(const std::string& key) {
    // Needs at least four characters, a three-character prefix and something after it; -1 means
    // the key isn't a licence test.
    if (key.size() < 4 || key[0] != 'L') return -1;
    for (std::size_t i = 0; i < kLicensePrefixes.size(); ++i)
        if (key.compare(0, 3, kLicensePrefixes[i]) == 0) return static_cast<std::int32_t>(i);
    return -1;
}

// Held once no test is left at -1, so bronze throughout is enough.
bool VxMode::license_held(std::int32_t license) const {
    if (license < 0 || license >= static_cast<std::int32_t>(kLicenseCount)) return false;
    const auto& tests = state.licenses[static_cast<std::size_t>(license)];
    return std::all_of(tests.begin(), tests.end(), [](const LicenseResult& r) { return r.result != -1; });
}

bool VxMode::license_all_gold(std::int32_t license) const {
    if (license < 0 || license >= static_cast<std::int32_t>(kLicenseCount)) return false;
    const auto& tests = state.licenses[static_cast<std::size_t>(license)];
    // Result 0 is gold, 1 silver and 2 bronze, so a lower number is the better one.
    return std::all_of(tests.begin(), tests.end(), [](const LicenseResult& r) { return r.result == 0; });
}

// Searches down from index 4, so the last licence, index 5, isn't reported. -1 means none is held.
std::int32_t VxMode::highest_license() const {
    for (std::int32_t l = 4; l >= 0; --l)
        if (license_held(l)) return l;
    return -1;
}

// Page 3 needs licences 0, 1 and 2. Page 0 is open, and so are indices above 4, for which no
// earlier licence is asked.
Check VxMode::can_open_license_page(std::int32_t license) const {
    if (license <= 0 || license > 4) return Check::allowed;
    for (std::int32_t l = 0; l < license; ++l)
        if (!license_held(l)) return Check::no_license;
    return Check::allowed;
}

Check VxMode::can_take_test(const std::string& key) const {
    const std::int32_t license = license_index_of(key);
    if (license == -1) return Check::unknown;
    if (const Check page = can_open_license_page(license); page != Check::allowed) return page;
    // The seventh character is the test's number. Test 8 is the final one and opens only when the
    // first seven have a medal: "L0A0008" needs tests 1 to 7 of licence 1.
    if (key.size() >= 7 && key[6] == '8') {
        const auto& tests = state.licenses[static_cast<std::size_t>(license)];
        for (std::size_t t = 0; t < 7; ++t)
            if (tests[t].result == -1) return Check::no_last_exam;
    }
    return Check::allowed;
}

std::int32_t VxMode::judge(const std::string& key, bool finished, double seconds) const {
    const std::optional<EventRules> r = rules(key);
    // The negated comparison also turns away a NaN time.
    if (!r || !finished || !(seconds > 0.0)) return -1;
    // Compared in whole milliseconds, and a time equal to the limit still earns the medal: 60.0004
    // s becomes 60000 ms and meets a limit of 60000.
    const std::int64_t ms = saturate_round<std::int64_t>(seconds * 1000.0);
    if (ms <= r->gold_ms) return 0;
    if (ms <= r->silver_ms) return 1;
    if (ms <= r->bronze_ms) return 2;
    return -1;
}

// Decodes an event's record. The highest byte read is 502, so the length test at the top covers
// the fixed offsets below; a shorter record counts as no event.
std::optional<EventRules> VxMode::rules(const std::string& key) const {
    const data::Event* event = db().event(key);
    if (event == nullptr || event->record.size() < 504) return std::nullopt;
    const ByteView b(event->record);
    const auto money = [&](std::size_t at) {
        // Prizes are stored in hundreds: 50 at money scale 1 gives 5000. Unsigned arithmetic keeps
        // a large scale from overflowing a signed value.
        return static_cast<std::int32_t>(std::uint32_t{b.u16(at)} * 100u * static_cast<std::uint32_t>(data->money_scale));
    };
    const auto medal_ms = [&](std::size_t at) {
        // One byte of minutes, one of seconds, two of milliseconds: 1, 23 and 456 give 83456 ms.
        return static_cast<std::int32_t>(b.u8(at) * 60000 + b.u8(at + 1) * 1000 + b.u16(at + 2));
    };
    EventRules r;
    r.key = key;
    r.course = event->course;
    // Counts from 1, with 0 for no licence, so the matching index in state.licenses is one less.
    r.license = b.u8(411);
    r.cars = b.u8(437);
    r.laps = b.u8(409);
    for (std::size_t i = 0; i < r.prizes.size(); ++i) r.prizes[i] = money(468 + 2 * i);
    r.bonus = money(482);
    r.aux_a = b.u8(485);
    r.car_class = b.u8(500);
    r.aspiration = b.u8(501);
    r.drivetrain = b.u8(502);
    r.dirt = b.u8(466) == 9;
    r.trophy_kind = b.u8(467);
    // "-" in the database means no regulation; made empty here, so check_entry has a single case
    // to test.
    r.regulation = event->regulation == "-" ? std::string() : event->regulation;
    r.gold_ms = medal_ms(452);
    r.silver_ms = medal_ms(456);
    r.bronze_ms = medal_ms(460);
    r.aux_b = b.u8(410);
    r.entries = event->opponents;
    return r;
}

Award VxMode::record_license(const std::string& key, bool finished, double seconds) {
    return record_license_medal(key, judge(key, finished, seconds), seconds);
}

// Stores a medal and works out what it newly earned. A key that isn't a licence test or a medal
// outside -1 to 2 returns an empty award and changes nothing; -1 records no result.
Award VxMode::record_license_medal(const std::string& key, std::int32_t medal, double seconds) {
    Award award;
    const std::int32_t license = license_index_of(key);
    if (key.size() < 7 || license == -1 || key[6] < '1' || key[6] > '8') return award;
    if (medal < -1 || medal > 2) return award;
    // Both states are read before the result is stored; afterwards it couldn't be told whether
    // this run completed the licence.
    const bool held_before = license_held(license);
    const bool gold_before = license_all_gold(license);
    award.medal = medal;
    if (medal != -1) {
        // Bit 17 marks a gold, 18 a silver and 19 a bronze won in some licence test.
        state.arcade_extra |= 1u << (17 + medal);
        LicenseResult& test = state.licenses[static_cast<std::size_t>(license)][static_cast<std::size_t>(key[6] - '1')];
        // Medal and time improve separately, so the stored best time may come from another run
        // than the stored medal. A negative stored time means none yet, and NaN is not stored.
        if (test.result == -1 || medal < test.result) test.result = medal;
        if (!std::isnan(seconds) && (test.time < 0.0 || seconds < test.time)) test.time = seconds;
    }
    if (!held_before && license_held(license)) {
        award.license_obtained = true;
        state.trophy_flags |= 1u << license;
        award.messages.push_back("License " + license_name(static_cast<License>(license)) + " obtained");
    }
    // True only for the run that completes the set of golds.
    award.all_gold = !gold_before && license_all_gold(license);
    // Asks for the prizes on a gold in a licence that is all gold, including later golds once the
    // set is complete. The prize key is the licence prefix with "0000", such as "L0B0000".
    if (license_all_gold(license) && medal == 0) {
        award.prize_cars = award_prizes(key.substr(0, 3) + "0000");
        award.gave_prizes = true;
    }
    return award;
}

// Collects a bit for each broken rule instead of stopping at the first, so a caller can show them
// together. 0 means no rule is broken, or that the event isn't known.
std::uint64_t VxMode::check_entry(const std::string& key, const GarageCar& car) const {
    const std::optional<EventRules> r = rules(key);
    if (!r) return 0;
    std::uint64_t flags = 0;
    // Owning the front dirt tyre is enough; it needn't be fitted.
    if (r->dirt && !has_goods(car.owned, kDirtFront)) flags |= entry::dirt;
    // Licence 3 in the rules means index 2 here. A number above 6 matches no licence and so can't
    // be met.
    if (r->license >= 1 && (r->license > 6 || !license_held(r->license - 1))) flags |= entry::license;
    if (r->drivetrain >= 1) {
        // Turns the event's drivetrain number into the car's drive code: 2 asks for code 0 and 3
        // asks for code 2. Entry 0 is a filler, since 0 means no rule; a car without a code fails.
        static constexpr std::array<std::uint8_t, 6> kRequired = {0, 1, 0, 2, 3, 4};
        const auto code = drive_code(db(), car.parts);
        if (r->drivetrain > 5 || !code || *code != kRequired[static_cast<std::size_t>(r->drivetrain)])
            flags |= entry::drivetrain;
    }
    if (!r->regulation.empty()) {
        // A regulation name that the database doesn't list refuses the car, just as a list without
        // its label does.
        const data::Regulation* found = nullptr;
        for (const data::Regulation& regulation : db().regulations())
            if (regulation.label == r->regulation) found = &regulation;
        if (found == nullptr || std::find(found->cars.begin(), found->cars.end(), car.label) == found->cars.end())
            flags |= entry::regulation;
    }
    if (r->aspiration >= 1) {
        const bool turbo = has_turbo(db(), car.parts);
        // 1 asks for a car without a turbo, 2 and above for one with a turbo.
        if ((r->aspiration == 1 && turbo) || (r->aspiration >= 2 && !turbo)) flags |= entry::aspiration;
    }
    const bool known = db().car(car.label) != nullptr;
    // Class 1 wants a category other than 0, class 2 a tuned car, class 3 an untuned car of
    // category 0. Other values set no rule.
    switch (r->car_class) {
    case 1:
        if (!known || car_category(car.label) == 0) flags |= entry::car_class;
        break;
    case 2:
        if (!tuned(car)) flags |= entry::car_class;
        break;
    case 3:
        if (car_category(car.label) != 0 || tuned(car)) flags |= entry::car_class;
        break;
    default: break;
    }
    return flags;
}

Check VxMode::can_enter(const std::string& key) const {
    const GarageCar* car = ride_car();
    if (car == nullptr) return Check::ride_car;
    const std::uint64_t flags = check_entry(key, *car);
    // The rules other than the car class, which is tested after them. A missing licence outranks
    // the rest: with a wrong drivetrain as well, the answer is license_violation.
    constexpr std::uint64_t kBroken = entry::dirt | entry::license | entry::drivetrain | entry::regulation |
                                      entry::aspiration;
    if ((flags & kBroken) != 0)
        return (flags & entry::license) != 0 ? Check::license_violation : Check::regulation_violation;
    if ((flags & entry::car_class) != 0) return Check::regulation_violation;
    return Check::allowed;
}

// A series without an entry has level 0 and is open. Level 1 opens with licence index 4, and
// higher levels stay closed here.
bool VxMode::series_unlocked(const std::string& key) const {
    const auto it = data->result_values.find(key);
    const std::int32_t level = it == data->result_values.end() ? 0 : it->second;
    if (level <= 0) return true;
    return license_held(4) && level == 1;
}

// Draws the labels and, on request, one paint index per label in the same order. An empty paint
// list means that no car has a set paint, so callers must test it before indexing.
std::vector<std::string> VxMode::pick_opponents(const std::string& key, GameRandom& random,
                                                std::vector<std::int32_t>* paints) const {
    if (paints != nullptr) paints->clear();
    const std::optional<EventRules> r = rules(key);
    const data::Event* event = db().event(key);
    if (!r || event == nullptr) return {};
    // One place of the field is the player's: 6 cars draw 5 opponents, while 0 or 1 draws none.
    const int count = r->cars < 2 ? 0 : r->cars - 1;
    std::vector<int> colors;
    std::vector<std::string> labels = race::draw_opponents(db(), *event, count, random, &colors);
    if (paints != nullptr) {
        bool any = false;
        for (std::size_t i = 0; i < labels.size(); ++i) {
            const std::int32_t paint = pool_paint(labels[i], i < colors.size() ? colors[i] : -1);
            any = any || paint >= 0;
            paints->push_back(paint);
        }
        if (!any) paints->clear();
    }
    return labels;
}

// Finds the paint index of a pool's colour id; -1 means no set paint, whether none was asked for
// or the car doesn't have that colour.
std::int32_t VxMode::pool_paint(const std::string& label, std::int32_t color_id) const {
    if (color_id == -1) return -1;
    std::string car = label;
    // A variant is looked up through its base car, under whose label the colours are searched.
    if (const data::CarVariant* variant = db().variant(label)) car = variant->base_label;
    const std::uint32_t count = color_count_of(*data, car);
    // Compared as unsigned, so a mod paint id at or above 0xF0000000, negative in the signed
    // parameter, still matches.
    for (std::uint32_t i = 0; i < count; ++i)
        if (color_id_of(*data, car, static_cast<std::int32_t>(i)) == static_cast<std::uint32_t>(color_id))
            return static_cast<std::int32_t>(i);
    return -1;
}

// Finds the paints for labels already drawn by matching them with the event's pool, without using
// random numbers.
std::vector<std::int32_t> VxMode::pool_paints(const std::string& key, const std::vector<std::string>& labels) const {
    const data::Event* event = db().event(key);
    if (event == nullptr) return {};
    const std::vector<std::string> pool = race::event_pool(db(), *event);
    // Marks pool places already given out, so repeated labels take their places in turn. With pool
    // A, B, A and labels A, A, A, the first two get places 0 and 2, and the third falls back to
    // place 0.
    std::vector<bool> used(pool.size(), false);
    std::vector<std::int32_t> out;
    bool any = false;
    for (const std::string& label : labels) {
        std::int32_t id = -1;
        std::optional<std::size_t> first;
        bool taken = false;
        for (std::size_t i = 0; i < pool.size(); ++i) {
            if (pool[i] != label) continue;
            if (!first) first = i;
            if (!used[i]) {
                used[i] = true;
                id = race::pool_color_id(*event, static_cast<int>(i));
                taken = true;
                break;
            }
        }
        if (!taken && first) id = race::pool_color_id(*event, static_cast<int>(*first));
        const std::int32_t paint = pool_paint(label, id);
        any = any || paint >= 0;
        out.push_back(paint);
    }
    // Keeps the rule of pick_opponents: either one paint per label, or an empty list when none is
    // set.
    if (!any) out.clear();
    return out;
}

} // namespace torv::game
