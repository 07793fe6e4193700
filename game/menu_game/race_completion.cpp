/*
 * Fills in what a race request leaves open, using the game state and the race's database row. The
 * race code is first turned into a label the database knows, since the row read with it supplies
 * the course and the limits on entries and laps. The car comes last, because several cases end the
 * function there: it is either the first opponent's car or the player's current one.
 */
#include "engine/base/bytes.h"
#include "game/db/race_labels.h"
#include "game/menu_game/game_natives.h"
#include "game/menu_race/race_natives.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace kelv::menu {

namespace {

constexpr std::size_t kUnitKnowledge = 552;
constexpr std::uint32_t kNoWord = 0xFFFFFFFFu;

// Matches a part of the name, while car_reset below compares the whole name.
bool special_sequence(const std::string& sequence) {
    return sequence.find("license") != std::string::npos || sequence.find("mission") != std::string::npos;
}

// Sequences whose car the menus never decide.
bool car_reset(const std::string& sequence) {
    static constexpr const char* kSequences[] = {"solo_event", "championship", "freerun",
                                                 "practice",   "machinetest",  "photo_drive"};
    return std::any_of(std::begin(kSequences), std::end(kSequences), [&](const char* s) { return sequence == s; });
}

} // namespace

void complete_race_request(Runtime& runtime, RaceRequest& request) {
    const auto natives = natives_of(runtime);
    if (!natives) return;
    Database& database = *natives->database;
    db::SpecDb* db = database.get(natives->config);
    const GameState& game = runtime.state();

    if (request.sequence == "replay") request.replay_path = game.request_text;

    std::string race = request.race_code;
    if (!race.empty() && db)
        if (const db::Labels* races = database.labels_of(kKindRace))
            for (const auto& candidate : db::race_labels(request.race_code, runtime.config().region))
                if (!candidate.empty() && races->id(candidate)) {
                    race = candidate;
                    break;
                }
    std::optional<std::span<const std::uint8_t>> row;
    if (!race.empty()) row = database.row("RACE", race);
    // Without a row this is an empty span, so the size checks below skip every read from it.
    const std::span<const std::uint8_t> r = row ? *row : std::span<const std::uint8_t>();
    const bool special = special_sequence(request.sequence);

    if (r.size() >= 8 && (request.course_code.empty() || special || request.sequence == "machinetest")) {
        const torv::ByteView view(r);
        const std::uint32_t id = view.u32(0);
        const std::uint32_t kind = view.u32(4);
        // The second word is the upper half of the key: id 5 and kind 3 make 0x0000000300000005.
        // Only when both words are all ones is there no course.
        request.course_code = id == kNoWord && kind == kNoWord
                                  ? std::string()
                                  : database.label(static_cast<std::int64_t>((std::uint64_t{kind} << 32) | id));
    }
    if (db && db->forelap() && r.size() >= 68) {
        // The smaller limit wins: a row with 6 and a request with 4 give 4. A request without a
        // limit counts as 99, so the row's 6 stands.
        if (r[62] != 0) request.max_entry = std::min<std::int32_t>(r[62], request.max_entry > 0 ? request.max_entry : 99);
        if (request.laps <= 0 && r[67] != 0) request.laps = r[67];
    }

    request.bvex_experience = game.bvex_driver;
    request.has_course_unit_value = false;
    // Cleared first, so values left in the request from before cannot survive.
    request.garage_slot = -1;
    if (const std::string attribute = course_attribute(database, request.course_code);
        attribute.size() >= 2 && attribute[1] != '0')
        if (const auto [at, found] = bvex_course_unit(database, game, request.course_code); found) {
            std::memcpy(&request.course_unit_value, game.course_units.data() + at + kUnitKnowledge, 8);
            request.has_course_unit_value = true;
        }

    if (special || car_reset(request.sequence)) request.car_code.clear();
    // A car that was asked for is kept, with garage_slot left at -1.
    if (!request.car_code.empty()) return;

    if (special) {
        // Here the row's limit replaces the request's outright, even a smaller one.
        if (r.size() >= 63 && r[62] != 0) request.max_entry = r[62];
        const auto entries = race_entries(database, race);
        if (entries.empty()) return;
        const auto opponent = database.row("ENEMY_CARS", entries.front().car);
        if (!opponent || opponent->size() < 4) return;
        request.car_code = database.label(static_cast<std::int64_t>(torv::ByteView(*opponent).u32(0)));
        request.car_color = std::max(entries.front().paint, 0);
        return;
    }
    const std::int32_t current = game.current_car;
    if (current < 0 || static_cast<std::size_t>(current) >= game.garage.size()) return;
    const GarageEntry& entry = game.garage[static_cast<std::size_t>(current)];
    if (entry.used != 1) return;
    request.car_code = entry.label;
    request.garage_slot = current;
    // With a record, the colour is byte 24 of the active sheet, read as signed: 0xFF becomes -1.
    request.car_color = entry.has_record == 1
                            ? static_cast<std::int8_t>(entry.record.sheets[entry.record.active()][24])
                            : static_cast<std::int32_t>(entry.paint);
}

} // namespace kelv::menu
