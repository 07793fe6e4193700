/*
 * Keeps the player's options as a typed map, turns them into the options text and back, and
 * prepares the natives and globals that a Runtime needs. The types matter: an option is an
 * integer, a float or a text, and the writer marks each so that the reader restores the same kind.
 * Defaults for the region come first, and text read afterwards is laid over them. The natives are
 * owned by the Runtime and found again through its weak pointer.
 */
#include "game/menu_game/game_state.h"

#include "engine/base/saturate.h"
#include "game/menu/runtime.h"
#include "game/menu_actors/object.h"
#include "game/script/vm.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace kelv::menu {

using script::Value;

GameState::GameState() = default;

// Clears the whole map, so anything read or set before is lost; call it before
// `options_from_text`. For "uk" the result is zone EU with MPH, BHP and FTLB, while "us" differs
// in zone US and power HP.
void GameState::option_defaults(const std::string& region) {
    options.clear();
    options["language"] = std::string("US");
    std::string zone = "JP";
    if (region == "us") zone = "US";
    else if (region == "uk") zone = "EU";
    else if (region == "kr") zone = "KR";
    options["game_zone"] = zone;
    options["unit_velocity"] = std::string(region == "us" || region == "uk" ? "MPH" : "KMPH");
    options["unit_power"] = std::string(region == "us" ? "HP" : region == "uk" ? "BHP" : "PS");
    options["unit_torque"] = std::string(region == "us" || region == "uk" ? "FTLB" : "KGFM");
    // Left out of the map, rather than stored empty, when no unit language is known.
    if (!unit_language.empty()) options["language_for_unit"] = unit_language;
}

namespace {

std::string float_text(float f) {
    char buffer[64];
    // Nine significant digits are enough to restore any float exactly: 0.1f is written as
    // 0.100000001.
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, f, std::chars_format::general, 9);
    std::string text(buffer, r.ptr);
    // 2.0f prints as "2", which the reader would store as an integer and so change the option's
    // type; it becomes "2.0". Infinity and NaN texts are left as they are.
    if (text.find_first_of(".e") == std::string::npos && text.find("inf") == std::string::npos &&
        text.find("nan") == std::string::npos)
        text += ".0";
    return text;
}

std::string_view trim(std::string_view s) {
    constexpr std::string_view kSpace = " \t\r\n";
    const auto b = s.find_first_not_of(kSpace);
    // Text of blanks only has to leave here, since `substr` throws when its start lies past the
    // end.
    if (b == std::string_view::npos) return {};
    return s.substr(b, s.find_last_not_of(kSpace) - b + 1);
}

// The leading decimal number of the text; 0 when there is none. "nan" and "inf" are no
// numbers here: a NaN option would not read back and would reach the race settings.
float leading_float(std::string_view s) {
    // `from_chars` takes a minus sign but no plus sign, so one plus is dropped first.
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    float value = 0;
    // The result is ignored on purpose: on failure, or for a number beyond the float range,
    // `value` keeps its 0. Trailing text is ignored too, so "1.5x" gives 1.5.
    std::from_chars(s.data(), s.data() + s.size(), value);
    return std::isfinite(value) ? value : 0.0f;
}

std::int32_t leading_int(std::string_view s) {
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    std::int64_t value = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), value);
    // A number too long even for 64 bits leaves `value` at 0, so the sign decides which limit is
    // returned. Smaller excesses are clamped below: "3000000000" gives 2147483647.
    if (r.ec == std::errc::result_out_of_range) return s[0] == '-' ? INT32_MIN : INT32_MAX;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

} // namespace

// The map is sorted by name, so equal options always give the same text.
std::string GameState::options_text() const {
    std::string out;
    for (const auto& [name, value] : options) {
        out += name;
        out += " = ";
        if (const auto* i = std::get_if<std::int32_t>(&value)) {
            out += std::to_string(*i);
        } else if (const auto* f = std::get_if<float>(&value)) {
            out += float_text(*f);
        } else {
            out += '"';
            for (const char c : std::get<std::string>(value)) {
                // The reader cuts the text at line feeds before it looks at quotes, so a line
                // break inside a value would split the option in two.
                if (c == '\r' || c == '\n') continue;
                if (c == '\\' || c == '"') out += '\\';
                out += c;
            }
            out += '"';
        }
        out += '\n';
    }
    return out;
}

// Options the text doesn't name keep their values, and of two lines with the same name the later
// one wins. A carriage return at a line's end is trimmed away with the blanks.
void GameState::options_from_text(std::string_view text) {
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        // Only the first "=" separates, so a value may contain more of them.
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view name = trim(line.substr(0, eq));
        const std::string_view value = trim(line.substr(eq + 1));
        if (name.empty() || value.empty()) continue;
        OptionValue parsed;
        if (value[0] == '"') {
            std::string t;
            for (std::size_t i = 1; i < value.size() && value[i] != '"'; ++i) {
                // Skips the backslash and takes the next character as it is, so an escaped quote
                // doesn't end the text. Without a closing quote the rest of the line is taken.
                if (value[i] == '\\' && i + 1 < value.size()) ++i;
                t += value[i];
            }
            parsed = std::move(t);
        } else if (value.find_first_of(".eE") != std::string_view::npos) {
            parsed = leading_float(value);
        } else {
            parsed = leading_int(value);
        }
        options.insert_or_assign(std::string(name), std::move(parsed));
    }
}

std::int32_t GameState::option_int(const std::string& name, std::int32_t fallback) const {
    const auto it = options.find(name);
    if (it == options.end()) return fallback;
    if (const auto* i = std::get_if<std::int32_t>(&it->second)) return *i;
    // A plain cast of a float outside the integer range is undefined, hence the saturating one.
    // Text options aren't parsed: a stored "5" gives the fallback.
    if (const auto* f = std::get_if<float>(&it->second)) return torv::saturate_cast<std::int32_t>(*f);
    return fallback;
}

std::string GameState::option_text(const std::string& name) const {
    const auto it = options.find(name);
    if (it == options.end()) return {};
    if (const auto* i = std::get_if<std::int32_t>(&it->second)) return std::to_string(*i);
    if (const auto* f = std::get_if<float>(&it->second)) {
        char buffer[64];
        // Six significant digits, meant for reading: 0.1f gives "0.1" here but 0.100000001 in
        // `options_text`.
        std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(*f));
        return buffer;
    }
    return std::get<std::string>(it->second);
}

void GameState::end_race_sequence() {
    // A nonzero day marks a waiting record. Resetting it after booking keeps a second call from
    // adding the same event again.
    if (pending_day) {
        calendar.push_back(pending_event);
        pending_day = 0;
        pending_event = {};
    }
    sequence_name.clear();
}

GameSettings settings_from(const OptionMap& options) {
    GameSettings s;
    const auto text = [&](const char* name) {
        const auto it = options.find(name);
        // An option that is missing or of another type gives an empty text; numbers aren't
        // converted.
        const auto* t = it == options.end() ? nullptr : std::get_if<std::string>(&it->second);
        return t ? *t : std::string();
    };
    s.game_zone = text("game_zone");
    s.unit_velocity = text("unit_velocity");
    s.unit_power = text("unit_power");
    s.unit_torque = text("unit_torque");
    if (const auto it = options.find("wide_mode"); it != options.end())
        if (const auto* i = std::get_if<std::int32_t>(&it->second)) s.wide_mode = *i;
    return s;
}

void Database::get(const RuntimeConfig& config) {
    if (loaded_ && language_ == config.language) return;
    // Set before the attempt, so a program that can't be read isn't tried again on every call,
    // only after a language change.
    loaded_ = true;
    language_ = config.language;
    // Dropped first, so a failed load leaves no tables rather than those of the former language.
    program_.reset();
    std::shared_ptr<const torv::CoreImage> image;
    try {
        image = config.image();
    } catch (const std::exception&) {
        image = nullptr; // an unreadable program gives no tables
    }
    if (image) program_ = sim::Program::from_core(std::move(image));
}

// The locked pointer is gone when this returns; the result stays valid because the Runtime itself
// keeps the natives alive.
GameNatives* natives_of(Runtime& runtime) { return runtime.game_natives.lock().get(); }

void install_game_natives(Runtime& runtime, const std::shared_ptr<script::Module>&) {
    // A second installation leaves the present natives, and the tables they have loaded, in place.
    if (!runtime.game_natives.expired()) return;
    auto natives = std::make_shared<GameNatives>();
    // The weak pointer is stored first because the next line moves the owning one into the
    // Runtime.
    runtime.game_natives = natives;
    runtime.keep_alive(std::move(natives));
}

void install_fallback_world(Runtime& runtime) {
    script::Vm& vm = *runtime.vm;
    std::shared_ptr<script::Module> menu;
    // An existing "menu" module is reused, so classes already defined in it stay; a new one is
    // made only when the root has none.
    if (const auto found = vm.root->find("menu"))
        if (auto* m = script::heap_as<script::Module>(found->value)) menu = m->shared();
    if (!menu) {
        menu = std::make_shared<script::Module>("menu", vm.root);
        vm.root->define("menu", menu->as_value());
        try {
            // A script error here is swallowed and the module stays defined, so the loop below can
            // still use whatever classes it holds.
            vm.require("menu", menu);
        } catch (const script::ScriptError&) {
        }
    }
    static constexpr std::pair<const char*, const char*> kWorld[] = {
        {"sound", "MSound"}, {"game", "MGame"}, {"network", "MNetwork"}, {"shell", "MShell"}};
    for (const auto& [name, cls] : kWorld) {
        // A global that already holds a menu object is kept; one holding anything else is
        // replaced.
        if (const auto v = vm.root->find(name); v && object_of(v->value)) continue;
        // Each global has its own try block, so one class that is missing or fails to construct
        // doesn't stop the others.
        try {
            const Value maker = vm.attribute(menu->as_value(), cls);
            if (!maker.heap || !maker.heap->callable()) continue;
            const Value made = vm.call(maker);
            vm.root->define(name, made);
        } catch (const script::ScriptError&) {
        }
    }
}

// Replaces the sequence the request came with by the state's next one, and leaves its other fields
// alone.
void complete_race_request(Runtime& runtime, RaceRequest& request) { request.sequence = runtime.state->next_sequence; }

} // namespace kelv::menu
