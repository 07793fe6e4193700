/*
 * Builds the lists of races that the quick race screen offers. career_catalog turns the menu
 * editor's halls, license tests, missions and courses into events grouped by category, and
 * add_database_catalog does the same from the race and course tables. read_events runs the first
 * and uses the second for the kinds the menus did not supply. read_arcade fills the same vectors
 * from script lists, with add_database_courses as its fallback. Categories hold indexes into the
 * one shared event vector, so events are only appended while a catalog is built, and both vectors
 * are replaced together.
 */
#include "engine/base/ee_float.h"
#include "engine/base/file.h"
#include "engine/base/log.h"
#include "engine/vfs/vfs.h"
#include "game/app/app.h"
#include "game/db/race_events.h"
#include "game/db/race_labels.h"
#include "game/db/spec_db.h"
#include "game/disc/disc.h"
#include "game/menu/project.h"
#include "game/menu/runtime.h"
#include "game/menu_editor/save_editor.h"
#include "game/menu_race/records.h"
#include "game/race_setup/quick_race_screen.h"
#include "game/screens/car_catalog.h"
#include "game/script/vm.h"
#include "game/session/game_state.h"

#include <algorithm>
#include <limits>

namespace kelv {

namespace {

// A plain cast would turn a large unsigned count negative. Here 4294967295 becomes 2147483647.
std::int32_t clamped(std::uint32_t value) {
    return static_cast<std::int32_t>(std::min<std::uint32_t>(value, std::numeric_limits<std::int32_t>::max()));
}

// Changes ASCII letters only and ignores the locale, so the bytes of multi-byte characters pass
// through unchanged.
std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// A code with no known name stands for itself, so callers always have something to show.
std::string name_or_code(const CourseNames& names, const std::string& code) {
    const auto found = names.find(code);
    return found != names.end() ? found->second : code;
}

// An arcade single race on one course.
QuickEvent single_race(const CourseNames& names, const std::string& code) {
    QuickEvent event;
    event.kind = QuickEvent::single;
    // The prefix keeps this key apart from a career event's, which is the bare race code. keep()
    // stores the key in the settings and the constructor looks for it there. The race field stays
    // empty, since no race label belongs to a single race.
    event.key = "arcade:" + code;
    event.course = code;
    event.course_name = event.title = name_or_code(names, code);
    return event;
}

// emplace leaves an existing entry alone, so a name added earlier wins. career_catalog relies on
// this: it adds the menus' names first and the database only fills the gaps.
void add_database_names(CourseNames& names, const std::vector<db::CourseEntry>& courses) {
    for (const db::CourseEntry& c : courses)
        if (!c.name.empty() && latin_text(c.name)) names.emplace(c.label, c.name);
}

// The returned reader holds the Vfs pointer itself, not the App, so the Vfs must outlive it. With
// no Vfs every read answers nullopt.
menu::ReadFile file_reader(App& app) {
    torv::Vfs* vfs = app.vfs();
    return [vfs](const std::string& path) -> std::optional<std::vector<std::uint8_t>> {
        if (!vfs) return std::nullopt;
        return vfs->read(path);
    };
}

// Holds references only. What it is built from must outlive it, which is why career_catalog keeps
// it as a local beside its catalog.
struct CatalogBuilder {
    const db::RaceEvents& races;
    const CourseNames& names;
    const std::string& region;
    const std::function<bool(const std::string&)>& has_file;
    QuickCatalog& out;

    void add(Category& category, QuickEvent event) {
        // One race code can stand for several labels, depending on the region. The first label the
        // database knows supplies course, laps and grid, and the others are not tried. If none is
        // known, the course stays empty and the event is dropped further down.
        for (const std::string& label : db::race_labels(event.race, region)) {
            const std::optional<db::RaceEvent> found = races.event(label);
            if (!found) continue;
            event.course = found->course_label;
            event.laps = clamped(found->laps);
            event.cars = clamped(found->grid);
            // A course name that came from the menus is kept when latin_text accepts it. The
            // database's name or the bare code only replaces a missing or rejected one.
            if (event.course_name.empty() || !latin_text(event.course_name))
                event.course_name = name_or_code(names, event.course);
            break;
        }
        // The number counts the events already accepted, not the ones looked at. With two events
        // in "Missions", the next one without a usable title on a course named "Oval" becomes
        // "Missions 3: Oval". The course name must be settled before this point.
        if (!latin_text(event.title))
            event.title = category.name + " " + std::to_string(category.events.size() + 1) + ": " + event.course_name;
        // An event is offered only if its course was found and its course data exists on the disc.
        if (event.course.empty() || !has_file("crs/" + event.course)) return;
        // The size before the push is the index the event is about to get. Swapping these two
        // lines would store an index one too high.
        category.events.push_back(out.events.size());
        out.events.push_back(std::move(event));
    }

    // Drops a category that gained no events, so the screen never lists an empty one from here.
    void close(Category category) {
        if (!category.events.empty()) out.categories.push_back(std::move(category));
    }
};

} // namespace

QuickCatalog career_catalog(const menu::SaveEditor& lists, const db::RaceEvents& races,
                            const std::vector<db::CourseEntry>& courses, const std::string& region,
                            const std::function<bool(const std::string&)>& has_file) {
    CourseNames names;
    for (const menu::SaveEditor::Course& c : lists.courses)
        if (latin_text(c.name)) names.emplace(c.code, c.name);
    add_database_names(names, courses);

    QuickCatalog out;
    CatalogBuilder builder{races, names, region, has_file, out};
    for (const menu::SaveEditor::Hall& hall : lists.events) {
        Category category;
        // The fallback number counts the categories kept so far, so a hall that was dropped leaves
        // no gap. After two kept halls the next one is "Events 3".
        category.name =
            latin_text(hall.name) ? hall.name : "Events " + std::to_string(out.categories.size() + 1);
        category.group = "Pistaro mode";
        for (const menu::SaveEditor::Event& e : hall.events)
            for (std::size_t r = 0; r < e.races.size(); ++r) {
                // Each race becomes its own entry. The second race of an event "Cup" on "Oval" is
                // titled "Cup 2: Oval", while an event with one race keeps its plain name.
                QuickEvent event;
                event.key = event.race = e.races[r].code;
                event.course_name = e.races[r].course;
                event.title = e.races.size() == 1 ? e.name
                                                  : e.name + " " + std::to_string(r + 1) + ": " + e.races[r].course;
                builder.add(category, std::move(event));
            }
        builder.close(std::move(category));
    }
    for (const menu::SaveEditor::License& license : lists.licenses) {
        Category category;
        // The first two characters of the code are cut off when it is longer than that: a code
        // "xxb" gives "B License". A shorter code is used whole.
        category.name = latin_text(license.name)
                            ? license.name
                            : upper(license.code.size() > 2 ? license.code.substr(2) : license.code) + " License";
        category.group = "License tests";
        for (const menu::SaveEditor::LicenseTest& test : license.tests) {
            QuickEvent event;
            event.kind = QuickEvent::license;
            // The prefixed key identifies the entry, while the bare code goes into race, where
            // add() needs it for the label lookup.
            event.key = "license:" + test.code;
            event.race = test.code;
            event.title = test.name;
            builder.add(category, std::move(event));
        }
        builder.close(std::move(category));
    }
    Category missions{"Missions", "Missions", {}};
    for (const menu::SaveEditor::Mission& mission : lists.missions) {
        QuickEvent event;
        event.kind = QuickEvent::mission;
        event.key = "mission:" + mission.code;
        event.race = mission.code;
        event.title = mission.name;
        builder.add(missions, std::move(event));
    }
    builder.close(std::move(missions));
    Category single{"Single Race", "Arcade", {}};
    // The menus may list a course more than once, and only the first mention makes an event. The
    // code is noted before the file test, so a course without data is not looked up again.
    std::vector<std::string> seen;
    for (const menu::SaveEditor::Course& c : lists.courses) {
        if (std::find(seen.begin(), seen.end(), c.code) != seen.end()) continue;
        seen.push_back(c.code);
        // Single races skip the builder because they have no race label to look up. They need the
        // same course data test, made here by hand.
        if (!has_file("crs/" + c.code)) continue;
        single.events.push_back(out.events.size());
        out.events.push_back(single_race(names, c.code));
    }
    builder.close(std::move(single));
    return out;
}

// Appends to whatever the catalog already holds; the two flags choose which kinds are added.
// Indexes are taken from out.events.size(), so they stay right when menu events come first.
void add_database_catalog(QuickCatalog& out, const db::RaceEvents& races, const std::vector<db::CourseEntry>& courses,
                          const std::function<bool(const std::string&)>& has_file, bool events, bool singles) {
    CourseNames names;
    add_database_names(names, courses);
    if (events) {
        Category category{"Races", "Pistaro mode", {}};
        for (const std::string& label : races.labels()) {
            const std::optional<db::RaceEvent> found = races.event(label);
            // Skips a label that has no record, names no course, or whose course data is not on
            // the disc.
            if (!found || found->course_label.empty() || !has_file("crs/" + found->course_label)) continue;
            QuickEvent event;
            event.key = event.race = label;
            event.course = found->course_label;
            event.course_name = name_or_code(names, event.course);
            // As in the builder, the number counts accepted races, so skipped labels leave no
            // gaps.
            event.title = latin_text(label) ? label : "Race " + std::to_string(category.events.size() + 1);
            event.laps = clamped(found->laps);
            event.cars = clamped(found->grid);
            category.events.push_back(out.events.size());
            out.events.push_back(std::move(event));
        }
        if (!category.events.empty()) out.categories.push_back(std::move(category));
    }
    if (singles) {
        Category single{"Single Race", "Arcade", {}};
        for (const db::CourseEntry& c : courses) {
            if (c.label.empty() || !has_file("crs/" + c.label)) continue;
            single.events.push_back(out.events.size());
            out.events.push_back(single_race(names, c.label));
        }
        if (!single.events.empty()) out.categories.push_back(std::move(single));
    }
}

// Integers pass unchanged and floats are converted from their raw bits by the engine's EE
// conversion. Any other kind gives 0, so callers that need a count of at least one apply their own
// minimum.
std::int32_t script_number(const script::Value& v) {
    if (v.kind == script::Kind::integer) return v.integer;
    if (v.kind == script::Kind::floating) return torv::ee::to_int(v.float_bits);
    return 0;
}

// Without a database the choice falls to "boot", the same as for a disc that is not Forelap.
menu::RuntimeConfig menus_config(App& app) {
    const db::SpecDb* db = app.db();
    return disc_menus_config(app, db && db->forelap() ? "forelap" : "boot");
}

// A menus_maker replaces the whole construction, including the license and options steps below, so
// it must return a runtime that is ready to use.
std::unique_ptr<menu::Runtime> QuickRaceScreen::new_menus(App& app) {
    if (menus_maker) return menus_maker(app);
    // The private form: nothing the scripts run reaches the player's saves or options.
    std::unique_ptr<menu::Runtime> runtime = menu::private_runtime(file_reader(app), menus_config(app));
    runtime->boot();
    menu::hold_every_license(*runtime);
    std::string path = app.save_dir();
    // "saves" becomes "saves/", while a path that already ends in a separator is left alone. An
    // empty directory leaves a bare file name, not one at the file system's root.
    if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
    path += "kelv-options.txt";
    // A missing options file is no error: the runtime keeps the options it booted with.
    if (const auto bytes = torv::read_host_file(path))
        runtime->state().options_from_text(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    return runtime;
}

// Uses app.db() without testing it. The constructor throws before this call when there is no
// database.
void QuickRaceScreen::read_events(App& app) {
    auto editor = std::make_unique<menu::SaveEditor>(file_reader(app), menus_config(app));
    // The editor starts from a default state, not from a player's save.
    editor->start(menu::GameState{});
    db::SpecDb& db = *app.db();
    const db::RaceEvents races(db, file_reader(app));
    torv::Vfs* vfs = app.vfs();
    const std::string region = app.disc() ? app.disc()->disc_info.region : std::string("us");
    const std::function<bool(const std::string&)> has_file = [vfs](const std::string& path) {
        return vfs && vfs->exists(path);
    };
    // The catalog is built in a local and moved to the members at the end, so an exception on the
    // way leaves the members as they were.
    QuickCatalog made = career_catalog(*editor, races, db.courses(), region, has_file);
    // A disc whose menus list no events or courses still races what its database holds.
    const auto has_kind = [&made](std::int32_t kind) {
        return std::any_of(made.events.begin(), made.events.end(), [kind](const QuickEvent& e) { return e.kind == kind; });
    };
    // Both answers are taken before anything is added, and each gap is filled on its own. A disc
    // with career events but no single races gets only the database's courses.
    const bool no_events = !has_kind(QuickEvent::career), no_singles = !has_kind(QuickEvent::single);
    if (no_events || no_singles) {
        add_database_catalog(made, races, db.courses(), has_file, no_events, no_singles);
        torv::log_message(torv::LogLevel::Info, "Quick race: the menus list no %s; the database's are offered",
                          no_events && no_singles ? "events or courses" : no_events ? "events" : "courses");
    }
    events = std::move(made.events);
    categories = std::move(made.categories);
    torv::log_message(torv::LogLevel::Info, "Quick race: %zu events in %zu lists", events.size(), categories.size());
}

// Appends courses to the event list and records which cars the arcade allows. Either list may be
// absent: a value that is not an array adds nothing.
void QuickRaceScreen::read_arcade(script::Vm& vm, const CourseNames& names) {
    torv::Vfs* vfs = app.vfs();
    Category single{"Single Race", "Arcade", {}};
    const script::Value courses = vm.attribute(menu::find_global(vm, "main::forelap::ArcadeCourseList"), "crs_list");
    // The loops here run over a copy of the script's array, so nothing the attribute calls do to
    // the original can invalidate the iteration.
    if (const std::vector<script::Value>* items = courses.kind == script::Kind::array ? courses.items() : nullptr)
        for (const script::Value& item : std::vector<script::Value>(*items)) {
            const std::string code = vm.attribute(item, "code").as_string();
            if (!vfs || !vfs->exists("crs/" + code)) continue;
            QuickEvent event;
            event.kind = QuickEvent::single;
            event.key = "arcade:" + code;
            event.course = code;
            event.course_name = name_or_code(names, code);
            // A course with no known name shows its code, which may start in lower case: "oval" is
            // shown as "Oval". event.course keeps the code unchanged, because file paths and
            // lookups use it.
            if (!event.course_name.empty() && event.course_name[0] >= 'a' && event.course_name[0] <= 'z')
                event.course_name[0] = static_cast<char>(event.course_name[0] - 'a' + 'A');
            event.title = event.course_name;
            // A missing or non-numeric entry count reads as 0 and is raised to 1, the player's own
            // car.
            event.cars = std::max(1, script_number(vm.attribute(item, "max_entry")));
            dirt_courses[code] = vm.attribute(item, "is_dirt").truthy();
            single.events.push_back(events.size());
            events.push_back(std::move(event));
        }
    // Maps each car code to its race code. The keys also decide which cars the constructor accepts
    // and the picker offers when forelap is set.
    const script::Value cars = vm.attribute(menu::find_global(vm, "main::forelap::ArcadeCarList"), "car_list");
    if (const std::vector<script::Value>* items = cars.kind == script::Kind::array ? cars.items() : nullptr)
        for (const script::Value& item : std::vector<script::Value>(*items))
            arcade_cars[vm.attribute(item, "car_code").as_string()] = vm.attribute(item, "race_code").as_string();
    if (!single.events.empty()) categories.push_back(std::move(single));
    torv::log_message(torv::LogLevel::Info, "Quick race: Forelap's arcade, %zu courses, %zu cars", events.size(),
                      arcade_cars.size());

}

// Does nothing once any event exists, so the assignments below replace an empty list. Only single
// races are asked for, not the database's career races.
void QuickRaceScreen::add_database_courses() {
    if (!events.empty() || !app.db()) return;
    torv::Vfs* vfs = app.vfs();
    QuickCatalog made;
    const db::RaceEvents races(*app.db(), file_reader(app));
    add_database_catalog(made, races, app.db()->courses(),
                         [vfs](const std::string& path) { return vfs && vfs->exists(path); }, false, true);
    events = std::move(made.events);
    categories = std::move(made.categories);
    if (!events.empty())
        torv::log_message(torv::LogLevel::Info, "Quick race: Arcade lists no courses; the database's %zu are offered",
                          events.size());
}

// Answers how many cars may race on a course, never less than 1. The first question about a course
// runs a menu script and the answer is cached, because draw_side asks again on every frame.
std::int32_t QuickRaceScreen::field_size(const std::string& course) {
    if (course.empty()) return 1;
    if (const auto found = field_sizes.find(course); found != field_sizes.end()) return found->second;
    std::int32_t size = 1;
    try {
        // Building the runtime is put off until a course's field is first needed, and it is then
        // kept for later questions.
        if (!menus) menus = new_menus(app);
        script::Vm& vm = menus->vm();
        const script::Value function = menu::find_global(vm, "main::menu::MCourseData::GetMaxCarNum");
        const script::Value argument = script::Value::string(course);
        size = std::max(1, script_number(menu::call_fresh(vm, function, {&argument, 1})));
    } catch (const std::exception& e) {
        torv::log_message(torv::LogLevel::Warn, "Quick race: the course's field: %s", e.what());
        size = 1;
    }
    // A failed call is cached as 1 too, so the script is not run again and the warning not logged
    // again on every frame.
    field_sizes[course] = size;
    return size;
}

// Looks only at single races, so a course that has none is shown by its code.
std::string QuickRaceScreen::course_name(const std::string& course) const {
    for (const QuickEvent& e : events)
        if (e.kind == QuickEvent::single && e.course == course) return e.course_name;
    return course;
}

} // namespace kelv
