// The race setup's outside inputs, chosen by the first byte: 0 a scripted race text, 1 a grid
// file, 2 a saved replay file (decoded and taken into a setup). Every clamp of the text holds;
// a grid never gives more cars or records than it may hold; a replay is taken whole, with no
// name that reaches outside its folder, or refused with the setup unchanged.

#include "engine/base/error.h"
#include "game/race/flow/race_setup.h"
#include "game/race/flow/replay_file.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

namespace {

// First byte modulo 3 picks the road, so 4 goes to grid_file, and the bytes after it are that
// road's whole input. Each road applies them to a Setup of its own and tests the result with
// check, which aborts on a broken rule.
void check(bool ok) {
    if (!ok) std::abort();
}

void race_text(std::span<const std::uint8_t> bytes) {
    kelv::Setup setup;
    kelv::apply_race_text(setup, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    check(setup.configured);
    check(setup.cars >= 1 && setup.cars <= 16);
    check(setup.laps >= 0 && setup.laps <= 99);
    check(setup.paint >= 0 && setup.skip >= 0 && setup.replay >= 0 && setup.limit >= 0 && setup.auto_after >= 0);
    check(setup.penalty >= 0 && setup.penalty <= 2);
    check(setup.countdown >= 0 && setup.countdown <= 60);
    check(setup.start_type >= kelv::race::StartType::kOnTheMove && setup.start_type <= kelv::race::StartType::kAtOnce);
    check(setup.replay == 0 || setup.autodrive);
    check(setup.opponents.size() <= bytes.size());
    // Picture settings are read through their own function, not from setup, so both variants are
    // checked here.
    for (bool replay : {false, true}) {
        const kelv::race::PictureSettings& p = kelv::picture_settings(replay);
        for (std::int32_t v : {p.brightness, p.contrast, p.saturation, p.white_step}) check(v >= -5 && v <= 5);
    }
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // Holds one way only: a text may contain the words without the function reporting two players.
    if (kelv::race_text_asks_two_players(text)) check(text.find("players=2") != std::string_view::npos);
}

void grid_file(std::span<const std::uint8_t> bytes) {
    const kelv::GridFile grid = kelv::read_grid_file(bytes);
    check(grid.cars >= 1 && grid.cars <= kelv::kMaxGridCars);
    check(grid.records.size() <= static_cast<std::size_t>(grid.cars));
    // Four bytes plus the records must fit in the input. The max lets a shorter input pass, but
    // only with no records.
    check(4 + grid.records.size() * kelv::kGridRecordBytes <= std::max<std::size_t>(bytes.size(), 4));
    kelv::Setup setup;
    // Ids divisible by 3 get no name: 6 gives an empty string, 7 gives "car". Both outcomes are
    // thus reached.
    kelv::apply_grid_file(setup, grid, [](std::uint32_t id) { return id % 3 ? std::string("car") : std::string(); });
    check(setup.cars == grid.cars);
    check(setup.paints.size() == grid.records.size() && setup.grid_places.size() == grid.records.size());
    check(setup.opponents.size() == setup.opponent_equipment.size());
    // At most one record goes to the player's own equipment and the others to opponents, so none
    // is lost or counted twice.
    check(setup.opponents.size() + (setup.equipment ? 1 : 0) == grid.records.size());
}

void saved_replay(std::span<const std::uint8_t> bytes) {
    kelv::race::ReplayFile replay;
    try {
        replay = kelv::race::ReplayFile::decode(bytes);
    } catch (const torv::FormatError&) {
        return;
    }
    kelv::Setup setup;
    setup.course = "kept";
    try {
        kelv::apply_saved_replay(setup, replay);
    } catch (const torv::FormatError&) {
        // Only course was set above. The 3 laps and the standing start are Setup's defaults, so
        // changing those defaults means changing this line.
        check(setup.course == "kept" && setup.laps == 3 && setup.start_type == kelv::race::StartType::kStanding);
        return;
    }
    check(!kelv::names_a_path(setup.course) && !kelv::names_a_path(setup.car));
    for (const std::string& car : setup.opponents) check(!kelv::names_a_path(car));
    check(setup.laps >= 1);
    check(setup.cars == static_cast<std::int32_t>(replay.entries.size()));
    // The player's car is one of the entries: three entries give two opponents but three paints.
    check(setup.opponents.size() + 1 == replay.entries.size() && setup.paints.size() == replay.entries.size());
    for (std::int32_t paint : setup.paints) check(paint >= 0);
    check(setup.start_type == kelv::race::StartType::kAtOnce && setup.sequence.empty() && setup.replay == 0 && setup.skip == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Without this, data[0] would be read from nothing and size - 1 would wrap around.
    if (size == 0) return 0;
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    switch (data[0] % 3) {
    case 0: race_text(rest); break;
    case 1: grid_file(rest); break;
    default: saved_replay(rest); break;
    }
    return 0;
}
