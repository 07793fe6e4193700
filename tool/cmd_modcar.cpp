// modcar: builds the mod cars of a mod folder (or of every mod under a mods folder) against
// the disc's database as the game does, and prints each car's report with its figures and
// its donor's.

#include "tool/cmd_modcar.h"

#include "tool/command_table.h"
#include "tool/commands.h"
#include "tool/disc_access.h"
#include "tool/field_run.h"

#include "engine/vfs/mods.h"
#include "game/db/spec_db.h"
#include "game/program/program.h"
#include "game/mod_cars/mod_cars.h"
#include "game/sim/record/equipment.h"
#include "game/sim/gears.h"
#include "game/sim/record/spec.h"
#include "game/sim/stock.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelvtool {

using namespace kelv;

namespace {

// The path at which modcar_database's reader hands out the car list held in memory instead of
// asking the disc.
constexpr const char* kListPath = "mods/.cars";

// The car list's lines of one mod's "cars" folder: files ending in ".ini" exactly.
void list_cars(const std::string& folder, const std::string& mod, std::string& list) {
    // The size test leaves out a file named just ".ini". Each line is the mod, a tab and the path:
    // folder "mods/red" with a.ini in its cars folder gives "red", a tab, then
    // "mods/red/cars/a.ini".
    for (const std::string& name : torv::list_host_dir(folder + "/cars"))
        if (name.size() > 4 && name.ends_with(".ini")) list += mod + "\t" + folder + "/cars/" + name + "\n";
}

// One figures line; a car that cannot be built says so and fails nothing.
void figures(db::SpecDb& db, const sim::Program& program, const std::string& label, const std::string& note) {
    // The steps depend on each other: stock_car fills the equipment for the label, build_spec
    // turns that into a spec, and spec_figures derives the printed power, torque and tire values
    // from it. Weight and gear count are read straight from the spec.
    sim::Equipment equipment;
    if (!sim::stock_car(db, program, label, equipment)) {
        std::printf("  %-32s not built\n", label.c_str());
        return;
    }
    const auto spec = std::make_unique<sim::Spec>();
    sim::build_spec(db, program, equipment, 0, *spec);
    const sim::SpecFigures f = sim::spec_figures(*spec);
    std::printf("  %-32s %-28s %5d kg %6.1f PS @ %5d  %5.1f kgfm @ %5d  limit %5d  %d gears  tires %.3f / %.3f m\n",
                label.c_str(), note.c_str(), static_cast<int>(spec->i16(sim::spec_at::weight)), f.peak_power,
                f.peak_power_rpm, f.peak_torque, f.peak_torque_rpm, f.limit_rpm,
                static_cast<int>(spec->u8(sim::spec_at::gear_count)), f.tire_radius[0], f.tire_radius[1]);
}

} // namespace

// Opens the "american" database with the standard mod builders over a reader that answers
// kListPath with the given text and passes other paths to the disc. The list is moved into the
// reader, so it lives as long as the reader does.
db::SpecDb modcar_database(Disc& disc, std::string car_list) {
    auto read = [list = std::move(car_list), disc_files = disc_reader(disc)](
                    const std::string& path) -> std::optional<std::vector<std::uint8_t>> {
        if (path == kListPath) return std::vector<std::uint8_t>(list.begin(), list.end());
        return disc_files(path);
    };
    return open_disc_db(disc, sorted_lister(disc), "american", db::standard_mod_builders(), std::move(read));
}

int cmd_modcar(Disc& disc, const Args& args) {
    if (args.empty()) {
        return usage_error("modcar", args);
    }
    // A folder that cannot be listed holds no car files.
    std::string folder = args[0];
    while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
    // Trailing separators must already be gone, or the name would be empty: "mods/red/" has become
    // "mods/red" and gives "red". A folder without a separator is its own name.
    const std::size_t cut = folder.find_last_of("/\\");
    const std::string own_name = cut == std::string::npos ? folder : folder.substr(cut + 1);

    std::string list;
    // The folder is first taken as a single mod. Only if that finds no car file are its entries
    // tried as mods, so one .ini in its own cars folder keeps the subfolders from being read.
    list_cars(folder, own_name, list);
    if (list.empty())
        for (const std::string& name : torv::list_host_dir(folder)) list_cars(folder + "/" + name, name, list);

    // The list is moved away here and must not be read afterwards.
    db::SpecDb db = modcar_database(disc, std::move(list));

    const db::ModCars* cars = db.mod_cars();
    if (!cars || cars->statuses.empty()) std::printf("no car files under %s\n", folder.c_str());
    const sim::Program program = sim::ai::load_run_program(disc);
    std::size_t refused = 0;
    if (cars)
        for (const db::ModCarStatus& s : cars->statuses) {
            std::printf("%s (%s, %s)\n", s.label.c_str(), s.mod.c_str(), s.path.c_str());
            for (const std::string& w : s.warnings) std::printf("  warning: %s\n", w.c_str());
            // A refused car gets its reason in place of figures, and the loop goes on so that the
            // remaining cars are still reported.
            if (!s.error.empty()) {
                std::printf("  not loaded: %s\n", s.error.c_str());
                ++refused;
                continue;
            }
            std::printf("  donor %s\n", s.donor.c_str());
            figures(db, program, s.label, s.name);
            figures(db, program, s.donor, "(its donor)");
        }
    // Further arguments such as "disc:abc" print the figures of the car labelled abc for
    // comparison; those without the "disc:" prefix are passed over.
    for (std::size_t i = 1; i < args.size(); ++i)
        if (args[i].starts_with("disc:")) figures(db, program, args[i].substr(5), "");
    // Reading cars without a null test holds here, since refused only grows inside the branch
    // where cars is set. The failure comes last, after the full report has been printed.
    if (refused > 0)
        return fail(std::to_string(refused) + " of the " + std::to_string(cars->statuses.size()) +
                    " car files are not loaded (each says why above)");
    return 0;
}

} // namespace kelvtool
