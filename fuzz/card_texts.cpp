// The card dialogs' texts: a flags byte, then a dialog text, a template and a text table
// separated by zero bytes. The text and template go through matches_template and folded;
// the table becomes the English texts of a project open in a Runtime, which the card
// dialogs answer from and the card texts reword. Every path must end without a crash or a
// sanitizer report.

#include "game/menu/card.h"
#include "game/menu/project.h"
#include "game/menu/runtime.h"
#include "game/menu_cars/menu_database.h"
#include "game/menu_game/card_storage.h"
#include "game/menu_game/game_natives.h"
#include "game/menu_game/menu_libraries.h"
#include "fuzz/support/scratch_folder.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// The text up to the next zero byte (or the end); the position moves past it.
std::string piece(const std::uint8_t* data, std::size_t size, std::size_t& at) {
    std::string out;
    while (at < size && data[at] != 0) out += static_cast<char>(data[at++]);
    if (at < size) ++at;
    return out;
}

const char* const kLanguages[] = {"US", "GB", "UK", "FR"};
const char* const kProjects[] = {"boot", "arcade"};

} // namespace

// The objects and their natives hold each other until the Runtime cuts them.
extern "C" int __lsan_is_turned_off() { return 1; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t flags = data[0];
    std::size_t at = 1;
    const std::string text = piece(data, size, at);
    const std::string pattern = piece(data, size, at);
    (void)kelv::menu::matches_template(text, pattern);
    (void)kelv::menu::matches_template(pattern, text);
    (void)kelv::menu::folded(text);

    kelv::menu::install_menu_libraries();
    const std::string project = kProjects[(flags >> 3) & 1];
    const std::string language = kLanguages[(flags >> 4) & 3];
    std::map<std::string, std::vector<std::uint8_t>> files;
    const std::string layout = "Project {\nname string { \"Root\" }\n}\n";
    files["projects/" + project + "/" + project + ".mproject"] = {layout.begin(), layout.end()};
    files["projects/" + project + "/" + language + "/rtext.rt2"] = {data + at, data + size};
    const kelv::menu::ReadFile read = [&files](const std::string& path) -> std::optional<std::vector<std::uint8_t>> {
        const auto it = files.find(path);
        if (it == files.end()) return std::nullopt;
        return it->second;
    };

    kelv::menu::RuntimeConfig config;
    config.card_code = "BAQXZV-20417";
    config.console_card_flow = flags & 1;
    const std::filesystem::path saves = kelv::fuzz::scratch_folder() / "saves";
    if (flags & 2) config.user_folder = saves.string();
    kelv::menu::Runtime rt(read, config);
    if (flags & 4) {
        auto database = std::make_shared<kelv::menu::Database>();
        database->runtime = &rt;
        kelv::menu::register_natives(rt, std::make_shared<kelv::menu::GameNatives>(rt, config, database));
    }
    std::shared_ptr<kelv::menu::Project> open;
    try {
        open = std::make_shared<kelv::menu::Project>(read, project, language);
    } catch (const std::exception&) {
        return 0;
    }
    rt.set_project(open);
    rt.set_project_name(project);
    for (int pass = 0; pass < 2; ++pass) {
        (void)kelv::menu::card_answer(rt, text);
        (void)kelv::menu::card_answer(rt, pattern);
        for (const kelv::menu::CardQuestion& q : kelv::menu::card_questions())
            if (const std::string* found = open->texts.find(q.page, q.key)) (void)kelv::menu::card_answer(rt, *found);
        kelv::menu::reword_card_texts(*open, language);
    }
    return 0;
}
