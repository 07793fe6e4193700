/*
 * Builds the full edition's Licenses, Events, Missions, Prizes, Records and Arcade tabs with the
 * pages below them. `build_career_tab` finds a root page by the tab's title, and root pages push
 * deeper ones that find their subject again by code, index or offset at every rebuild. Pages read
 * through `CareerEngine`, implemented here by `FullCareer`, and through the engine's game.
 * Callbacks look the engine up again with `career_of` when they run. Changes made through `ask` or
 * `ask_medal` call `edited()` once, after the whole batch.
 */
#include "game/screens/save_editor/save_editor_pages.h"

#include "engine/base/saturate.h"
#include "game/screens/save_editor/editor_sheet.h"
#include "game/session/game_state.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <map>
#include <stdexcept>

namespace kelv {

namespace {

using Editor = menu::SaveEditor;
using Medal = Editor::Medal;

// Stands for "no time" in a best time. It is one millisecond short of 100 hours, and `editor_time`
// shows it as dashes.
constexpr std::uint32_t kNoTime = 359'999'999;
// One second, the least the best time popup offers.
constexpr std::uint32_t kShortestTime = 1'000;
// The pages show no held state for the license with this code.
constexpr const char* kCoffeeBreak = "l0c";
constexpr const char* kNoEngine = "This page needs the full edition's engine.";

// Fails in the same way whether the screen has no engine or has one without a career part, so
// callers can use the result unchecked.
CareerEngine& career_of(EditorSheet& screen) {
    EditorEngine* engine = screen.engine();
    CareerEngine* career = engine ? engine->career() : nullptr;
    if (!career) throw std::runtime_error(kNoEngine);
    return *career;
}

std::string number_text(long long v) { return std::to_string(v); }

std::uint32_t limit(const Editor::LicenseTest& test, Medal medal) {
    // The medal's number is the index, with bronze at 1, silver at 2 and gold at 3. A limit of 0
    // means that the test does not offer that medal.
    return test.times[static_cast<std::size_t>(medal)];
}

const char* medal_name(Medal medal) {
    switch (medal) {
    case Medal::gold: return "Gold";
    case Medal::silver: return "Silver";
    case Medal::bronze: return "Bronze";
    default: return "No medal";
    }
}

// A requested medal the test lacks becomes the next better one it offers; gold always stays.
Medal held_medal(const Editor::LicenseTest& test, Medal wanted) {
    // Must come before the climb below, which could otherwise turn a request to clear the test
    // into a medal.
    if (wanted == Medal::none) return wanted;
    // With no bronze limit but a silver one, a wanted bronze becomes silver; with neither it
    // becomes gold. The loop stops at gold without looking at gold's own limit.
    auto m = static_cast<std::int32_t>(wanted);
    while (m < static_cast<std::int32_t>(Medal::gold) && test.times[static_cast<std::size_t>(m)] == 0) ++m;
    return static_cast<Medal>(m);
}

// One medal for every test of one licence, or of all of them when `code` is empty.
void ask_medal(EditorSheet& screen, std::string title, std::string code) {
    std::vector<ChoicePopup::Item> items;
    // The order has to match `kChosen` in the callback, which turns the position into a medal.
    for (const char* name : {"Gold", "Silver", "Bronze", "No medal"}) items.push_back({name, "", false, false, {}, ""});
    screen.choice_popup.open(std::move(title), std::move(items), 0, [&screen, code](int i) {
        static constexpr Medal kChosen[] = {Medal::gold, Medal::silver, Medal::bronze, Medal::none};
        if (i < 0 || i > 3) return;
        CareerEngine& e = career_of(screen);
        // The medal is settled for each test separately, so after choosing bronze, tests without a
        // bronze limit end up with silver or gold.
        for (const Editor::License& license : e.licenses())
            if (code.empty() || license.code == code)
                for (const Editor::LicenseTest& test : license.tests) e.set_medal(test, held_medal(test, kChosen[i]));
        screen.edited();
    });
}

std::string medal_counts(CareerEngine& e, const Editor::License& license) {
    int count[4] = {};
    for (const Editor::LicenseTest& test : license.tests) {
        // As an unsigned index a negative number would become huge, so the single test below keeps
        // out values on both sides.
        const auto m = static_cast<std::size_t>(e.medal(test));
        if (m < 4) ++count[m];
    }
    // `count[0]` holds the tests without a medal and is not shown.
    return std::to_string(count[3]) + " gold, " + std::to_string(count[2]) + " silver, " + std::to_string(count[1]) +
           " bronze";
}

// Lists the limits the test has, best first, such as "Gold 1'05.000, Bronze 1'10.000." for one
// without silver. A test with no limits gets an empty hint.
std::string limits_hint(const Editor::LicenseTest& test) {
    std::string out;
    for (const Medal m : {Medal::gold, Medal::silver, Medal::bronze}) {
        if (limit(test, m) == 0) continue;
        if (!out.empty()) out += ", ";
        out += std::string(medal_name(m)) + " " + editor_time(limit(test, m));
    }
    return out.empty() ? out : out + ".";
}

// Expects a test with a bronze limit, since that is the slowest time the popup accepts;
// `build_license` offers it for such tests only.
void open_best_time(EditorSheet& screen, const Editor::LicenseTest& test, std::uint32_t best) {
    const std::uint32_t bronze = limit(test, Medal::bronze);
    NumberPopup& p = screen.number_popup;
    p.title = "Best time";
    p.time = true;
    p.min = kShortestTime;
    // Keeps the maximum from falling below the minimum if the bronze limit is shorter than a
    // second.
    p.max = std::max(bronze, kShortestTime);
    p.typed.clear();
    p.cursor = NumberPopup::kOk;
    // Without a best time the popup starts at the bronze limit instead of the "no time" number.
    p.value = best != kNoTime ? best : bronze;
    p.on_done = [&screen, test](long long v) {
        // The clamp makes the cast to 32 bits lossless. `set_time` answers whether it took the
        // time, and the save is marked as changed only then.
        if (career_of(screen).set_time(test, static_cast<std::uint32_t>(std::clamp<long long>(v, 0, kNoTime))))
            screen.edited();
    };
    p.shown = true;
}

void build_license(EditorSheet& screen, const std::string& code) {
    CareerEngine& e = career_of(screen);
    const auto& licenses = e.licenses();
    const auto found = std::find_if(licenses.begin(), licenses.end(), [&](const auto& l) { return l.code == code; });
    // A code that is not found leaves the page without rows.
    if (found == licenses.end()) return;
    const Editor::License& license = *found;
    const bool coffee = license.code == kCoffeeBreak;
    screen.info(license.name, coffee ? "" : e.license_held(license) ? "Held" : "Not held", "");
    screen.link("Every test", "", "One medal for all tests of this license.",
                [&screen, code, name = license.name] { ask_medal(screen, "Every test: " + name, code); });
    int n = 0;
    for (const Editor::LicenseTest& test : license.tests) {
        // Holds the medals this test can have, from none up to gold, by the same rule as
        // `held_medal`: bronze and silver need a limit, gold does not.
        std::vector<Medal> medals{Medal::none};
        for (const Medal m : {Medal::bronze, Medal::silver})
            if (limit(test, m) != 0) medals.push_back(m);
        medals.push_back(Medal::gold);
        const std::uint32_t best = e.best_time(test);
        // The best time is added to every entry, so it stays in view while the medal is stepped.
        const std::string time = best != kNoTime ? ", " + editor_time(best) : std::string();
        std::vector<std::string> entries;
        for (const Medal m : medals) entries.push_back(medal_name(m) + time);
        const Medal now = e.medal(test);
        const auto at = std::find(medals.begin(), medals.end(), now);
        // A medal the test does not offer is shown as the first entry, "No medal".
        const int current = at == medals.end() ? 0 : static_cast<int>(at - medals.begin());
        // The entry is looked up in `medals` and not cast to a medal: without bronze the entries
        // are none, silver and gold, so entry 1 is silver.
        Row& row = screen.choice(
            std::to_string(++n) + ". " + test.name, entries, current,
            [&screen, test, medals](int i) { career_of(screen).set_medal(test, medals[static_cast<std::size_t>(i)]); },
            limits_hint(test));
        row.marked = now == Medal::gold;
        // The bronze limit is the popup's upper end, so without one there is no time to type.
        if (limit(test, Medal::bronze) != 0) {
            row.open = [&screen, test, best] { open_best_time(screen, test, best); };
            row.verb = "type the best time";
        }
    }
}

// The question's buttons: the changing ones in order, then "Leave them".
void ask(EditorSheet& screen, std::string text,
         std::vector<std::pair<std::string, std::function<void()>>> changes, const char* stay) {
    QuestionPopup& q = screen.question_popup;
    q.text = std::move(text);
    // The popup is shared, so the buttons of the last question have to go first.
    q.buttons.clear();
    for (auto& [label, change] : changes)
        q.buttons.emplace_back(std::move(label), [&screen, change = std::move(change)] {
            // The change comes first, so that the page is rebuilt from the new state.
            change();
            screen.edited();
        });
    // An empty function: choosing this button runs no change and does not mark the save.
    q.buttons.emplace_back(stay, std::function<void()>());
    q.selected = 0;
    q.shown = true;
}

std::string race_name(const Editor::Race& race) { return race.course.empty() ? race.code : race.course; }

// Null if either index is out of range. Otherwise the pointer leads into the engine's list and is
// good only as long as that list is unchanged.
const Editor::Event* event_at(CareerEngine& e, std::size_t hall, std::size_t event) {
    const Editor::EventList& halls = e.events();
    if (hall >= halls.size() || event >= halls[hall].events.size()) return nullptr;
    return &halls[hall].events[event];
}

// Turns a stored place into a position in `place_names`: -1 gives 0 "Not run", 0 gives 1 "1st,
// gold", 5 gives 6 "6th", and -2 gives 7 "Run, no place". Higher places are shown as "6th". The
// two functions must be changed together.
int place_entry(std::int32_t place) { return place == -2 ? 7 : std::clamp(place + 1, 0, 6); }

void build_event(EditorSheet& screen, std::size_t hall, std::size_t index) {
    CareerEngine& e = career_of(screen);
    const Editor::Event* found = event_at(e, hall, index);
    if (!found) return;
    // Copied so that the callbacks below can carry the event by value, whatever happens to the
    // engine's list.
    const Editor::Event event = *found;
    // Decides both the label and the action of the first row, which wins an event not yet won and
    // clears one that is.
    const bool won = e.won(event);
    Row& whole = screen.link(won ? "Clear this event" : "Win this event", event_state(e, event),
                             event.championship ? "Every race of it and the championship." : "Every race of it.",
                             [&screen, event, won] {
                                 career_of(screen).set_won(event, !won);
                                 screen.edited();
                             });
    whole.verb = "choose";
    // A championship has a result of its own under `event.unit`, apart from its races. The row
    // writes 0 for won and -1 for not won.
    if (event.championship)
        screen.choice("The championship", {"Not won", "Won"}, e.place(event.unit) == 0 ? 1 : 0,
                      [&screen, event](int i) { career_of(screen).set_series(event, i == 1 ? 0 : -1); }, "");
    if (!event.prize_car.empty()) {
        Row& prize = screen.choice(
            "Prize car: " + e.car_name(event.prize_car), {"Not waiting", "Waiting"}, e.prize_waiting(event) ? 1 : 0,
            [&screen, event](int i) { career_of(screen).set_prize_waiting(event, i == 1); },
            "A waiting prize car is given when you next go to Pistaro mode, or on the Prizes page here.");
        // The prize can be set waiting only once the event is won.
        prize.enabled = won;
        prize.picture = event.prize_car;
    }
    screen.heading(event.championship ? "Races (the best place in each)" : "Races");
    for (std::size_t i = 0; i < event.races.size(); ++i) {
        const std::int32_t place = e.place(event.races[i].unit);
        Row& row = screen.choice(std::to_string(i + 1) + ". " + race_name(event.races[i]), place_names(place),
                                 place_entry(place),
                                 [&screen, event, i](int entry) {
                                     // Entries 0 to 6 become places -1 to 5. Entry 7 exists only
                                     // when the race already has a run without a place, and
                                     // choosing it changes nothing.
                                     if (entry <= 6)
                                         career_of(screen).set_place(event, static_cast<std::int32_t>(i), entry - 1);
                                 },
                                 "");
        row.marked = place == 0;
    }
    screen.heading("A-vex points (the best of each race)");
    // These rows follow the order of the races above, but each works on its race's own unit.
    for (const Editor::Race& race : event.races) score_row(screen, race_name(race), race.unit);
    if (event.championship) score_row(screen, "The championship", event.unit);
}

void build_hall(EditorSheet& screen, std::size_t hall) {
    CareerEngine& e = career_of(screen);
    // The index was captured when the page was pushed, so it is checked at every build.
    if (hall >= e.events().size()) return;
    const Editor::Hall& group = e.events()[hall];
    screen.link("Every event here", "", "Win or clear all of them.", [&screen, hall, name = group.name] {
        // Shared by both buttons of the question. It looks up the engine and checks the hall
        // again, because it runs later than the build.
        const auto each = [&screen, hall](bool won) {
            CareerEngine& c = career_of(screen);
            if (hall >= c.events().size()) return;
            for (const Editor::Event& event : c.events()[hall].events) c.set_won(event, won);
        };
        // `ask` calls `edited()` after the loop, so winning a whole hall counts as one change.
        ask(screen, name, {{"Win every race", [each] { each(true); }}, {"Clear every result", [each] { each(false); }}},
            "Leave them");
    });
    for (std::size_t k = 0; k < group.events.size(); ++k) {
        const Editor::Event& event = group.events[k];
        const std::string races = times(static_cast<int>(event.races.size()), "race", "races");
        std::string hint = event.championship ? "A championship of " + races + "." : races + ".";
        if (!event.prize_car.empty()) hint += " Prize car: " + e.car_name(event.prize_car) + ".";
        // The event's page receives the two indices, and `build_event` finds the event from them
        // each time.
        Row& row = screen.link(event.name, event_state(e, event), hint, [&screen, hall, k, name = event.name] {
            screen.push(name, [&screen, hall, k] { build_event(screen, hall, k); });
        });
        row.marked = e.won(event);
        row.picture = event.prize_car;
    }
}

void open_points(EditorSheet& screen, std::int32_t unit, std::int32_t points) {
    NumberPopup& p = screen.number_popup;
    p.title = "A-vex points";
    p.time = false;
    p.min = 0;
    // The usual top is 200, but an event already at 230 keeps 230 as its limit, so opening the
    // popup does not cut it down.
    p.max = std::max(200, points);
    p.typed.clear();
    p.cursor = NumberPopup::kOk;
    p.value = points;
    p.on_done = [&screen, unit](long long v) {
        // A score fills 8 bits of its word, as `FullCareer::score` reads it, so 255 is the most
        // that fits.
        career_of(screen).set_score(unit, static_cast<std::int32_t>(std::clamp<long long>(v, 0, 255)));
        screen.edited();
    };
    p.shown = true;
}

// Offset and kind must both match. The result points into `records`, so the caller has to keep
// that vector alive while using it.
const Editor::CourseRecord* record_in(const std::vector<Editor::CourseRecord>& records, std::uint64_t offset,
                                      bool machine_test) {
    for (const Editor::CourseRecord& record : records)
        if (record.unit_offset == offset && record.machine_test == machine_test) return &record;
    return nullptr;
}

void build_record(EditorSheet& screen, std::uint64_t offset, bool machine_test) {
    CareerEngine& e = career_of(screen);
    // `course_records()` returns a new vector. It is kept in a local because `found` points into
    // it.
    const std::vector<Editor::CourseRecord> records = e.course_records();
    const Editor::CourseRecord* found = record_in(records, offset, machine_test);
    // Also reached when the last time has just been deleted and the page is built again.
    if (!found || found->entries.empty()) {
        screen.info("No times are kept", "", "");
        return;
    }
    // The callbacks carry this copy, since `records` is gone when the function returns.
    const Editor::CourseRecord record = *found;
    const auto unit = screen.engine()->game().velocity_unit();
    for (std::size_t n = 0; n < record.entries.size(); ++n) {
        const Editor::CourseRecord::Entry& entry = record.entries[n];
        Row& row = screen.link(std::to_string(n + 1) + ". " + (entry.car_name.empty() ? "-" : entry.car_name),
                               record_value(record, n, unit), entry.date.empty() ? "" : "Set on " + entry.date + ".",
                               [&screen, record, n] {
                                   // Counting from zero, `n` is the entry's place in the record as
                                   // it was when the page was built. Deleting shifts the later
                                   // entries, and the rebuild after it gives the rows their new
                                   // numbers.
                                   ask(screen, "Delete this time?",
                                       {{"Delete it",
                                         [&screen, record, n] {
                                             career_of(screen).delete_entry(record, static_cast<std::uint32_t>(n));
                                         }}},
                                       "Keep it");
                               });
        row.verb = "delete it";
    }
    screen.link("Delete every time", "", "", [&screen, record] {
        ask(screen, "Delete every time of " + record.name + "?",
            {{"Delete them", [&screen, record] { career_of(screen).clear_record(record); }}}, "Keep them");
    });
}

void build_maker(EditorSheet& screen, const std::string& maker) {
    CareerEngine& e = career_of(screen);
    // Which cars are open is read from the game itself; the engine supplies the list of all cars
    // and makes the change.
    const auto& open = screen.engine()->game().available_cars;
    for (const Editor::CarKind& car : e.car_kinds()) {
        if (car.maker != maker) continue;
        const bool is_open = open.contains(car.code);
        Row& row = screen.choice(car.name, {"Closed", "Open"}, is_open ? 1 : 0,
                                 [&screen, code = car.code](int i) { career_of(screen).set_car_open(code, i == 1); }, "");
        row.marked = is_open;
        row.picture = car.code;
    }
}

void build_arcade_cars(EditorSheet& screen) {
    CareerEngine& e = career_of(screen);
    screen.link("Every car", "", "", [&screen] {
        ask(screen, "Every car in Arcade mode",
            {{"Open them all", [&screen] { career_of(screen).open_all_cars(true); }},
             {"Only the garage's cars", [&screen] { career_of(screen).open_all_cars(false); }}},
            "Leave them");
    });
    const auto& open = screen.engine()->game().available_cars;
    // Open and total cars for each maker, in alphabetical order. A maker starts at 0 and 0 on
    // first sight, so one with 12 of 40 cars open reads "12 of 40 open".
    std::map<std::string, std::pair<int, int>> makers;
    for (const Editor::CarKind& car : e.car_kinds()) {
        auto& [opened, total] = makers[car.maker];
        ++total;
        if (open.contains(car.code)) ++opened;
    }
    // The name is copied into the callbacks because `makers` ends with this function.
    for (const auto& [name, count] : makers)
        screen.link(name, std::to_string(count.first) + " of " + std::to_string(count.second) + " open", "",
                    [&screen, maker = name] { screen.push(maker, [&screen, maker] { build_maker(screen, maker); }); });
}

void build_courses(EditorSheet& screen) {
    CareerEngine& e = career_of(screen);
    screen.link("Every course", "", "", [&screen] {
        ask(screen, "Every course and photo place",
            {{"Open them all", [&screen] { career_of(screen).open_all_courses(true); }},
             {"Close them all", [&screen] { career_of(screen).open_all_courses(false); }}},
            "Leave them");
    });
    // Read from the game for each build, so the rows show the state after a bulk change as well.
    const auto& open = screen.engine()->game().available_courses;
    for (const Editor::Course& course : e.courses()) {
        const bool is_open = open.contains(course.code);
        Row& row = screen.choice(course.name, {"Closed", "Open"}, is_open ? 1 : 0,
                                 [&screen, course](int i) { career_of(screen).set_course_open(course, i == 1); }, "");
        row.marked = is_open;
    }
}

// Passes the pages' requests on to the full edition's editor. Apart from `score`, which takes the
// points out of the game's words itself, the methods only forward. Lists are handed out by
// reference, so they are the editor's own.
class FullCareer final : public CareerEngine {
public:
    explicit FullCareer(Editor& editor) : e_(editor) {}

    const std::vector<Editor::License>& licenses() override { return e_.licenses; }
    Medal medal(const Editor::LicenseTest& test) override { return e_.medal(test); }
    std::uint32_t best_time(const Editor::LicenseTest& test) override { return e_.best_time(test); }
    void set_medal(const Editor::LicenseTest& test, Medal medal) override { e_.set_medal(test, medal); }
    // The answer matters: `open_best_time` marks the save as changed only on true.
    bool set_time(const Editor::LicenseTest& test, std::uint32_t ms) override { return e_.set_time(test, ms); }
    bool license_held(const Editor::License& license) override { return e_.license_held(license); }

    const Editor::EventList& events() override { return e_.events; }
    std::int32_t place(std::int32_t unit) override { return e_.place(unit); }
    std::int32_t score(std::int32_t unit) override {
        const auto& words = e_.state().license_words;
        // A unit outside the words counts as 0 points, which also covers the negative unit of
        // something without a result.
        if (unit < 0 || static_cast<std::size_t>(unit) >= words.size()) return 0;
        // The points are bits 16 to 23 of the unit's word. The shift binds tighter than the mask,
        // so 0x00C80003 gives 0xC8, which is 200.
        return static_cast<std::int32_t>(words[static_cast<std::size_t>(unit)] >> 16 & 0xFFu);
    }
    bool entered(const Editor::Event& event) override { return e_.entered(event); }
    bool won(const Editor::Event& event) override { return e_.won(event); }
    void set_won(const Editor::Event& event, bool won) override { e_.set_won(event, won); }
    void win_all(bool won) override { e_.win_all(won); }
    void set_place(const Editor::Event& event, std::int32_t race, std::int32_t place) override {
        e_.set_place(event, race, place);
    }
    void set_series(const Editor::Event& event, std::int32_t place) override { e_.set_series(event, place); }
    void set_score(std::int32_t unit, std::int32_t points) override { e_.set_score(unit, points); }
    bool prize_waiting(const Editor::Event& event) override { return e_.prize_waiting(event); }
    void set_prize_waiting(const Editor::Event& event, bool waiting) override { e_.set_prize_waiting(event, waiting); }
    void all_prizes_waiting() override { e_.all_prizes_waiting(); }
    std::string car_name(const std::string& code) override { return e_.car_name(code); }

    const std::vector<Editor::Mission>& missions() override { return e_.missions; }
    void set_mission(const Editor::Mission& mission, std::int32_t place) override { e_.set_mission(mission, place); }

    const std::vector<Editor::Present>& presents() override { return e_.presents; }
    bool present_given(const Editor::Present& present) override { return e_.present_given(present); }
    bool present_earned(const Editor::Present& present) override { return e_.present_earned(present); }
    void set_present_given(const Editor::Present& present, bool given) override {
        e_.set_present_given(present, given);
    }
    std::int32_t presents_waiting() override { return e_.presents_waiting(); }
    // The result is the number of cars received. `garage_full` is the editor's second answer,
    // which the Prizes page turns into its message.
    std::int32_t receive_presents(bool* garage_full) override { return e_.receive_presents(garage_full); }

    std::vector<Editor::CourseRecord> course_records() override { return e_.course_records(); }
    void delete_entry(const Editor::CourseRecord& record, std::uint32_t entry) override {
        e_.delete_entry(record, entry);
    }
    void clear_record(const Editor::CourseRecord& record) override { e_.clear_record(record); }

    const std::vector<Editor::CarKind>& car_kinds() override { return e_.car_kinds; }
    void set_car_open(const std::string& code, bool open) override { e_.set_car_open(code, open); }
    void open_all_cars(bool all) override { e_.open_all_cars(all); }
    const std::vector<Editor::Course>& courses() override { return e_.courses; }
    void set_course_open(const Editor::Course& course, bool open) override { e_.set_course_open(course, open); }
    void open_all_courses(bool open) override { e_.open_all_courses(open); }

private:
    // Not owned; the editor must outlive the adapter.
    Editor& e_;
};

} // namespace

std::unique_ptr<CareerEngine> career_engine(menu::SaveEditor& editor) { return std::make_unique<FullCareer>(editor); }

std::string editor_time(std::uint32_t ms) {
    // Tested first, since the number would otherwise be printed as an ordinary time of 5999
    // minutes.
    if (ms == kNoTime) return "--'--.---";
    char text[32];
    // Minutes are not folded into hours: 65,432 ms is 1'05.432 and 3,725,000 ms is 62'05.000. The
    // largest 32-bit value takes 12 characters, so the buffer is ample.
    std::snprintf(text, sizeof text, "%u'%02u.%03u", ms / 60'000u, ms / 1'000u % 60u, ms % 1'000u);
    return text;
}

std::string event_state(CareerEngine& engine, const menu::SaveEditor::Event& event) {
    // The engine's verdict on the whole event goes before the count of races, and an event not
    // entered needs no count.
    if (engine.won(event)) return "Won";
    if (!engine.entered(event)) return "Not run";
    int first = 0;
    // Only place 0 is a win. An entered but unwon event with places 0, 2 and -1 reads "1 of 3
    // races won".
    for (const Editor::Race& race : event.races)
        if (engine.place(race.unit) == 0) ++first;
    return std::to_string(first) + " of " + times(static_cast<int>(event.races.size()), "race", "races") + " won";
}

std::vector<std::string> place_names(std::int32_t place) {
    std::vector<std::string> out{"Not run", "1st, gold", "2nd, silver", "3rd, bronze", "4th", "5th", "6th"};
    // The eighth name is added only if the result is already of this kind, so it cannot be picked
    // for other results.
    if (place == -2) out.emplace_back("Run, no place");
    return out;
}

// Returns the row so that a caller can adjust it further. The engine is looked up again when the
// number changes.
Row& score_row(EditorSheet& screen, std::string label, std::int32_t unit) {
    CareerEngine& e = career_of(screen);
    const std::int32_t points = unit < 0 ? 0 : e.score(unit);
    // Steps by 10 up to 200, or up to the present score if that is higher, so a larger stored
    // score is not lowered by being shown.
    Row& row = screen.number(
        std::move(label), points, 0, std::max(200, points), 10,
        [&screen, unit](long long v) {
            career_of(screen).set_score(unit, static_cast<std::int32_t>(std::clamp<long long>(v, 0, 255)));
        },
        "", [](long long v) { return number_text(v) + " pts"; });
    // Points belong to a result, so the row is greyed while the place is -1, not run.
    row.enabled = e.place(unit) != -1;
    return row;
}

// The factor applies to km/h: 50 metres per second are 180 km/h, and a factor of 0.5 would show
// 90.
std::int32_t speed_in_unit(float metres_per_second, float factor) {
    const float kmh = metres_per_second * 3.6f;
    const float shown = kmh * factor;
    // The speed may come from bits in the save, and a plain cast of a float outside the 32-bit
    // range would be undefined.
    return torv::saturate_cast<std::int32_t>(shown);
}

std::string record_value(const menu::SaveEditor::CourseRecord& record, std::size_t entry,
                         const std::pair<float, std::string>& unit) {
    if (entry >= record.entries.size()) return {};
    // The same 32 bits mean two things: a speed as a float where larger is better, otherwise a
    // time in milliseconds. As a speed, 0x42480000 is 50 metres per second.
    const auto bits = static_cast<std::uint32_t>(record.entries[entry].value);
    if (record.larger_better)
        return std::to_string(speed_in_unit(std::bit_cast<float>(bits), unit.first)) + " " + unit.second;
    return editor_time(bits);
}

void build_licenses(EditorSheet& screen) {
    CareerEngine& e = career_of(screen);
    // An empty code makes `ask_medal` take the tests of all licenses.
    screen.link("Every license, every test", "", "One medal for all tests.",
                [&screen] { ask_medal(screen, "Every test of every license", ""); });
    for (const Editor::License& license : e.licenses()) {
        const bool coffee = license.code == kCoffeeBreak;
        // Kept false for the license without a held state, so its row is not marked.
        const bool held = !coffee && e.license_held(license);
        Row& row = screen.link(license.name, medal_counts(e, license),
                               coffee ? "" : held ? "The license is held." : "The license is not held yet.",
                               [&screen, code = license.code, name = license.name] {
                                   // The page gets the code rather than the license, and
                                   // `build_license` searches for it at each build.
                                   screen.push(name, [&screen, code] { build_license(screen, code); });
                               });
        row.marked = held;
    }
}

void build_events(EditorSheet& screen) {
    CareerEngine& e = career_of(screen);
    // Uses the engine's own `win_all` instead of walking the halls as `build_hall` does for a
    // single one.
    screen.link("Every event", "", "Win or clear all of them.", [&screen] {
        ask(screen, "Every race of every event",
            {{"Win every race", [&screen] { career_of(screen).win_all(true); }},
             {"Clear every result", [&screen] { career_of(screen).win_all(false); }}},
            "Leave them");
    });
    const Editor::EventList& halls = e.events();
    for (std::size_t h = 0; h < halls.size(); ++h) {
        const Editor::Hall& hall = halls[h];
        // Counted anew at every build, so the figure follows changes made on the deeper pages.
        int won = 0;
        for (const Editor::Event& event : hall.events) won += e.won(event) ? 1 : 0;
        const int count = static_cast<int>(hall.events.size());
        Row& row = screen.link(hall.name, std::to_string(won) + " of " + std::to_string(count) + " won", "",
                               [&screen, h, name = hall.name] {
                                   screen.push(name, [&screen, h] { build_hall(screen, h); });
                               });
        row.marked = won == count;
    }
}

void build_missions(EditorSheet& screen) {
    CareerEngine& e = career_of(screen);
    screen.link("Every mission", "", "First in all of them, or none run.", [&screen] {
        // Takes a place as stored: 0 is first and -1 is not run.
        const auto each = [&screen](std::int32_t place) {
            CareerEngine& c = career_of(screen);
            for (const Editor::Mission& mission : c.missions()) c.set_mission(mission, place);
        };
        ask(screen, "Every driving mission",
            {{"First in every mission", [each] { each(0); }}, {"Clear every result", [each] { each(-1); }}},
            "Leave them");
    });
    int n = 0;
    for (const Editor::Mission& mission : e.missions()) {
        const std::int32_t place = e.place(mission.unit);
        // A mission with a negative unit has no word to read and shows 0 points.
        const std::int32_t points = mission.unit < 0 ? 0 : e.score(mission.unit);
        Row& row = screen.choice(
            std::to_string(++n) + ". " + mission.name, place_names(place), place_entry(place),
            [&screen, mission](int entry) {
                // As with races, entry 7 stands for the run without a place that is already there
                // and is left as it is.
                if (entry <= 6) career_of(screen).set_mission(mission, entry - 1);
            },
            mission.course + ". A-vex points: " + std::to_string(points) + ".");
        row.marked = place == 0;
        // Without a result Cross does nothing rather than step the place.
        row.open = [&screen, unit = mission.unit, points, place] {
            // The points popup is meant for a mission that has been run, including one run without
            // a place.
            if (place != -1) open_points(screen, unit, points);
        };
        row.verb = "type the A-vex points";
    }
}

void build_prizes(EditorSheet& screen) {
    CareerEngine& e = career_of(screen);
    const std::int32_t waiting = e.presents_waiting();
    Row& receive = screen.link(
        "Receive the prize cars earned", waiting > 0 ? times(waiting, "car", "cars") : "none waiting",
        "They go into the garage now, a day passing for each as in the game. Else the game gives them when you next "
        "go to Pistaro mode.",
        [&screen] {
            // Filled in by `receive_presents`; the message below uses it to tell that cars were
            // left over.
            bool full = false;
            const std::int32_t received = career_of(screen).receive_presents(&full);
            screen.edited();
            // Written after `edited()`, so the message stands whatever that call does to the
            // status.
            screen.status = times(received, "prize car", "prize cars") + " received." +
                            (full ? " The garage is full: the rest could not be kept." : "");
            // Takes away the error colour an earlier message may have left.
            screen.status_is_error = false;
        });
    receive.verb = "receive them";
    receive.enabled = waiting > 0;

    int prized = 0, prizes_waiting = 0;
    for (const Editor::Hall& hall : e.events())
        for (const Editor::Event& event : hall.events) {
            // Only won events with a prize car count, so "2 of 5 waiting" means five such cars,
            // three of which are not waiting.
            if (event.prize_car.empty() || !e.won(event)) continue;
            ++prized;
            if (e.prize_waiting(event)) ++prizes_waiting;
        }
    Row& again = screen.link("Prize cars of the events won",
                             std::to_string(prizes_waiting) + " of " + std::to_string(prized) + " waiting",
                             "Have the prize car of every event won waiting again.", [&screen] {
                                 career_of(screen).all_prizes_waiting();
                                 screen.edited();
                             });
    again.verb = "choose";
    // Greyed when every such car already waits, and also when there is none, as 0 is not less than
    // 0.
    again.enabled = prizes_waiting < prized;

    screen.heading("Given once each");
    for (const Editor::Present& present : e.presents()) {
        const bool given = e.present_given(present);
        // A present already given is not treated as earned, so its row is not marked.
        const bool earned = !given && e.present_earned(present);
        // The first entry's wording depends on whether the present is earned, but choosing it does
        // the same in both cases: it takes back the given mark.
        Row& row = screen.choice(present.name, {earned ? "Earned, waiting" : "Not given yet", "Given"}, given ? 1 : 0,
                                 [&screen, present](int i) { career_of(screen).set_present_given(present, i == 1); },
                                 "For: " + present.condition + ".");
        row.marked = earned;
        row.picture = present.car;
    }
}

void build_records(EditorSheet& screen) {
    CareerEngine& e = career_of(screen);
    const auto unit = screen.engine()->game().velocity_unit();
    bool any = false;
    for (const Editor::CourseRecord& record : e.course_records()) {
        // Records without times get no row; if no row is made at all, the line at the end says so.
        if (record.entries.empty()) continue;
        any = true;
        // The row shows the record's first entry, and the hint tells how many are kept.
        screen.link(record.name, record_value(record, 0, unit),
                    times(static_cast<int>(record.entries.size()), "time", "times") + " kept.",
                    [&screen, offset = record.unit_offset, test = record.machine_test, name = record.name] {
                        // Offset and kind are captured to find the record again, because the list
                        // this loop walks is a temporary.
                        screen.push(name, [&screen, offset, test] { build_record(screen, offset, test); });
                    });
    }
    if (!any) screen.info("No times are kept yet", "", "");
}

void build_arcade(EditorSheet& screen) {
    CareerEngine& e = career_of(screen);
    // The switch for everything is a field of the game, so its callback writes there directly and
    // not through `CareerEngine`.
    menu::GameState& game = screen.engine()->game();
    // The field's number is used as the entry: 0 is "As opened below" and 1 is "All open".
    screen.choice("Everything in Arcade mode", {"As opened below", "All open"}, game.all_available,
                  [&screen](int i) { screen.engine()->game().all_available = i == 1 ? 1 : 0; },
                  "Every car and course, whatever is opened below.");
    screen.link("Cars",
                with_commas(static_cast<long long>(game.available_cars.size())) + " of " +
                    with_commas(static_cast<long long>(e.car_kinds().size())) + " open",
                "", [&screen] { screen.push("Cars in Arcade mode", [&screen] { build_arcade_cars(screen); }); });
    int open = 0;
    // Counted over the course list and not taken from the set's size, so codes in the set that are
    // not on the list do not count.
    for (const Editor::Course& course : e.courses()) open += game.available_courses.contains(course.code) ? 1 : 0;
    screen.link("Courses and photo places",
                std::to_string(open) + " of " + std::to_string(e.courses().size()) + " open",
                "In Arcade and Pistaro mode.",
                [&screen] { screen.push("Courses", [&screen] { build_courses(screen); }); });
}

bool build_career_tab(EditorSheet& screen, int tab) {
    const std::vector<std::string>& names = screen.tabs();
    // The range is checked here because `tab` indexes `names` below. A Forelap screen is turned
    // away whatever the tab.
    if (screen.is_forelap() || tab < 0 || tab >= static_cast<int>(names.size())) return false;
    // The titles must equal the screen's tab names exactly; a tab renamed in one place only would
    // end in false here.
    static const std::pair<const char*, void (*)(EditorSheet&)> kPages[] = {
        {"Licenses", build_licenses}, {"Events", build_events},   {"Missions", build_missions},
        {"Prizes", build_prizes},     {"Records", build_records}, {"Arcade", build_arcade}};
    for (const auto& [name, build] : kPages)
        if (names[static_cast<std::size_t>(tab)] == name) {
            build(screen);
            // True means the page was built here; on false the caller is free to try another
            // builder.
            return true;
        }
    return false;
}

} // namespace kelv
