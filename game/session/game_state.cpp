/*
 * Resets the career, books race days, keeps the course table in order, fills garage slots and
 * hands a car's racing data to the race. Course units and records are raw byte blocks reached by
 * computed offsets, so the size constants and the writing code must agree. The constructor goes
 * through new_game, which builds the blocks that the other methods expect. end_race_sequence joins
 * the parts: it takes the pending marks, looks into the course table and calls put_day, which
 * advances the day and asks for a save.
 */
#include "game/session/game_state.h"

#include "game/session/quick_work.h"

#include "engine/base/bytes.h"

#include <bit>
#include <cstddef>
#include <cstring>

namespace kelv::menu {

namespace {

constexpr std::size_t kUnitEntries = 10;
constexpr std::size_t kUnitEntrySize = 48;
// Offset 488 in a unit. The 16 times that start here end at 552, inside the unit's 568 bytes.
constexpr std::size_t kUnitTimes = kUnitEntries * kUnitEntrySize + 8; // after the code and the entries

// Only the 8 dashes are copied, so a stored name has no closing zero of its own.
constexpr char kNoName[] = "--------";

std::array<std::uint8_t, CarRecord::kSheetSize> default_sheet() {
    const sim::Equipment e;
    std::array<std::uint8_t, CarRecord::kSheetSize> sheet;
    std::memcpy(sheet.data(), e.bytes.data(), sheet.size());
    return sheet;
}

} // namespace

// The offsets add up as 3 * 376 = 1128, + 32 = 1160, + 4 = 1164, + 12 = 1176, + 32 = 1208. A
// reordered or resized member, or padding, stops the build here instead of shifting saved data.
static_assert(sizeof(CarRecord) == CarRecord::kSize);
static_assert(offsetof(CarRecord, sheets) == 0);
static_assert(offsetof(CarRecord, sheets) + CarRecord::kSheetSize == 376);
static_assert(offsetof(CarRecord, sheets) + 2 * CarRecord::kSheetSize == 752);
static_assert(offsetof(CarRecord, wheels) == CarRecord::kWheels && CarRecord::kWheels == 1128);
static_assert(offsetof(CarRecord, selector) == CarRecord::kSelector && CarRecord::kSelector == 1160);
static_assert(offsetof(CarRecord, parts) == CarRecord::kParts && CarRecord::kParts == 1164);
static_assert(offsetof(CarRecord, condition_block) == CarRecord::kCondition && CarRecord::kCondition == 1176);
static_assert(sizeof(GameState::PlayList) == 2064);
static_assert(sizeof(GameState::PlayList::Entry) == 16);

CarRecord::CarRecord() {
    const auto sheet = default_sheet();
    sheets = {sheet, sheet, sheet};
    wheels.fill(-1);
    // Byte 20 lies in float word 5 of the block (20 / 4).
    condition_block[20] = 1;
}

float CarRecord::condition(std::uint32_t index) const {
    if (index >= 8) return 0;
    return torv::ByteView(condition_block).f32(std::uint64_t{index} * 4);
}

void CarRecord::set_condition(std::uint32_t index, float value) {
    // Stores the float's exact bits; an index above 7 is ignored.
    if (index < 8) torv::put_le32_at(condition_block, std::uint64_t{index} * 4, std::bit_cast<std::uint32_t>(value));
}

// The pointer may lead into the garage vector, so it must not be kept across add_car or new_game,
// which can move or drop entries. When the slot has no record, changes go to own_record and do not
// reach the garage.
CarRecord* CarHandle::record() {
    if (kind == 1 && game && index >= 0 && static_cast<std::size_t>(index) < game->garage.size() &&
        (game->garage[static_cast<std::size_t>(index)].has_record & 1))
        return &game->garage[static_cast<std::size_t>(index)].record;
    return &own_record;
}

void fresh_course_unit(std::vector<std::uint8_t>& block, std::size_t at, bool zero_times) {
    // Compares the space left, since at + kUnitSize could overflow for a huge offset. A unit that
    // does not fit leaves the block untouched.
    if (at > block.size() || block.size() - at < GameState::kUnitSize) return;
    torv::put_le64_at(block, at, ~std::uint64_t{0});
    for (std::size_t e = 0; e < kUnitEntries; ++e) {
        // Entry 3 starts 8 + 3 * 48 = 152 bytes into the unit, with its time first, its code 8
        // bytes in and its name 16 bytes in.
        const std::size_t p = at + 8 + e * kUnitEntrySize;
        torv::put_le32_at(block, p, zero_times ? 0 : kNoTime);
        torv::put_le64_at(block, p + 8, ~std::uint64_t{0});
        std::memcpy(block.data() + p + 16, kNoName, 8);
    }
    // These stay at no time even with zero_times, which concerns the entries alone.
    for (std::size_t t = 0; t < 16; ++t) torv::put_le32_at(block, at + kUnitTimes + t * 4, kNoTime);
}

GameState::GameState() { new_game(); }

void GameState::new_game() {
    for (PlayList& list : play_lists) list = PlayList{};
    play_lists[0].seed = 13141;
    play_lists[1].seed = 13430;

    money = 0;
    username.clear();
    password.clear();
    last_entry_name.clear();

    score = 0;
    total_prize_money = 0;
    total_prize_cars = 0;
    race_counts.fill(0);
    avex_distance = 0;
    bvex_distance = 0;
    bvex_driver.fill(0);
    withdrawn = 0;
    withdrawn_forelap = 0;
    met_type = 0;
    day = kNewGameDay;

    calendar.clear();
    garage.clear();
    garage_key = 0;
    garage_id = 0;
    save_words.fill(0);
    current_car = -1;

    license_words.fill(65520);

    course_records.assign(kRecordRows * kRecordRowSize, 0);
    // A row is 10 entries of 44 bytes and 16 times of 4, together the 504 bytes of kRecordRowSize.
    for (std::size_t row = 0; row < kRecordRows; ++row) {
        const std::size_t r = row * kRecordRowSize;
        for (std::size_t i = 0; i < 10; ++i) {
            const std::size_t p = r + i * 44;
            torv::put_le32_at(course_records, p, kNoTime);
            course_records[p + 8] = 15;
            std::memcpy(course_records.data() + p + 9, kNoName, 8);
        }
        for (std::size_t t = 0; t < 16; ++t) torv::put_le32_at(course_records, r + 440 + t * 4, kNoTime);
    }

    // Zeroed first because fresh_course_unit leaves the bytes between its fields alone. Every code
    // is -1 afterwards, which course_unit takes as a free unit.
    course_units.assign(kCourseUnits * kUnitSize, 0);
    for (std::size_t u = 0; u < kCourseUnits; ++u) fresh_course_unit(course_units, u * kUnitSize, false);
    extra_course_units.assign(kExtraUnits * kUnitSize, 0);
    // Only the third extra unit starts with entry times of 0.
    for (std::size_t u = 0; u < kExtraUnits; ++u) fresh_course_unit(extra_course_units, u * kUnitSize, u == 2);

    available_cars.clear();
    available_courses.clear();
    all_available = 0;
    favorite_cars.clear();
    favorite_courses.clear();
    present_flags.fill(0);
    used_car_flags.fill(0);
    used_car_week = 0;

    suspended_racecode.clear();
    suspended = 0;
    suspended_session = 0;
    series_block.assign(102, 0);
    saved_menu_stack_length = -1;
    saved_menu_stack.assign(256, 0);
    payload.clear();
    forelap_licences.clear();
}

void GameState::put_day(const DayEvent& event) {
    while (calendar.size() >= kCalendarDays) calendar.pop_front();
    calendar.push_back(event);
    // Calendar and day move together: after new_game, the newest entry belongs to day - 1. The day
    // stops at INT32_MAX instead of overflowing.
    day = day == INT32_MAX ? day : day + 1;
    need_save = 1;
}

void GameState::end_race_sequence() {
    if (pending_day == 1) {
        // The day passes either way; an event that fails this test is booked as an empty day.
        put_day(pending_event.kind == 4 && pending_event.sub_kind != 13 ? pending_event : DayEvent{});
        // Clearing the mark keeps a second call from booking the same day again.
        pending_day = 0;
    }
    if (pending_trial != 0) {
        // A trial takes a day of its own, so with both marks set the calendar gains two entries,
        // the race day first.
        DayEvent event{8, 15, 14, pending_trial, static_cast<std::int32_t>(kNoTime), pending_trial_course};
        if (pending_trial == 1) {
            const auto work = quick_work;
            const std::int32_t best = work ? work->get("BestTime") : static_cast<std::int32_t>(kNoTime);
            event.time = best;
            // Looks up without inserting, so booking a trial does not change the course table.
            const std::int32_t unit = course_unit(static_cast<std::uint64_t>(pending_trial_course), false);
            if (static_cast<std::uint32_t>(best) != kNoTime && unit >= 0) {
                const std::size_t at = static_cast<std::size_t>(unit) * kUnitSize + 8;
                const std::uint32_t first = torv::ByteView(course_units).u32(at);
                const std::uint32_t second = torv::ByteView(course_units).u32(at + kUnitEntrySize);
                // With entries of 80000 and 81000, a best time of 80000 turns the result from 14
                // to 13; if both hold 80000 it stays 14. The table must already hold the new time
                // when this runs.
                if (static_cast<std::uint32_t>(best) == first && static_cast<std::uint32_t>(best) != second)
                    event.result = 13;
            }
        }
        put_day(event);
        pending_trial = 0;
    }
    sequence_name.clear();
}

std::int32_t GameState::course_unit(std::uint64_t code, bool insert) {
    constexpr std::uint64_t kFree = ~std::uint64_t{0};
    if (code == kFree || course_units.size() < kCourseUnits * kUnitSize) return -1;
    for (std::size_t u = 0; u < kCourseUnits; ++u) {
        const std::uint64_t held = torv::ByteView(course_units).u64(u * kUnitSize);
        if (held == code) return static_cast<std::int32_t>(u);
        // Codes rise in unsigned order and the free code is the largest value, so free units come
        // last. The first unit not below the code is its place: with 10, 20 and 40 held, 30 goes
        // to index 2 and 40 moves to 3.
        if (held < code && held != kFree) continue;
        if (!insert) return -1;
        // The move below overwrites the last unit, so that one must be free.
        if (torv::ByteView(course_units).u64((kCourseUnits - 1) * kUnitSize) != kFree) return -1;
        const std::size_t at = u * kUnitSize;
        // Later units shift by one, so indexes fetched before an insert may no longer fit.
        std::memmove(course_units.data() + at + kUnitSize, course_units.data() + at,
                     (kCourseUnits - 1 - u) * kUnitSize);
        fresh_course_unit(course_units, at, false);
        torv::put_le64_at(course_units, at, code);
        return static_cast<std::int32_t>(u);
    }
    return -1;
}

std::int32_t GameState::garage_count() const {
    // Needs used to be 0 or 1; unused slots stay in the vector and add nothing.
    std::int32_t n = 0;
    for (const GarageEntry& e : garage) n += e.used;
    return n;
}

// Takes the first free slot before growing the list, so the other cars keep their indexes.
std::int32_t GameState::add_car(GarageEntry entry) {
    entry.used = 1;
    for (std::size_t i = 0; i < garage.size(); ++i) {
        GarageEntry& slot = garage[i];
        // A slot keeping a car unknown to this game must go back to the save unchanged.
        if ((slot.used & 1) || slot.unknown_code != -1) continue;
        slot = std::move(entry);
        return static_cast<std::int32_t>(i);
    }
    if (garage.size() >= kGarageSize) return -1;
    garage.push_back(std::move(entry));
    return static_cast<std::int32_t>(garage.size() - 1);
}

void GameState::suspend_series(bool suspend) {
    suspended = suspend ? 1 : 0;
    if (suspend) {
        // Copies only the name and session; series itself stays until a call with false clears it.
        suspended_racecode = series.name;
        suspended_session = series.session;
    } else {
        series.name.clear();
        series.session = 0;
        series.count = 0;
        // Swapping with an empty vector also releases the memory, which clear() would not.
        std::vector<SeriesState::Result>().swap(series.results);
    }
}

namespace {

// Stricter than CarHandle::record, as the slot must also be in use. An index of -1, which new_game
// gives current_car, yields null.
const GarageEntry* racing_entry(const GameState& game, std::int32_t index) {
    if (index < 0 || static_cast<std::size_t>(index) >= game.garage.size()) return nullptr;
    const GarageEntry& e = game.garage[static_cast<std::size_t>(index)];
    return e.used == 1 && (e.has_record & 1) ? &e : nullptr;
}

} // namespace

std::optional<sim::Equipment> race_equipment(const GameState& game, std::int32_t index) {
    const GarageEntry* e = racing_entry(game, index);
    if (!e) return std::nullopt;
    sim::Equipment equipment;
    // active() limits the selector, so a stored 7 picks sheet 2 and the index stays within the
    // three sheets.
    const auto& sheet = e->record.sheets[e->record.active()];
    std::memcpy(equipment.bytes.data(), sheet.data(), sheet.size());
    return equipment;
}

std::optional<std::array<std::uint8_t, 32>> race_condition(const GameState& game, std::int32_t index) {
    const GarageEntry* e = racing_entry(game, index);
    if (!e) return std::nullopt;
    // Returned as a copy, so later changes to the garage do not reach it.
    return e->record.condition_block;
}

} // namespace kelv::menu
