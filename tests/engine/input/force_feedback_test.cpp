// The force-feedback settings and the pure effect computations. The haptic wheel path itself
// needs a haptic device, which neither SDL's virtual joysticks nor this machine offer.

#include "engine/input/force_feedback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

namespace {

using namespace torv;
using ffb::TriggerBlock;

// Value initialization zeroes the bytes after the head, so comparing with such a block also checks
// that an effect leaves its tail at zero. The index is not checked, so the list must be no longer
// than a TriggerBlock.
TriggerBlock block(std::initializer_list<std::uint8_t> head) {
    TriggerBlock b{};
    std::size_t i = 0;
    for (const std::uint8_t v : head) b[i++] = v;
    return b;
}

ForceFeedbackState triggers(float speed) {
    ForceFeedbackState s;
    s.speed = speed;
    s.triggers_on = true;
    return s;
}

struct LoadCase {
    const char* text;
    ForceFeedbackConfig want;
};

// Applies one edit to a default config, so a case names just the fields that differ from the
// defaults. The parameter is a plain function pointer, so the lambdas passed in cannot capture.
ForceFeedbackConfig with(void (*edit)(ForceFeedbackConfig&)) {
    ForceFeedbackConfig c;
    edit(c);
    return c;
}

// Compares field by field and exactly, floats included. A field added to ForceFeedbackConfig has
// to be added here too, or the load and save tests will not notice it.
bool same(const ForceFeedbackConfig& a, const ForceFeedbackConfig& b) {
    return a.enabled == b.enabled && a.triggers == b.triggers && a.wheel == b.wheel && a.invert == b.invert &&
           a.strength == b.strength && a.spring == b.spring && a.trigger_force == b.trigger_force &&
           a.steering == b.steering && a.understeer == b.understeer && a.wheel_mode == b.wheel_mode;
}

TEST(ForceFeedbackConfig, LoadsClampedValuesAndDefaults) {
    // Numbers out of range are clamped (strength 3 to 2, spring -1 to 0), but text that is no
    // number, NaN and infinity fall back to the default. A number followed by letters keeps its
    // leading part. An unknown word for a switch means off, not the default, as "enabled = y"
    // shows. Mode names match in any letter case, and an unknown one gives the default mode.
    const LoadCase cases[] = {
        {"", ForceFeedbackConfig{}},
        {"[ffb]\nstrength = 3\n", with([](ForceFeedbackConfig& c) { c.strength = 2.0f; })},
        {"[ffb]\nstrength = abc\n", ForceFeedbackConfig{}},
        {"[ffb]\nstrength = nan\nspring = inf\nsteering = -inf\n", ForceFeedbackConfig{}},
        {"[ffb]\nspring = -1\n", with([](ForceFeedbackConfig& c) { c.spring = 0.0f; })},
        {"[ffb]\nundersteer = 0.25xyz\n", with([](ForceFeedbackConfig& c) { c.understeer = 0.25f; })},
        {"[ffb]\nenabled = On\n", ForceFeedbackConfig{}},
        {"[ffb]\nenabled = y\n", with([](ForceFeedbackConfig& c) { c.enabled = false; })},
        {"[ffb]\ninvert = TRUE\ntriggers = no\nwheel = 0\n", with([](ForceFeedbackConfig& c) {
             c.invert = true;
             c.triggers = false;
             c.wheel = false;
         })},
        {"[ffb]\nwheel_mode = MODERN\n", with([](ForceFeedbackConfig& c) { c.wheel_mode = "modern"; })},
        {"[ffb]\nwheel_mode = vx3\n", with([](ForceFeedbackConfig& c) { c.wheel_mode = "vx3"; })},
        {"[ffb]\nwheel_mode = auto1\n", ForceFeedbackConfig{}},
    };
    for (const LoadCase& c : cases) {
        EXPECT_TRUE(same(ForceFeedbackConfig::load(IniDocument::parse(c.text)), c.want)) << c.text;
    }
}

TEST(ForceFeedbackConfig, SavesInItsOrderAndReadsBack) {
    ForceFeedbackConfig c;
    c.triggers = false;
    c.strength = 1.5f;
    c.spring = 0.333f;
    c.wheel_mode = "vx3";
    c.invert = true;
    IniDocument doc;
    c.save(doc);
    const IniDocument::Section* s = doc.find("ffb");
    ASSERT_NE(s, nullptr);
    // Comparing whole vectors fixes the order of the entries as well as their text.
    const std::vector<std::pair<std::string, std::string>> want = {
        {"enabled", "on"},     {"triggers", "off"},   {"wheel", "on"},         {"wheel_mode", "vx3"},
        {"strength", "1.50"},  {"steering", "1.00"},  {"spring", "0.33"},      {"understeer", "0.50"},
        {"trigger_force", "0.60"}, {"invert", "on"},
    };
    EXPECT_EQ(s->entries, want);
    ForceFeedbackConfig back = ForceFeedbackConfig::load(doc);
    // Numbers are saved with two decimals, so 0.333 comes back as 0.33. The field is put back by
    // hand so that the exact comparison below can cover the rest.
    EXPECT_EQ(back.spring, 0.33f);
    back.spring = c.spring;
    EXPECT_TRUE(same(back, c));
}

TEST(ForceFeedbackEffects, TriggerBlocks) {
    ForceFeedbackConfig config;
    ForceFeedbackState slip = triggers(30.0f);
    slip.brake_slip = 0.5f;
    ForceFeedbackState spin = triggers(30.0f);
    spin.wheel_spin = 2.0f;
    ForceFeedbackState off = triggers(30.0f);
    off.triggers_on = false;
    ForceFeedbackConfig weak;
    weak.trigger_force = 0.0f;

    struct Case {
        const char* what;
        TriggerBlock got;
        TriggerBlock want;
    };
    // Brake resistance grows with speed: the third byte goes from 46 standing to 77 at 30 and 153
    // at 200. Slip or wheel spin switches to the vibration block that starts with 6. No force,
    // triggers switched off or a gripping throttle give the block that starts with 5. Inputs too
    // large for a byte, such as 900, stop at 255 and do not wrap.
    const Case cases[] = {
        {"brake at 30 km/h", ffb::brake_trigger_effect(config, triggers(30.0f)), block({1, 51, 77})},
        {"brake standing", ffb::brake_trigger_effect(config, triggers(0.0f)), block({1, 51, 46})},
        {"brake fast", ffb::brake_trigger_effect(config, triggers(200.0f)), block({1, 51, 153})},
        {"brake slipping", ffb::brake_trigger_effect(config, slip), block({6, 18, 32, 26})},
        {"brake without force", ffb::brake_trigger_effect(weak, triggers(30.0f)), block({5})},
        {"brake not wanted", ffb::brake_trigger_effect(config, off), block({5})},
        {"throttle spinning", ffb::throttle_trigger_effect(config, spin), block({6, 35, 63, 26})},
        {"throttle gripping", ffb::throttle_trigger_effect(config, triggers(30.0f)), block({5})},
        {"vibration clamps", ffb::trigger_vibration(2.0f, 900.0f, 0.5f), block({6, 255, 32, 255})},
        {"vibration silent", ffb::trigger_vibration(0.1f, 18.0f, 0.0f), block({5})},
        {"resistance of nothing", ffb::trigger_resistance(0.2f, -1.0f), block({5})},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(ForceFeedbackEffects, ImpulseMotors) {
    ForceFeedbackState s = triggers(50.0f);
    s.brake_slip = 0.5f;
    s.wheel_spin = 0.25f;
    EXPECT_FLOAT_EQ(ffb::impulse_brake(s, 1.02), 0.65f);
    // With the state unchanged, the second argument alone lowers the result to 0.4 of 0.65, so the
    // brake motor pulses as that argument advances. The throttle motor takes no such argument.
    EXPECT_FLOAT_EQ(ffb::impulse_brake(s, 1.07), 0.65f * 0.4f);
    EXPECT_FLOAT_EQ(ffb::impulse_throttle(s), 0.475f);
    s.triggers_on = false;
    // Exact zeros are expected here, since any small remainder would keep a motor running after
    // the triggers are switched off.
    EXPECT_EQ(ffb::impulse_brake(s, 1.02), 0.0f);
    EXPECT_EQ(ffb::impulse_throttle(s), 0.0f);
}

TEST(ForceFeedbackEffects, WheelSpringAndConstantForce) {
    ForceFeedbackConfig config;
    ForceFeedbackState s;
    s.wheel_on = true;
    // The spring is weak at a standstill and stiffens with speed, from 2949 to 19660 at 120.
    EXPECT_EQ(ffb::wheel_spring_coefficient(config, s), 2949);
    s.speed = 120.0f;
    EXPECT_EQ(ffb::wheel_spring_coefficient(config, s), 19660);
    s.understeer_level = 1.0f;
    s.load_loss = 0.25f;
    // Full understeer together with the load loss halves the spring, which makes the wheel go
    // light.
    EXPECT_EQ(ffb::wheel_spring_coefficient(config, s), 9830);
    ForceFeedbackConfig vx3 = config;
    vx3.wheel_mode = "vx3";
    vx3.strength = 2.0f;
    // Strength 2 would push the value past the signed 16-bit range, so it stops at 32767.
    EXPECT_EQ(ffb::wheel_spring_coefficient(vx3, s), 32767);

    ForceFeedbackState t;
    t.wheel_on = true;
    t.torque = -0.5f;
    t.impact = 1.0f;
    // The impact adds to the torque in the torque's direction, and the sum stops at -32767.
    EXPECT_EQ(ffb::wheel_constant_level(config, t), -32767);
    t.impact = 0.0f;
    t.understeer_level = 1.0f;
    // Full understeer halves the torque of -0.5, and a quarter of 32767 is 8191.75, which rounds
    // to 8192.
    EXPECT_EQ(ffb::wheel_constant_level(config, t), -8192);
    config.invert = true;
    EXPECT_EQ(ffb::wheel_constant_level(config, t), 8192);
    // vx3 was copied before invert was set, so its level keeps the negative sign.
    EXPECT_EQ(ffb::wheel_constant_level(vx3, t), -32767);

    t.wheel_on = false;
    EXPECT_EQ(ffb::wheel_constant_level(config, t), 0);
    EXPECT_EQ(ffb::wheel_spring_coefficient(config, t), 0);
    t.wheel_on = true;
    t.torque = std::numeric_limits<float>::quiet_NaN();
    // NaN has to be caught before the conversion, because converting it to an integer is undefined
    // behaviour in C++.
    EXPECT_EQ(ffb::wheel_constant_level(config, t), 0);
}

TEST(ForceFeedbackEffects, SpringChangesEasingAndReruns) {
    // From 1000, a change of 300 either way is still ignored and 301 is due, so small variations
    // do not cause an update.
    EXPECT_FALSE(ffb::spring_change_due(1000, 1300));
    EXPECT_TRUE(ffb::spring_change_due(1000, 1301));
    EXPECT_FALSE(ffb::spring_change_due(1000, 700));
    EXPECT_TRUE(ffb::spring_change_due(1000, 699));
    EXPECT_TRUE(ffb::spring_change_due(-1, 2949));
    EXPECT_TRUE(ffb::spring_change_due(8388607, 32767));

    EXPECT_FLOAT_EQ(ffb::eased_indicator(0.0f, 1.0f, 0.125), 0.5f);
    // The target is limited to 1, so easing toward 3.0 for a long step ends at 1 and not beyond
    // it. A negative step, as in the next check, leaves the value where it was.
    EXPECT_FLOAT_EQ(ffb::eased_indicator(0.2f, 3.0f, 1.0), 1.0f);
    EXPECT_FLOAT_EQ(ffb::eased_indicator(0.5f, 0.0f, -1.0), 0.5f);

    EXPECT_FALSE(ffb::wheel_rerun_due(14.99, 10.0));
    // The rerun is due as soon as the difference reaches 5, with the limit itself included.
    EXPECT_TRUE(ffb::wheel_rerun_due(15.0, 10.0));
}

TEST(ForceFeedbackEffects, EffectsReport) {
    const TriggerBlock left = block({1, 51, 77});
    const TriggerBlock right = block({6, 35, 63, 26});
    // The right block is passed first and lands at byte 10, the left one at byte 21. Swapping the
    // arguments would swap the triggers without any compile error.
    const ffb::EffectsReport quiet = ffb::ds5_trigger_packet(right, left, 0, 0, true);
    EXPECT_EQ(quiet[0], 0x0C);
    EXPECT_EQ(quiet[2], 0);
    EXPECT_EQ(quiet[38], 0);
    EXPECT_TRUE(std::equal(right.begin(), right.end(), quiet.begin() + 10));
    EXPECT_TRUE(std::equal(left.begin(), left.end(), quiet.begin() + 21));

    const ffb::EffectsReport plain = ffb::ds5_trigger_packet(right, left, 200, 255, false);
    EXPECT_EQ(plain[0], 0x0F);
    // Byte 2 carries the second strength and byte 3 the first. With the last argument false both
    // are halved, 255 to 127 and 200 to 100; with true they go in unchanged.
    EXPECT_EQ(plain[2], 127);
    EXPECT_EQ(plain[3], 100);
    EXPECT_EQ(plain[38], 0);
    const ffb::EffectsReport improved = ffb::ds5_trigger_packet(right, left, 200, 255, true);
    EXPECT_EQ(improved[0], 0x0E);
    EXPECT_EQ(improved[2], 255);
    EXPECT_EQ(improved[3], 200);
    // This byte is set only together with a nonzero strength and the last argument true: it was 0
    // in the quiet packet, which had the flag, and in the plain one, which had the strengths.
    EXPECT_EQ(improved[38], 0x04);
}

} // namespace
