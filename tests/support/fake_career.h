/*
 * Answers the career pages from maps and sets keyed by test code, event code, status unit or
 * present index, so a change made through one call shows in the next query. Places go in through
 * put, and entered, won and the prize calls read them back, so events and missions that name the
 * same unit share one place. Opening cars and courses writes to the GameState instead, which start
 * replaces as a whole, so call start before such changes. Bulk calls walk the lists as they stand,
 * so fill those first.
 */
#pragma once

// A save editor engine for the screen's career pages: the game as a plain GameState and the
// engine's rules in their plainest form, a place and points per status index, over lists a
// test or a benchmark sets. Header-only.

#include "game/screens/save_editor/save_editor_pages.h"
#include "game/screens/save_editor/save_editor_screen.h"
#include "game/session/game_state.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelv::test {

class FakeCareer final : public EditorEngine, public CareerEngine {
public:
    using Editor = menu::SaveEditor;
    using Medal = Editor::Medal;
    // What best_time returns for a test with no entry in best; read as milliseconds it is
    // 99:59:59.999.
    static constexpr std::uint32_t kNoTime = 359'999'999;

    std::vector<Editor::License> license_list;
    std::map<std::string, Medal> medals;
    std::map<std::string, std::uint32_t> best;
    // Codes of the licenses held. No method writes this set, so medals do not grant a license
    // here; a test fills it itself.
    std::set<std::string> held;
    Editor::EventList halls;
    // Place per status unit: 0 is a win, 5 the highest number put stores. A missing key means no
    // result and reads as -1.
    std::map<std::int32_t, std::int32_t> places;
    std::map<std::int32_t, std::int32_t> points;
    std::set<std::string> waiting;
    std::vector<Editor::Mission> mission_list;
    std::vector<Editor::Present> present_list;
    // Indexes into the presents. Only given is written by the methods; earned is for the test to
    // set, and an index in both counts as given.
    std::set<std::int32_t> given, earned;
    // Cars receive_presents can still hand over. It is a counter of its own, not derived from the
    // garage in state.
    int garage_room = 1000;
    std::vector<Editor::CourseRecord> records;
    std::vector<Editor::CarKind> cars;
    std::vector<Editor::Course> course_list;
    // A text here makes events() throw it as a runtime_error; the other calls go on working.
    std::string refuse;
    menu::GameState state;

    void start(const menu::GameState& game) override { state = game; }
    menu::GameState& game() override { return state; }
    CareerEngine* career() override { return this; }

    const std::vector<Editor::License>& licenses() override { return license_list; }
    Medal medal(const Editor::LicenseTest& t) override { return medals.contains(t.code) ? medals[t.code] : Medal::none; }
    std::uint32_t best_time(const Editor::LicenseTest& t) override { return best.contains(t.code) ? best[t.code] : kNoTime; }
    void set_medal(const Editor::LicenseTest& t, Medal m) override { medals[t.code] = m; }
    // Takes a time only if it is above 0, the test has a record unit and the time is within
    // times[1]; a refused time leaves time and medal as they were. With limits 60000, 55000 and
    // 50000 in times[1] to times[3], 52000 gives silver, 50000 gold and 60001 is refused. An
    // accepted time replaces the stored one even if it is slower.
    bool set_time(const Editor::LicenseTest& t, std::uint32_t ms) override {
        if (ms == 0 || t.record_unit < 0 || ms > t.times[1]) return false;
        best[t.code] = ms;
        medals[t.code] = ms <= t.times[3] ? Medal::gold : ms <= t.times[2] ? Medal::silver : Medal::bronze;
        return true;
    }
    bool license_held(const Editor::License& l) override { return held.contains(l.code); }

    const Editor::EventList& events() override {
        if (!refuse.empty()) throw std::runtime_error(refuse);
        return halls;
    }
    std::int32_t place(std::int32_t unit) override { return unit < 0 || !places.contains(unit) ? -1 : places[unit]; }
    std::int32_t score(std::int32_t unit) override { return points.contains(unit) ? points[unit] : 0; }
    // The way places are written: a negative unit is ignored, a negative place removes the place
    // and its points together, and any other is capped at 5 with the points left alone.
    void put(std::int32_t unit, std::int32_t p) {
        if (unit < 0) return;
        if (p < 0) {
            places.erase(unit);
            points.erase(unit);
        } else {
            places[unit] = std::min(p, 5);
        }
    }
    // Looks at the races only; a place on a championship's own unit does not make it entered.
    bool entered(const Editor::Event& e) override {
        for (const Editor::Race& r : e.races)
            if (place(r.unit) != -1) return true;
        return false;
    }
    // A championship is decided by its series unit alone, whatever its races say. Any other event
    // needs place 0 in each race, so one without races counts as won.
    bool won(const Editor::Event& e) override {
        if (e.championship) return place(e.unit) == 0;
        for (const Editor::Race& r : e.races)
            if (place(r.unit) != 0) return false;
        return true;
    }
    // Undoing a win puts -1, which also drops the points of each unit.
    void set_won(const Editor::Event& e, bool w) override {
        for (const Editor::Race& r : e.races) put(r.unit, w ? 0 : -1);
        if (e.championship) put(e.unit, w ? 0 : -1);
    }
    void win_all(bool w) override {
        for (const Editor::Hall& h : halls)
            for (const Editor::Event& e : h.events) set_won(e, w);
    }
    void set_place(const Editor::Event& e, std::int32_t race, std::int32_t p) override {
        if (race >= 0 && static_cast<std::size_t>(race) < e.races.size()) put(e.races[static_cast<std::size_t>(race)].unit, p);
    }
    void set_series(const Editor::Event& e, std::int32_t p) override {
        if (e.championship) put(e.unit, p);
    }
    void set_score(std::int32_t unit, std::int32_t s) override {
        if (unit >= 0) points[unit] = std::clamp(s, 0, 255);
    }
    bool prize_waiting(const Editor::Event& e) override { return waiting.contains(e.code); }
    // Works only on a won event, for setting and for clearing alike, so record the win first.
    void set_prize_waiting(const Editor::Event& e, bool w) override {
        if (!won(e)) return;
        if (w) waiting.insert(e.code);
        else waiting.erase(e.code);
    }
    void all_prizes_waiting() override {
        for (const Editor::Hall& h : halls)
            for (const Editor::Event& e : h.events)
                if (!e.prize_car.empty()) set_prize_waiting(e, true);
    }
    std::string car_name(const std::string& code) override {
        for (const Editor::CarKind& c : cars)
            if (c.code == code) return c.name;
        return code;
    }

    const std::vector<Editor::Mission>& missions() override { return mission_list; }
    void set_mission(const Editor::Mission& m, std::int32_t p) override { put(m.unit, p); }

    const std::vector<Editor::Present>& presents() override { return present_list; }
    bool present_given(const Editor::Present& p) override { return given.contains(p.index); }
    // Giving a present ends its earned state without touching the earned set; taking it back makes
    // it earned again.
    bool present_earned(const Editor::Present& p) override { return !given.contains(p.index) && earned.contains(p.index); }
    void set_present_given(const Editor::Present& p, bool g) override {
        if (g) given.insert(p.index);
        else given.erase(p.index);
    }
    std::int32_t presents_waiting() override {
        std::int32_t n = 0;
        for (const Editor::Present& p : present_list) n += present_earned(p) && !p.car.empty() ? 1 : 0;
        return n + static_cast<std::int32_t>(waiting.size());
    }
    // Each waiting prize and earned present uses one place in the garage, prizes first. Those that
    // find no room are still marked as handed over, and full, which must not be null, reports it.
    // With room for 2, three prizes and one earned present, it returns 2 and sets full.
    std::int32_t receive_presents(bool* full) override {
        *full = false;
        std::int32_t n = 0;
        const auto give = [&] {
            if (garage_room > 0) {
                --garage_room;
                ++n;
            } else {
                *full = true;
            }
        };
        for (std::size_t k = 0; k < waiting.size(); ++k) give();
        waiting.clear();
        for (const Editor::Present& p : present_list)
            if (present_earned(p)) {
                given.insert(p.index);
                give();
            }
        return n;
    }

    std::vector<Editor::CourseRecord> course_records() override { return records; }
    // course_records hands out copies, so the stored record is found again by unit offset and
    // machine test; null if there is none.
    Editor::CourseRecord* held_record(const Editor::CourseRecord& r) {
        for (Editor::CourseRecord& k : records)
            if (k.unit_offset == r.unit_offset && k.machine_test == r.machine_test) return &k;
        return nullptr;
    }
    void delete_entry(const Editor::CourseRecord& r, std::uint32_t n) override {
        Editor::CourseRecord* k = held_record(r);
        if (k && n < 10 && n < k->entries.size()) k->entries.erase(k->entries.begin() + n);
    }
    void clear_record(const Editor::CourseRecord& r) override {
        // Runs from the last entry down, since each erase shifts the later ones forward. The
        // record itself stays, with no entries.
        for (std::size_t n = r.entries.size(); n > 0; --n) delete_entry(r, static_cast<std::uint32_t>(n - 1));
    }

    const std::vector<Editor::CarKind>& car_kinds() override { return cars; }
    void set_car_open(const std::string& code, bool open) override {
        if (open) state.available_cars.insert(code);
        else state.available_cars.erase(code);
    }
    void open_all_cars(bool all) override {
        if (all) {
            for (const Editor::CarKind& c : cars) state.available_cars.insert(c.code);
            return;
        }
        // Closing all still leaves open the kinds of car that stand in the garage.
        state.available_cars.clear();
        for (const menu::GarageEntry& e : state.garage)
            if (e.used) state.available_cars.insert(e.label);
    }
    const std::vector<Editor::Course>& courses() override { return course_list; }
    void set_course_open(const Editor::Course& c, bool open) override {
        if (open) state.available_courses.insert(c.code);
        else state.available_courses.erase(c.code);
    }
    void open_all_courses(bool open) override {
        for (const Editor::Course& c : course_list) set_course_open(c, open);
    }
};

} // namespace kelv::test
