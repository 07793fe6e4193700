/*
 * Sets up the quick race screen and carries its choices from one run to the next. The constructor
 * reads the events, restores the stored choices, pushes the first page and then applies the
 * switches in KELV_QUICKRACE. This order matters: a stored event key can be matched only once the
 * events are read, and the switches come last so that they win over the settings. A start
 * requested by a switch is only flagged here and is carried out by update. keep() writes the
 * choices under the same names the constructor reads.
 */
#include "game/race_setup/quick_race_screen.h"

#include "engine/base/error.h"
#include "engine/base/ini.h"
#include "engine/base/log.h"
#include "engine/base/text.h"
#include "engine/ui/ui.h"
#include "game/app/app.h"
#include "game/db/spec_db.h"
#include "game/menu/runtime.h"
#include "game/race_setup/race_setup.h"
#include "game/screens/car_catalog.h"
#include "game/screens/page_header.h"

#include <SDL3/SDL.h>

#include <algorithm>

namespace kelv {

namespace {

constexpr std::string_view kSection = "quickrace";
constexpr std::size_t kMissListLength = 400;

} // namespace

QuickRaceScreen::QuickRaceScreen(App& owner, const CatalogReader& reader) : app(owner) {
    db::SpecDb* db = app.db();
    // Tested once here, before the readers that use the database without checking it.
    if (!db || !app.vfs()) throw torv::FormatError("This disc's events are not read yet.");
    forelap = db->forelap();
    catalog = CarCatalog::of(app);
    // A given reader takes over all the reading, so it must fill the events and categories itself.
    if (reader) {
        reader(*this, app);
    } else if (forelap) {
        menus = new_menus(app);
        CourseNames names;
        for (const db::CourseEntry& c : db->courses())
            if (!c.name.empty() && latin_text(c.name)) names.emplace(c.label, c.name);
        read_arcade(menus->vm(), names);
        add_database_courses();
    } else {
        read_events(app);
    }

    car.car = config_get(app, "car", "");
    car.paint = leading_int(config_get(app, "paint", ""));
    // A stored car the catalog does not know gives way to the first one, in paint 0. With an empty
    // catalog the stored label is kept.
    if (!catalog->find(car.car) && !catalog->cars().empty()) car = {catalog->cars().front().label, 0};
    // A car outside the arcade's list is replaced by the first key in that map. This must follow
    // the catalog test, whose fallback car may not be on the list.
    if (forelap && !arcade_cars.empty() && !arcade_cars.contains(car.car)) car = {arcade_cars.begin()->first, 0};
    manual = leading_int(config_get(app, "mt", "")) != 0;
    level = leading_int(config_get(app, "level", ""));
    laps = quick_laps(config_get(app, "laps", ""));
    free_run = config_get(app, "run", "") == "free";
    // The event is stored by key and not by index, so a list in a different order still finds the
    // same one. If no key matches, event_index is left alone.
    const std::string chosen = config_get(app, "event", "");
    for (std::size_t i = 0; i < events.size(); ++i)
        if (events[i].key == chosen) event_index = static_cast<std::int32_t>(i);

    custom.read(app.settings(), "quickrace_custom");
    // Uses the car settled above, so it has to come after both fallbacks.
    if (!catalog->find(custom.car.car)) custom.car = car;
    saved = read_saved_races(app.settings());
    push_page(0);
    if (const char* text = SDL_getenv("KELV_QUICKRACE")) apply_switches(text);
}

QuickRaceScreen::~QuickRaceScreen() {
    // A screen closed while a name is typed leaves no text input running.
    if (text_window) SDL_StopTextInput(text_window);
}

void QuickRaceScreen::push_page(std::int32_t kind, std::uint64_t category, int focus) {
    Page page;
    page.kind = kind;
    page.category = category;
    page.rows.focus = focus;
    // Scrolls so that a focus beyond the ninth row starts as the last of nine: focus 12 gives top
    // 4, which covers rows 4 to 12. Smaller values, -1 included, start at the top.
    page.rows.top = focus < 9 ? 0 : focus - 8;
    pages.push_back(std::move(page));
}

// Values are applied in the order written, while pages, filling and saving wait until the loop is
// done. "race" replaces the whole custom race, so "course", "place" and "grid" count only when
// they come after it.
void QuickRaceScreen::apply_switches(const std::string& text) {
    std::string page_name;
    std::string save_name;
    bool fill = false;
    for (const auto& [name, value] : quick_switches(text)) {
        if (name == "mt") manual = value != "0";
        else if (name == "car") car.car = value;
        else if (name == "paint") car.paint = leading_int(value);
        else if (name == "run") free_run = value == "free";
        else if (name == "level") level = leading_int(value);
        else if (name == "laps") laps = quick_laps(value);
        else if (name == "start") start_now = true;
        else if (name == "course") custom.course = value;
        else if (name == "place") custom.place = leading_int(value) - 1;
        else if (name == "page") page_name = value;
        else if (name == "save") save_name = value;
        else if (name == "fill") {
            fill_level = leading_int(value);
            fill = true;
        } else if (name == "grid") {
            custom.opponents = grid_entries(value);
        } else if (name == "race") {
            for (const CustomRace& race : saved)
                if (race.name == value) {
                    custom = race;
                    page_name = "custom";
                }
        } else if (name == "event") {
            // Cleared first, so that an unknown name is reported instead of silently leaving the
            // stored event selected.
            event_index = -1;
            for (std::size_t i = 0; i < events.size(); ++i)
                if (events[i].key == value || events[i].race == value) event_index = static_cast<std::int32_t>(i);
            if (event_index < 0) {
                std::string keys;
                for (const QuickEvent& e : events) {
                    // The limit is tested before each key is added, so the list may run past it by
                    // one key at most.
                    if (keys.size() >= kMissListLength) break;
                    if (e.key.find(value) != std::string::npos) keys += " " + e.key;
                }
                torv::log_message(torv::LogLevel::Warn, "Quick race: no event %s (%s)", value.c_str(), keys.c_str());
            }
        }
    }
    if (page_name == "custom") {
        if (laps > 0) custom.laps = laps;
        // car always holds something, if only the stored choice. It replaces the custom race's own
        // car only when the text really names one.
        if (catalog->find(car.car) && text.find("car=") != std::string::npos) custom.car = car;
        open_custom();
        // Filling comes before saving, so the saved race includes the filled grid.
        if (fill) fill_like_arcade(static_cast<std::int32_t>(custom.opponents.size()));
        if (!save_name.empty()) save_as(save_name);
        if (start_now) {
            // Hands the start over to the custom race; otherwise update would start the selected
            // event instead.
            start_now = false;
            start_custom_now = true;
        }
        return;
    }
    // The setup page is pushed for "cars" as well, so that it lies under the picker when that
    // closes.
    if (event_index >= 0 && (page_name == "cars" || page_name == "setup")) push_page(2);
    if (page_name == "cars") pick_car_now = true;
    if (page_name == "list" && event_index >= 0)
        for (std::size_t c = 0; c < categories.size(); ++c)
            for (std::size_t k = 0; k < categories[c].events.size(); ++k)
                if (categories[c].events[k] == static_cast<std::uint64_t>(event_index)) {
                    push_page(1, c);
                    pages.back().rows.focus = static_cast<int>(k);
                }
}

void QuickRaceScreen::keep() {
    torv::IniDocument& settings = app.settings();
    // With no event chosen, the key stored earlier stays in the settings.
    if (event_index >= 0 && static_cast<std::size_t>(event_index) < events.size())
        settings.set(kSection, "event", events[static_cast<std::size_t>(event_index)].key);
    settings.set(kSection, "car", car.car);
    settings.set(kSection, "paint", std::to_string(car.paint));
    settings.set(kSection, "mt", manual ? "1" : "0");
    settings.set(kSection, "level", std::to_string(level));
    settings.set(kSection, "laps", std::to_string(laps));
    settings.set(kSection, "run", free_run ? "free" : "test");
    // Every call writes the configuration out, so choices do not depend on how the screen is
    // closed.
    app.save_config();
}

ScreenPtr make_quick_race_screen(App& app) { return std::make_unique<QuickRaceScreen>(app); }

} // namespace kelv
