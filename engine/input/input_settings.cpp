// The input manager's settings: the player sections, [input] and, through the force
// feedback configuration, [ffb]. Files written before the "controller" key existed are read
// through their "preset" and "device" keys and the shared [race] "buttons" key.

#include "engine/input/input_manager.h"

#include "engine/base/text.h"
#include "engine/input/binding_text.h"


namespace torv {

namespace bt = binding_text;

namespace {

float read_number(const IniDocument& ini, const std::string& section, std::string_view key, float fallback,
                  float low, float high) {
    return bt::settings_number_or(ini.get(section, key), fallback, low, high);
}

} // namespace

// Players count from 0 in code and from 1 in the file: player 0 with an empty suffix gives
// "player1".
std::string InputManager::section_name(int player, std::string_view suffix) {
    std::string name = "player";
    name += std::to_string(player + 1);
    name += suffix;
    return name;
}

// Raw input is the default: only the value "xinput", in any letter case, turns it off, and a
// missing key leaves it on.
bool InputManager::xbox_rawinput(const IniDocument& ini) {
    const std::optional<std::string> value = ini.get("input", "xbox_driver");
    return !(value && bt::equals_lowered(*value, "xinput"));
}

// A section with a "controller" key is read in the present format. Without that key, the
// controller, wheel and race layout are derived from the older keys.
void InputManager::load(const IniDocument& ini) {
    feedback_.config = ForceFeedbackConfig::load(ini);
    for (int i = 0; i < 2; ++i) {
        Player& p = players_[static_cast<std::size_t>(i)];
        const std::string s = section_name(i, "");
        const std::string preset = to_lower(ini.get(s, "preset").value_or("racing"));
        const std::string device = ini.get(s, "device").value_or("auto");
        const std::optional<std::string> controller = ini.get(s, "controller");

        // The bindings are replaced as a whole, so nothing from an earlier load survives in a
        // section that no longer mentions it.
        p.bindings = PlayerBindings{};
        p.bindings.second_player = i == 1;
        bool old = false;
        if (controller) p.bindings.load(ini, s);
        else old = p.bindings.load_old(ini, s);

        p.actions.load(ini, s);
        // The chord progress belongs to the action bindings just replaced and must not count
        // towards the new ones.
        for (auto& states : p.chord_states) states.clear();
        p.chord_inputs.clear();

        if (const std::optional<std::string> race = ini.get(s, "race")) {
            // Any name other than "vx3" falls back to "modern".
            p.bindings.race_layout = to_lower(*race) == "vx3" ? "vx3" : "modern";
        } else {
            const std::string r = to_lower(ini.get("race", "buttons").value_or("auto"));
            // With "buttons" missing or "auto", the preset decides: "classic" gives "vx3", and
            // every other preset gives "modern".
            if (r == "auto") p.bindings.race_layout = preset == "classic" ? "vx3" : "modern";
            else p.bindings.race_layout = r == "vx3" ? "vx3" : "modern";
        }

        if (controller) p.controller = *controller;
        else p.controller = preset == "keyboard" && !old ? std::string(kKeyboardOnly) : device;
        if (p.controller.empty()) p.controller = "auto";

        if (controller) p.wheel_device = ini.get(s, "wheel_device").value_or("");
        else p.wheel_device = preset == "wheel" && device != "auto" ? device : std::string();

        if (const std::optional<std::string> keyboard = ini.get(s, "keyboard")) {
            p.keyboard = *keyboard == "1" || bt::equals_lowered(*keyboard, "on");
        }
        // Phone vibration is a single setting, stored in the first player's section.
        if (i == 0) {
            const std::optional<std::string> phone = ini.get(s, "phone_vibration");
            const bool on = phone && bt::equals_lowered(*phone, "on");
            // Switching off goes through the setter so that a vibration already running is
            // stopped, not just disabled.
            if (!on) set_phone_vibration(false);
            phone_vibration_ = on;
        }
        if (const std::optional<std::string> rumble = ini.get(s, "rumble")) p.rumble_mode = to_lower(*rumble);
        else p.rumble_mode = "auto";
        p.steering_curve = read_number(ini, s, "steering_curve", 1.0f, 0.1f, 2.5f);
        p.wheel_steering_curve = read_number(ini, s, "wheel_steering_curve", 1.0f, 0.1f, 2.5f);
        p.steering_deadzone = read_number(ini, s, "steering_deadzone", 0.08f, 0.0f, 0.3f);
        p.wheel_steering_deadzone = read_number(ini, s, "wheel_steering_deadzone", 0.0f, 0.0f, 0.3f);
    }
    const std::optional<std::string> background = ini.get("input", "background");
    // The field is set directly and the hint applied once afterwards, with any active hold still
    // counted.
    background_ = background && bt::equals_lowered(*background, "on");
    apply_background();
    xbox_rawinput_ = xbox_rawinput(ini);
    // Runs last, when both players' sections are read, so devices are not assigned from one
    // player's new and the other's old settings.
    assign_devices();
}

void InputManager::save(IniDocument& ini) const {
    feedback_.config.save(ini);
    for (int i = 0; i < 2; ++i) {
        const Player& p = players_[static_cast<std::size_t>(i)];
        const std::string s = section_name(i, "");
        const bool keyboard_only = p.controller == kKeyboardOnly;
        ini.set(s, "controller", p.controller);
        if (!p.wheel_device.empty()) ini.set(s, "wheel_device", p.wheel_device);
        // The older "preset" and "device" keys are written beside "controller", but load prefers
        // "controller" when it is there. "classic" is not written as a preset, because the "race"
        // key carries that choice.
        ini.set(s, "preset", keyboard_only ? "keyboard" : p.kind == DeviceKind::wheel ? "wheel" : "racing");
        ini.set(s, "device", keyboard_only ? std::string("auto") : p.controller);
        ini.set(s, "keyboard", p.keyboard ? "on" : "off");
        if (i == 0) ini.set(s, "phone_vibration", phone_vibration_ ? "on" : "off");
        ini.set(s, "rumble", p.rumble_mode);
        ini.set(s, "steering_curve", bt::format_2f(p.steering_curve));
        ini.set(s, "wheel_steering_curve", bt::format_2f(p.wheel_steering_curve));
        ini.set(s, "steering_deadzone", bt::format_2f(p.steering_deadzone));
        ini.set(s, "wheel_steering_deadzone", bt::format_2f(p.wheel_steering_deadzone));
        ini.set(s, "race", p.bindings.race_layout);
        p.bindings.save(ini, s);
        p.actions.save(ini, s);
    }
    // Only the user's setting is saved. With the setting off and a hold active, reads_background()
    // is true but the file still says "off".
    ini.set("input", "background", background_ ? "on" : "off");
}

} // namespace torv
