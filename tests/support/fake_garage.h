/*
 * Serves the Career and Garage pages from a GameState plus maps beside it keyed by garage slot.
 * Calls on a car's own data, such as paint, odometer and day obtained, look it up through entry
 * and do nothing for an empty slot. Condition, wheels, wings, parts and settings live in the maps
 * and are not checked against the garage, so a test can set them for a slot with no car. Setters
 * bring numbers into range before storing them, while the two call logs keep the values as passed.
 */
#pragma once

// A save editor engine for the screen's Career and Garage pages: the game as a plain GameState
// and the engine's rules in their plainest form over lists a test or a benchmark sets, with a
// log of the calls that have no plain effect on the game. Header-only.

#include "game/screens/save_editor/garage_tabs.h"
#include "game/screens/save_editor/save_editor_screen.h"
#include "game/session/game_state.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdint>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace kelv::test {

class FakeGarage final : public EditorEngine, public GarageEngine {
public:
    using Editor = menu::SaveEditor;
    // Day number that counts as day 0: set_days and set_got_on_day take days relative to it, while
    // state.day and obtained_day hold the full number.
    static constexpr std::int32_t kFirstDay = 2'453'462;

    menu::GameState state;
    std::int32_t completion_permille = 0;
    std::int32_t points = 0;
    Editor::BVexFigures skill;
    std::array<std::int32_t, 8> class_levels{};
    std::int32_t course_level = 0;
    std::string series;
    std::vector<Editor::CarKind> kinds;
    std::map<std::string, std::vector<Editor::Paint>> paint_lists;
    std::map<int, Editor::Figures> figure_list;
    bool refuse_add = false;
    // Slots for which no_wear answers true; the condition setters below do not look at it.
    std::set<int> wearless;
    // Read with operator[], so a slot never set reads as 0 and gains an entry.
    std::map<int, std::int32_t> engines, oil, body, dirt_of, sheets;
    std::vector<Editor::Extra> wheel_list, wing_list;
    std::set<int> wheel_slots, wing_slots;
    // Keyed by slot and wheel family, the family reduced to 0 to 3.
    std::map<std::pair<int, int>, std::string> fitted_wheels;
    std::map<int, std::string> fitted_wings;
    std::map<int, std::vector<Editor::PartKind>> kinds_of;
    // Options fitted on the car's other sheets, by kind.
    std::map<std::pair<int, int>, std::set<int>> other_sheets;
    std::map<int, std::vector<Editor::Setting>> settings_of;
    // Each argument of set_days before clamping, so a test can see what the page asked for.
    std::vector<std::int32_t> days_calls;
    // Slot and unclamped value of each set_setting call, logged even when no setting matches.
    std::vector<std::pair<int, std::int32_t>> setting_calls;
    std::string refuse;

    void start(const menu::GameState& game) override { state = game; }
    menu::GameState& game() override { return state; }
    // Throws the text in refuse, if there is one, before any garage call can be made.
    GarageEngine* garage() override {
        if (!refuse.empty()) throw std::runtime_error(refuse);
        return this;
    }

    std::int32_t completion() override { return completion_permille; }
    std::int32_t avex_points() override { return points; }
    Editor::BVexFigures bvex() override { return skill; }
    // at() throws out_of_range for a class outside 0 to 7; a negative one turns into a huge index
    // and throws too.
    std::int32_t bvex_class_level(std::int32_t c) override { return class_levels.at(static_cast<std::size_t>(c)); }
    void set_bvex_class_level(std::int32_t c, std::int32_t level) override {
        class_levels.at(static_cast<std::size_t>(c)) = std::clamp(level, 0, 100);
    }
    std::int32_t bvex_course_level() override { return course_level; }
    void set_bvex_course_level(std::int32_t level) override { course_level = std::clamp(level, 0, 100); }
    // Keeps the first ten letters and digits and drops the rest: "Al-ex 12" becomes "Alex12". If
    // nothing is left the old name stays. The cast is needed because isalnum is undefined for
    // negative char values.
    void set_name(const std::string& name) override {
        std::string kept;
        for (const char c : name)
            if (std::isalnum(static_cast<unsigned char>(c)) && kept.size() < 10) kept.push_back(c);
        if (!kept.empty()) state.username = kept;
    }
    // Moves the date one day at a time so that the calendar gains or loses one entry a day: from
    // day 3, a call with 5 appends two. Start with state.day near kFirstDay, as a day of 0 would
    // append over two million entries.
    void set_days(std::int32_t days) override {
        days_calls.push_back(days);
        days = std::clamp(days, 0, 9'999);
        while (state.day - kFirstDay < days) {
            state.calendar.emplace_back();
            ++state.day;
        }
        while (state.day - kFirstDay > days) {
            // The calendar may be shorter than the days played; the day still goes back.
            if (!state.calendar.empty()) state.calendar.pop_back();
            --state.day;
        }
    }
    // Indexes outside 0 to 6 are ignored, and counts stop at 99,999.
    void set_finishes(std::int32_t index, std::uint32_t count) override {
        if (index >= 0 && index < 7) state.race_counts[static_cast<std::size_t>(index)] = std::min(count, 99'999u);
    }
    void set_ending_seen(bool seen) override { state.options["can_watch_ending"] = std::int32_t{seen ? 1 : 0}; }
    // The name in series shows only while state.suspended is not 0.
    std::string championship_under_way() override { return state.suspended == 0 ? std::string() : series; }
    std::int32_t used_sold() override {
        std::int32_t n = 0;
        // Each set bit is one car sold, so words 0b101 and 0b1 give 3.
        for (const std::uint32_t w : state.used_car_flags) n += std::popcount(w);
        return n;
    }
    bool miles() const { return state.velocity_unit().second == "mph"; }
    std::string distance_unit() override { return miles() ? "miles" : "km"; }
    // Stored odometer units in one displayed mile or kilometre: a stored 16,000 reads as 10 miles
    // or 16 km. Reading divides whole numbers, so a part of a unit is dropped.
    std::uint32_t per_unit() const { return miles() ? 1'600 : 1'000; }

    const std::vector<Editor::CarKind>& car_kinds() override { return kinds; }
    // Looked up by code as the engine does; the index follows the list when its size changes.
    std::string car_name(const std::string& code) override {
        if (names.size() != kinds.size()) {
            names.clear();
            // emplace keeps the first of two kinds with one code. The sizes then stay different,
            // and the index is rebuilt at each call.
            for (const Editor::CarKind& k : kinds) names.emplace(k.code, k.name);
        }
        const auto it = names.find(code);
        return it == names.end() ? code : it->second;
    }
    std::map<std::string, std::string> names;
    std::vector<Editor::Paint> paints(const std::string& code) override {
        const auto it = paint_lists.find(code);
        return it == paint_lists.end() ? std::vector<Editor::Paint>{} : it->second;
    }
    // Returns -1 when refuse_add is set or the garage holds 1,000 cars, otherwise what the game's
    // own add_car returns. The new car is dated today.
    std::int32_t add_car(const std::string& code, std::int32_t paint) override {
        if (refuse_add || state.garage_count() >= 1'000) return -1;
        menu::GarageEntry e;
        e.label = code;
        e.paint = static_cast<std::uint32_t>(paint);
        e.obtained_day = state.day;
        return state.add_car(e);
    }
    // The car in a slot, or null if the slot is out of range or its used mark is not 1. The
    // pointer leads into state, so writes through it change the game.
    menu::GarageEntry* entry(int slot) {
        if (slot < 0 || static_cast<std::size_t>(slot) >= state.garage.size()) return nullptr;
        menu::GarageEntry& e = state.garage[static_cast<std::size_t>(slot)];
        return e.used == 1 ? &e : nullptr;
    }
    // Blanks the entry in place, so the other cars keep their slot numbers. Values in the maps
    // keyed by slot stay. Removing the current car leaves none current, shown as -1.
    void remove_car(std::int32_t slot) override {
        if (menu::GarageEntry* e = entry(slot)) *e = menu::GarageEntry{};
        if (slot == state.current_car) state.current_car = -1;
    }
    void set_active(std::int32_t slot) override {
        if (entry(slot)) state.current_car = slot;
    }
    Editor::Figures figures(std::int32_t slot) override {
        const auto it = figure_list.find(slot);
        return it == figure_list.end() ? Editor::Figures{} : it->second;
    }

    std::int32_t car_paint(std::int32_t slot) override {
        const menu::GarageEntry* e = entry(slot);
        return e ? static_cast<std::int32_t>(e->paint) : 0;
    }
    void set_car_paint(std::int32_t slot, std::int32_t paint) override {
        menu::GarageEntry* e = entry(slot);
        const auto n = static_cast<std::int32_t>(e ? paints(e->label).size() : 0);
        // Wraps round in both directions: with 4 paints, 4 becomes 0 and -1 becomes 3. n is 0 for
        // an empty slot or a car without paints, which keeps out both the null entry and a
        // division by zero.
        if (n > 0) e->paint = static_cast<std::uint32_t>((paint % n + n) % n);
    }
    std::uint32_t max_odometer() override { return 100'000'000 / per_unit(); }
    std::uint32_t odometer(std::int32_t slot) override {
        const menu::GarageEntry* e = entry(slot);
        return e ? e->odometer / per_unit() : 0;
    }
    void set_odometer(std::int32_t slot, std::uint32_t value) override {
        // The limit comes before the multiplication, so the product stays within 100,000,000 and
        // cannot overflow.
        if (menu::GarageEntry* e = entry(slot)) e->odometer = std::min(value, max_odometer()) * per_unit();
    }
    void set_got_on_day(std::int32_t slot, std::int32_t day) override {
        // A car cannot be obtained later than today. The inner max keeps the upper bound from
        // falling below 0 when the game's day is before kFirstDay, as std::clamp needs ordered
        // bounds.
        if (menu::GarageEntry* e = entry(slot))
            e->obtained_day = kFirstDay + std::clamp(day, 0, std::max(state.day - kFirstDay, 0));
    }
    bool no_wear(std::int32_t slot) override { return wearless.contains(slot); }
    Editor::Engine engine(std::int32_t slot) override { return static_cast<Editor::Engine>(engines[slot]); }
    void set_engine(std::int32_t slot, Editor::Engine e) override { engines[slot] = static_cast<std::int32_t>(e); }
    std::int32_t oil_used(std::int32_t slot) override { return oil[slot]; }
    void set_oil_used(std::int32_t slot, std::int32_t v) override { oil[slot] = std::clamp(v, 0, 100); }
    std::int32_t body_worn(std::int32_t slot) override { return body[slot]; }
    void set_body_worn(std::int32_t slot, std::int32_t v) override { body[slot] = std::clamp(v, 0, 100); }
    std::int32_t dirt(std::int32_t slot) override { return dirt_of[slot]; }
    void set_dirt(std::int32_t slot, std::int32_t v) override { dirt_of[slot] = std::clamp(v, 0, 100); }
    std::int32_t sheet(std::int32_t slot) override { return sheets[slot]; }
    void set_sheet(std::int32_t slot, std::int32_t v) override { sheets[slot] = std::clamp(v, 0, 2); }

    const std::vector<Editor::Extra>& wheels() override { return wheel_list; }
    const std::vector<Editor::Extra>& wings() override { return wing_list; }
    bool wheels_allowed(std::int32_t slot) override { return wheel_slots.contains(slot); }
    bool wing_allowed(std::int32_t slot) override { return wing_slots.contains(slot); }
    std::string wheel(std::int32_t slot, std::int32_t family) override { return fitted_wheels[{slot, family & 3}]; }
    // The same mask as in wheel, so both reach one entry: family 5 is family 1.
    void set_wheel(std::int32_t slot, std::int32_t family, const std::string& code) override {
        fitted_wheels[{slot, family & 3}] = code;
    }
    std::string wing(std::int32_t slot) override { return fitted_wings[slot]; }
    void set_wing(std::int32_t slot, const std::string& code) override { fitted_wings[slot] = code; }

    // Points into the stored list, so changes last, unlike those made to the copy parts returns.
    // Null if the car has no such kind.
    Editor::PartKind* kind_of(int slot, int kind) {
        for (Editor::PartKind& k : kinds_of[slot])
            if (k.kind == kind) return &k;
        return nullptr;
    }
    std::vector<Editor::PartKind> parts(std::int32_t slot) override { return kinds_of[slot]; }
    void fit_part(std::int32_t slot, std::int32_t kind, std::int32_t option) override {
        Editor::PartKind* k = kind_of(slot, kind);
        if (!k) return;
        for (std::size_t i = 0; i < k->options.size(); ++i) {
            Editor::PartOption& o = k->options[i];
            // Each option's flag is rewritten, so fitting one takes off the one before. The option
            // is matched by its number but fitted_index is its position: fitting 20 among 10, 20
            // and 30 stores 1.
            o.fitted = o.option == option;
            if (o.fitted) {
                o.owned = true;
                k->fitted_index = static_cast<std::int32_t>(i);
            }
        }
    }
    void own_part(std::int32_t slot, std::int32_t kind, std::int32_t option, bool owned) override {
        Editor::PartKind* k = kind_of(slot, kind);
        if (!k) return;
        // An option can always be given, but taken away only if it is fitted neither here nor on
        // another of the car's sheets.
        for (Editor::PartOption& o : k->options)
            if (o.option == option && (owned || (!o.fitted && !other_sheets[{slot, kind}].contains(option))))
                o.owned = owned;
    }
    void own_all_parts(std::int32_t slot) override {
        for (Editor::PartKind& k : kinds_of[slot])
            if (!k.staged)
                for (Editor::PartOption& o : k.options) o.owned = true;
    }
    std::vector<Editor::Setting> settings(std::int32_t slot) override { return settings_of[slot]; }
    void set_setting(std::int32_t slot, const Editor::Setting& setting, std::int32_t value) override {
        setting_calls.emplace_back(slot, value);
        // A setting is matched by key and index together. The upper bound is raised to min if max
        // lies below it, since std::clamp is undefined for reversed bounds: with min 5 and max 3,
        // any value gives 5.
        for (Editor::Setting& s : settings_of[slot])
            if (s.key == setting.key && s.index == setting.index) s.value = std::clamp(value, s.min, std::max(s.min, s.max));
    }
};

} // namespace kelv::test
