// The quick race screen's frame: the top page, the event lists and the event setup, their drawing,
// and the name entry that the custom race page opens.

#include "engine/base/text.h"
#include "engine/ui/text_keyboard.h"
#include "engine/ui/ui.h"
#include "game/app/app.h"
#include "game/race_setup/quick_race_screen.h"
#include "game/screens/car_catalog.h"
#include "game/screens/page_header.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <utility>

namespace kelv {

namespace {

constexpr torv::UiRect kRowsArea{20, 28, 410, 307};
constexpr std::string_view kTitle = "QUICK RACE";
constexpr std::string_view kBack = "< Back";
constexpr std::string_view kCustomHeading = "Custom race";
constexpr std::int32_t kMaxLaps = 99;

bool pressed(const App& app, torv::PadButton button) { return (app.menu_input().pressed & torv::pad_bit(button)) != 0; }

// `first`, then "1" to "99".
std::vector<std::string> lap_choices(std::string first) {
    // Only the text for 0 is replaced, so a choice's index is the lap count itself. Index 0 means
    // no count was chosen.
    std::vector<std::string> out = number_texts(0, kMaxLaps, false);
    out.front() = std::move(first);
    return out;
}

// Turns a value into a row index and pulls stray values to the nearest end: 5 in the range 0 to 2
// gives 2, and -3 in the range -10 to 10 gives 7. low must not exceed high.
std::size_t clamped_index(std::int32_t value, std::int32_t low, std::int32_t high) {
    return static_cast<std::size_t>(std::clamp(value, low, high) - low);
}

// The caller's words bring their own leading space: 1 with " lap" gives "1 lap", 3 with " laps"
// gives "3 laps".
std::string side_event_count(std::int32_t n, const char* one, const char* many) {
    return std::to_string(n) + (n == 1 ? one : many);
}

// The event's title already says its course (a single race is named after it).
bool title_names_course(const QuickEvent& e) {
    // An empty course name counts as already said, so callers do not print a blank line for it.
    return e.course_name.empty() || e.title.find(e.course_name) != std::string::npos;
}

// The side column's pen: wrapped texts one line below the other.
class SideColumn {
public:
    static constexpr torv::Color kHeading = torv::rgba(230, 230, 235);
    static constexpr torv::Color kBody = torv::rgba(140, 140, 150);
    static constexpr torv::Color kPrompt = torv::rgba(255, 196, 40);
    static constexpr torv::Color kNotice = torv::rgba(240, 90, 80);

    // draw_side makes a new pen for each frame, so the column starts again at the top.
    explicit SideColumn(torv::Ui& ui) : ui_(ui) {}
    // Each wrapped line moves the pen 12 down. A first text of two lines starts at 34 and leaves
    // the pen at 58.
    void text(std::string_view text, torv::Color color) {
        for (const std::string& line : torv::Ui::wrap(text, 180)) {
            ui_.text(446, y_, line, color);
            y_ += 12;
        }
    }
    void gap() { y_ += 8; }

private:
    torv::Ui& ui_;
    float y_ = 34;
};

} // namespace

// Handles one thing per frame in a fixed order: a finished race, then name entry, then starts
// requested by switches, then the top page. A branch that may change the pages or leave the screen
// returns at once, because the page reference taken below would not survive it.
void QuickRaceScreen::update(App& owner, double) {
    if (race_link) race_returned();
    if (naming) {
        // The first update after open_naming only starts SDL's text input and reads no keys. The
        // window is remembered so that end_naming or the destructor can stop the input again.
        if (!text_input_started) {
            text_input_started = true;
            text_window = owner.renderer() ? SDL_GetRenderWindow(owner.renderer()) : nullptr;
            if (text_window) SDL_StartTextInput(text_window);
            return;
        }
        // Takes the answer that on_event left and clears it, so it counts once. An answer from the
        // on-screen keyboard in the same frame replaces it.
        std::uint8_t answer = std::exchange(name_answer, std::uint8_t{0});
        if (keyboard.is_open)
            if (const int typed = keyboard.update(owner.menu_input(), {}, name_text); typed != 0)
                answer = static_cast<std::uint8_t>(typed);
        if (answer != 0) end_naming(answer);
        return;
    }
    // Clearing the notice does not end the update, so the same press still reaches the rows of the
    // page.
    if (!notice.empty() && pressed(owner, torv::PadButton::Cross)) notice.clear();
    // These three flags are set by apply_switches while the constructor runs, and the work waits
    // until the screen is being updated. Each flag is cleared before its action, so it fires once.
    if (start_now) {
        start_now = false;
        start(owner);
        return;
    }
    if (pick_car_now) {
        pick_car_now = false;
        pick_car(false);
        return;
    }
    if (start_custom_now) {
        start_custom_now = false;
        start_custom(owner);
        return;
    }
    if (pages.empty()) return;
    Page& page = pages.back();
    // The rows must be current before they handle input, since their callbacks are set up in
    // build.
    build(page);
    page.rows.update(owner);
    // Row callbacks only store an action, which runs here after rows.update has returned. Run
    // inside the callback, it could push a page or rebuild the rows and so destroy the page, row
    // or callback still in use. The return keeps the stale page reference from being touched
    // afterwards.
    if (deferred) {
        // Moved out first, so the action may itself set a new deferred one.
        const std::function<void()> action = std::exchange(deferred, nullptr);
        action();
        return;
    }
    // Steps back one page. On the last page the whole screen is closed instead, so the page stack
    // is not emptied here.
    if (pressed(owner, torv::PadButton::Triangle)) {
        if (pages.size() > 1)
            pages.pop_back();
        else
            owner.pop();
    }
}

// Ends name entry for every answer, but saves only on Finished. Clearing text_window keeps the
// destructor from stopping the input a second time.
void QuickRaceScreen::end_naming(std::uint8_t answer) {
    naming = false;
    keyboard.is_open = false;
    if (text_window) SDL_StopTextInput(text_window);
    text_window = nullptr;
    const std::string name(torv::trim(name_text));
    // A name of spaces alone is empty after trimming, so nothing is saved under it.
    if (answer == torv::TextKeyboard::Finished && !name.empty()) save_as(name);
}

void QuickRaceScreen::on_event(App&, const SDL_Event& event) {
    if (!naming) return;
    const bool text = event.type == SDL_EVENT_TEXT_INPUT;
    // Typing on a real keyboard closes the on-screen one, so that two editors do not work on the
    // same text.
    if (text) keyboard.is_open = false;
    // Events arrive outside update, so the answer is kept in name_answer until the next update
    // collects it.
    if (const int answer = torv::text_field_event(event, name_text, text || !keyboard.is_open); answer != 0)
        name_answer = static_cast<std::uint8_t>(answer);
}

// Starts from the race's current name, so saving it again needs no retyping. Resetting
// text_input_started makes the next update start the text input.
void QuickRaceScreen::open_naming() {
    name_text = custom.name;
    name_answer = 0;
    naming = true;
    text_input_started = false;
    // When the prompts are for a keyboard, no on-screen one is opened. draw_side then shows the
    // typed text in the side column.
    if (torv::Ui::prompts_keyboard()) return;
    keyboard.open("Name of this race", "Save", true, torv::TextKeyboard::Layout::letters);
}

// Called from both update and render. Unless built_once is set, the rows are made anew each time,
// so they follow the current choices. Only the row list is cleared here; focus and scroll position
// belong to PageRows and are not reset.
void QuickRaceScreen::build(Page& page) {
    PageRows& rows = page.rows;
    if (page.built_once) return;
    rows.rows.clear();
    switch (page.kind) {
    case top_page: {
        // Remembers the last heading printed, so neighboring categories of one group share it.
        // Categories of the same group must therefore stay next to each other, or their heading
        // appears twice.
        std::string heading;
        if (!forelap) {
            heading = kCustomHeading;
            rows.heading(std::string(kCustomHeading));
            const std::string shown = custom.name.empty() ? course_name(custom.course) : custom.name;
            rows.action("Custom race", shown, "set it up", [this] { deferred = [this] { open_custom(); }; });
            for (std::size_t i = 0; i < saved.size(); ++i) {
                PageRow& row = rows.action(saved[i].name, course_name(saved[i].course), "set it up", [this, i] {
                    deferred = [this, i] {
                        // The index is tested when the action runs, not when the row was made, so
                        // it is checked against the list as it is then.
                        if (i >= saved.size()) return;
                        custom = saved[i];
                        open_custom();
                    };
                });
                // Deletion is deferred like the other actions, because it changes the list these
                // rows were built from.
                row.on_square = [this, i] { deferred = [this, i] { delete_saved(i); }; };
                row.square_hint = "delete it";
            }
        }
        // A negative event_index means no event has been chosen, and the row is then left out.
        if (event_index >= 0 && static_cast<std::size_t>(event_index) < events.size())
            rows.action("Last event", events[static_cast<std::size_t>(event_index)].title, "set it up",
                        [this] { deferred = [this] { open_setup(); }; });
        if (categories.empty()) rows.info("Nothing to race", "this disc lists no courses or events");
        for (std::size_t c = 0; c < categories.size(); ++c) {
            const Category& category = categories[c];
            if (category.group != heading) {
                heading = category.group;
                rows.heading(heading);
            }
            rows.action(category.name, std::to_string(category.events.size()), "list its events", [this, c] {
                deferred = [this, c] {
                    const std::vector<std::uint64_t>& list = categories[c].events;
                    // Finds the current event in this category so the list opens on it. An event
                    // from another category, or none at all, passes -1.
                    const auto at = std::find(list.begin(), list.end(), static_cast<std::uint64_t>(event_index));
                    const int focus = event_index < 0 || at == list.end() ? -1 : static_cast<int>(at - list.begin());
                    push_page(event_list, c, focus);
                };
            });
        }
        break;
    }
    case event_list: {
        if (page.category >= categories.size()) break;
        // These rows depend only on the catalog and not on choices made while the page is open, so
        // one build is enough.
        page.built_once = true;
        for (const std::uint64_t index : categories[page.category].events) {
            if (index >= events.size()) continue;
            const QuickEvent& e = events[index];
            // The second column stays blank when the title already gives the course.
            const bool plain = e.kind == QuickEvent::single || title_names_course(e);
            rows.action(e.title, plain ? std::string() : e.course_name, "set it up", [this, index] {
                deferred = [this, index] {
                    event_index = static_cast<std::int32_t>(index);
                    open_setup();
                };
            });
        }
        break;
    }
    case event_setup: {
        if (event_index < 0 || static_cast<std::size_t>(event_index) >= events.size()) break;
        const QuickEvent& e = events[static_cast<std::size_t>(event_index)];
        // Wraps a setter for a choice row: the change is deferred like any action, and keep() then
        // stores it. The setter is captured by value because the row outlives this call.
        const auto chosen = [this](std::function<void(std::size_t)> change) {
            return [this, change = std::move(change)](std::size_t i) {
                deferred = [this, change, i] {
                    change(i);
                    keep();
                };
            };
        };
        rows.info("Course", e.course_name);
        // When forelap is set, the picker offers only the cars on the arcade's list.
        rows.action("Car", catalog ? catalog->name(car.car) : car.car, "choose another",
                    [this] { deferred = [this] { pick_car(forelap); }; });
        std::vector<std::string> paints;
        if (catalog)
            for (const CarCatalog::Paint& p : catalog->paints(car.car)) paints.push_back(p.name);
        // Counts at least one paint, so the range stays valid at 0 to 0 when the catalog has no
        // paints for the car.
        const auto paint_count = static_cast<std::int32_t>(std::max<std::size_t>(paints.size(), 1));
        rows.choice("Color", paints, clamped_index(car.paint, 0, paint_count - 1),
                    chosen([this](std::size_t i) { car.paint = static_cast<std::int32_t>(i); }));
        rows.choice("Transmission", {"Automatic", "Manual"}, manual ? 1 : 0,
                    chosen([this](std::size_t i) { manual = i == 1; }));
        if (e.kind == QuickEvent::license)
            rows.choice("Run", {"The test", "A free run on its course"}, free_run ? 1 : 0,
                        chosen([this](std::size_t i) { free_run = i == 1; }));
        if (e.kind == QuickEvent::single) {
            std::int32_t low = 0, high = 2;
            std::vector<std::string> levels;
            std::size_t shown = 0;
            // Levels 0 to 2 are shown here as 1 to 3. low stays 0, so the chosen index is stored
            // as the level.
            if (forelap) {
                levels = {"1", "2", "3"};
                shown = clamped_index(level, 0, 2);
            } else {
                // The range depends on the arcade's races: -1 to 1 or -10 to 10. In the wide range
                // level 3 is index 13, and choosing index 13 stores -10 + 13 = 3. A stored level
                // outside the range is shown at the nearest end but changes only when the player
                // picks another.
                const bool narrow = arcade_has_races();
                low = narrow ? -1 : -10;
                high = narrow ? 1 : 10;
                levels = number_texts(low, high, true);
                shown = level < low ? 0 : static_cast<std::size_t>(std::min(level, high) - low);
            }
            rows.choice("Difficulty", levels, shown,
                        chosen([this, low](std::size_t i) { level = low + static_cast<std::int32_t>(i); }));
            rows.choice("Laps", lap_choices(forelap ? "The race's" : "Your option's"),
                        static_cast<std::size_t>(std::clamp(laps, 0, kMaxLaps)),
                        chosen([this](std::size_t i) { laps = static_cast<std::int32_t>(i); }));
        } else {
            // The laps and grid of other events come from their race and are shown for information
            // only. The car count includes the player, so a grid of 6 shows 5 opponents.
            if (e.laps > 0) rows.info("Laps", std::to_string(e.laps));
            if (e.cars > 1) rows.info("Opponents", std::to_string(e.cars - 1));
        }
        rows.action("Start", "", "start the race", [this] { deferred = [this] { start(app); }; });
        break;
    }
    case custom_page:
    case course_page: build_custom(page.kind, rows); break;
    default: break;
    }
}

// Stores the chosen event at once, so it is offered as the last event even if nothing is changed
// on the page.
void QuickRaceScreen::open_setup() {
    push_page(event_setup);
    keep();
}

void QuickRaceScreen::pick_car(bool arcade_only) {
    CarPickerOptions options;
    options.title = "QUICK RACE: YOUR CAR";
    options.car = car.car;
    options.paint = car.paint;
    options.choose_paint = true;
    // The filter owns a copy of the arcade's car list and so does not depend on this screen. The
    // callback after it does use this screen, which must still exist when a car is picked.
    if (arcade_only) options.offer = [cars = arcade_cars](const CarCatalog::Car& c) { return cars.contains(c.label); };
    app.push(make_car_picker(app, catalog, std::move(options), [this](const PickedCar& picked) {
        car = picked;
        keep();
    }));
}

void QuickRaceScreen::delete_saved(std::size_t index) {
    if (index >= saved.size()) return;
    // If the deleted race is the one being edited, its name is cleared and stored, so the custom
    // race does not keep a name that is no longer saved. The comparison must come before the
    // erase, after which the index means another race.
    if (custom.name == saved[index].name) {
        custom.name.clear();
        store_custom();
    }
    saved.erase(saved.begin() + static_cast<std::ptrdiff_t>(index));
    write_saved();
}

// Builds the page as well, because an update may just have pushed a page whose rows do not exist
// yet.
void QuickRaceScreen::render(App& owner, torv::Ui& ui) {
    if (pages.empty()) return;
    Page& page = pages.back();
    build(page);
    // The on-screen keyboard takes the place of the whole page. With a real keyboard the page
    // stays visible and the side column shows the typing.
    if (naming && keyboard.is_open) {
        page_header(owner, ui, kTitle, "Save the custom race", kBack);
        keyboard.draw(ui, name_text);
        return;
    }
    const bool chosen = event_index >= 0 && static_cast<std::size_t>(event_index) < events.size();
    std::string subtitle = "Choose an event";
    if (page.kind == event_list && page.category < categories.size())
        subtitle = categories[page.category].group + ": " + categories[page.category].name;
    else if (page.kind == event_setup && chosen)
        subtitle = events[static_cast<std::size_t>(event_index)].title;
    else if (page.kind == custom_page)
        subtitle = custom.name.empty() ? std::string(kCustomHeading) : "Custom race: " + custom.name;
    else if (page.kind == course_page)
        subtitle = "Custom race: the course";
    page_header(owner, ui, kTitle, subtitle, kBack);
    page.rows.render(ui, kRowsArea, true);
    draw_side(ui, page);
    const std::string hint = page.rows.hint();
    ui.footer(hint.empty() ? std::string("{Triangle}: back") : hint + "  {Triangle}: back");
}

void QuickRaceScreen::draw_side(torv::Ui& ui, const Page& page) {
    SideColumn side(ui);
    const QuickEvent* shown = nullptr;
    if (page.kind == event_list && page.category < categories.size()) {
        const std::vector<std::uint64_t>& list = categories[page.category].events;
        // The focus can serve as a position in the category because the event list has one row per
        // event and no headings.
        const int focus = page.rows.focus;
        if (focus >= 0 && static_cast<std::size_t>(focus) < list.size() &&
            list[static_cast<std::size_t>(focus)] < events.size())
            shown = &events[list[static_cast<std::size_t>(focus)]];
    } else if (page.kind == event_setup && event_index >= 0 && static_cast<std::size_t>(event_index) < events.size()) {
        shown = &events[static_cast<std::size_t>(event_index)];
    }
    if (shown) {
        side.text(shown->title, SideColumn::kHeading);
        if (!title_names_course(*shown)) side.text(shown->course_name, SideColumn::kBody);
        if (shown->kind == QuickEvent::career) {
            if (shown->laps > 0) side.text(side_event_count(shown->laps, " lap", " laps"), SideColumn::kBody);
            if (shown->cars > 1)
                side.text(side_event_count(shown->cars - 1, " opponent", " opponents"), SideColumn::kBody);
        }
        side.gap();
    }
    if (page.kind == top_page)
        side.text("Any event of the game with any car. Nothing is unlocked and "
                  "nothing is saved to your game.",
                  SideColumn::kBody);
    if (page.kind == event_setup)
        side.text("The event's entry rules are not asked for. The results are not "
                  "kept in your game.",
                  SideColumn::kBody);
    if (page.kind == custom_page) {
        // Runs on every frame and relies on field_size caching its answer. An empty course gives 1
        // without starting the menus.
        const std::int32_t n = field_size(custom.course);
        side.text(kCustomHeading, SideColumn::kHeading);
        side.text(course_name(custom.course), SideColumn::kBody);
        if (custom.course.empty())
            side.text("This disc has no course to race.", SideColumn::kBody);
        else
            side.text(n > 1 ? "Up to " + std::to_string(n) + " cars on this course." : "This course races one car.",
                      SideColumn::kBody);
        side.gap();
        side.text("The opponents drive as Arcade's single race has them: the game "
                  "sets no skill per driver "
                  "(Arcade's difficulty chooses which cars race). Fill the grid "
                  "like Arcade draws them at a level, "
                  "or choose each car.",
                  SideColumn::kBody);
        // Shows the typed name with a cursor mark, but only while the on-screen keyboard is
        // closed, since that one draws the text itself.
        if (naming && !keyboard.is_open) {
            side.gap();
            side.text("Type a name, then Enter.", SideColumn::kPrompt);
            side.text(name_text + "_", SideColumn::kHeading);
        }
    }
    if (!notice.empty()) {
        side.gap();
        side.text(notice, SideColumn::kNotice);
    }
}

} // namespace kelv
