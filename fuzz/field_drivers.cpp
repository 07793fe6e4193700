// The drivers' file of a course, end to end: a headless field run (run_field, which opens the
// field with Field::open) of one to three stock cars on the ring "ring" of a small field disc
// made once by xorriso, the drivers' file "crs/ring.ad" served from the input. Byte 0: the cars
// (bits 0-1), the laps (bits 2-3), the computer's pace bytes from byte 1 (bit 4), and with bit 7
// the drivers' file goes and the input serves as the course file "crs/ring" itself (whose
// drivers are then read from the course); with bit 5 the rest patches the disc's own file (four
// bytes a patch: offset and byte) in place of being the file. The run lasts byte 1 % 40 + 1 steps. A run either
// throws one of its runtime errors or gives one result a car, each within its laps and steps.

#include "engine/base/log.h"
#include "tool/field_run.h"
#include "fuzz/support/served_disc.h"
#include "tests/support/field_disc.h"
#include "tests/support/spec_fixtures.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

kelv::test::FieldDiscSpec spec() {
    kelv::test::FieldDiscSpec s;
    s.cars = {"car_a", "car_b", "car_c"};
    return s;
}

struct World {
    std::vector<kelv::test::GameFile> files;
    kelv::fuzz::ServedDisc served;
    std::string course = kelv::fuzz::file_of(files, "crs/ring");
    std::string drivers = kelv::fuzz::file_of(files, "crs/ring.ad");
    explicit World(std::vector<kelv::test::GameFile> f)
        : files(std::move(f)), served("field_drivers", kelv::test::field_program_file(spec()), files) {}
};

World& world() {
    static World* w = [] {
        kelv::sim::ai::set_run_tables(&kelv::test::fake_spec());
        return new World(kelv::test::field_disc_files(spec()));
    }();
    return *w;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    World& w = world();
    if (size < 2) return 0;
    const bool as_course = (data[0] & 0x80) != 0;
    const std::string file = (data[0] & 0x20) != 0
                                 ? kelv::fuzz::patched(as_course ? w.course : w.drivers, data + 2, size - 2)
                                 : std::string(reinterpret_cast<const char*>(data) + 2, size - 2);
    if (as_course) w.served.served->serve({{"crs/ring", file}}, {"crs/ring.ad"});
    else w.served.served->serve({{"crs/ring.ad", file}});
    const std::vector<std::string> all = {"car_a", "car_b", "car_c"};
    const std::vector<std::string> labels(all.begin(), all.begin() + 1 + (data[0] & 3) % 3);
    const int laps = (data[0] >> 2) & 3;
    kelv::sim::ai::Pace pace;
    if (data[0] & 0x10) std::memset(pace.line_pace.data(), data[1], pace.line_pace.size());
    const int steps = data[1] % 40 + 1;
    std::size_t seen = 0;
    try {
        const kelv::sim::ai::FieldRun run = kelv::sim::ai::run_field(
            *w.served.disc, "ring", labels, laps, pace, steps / 60.0,
            [&](const kelv::sim::Session&, const kelv::sim::ai::Field&) { ++seen; });
        if (run.cars.size() != labels.size() || seen > static_cast<std::size_t>(steps) + 1) std::abort();
        for (const auto& car : run.cars)
            if (car.lap_times.size() > static_cast<std::size_t>(laps) + 1 || !(car.top_speed >= 0)) std::abort();
    } catch (const std::runtime_error&) {
    }
    return 0;
}
