// The race world built from the disc with its course scene, end to end: a windowless App over
// a small disc made once by xorriso (the cars "a" and "b" with stock parts, the drivers' file
// "crs/c1.ad"), the input's course file served as "crs/c1". Byte 0: the cars (1 + bits 0-1 % 3),
// bit 2 skips the settle, bit 3 drops the drivers' file, with bit 4 the rest patches the disc's
// own course file (four bytes a patch: offset and byte) in place of being the file; byte 1 % 32:
// the steps. The world
// either throws a runtime error or is built with a simulation and a scene, steps with full
// throttle, restarts, and gives the scene's draw options along the lap.

#include "engine/base/log.h"
#include "game/race/sources/world_sources.h"
#include "game/race/world/race_world.h"
#include "fuzz/support/race_disc_files.h"
#include "fuzz/support/served_disc.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/race_world_disc.h"
#include "tests/support/spec_fixtures.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using kelv::test::GameFile;

struct World {
    std::vector<GameFile> files = kelv::fuzz::session_race_files();
    kelv::fuzz::ServedApp served{"race_world_course", kelv::test::race_program(), files};
    std::string course = kelv::fuzz::file_of(files, "crs/c1");
};

World& world() {
    static World* w = new World();
    return *w;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    World& w = world();
    kelv::fuzz::ServedApp& s = w.served;
    if (size < 2) return 0;
    const std::string course = (data[0] & 0x10) != 0 ? kelv::fuzz::patched(w.course, data + 2, size - 2)
                                                    : std::string(reinterpret_cast<const char*>(data) + 2, size - 2);
    if (data[0] & 8) s.served->serve({{"crs/c1", course}}, {"crs/c1.ad"});
    else s.served->serve({{"crs/c1", course}});
    kelv::WorldSetup setup;
    setup.course = "c1";
    const std::size_t cars = 1 + (data[0] & 3) % 3;
    for (std::size_t i = 0; i < cars; ++i) {
        kelv::WorldEntry entry;
        entry.car = i % 2 ? "b" : "a";
        setup.entries.push_back(entry);
    }
    setup.skip_settle = (data[0] & 4) != 0;
    kelv::WorldHooks hooks;
    hooks.tables = &kelv::test::fake_spec();
    std::unique_ptr<kelv::RaceWorld> world;
    try {
        world = std::make_unique<kelv::RaceWorld>(kelv::world_sources(s.app), setup, hooks);
    } catch (const std::runtime_error&) {
        return 0;
    }
    if (!world->simulation || !world->scene || world->simulation->cars().size() != cars) std::abort();
    std::vector<kelv::race::CarInput> inputs(cars);
    for (auto& input : inputs) input.throttle = 1;
    const int steps = data[1] % 32;
    for (int i = 0; i < steps; ++i) world->step(inputs, false, false, 0);
    world->restart();
    world->step(inputs, false, false, 0);
    for (const float distance : {0.0f, 50.0f, world->lap_length(), -1.0f, NAN})
        (void)kelv::draw_options(*world->scene, distance, true);
    return 0;
}
