/*
 * Gathers what the lobby rules ask about an online car into one CarFacts. The car is first traced
 * to a base car in the local database; without one, only the arcade class and the mod mark are
 * filled in. After that a single set of parts is worked out for the kind of car, and the tuning,
 * settings, drive and turbo facts are read from it. Power and weight come separately, from the
 * spec that online_car_spec builds.
 */
#include "engine/third_game_saves/online_car_facts.h"

#include "engine/third_game_career/vx_mode.h"
#include "engine/third_game_cars/car_power.h"
#include "engine/third_game_data/goods.h"
#include "engine/third_game_exact/stock_settings.h"
#include "engine/third_game_saves/car_meets_rules.h"
#include "engine/third_game_saves/online_car_resolution.h"

#include <algorithm>

namespace torv::game {
namespace {

// Byte 16 of a tyre row: its tyre type; -1 without a row longer than 16 bytes.
std::int32_t tire_type_of(const data::CarDatabase& db, data::TableId table, std::uint64_t id) {
    const auto row = db.record(table, id);
    return row && row->size() > 16 ? (*row)[16] : -1;
}

// A drivetrain's layout (FR, FF, 4WD, MR, RR) as a drive rule index.
std::int32_t drive_rule_of(std::uint8_t layout) {
    // The first two are swapped against the layout order: layout 0 gives rule 2 and layout 1 gives
    // rule 1. A layout of 5 or more gives 0.
    constexpr std::int32_t kRules[5] = {2, 1, 3, 4, 5};
    return layout < 5 ? kRules[layout] : 0;
}

} // namespace

CarFacts online_car_facts(const data::CarDatabase& db, const VxData* data, const OnlineCar& car) {
    CarFacts facts;
    const std::string base = online_car_base(db, car);

    if (car.kind == OnlineCarKind::Arcade && data) facts.arcade_class = arcade_class_of(*data, car.arcade_label);
    if (car.kind == OnlineCarKind::ModCar)
        if (const data::ModCar* mod = db.mod_car(car.label)) facts.arcade_class = arcade_class_index(mod->arcade_class);
    facts.mod = is_online_mod_car(car) || db.mod_car(car.label) != nullptr;

    const data::Car* base_car = base.empty() ? nullptr : db.car(base);
    // The arcade class and the mod mark are set above this return, so a rule can still test them
    // when known is false.
    if (!base_car) return facts;
    facts.known = true;
    if (base_car->record.size() >= 242) facts.category = base_car->record[241];

    data::Parts parts = base_car->parts;
    if (car.kind == OnlineCarKind::Garage) {
        parts = car.parts;
    } else if (car.kind == OnlineCarKind::Arcade) {
        for (const data::CarVariant& v : db.arcade_cars()) {
            if (v.label != car.arcade_label) continue;
            // Only the slots the variant fills replace those of the base car; a zero keeps the
            // base part. Variants sharing the label are laid over one another in order.
            for (std::size_t i = 0; i < parts.size(); ++i)
                if (v.parts[i] != 0) parts[i] = v.parts[i];
        }
    } else if (db.car(car.label)) {
        parts = online_car_parts(db, car).value_or(db.car(car.label)->parts);
    }

    if (car.kind == OnlineCarKind::Garage) {
        // Both tyre slots are set back to the base car's before the test, so a change of tyres
        // alone does not count as tuned.
        data::Parts own_tires = parts;
        own_tires[kFrontTireSlot] = base_car->parts[kFrontTireSlot];
        own_tires[kRearTireSlot] = base_car->parts[kRearTireSlot];
        facts.tuned = VxMode::tuned(db, car.label, own_tires);
    }
    if (car.kind != OnlineCarKind::Arcade)
        if (const std::optional<sim::CarSettings> settings = online_car_settings(db, car))
            facts.custom_settings = *settings != sim::stock_settings(db, car.label, parts);
    facts.setup_problem = lobby_setup_problem(db, car);

    // A tyre choice sent with the car goes before what its kind would give.
    if (car.tires >= 0)
        facts.front_tire = car.tires;
    else if (car.kind == OnlineCarKind::Garage)
        facts.front_tire = tire_type_of(db, data::TableId::front_tire, car.parts[kFrontTireSlot]);
    else if (car.kind == OnlineCarKind::Arcade)
        facts.front_tire = kArcadeDefaultTire;
    else
        facts.front_tire = db.car(car.label) ? 0 : -1;
    if (car.kind == OnlineCarKind::Garage)
        facts.rear_tire = tire_type_of(db, data::TableId::rear_tire, car.parts[kRearTireSlot]);

    const auto slot_of = [](std::int32_t kind) { return static_cast<std::size_t>(data::part_slot(kind)); };
    if (const std::optional<data::Drivetrain> drive = db.drivetrain(parts[slot_of(13)]))
        facts.drive = drive_rule_of(drive->drive_type);
    if (const auto turbo = db.record(data::TableId::turbine_kit, parts[slot_of(12)]))
        facts.turbo = turbo->size() >= 18 && (*turbo)[17] != 0;

    if (const std::optional<sim::CarSpec> spec = online_car_spec(db, car, nullptr, "")) {
        facts.has_spec = true;
        facts.power = spec_power_peak(*spec, 1.0F).power;
        // Both sides are held at 1 or more, so a missing power cannot divide by zero. A mass of
        // 1320 and a power of 300 give 1200 / 300 = 4.
        facts.weight_ratio = std::max(spec->mass - 120.0F, 1.0F) / std::max(facts.power, 1.0F);
        facts.weight_class = weight_ratio_class(facts.weight_ratio);
    }
    return facts;
}

} // namespace torv::game
