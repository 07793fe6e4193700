/*
 * Builds the career catalogue from a parsed menu file and derives each maker's country from it.
 * from_mbl first gathers dealer countries and series titles from the whole file, as the pages that
 * hold them may come after the pages they describe, and then collects cars, series and licence
 * tests in one pass. load_career_catalog puts parsing and the patch hook before that and hands the
 * countries to the database, and load_maker_countries wraps it for callers that need only those
 * countries.
 */
#include "engine/third_game_career/catalog.h"

#include "engine/base/log.h"
#include "engine/third_game_menus/menu_patches.h"

#include <algorithm>
#include <array>
#include <exception>
#include <string_view>

namespace torv::game {
namespace {

// substr shortens its count to the text's length, so a text shorter than the prefix compares
// unequal and does not throw.
bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

constexpr std::array<std::string_view, 5> kLeaguePages = {"pro", "dirt", "amateur", "beginner", "endurance"};

// Follows links two levels down from "cd/cd", skipping those whose page is not found. A dealer
// page reached from two countries keeps the later one.
std::map<std::string, std::string> dealer_countries(const menu::MblFile& file) {
    std::map<std::string, std::string> countries;
    const int root = file.find_page("cd/cd");
    if (root < 0) return countries;
    for (const menu::MblItem& country : file.pages[static_cast<std::size_t>(root)].items) {
        const int page = file.find_page(country.link);
        if (page < 0) continue;
        for (const menu::MblItem& dealer : file.pages[static_cast<std::size_t>(page)].items)
            countries[dealer.link] = country.name;
    }
    return countries;
}

std::map<std::string, std::string> series_titles(const menu::MblFile& file) {
    std::map<std::string, std::string> titles;
    for (const menu::MblPage& page : file.pages) {
        if (!starts_with(page.name, "r/")) continue;
        for (const menu::MblItem& item : page.items)
            if (item.action.empty() && starts_with(item.link, "r/")) titles[item.link] = item.name;
    }
    return titles;
}

// With a database, the name as written wins if it is a known car, then the name without its
// underscore; if neither is known the underscore stays. "_abc" thus becomes "abc" only when "abc"
// is known and "_abc" is not.
std::string dealer_label(const std::string& name, const data::CarDatabase* database) {
    if (name.empty() || name[0] != '_') return name;
    if (database == nullptr) return name.substr(1);
    if (database->car(name) != nullptr) return name;
    std::string bare = name.substr(1);
    return database->car(bare) != nullptr ? bare : name;
}

} // namespace

Catalog Catalog::from_mbl(const menu::MblFile& file, const data::CarDatabase* database) {
    Catalog out;
    const auto countries = dealer_countries(file);
    const auto titles = series_titles(file);
    for (const menu::MblPage& page : file.pages) {
        const std::string& name = page.name;
        if (starts_with(name, "cd/")) {
            // The country belongs to the page, so one lookup serves all its cars; a dealer page
            // not reached from "cd/cd" gets an empty country.
            const auto country = countries.find(name);
            for (const menu::MblItem& item : page.items) {
                if (item.action != "set_car_code") continue;
                out.dealer_cars.push_back({country == countries.end() ? std::string() : country->second, name, item.name,
                                           dealer_label(item.name, database)});
            }
        }
        for (const menu::MblItem& item : page.items)
            if (item.action == "set_focus_parts") out.focus_parts[name] = item.name;

        // Searching from position 2 skips the slash of "r/": "r/pro/x" finds the one at 5, giving
        // league "pro" and rest "x".
        const std::size_t slash = name.size() >= 3 ? name.find('/', 2) : std::string::npos;
        if (starts_with(name, "r/") && !ends_with(name, "_entry") && slash != std::string::npos) {
            RaceSeries series;
            series.league = name.substr(2, slash - 2);
            const std::string rest = name.substr(slash + 1);
            const bool league_page = rest == series.league ||
                                     std::find(kLeaguePages.begin(), kLeaguePages.end(), rest) != kLeaguePages.end();
            if (!league_page) {
                for (const menu::MblItem& item : page.items) {
                    if (item.action == "set_race_code") series.events.push_back(item.name);
                    else if (item.action == "set_race_code_champ") series.championship = item.name;
                }
                // A page that has a championship but no events is dropped, championship included.
                if (!series.events.empty()) {
                    // The index is taken before push_back, so it is the place this series is about
                    // to fill. An event listed in several series ends up pointing to the last.
                    for (const std::string& code : series.events) out.series_index[code] = out.series.size();
                    series.page = name;
                    if (const auto title = titles.find(name); title != titles.end()) series.title = title->second;
                    out.series.push_back(std::move(series));
                }
            }
        }

        if (starts_with(name, "lc/lc_")) {
            // The prefix "lc/lc_" is six characters long, so "lc/lc_ib" gives the course name
            // "ib".
            LicenseCourse course{name.substr(6), {}};
            for (const menu::MblItem& item : page.items)
                if (item.action == "go_license") course.tests.push_back(item.name);
            if (!course.tests.empty()) out.licenses.push_back(std::move(course));
        }
    }
    return out;
}

// The map and the vector are public and can be changed apart, so a stale index gives null instead
// of reading past the end. The pointer lasts only while the series vector is unchanged.
const RaceSeries* Catalog::series_for(const std::string& code) const {
    const auto it = series_index.find(code);
    return it == series_index.end() || it->second >= series.size() ? nullptr : &series[it->second];
}

const LicenseCourse* Catalog::license(const std::string& name) const {
    for (const LicenseCourse& course : licenses)
        if (course.name == name) return &course;
    return nullptr;
}

const DealerCar* Catalog::dealer_car(const std::string& code) const {
    for (const DealerCar& car : dealer_cars)
        if (car.item == code || car.car == code) return &car;
    return nullptr;
}

std::map<std::uint16_t, std::string> maker_countries(const Catalog& catalog, const data::CarDatabase& database) {
    std::map<std::uint16_t, std::string> out;
    for (const DealerCar& dealer : catalog.dealer_cars) {
        if (dealer.country.empty()) continue;
        // emplace leaves an existing entry alone, which is what makes the first dealer car win;
        // assigning through [] would let the last one win.
        if (const data::Car* car = database.car(dealer.car)) out.emplace(car->maker, dealer.country);
    }
    return out;
}

Catalog load_career_catalog(const VfsReadFn& read, std::span<const std::uint8_t> flow, data::CarDatabase& database) {
    menu::MblFile file = menu::MblFile::parse(flow);
    // The hook is optional and must run before from_mbl, so that the pages and items it changes
    // reach the catalogue.
    if (const auto& patch = menu::flow::menu_patches().mbl_patch) patch("vx_mode", read, file);
    Catalog catalog = Catalog::from_mbl(file, &database);
    // Replacing the map is the last step that can matter to the database: a throw from parsing,
    // the hook or the build leaves the old countries in place.
    database.maker_countries() = maker_countries(catalog, database);
    return catalog;
}

// The catalogue itself is discarded; only its effect on the database is wanted. The read lies
// inside the try as well, so a std::exception from it is logged and gives false.
bool load_maker_countries(const VfsReadFn& read, data::CarDatabase& database) {
    try {
        const auto bytes = read(kCareerFlowPath);
        if (!bytes) return false;
        load_career_catalog(read, *bytes, database);
        return true;
    } catch (const std::exception& e) {
        log_message(LogLevel::Info, "vx mode: %s: %s", kCareerFlowPath, e.what());
        return false;
    }
}

} // namespace torv::game
