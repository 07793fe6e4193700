/*
 * Converts between the text of settings or switches and the values of a race. `CustomRace::parse`
 * is the one reader of "label:paint" entries, shared by the custom race's own car, its opponents
 * and the grid switch, and `car_text` is its inverse for `write`. Numbers go through
 * `leading_int`, so unreadable text becomes 0 before each caller applies its own limits.
 */
#include "engine/base/ini.h"
#include "engine/base/text.h"
#include "game/race_setup/quick_race_screen.h"

#include <algorithm>
#include <limits>

namespace kelv {

namespace {

constexpr std::string_view kSavedPrefix = "quickrace_race";
constexpr int kMaxSaved = 999;

std::string car_text(const PickedCar& car) { return car.car + ":" + std::to_string(car.paint); }

} // namespace

std::int32_t leading_int(std::string_view text) { return torv::leading_int(text); }

PickedCar CustomRace::parse(std::string_view text) {
    const std::size_t colon = text.find(':');
    PickedCar car;
    // Without a colon `substr` takes the whole text as the label. Only the first colon splits:
    // "ab:3:4" gives label "ab" and paint 3.
    car.car = std::string(text.substr(0, colon));
    if (colon != std::string_view::npos) car.paint = std::max(0, leading_int(text.substr(colon + 1)));
    return car;
}

void CustomRace::read(const torv::IniDocument& settings, std::string_view section) {
    const auto value = [&](std::string_view key) { return settings.get(section, key); };
    name = value("name").value_or("");
    course = value("course").value_or("");
    // An empty value counts as absent. A text of "0" or without digits becomes 1 lap here, whereas
    // `quick_laps` keeps 0.
    if (const auto text = value("laps"); text && !text->empty()) laps = std::clamp(leading_int(*text), 1, 99);
    if (const auto text = value("place"); text && !text->empty()) place = leading_int(*text);
    car = parse(value("car").value_or(""));
    opponents.clear();
    // A negative count runs no loop. A missing opponent key still adds an entry with an empty
    // label, so the later opponents keep their positions.
    const std::int32_t count = std::min(leading_int(value("opponents").value_or("")), kMaxOpponents);
    for (std::int32_t k = 1; k <= count; ++k) opponents.push_back(parse(value("opponent" + std::to_string(k)).value_or("")));
}

void CustomRace::write(torv::IniDocument& settings, std::string_view section) const {
    settings.set(section, "name", name);
    settings.set(section, "course", course);
    settings.set(section, "laps", std::to_string(laps));
    settings.set(section, "place", std::to_string(place));
    settings.set(section, "car", car_text(car));
    settings.set(section, "opponents", std::to_string(opponents.size()));
    for (std::size_t k = 0; k < opponents.size(); ++k)
        settings.set(section, "opponent" + std::to_string(k + 1), car_text(opponents[k]));
}

std::vector<CustomRace> read_saved_races(const torv::IniDocument& settings) {
    std::vector<CustomRace> out;
    for (int n = 1; n <= kMaxSaved; ++n) {
        const std::string section = std::string(kSavedPrefix) + std::to_string(n);
        // The first gap ends the list, so sections must be numbered without holes; a nameless
        // section is skipped but does not end it.
        if (!settings.find(section)) break;
        CustomRace race;
        race.read(settings, section);
        if (!race.name.empty()) out.push_back(std::move(race));
    }
    return out;
}

std::int32_t quick_laps(std::string_view text) { return std::clamp(leading_int(text), 0, 99); }

std::vector<std::string> number_texts(std::int32_t first, std::int32_t last, bool plus) {
    std::vector<std::string> out;
    // The counter is 64-bit so that the loop still ends when `last` is the largest 32-bit number.
    for (std::int64_t n = first; n <= last; ++n) out.push_back((plus && n > 0 ? "+" : "") + std::to_string(n));
    return out;
}

std::vector<QuickSwitch> quick_switches(std::string_view text) {
    std::vector<QuickSwitch> out;
    for (const std::string_view part : torv::split(text, ',')) {
        const std::size_t equals = part.find('=');
        // Without "=" the whole part is the name. The test is needed because `npos + 1` wraps to 0
        // and would repeat the name as the value.
        out.push_back({std::string(torv::trim(part.substr(0, equals))),
                       std::string(equals == std::string_view::npos ? std::string_view() : torv::trim(part.substr(equals + 1)))});
    }
    return out;
}

std::vector<PickedCar> grid_entries(std::string_view value) {
    std::vector<PickedCar> out;
    for (const std::string_view entry : torv::split(value, '/')) out.push_back(CustomRace::parse(torv::trim(entry)));
    return out;
}

} // namespace kelv
