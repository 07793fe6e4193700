/*
 * Assembles a small disc in memory and starts a SaveEditor on it. A test first fills the public
 * fields of CareerDisc. Then open() writes the tables, scripts, layouts and texts from those
 * fields and starts the editor on them with a given game state, such as the one from new_game().
 * Changes to the fields after write() reach the files only when it runs again. Once the editor has
 * started, define() puts native functions into the module tree of its script machine.
 */
#pragma once

// A full-edition disc for the save editor: the main script that installs the game natives,
// the career project "vxmode", a "RACE" table of 124-byte rows (medal times, course codes),
// the courses "course_a" and "course_b", and the career's text tables. Career functions are
// natives put into the career modules after a start; the readers are then run again.

#include "game/menu/object.h"
#include "game/menu_cars/menu_database.h"
#include "game/menu_editor/save_editor.h"
#include "game/menu_game/game_natives.h"
#include "game/script/module.h"
#include "game/script/vm.h"
#include "game/session/game_state.h"
#include "tests/support/adch_assembler.h"
#include "tests/support/memory_files.h"
#include "tests/support/menu_runtime_kit.h"
#include "tests/support/spec_files.h"
#include "tests/support/text_table_builder.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kelv::test {

// In milliseconds this is 99 h 59 min 59.999 s.
inline constexpr std::uint32_t kNoTime = 359'999'999;
// The last medal byte sits at offset 123, so 124 is the smallest row that holds all three times.
inline constexpr std::size_t kRaceRow = 124;

// Minutes and seconds take one byte each at `minutes`, and the remaining milliseconds take two at
// `ms`, low byte first. A time of 65,432 gives 1, 5 and 432, stored as 0xB0, 0x01. The minutes
// must fit one byte, so kNoTime can't be stored this way.
inline void put_medal(DbBytes& row, std::size_t minutes, std::size_t ms, std::uint32_t time) {
    row[minutes] = static_cast<std::uint8_t>(time / 60'000);
    row[minutes + 1] = static_cast<std::uint8_t>(time / 1'000 % 60);
    row[ms] = static_cast<std::uint8_t>(time % 1'000);
    row[ms + 1] = static_cast<std::uint8_t>(time % 1'000 >> 8);
}

// A "RACE" row with medal times (gold, silver, bronze in ms) and a course code in bytes 0 to 7.
inline DbBytes race_row(std::uint32_t gold, std::uint32_t silver, std::uint32_t bronze, std::int64_t course = -1,
                        std::size_t size = kRaceRow) {
    DbBytes row(size, 0);
    // The cast to unsigned makes the default -1 come out as eight 0xFF bytes. A row must have at
    // least 8 bytes.
    for (int b = 0; b < 8; ++b) row[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(course) >> (8 * b));
    // A shorter row keeps only its course code, which lets a test build a table whose rows have no
    // room for medal times.
    if (size >= kRaceRow) {
        put_medal(row, 118, 26, gold);
        put_medal(row, 120, 28, silver);
        put_medal(row, 122, 30, bronze);
    }
    return row;
}

// The kind fills the upper 32 bits and the id the lower ones, so "course_a" is kind plus 1.
inline std::int64_t course_code(std::uint32_t id) { return (menu::kKindCourse << 32) + id; }

// Walks a path such as "VXmodeProject::TuningApplyRoot" from the root and makes a module wherever
// the look-up yields none. An empty path gives the root itself.
inline std::shared_ptr<script::Module> module_at(script::Vm& vm, const std::string& path) {
    std::shared_ptr<script::Module> m = vm.root;
    for (std::size_t start = 0; start < path.size();) {
        // For the last part find() returns npos, which is cut to the path's length; `start` then
        // lands past the end and the loop stops.
        const std::size_t end = std::min(path.find("::", start), path.size());
        const std::string part = path.substr(start, end - start);
        start = end + 2;
        const auto found = m->find(part);
        auto* existing = found ? script::heap_as<script::Module>(found->value) : nullptr;
        m = existing ? existing->shared() : vm.make_module(m, part);
    }
    return m;
}

inline void define(script::Vm& vm, const std::string& path, const std::string& name, script::NativeFunction f) {
    module_at(vm, path)->define(name, vm.native(path + "::" + name, std::move(f)));
}

struct CareerDisc {
    MemoryFiles files;
    // The map is sorted by label, and write() numbers the rows from 100 in that order, so adding a
    // label can shift the ids of those after it.
    std::map<std::string, DbBytes> races;
    std::vector<TextPage> texts;
    std::string folder = "specdb/DB/";
    std::string project = "vxmode";
    std::string root = "VXmodeProject";
    std::string career_script = "SET_STATE 0\n";

    // Prefix and four-digit number form the label, so "ab" and 7 give "ab0007". A label that is
    // already there gets the new row.
    void add_tests(const std::string& prefix, std::initializer_list<int> numbers, DbBytes row) {
        char code[32];
        for (const int n : numbers) {
            std::snprintf(code, sizeof code, "%s%04d", prefix.c_str(), n);
            races[code] = row;
        }
    }

    void write() {
        std::vector<std::pair<std::string, std::uint32_t>> labels;
        std::vector<DbRow> rows;
        std::uint32_t id = 100;
        // The table has a single row size, taken from the last row, so all rows in `races` need
        // the same length. With no races it stays at kRaceRow.
        std::size_t size = kRaceRow;
        for (const auto& [label, row] : races) {
            labels.emplace_back(label, id);
            rows.push_back({id++, row});
            size = row.size();
        }
        files.add(folder + "GENERIC_CAR.idi", label_list({}));
        files.add(folder + "RACE.idi", label_list(labels));
        files.add(folder + "RACE.dbt", plain_table(static_cast<std::uint32_t>(size), rows));
        files.add(folder + "COURSE.idi", label_list({{"course_a", 1}, {"course_b", 2}}));
        files.add("projects/VX4Application.adc",
                  assemble_adch("MODULE_DEFINE menu x\nSTRING_CONST \"menu\"\nREQUIRE\nSET_STATE 0\n"));
        add_project(project, root, career_script);
        add_project("cursor", "CursorRoot", "SET_STATE 0\n");
        if (!texts.empty()) files.add("rtext/US.rt2", text_table(texts));
    }

    void add_project(const std::string& name, const std::string& root_name, const std::string& listing = {}) {
        files.add("projects/" + name + "/" + name + ".mproject", layout_root(root_name, {}).text());
        const std::string module = "projects/" + name + "/" + name;
        // Without a listing the project has a layout but no script module.
        if (!listing.empty()) files.add(module + ".adc", assemble_adch(listing, module));
    }

    // The disc's lister; no options folder (the editor has none).
    menu::RuntimeConfig config() const {
        menu::RuntimeConfig c;
        c.list_folder = files.lister();
        return c;
    }

    std::unique_ptr<menu::SaveEditor> open(const menu::GameState& game) {
        write();
        auto editor = std::make_unique<menu::SaveEditor>(files.reader(), config());
        editor->start(game);
        return editor;
    }
};

// `zone` replaces only the "game_zone" option and must be set after the defaults; the other
// options stay those of "us".
inline menu::GameState new_game(const std::string& zone = "us") {
    menu::GameState game;
    game.new_game();
    game.option_defaults("us");
    game.options.insert_or_assign("game_zone", zone);
    return game;
}

inline script::Value S(const std::string& text) { return script::Value::string(text); }
inline script::Value I(std::int32_t value) { return script::Value::of_int(value); }

} // namespace kelv::test
