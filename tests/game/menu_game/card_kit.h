#pragma once

// A Runtime with the game natives over the synthetic car database and a temporary saves
// folder, for the card natives' tests: the full edition by default, or the Forelap edition
// on a European product code; the console's card flow, no saves folder and no saving on
// request.

#include "game/menu/runtime.h"
#include "game/menu_game/game_natives.h"
#include "game/menu_game/native_helpers.h"
#include "game/save/edition_codes.h"
#include "game/save/game_save.h"
#include "game/save/save_library.h"
#include "game/script/vm.h"
#include "tests/game/menu_game/car_db_fixture.h"
#include "tests/support/menu_runtime_kit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace kelv::test {

inline const std::string kCode = "BAQXZV-20417";
// A product of the shorter edition's European release, noted as the disc's.
inline const std::string kForelapCode = "BESCES-50417";

struct CardKit {
    using GameState = menu::GameState;
    using Result = save::Result;
    using Value = script::Value;

    RuntimeKit kit;
    std::unique_ptr<Runtime> rt;
    std::shared_ptr<menu::GameNatives> natives;
    std::string saves;
    std::string code = kCode;

    explicit CardKit(bool fixed = false, bool with_saves = true, bool no_saving = false, bool forelap = false) {
        for (const auto& [path, bytes] : CarDb{}.files()) kit.files.add(path, bytes);
        if (forelap) {
            kit.files.add("config/config-forelap.adc", std::string("x"));
            code = kForelapCode;
            save::note_disc_edition(true, code);
        }
        menu::RuntimeConfig c = kit.config();
        c.card_code = code;
        c.console_card_flow = fixed;
        c.no_saving = no_saving;
        if (!with_saves) c.user_folder.clear();
        saves = c.user_folder;
        rt = kit.runtime(c);
        menu::install_fallback_world(*rt);
        natives = menu::natives_of(*rt);
        give_tables(*rt);
    }

    GameState& state() { return rt->state(); }
    save::SaveLibrary library() { return save::SaveLibrary(saves, code); }
    std::string path(const std::string& name) const { return (std::filesystem::path(saves) / name).string(); }
    // The payload file of the card folder.
    std::string payload(const std::string& card) const {
        const std::string name = save::SaveLibrary(saves, code).name();
        return (std::filesystem::path(card) / name / name).string();
    }
    // A save written into the card folder by another owner than the natives.
    void save_into(const std::string& card) {
        GameState s;
        save::GameSave g(card, natives->codes(), {}, code);
        ASSERT_EQ(g.save_new(s, "Other"), Result::OK);
    }

    // The natives save the game, then another owner rewrites that card: the natives' next save
    // over it is refused.
    void save_then_rewrite_by_another_owner() {
        ASSERT_EQ(natives->write_game("Game Data"), Result::OK);
        save::GameSave other(path("memorycard"), natives->codes(), {}, code);
        GameState s;
        ASSERT_EQ(other.load(s), Result::OK);
        ASSERT_EQ(other.save(s), Result::OK);
        ASSERT_EQ(other.save(s), Result::OK);
    }

    Value manager(std::vector<Value> args) { return natives->make_card_manager(args); }
    Value member(const Value& object, const std::string& name) { return rt->vm().attribute(object, name); }
    Value call(const Value& object, const std::string& name, std::vector<Value> args = {}) {
        return rt->vm().call(member(object, name), args);
    }
    Value file(const Value& m) { return call(m, "getFile"); }
};

} // namespace kelv::test
