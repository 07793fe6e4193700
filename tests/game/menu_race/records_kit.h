#pragma once

// A menu Runtime whose game object carries the record objects, over the synthetic database
// of tests/support/records_disc.h. The records' clock stands at 2005-04-01.

#include "game/menu/runtime.h"
#include "game/menu/script_args.h"
#include "game/menu_game/game_natives.h"
#include "game/menu_game/native_helpers.h"
#include "game/script/vm.h"
#include "game/session/game_state.h"
#include "tests/support/menu_runtime_kit.h"
#include "tests/support/records_disc.h"
#include "tests/support/spec_files.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace kelv::test {

// Has to run before the runtime is built, as the constructor does, so that the files are there
// when it starts.
inline void add_record_database(RuntimeKit& kit) {
    const FileTree tree = record_database();
    for (const auto& [path, bytes] : tree.files()) kit.files.add(path, bytes);
}

struct RecordsKit {
    // Members are destroyed in reverse order, so the game value and the natives go before the
    // runtime, and the kit it was built from goes last.
    RuntimeKit kit;
    std::unique_ptr<menu::Runtime> rt;
    std::shared_ptr<menu::GameNatives> natives;
    script::Value game;

    // With false the database files are left out, which lets tests see how labels behave when none
    // has a code.
    explicit RecordsKit(bool database = true) {
        if (database) add_record_database(kit);
        rt = kit.runtime();
        // The natives and the game object are fetched from the runtime only after the world has
        // been installed in it.
        menu::install_fallback_world(*rt);
        natives = menu::natives_of(*rt);
        // A fixed clock makes the dates in new entries predictable: they read 2005/4/1.
        natives->today = [] { return menu::CalendarDate{2005, 4, 1}; };
        game = rt->vm().lookup("game");
    }

    menu::GameState& state() { return rt->state(); }
    script::Value get(const script::Value& object, const std::string& name) { return rt->vm().attribute(object, name); }
    script::Value member(const std::string& name) { return get(game, name); }
    script::Value call(const script::Value& object, const std::string& name, std::vector<script::Value> args = {}) {
        return rt->vm().call(get(object, name), args);
    }
    // Takes the name of a member of the game object instead of a value, so call("course_record",
    // "create", ...) needs no lookup first.
    script::Value call(const std::string& object, const std::string& name, std::vector<script::Value> args = {}) {
        return call(member(object), name, std::move(args));
    }
    void put(const script::Value& object, const std::string& name, const script::Value& value) {
        // Goes through the object's heap, so the value must be an object, not nil or a number.
        object.heap->member(rt->vm(), object, name)->set(rt->vm(), value);
    }
    // The race record unit word of a race label.
    std::uint32_t& word(const std::string& label) {
        // The database is requested before the label is looked up. The result is a reference into
        // the state, so a test can set the word as well as read it.
        natives->database->get(natives->config);
        const std::int32_t unit = natives->database->race_unit(label);
        // A label without a unit is negative and would become a huge index when cast, so it ends
        // the test with the label in the message.
        if (unit < 0) throw std::runtime_error("no race " + label);
        return state().license_words[static_cast<std::size_t>(unit)];
    }
    std::int64_t code(std::int64_t kind, const std::string& label) {
        natives->database->get(natives->config);
        return natives->database->code(kind, label);
    }
};

inline script::Value S(const std::string& text) { return script::Value::string(text); }
inline script::Value I(std::int32_t value) { return script::Value::of_int(value); }
inline script::Value F(float value) { return menu::args::of_float(value); }
// "nil", "i:<n>", "f:<x>", "s:<text>", arrays as "[a, b]", objects by their description.
inline std::string shown(const script::Value& value) {
    using script::Kind;
    // The prefix keeps kinds apart that would otherwise look alike: nil, the integer 0 and an
    // empty text give "nil", "i:0" and "s:".
    switch (value.kind) {
    case Kind::nil: return "nil";
    case Kind::integer: return "i:" + std::to_string(value.integer);
    case Kind::floating: return "f:" + value.to_string();
    case Kind::text: return "s:" + value.as_string();
    case Kind::array: {
        std::string out = "[";
        // Once out is longer than the opening bracket an item has been written, so a comma is due.
        // Nested arrays recurse.
        for (const script::Value& item : *value.items()) out += (out.size() > 1 ? ", " : "") + shown(item);
        return out + "]";
    }
    default: return value.to_string();
    }
}

} // namespace kelv::test
