/*
 * Runs the simulation commands that print car figures, course roads and a simulated drive.
 * sim_main finds the command in kSimCommands, checks its word count and lets run_on_disc call the
 * handler with the disc. The car and drive handlers each open the spec database and the program,
 * then build stock equipment and from it a spec; the road and drive handlers share open_road.
 * Results go to standard output as text.
 */
#include "tool/command_table.h"
#include "tool/commands.h"

#include "engine/base/volume.h"
#include "game/course/course_file.h"
#include "game/course/runway_vxrw.h"
#include "game/db/spec_db.h"
#include "game/program/program.h"
#include "game/sim/session.h"
#include "game/sim/record/spec.h"
#include "game/sim/stock.h"
#include "tool/disc_access.h"
#include "tool/field_run.h"
#include "tool/number_words.h"
#include "tool/sim_reports.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace kelvtool {

using namespace kelv;
namespace {

// Start and length of the slice of the equipment bytes that cmd_car prints; the equipment must
// hold at least 0x110 + 104 = 376 bytes.
constexpr std::size_t kSettingsAt = 0x110;
constexpr std::size_t kSettingsBytes = 104;
constexpr std::size_t kSpecDumpBytes = 528;

sim::Program open_program(Disc& disc) {
    sim::Program program = sim::ai::load_run_program(disc);
    // The note is printed only when the program is neither of the two kinds tested here.
    if (!program.full_game && !program.forelap) std::printf("program: %s\n", program.note.c_str());
    return program;
}

std::unique_ptr<sim::Spec> built_spec(db::SpecDb& db, const sim::Program& program, const sim::Equipment& equipment) {
    auto spec = std::make_unique<sim::Spec>();
    sim::build_spec(db, program, equipment, 0, *spec);
    return spec;
}

// Keeps the equipment next to the spec built from it, so cmd_car can dump both after the figure
// line without building them again.
struct BuiltCar {
    sim::Equipment equipment;
    std::unique_ptr<sim::Spec> spec;
};

// The figure line of a car, with its stock equipment and spec; nothing, after the "no parts"
// line, for a label without stock parts.
std::optional<BuiltCar> print_figures(db::SpecDb& db, const sim::Program& program, const std::string& label) {
    BuiltCar car;
    // stock_car fills car.equipment, which built_spec reads below, so this call has to come first.
    if (!sim::stock_car(db, program, label, car.equipment)) {
        std::printf("%-34s no parts\n", label.c_str());
        return std::nullopt;
    }
    car.spec = built_spec(db, program, car.equipment);
    print_spec_figures(label, *car.spec);
    return car;
}

// Returns nothing when the file is absent or does not look like a course. An exception from
// parsing is not caught here; cmd_road's listing catches it for each course.
std::optional<course::Runway> open_road(Disc& disc, const std::string& course) {
    const std::optional<std::vector<std::uint8_t>> bytes = disc_reader(disc)("crs/" + course);
    if (!bytes || !course::CourseFile::looks_like_course(*bytes)) return std::nullopt;
    const course::CourseFile file = course::CourseFile::parse(*bytes);
    return course::course_road(file, *bytes);
}

void print_bytes(std::span<const std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) std::printf(" %02x", b);
}

int cmd_car(Disc& disc, const Args& args) {
    db::SpecDb db = sim::ai::open_specdb(disc);
    const sim::Program program = open_program(disc);
    if (args.empty()) {
        // The result is ignored on purpose of the listing: a car without stock parts gets its "no
        // parts" line and the loop goes on.
        for (const db::CarEntry& car : db.cars()) print_figures(db, program, car.label);
        return 0;
    }
    const std::optional<BuiltCar> car = print_figures(db, program, args[0]);
    if (!car) return no_car(args[0]);
    const sim::Equipment& equipment = car->equipment;
    const sim::Spec* spec = car->spec.get();
    std::printf("settings (equipment +0x110 ..):\n ");
    print_bytes(std::span(equipment.bytes).subspan(kSettingsAt, kSettingsBytes));
    std::printf("\nspec:\n");
    // Limited to the bytes the spec has, so a shorter spec is dumped whole. The full 528 bytes
    // make 33 rows, the last at offset 200 in hexadecimal.
    const std::span<const std::uint8_t> dumped = std::span(spec->bytes).first(std::min(kSpecDumpBytes, spec->bytes.size()));
    for (std::size_t row = 0; row < dumped.size(); row += 16) {
        std::printf("  %03zx ", row);
        // The last row takes only what is left when the length is no multiple of 16.
        print_bytes(dumped.subspan(row, std::min<std::size_t>(16, dumped.size() - row)));
        std::printf("\n");
    }
    return 0;
}

int cmd_road(Disc& disc, const Args& args) {
    if (args.empty()) {
        // A disc without a volume gives an empty list, so the command prints nothing and still
        // succeeds.
        const std::vector<std::string> names = disc.volume ? disc.volume->list_dir("crs/") : std::vector<std::string>{};
        for (const std::string& name : names) {
            // Names with a dot and folder names, which end in a slash, are not tried as courses.
            if (name.find('.') != std::string::npos || name.ends_with('/')) continue;
            // Caught inside the loop, so a course that fails to parse gets its message as a row
            // and the remaining courses are still listed.
            try {
                if (const std::optional<course::Runway> road = open_road(disc, name)) road_report(name, *road, false);
            } catch (const std::exception& e) {
                std::fflush(stdout);
                std::printf("%-22s %s\n", name.c_str(), e.what());
            }
        }
        return 0;
    }
    const std::optional<course::Runway> road = open_road(disc, args[0]);
    if (!road) return fail("no road in crs/" + args[0]);
    road_report(args[0], *road, true);
    return 0;
}

int cmd_drive(Disc& disc, const Args& args) {
    // Both words are present because the command table asks for at least two.
    const std::string& label = args[0];
    const std::string& course = args[1];
    // Read before the database and program are opened, so a malformed word throws WordError
    // without that work being done first.
    const double seconds = number_word(args, 2, "seconds", kDriveSeconds);
    db::SpecDb db = sim::ai::open_specdb(disc);
    const sim::Program program = open_program(disc);
    std::optional<course::Runway> road = open_road(disc, course);
    if (!road) return fail("no road in crs/" + course);
    sim::Entry entry;
    if (!sim::stock_car(db, program, label, entry.equipment)) return no_car(label);
    DriveMode mode = DriveMode::plain;
    if (args.size() > 3 && args[3] == "careful") mode = DriveMode::careful;
    if (args.size() > 3 && args[3] == "straight") mode = DriveMode::straight;

    // The road is moved out here, so `road` must not be used afterwards; the lines below go
    // through session.road instead.
    auto runway = std::make_shared<const course::Runway>(std::move(*road));
    // The session gets a span of exactly one entry, whose equipment stock_car has filled above.
    sim::Session session(db, program, runway, {&entry, 1}, sim::course_row(db, course), nullptr);
    for (const std::string& note : session.notes) std::printf("note: %s\n", note.c_str());
    print_figures(db, program, label);
    const bool loose = session.course_kind == 2 || session.course_kind == 3;
    std::printf("%s course, lap %.1f m\n", loose ? "loose" : "paved", session.road->lap_length());
    std::printf("%7s %9s %8s %9s %9s %7s %6s %4s %8s\n", "time", "x", "y", "z", "along", "km/h", "rpm", "gear",
                "driven m");
    drive_table(session, drive_steps(seconds), mode);
    // Any fifth word turns on the detail, whatever it says. As words go by position, the seconds
    // and the mode must then be given too.
    if (args.size() > 4) print_car_detail(session.sim_cars[0]);
    return 0;
}

struct SimCommand {
    const char* name;
    // Counts the words after the disc. Handlers index args up to this number without checking, so
    // it must rise with the words they require.
    std::size_t min_args;
    int (*handler)(Disc&, const Args&);
};

constexpr SimCommand kSimCommands[] = {
    {"car", 0, cmd_car},
    {"road", 0, cmd_road},
    {"drive", 2, cmd_drive},
};

} // namespace

int sim_main(int argc, char** argv) {
    // Also keeps argc - 3 from being negative, which the conversion to size_t below would turn
    // into a huge count.
    if (argc < 3) return -1;
    for (const SimCommand& command : kSimCommands) {
        if (std::strcmp(argv[1], command.name) != 0) continue;
        // "drive" with only a car label has argc 4, and 4 - 3 = 1 is below 2, so it returns -1
        // just as an unknown command does.
        if (static_cast<std::size_t>(argc - 3) < command.min_args) return -1;
        return run_on_disc(command.name, argv[2], command.handler, Args(argv + 3, argv + argc));
    }
    return -1;
}

} // namespace kelvtool
