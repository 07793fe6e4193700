// The controller members of the option object over the option texts "controllers_1p" and
// "controllers_2p".

#include "game/menu/script_args.h"
#include "game/menu_game/option_object.h"
#include "game/session/game_state.h"

namespace kelv::menu {

namespace {

using script::Value;
using Args = std::span<const Value>;
using input::Device;

// Every port other than 1 falls to the first player's text, so the script methods reject bad ports
// with valid before they get here.
const char* port_option(std::int32_t port) { return port == 1 ? "controllers_2p" : "controllers_1p"; }

// A missing argument and one of another kind both read as empty text, so callers can ask for a
// position without checking the count first.
std::string text_at(Args a, std::size_t i) {
    return i < a.size() && a[i].kind == script::Kind::text ? a[i].as_string() : std::string();
}

// A value that gives no integer counts as 0, which as a port means the first player.
std::int32_t integer_value(const Value& v) { return args::integer_of(v).value_or(0); }

// What the device methods read from their arguments.
struct DeviceArgs {
    std::int32_t port = 0;
    // Stays -1 until a text names a known device; valid then refuses the call.
    int device = -1;
    std::int32_t first_number = 1;
    bool has_number = false;
    std::string feedback = "ON";
};

// Arguments are told apart by kind, so texts and numbers may be mixed in any order. With
// skip_first_number the first non-text value is the one to store and the next is the port: (2, 1,
// device) gives first_number 2 and port 1. Without it the same value serves as both, so (1,
// device) gives port 1. When several ports are given the last one wins.
DeviceArgs scan(Args a, bool skip_first_number) {
    DeviceArgs d;
    int texts = 0;
    for (const Value& v : a) {
        if (v.kind == script::Kind::text) {
            if (d.device < 0 && input::device_index(v.as_string()) >= 0) d.device = input::device_index(v.as_string());
            // The second text is the feedback name whether or not the first one named a device;
            // with fewer than two texts the default "ON" stays.
            if (++texts == 2) d.feedback = v.as_string();
            continue;
        }
        // Every value that is not text lands here, nil included, and takes up a number's place
        // even when it reads as 0.
        if (!d.has_number) {
            d.has_number = true;
            d.first_number = integer_value(v);
            // When no further number follows, the port keeps its default 0: (2, device) stores 2
            // for the first player.
            if (skip_first_number) continue;
        }
        d.port = integer_value(v);
    }
    return d;
}

// Must hold before a device number is cast to Device or used to index a configuration. Only the
// lower bound of the device is tested, because the numbers passed in come from
// input::device_index, which marks an unknown name with a negative one.
bool valid(std::int32_t port, int device) { return (port == 0 || port == 1) && device >= 0; }

// Calls `change` on the device's configuration and stores the port.
template <typename Change>
void change_device(GameState& state, std::int32_t port, int device, Change&& change) {
    // The change works on a configuration parsed from the option text, and nothing is stored until
    // set_port writes the whole port back. The port's other devices therefore pass through the
    // text as well.
    input::PortConfig config = port_of(state, port);
    const auto d = static_cast<Device>(device);
    change(config[d], d);
    set_port(state, port, config);
}

Value names_value(const std::vector<std::string>& names) {
    std::vector<Value> items;
    items.reserve(names.size());
    for (const std::string& n : names) items.push_back(Value::string(n));
    return Value::array(std::move(items));
}

// An item that is not text stays in the list as an empty string instead of being dropped; a value
// without items gives an empty list.
std::vector<std::string> key_list(const Value& v) {
    std::vector<std::string> keys;
    if (const auto* items = v.items())
        for (const Value& k : *items) keys.push_back(k.kind == script::Kind::text ? k.as_string() : std::string());
    return keys;
}

} // namespace

// The option text is the only store: it is parsed anew at each call, so a change made elsewhere to
// the option shows at once and there is no parsed copy to keep in step.
input::PortConfig port_of(const GameState& state, std::int32_t port) {
    return input::port_from_text(state.option_text(port_option(port)));
}

void set_port(GameState& state, std::int32_t port, const input::PortConfig& config) {
    state.options.insert_or_assign(port_option(port), input::port_text(config));
}

// Reads the port from the first argument and the device from the second, by position, unlike scan.
// Neither is checked here: the port can be any integer and the device negative, so the pair has to
// pass valid before use.
std::pair<std::int32_t, int> key_target(std::span<const script::Value> a) {
    const std::int32_t port = a.empty() ? 0 : integer_value(a[0]);
    return {port, input::device_index(text_at(a, 1))};
}

// Starts from the given texts, one for each port, and not from the current options, then puts
// preset 0 on every device. Whatever set_preset leaves alone is carried over from those texts.
void reset_controllers(GameState& state, const std::array<std::string, 2>& texts) {
    for (std::int32_t p = 0; p < 2; ++p) {
        input::PortConfig config = input::port_from_text(texts[static_cast<std::size_t>(p)]);
        for (std::size_t d = 0; d < input::kDeviceCount; ++d)
            input::set_preset(config.devices[d], static_cast<Device>(d), 0);
        set_port(state, p, config);
    }
}

void install_controllers(const std::shared_ptr<GameState>& state, Object& object) {
    GameState* const s = state.get();
    // The stored closures hold this shared pointer so that the raw pointer s stays valid as long
    // as they exist. The bodies given to key_method capture only s and rely on the wrapper around
    // them for that.
    const auto keep = state;
    // The inner closures keep the option name as a bare pointer, so it must be a string literal or
    // something else that outlives the object. Reads answer 0 or 1, and writes go by the value's
    // truth.
    const auto option_property = [&](const char* name, std::int32_t port, const char* option) {
        object.property(
            name, [keep, s, port, option] { return Value::of_int(input::get_option(port_of(*s, port), option) ? 1 : 0); },
            [keep, s, port, option](const Value& v) {
                input::PortConfig config = port_of(*s, port);
                input::set_option(config, option, v.truthy());
                set_port(*s, port, config);
            });
    };
    option_property("vibration_1p", 0, "VIBRATION");
    option_property("steering_forcefeedback_1p", 0, "WHEEL FEEDBACK");
    option_property("vibration_2p", 1, "VIBRATION");
    option_property("steering_forcefeedback_2p", 1, "WHEEL FEEDBACK");

    // A key method: runs `body` with the port, the device kind and the further arguments
    // when the target is valid; nil otherwise.
    using Body = std::function<Value(std::int32_t, int, Args)>;
    // The body sees the arguments after port and device, so its position 0 is the script's third
    // argument. In a call (port, device, key, action) the body finds the key at 0 and the action
    // at 1.
    const auto key_method = [&](const char* name, Body body) {
        object.method(name, [keep, body = std::move(body)](script::Vm&, const Value&, Args a) {
            const auto [port, device] = key_target(a);
            if (!valid(port, device)) return Value();
            // Taking a subspan from 2 of a shorter span is undefined, hence the size test. The
            // span only views the call's arguments, so a body must not keep it.
            return body(port, device, a.size() > 2 ? a.subspan(2) : Args{});
        });
    };
    key_method("clearAnalogFunction", [s](std::int32_t port, int device, Args a) {
        change_device(*s, port, device, [&](input::DeviceConfig& c, Device d) {
            const auto action = input::axis_action(text_at(a, 0));
            // The keys are looked up once, before the loop starts to unbind them.
            for (const std::string& key : input::keys_with(c, d, action)) input::set_axis(c, d, key, input::AxisAction::none);
        });
        return Value();
    });
    key_method("clearButtonFunction", [s](std::int32_t port, int device, Args a) {
        change_device(*s, port, device, [&](input::DeviceConfig& c, Device d) {
            const auto action = input::button_action(text_at(a, 0));
            for (const std::string& key : input::keys_with(c, d, action))
                input::set_button(c, d, key, input::ButtonAction::none);
        });
        return Value();
    });
    // Narrower than clearAnalogFunction: a key is unbound only when it is in the script's list and
    // currently has this action. A listed key that has another action keeps it.
    key_method("unsetAnalogKey", [s](std::int32_t port, int device, Args a) {
        change_device(*s, port, device, [&](input::DeviceConfig& c, Device d) {
            const auto action = input::axis_action(text_at(a, 0));
            for (const std::string& key : key_list(a.size() > 1 ? a[1] : Value()))
                if (input::get_axis(c, d, key) == action) input::set_axis(c, d, key, input::AxisAction::none);
        });
        return Value();
    });
    key_method("unsetButtonKey", [s](std::int32_t port, int device, Args a) {
        change_device(*s, port, device, [&](input::DeviceConfig& c, Device d) {
            const auto action = input::button_action(text_at(a, 0));
            for (const std::string& key : key_list(a.size() > 1 ? a[1] : Value()))
                if (input::get_button(c, d, key) == action) input::set_button(c, d, key, input::ButtonAction::none);
        });
        return Value();
    });
    // The key comes first and the action second here, while the clear and unset methods take the
    // action first.
    key_method("setAnalogConfig", [s](std::int32_t port, int device, Args a) {
        change_device(*s, port, device, [&](input::DeviceConfig& c, Device d) {
            input::set_axis(c, d, text_at(a, 0), input::axis_action(text_at(a, 1)));
        });
        return Value();
    });
    key_method("setButtonConfig", [s](std::int32_t port, int device, Args a) {
        change_device(*s, port, device, [&](input::DeviceConfig& c, Device d) {
            input::set_button(c, d, text_at(a, 0), input::button_action(text_at(a, 1)));
        });
        return Value();
    });
    key_method("getAnalogConfig", [s](std::int32_t port, int device, Args a) {
        const auto d = static_cast<Device>(device);
        return Value::string(std::string(input::axis_action_name(input::get_axis(port_of(*s, port)[d], d, text_at(a, 0)))));
    });
    key_method("getButtonConfig", [s](std::int32_t port, int device, Args a) {
        const auto d = static_cast<Device>(device);
        return Value::string(
            std::string(input::button_action_name(input::get_button(port_of(*s, port)[d], d, text_at(a, 0)))));
    });
    key_method("searchAnalogConfig", [s](std::int32_t port, int device, Args a) {
        const auto d = static_cast<Device>(device);
        const auto action = input::axis_action(text_at(a, 0));
        // Answered before the lookup, so a search for the action none gives an empty array and not
        // the list of unbound keys.
        if (action == input::AxisAction::none) return Value::array({});
        return names_value(input::keys_with(port_of(*s, port)[d], d, action));
    });
    key_method("searchButtonConfig", [s](std::int32_t port, int device, Args a) {
        const auto d = static_cast<Device>(device);
        const auto action = input::button_action(text_at(a, 0));
        if (action == input::ButtonAction::none) return Value::array({});
        return names_value(input::keys_with(port_of(*s, port)[d], d, action));
    });

    object.method("getDeviceConfig", [keep, s](script::Vm&, const Value&, Args a) {
        const DeviceArgs d = scan(a, false);
        if (!valid(d.port, d.device)) return Value();
        // Narrowed to a signed byte, so a stored preset of 255 would read as -1.
        return Value::of_int(static_cast<std::int8_t>(port_of(*s, d.port)[static_cast<Device>(d.device)].preset));
    });
    object.method("setDeviceConfig", [keep, s](script::Vm&, const Value&, Args a) {
        // The preset is the first number and the port the second; without any number preset 1 is
        // set on the first player's device.
        const DeviceArgs d = scan(a, true);
        if (!valid(d.port, d.device)) return Value();
        change_device(*s, d.port, d.device,
                      [&](input::DeviceConfig& c, Device kind) { input::set_preset(c, kind, d.first_number); });
        return Value();
    });
    object.method("getDeviceFeedback", [keep, s](script::Vm&, const Value&, Args a) {
        const DeviceArgs d = scan(a, false);
        // A bad target answers 0 here, where getDeviceConfig answers nil.
        if (!valid(d.port, d.device)) return Value::of_int(0);
        const auto kind = static_cast<Device>(d.device);
        return Value::of_int(input::get_feedback(port_of(*s, d.port)[kind], kind, d.feedback));
    });
    object.method("setDeviceFeedback", [keep, s](script::Vm&, const Value&, Args a) {
        const DeviceArgs d = scan(a, true);
        if (!valid(d.port, d.device)) return Value();
        // The value is taken by position while scan finds the rest by kind, so the value has to
        // lead: (5, 1, device, feedback) stores 5 for the second player.
        const std::int32_t value = a.empty() ? 0 : integer_value(a[0]);
        change_device(*s, d.port, d.device,
                      [&](input::DeviceConfig& c, Device kind) { input::set_feedback(c, kind, d.feedback, value); });
        return Value();
    });
}

} // namespace kelv::menu
