#pragma once

// The fixed menu step and the game screen's switches from the environment variable
// "KELV_MENU". Plain functions over values.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelv {

inline constexpr int kMaxMenuSteps = 4;

// The menu steps of 1/60 s that the accumulated wall time allows, at most kMaxMenuSteps.
// Their time leaves the accumulator; with more than 3 due the backlog is dropped.
int take_menu_steps(double& accumulator);

// "KELV_MENU": comma-separated key=value items. Items without "=", unknown keys and numbers
// that do not parse or overflow are ignored.
struct MenuSwitches {
    std::string project;
    std::string page;
    bool run = false;
    bool full = false;
    std::int32_t state = 0;
    std::optional<bool> boot;
    std::optional<bool> advertise;
    bool timing = false;
    std::string card;
    std::int64_t credits = -1; // -1: unset
    std::string photo;
    std::string car;
};

MenuSwitches read_menu_switches(std::string_view text);

namespace menu {
class GameState;
}
// The "card" and "credits" switches applied to a booted game: "saved" sets the saved-game
// flag and the name "Player", "none" clears the card-present flag; credits of 0 or more.
void apply_menu_switches(const MenuSwitches& switches, menu::GameState& game);

// The language a project's pages are read in: the disc's menu language when the project has
// a folder of that name, else its first language folder, else "US".
std::string project_language(const std::vector<std::string>& languages, const std::string& disc_language);

} // namespace kelv
