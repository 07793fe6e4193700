// The results movies played by the race screen's own hosts: a race screen (a two-car race of
// "a" against "b" on "c1" over a session, the menus a recording fake) on a windowless App over a
// small disc made once by xorriso, the input's movie served under the results path (byte 0
// bit 0: the licence results of a licence sequence; bit 1: the loader's other path). The
// results open (the loaders read the movie), then the player runs its frames with keys and
// steps from the operations, each host call answered by results_call or license_results_call
// over the race's board. Bytes 1-2: the length n of the operations; then the movie file.

#include "game/race/flow/race_results.h"
#include "game/race/screen/race_run.h"
#include "game/race/screen/race_session.h"
#include "fuzz/support/race_disc_files.h"
#include "fuzz/support/served_disc.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/race_menus_fake.h"
#include "tests/support/spec_files.h"
#include "tests/support/spec_fixtures.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace {

// The race disc with the course list the race screen's picker needs.
std::vector<kelv::test::GameFile> disc_files() {
    std::vector<kelv::test::GameFile> files = kelv::fuzz::session_race_files();
    std::erase_if(files, [](const kelv::test::GameFile& f) { return f.path == "specdb/DB/COURSE.idi"; });
    const kelv::test::DbBytes courses = kelv::test::label_list({{"c1", 2}}, 2);
    files.push_back({"specdb/DB/COURSE.idi", std::string(courses.begin(), courses.end())});
    return files;
}

kelv::fuzz::ServedApp& served() {
    static auto* s = new kelv::fuzz::ServedApp("race_results_host", kelv::test::race_program(), disc_files());
    return *s;
}

struct Ops {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
    std::uint8_t byte() { return at < bytes.size() ? bytes[at++] : 0; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kelv::fuzz::ServedApp& s = served();
    if (size < 3) return 0;
    const bool licence = (data[0] & 1) != 0;
    const bool other = (data[0] & 2) != 0;
    const std::size_t n = std::min<std::size_t>(data[1] | data[2] << 8, size - 3);
    Ops ops{std::span(data + 3, n)};
    const std::string movie(reinterpret_cast<const char*>(data) + 3 + n, size - 3 - n);
    const char* path = licence ? (other ? kelv::race::kLicenseResultsPages : kelv::race::kLicenseResultsMovie)
                               : (other ? kelv::race::kResultsMovieFallback : kelv::race::kResultsMovie);
    s.served->serve({{path, movie}});

    kelv::RaceStart start;
    start.course = "c1";
    start.car = "a";
    start.cars = 2;
    start.menus = std::make_shared<kelv::test::RecordingRaceMenus>();
    start.sequence = licence ? "license" : "single_race";
    kelv::RaceScreen screen(s.app, &start);
    kelv::Setup setup;
    setup.course = "c1";
    setup.car = "a";
    setup.cars = 2;
    setup.opponents = {"b"};
    setup.laps = 1;
    setup.sequence = start.sequence;
    kelv::WorldHooks hooks;
    hooks.tables = &kelv::test::fake_spec();
    screen.take_race(std::make_unique<kelv::Race>(s.app, setup, s.app.db()->cars(), hooks));
    auto* race = const_cast<kelv::Race*>(screen.race());
    race->frames.emplace_back();
    for (std::size_t car = 0; car < race->flow.cars.size(); ++car) {
        auto& r = race->flow.cars[car];
        r.finished = (ops.byte() & 1) != 0;
        r.finish_ticks = ops.byte() * 3000;
        r.best_lap_ms = ops.byte() * 1000;
    }
    screen.open_results(s.app);
    if (!screen.results_view.results_player()) return 0;
    screen.results_view.results_player()->restart();
    for (int frame = 0; frame < 4; ++frame) {
        screen.results_view.results_player()->key(ops.byte());
        screen.results_view.results_player()->advance(static_cast<float>(ops.byte() % 5) / 30);
    }
    return 0;
}
