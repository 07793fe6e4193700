#pragma once

// The quick race screen's parts, declared for its tests and benchmarks; the program makes
// the screen through make_quick_race_screen (race_setup.h).
//
// Settings: "quickrace" holds the last choices (`keep`), "quickrace_custom" the custom race
// being set up and "quickrace_race1", "quickrace_race2", ... the saved custom races, read at
// construction and renumbered from 1 by `write_saved`. Values that do not read as numbers
// count as 0; values holding line breaks are never written (IniDocument::set refuses them).
//
// The event catalogue comes from the full edition's career lists, read through a private
// save editor, or from the Forelap edition's Arcade lists in the screen's own private menu
// runtime. Logs: "Quick race: %zu events in %zu lists", "Quick race: Forelap's arcade, %zu
// courses, %zu cars", WARN "Quick race: no event %s (%s)" for a `KELV_QUICKRACE` event that
// matches nothing and WARN "Quick race: the course's field: %s" for a failed field query.
//
// Pages: the top page, one category's event list, the chosen event's setup, the custom race
// and its course. Rows are rebuilt from the members before input and again before drawing;
// every row leaves its work in `deferred`, which `update` runs once after the rows, so the
// page stack never changes while the rows are walked. Changes are written at once (`keep`,
// and "quickrace_custom" for the custom race).
//
// Threads: main thread only.

#include "engine/ui/text_keyboard.h"
#include "game/app/screen.h"
#include "game/menu/project.h"
#include "game/screens/car_picker.h"
#include "game/screens/page_rows.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct SDL_Window;

namespace torv {
class IniDocument;
}

namespace kelv {

class App;
class CarCatalog;
class RaceMenus;
struct RaceStart;

namespace db {
class RaceEvents;
struct CourseEntry;
} // namespace db
namespace menu {
class Runtime;
class SaveEditor;
struct RuntimeConfig;
} // namespace menu
namespace script {
class Vm;
struct Value;
}

// The leading decimal integer: blanks skipped, an optional sign, the digits up to the first
// other byte; 0 without digits; saturated to the 32-bit range.
std::int32_t leading_int(std::string_view text);

// A script number: an integer, or a real number truncated as the console converts it;
// anything else 0.
std::int32_t script_number(const script::Value& v);

// A lap count of the settings or switches: the leading decimal integer clamped to 0..99.
std::int32_t quick_laps(std::string_view text);

// The numbers from `first` to `last` in decimal; with `plus` the positive ones signed.
std::vector<std::string> number_texts(std::int32_t first, std::int32_t last, bool plus);

// One `KELV_QUICKRACE` switch: the text before its first "=" and after it, both trimmed.
struct QuickSwitch {
    std::string name;
    std::string value;
};
// The switches of the variable's text, separated by ",".
std::vector<QuickSwitch> quick_switches(std::string_view text);
// The opponents of a "grid" value: car entries separated by "/", each trimmed.
std::vector<PickedCar> grid_entries(std::string_view value);

// The value of `key` in "quickrace" when present (even empty), else `fallback`.
std::string config_get(App& app, std::string_view key, std::string_view fallback);

struct QuickEvent {
    enum Kind : std::int32_t { career = 0, license = 1, mission = 2, single = 3 };

    std::string key;
    std::string race;
    std::string title;
    std::string course;
    std::string course_name;
    std::int32_t kind = career;
    std::int32_t laps = 0;
    std::int32_t cars = 0;
};

struct Category {
    std::string name;
    std::string group;
    std::vector<std::uint64_t> events;
};

struct CustomRace {
    static constexpr std::int32_t kMaxOpponents = 63;

    std::string name;
    std::string course;
    std::int32_t laps = 2;
    std::int32_t place = -1;
    PickedCar car;
    std::vector<PickedCar> opponents;

    // Absent keys leave `laps` and `place` and empty the rest.
    void read(const torv::IniDocument& settings, std::string_view section);
    // Sets the keys; keys "opponent" above the count stay. Does not save.
    void write(torv::IniDocument& settings, std::string_view section) const;
    // "label:paint"; no ":" or a negative paint gives paint 0.
    static PickedCar parse(std::string_view text);
};

// The saved races of the numbered sections, from 1 up to the first absent one (at most
// 999); nameless ones are left out.
std::vector<CustomRace> read_saved_races(const torv::IniDocument& settings);

// A course code with its display name, while the catalogue is built.
using CourseNames = std::map<std::string, std::string, std::less<>>;

// The events and lists of a catalogue.
struct QuickCatalog {
    std::vector<QuickEvent> events;
    std::vector<Category> categories;
};

// The full edition's catalogue from an editor's career lists: every event found in the
// database under one of its race labels for `region` whose course file `has_file` knows.
QuickCatalog career_catalog(const menu::SaveEditor& lists, const db::RaceEvents& races,
                            const std::vector<db::CourseEntry>& courses, const std::string& region,
                            const std::function<bool(const std::string&)>& has_file);

// What the database itself holds, for a disc whose menus list no events or no courses: the
// race events whose course is on the disc ("Races", group "Pistaro mode", when `events`) and
// every course of the database on the disc ("Single Race", group "Arcade", when `singles`),
// appended to `out`.
void add_database_catalog(QuickCatalog& out, const db::RaceEvents& races, const std::vector<db::CourseEntry>& courses,
                          const std::function<bool(const std::string&)>& has_file, bool events, bool singles);

// The runtime configuration of the screen's private menus and save editors.
menu::RuntimeConfig menus_config(App& app);

class QuickRaceScreen final : public Screen {
public:
    struct Page {
        std::int32_t kind = 0;
        std::uint64_t category = 0;
        PageRows rows;
        // The rows stand for the page as long as it lives: an event list's events never change.
        bool built_once = false;
    };
    // Fills the catalogue (construction step 4); the default reads the disc's lists.
    using CatalogReader = std::function<void(QuickRaceScreen&, App&)>;
    // Makes the race screen of a start (by default make_race_screen).
    using RaceFactory = std::function<ScreenPtr(App&, const RaceStart&)>;
    // Makes the private menus in place of the disc's boot (none: the disc's).
    using MenusMaker = std::function<std::unique_ptr<menu::Runtime>(App&)>;

    explicit QuickRaceScreen(App& app, const CatalogReader& reader = {});
    ~QuickRaceScreen() override;

    void update(App& app, double dt) override;
    void render(App& app, torv::Ui& ui) override;
    void on_event(App& app, const SDL_Event& event) override;

    // The page kinds.
    enum PageKind : std::int32_t { top_page = 0, event_list = 1, event_setup = 2, custom_page = 3, course_page = 4 };

    // Clears the page's rows and adds them anew from the members; an event list's rows are
    // added once.
    void build(Page& page);
    // The rows of the custom race page or its course page.
    void build_custom(std::int32_t kind, PageRows& rows);
    // Pushes the chosen event's setup page and writes the choices.
    void open_setup();
    // Opens the car picker for the quick race car; `arcade_only` offers Forelap's Arcade cars.
    void pick_car(bool arcade_only);
    // Opens the car picker for the custom race's car (-1) or an opponent.
    void pick(std::int32_t which);
    // Removes a saved race by its index; nothing when the index is gone.
    void delete_saved(std::size_t index);
    // Opens the name entry of "Save as...".
    void open_naming();
    // Cuts the opponents to the course's field and moves a place beyond them to the end.
    void cut_field();
    // Writes the custom race to "quickrace_custom" and keeps the choices.
    void store_custom();

    void keep();
    void open_custom();
    void save_as(const std::string& name);
    void write_saved();
    // Opponents for the custom race as Arcade draws them, up to `count` kept; failures end
    // in `notice`.
    void fill_like_arcade(std::int32_t count);

    // Starts the chosen event, or the custom race, as a race over a fresh private runtime
    // kept in `race_menus`; failures end in `notice` and a warning.
    void start(App& app);
    void start_custom(App& app);
    // Prepares a full-edition single race in the runtime's request; script errors throw.
    void arcade_setup(menu::Runtime& runtime, const QuickEvent& event);
    // Whether Arcade has races for `car` on the chosen single race's course (cached).
    bool arcade_has_races();

    std::unique_ptr<menu::Runtime> new_menus(App& app);
    void read_events(App& app);
    // The Forelap edition's Arcade lists from a booted runtime's machine.
    void read_arcade(script::Vm& vm, const CourseNames& names);
    // With no events read: the database's courses on the disc as single races.
    void add_database_courses();
    std::int32_t field_size(const std::string& course);
    std::string course_name(const std::string& course) const;

    App& app;
    std::shared_ptr<CarCatalog> catalog;
    std::vector<QuickEvent> events;
    std::vector<Category> categories;
    std::vector<Page> pages;
    std::function<void()> deferred;
    std::int32_t event_index = -1;
    PickedCar car;
    bool manual = false;
    bool free_run = false;
    bool start_now = false;
    std::int32_t level = 0;
    std::int32_t laps = 0;
    std::map<std::string, bool, std::less<>> arcade_races;
    std::unique_ptr<menu::Runtime> menus;
    std::unique_ptr<menu::Runtime> race_menus;
    // The race's view of `race_menus` while its race runs (dropped first: it refers to them).
    std::shared_ptr<RaceMenus> race_link;
    CustomRace custom;
    std::vector<CustomRace> saved;
    std::vector<std::string> custom_courses;
    std::map<std::string, std::int32_t, std::less<>> field_sizes;
    std::int32_t fill_level = 0;
    bool forelap = false;
    std::map<std::string, std::string, std::less<>> arcade_cars;
    std::map<std::string, bool, std::less<>> dirt_courses;
    bool arcade_started = false;
    bool start_custom_now = false;
    bool pick_car_now = false;
    torv::TextKeyboard keyboard;
    std::uint8_t name_answer = 0;
    std::string name_text;
    bool naming = false;
    bool text_input_started = false;
    SDL_Window* text_window = nullptr;
    std::string notice;
    // The counts `fill_like_arcade` was asked for, in order.
    std::vector<std::int32_t> fills_asked;
    RaceFactory race_factory;
    MenusMaker menus_maker;

private:
    void forelap_single(menu::Runtime& runtime, const QuickEvent& event);
    void hand_off(App& app, std::unique_ptr<menu::Runtime> runtime, RaceStart race, const std::string& log_line);
    // Back from a race: when its menus failed and stopped it, `notice` says why in a player's
    // words (the log keeps the error's text).
    void race_returned();
    // Pushes a page; a focus position at 9 or below the top row scrolls it to eight rows above.
    void push_page(std::int32_t kind, std::uint64_t category = 0, int focus = -1);
    void apply_switches(const std::string& text);
    void end_naming(std::uint8_t answer);
    void draw_side(torv::Ui& ui, const Page& page);
};

} // namespace kelv
