/*
 * Keeps the custom race within what its course allows and writes it, along with the named races,
 * to the app's settings. Opening the page fills in a missing course, car and opponents, trims the
 * grid and then stores the result. The custom race has its own section, while the saved races
 * share a numbered prefix and are rewritten together.
 */
#include "engine/base/ini.h"
#include "game/app/app.h"
#include "game/race_setup/quick_race_screen.h"
#include "game/screens/car_catalog.h"

#include <algorithm>

namespace kelv {

namespace {

constexpr std::string_view kCustomSection = "quickrace_custom";
constexpr std::string_view kSavedPrefix = "quickrace_race";

} // namespace

std::string config_get(App& app, std::string_view key, std::string_view fallback) {
    return app.settings().get("quickrace", key).value_or(std::string(fallback));
}

void QuickRaceScreen::open_custom() {
    if (custom_courses.empty())
        for (const QuickEvent& e : events)
            if (e.kind == QuickEvent::single) custom_courses.push_back(e.course);
    if (custom.course.empty() && !custom_courses.empty()) custom.course = custom_courses.front();
    if (!catalog || !catalog->find(custom.car.car)) custom.car = car;
    cut_field();
    const std::int32_t field = field_size(custom.course);
    // The player takes one slot, so a field of 4 gets 3 opponents, and 6 or more gets 5.
    if (custom.opponents.empty() && field > 1) fill_like_arcade(field < 6 ? field - 1 : 5);
    push_page(custom_page);
    store_custom();
}

void QuickRaceScreen::cut_field() {
    const std::int32_t field = field_size(custom.course);
    // Eight opponents on a field of 6 become 5, and a field below 2 leaves none.
    if (static_cast<std::int64_t>(custom.opponents.size()) >= field)
        custom.opponents.resize(field < 2 ? 0 : static_cast<std::size_t>(field - 1));
    // A place beyond the shortened grid falls back to -1, meaning last.
    if (static_cast<std::int64_t>(custom.opponents.size()) < custom.place) custom.place = -1;
}

void QuickRaceScreen::store_custom() {
    custom.write(app.settings(), kCustomSection);
    keep();
}

void QuickRaceScreen::save_as(const std::string& name) {
    custom.name = name;
    bool replaced = false;
    for (CustomRace& race : saved)
        if (race.name == name) {
            race = custom;
            replaced = true;
        }
    if (!replaced) saved.push_back(custom);
    write_saved();
    store_custom();
}

void QuickRaceScreen::write_saved() {
    std::vector<torv::IniDocument::Section>& sections = app.settings().sections;
    // Old sections go first, so that a shorter list leaves no stale entries behind.
    std::erase_if(sections, [](const torv::IniDocument::Section& s) { return s.name.starts_with(kSavedPrefix); });
    for (std::size_t i = 0; i < saved.size(); ++i)
        saved[i].write(app.settings(), std::string(kSavedPrefix) + std::to_string(i + 1));
    app.save_config();
}

} // namespace kelv
