/*
 * Fills a menu configuration from an opened disc, choosing a language that the disc's menu project
 * really has.
 */
#include "tool/menu_config.h"

#include "game/menu/project.h"
#include "tool/disc_access.h"

#include <algorithm>
#include <string>
#include <vector>

namespace kelvtool {

kelv::menu::RuntimeConfig catalogue_config(kelv::Disc& disc) {
    kelv::menu::RuntimeConfig config;
    config.list_folder = disc_lister(disc);
    // Holds the disc by reference and reads the image when called, not here.
    config.program_image = [&disc] { return disc.program_image(); };
    config.region = disc.disc_info.region;
    config.card_code = disc.disc_info.save_code;
    const std::string project = disc.disc_info.game == kelv::Game::forelap ? "forelap" : "boot";
    const std::vector<std::string> languages = kelv::menu::project_languages(config.list_folder, project);
    if (!languages.empty()) {
        // The disc's own country wins if the project lists it, else the first language listed.
        // With no languages, config.language keeps its default.
        const bool has_default =
            std::find(languages.begin(), languages.end(), disc.disc_info.country) != languages.end();
        config.language = has_default ? disc.disc_info.country : languages.front();
    }
    return config;
}

} // namespace kelvtool
