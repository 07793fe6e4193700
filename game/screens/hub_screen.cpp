// The home screen and its developer-tools page: the entries for the open disc, its identity
// and notices, and the screen each entry opens.

#include "engine/base/error.h"
#include "engine/base/log.h"
#include "engine/ui/ui.h"
#include "engine/vfs/vfs.h"
#include "game/app/app.h"
#include "game/app/row_pointer.h"
#include "game/app/version.h"
#include "game/car/build_car.h"
#include "game/course/course_model.h"
#include "game/db/spec_db.h"
#include "game/menu/project.h"
#include "game/net/online_disc.h"
#include "game/screens/failure_text.h"
#include "game/screens/number_text.h"
#include "game/screens/model_viewer.h"
#include "game/screens/page_header.h"
#include "game/screens/saves_screens.h"
#include "game/screens/screens.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelv {

namespace {

using torv::PadButton;
using torv::pad_bit;
namespace colors = torv::colors;

// One class serves both pages, told apart by tools_. update rebuilds the entries when they are out
// of date, moves the selection and opens the chosen entry; render draws the entries and registers
// their rows with pointer_, which the next update reads. A failure to open becomes message_, and
// the screen stays usable.
class HubScreen final : public Screen {
public:
    // A new action needs a case in open; opened_name needs one too if "This screen" is too vague
    // for its failure sentence.
    enum class Action : std::int32_t {
        cars, courses, browser, menu_pages, drive, play, controls, saved_games, settings, mods, discs,
        save_editor, tools, back, quick_race, database, online, quit,
    };

    struct Item {
        std::string label;
        std::string value;
        std::string description;
        Action action = Action::back;
    };

    explicit HubScreen(bool tools) : tools_(tools) {}

    void update(App& app, double) override;
    void render(App& app, torv::Ui& ui) override;
    bool menu_input_any_device() const override { return true; }
    bool update_prompts() const override { return true; }

private:
    void build(App& app);
    void build_home(App& app);
    void build_tools(App& app);
    // Call order is row order on the page, and selection_ is an index into it.
    void add(std::string label, std::string value, std::string description, Action action) {
        items_.push_back({std::move(label), std::move(value), std::move(description), action});
    }
    static void open(App& app, Action action);
    // Gives 0 for an empty list as well, so a caller must still check that there is an entry
    // before indexing with it.
    int shown() const {
        return std::clamp(selection_, 0, std::max(0, static_cast<int>(items_.size()) - 1));
    }

    bool tools_;
    std::vector<Item> items_;
    // Set when an entry opened: the next update builds the entries again, with fresh counts
    // and device name; until then the old ones are still drawn.
    bool stale_ = false;
    // The disc the entries were made for, kept to compare addresses with the App's current one; it
    // is not dereferenced.
    const Disc* built_for_ = nullptr;
    RowPointer pointer_;
    std::int32_t selection_ = 0;
    // The text of the last failure. It stays on screen until an entry opens without one.
    std::string message_;
};

// What an action opens, for the sentence of a failure.
std::string opened_name(HubScreen::Action action) {
    switch (action) {
    case HubScreen::Action::quick_race: return "Quick race";
    case HubScreen::Action::database: return "The car database";
    case HubScreen::Action::save_editor: return "The save editor";
    case HubScreen::Action::saved_games: return "Saved games";
    case HubScreen::Action::online: return "Online play";
    case HubScreen::Action::play: return "The game";
    default: return "This screen";
    }
}

// Also false when no disc is open, so the home page then shows the texts for the other game.
bool forelap_disc(const App& app) { return app.disc() && app.disc()->disc_info.game == Game::forelap; }

// The screen the App's table makes under that name; a table without it is a failure.
ScreenPtr named(App& app, const char* name, const ScreenArgs& args = {}) {
    // Throwing here keeps a null screen from being pushed. The exception reaches the catch in
    // update, where screen_failure shows this text to the player as it stands.
    ScreenPtr screen = app.make_screen(name, args);
    if (!screen) throw std::runtime_error(std::string("No screen named ") + name + " in this program");
    return screen;
}

void HubScreen::build(App& app) {
    // selection_ is left alone, so a rebuild after coming back from an opened screen keeps the
    // same row chosen; update clamps it in case the list got shorter.
    items_.clear();
    stale_ = false;
    built_for_ = app.disc();
    if (tools_) build_tools(app);
    else build_home(app);
}

void HubScreen::build_home(App& app) {
    const bool forelap = forelap_disc(app);
    add("Play", "",
        forelap ? "Pistaro 4 Forelap from the start: the opening movie, then the title."
                : "Pistaro 4 from the start: the opening movie, then the title.",
        Action::play);
    add("Quick race", "",
        forelap ? "Arcade's single race on any of its courses with any of its cars. Nothing is saved to your game."
                : "Any event of the game with any car: Pistaro mode's races, the license tests, the missions and "
                  "Arcade's single race. Nothing is unlocked and nothing is saved to your game.",
        Action::quick_race);
    // This row comes and goes with the disc. Without it the page has 11 rows, with it 12, and the
    // rows below shift down by one.
    if (app.disc() && net::online_disc(app.disc()->disc_info))
        add("Online battle", "",
            "Race other players over the local network or the internet: open a lobby, join one by its code, or "
            "find one on the local network.",
            Action::online);
    add("Saved games", "",
        "Your games: load one, start a new one beside the others, delete one, or move one to or from a "
        "PlayStation 2 memory card image.",
        Action::saved_games);
    add("Settings", "", "Display, sound, both players' controls, views and replays, the disc and the save folder.",
        Action::settings);
    std::string device = app.input() ? app.input()->device_name(0) : std::string();
    // Just the plain keyboard name gives way to the touch screen; the name of a connected
    // controller stays, even with touch on.
    if (app.touch_on() && device == "Keyboard") device = "Touch screen";
    add("Controls", std::move(device),
        "Which controller drives, the race controls and your own bindings, steering, rumble, triggers and a wheel's "
        "force feedback.",
        Action::controls);
    std::string mods;
    // With no file system, no list or an empty list the value stays blank, rather than showing
    // "0".
    if (torv::Vfs* vfs = app.vfs())
        if (const auto list = vfs->mods(); list && !list->empty()) mods = std::to_string(list->size());
    add("Mods", std::move(mods), "Install mods and texture packs, and choose which are used.", Action::mods);
    add("Car database", "",
        "Every car of the disc: its specifications, power and torque, the tune shops' parts and the events it may "
        "enter.",
        Action::database);
    add("Save editor", "",
        "Change a saved game: credits, the garage, licenses, events and more. The save as it was is kept.",
        Action::save_editor);
    add("Discs...", "", "Your disc library: switch to another disc, or add one.", Action::discs);
    add("Developer tools", "", "Viewers for the disc's cars, courses, menu pages and files, and a race set up by hand.",
        Action::tools);
    add("Quit", "", "Leave Kelvara.", Action::quit);
}

void HubScreen::build_tools(App& app) {
    std::size_t cars = 0, courses = 0;
    // Tells a database that was reached from none at all. It is set before the queries, so after a
    // failure the zero counts are what keep rows away.
    bool counted = false;
    try {
        if (db::SpecDb* db = app.db()) {
            counted = true;
            cars = db->cars().size();
            torv::Vfs* vfs = app.vfs();
            // The total goes to courses after the loop has finished. If a query throws halfway,
            // courses stays 0 while cars keeps its count, so the Cars row still appears and
            // Courses and Drive do not.
            std::size_t found = 0;
            for (const db::CourseEntry& course : db->courses())
                if (vfs && vfs->exists("crs/" + course.label)) ++found;
            courses = found;
        }
    } catch (const std::exception& e) {
        // Kept as a message instead of rethrown, so the rows that do not depend on the database,
        // such as the asset browser and Back, are still built.
        message_ = e.what();
    }
    if (counted && cars != 0) add("Cars", std::to_string(cars), "Every car of the disc in 3D, with its paints.", Action::cars);
    if (counted && courses != 0)
        add("Courses", std::to_string(courses), "Every course of the disc in 3D.", Action::courses);
    // Drive needs a car, a course and a graphics device, so it is missing whenever either viewer
    // row above is missing.
    if (counted && cars != 0 && courses != 0 && app.gpu())
        add("Drive", "", "A race set up by hand: any course, any car, the computer's cars, the view.", Action::drive);
    if (torv::Vfs* vfs = app.vfs()) {
        const std::vector<std::string> projects =
            menu::list_projects([vfs](const std::string& folder) { return vfs->list_dir(folder); });
        if (!projects.empty())
            add("Menu pages", times(static_cast<int>(projects.size()), "project", "projects"),
                "The game's menu projects, one at a time, with what their scripts do.", Action::menu_pages);
    }
    // No disc, or a disc without an archive, counts as 0 files; the row is added all the same.
    const std::size_t files = app.disc() && app.disc()->archive ? app.disc()->archive->files().size() : 0;
    add("Asset browser", times(static_cast<int>(files), "file", "files"), "The disc's files: pictures, models, sounds and tables.",
        Action::browser);
    add("Back", "", "Back to the home screen.", Action::back);
}

// The new screen is made before push is called, so a constructor or factory that throws leaves the
// screen stack as it was and update can report the error on this page.
void HubScreen::open(App& app, Action action) {
    switch (action) {
    case Action::cars: app.push(make_cars_screen(app)); break;
    case Action::courses: app.push(make_courses_screen(app)); break;
    case Action::browser: app.push(make_browser_screen("")); break;
    case Action::menu_pages: app.push(named(app, "menus")); break;
    case Action::drive: app.push(named(app, "race", {.flag = true})); break;
    case Action::play: app.push(named(app, "game")); break;
    case Action::controls: app.push(make_controls_screen(app, 0, false, ControlsSection::None, nullptr)); break;
    case Action::saved_games: app.push(make_saves_screen(app, SavesHooks{})); break;
    case Action::settings: app.push(make_settings_screen(app, 0, "")); break;
    // Settings, Mods and Discs share one screen and differ in the number passed: 0, 5 and 4. These
    // numbers must keep matching what make_settings_screen expects.
    case Action::mods: app.push(make_settings_screen(app, 5, "")); break;
    case Action::discs: app.push(make_settings_screen(app, 4, "")); break;
    case Action::save_editor: app.push(make_save_editor(app, "")); break;
    // The tools page is a second HubScreen on top of this one, with its own entries and selection;
    // its Back entry pops it again.
    case Action::tools: app.push(make_hub_screen(true)); break;
    case Action::back: app.pop(); break;
    case Action::quick_race: app.push(named(app, "quickrace")); break;
    case Action::database: app.push(make_database_screen(app)); break;
    case Action::online: app.push(named(app, "online_game")); break;
    case Action::quit: app.request_quit(); break;
    }
}

void HubScreen::update(App& app, double) {
    // The entries are made here rather than in the constructor, which has no App to ask. A change
    // of disc also lands here, since counts, texts and the online row depend on it.
    if (stale_ || items_.empty() || built_for_ != app.disc()) build(app);
    const int count = static_cast<int>(items_.size());
    // The selection stops at the ends and does not wrap: up on row 0 stays on row 0. The inner max
    // keeps the upper bound at 0 for an empty list, because std::clamp requires bounds in order.
    selection_ = std::clamp(selection_ + app.menu_input().vertical(), 0, std::max(0, count - 1));
    const std::uint16_t pressed = app.menu_input().pressed;
    bool open_request = (pressed & pad_bit(PadButton::Cross)) != 0;
    // The hits refer to rows registered by an earlier render, and build may have changed the list
    // since, so the row is clamped again. A hit that is not a pick moves the selection without
    // opening anything.
    for (const RowPointer::Hit& hit : pointer_.read(app)) {
        selection_ = std::clamp(hit.row, 0, std::max(0, count - 1));
        if (hit.picked) open_request = true;
    }
    // The home page does not react to Triangle. Returning at once means that Cross pressed in the
    // same frame opens nothing.
    if (tools_ && (pressed & pad_bit(PadButton::Triangle))) {
        app.pop();
        return;
    }
    if (!open_request || count == 0) return;
    // Copied out before opening, so the catch below can name what failed without going back to
    // items_.
    const Action action = items_[static_cast<std::size_t>(selection_)].action;
    try {
        open(app, action);
        message_.clear();
        // Reached when open did not throw. After a failure the entries are kept as they are and
        // message_ holds the reason.
        stale_ = true;
    } catch (const std::exception& e) {
        // No lead is passed, so an error that is neither a missing menu project nor a script error
        // appears as its own text alone.
        message_ = screen_failure("Home screen", e, opened_name(action));
    }
}

// Gives the key and version, then a remark for unverified discs: key "K" and version "1.02" of a
// modified disc give "K  v1.02  (a modified copy)". The verified flag is tested first and wins
// over the modified one. An empty result tells render to draw no line.
std::string serial_line(const DiscInfo& info) {
    if (info.serial.empty()) return {};
    // The disc key is the short serial, or "disc-" and digest digits without a boot serial.
    std::string line = info.key + "  v" + info.version;
    if (info.verified) return line;
    return line + (info.modified ? "  (a modified copy)" : "  (not a tested release: some things may not work)");
}

std::string home_hint(bool forelap, bool touch) {
    if (forelap)
        return touch ? "In the game, tap KELV menu beside the title to come back here."
                     : "In the game, press {Select} on the title, or click KELV menu beside it, to come back here.";
    return touch ? "In the game, tap KELV menu beside the title or Pistaro mode's map to come back here."
                 : "In the game, press {Select} on the title, or click KELV menu beside it or beside Pistaro mode's "
                   "map, to come back here.";
}

void HubScreen::render(App& app, torv::Ui& ui) {
    if (tools_) page_header(app, ui, "DEVELOPER TOOLS", version(), "< Back");
    else ui.header("KELVARA", version());
    const Disc* disc = app.disc();
    if (disc) {
        ui.text(24, 34, disc->disc_info.title, colors::kAccent);
        if (const std::string line = serial_line(disc->disc_info); !line.empty()) ui.text(24, 46, line, colors::kDim);
    }

    const int count = static_cast<int>(items_.size());
    // Keeps the list about equally tall as rows are added: 11 rows of 22 take 242 units, 12 rows
    // of 20 take 240.
    const float row_height = count < 12 ? 22.0f : 20.0f;
    for (int i = 0; i < count; ++i) {
        const Item& item = items_[static_cast<std::size_t>(i)];
        const float y = 78 + static_cast<float>(i) * row_height;
        const bool selected = i == selection_;
        ui.fill_round(20, y - 4, 300, row_height - 3, 4, selected ? colors::kHighlight : colors::kPanel);
        ui.text(30, y + 1, item.label, selected ? colors::kText : colors::kDim);
        // The value is right-aligned at 312, inside the box that ends at 320, and is shortened to
        // 190 so that a long device name leaves room for the label.
        if (!item.value.empty()) ui.text_right(312, y + 1, torv::Ui::elide(item.value, 190), colors::kDim);
    }
    // Registered afresh each frame with the geometry drawn above: x 20, width 300, the same row
    // pitch, and a top of 74, which is the first text line's 78 less the 4 the box starts higher.
    // Change both together, or clicks will land on the wrong row.
    pointer_.clear();
    pointer_.rows(0, 0, count, 20, 74, 300, row_height);

    float y = 82;
    // Draws wrapped text in the right column and moves the shared y on, so successive calls stack.
    // A description of three lines is drawn at 82, 94 and 106 and leaves y at 118; the gap of 10
    // then starts the next block at 128.
    const auto lines = [&](const std::string& text, torv::Color color) {
        for (const std::string& line : torv::Ui::wrap(text, 280)) {
            ui.text(340, y, line, color);
            y += 12;
        }
    };
    // The check matters because shown() gives 0 for an empty list too, and there would be no entry
    // to index.
    if (count > 0) lines(items_[static_cast<std::size_t>(shown())].description, colors::kText);
    y += 10;
    if (!tools_) {
        lines(home_hint(forelap_disc(app), app.touch_on()), colors::kDim);
        y += 8;
    }
    if (disc && !disc->disc_info.problem.empty()) {
        lines(disc->disc_info.problem, colors::kBad);
        y += 8;
    }
    // A failure on this page takes precedence; the disc's own error shows again once message_ is
    // cleared.
    lines(!message_.empty() ? message_ : app.disc_error(), colors::kBad);

    ui.footer(tools_ ? "{Up/Down}: select  {Cross}: open  {Triangle}: back" : "{Up/Down}: select  {Cross}: open");
}

} // namespace

ScreenPtr make_hub_screen(bool tools) { return std::make_unique<HubScreen>(tools); }

namespace {

// The first file of the two folders that holds a CAR4 model, with the folder it came from.
std::optional<std::vector<std::uint8_t>> car_model_file(const torv::Vfs& vfs, const std::string& key,
                                                         std::string& folder) {
    // The menu folder is tried first and the lod folder is the fallback. folder is written on
    // success alone, and the caller needs it to read the paints from beside the same model.
    for (const char* dir : {"car/menu/", "car/lod/"}) {
        std::optional<std::vector<std::uint8_t>> bytes = vfs.read(dir + key);
        // The size test comes first so that comparing four bytes stays inside the file. A file
        // that is too short or has another tag counts as absent, and the search goes on to the
        // next folder.
        if (bytes && bytes->size() > 63 && std::equal(bytes->begin(), bytes->begin() + 4, "CAR4")) {
            folder = dir;
            return bytes;
        }
    }
    return std::nullopt;
}

// Turns a missing file system into an exception, which lets the viewer callbacks below work with a
// reference and need no null checks.
torv::Vfs& disc_files(App& app) {
    if (!app.vfs()) throw std::runtime_error("No disc is open");
    return *app.vfs();
}

db::SpecDb& disc_db(App& app) {
    if (!app.db()) throw std::runtime_error("The disc's database could not be read");
    return *app.db();
}

} // namespace

ScreenPtr make_cars_screen(App& app) {
    std::vector<db::CarEntry> cars;
    if (app.db()) cars = app.db()->cars();
    std::vector<std::string> names;
    // names and cars are filled in the same order, since the index the viewer passes to the
    // callback is used on cars. Filtering or sorting one means doing the same to the other.
    for (const db::CarEntry& car : cars) names.push_back(car.name.empty() ? car.label : car.name);
    // The callback owns a copy of the list, because it runs after this function has returned. The
    // App is passed in again, so files come from the disc open at load time.
    return make_model_viewer("Cars", std::move(names), [cars](App& app, unsigned long i) {
        const db::CarEntry& car = cars.at(i);
        const torv::Vfs& vfs = disc_files(app);
        std::string folder;
        const std::optional<std::vector<std::uint8_t>> file = car_model_file(vfs, car.model, folder);
        if (!file) throw torv::FormatError("This car has no model on the disc (" + car.model + ").");
        // A model without a paint file is not an error: the car is built with an empty paint
        // table.
        const std::vector<std::uint8_t> paints = vfs.read(folder + car.model + ".pat").value_or(std::vector<std::uint8_t>{});
        db::SpecDb::WheelLayout layout;
        car::Wheels wheels;
        // When the database has no layout for the car, wheels keeps its default values. The braces
        // fill car::Wheels by position, so this order must follow the order of its members.
        if (disc_db(app).car_wheels(car.label, layout))
            wheels = {layout.wheelbase,      layout.front_track,    layout.rear_track, layout.front_diameter,
                      layout.rear_diameter,  layout.front_width,    layout.rear_width};
        return car::build_car(*file, paints, wheels,
                              car::Options{.paint = 0, .wheels = true, .textures = true, .lod = 0,
                                           .texture_pack = app.texture_pack()},
                              car.label);
    });
}

course::ModelOptions viewer_course_options(App& app, course::ModelOptions parts) {
    // The options take the pack as a bare pointer and do not keep it alive, so it must exist until
    // the model is built.
    parts.texture_pack = app.texture_pack().get();
    return parts;
}

ScreenPtr make_courses_screen(App& app) {
    std::vector<db::CourseEntry> courses;
    // Without a database or a file system the list stays empty. Courses whose file is absent are
    // dropped here, by the same test build_tools uses, so its count agrees with this list.
    if (app.db() && app.vfs())
        for (db::CourseEntry& course : app.db()->courses())
            if (app.vfs()->exists("crs/" + course.label)) courses.push_back(std::move(course));
    std::vector<std::string> names;
    // A course with no name, or one that repeats its label, shows the label once; name "Ring" with
    // label "r1" shows "Ring  (r1)".
    for (const db::CourseEntry& course : courses)
        names.push_back(course.name.empty() || course.name == course.label ? course.label
                                                                            : course.name + "  (" + course.label + ")");
    return make_model_viewer("Courses", std::move(names), [courses](App& app, unsigned long i) {
        const db::CourseEntry& course = courses.at(i);
        const std::optional<std::vector<std::uint8_t>> bytes = disc_files(app).read("crs/" + course.label);
        // The file existed when the list was made, but reading it now can still fail, so the
        // result is checked again before it is used.
        if (!bytes) throw torv::FormatError("Could not read crs/" + course.label);
        course::ModelOptions options;
        options.world = options.after = options.far = options.sky = true;
        options.build_byte = 1;
        return course::build_course_model(*bytes, viewer_course_options(app, options), course.label);
    });
}

} // namespace kelv
