/*
 * Lists event halls with their events and races, lists the missions, and reads and edits their
 * results. read_events and read_missions take codes and names from scripts, texts and the
 * database, and find for each race or mission the unit number of its result word. The other
 * methods then work on these words through word and put_word, so the lists must be read first. A
 * word packs type, result, present and spot into four bits each from the bottom up, with the score
 * in the eight bits above.
 */
#include "game/menu_cars/menu_database.h"
#include "game/menu_editor/race_words.h"
#include "game/menu_editor/save_editor.h"
#include "game/menu_game/game_natives.h"
#include "game/script/vm.h"
#include "game/session/game_state.h"

#include <algorithm>
#include <cstdio>

namespace kelv::menu {

namespace {

// Type 0 with the other three fields at 15. The upper half is zero, so clearing a word also drops
// its score.
constexpr std::uint32_t kCleared = 0xFFF0;
constexpr std::size_t kMinEventCode = 6;
// Cut from an event code to get the key of its name. The minimum of 6 leaves at least one
// character.
constexpr std::size_t kEventCodeTail = 5;
constexpr std::int32_t kMissionEnd = 100;
constexpr std::uint32_t kMaxFinishes = 99'999;
constexpr std::uint32_t kTypeEvent = 2;
constexpr std::uint32_t kTypeMission = 3;
// Fills a four-bit field that holds no place.
constexpr std::uint32_t kNone = 15;

using namespace editor_words;

// Result 0 is first place, but a word of plain zeros has it too, so the type must also be set.
bool won_word(std::uint32_t word) { return type_of(word) != 0 && result_of(word) == 0; }

// The low 16 bits from the four fields, the rest kept.
std::uint32_t written(std::uint32_t word, std::uint32_t type, std::uint32_t result, std::uint32_t present,
                      std::uint32_t spot) {
    // The fields are not masked, so a value above 15 would spill into the next one; callers pass
    // at most 15. Type 2, result 2, present 2 and spot 15 give 0xF222 in the low half.
    return (word & 0xFFFF0000u) | spot << 12 | present << 8 | result << 4 | type;
}

} // namespace

void SaveEditor::read_events() {
    events.clear();
    GameNatives& n = natives();
    Database& database = *n.database;
    database.get(n.config);
    const script::Value all = lookup("VXmodeProject::EventData::AllEvents");
    if (all.kind != script::Kind::array || !all.items()) return;
    const script::Value level_of = lookup("VXmodeProject::getEventLevelByRaceCode");
    const script::Value championship_of = lookup("VXmodeProject::isChampionship");
    const script::Value races_of = lookup("VXmodeProject::extractSubRaceCode");
    // Copies: the scripts may change the lists while they are walked.
    const std::vector<script::Value> halls = *all.items();
    for (const script::Value& hall_value : halls) {
        if (hall_value.kind != script::Kind::array || !hall_value.items() || hall_value.items()->empty()) continue;
        const std::vector<script::Value> items = *hall_value.items();
        // The first item of a hall is its code, the rest are its events.
        const std::string code = text_of(items[0]);
        Hall hall;
        hall.name = text("EventHallRoot", "", code);
        // A text equal to its key means none was found, so two other keys are tried before the
        // bare code is left as the name.
        if (hall.name == code) {
            const std::string info = "INFO|" + code;
            hall.name = text("EventHallRoot", "", info);
            if (hall.name == info) hall.name = text("EventHallRoot", "INFO", code);
        }
        for (std::size_t i = 1; i < items.size(); ++i) {
            const script::Value& object = items[i];
            // Only objects and modules are asked for race_code; other values get an empty code and
            // drop out at the length test.
            const bool has_members = object.kind == script::Kind::object || object.kind == script::Kind::module;
            Event event;
            event.code = has_members ? text_of(vm().attribute(object, "race_code")) : std::string();
            if (event.code.size() < kMinEventCode) continue;
            const script::Value code_value = script::Value::string(event.code);
            const std::span<const script::Value> argument{&code_value, 1};
            event.name = text("EventHallRoot", "EventName", event.code.substr(0, event.code.size() - kEventCodeTail));
            if (event.name.empty()) event.name = event.code;
            const script::Value level = call(level_of, argument);
            if (level.kind == script::Kind::text) event.level = text("EventHallRoot", "", "Level_" + level.as_string());
            event.championship = call(championship_of, argument).truthy();
            // Only a championship has a word of its own, next to those of its races.
            if (event.championship) event.unit = database.race_unit(event.code);
            const script::Value races = call(races_of, argument);
            const std::vector<script::Value> race_codes = races.items() ? *races.items() : std::vector<script::Value>{};
            for (const script::Value& race_code : race_codes) {
                Race race;
                race.code = text_of(race_code);
                race.unit = database.race_unit(race.code);
                // Races without a unit are left out, so set_place and set_won can use the unit of
                // a listed race without testing it.
                if (race.unit < 0) continue;
                const auto row = database.row("RACE", race.code);
                if (row && row->size() >= 8) {
                    std::uint64_t course = 0;
                    // The row starts with the course code, lowest byte first: bytes 0x34, 0x12 and
                    // six zeros give 0x1234.
                    for (std::size_t b = 0; b < 8; ++b) course |= std::uint64_t{(*row)[b]} << (8 * b);
                    race.course = course_name(database.label(static_cast<std::int64_t>(course)));
                }
                event.races.push_back(std::move(race));
            }
            if (!event.races.empty()) hall.events.push_back(std::move(event));
        }
        if (!hall.events.empty()) events.push_back(std::move(hall));
    }
}

void SaveEditor::read_missions() {
    missions.clear();
    GameNatives& n = natives();
    Database& database = *n.database;
    database.get(n.config);
    for (std::int32_t number = 1; number < kMissionEnd; ++number) {
        char code[32];
        char title[32];
        char course[32];
        std::snprintf(code, sizeof code, "l0m%04d", static_cast<int>(number));
        std::snprintf(title, sizeof title, "TITLE_%02d", static_cast<int>(number));
        std::snprintf(course, sizeof course, "COURSE_%02d", static_cast<int>(number));
        Mission mission;
        mission.code = code;
        mission.unit = database.race_unit(mission.code);
        // Missions are numbered without gaps, so the first one lacking a unit or, below, a title
        // ends the list.
        if (mission.unit < 0) break;
        mission.name = text("MissionRoot", "MissionName", title);
        if (mission.name == title) break;
        mission.course = text("MissionRoot", "MissionName", course);
        missions.push_back(std::move(mission));
    }
}

std::int32_t SaveEditor::place(std::int32_t unit) const {
    if (unit < 0) return -1;
    const std::uint32_t w = word(unit);
    if (type_of(w) == 0) return -1;
    // Results 0 to 5 are places counted from zero. -2 means the race was entered but has no such
    // place, -1 that it was not entered.
    return result_of(w) < 6 ? static_cast<std::int32_t>(result_of(w)) : -2;
}

bool SaveEditor::entered(const Event& event) const {
    return std::any_of(event.races.begin(), event.races.end(),
                       [&](const Race& race) { return race.unit >= 0 && type_of(word(race.unit)) != 0; });
}

bool SaveEditor::won(const Event& event) const {
    // The series word alone decides a championship; places in its races do not count. Other events
    // need first place in every race.
    if (event.championship) return event.unit >= 0 && won_word(word(event.unit));
    return std::all_of(event.races.begin(), event.races.end(),
                       [&](const Race& race) { return race.unit >= 0 && won_word(word(race.unit)); });
}

void SaveEditor::set_place(const Event& event, std::int32_t index, std::int32_t place) {
    if (index < 0 || static_cast<std::size_t>(index) >= event.races.size()) return;
    const std::int32_t unit = event.races[static_cast<std::size_t>(index)].unit;
    if (place < 0) {
        put_word(unit, kCleared);
        return;
    }
    const auto p = static_cast<std::uint32_t>(std::min(place, 5));
    // The place is repeated in present for a championship race and in spot for others, with the
    // unused field at 15. A win in a single event gives 0x0F02, which prize_waiting reads as no
    // prize waiting.
    if (event.championship) put_word(unit, written(word(unit), kTypeEvent, p, p, kNone));
    else put_word(unit, written(word(unit), kTypeEvent, p, kNone, p));
}

void SaveEditor::set_series(const Event& event, std::int32_t place) {
    if (!event.championship || event.unit < 0) return;
    if (place < 0) put_word(event.unit, kCleared);
    else put_word(event.unit, written(word(event.unit), kTypeEvent, static_cast<std::uint32_t>(std::min(place, 5)), kNone, kNone));
}

void SaveEditor::set_won(const Event& event, bool won) {
    for (std::size_t i = 0; i < event.races.size(); ++i) {
        // Races already won are not rewritten, which would reset their present and spot fields and
        // so lose a waiting prize.
        if (!won) put_word(event.races[i].unit, kCleared);
        else if (!won_word(word(event.races[i].unit))) set_place(event, static_cast<std::int32_t>(i), 0);
    }
    if (!event.championship || event.unit < 0) return;
    if (!won) put_word(event.unit, kCleared);
    else if (!won_word(word(event.unit))) put_word(event.unit, written(word(event.unit), kTypeEvent, 0, kNone, kNone));
}

void SaveEditor::win_all(bool won) {
    for (const Hall& hall : events)
        for (const Event& event : hall.events) set_won(event, won);
}

void SaveEditor::set_score(std::int32_t unit, std::int32_t score) {
    if (unit < 0) return;
    const auto s = static_cast<std::uint32_t>(std::clamp(score, 0, 255));
    // Replaces only bits 16 to 23, so the result below stays; a score of 300 is stored as 255.
    put_word(unit, (word(unit) & 0xFF00FFFFu) | s << 16);
}

bool SaveEditor::prize_waiting(const Event& event) const {
    // A championship prize waits while present is 0 in the series word.
    if (event.championship) return event.unit >= 0 && present_of(word(event.unit)) == 0;
    if (event.races.empty()) return false;
    bool waiting = false;
    for (const Race& race : event.races) {
        const std::uint32_t w = word(race.unit);
        // One race with both fields nonzero rules the prize out, whatever the others say.
        // Otherwise a single race with present 0 and a nonzero spot is enough.
        if (present_of(w) != 0 && spot_of(w) != 0) return false;
        if (present_of(w) == 0 && spot_of(w) != 0) waiting = true;
    }
    return waiting;
}

void SaveEditor::set_prize_waiting(const Event& event, bool waiting) {
    // An event that is not won can't have its prize set waiting, and words already in the wanted
    // state are not touched.
    if (!won(event) || prize_waiting(event) == waiting) return;
    if (event.championship) {
        const std::uint32_t w = word(event.unit);
        // Changes present alone: 0xFF02 becomes 0xF002 when waiting, and back again.
        put_word(event.unit, (w & ~0xF00u) | (waiting ? 0u : kNone << 8));
        return;
    }
    for (const Race& race : event.races) {
        const std::uint32_t w = word(race.unit);
        // Present and spot swap between 0 and 15: 0xF002 is waiting, 0x0F02 is not.
        put_word(race.unit, (w & ~0xFF00u) | (waiting ? kNone << 12 : kNone << 8));
    }
}

void SaveEditor::all_prizes_waiting() {
    for (const Hall& hall : events)
        for (const Event& event : hall.events)
            if (!event.prize_car.empty()) set_prize_waiting(event, true);
}

void SaveEditor::set_mission(const Mission& mission, std::int32_t result) {
    if (result < 0) {
        put_word(mission.unit, kCleared);
        return;
    }
    const auto r = static_cast<std::uint32_t>(std::min(result, 5));
    // The result goes into present as well, so a first place gives 0xF003.
    put_word(mission.unit, written(word(mission.unit), kTypeMission, r, r, kNone));
}

void SaveEditor::set_finishes(std::int32_t index, std::uint32_t count) {
    GameState& s = state();
    if (index < 0 || static_cast<std::size_t>(index) >= s.race_counts.size()) return;
    s.race_counts[static_cast<std::size_t>(index)] = std::min(count, kMaxFinishes);
}

std::string SaveEditor::championship_under_way() const {
    const GameState& s = runtime_->state();
    if (s.suspended == 0) return {};
    for (const Hall& hall : events)
        for (const Event& event : hall.events)
            if (event.code == s.suspended_racecode) return event.name;
    // A code missing from the event list is shown as it is, and an empty one as a general phrase,
    // so an empty return means that nothing is suspended.
    return s.suspended_racecode.empty() ? std::string("A championship") : s.suspended_racecode;
}

} // namespace kelv::menu
