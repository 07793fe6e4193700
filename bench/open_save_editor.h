/*
 * Builds an editor in one call and reports through a bool whether it is ready to be measured. The
 * app starts with the object, `open` saves a game to a card folder and lets the screen load it,
 * and the screen asks for its engine through a callback that keeps a plain pointer to the fake.
 * Only then can the fake be filled and the wanted tab looked for.
 */
#pragma once

// A save editor screen with a new saved game open over a fake engine (filled by `fill`), turned
// to the tab of a given title.

#include "bench/headless_app.h"
#include "bench/private_folder.h"
#include "game/save/game_save.h"
#include "game/screens/save_editor/save_editor_screen.h"
#include "tests/support/game_saves.h"

#include <memory>
#include <string>

namespace kelv::bench {

template <class Fake, void (*fill)(Fake&)>
struct OpenEditor {
    // Declared first and so destroyed last: the screen refers to this app and has to be gone
    // before the app shuts down.
    HeadlessApp headless;
    std::unique_ptr<kelv::test::SaveDb> db = kelv::test::save_db(4, 2);
    std::unique_ptr<kelv::SaveEditorScreen> screen;
    Fake* engine = nullptr;

    bool open(const std::string& tab) {
        if (!headless.up) return false;
        const std::string code = "BASLUS-20001";
        const std::string card = (private_folder() / "memorycard").string();
        kelv::save::GameSave save(card, db->codes, {}, code);
        kelv::menu::GameState game;
        if (save.save_new(game, "Driver") != kelv::save::Result::OK) return false;
        kelv::SaveEditorSetup setup;
        setup.forelap = false;
        setup.product_code = code;
        setup.codes = db->codes;
        // The screen owns the fake; `engine` only points at it and is of use no longer than the
        // screen lives.
        setup.make_engine = [this](bool, kelv::menu::ReadFile, kelv::menu::RuntimeConfig) {
            auto fake = std::make_unique<Fake>();
            engine = fake.get();
            return fake;
        };
        screen = std::make_unique<kelv::SaveEditorScreen>(headless.app, std::move(setup));
        screen->open_card(card);
        if (!screen->document || !engine) return false;
        fill(*engine);
        // At most eight turns are made, so an unknown title ends in false instead of turning for
        // ever.
        for (int i = 0; i < 8 && screen->pages.back().title != tab; ++i) screen->turn(+1);
        screen->rebuild();
        return screen->pages.back().title == tab;
    }
};

} // namespace kelv::bench
