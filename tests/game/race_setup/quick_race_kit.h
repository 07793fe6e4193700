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

// A private runtime with the Arcade project's names as a disc would give them, answering from the
// fields below and counting the calls by name.
struct ArcadeWorld {
    test::RuntimeKit kit;
    std::map<std::string, int> calls;
    script::Value max_cars = script::Value::of_int(6);
    script::Value model_type = script::Value::of_int(0);
    std::map<std::string, std::string> surfaces;
    bool tire_normal = true;
    bool race_code_throws = false;
    bool has_race_code = true;
    std::vector<PickedCar> draw;
    std::optional<std::int32_t> drawn_count;
    bool draw_throws = false;
    bool boot_throws = false;
    std::string options;
    std::vector<std::string> shifted;
    std::set<std::int32_t> short_entries;
    int made = 0;

    ArcadeWorld() {
        kit.add_main("SET_STATE 0\n");
        kit.add_project("arcade", test::layout_root("ArcadeTop", {}));
    }

    std::unique_ptr<menu::Runtime> make() {
        if (boot_throws) throw std::runtime_error("no boot");
        ++made;
        std::unique_ptr<menu::Runtime> rt = kit.runtime();
        rt->boot();
        if (!options.empty()) rt->state().options_from_text(options);
        script::Vm& vm = rt->vm();
        vm.require("menu");
        const script::Value real = vm.call(vm.lookup("MGame"));
        menu::Runtime* runtime = rt.get();
        const auto counted = [this](const std::string& name, auto answer) {
            return [this, name, answer](script::Vm& v, const script::Value& self, std::span<const script::Value> a) {
                ++calls[name];
                return answer(v, self, a);
            };
        };
        const auto text = [](std::span<const script::Value> a, std::size_t i) {
            return i < a.size() && a[i].kind != script::Kind::nil ? a[i].to_string() : std::string();
        };
        test::define(vm, "menu::MCourseData", "GetMaxCarNum",
                     counted("GetMaxCarNum", [this](script::Vm&, const script::Value&, std::span<const script::Value>) {
                         return max_cars;
                     }));
        test::define(
            vm, "menu::MCourseData", "GetType",
            counted("GetType", [this, text](script::Vm&, const script::Value&, std::span<const script::Value> a) {
                const auto found = surfaces.find(text(a, 0));
                return script::Value::string(found != surfaces.end() ? found->second : "tarmac");
            }));
        test::define(vm, "menu::MCarData", "GetOpenModelType",
                     counted("GetOpenModelType", [this](script::Vm&, const script::Value&,
                                                        std::span<const script::Value>) { return model_type; }));
        test::define(vm, "menu::MCarData", "IsTireNormal",
                     counted("IsTireNormal", [this](script::Vm&, const script::Value&, std::span<const script::Value>) {
                         return script::Value::of_int(tire_normal ? 1 : 0);
                     }));
        test::define(
            vm, "menu::MCarData", "ShiftCarCode",
            counted("ShiftCarCode", [this, text](script::Vm&, const script::Value&, std::span<const script::Value> a) {
                shifted.push_back(text(a, 0) + "@" + text(a, 1));
                return script::Value::string(text(a, 0) + "_s");
            }));
        test::define(vm, "menu::MCarData", "GetRaceCode",
                     counted("GetRaceCode", [this](script::Vm&, const script::Value&, std::span<const script::Value>) {
                         if (race_code_throws) throw std::runtime_error("bad race table");
                         return has_race_code ? script::Value::string("r_arcade") : script::Value();
                     }));
        test::module_at(vm, "ArcadeProject::CourseRoot")->define("current_crs", script::Value::string(""));
        test::module_at(vm, "ArcadeProject::CarRoot")->define("current_car", script::Value::string(""));
        test::module_at(vm, "ArcadeProject::CarRoot")->define("current_col", script::Value::of_int(-1));
        test::module_at(vm, "ArcadeProject::GameRoot")->define("current_game", script::Value::string(""));
        test::define(vm, "ArcadeProject::GameRoot", "set_enemy_cars",
                     counted("set_enemy_cars",
                             [this, runtime](script::Vm&, const script::Value&, std::span<const script::Value>) {
                                 if (draw_throws) throw std::runtime_error("no draw table");
                                 menu::RaceRequest& r = runtime->state().race_request;
                                 r.set_entry(0, r.car_code, r.car_color, "");
                                 for (std::size_t i = 0; i < draw.size(); ++i)
                                     r.set_entry(static_cast<std::int32_t>(i + 1), draw[i].car, draw[i].paint, "");
                                 r.overwrite_enemy_num = drawn_count.value_or(static_cast<std::int32_t>(draw.size()));
                                 return script::Value();
                             }));
        auto game = std::make_shared<menu::Object>("Game");
        for (const std::string name : {"getEntryCarCode", "setEntryCarCode"})
            game->method(name, counted(name, [this, real, name](script::Vm& v, const script::Value&,
                                                                std::span<const script::Value> a) {
                             if (name == "getEntryCarCode" && !a.empty() && a[0].kind == script::Kind::integer &&
                                 short_entries.contains(a[0].integer))
                                 return script::Value::array({script::Value::string("lone")});
                             return v.call(v.attribute(real, name), a);
                         }));
        vm.root->define("game", game->as_value());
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
