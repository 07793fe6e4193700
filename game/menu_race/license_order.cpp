/*
 * Steps through the licence tests by working on their labels, and turns championship entrants into
 * weight and power lists for the grid ranking. The two functions share nothing: the first uses the
 * label text alone, while the second reads figures through the Runtime's car services and hands
 * its lists to the two-list overload of the same name.
 */
#include "game/menu_race/license_order.h"

#include "engine/base/ee_float.h"
#include "game/menu/runtime.h"
#include "game/menu_cars/car_object.h"
#include "game/menu_cars/menu_database.h"
#include "game/menu_cars/services_registry.h"
#include "game/menu_race/championships.h"

#include <array>
#include <exception>
#include <memory>
#include <cstdio>

namespace kelv::menu {

namespace {

// The order ties classes to coffee-break tests: the class at position i leads to test i + 1 of
// "0c" and resumes after it, so "ib", at 2, goes with "l0c0003". Reordering changes both
// directions.
constexpr std::array<std::string_view, 5> kClasses = {"0b", "0a", "ib", "ia", "0s"};

} // namespace

std::string next_license_test(std::string_view code) {
    std::string_view prefix;
    std::string_view rest;
    if (code.size() >= 9 && code[2] == 'l') {
        if (code.size() != 9) return {};
        prefix = code.substr(0, 2);
        rest = code.substr(2);
    } else if (!code.empty() && code[0] == 'l') {
        if (code.size() != 7) return {};
        rest = code;
    } else {
        return {};
    }
    // `rest` is exactly seven characters here, so both pieces have their full length.
    const std::string_view klass = rest.substr(1, 2);
    const std::string_view digits = rest.substr(3, 4);
    int number = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return {};
        number = number * 10 + (c - '0');
    }
    const std::string p(prefix);
    char out[32];
    if (klass == "0c") {
        if (number < 1 || number > 5) return {};
        const std::string next(kClasses[static_cast<std::size_t>(number - 1)]);
        std::snprintf(out, sizeof out, "%sl%s0009", p.c_str(), next.c_str());
        return out;
    }
    std::size_t index = kClasses.size();
    for (std::size_t i = 0; i < kClasses.size(); ++i)
        if (kClasses[i] == klass) index = i;
    if (index == kClasses.size()) return {};
    if (number == 8) {
        std::snprintf(out, sizeof out, "%sl0c%04d", p.c_str(), static_cast<int>(index + 1));
        return out;
    }
    // 15 still leads to 16; a larger number ends the class. Number 0 is accepted and leads to 1.
    if (number > 15) return {};
    const std::string k(klass);
    std::snprintf(out, sizeof out, "%sl%s%04d", p.c_str(), k.c_str(), number + 1);
    return out;
}

std::vector<std::int32_t>
championship_grid_places(Runtime& runtime,
                         const std::vector<std::pair<std::string, std::optional<sim::Equipment>>>& entries) {
    const std::shared_ptr<CarServices> services = services_of(runtime);
    if (!services || !services->database) return {};
    Database& database = *services->database;
    database.get(services->config);
    sim::Showroom* showroom = database.showroom();
    if (!showroom) return {};
    // Entry i of both lists belongs to entrant i, whether or not figures are found.
    std::vector<std::int32_t> weights(entries.size(), 0);
    std::vector<std::int32_t> powers(entries.size(), 0);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Caught per entrant, so one that throws is noted and the rest are still read.
        try {
            const auto& [label, equipment] = entries[i];
            const auto figures = equipment ? showroom->figures(*equipment, torv::ee::from_int(1))
                                           : database.stock_showroom(label);
            if (!figures) continue;
            weights[i] = figures->weight;
            powers[i] = torv::ee::to_int(figures->power);
        } catch (const std::exception& e) {
            runtime.note(std::string("a championship entrant's figures: ") + e.what());
        }
    }
    return championship_grid_places(weights, powers);
}

} // namespace kelv::menu
