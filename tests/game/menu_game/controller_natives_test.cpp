/*
 * Calls the controller natives of the menu's option object with script values and checks which
 * port's stored settings change and which stay as they were. Results are read back through the
 * matching getter, through the stored option text or through menu::port_of on the game state. The
 * tests that go through natives build a fresh runtime with both ports at their defaults; the reset
 * test works on a bare GameState instead.
 */
#include "game/menu/script_args.h"
#include "game/menu_game/game_natives.h"
#include "game/menu_game/option_object.h"
#include "game/script/vm.h"
#include "game/session/game_state.h"
#include "tests/support/menu_runtime_kit.h"

#include <gtest/gtest.h>

namespace kelv::test {
namespace {

using input::Device;
using script::Value;

Value text(const char* t) { return Value::string(t); }

// A Runtime with both port texts set to defaults, and its option object.
struct Ports {
    // Members are destroyed in reverse order, so the option value goes before the runtime it came
    // from, and the runtime before the kit that made it.
    RuntimeKit kit;
    std::unique_ptr<menu::Runtime> rt;
    Value option;

    Ports() {
        rt = kit.runtime();
        rt->vm().require("menu");
        // Both entries start from the same default text, so a later difference in p1() or p2()
        // comes from the native under test.
        rt->state().options["controllers_1p"] = input::port_text(input::PortConfig());
        rt->state().options["controllers_2p"] = input::port_text(input::PortConfig());
        option = menu::natives_of(*rt)->make_option();
    }
    Value call(const std::string& name, std::vector<Value> args) {
        return rt->vm().call(option.heap->member(rt->vm(), option, name)->get(rt->vm()), args);
    }
    std::string p1() { return rt->state().option_text("controllers_1p"); }
    std::string p2() { return rt->state().option_text("controllers_2p"); }
};

struct KeyCase {
    // Becomes the suffix of the generated test name, where gtest accepts only letters, digits and
    // underscores; hence "port1_9" for 1.9 and "port_minus1" for -1.
    const char* name;
    Value port;
    bool changes_1p;
    bool changes_2p;
};

class SetButtonConfig : public testing::TestWithParam<KeyCase> {};

TEST_P(SetButtonConfig, ChangesOnlyTheNamedPort) {
    Ports p;
    const std::string before_1 = p.p1(), before_2 = p.p2();
    const std::string key(input::kPadButtons[0]);
    p.call("setButtonConfig", {GetParam().port, text("DUALSHOCK 2"), Value::string(key), text("BUTTON_PAUSE")});
    EXPECT_EQ(p.p1() != before_1, GetParam().changes_1p);
    EXPECT_EQ(p.p2() != before_2, GetParam().changes_2p);
    if (GetParam().changes_1p || GetParam().changes_2p) {
        // Ports count from 0 in the natives and from 1 in the option names, so a change to
        // "controllers_2p" is read back as port 1. The readback passes a plain integer, not the
        // case's own value, which shows that 1.9 really landed in port 1.
        const std::int32_t port = GetParam().changes_2p ? 1 : 0;
        EXPECT_EQ(p.call("getButtonConfig", {Value::of_int(port), text("DUALSHOCK 2"), Value::string(key)}).as_string(),
                  "BUTTON_PAUSE");
        // Binding a single key takes the pad off its numbered preset: it reads 0 from then on,
        // where a device left alone reads 1.
        EXPECT_EQ(menu::port_of(p.rt->state(), port)[Device::pad].preset, 0);
    }
}

// A fraction is cut, so 1.9 means port 1. Text is not parsed: "1" counts as port 0. Ports 2 and -1
// are ignored, not clamped to the nearest port.
INSTANTIATE_TEST_SUITE_P(Ports, SetButtonConfig,
                         testing::Values(KeyCase{"port0", Value::of_int(0), true, false},
                                         KeyCase{"port1", Value::of_int(1), false, true},
                                         KeyCase{"port1_9", menu::args::of_float(1.9f), false, true},
                                         KeyCase{"port2", Value::of_int(2), false, false},
                                         KeyCase{"port_minus1", Value::of_int(-1), false, false},
                                         KeyCase{"text_port", text("1"), true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ControllerNatives, UnknownDeviceChangesNothing) {
    Ports p;
    const std::string before = p.p1();
    // Both calls run before the text is compared once, so neither the unmatched device name nor
    // the empty argument list may write to the first port.
    EXPECT_EQ(p.call("setButtonConfig", {Value::of_int(0), text("KEYBOARD"), text("x"), text("BUTTON_PAUSE")}).kind,
              script::Kind::nil);
    EXPECT_EQ(p.call("setButtonConfig", {}).kind, script::Kind::nil);
    EXPECT_EQ(p.p1(), before);
}

TEST(ControllerNatives, DeviceMethodsScanTheirArguments) {
    Ports p;
    EXPECT_EQ(p.call("getDeviceConfig", {text("COUGAR")}).integer, 1);
    // A single number before the device name is the preset, and the port is then 0: port 0 goes to
    // preset 2 while port 1 stays at 1.
    p.call("setDeviceConfig", {Value::of_int(2), text("CHEETAH")});
    EXPECT_EQ(menu::port_of(p.rt->state(), 0)[Device::cheetah].preset, 2);
    EXPECT_EQ(menu::port_of(p.rt->state(), 1)[Device::cheetah].preset, 1);
    // With two numbers the first is the preset and the second the port, so this puts preset 3 on
    // port 1.
    p.call("setDeviceConfig", {Value::of_int(3), Value::of_int(1), text("CHEETAH")});
    EXPECT_EQ(menu::port_of(p.rt->state(), 1)[Device::cheetah].preset, 3);
    EXPECT_EQ(p.call("getDeviceConfig", {Value::of_int(1), text("CHEETAH")}).integer, 3);
    EXPECT_EQ(p.call("getDeviceConfig", {Value::of_int(0), text("COUGAR")}).integer, 1);
    // A port that does not exist and a missing device name both answer nil; neither falls back to
    // a default.
    EXPECT_EQ(p.call("getDeviceConfig", {Value::of_int(5), text("COUGAR")}).kind, script::Kind::nil);
    EXPECT_EQ(p.call("getDeviceConfig", {Value::of_int(0)}).kind, script::Kind::nil);
}

TEST(ControllerNatives, FeedbackDefaultsToOn) {
    Ports p;
    const input::PortConfig port = menu::port_of(p.rt->state(), 0);
    // Taken from the input code instead of written as a number, so the write below can be the
    // opposite of whatever the default is.
    const int on = input::get_feedback(port[Device::pad], Device::pad, "ON");
    EXPECT_EQ(p.call("getDeviceFeedback", {Value::of_int(0), text("DUALSHOCK 2")}).integer, on);
    p.call("setDeviceFeedback", {Value::of_int(on ? 0 : 1), Value::of_int(0), text("DUALSHOCK 2")});
    EXPECT_EQ(input::get_feedback(menu::port_of(p.rt->state(), 0)[Device::pad], Device::pad, "ON"), on ? 0 : 1);
    EXPECT_EQ(p.call("getDeviceFeedback", {Value::of_int(3), text("DUALSHOCK 2")}).integer, 0);
}

TEST(ControllerNatives, VibrationPropertyTouchesOnlyItsOption) {
    Ports p;
    const auto member = [&](const char* name) { return p.option.heap->member(p.rt->vm(), p.option, name); };
    // Remembered before the write because both options live in the same port's settings, and
    // rewriting one must carry the other along unchanged.
    const bool wheel = input::get_option(menu::port_of(p.rt->state(), 1), "WHEEL FEEDBACK");
    member("vibration_2p")->set(p.rt->vm(), Value::of_int(0));
    EXPECT_FALSE(input::get_option(menu::port_of(p.rt->state(), 1), "VIBRATION"));
    EXPECT_EQ(input::get_option(menu::port_of(p.rt->state(), 1), "WHEEL FEEDBACK"), wheel);
    EXPECT_TRUE(input::get_option(menu::port_of(p.rt->state(), 0), "VIBRATION"));
    EXPECT_EQ(member("vibration_2p")->get(p.rt->vm()).integer, 0);
    EXPECT_EQ(member("vibration_1p")->get(p.rt->vm()).integer, 1);
}

TEST(ControllerNatives, SearchClearAndUnsetKeys) {
    Ports p;
    const Value port0 = Value::of_int(0);
    const Value pad = text("DUALSHOCK 2");
    const Value found = p.call("searchButtonConfig", {port0, pad, text("BUTTON_ACCEL")});
    // These two must be ASSERTs: the first key found is read by index further down.
    ASSERT_NE(found.items(), nullptr);
    ASSERT_FALSE(found.items()->empty());
    // An action bound to no key gives an empty array, not nil, so items() can be dereferenced
    // here.
    EXPECT_TRUE(p.call("searchButtonConfig", {port0, pad, text("no such action")}).items()->empty());
    // The list mixes a bound key's name with the integer 4; the odd element must not keep the key
    // beside it from being unset.
    p.call("unsetButtonKey", {port0, pad, text("BUTTON_ACCEL"), Value::array({(*found.items())[0], Value::of_int(4)})});
    EXPECT_EQ(p.call("getButtonConfig", {port0, pad, (*found.items())[0]}).as_string(),
              std::string(input::button_action_name(input::ButtonAction::none)));
    p.call("clearButtonFunction", {port0, pad, text("BUTTON_BRAKE")});
    EXPECT_TRUE(p.call("searchButtonConfig", {port0, pad, text("BUTTON_BRAKE")}).items()->empty());
    const std::string axis(input::kPadAxes[0]);
    p.call("setAnalogConfig", {port0, pad, Value::string(axis), text("ANALOG_STEER")});
    EXPECT_EQ(p.call("getAnalogConfig", {port0, pad, Value::string(axis)}).as_string(), "ANALOG_STEER");
    p.call("clearAnalogFunction", {port0, pad, text("ANALOG_STEER")});
    EXPECT_TRUE(p.call("searchAnalogConfig", {port0, pad, text("ANALOG_STEER")}).items()->empty());
}

TEST(ControllerNatives, ResetKeepsVibrationOffWithTheFirstPresetsKeys) {
    menu::GameState game;
    input::PortConfig port;
    // The port departs from its defaults in three ways: vibration off, another preset on one
    // device and a changed pad key. Only the first may survive the reset.
    input::set_option(port, "VIBRATION", false);
    input::set_preset(port[Device::cheetah], Device::cheetah, 3);
    input::set_button(port[Device::pad], Device::pad, input::kPadButtons[1], input::ButtonAction::ghost);
    // The second text cannot be read as a port, and that port must come out equal to a default
    // PortConfig.
    menu::reset_controllers(game, {input::port_text(port), "not a port"});
    const input::PortConfig first = menu::port_of(game, 0);
    EXPECT_FALSE(input::get_option(first, "VIBRATION"));
    for (std::size_t d = 0; d < input::kDeviceCount; ++d) {
        const auto device = static_cast<Device>(d);
        EXPECT_EQ(first[device].preset, 1);
        EXPECT_FALSE(input::keys_changed(first[device], device));
    }
    EXPECT_EQ(menu::port_of(game, 1), input::PortConfig());
    // The pair is port and device index: 1.9 is cut to 1, and "JAGUAR" gives index 2.
    EXPECT_EQ(menu::key_target(std::vector<Value>{menu::args::of_float(1.9f), text("JAGUAR")}),
              (std::pair<std::int32_t, int>{1, 2}));
}

} // namespace
} // namespace kelv::test
