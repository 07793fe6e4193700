/*
 * Turns an ordinary race disc into a Forelap one. The files of race_disc_files are kept except its
 * database, which is replaced by tables built in a FileTree, and the program is made from the
 * fixture bytes with the caller's changes on top. The program file and the routines come from the
 * same sim::Program, so they match each other.
 */
#include "tests/support/forelap_race_disc.h"

#include "tests/support/forelap_steps.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/recorded_race_disc.h"
#include "tests/support/spec_files.h"

namespace kelv::test {
namespace {

// The Forelap edition's table number of its race list.
constexpr std::uint32_t kForelapRaceTable = 31;

std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

} // namespace

ForelapRaceDisc forelap_race_disc(const RaceDiscSpec& spec, const std::vector<std::pair<std::string, std::uint32_t>>& races,
                                  const ForelapRaceExtras& extras) {
    std::vector<GameFile> files;
    for (GameFile& file : race_disc_files(spec))
        if (!file.path.starts_with("specdb/")) files.push_back(std::move(file));
    FileTree tree;
    std::vector<SampleCar> cars;
    std::uint32_t id = 1;
    for (const RaceCar& car : spec.cars) {
        // Ids count from 1 in the order of spec.cars: the second car gets 2 and 100 + 2 = 102.
        cars.push_back({car.label, id, car.name, car.model + "_01", 100 + id, car.paints});
        ++id;
    }
    add_forelap_car_tables(tree, kForelapRaceDbFolder, cars);
    tree.add(std::string(kForelapRaceDbFolder) + "COURSE.idi", label_list({{spec.course, 1}}, kCourseTable));
    tree.add(std::string(kForelapRaceDbFolder) + "RACE.idi", label_list(races, kForelapRaceTable));
    for (const auto& [name, bytes] : extras.tables) tree.add(std::string(kForelapRaceDbFolder) + name, bytes);
    for (const auto& [path, bytes] : tree.files()) files.push_back({path, text_of(bytes)});

    std::map<std::uint32_t, std::uint8_t> program_bytes = forelap_fixture_program_bytes();
    // Assignment overwrites the fixture's bytes, and it must come before forelap_program reads
    // them.
    for (const auto& [at, value] : extras.program) program_bytes[at] = value;
    const sim::Program program = forelap_program(program_bytes);
    ForelapRaceDisc out{forelap_disc(files), {}};
    out.disc.program =
        program_file(program.image->load, std::string(program.image->memory.begin(), program.image->memory.end()));
    const auto routines = program.forelap_routines();
    // Copied into the result, since program ends with this function.
    out.routines.assign(routines.begin(), routines.end());
    return out;
}

} // namespace kelv::test
