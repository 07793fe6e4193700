/*
 * Reads and changes wear, odometer, paint, obtained day and the active sheet of a garage car. A
 * car may lack its own record, so getters use the record where has_record is 1 and otherwise fall
 * back on the entry, the database or a temporary record. The setters for engine, oil, dirt, body
 * and sheet first ask record(slot, true) for a record and give up on null. Changes that need it
 * end with refresh(slot).
 */
#include "game/menu_editor/save_editor.h"

#include "engine/base/ee_float.h"
#include "engine/base/saturate.h"
#include "game/menu/script_args.h"
#include "game/menu_cars/car_object.h"
#include "game/menu_cars/menu_database.h"
#include "game/menu_game/game_natives.h"
#include "game/session/game_state.h"
#include "game/sim/engine_figures.h"
#include "game/sim/record/equipment.h"

#include <algorithm>
#include <cstring>

namespace kelv::menu {

namespace {

// Index of a byte, not a bit. If the byte is nonzero, set_engine, set_oil_used and set_body_worn
// leave the car as it is; set_dirt does not look at it.
constexpr std::size_t kNoWear = 20; // in the condition block
constexpr double kMaxMeters = kMaxOdometer;
constexpr float kFullDirt = 0.8f;
// Body wear counts from here: 500,000 or less reads as 0 percent, 3,000,000 (start plus span) or
// more as 100.
constexpr float kBodyStart = 500'000.0f;
constexpr float kBodySpan = 2'500'000.0f;

enum Condition : std::uint32_t { kEngine = 1, kOil = 2, kDirt = 3, kBody = 4 };

struct Limits {
    float run_in;
    float worn;
    float oil;
};

Limits limits_of(GameNatives& n) {
    const sim::ConditionLimits limits = sim::condition_limits(n.database->program);
    return {torv::ee::to_host(limits.run_in_mileage), torv::ee::to_host(limits.wear_full),
            torv::ee::to_host(limits.old_oil_full)};
}

// Rounds before clamping, so 49.6 gives 50, and negative or oversized figures end at 0 or 100.
std::int32_t percent_of(float value) { return std::clamp(torv::saturate_round<std::int32_t>(value), 0, 100); }

bool takes_no_wear(const CarRecord& record) { return record.condition_block[kNoWear] != 0; }

} // namespace

// A mile counts as 1,600 m here. distance_unit compares the result with 1'600.0 exactly, so the
// two literals must change together.
double meters_per_unit(const GameState& game) { return game.option_text("unit_velocity") == "MPH" ? 1'600.0 : 1'000.0; }

// Null for a slot that is out of range or not in use, so callers can pass a slot unchecked and
// test only the pointer.
GarageEntry* SaveEditor::entry(std::int32_t slot) {
    GameState& game = state();
    if (slot < 0 || static_cast<std::size_t>(slot) >= game.garage.size()) return nullptr;
    GarageEntry& found = game.garage[static_cast<std::size_t>(slot)];
    return found.used == 1 ? &found : nullptr;
}

// The slot's own record, or its stock record worn by its odometer; never stored.
CarRecord SaveEditor::condition_record(std::int32_t slot) {
    GameNatives& n = natives();
    n.database->get(n.config);
    // Returned by value, so the copy outlives the car built here.
    return *car_from_entry(*n.database, state(), slot, false)->record();
}

std::int32_t SaveEditor::car_paint(std::int32_t slot) {
    const GarageEntry* e = entry(slot);
    if (!e) return 0;
    return e->has_record == 1 ? e->record.sheets[0][sim::place::paint] : static_cast<std::int32_t>(e->paint);
}

void SaveEditor::set_car_paint(std::int32_t slot, std::int32_t paint) {
    GarageEntry* e = entry(slot);
    if (!e) return;
    // At least 1, because the next line divides by n even when the label has no paints.
    const std::int32_t n = std::max<std::int32_t>(1, static_cast<std::int32_t>(paints(e->label).size()));
    // Wraps both ways, so a caller can step past either end: with 5 paints, 5 becomes 0 and -1
    // becomes (-1 + 5) % 5 = 4.
    const std::int32_t kept = (paint % n + n) % n;
    // `paints` reaches no garage slot, so the entry still stands.
    e->paint = static_cast<std::uint32_t>(kept);
    // Written to all sheets, so the paint stays the same when set_sheet picks another one.
    if (e->has_record == 1)
        for (auto& sheet : e->record.sheets) sheet[sim::place::paint] = static_cast<std::uint8_t>(kept);
}

std::string SaveEditor::distance_unit() const {
    return meters_per_unit(runtime_->state()) == 1'600.0 ? "miles" : "km";
}

std::uint32_t SaveEditor::max_odometer() const {
    return static_cast<std::uint32_t>(kMaxMeters / meters_per_unit(runtime_->state()));
}

std::uint32_t SaveEditor::odometer(std::int32_t slot) {
    const GarageEntry* e = entry(slot);
    if (!e) return 0;
    const std::uint32_t meters = e->has_record == 1 ? record_odometer(e->record) : e->odometer;
    // The fraction is dropped: 1,999 m reads as 1 km.
    return static_cast<std::uint32_t>(meters / meters_per_unit(state()));
}

void SaveEditor::set_odometer(std::int32_t slot, std::uint32_t value) {
    GarageEntry* e = entry(slot);
    if (!e) return;
    // The product is a double, capped before the cast, so a huge value can't wrap around 32 bits.
    const auto meters = static_cast<std::uint32_t>(std::min(value * meters_per_unit(state()), kMaxMeters));
    if (e->has_record == 1) {
        std::memcpy(e->record.condition_block.data(), &meters, 4);
        refresh(slot);
    } else {
        e->odometer = meters;
    }
}

void SaveEditor::set_got_on_day(std::int32_t slot, std::int32_t day) {
    GarageEntry* e = entry(slot);
    if (!e) return;
    const std::int64_t played = std::int64_t{state().day} - kNewGameDay;
    // A car can't be obtained later than today: with 30 days played, day 50 is stored as
    // kNewGameDay + 30.
    e->obtained_day = day < 0 ? kNewGameDay : static_cast<std::int32_t>(kNewGameDay + std::min<std::int64_t>(day, played));
}

bool SaveEditor::no_wear(std::int32_t slot) {
    const GarageEntry* e = entry(slot);
    if (!e) return false;
    if (e->has_record == 1) return takes_no_wear(e->record);
    GameNatives& n = natives();
    n.database->get(n.config);
    const auto row = n.database->car_row(e->label);
    // Byte 17 of the car's row above 99 means no wear; the size test first makes sure that byte
    // exists.
    return row && row->size() >= 18 && (*row)[17] > 99;
}

SaveEditor::Engine SaveEditor::engine(std::int32_t slot) {
    const float c = condition_record(slot).condition(kEngine);
    const Limits limits = limits_of(natives());
    // The borders lie halfway to the values set_engine writes. These read back as the same state
    // only while run_in is below zero and worn above it: with run_in at -200 the border is -100,
    // so -200 is not run in and 0 is.
    if (c < 0.5f * limits.run_in) return Engine::not_run_in;
    if (c > 0.5f * limits.worn) return Engine::worn_out;
    return Engine::run_in;
}

void SaveEditor::set_engine(std::int32_t slot, Engine engine) {
    CarRecord* r = record(slot, true);
    if (!r || takes_no_wear(*r)) return;
    const Limits limits = limits_of(natives());
    r->set_condition(kEngine, engine == Engine::not_run_in ? limits.run_in : engine == Engine::run_in ? 0.0f : limits.worn);
    refresh(slot);
}

std::int32_t SaveEditor::oil_used(std::int32_t slot) {
    // The oil figure can be negative; that counts as unused oil.
    const float c = std::max(condition_record(slot).condition(kOil), 0.0f);
    return percent_of(c / limits_of(natives()).oil * 100.0f);
}

void SaveEditor::set_oil_used(std::int32_t slot, std::int32_t percent) {
    CarRecord* r = record(slot, true);
    if (!r || takes_no_wear(*r)) return;
    // Zero goes through the car's own script method instead of writing a figure.
    if (percent <= 0) {
        (void)method(car(slot), "replaceOil", {});
    } else {
        const float oil = limits_of(natives()).oil;
        record(slot, false)->set_condition(kOil, oil * static_cast<float>(std::min(percent, 100)) / 100.0f);
    }
    refresh(slot);
}

std::int32_t SaveEditor::dirt(std::int32_t slot) {
    return percent_of(condition_record(slot).condition(kDirt) / kFullDirt * 100.0f);
}

void SaveEditor::set_dirt(std::int32_t slot, std::int32_t percent) {
    CarRecord* r = record(slot, true);
    if (!r) return;
    r->set_condition(kDirt, static_cast<float>(std::clamp(percent, 0, 100)) * kFullDirt / 100.0f);
}

std::int32_t SaveEditor::body_worn(std::int32_t slot) {
    return percent_of((condition_record(slot).condition(kBody) - kBodyStart) / kBodySpan * 100.0f);
}

void SaveEditor::set_body_worn(std::int32_t slot, std::int32_t percent) {
    CarRecord* r = record(slot, true);
    if (!r || takes_no_wear(*r)) return;
    if (percent > 0) {
        // Multiplied before dividing, so one percent is exactly 25,000: 50 gives 1,750,000, which
        // body_worn reads back as 50.
        const std::int64_t body = std::int64_t{std::min(percent, 100)} * 2'500'000 / 100 + 500'000;
        r->set_condition(kBody, static_cast<float>(body));
    } else {
        (void)method(car(slot), "refreshBody", {});
    }
}

std::int32_t SaveEditor::sheet(std::int32_t slot) {
    const GarageEntry* e = entry(slot);
    return e && e->has_record == 1 ? static_cast<std::int32_t>(e->record.active()) : 0;
}

void SaveEditor::set_sheet(std::int32_t slot, std::int32_t sheet) {
    CarRecord* r = record(slot, true);
    if (!r) return;
    // Out-of-range sheets go to the nearest one, so 5 selects sheet 2.
    r->selector = std::clamp(sheet, 0, 2);
    refresh(slot);
}

} // namespace kelv::menu
