#pragma once

// A menu Runtime with its natives installed over the race data database of
// tests/support/race_data_db.h, and the script calls the race native tests make (the value
// makers S, I, F and `shown` of records_kit.h).

#include "game/menu/object.h"
#include "game/menu/runtime.h"
#include "game/menu/script_args.h"
#include "game/menu_cars/car_object.h"
#include "game/menu_cars/menu_database.h"
#include "game/menu_cars/services_registry.h"
#include "game/script/vm.h"
#include "game/session/game_state.h"
#include "game/session/quick_work.h"
#include "tests/game/menu_race/records_kit.h"
#include "tests/support/menu_runtime_kit.h"
#include "tests/support/race_data_db.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace kelv::test {

struct RaceKit {
    // `db_folder` off: the disc has no "specdb/DB/" of its own, only the database's folder.
    explicit RaceKit(bool db_folder = true) : kit(db_folder) {}

    RuntimeKit kit;
    RaceDataDb db;
    std::unique_ptr<menu::Runtime> rt;

    // The database's files go onto the disc, then the Runtime starts; `natives` off leaves
    // the Runtime without its natives.
    void start(bool natives = true) { start(kit.config(), natives); }
    void start(menu::RuntimeConfig config, bool natives = true) {
        const FileTree tree = db.files();
        for (const auto& [path, bytes] : tree.files()) kit.files.add(path, bytes);
        rt = kit.runtime(std::move(config));
        if (natives) rt->vm().require("menu");
    }

    script::Vm& vm() { return rt->vm(); }
    menu::GameState& state() { return rt->state(); }
    menu::QuickWork& work() { return *menu::quick_work(state()); }
    menu::Database& database() {
        const auto services = menu::services_of(*rt);
        if (!services) throw std::runtime_error("no services");
        services->database->get(services->config);
        return *services->database;
    }

    // A new object of a native class (installed into the root module).
    script::Value make(const std::string& cls, std::vector<script::Value> args = {}) {
        return vm().call(vm().lookup(cls), args);
    }
    script::Value get(const script::Value& object, const std::string& name) { return vm().attribute(object, name); }
    script::Value call(const script::Value& object, const std::string& name, std::vector<script::Value> args = {}) {
        return vm().call(get(object, name), args);
    }
    void put(const script::Value& object, const std::string& name, const script::Value& value) {
        object.heap->member(vm(), object, name)->set(vm(), value);
    }
};

} // namespace kelv::test
