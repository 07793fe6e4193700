#pragma once

// The quick race screen's fixtures: a career disc with two cars, a sample catalogue of five events
// in three lists, a windowless App over it, and a private runtime with the Arcade project's names
// that counts the script calls, with a race factory that keeps every start.

#include "game/menu/object.h"
#include "game/menu/runtime.h"
#include "game/race/flow/race_start.h"
#include "game/race_setup/quick_race_screen.h"
#include "game/session/game_state.h"
#include "tests/game/screens/car_catalogs.h"
#include "tests/support/arcade_scripts.h"
#include "tests/support/game_disc.h"
#include "tests/support/screen_harness.h"
#include "tests/support/temp_dir.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelv::test {

namespace fs = std::filesystem;

inline std::vector<CareerCar> cars() { return {{"car_a", "Alpha", 7, 100, {}}, {"car_b", "Beta", 7, 200, {}}}; }

struct Discs {
    test::TempDir dir;
    fs::path career;
    fs::path languages;
    fs::path us_language;

    Discs() {
        std::vector<test::GameFile> files = CareerCars(cars()).files();
        files.push_back({"crs/course_a", "a"});
        career = test::make_game_iso(dir / "career.iso", test::full_disc(files));
        std::vector<test::GameFile> more = files;
        more.push_back({"projects/boot/FR/x", "x"});
        more.push_back({"projects/boot/JP/x", "x"});
        languages = test::make_game_iso(dir / "languages.iso", test::full_disc(more));
        more.push_back({"projects/boot/US/x", "x"});
        us_language = test::make_game_iso(dir / "us.iso", test::full_disc(more));
    }
};

inline Discs& discs() {
    static Discs* const kept = new Discs;
    return *kept;
}

inline QuickEvent event(const std::string& key, const std::string& race, const std::string& course, std::int32_t kind) {
    QuickEvent e;
    e.key = key;
    e.race = race;
    e.title = key;
    e.course = course;
    e.course_name = course;
    e.kind = kind;
    return e;
}

// Two career events, a licence test and two single races, in three lists.
inline void sample_catalog(QuickRaceScreen& s, App&) {
    s.events = {event("r_cup1", "r_cup1", "course_a", 0), event("r_cup2", "r_cup2", "course_b", 0),
                event("license:l_b01", "l_b01", "course_a", 1), event("arcade:course_a", "", "course_a", 3),
                event("arcade:course_b", "", "course_b", 3)};
    s.categories = {
        {"Cup", "Pistaro mode", {0, 1}}, {"B License", "License tests", {2}}, {"Single Race", "Arcade", {3, 4, 1}}};
    s.field_sizes = {{"course_a", 4}, {"course_b", 10}, {"one", 1}};
}

struct Quick {
    ScreenHarness h;
    explicit Quick(const std::string& config = {}, const fs::path& disc = discs().career)
        : h({disc.string()}, [config](const fs::path& data) {
              if (!config.empty()) std::ofstream(data / "config.ini") << config;
          }) {}
    std::unique_ptr<QuickRaceScreen> screen(const QuickRaceScreen::CatalogReader& reader = sample_catalog) {
        return std::make_unique<QuickRaceScreen>(h.app(), reader);
    }
};

inline std::vector<std::int32_t> kinds(const QuickRaceScreen& s) {
    std::vector<std::int32_t> out;
    for (const auto& p : s.pages) out.push_back(p.kind);
    return out;
}

// A private runtime over the Arcade project's names as assembled scripts give them
// (tests/support/arcade_scripts.h), answering from `scripts` as they are when it is made;
// each runtime counts the calls of its scripts.
struct ArcadeWorld {
    test::ArcadeScripts scripts;
    bool boot_throws = false;
    std::string options;
    int made = 0;
    test::ArcadeRuntimes runtimes;

    std::unique_ptr<menu::Runtime> make() {
        if (boot_throws) throw std::runtime_error("no boot");
        ++made;
        std::unique_ptr<menu::Runtime> rt = runtimes.make(scripts);
        if (!options.empty()) rt->state().options_from_text(options);
        return rt;
    }
};

inline std::string listed(const std::vector<PickedCar>& cars) {
    std::string out;
    for (const PickedCar& c : cars) out += c.car + ":" + std::to_string(c.paint) + " ";
    return out;
}

struct NoRace final : Screen {
    void update(App&, double) override {}
    void render(App&, torv::Ui&) override {}
};

// What the race screen was handed.
struct Handed {
    std::vector<RaceStart> starts;
    std::vector<std::int32_t> automatic_gear;
    std::vector<std::int32_t> difficulty;
    bool throws = false;
};

struct Started {
    Quick r;
    ArcadeWorld world;
    Handed handed;
    std::unique_ptr<QuickRaceScreen> s;

    Started() {
        s = r.screen();
        s->menus_maker = [this](App&) { return world.make(); };
        s->race_factory = [this](App&, const RaceStart& start) -> ScreenPtr {
            if (handed.throws) throw std::runtime_error("no course file");
            handed.starts.push_back(start);
            handed.automatic_gear.push_back(start.menus ? start.menus->state().option_int("automatic_gear", -1) : -9);
            handed.difficulty.push_back(start.menus ? start.menus->state().option_int("difficulty", -1) : -9);
            return std::make_unique<NoRace>();
        };
    }
    void choose(std::int32_t index) { s->event_index = index; }
    const RaceStart& last() const { return handed.starts.back(); }
};

} // namespace kelv::test
