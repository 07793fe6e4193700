/*
 * Turns the script text and the code file's bytes into plain values. Every item is applied in
 * order to a settings object that starts with its defaults, so a later item with the same key wins
 * and an unknown key changes nothing.
 */
#include "game/online/online_script_text.h"

#include "engine/base/text.h"
#include "game/net/lobby.h"
#include "game/net/version.h"

#include <algorithm>

namespace kelv {

namespace {

// Zero, negative numbers and text without a number all give 1; with a limit of 99, "150" gives 99.
int bounded(std::string_view value, int most) {
    const int v = torv::leading_int(value);
    return v < 2 ? 1 : std::min(v, most);
}

} // namespace

OnlineScriptSettings::OnlineScriptSettings() { car.label = "nsx_r_02"; }

// Only a missing text stands for "host"; an empty one is read as it is and leaves host false.
OnlineScriptSettings parse_online_script(std::optional<std::string_view> text) {
    OnlineScriptSettings s;
    for (const std::string_view item : torv::split(text.value_or("host"), ',')) {
        const std::size_t eq = item.find('=');
        // Without '=' the substr takes the whole item, so a bare "mt" is a key with an empty
        // value. Switches are off only for exactly "0", so "mt" alone selects manual gears, while
        // "host" ignores its value and "host=0" still hosts.
        const std::string_view key = torv::trim(item.substr(0, eq));
        const std::string value(eq == std::string_view::npos ? std::string_view() : torv::trim(item.substr(eq + 1)));
        if (key == "host") s.host = true;
        else if (key == "join") s.join = value;
        else if (key == "server") s.server = value;
        else if (key == "codefile") s.code_file = value;
        else if (key == "name") s.name = value;
        else if (key == "port") s.port = torv::leading_int(value);
        else if (key == "players") s.players = bounded(value, static_cast<int>(net::kLobbyPlayers));
        else if (key == "races") s.races = torv::leading_int(value);
        else if (key == "course") s.course = value;
        else if (key == "laps") s.rules.laps = bounded(value, 99);
        else if (key == "wear") s.rules.tire_damage = value != "0" ? 1 : 0;
        else if (key == "boost") s.rules.boost = torv::leading_int(value);
        else if (key == "car") s.car.label = value;
        else if (key == "paint") s.car.paint = static_cast<std::uint8_t>(std::clamp(torv::leading_int(value), 0, 255));
        else if (key == "tire") s.car.tires = std::clamp(torv::leading_int(value), -1, net::kMaxTires);
        else if (key == "asm") s.car.asm_on = value != "0";
        else if (key == "tcs") s.car.tcs_on = value != "0";
        else if (key == "mt") s.car.automatic = value == "0";
    }
    // Done after the loop so that the default name passes through the same rule as a given one.
    s.name = net::online_name(s.name);
    return s;
}

// The length is tested on the raw bytes, before trimming; nothing tells the caller to read the
// file again later.
std::optional<std::string> code_in_file(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kCodeFileMin) return std::nullopt;
    const std::string text(bytes.begin(), bytes.end());
    return std::string(torv::trim(text));
}

} // namespace kelv
