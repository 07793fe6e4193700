/*
 * Reads and edits the cars of a saved game: the catalogue of cars, wheels and wings, the garage
 * slots and the set of cars that may be chosen. read_cars fills car_kinds and car_index from the
 * car database, and car_name and open_all_cars depend on that having run. Changes to the garage
 * itself go through the game's own script methods, while records, figures and available cars are
 * read or written directly in the game state. Slots are checked against the garage before an entry
 * is touched here, and record is the gateway by which the other code reaches a car's stored setup.
 */
#include "game/menu_editor/save_editor.h"

#include "engine/base/bytes.h"
#include "game/menu/script_args.h"
#include "game/menu_cars/car_object.h"
#include "game/menu_cars/menu_database.h"
#include "game/menu_game/game_natives.h"
#include "game/script/vm.h"
#include "game/session/game_state.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace kelv::menu {

namespace {

constexpr std::size_t kMakerByte = 16;
constexpr std::size_t kPaintFlags = 18;

bool in_garage(const GameState& game, std::int32_t slot) {
    return slot >= 0 && static_cast<std::size_t>(slot) < game.garage.size();
}

// Kept only when the part has a name of its own.
void add_extra(std::vector<SaveEditor::Extra>& list, const std::string& label, std::string name) {
    if (!name.empty() && name != label) list.push_back({label, std::move(name)});
}

} // namespace

// Rebuilds both containers together, because car_index holds positions in car_kinds and would
// point at the wrong cars if only one were refreshed. A car without a name shows its code.
void SaveEditor::read_cars() {
    car_kinds.clear();
    car_index.clear();
    GameNatives& n = natives();
    Database& database = *n.database;
    db::SpecDb* spec = database.get(n.config);
    const std::vector<db::CarEntry>& cars = database.cars;
    car_kinds.reserve(cars.size());
    for (const db::CarEntry& car : cars) {
        CarKind kind;
        kind.code = car.label;
        kind.name = car.name.empty() ? car.label : car.name;
        // The database names use a backquote where an apostrophe is meant to be shown.
        std::replace(kind.name.begin(), kind.name.end(), '`', '\'');
        const auto row = database.car_row(car.label);
        // Requiring more than 16 bytes also covers the price at 8 to 11 and the year at 12 and 13.
        // A missing or shorter row leaves price, year and maker at their defaults.
        if (row && row->size() > kMakerByte) {
            const torv::ByteView bytes(*row);
            kind.price = bytes.u32(8);
            kind.year = bytes.i16(12);
            if (spec) {
                // The maker is a one-byte key into the spec database. Its label stands in when
                // there is no text for it.
                const auto maker = spec->makers.find((*row)[kMakerByte]);
                if (maker != spec->makers.end()) {
                    kind.maker_label = maker->second;
                    kind.maker = text("NationRoot", "TunerName", kind.maker_label);
                    if (kind.maker.empty()) kind.maker = kind.maker_label;
                }
            }
        }
        // The size is taken before the push, so it is the index the new kind is about to get. If a
        // code occurs twice, the later entry wins the lookup.
        car_index.insert_or_assign(kind.code, car_kinds.size());
        car_kinds.push_back(std::move(kind));
    }
}

// Without a spec database both lists stay empty. Wheels are sorted by shown name and wings by
// label; the stable sort keeps entries that compare equal in database order.
void SaveEditor::read_wheels() {
    wheels.clear();
    wings.clear();
    GameNatives& n = natives();
    db::SpecDb* spec = n.database->get(n.config);
    if (!spec) return;
    if (const db::Labels* labels = spec->labels("WHEEL"))
        for (const auto& [label, id] : labels->entries) add_extra(wheels, label, text("TopRoot", "WheelName", label));
    std::stable_sort(wheels.begin(), wheels.end(), [](const Extra& a, const Extra& b) { return a.name < b.name; });
    if (const db::Labels* labels = spec->labels("WING"))
        for (const auto& [label, id] : labels->entries) add_extra(wings, label, text("WingShopRoot", "", label));
    std::stable_sort(wings.begin(), wings.end(), [](const Extra& a, const Extra& b) { return a.label < b.label; });
}

// Falls back to the code itself, so callers always have something to show, even for a car the
// catalogue lacks.
std::string SaveEditor::car_name(const std::string& code) const {
    const auto found = car_index.find(code);
    if (found == car_index.end() || found->second >= car_kinds.size()) return code;
    return car_kinds[found->second].name;
}

std::vector<SaveEditor::Paint> SaveEditor::paints(const std::string& code) {
    GameNatives& n = natives();
    Database& database = *n.database;
    database.get(n.config);
    std::vector<Paint> out;
    for (const Database::Paint& paint : database.spec(code).paints)
        out.push_back({paint.name, paint.rgb[0], paint.rgb[1], paint.rgb[2]});
    // Bit 1 of byte 18 in the car's row hides its last colour: five colours with the bit set give
    // four. A car with a single colour keeps it, so this step never empties the list.
    if (out.size() >= 2) {
        const auto row = database.car_row(code);
        if (row && row->size() > kPaintFlags && ((*row)[kPaintFlags] & 2) != 0) out.pop_back();
    }
    return out;
}

// Returns the new slot, or a negative number when the garage is full or the script refuses the
// car.
std::int32_t SaveEditor::add_car(const std::string& code, std::int32_t paint) {
    if (static_cast<std::size_t>(state().garage_count()) >= GameState::kGarageSize) return -1;
    // At least 1, so that the clamp below has a valid range for a car with no listed colours. With
    // four colours a paint of 9 becomes 3; with none it becomes 0.
    const std::int32_t count = std::max<std::int32_t>(1, static_cast<std::int32_t>(paints(code).size()));
    paint = std::clamp(paint, 0, count - 1);
    const script::Value garage = vm().attribute(game(), "garage");
    const script::Value arguments[] = {script::Value::string(code), script::Value::of_int(paint)};
    const std::int32_t slot = args::integer_of(method(garage, "addNewCar", arguments)).value_or(0);
    if (slot < 0) return slot;
    // A car put in the garage is also marked as available, which addNewCar is not relied on to do.
    const script::Value name[] = {script::Value::string(code)};
    (void)method(game(), "setCarAvailable", name);
    return slot;
}

void SaveEditor::remove_car(std::int32_t slot) {
    const script::Value arguments[] = {script::Value::of_int(slot)};
    (void)method(vm().attribute(game(), "garage"), "delCar", arguments);
}

void SaveEditor::set_active(std::int32_t slot) {
    const script::Value arguments[] = {script::Value::of_int(slot)};
    (void)method(vm().attribute(game(), "garage"), "changeRidingCar", arguments);
    refresh(slot);
}

// Brings the garage entry back in line with its record. Call it after a change to the record,
// since figures reads the entry and not the record.
void SaveEditor::refresh(std::int32_t slot) {
    GameState& game = state();
    if (!in_garage(game, slot)) return;
    GameNatives& n = natives();
    n.database->get(n.config);
    entry_from_record(*n.database, game.garage[static_cast<std::size_t>(slot)]);
}

// Returns a pointer into the garage entry itself, so writes through it change the save. It is null
// for a slot out of range, an unused entry, or an entry without a record when create is false.
// With create, a stock record is built and stored first, and null then means that no handle could
// be made.
CarRecord* SaveEditor::record(std::int32_t slot, bool create) {
    GameState& game = state();
    if (!in_garage(game, slot)) return nullptr;
    GarageEntry& entry = game.garage[static_cast<std::size_t>(slot)];
    if (!entry.used) return nullptr;
    if (create && !entry.has_record) {
        GameNatives& n = natives();
        n.database->get(n.config);
        const std::shared_ptr<CarHandle> stock = car_from_entry(*n.database, game, slot, false);
        // An unbound handle builds the stock record on its own copy.
        if (stock) {
            entry.record = *stock->record();
            entry.has_record = 1;
        }
    }
    return entry.has_record ? &entry.record : nullptr;
}

script::Value SaveEditor::car(std::int32_t slot) {
    // The record has to exist before the bound handle is made, because that handle works on the
    // entry's own record.
    if (!record(slot, true)) return {};
    GameNatives& n = natives();
    const std::shared_ptr<CarHandle> bound = car_from_entry(*n.database, state(), slot, true);
    if (!bound) return {};
    return make_car_value(n, bound);
}

// The unit is filled in even for a slot outside the garage, where the numbers keep their defaults.
SaveEditor::Figures SaveEditor::figures(std::int32_t slot) {
    const GameState& game = state();
    const auto [factor, unit] = game.power_unit();
    Figures out;
    out.power_unit = unit;
    if (!in_garage(game, slot)) return out;
    const GarageEntry& entry = game.garage[static_cast<std::size_t>(slot)];
    // The entry holds power in hundredths: 28050 with a factor of 1 is 280.5 and is shown as 281.
    out.power = static_cast<std::int32_t>(std::round(static_cast<double>(entry.shown_power) / 100.0 * factor));
    out.weight = entry.shown_weight;
    return out;
}

void SaveEditor::set_car_open(const std::string& code, bool open) {
    auto& cars = state().available_cars;
    if (open) cars.insert(code);
    else cars.erase(code);
}

void SaveEditor::open_all_cars(bool open) {
    GameState& game = state();
    if (open) {
        for (const CarKind& kind : car_kinds) game.available_cars.insert(kind.code);
        return;
    }
    // Closing all cars still leaves those standing in the garage available, so the set is emptied
    // and then refilled from the used entries.
    game.available_cars.clear();
    for (const GarageEntry& entry : game.garage)
        if (entry.used) game.available_cars.insert(entry.label);
}

// Each set bit is one car sold, so a word of binary 1011 adds 3.
std::int32_t SaveEditor::used_sold() const {
    std::int32_t count = 0;
    for (const std::uint32_t word : runtime_->state().used_car_flags) count += std::popcount(word);
    return count;
}

} // namespace kelv::menu
