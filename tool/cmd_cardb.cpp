// cardb: the menus' car catalogue of a disc without a window: the car list, or one car's
// spec sheet, curve, tune-shop parts and the events it may enter.

#include "game/menu_catalogue/car_database.h"
#include "tool/commands.h"
#include "tool/disc_access.h"
#include "tool/menu_config.h"

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace kelvtool {

using namespace kelv;

namespace {

using kelv::menu::CarDatabase;

// A heading row carries just its label; the other rows are a label and value pair, indented
// beneath it.
void print_specs(CarDatabase& catalogue, const std::string& code) {
    for (const CarDatabase::Row& row : catalogue.specs(code)) {
        if (row.heading)
            std::printf("-- %s\n", row.label.c_str());
        else
            std::printf("   %-22s %s\n", row.label.c_str(), row.value.c_str());
    }
}

// A car without a curve is an ordinary outcome here: one line says so and the command goes on to
// its next section.
void print_curve(CarDatabase& catalogue, const std::string& code) {
    const std::optional<CarDatabase::Curve> curve = catalogue.curve(code);
    if (!curve) {
        std::printf("-- no curve\n");
        return;
    }
    std::printf("-- curve: peak %.1f %s, %.2f %s, rev limit %d\n", static_cast<double>(curve->max_power),
                curve->power_unit.c_str(), static_cast<double>(curve->max_torque), curve->torque_unit.c_str(),
                curve->rev_limit);
    // The rpm list sets the number of rows. A power or torque list shorter than it prints 0 for
    // its missing tail: with 10 rpm points and 8 torques, the last two rows show 0.00.
    for (std::size_t i = 0; i < curve->rpm.size(); ++i) {
        const float power = i < curve->power.size() ? curve->power[i] : 0.0f;
        const float torque = i < curve->torque.size() ? curve->torque[i] : 0.0f;
        std::printf("   %5d rpm  %7.1f  %7.2f\n", curve->rpm[i], static_cast<double>(power), static_cast<double>(torque));
    }
}

void print_parts(CarDatabase& catalogue, const std::string& code) {
    for (const CarDatabase::PartKind& kind : catalogue.upgrades(code)) {
        std::printf("-- %s: %s\n", kind.name.c_str(), kind.type.c_str());
        for (const CarDatabase::Part& part : kind.parts)
            std::printf("   %-40s %s%s\n", part.name.c_str(), CarDatabase::credits(part.price).c_str(),
                        part.as_sold ? "  (as sold)" : "");
    }
}

// Lists the events the car may not enter as well, so that the rule rows can show what keeps it
// out.
void print_events(CarDatabase& catalogue, const std::string& code) {
    const std::vector<CarDatabase::Event> events = catalogue.events(code);
    int allowed = 0;
    for (const CarDatabase::Event& event : events) {
        allowed += event.eligible ? 1 : 0;
        std::printf("   %-3s %-24s %-40s %s %s\n", event.eligible ? "yes" : "no", event.hall.c_str(), event.name.c_str(),
                    event.code.c_str(), event.level.c_str());
        // Rules are printed for eligible events too; the x marks the ones this car violates.
        for (const CarDatabase::Row& rule : event.rules)
            std::printf("        %s %-26s %s\n", rule.violated ? "x" : " ", rule.label.c_str(), rule.value.c_str());
    }
    std::printf("-- %d of %d events\n", allowed, static_cast<int>(events.size()));
}

} // namespace

int cmd_cardb(Disc& disc, const Args& args) {
    CarDatabase catalogue(disc_reader(disc), catalogue_config(disc));
    // An error is printed but does not end the command; what the catalogue does hold is still
    // shown.
    if (!catalogue.error.empty()) std::printf("%s\n", catalogue.error.c_str());
    std::printf("%zu cars, %s, %s / %s\n", catalogue.cars.size(), catalogue.forelap ? "Forelap" : "Pistaro 4",
                catalogue.power_unit.c_str(), catalogue.torque_unit.c_str());
    // The first argument is read without a test of the count, so the command must be called with
    // at least one: the word "list" or a car.
    if (args[0] == "list") {
        for (const CarDatabase::Car& car : catalogue.cars)
            std::printf("%-28s %-16s %-44s %4d %5d %s %5d kg %-3s %s%s\n", car.label.c_str(), car.maker.c_str(),
                        car.name.c_str(), car.year, car.power, catalogue.power_unit.c_str(), car.weight,
                        car.drivetrain.c_str(), CarDatabase::credits(car.price).c_str(),
                        car.sold ? "" : " (not for sale)");
        return 0;
    }
    const CarDatabase::Car* car = catalogue.car(args[0]);
    if (!car) return no_car(args[0]);
    std::printf("%s  (%s, %s)\n", car->name.c_str(), car->maker.c_str(), car->country.c_str());
    // The sections get the label of the row that was found, not the text the user typed.
    const std::string code = car->label;
    // Without a second argument all four sections run, in the order below. With one, just the
    // section of exactly that name runs; another word matches none, leaving the title line and
    // status 0.
    const auto runs = [&](const char* section) { return args.size() < 2 || args[1] == section; };
    if (runs("specs")) print_specs(catalogue, code);
    if (runs("curve")) print_curve(catalogue, code);
    if (runs("parts")) print_parts(catalogue, code);
    if (runs("events")) print_events(catalogue, code);
    return 0;
}

} // namespace kelvtool
