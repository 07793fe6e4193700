/*
 * Turns the comma-separated switch text into a struct of values, copies two of them into a menu
 * game state, and converts wall time into whole menu steps. The functions share no state; what
 * carries over between calls is the caller's accumulator.
 */
#include "game/menu_pages/menu_switches.h"

#include "game/session/game_state.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace kelv {

void apply_menu_switches(const MenuSwitches& switches, menu::GameState& game) {
    if (switches.card == "saved") {
        game.saved_game = true;
        game.username = "Player";
    } else if (switches.card == "none") {
        game.card_present = false;
    }
    if (switches.credits >= 0) game.money = switches.credits;
}

int take_menu_steps(double& accumulator) {
    const double due = std::floor(accumulator * 60.0);
    // The cap is tested on the double, so a huge backlog is not cast to int. An accumulator of
    // 0.04 gives 2.4, so 2 steps, and about 0.0067 s stays for the next call.
    const int steps = due >= kMaxMenuSteps ? kMaxMenuSteps : static_cast<int>(std::max(due, 0.0));
    if (due > 3.0)
        accumulator = 0.0;
    else
        accumulator -= steps / 60.0;
    return steps;
}

namespace {

template <typename T>
void read_number(std::string_view value, T& out) {
    T parsed{};
    // The number is parsed into a local and must use up the whole value: "12x" leaves out as it
    // was.
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), parsed);
    if (error == std::errc{} && end == value.data() + value.size())
        out = parsed;
}

} // namespace

MenuSwitches read_menu_switches(std::string_view text) {
    MenuSwitches out;
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        // Without the npos test, npos + 1 would wrap to 0 and the last item would be read forever.
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
        const std::size_t equals = item.find('=');
        if (equals == std::string_view::npos)
            continue;
        const std::string_view key = item.substr(0, equals);
        const std::string_view value = item.substr(equals + 1);
        // Anything but "0" counts as true, an empty value too. When a key comes twice, the later
        // item wins.
        const bool truth = value != "0";
        if (key == "project")
            out.project = value;
        else if (key == "page")
            out.page = value;
        else if (key == "run")
            out.run = truth;
        else if (key == "full")
            out.full = truth;
        else if (key == "state")
            read_number(value, out.state);
        else if (key == "boot")
            out.boot = truth;
        else if (key == "advertise")
            out.advertise = truth;
        else if (key == "timing")
            out.timing = truth;
        else if (key == "card")
            out.card = value;
        else if (key == "credits")
            read_number(value, out.credits);
        else if (key == "photo")
            out.photo = value;
        else if (key == "car")
            out.car = value;
    }
    return out;
}

std::string project_language(const std::vector<std::string>& languages, const std::string& disc_language) {
    if (std::find(languages.begin(), languages.end(), disc_language) != languages.end())
        return disc_language;
    return languages.empty() ? std::string("US") : languages.front();
}

} // namespace kelv
