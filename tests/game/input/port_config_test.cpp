// The console controller setup of a port: defaults, presets, key operations, the 96-byte
// block and its hex text (cross-checked with python3), and hostile blocks and texts.

#include "game/input/port_config.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using namespace kelv::input;

std::string repeat(std::string_view piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
}

TEST(PortConfigTest, DefaultTextHoldsTheKnownBlock) {
    // An empty text is not a valid block, so it yields the defaults. Writing them must match a
    // freshly constructed PortConfig, at two hex digits for each of the 96 bytes.
    const std::string text = port_text(port_from_text(""));
    ASSERT_EQ(text.size(), 192u);
    EXPECT_EQ(text, port_text(PortConfig{}));
    // Pad: preset 1, LX steer, nine unassigned axis keys, RYF accelerate, RYL brake, then the
    // sixteen buttons, vibration on and two zero bytes.
    const std::string pad = "01" "00" + repeat("ff", 9) + "03" "04" +
                            "00" "01" "10" "ff" "07" "06" "04" "05" "0a" "08" "02" "03" "ff" "0f" "11" "09" +
                            "01" "0000";
    // Text positions are twice the block offsets, so the device at byte 32 starts at character 64.
    // Each literal covers a device's bytes with the zero gap after them, and together the four
    // account for all 192 characters.
    EXPECT_EQ(text.substr(0, 64), pad);
    // COUGAR at 32, JAGUAR at 44, CHEETAH at 68 with its three feedback values.
    EXPECT_EQ(text.substr(64, 24), "01" "000304" "0a08110702" "03" "01" "00");
    EXPECT_EQ(text.substr(88, 48), "01" "000304" "0d0e100c0706ffff0a0802030203110901" "000000");
    EXPECT_EQ(text.substr(136, 56), "01" "000304" "0d0e100c0706ffff0a08ff0f0203110903" "02" "010101" "000000");
}

struct TextCase {
    const char* name;
    std::string text;
};

class RejectedTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(RejectedTextTest, GivesTheFourDefaults) {
    PortConfig custom;
    set_button(custom[Device::pad], Device::pad, "CROSS", ButtonAction::brake);
    const std::string valid = port_text(custom);
    // The unspoilt custom text must read as something other than the defaults. Without this check,
    // a reader that always returned the defaults would pass every case.
    ASSERT_NE(port_from_text(valid), PortConfig{});
    EXPECT_EQ(port_from_text(GetParam().text), PortConfig{});
}

// Spoils one character of a valid text that differs from the defaults, so that character is the
// sole reason for a refusal and a partly applied block would show. The position must be below 192.
std::string changed(std::size_t at, char c) {
    PortConfig custom;
    set_button(custom[Device::pad], Device::pad, "CROSS", ButtonAction::brake);
    std::string text = port_text(custom);
    text[at] = c;
    return text;
}

// The length cases use valid hex digits, so just their length, one off 192 on either side, is
// wrong. The character cases include the first and the last position, so a check that misses
// either end is caught. Upper-case digits are refused too.
INSTANTIATE_TEST_SUITE_P(
    Texts, RejectedTextTest,
    ::testing::Values(TextCase{"empty", ""}, TextCase{"length_191", repeat("a", 191)},
                      TextCase{"length_193", repeat("a", 193)}, TextCase{"upper_case", changed(1, 'A')},
                      TextCase{"letter_g", changed(100, 'g')}, TextCase{"space", changed(191, ' ')},
                      TextCase{"nul_byte", changed(0, '\0')}, TextCase{"high_byte", changed(50, '\xff')},
                      TextCase{"sign", changed(2, '-')}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PortConfigTest, BlockAndTextAgreeWithPython) {
    if (!kelv::test::require_program("python3")) return;
    // The seed is fixed and the standard defines this generator's sequence, so every run tests the
    // same block.
    std::mt19937 random(24);
    std::array<std::uint8_t, kPortBlockSize> block{};
    for (auto& b : block) b = static_cast<std::uint8_t>(random());
    PortConfig port;
    port.read(block);
    PortConfig custom;
    set_preset(custom[Device::cheetah], Device::cheetah, 3);
    set_axis(custom[Device::pad], Device::pad, "RY", AxisAction::brake);
    set_feedback(custom[Device::cheetah], Device::cheetah, "POWER", 7);

    kelv::test::TempDir dir;
    std::string script = "import sys\nbad = 0\n";
    // bytes.hex() of a random valid block must equal our text of the block we read it into.
    const std::array<std::uint8_t, kPortBlockSize> normalised = port.block();
    std::string literal;
    // Each byte becomes a Python escape, high half first: 0x2f gives \x2f. Escaping everything
    // keeps quotes, backslashes and line ends in the random data from breaking the script.
    for (std::uint8_t b : normalised) literal += "\\x" + std::string(1, "0123456789abcdef"[b >> 4]) +
                                                 std::string(1, "0123456789abcdef"[b & 15]);
    script += "if b'" + literal + "'.hex() != '" + port_text(port) + "': print('hex'); bad += 1\n";
    // bytes.fromhex of our text must equal the block write() gives.
    std::string custom_literal;
    for (std::uint8_t b : custom.block()) {
        custom_literal += "\\x" + std::string(1, "0123456789abcdef"[b >> 4]) +
                          std::string(1, "0123456789abcdef"[b & 15]);
    }
    script += "if bytes.fromhex('" + port_text(custom) + "') != b'" + custom_literal +
              "': print('fromhex'); bad += 1\n";
    // The exit status is the number of mismatches, so zero means that Python agreed in both
    // directions.
    script += "sys.exit(bad)\n";
    kelv::test::write_file(dir / "check.py", script);
    EXPECT_EQ(kelv::test::run_command("python3 " + (dir / "check.py").string()), 0);

    // The gaps between devices are never read and always written as zero.
    for (std::size_t gap : {30u, 31u, 43u, 65u, 66u, 67u, 93u, 94u, 95u}) EXPECT_EQ(normalised[gap], 0) << gap;
    for (std::size_t i = 0; i < kPortBlockSize; ++i) {
        // Outside the gaps bytes must come back unchanged, even where a random value names no
        // known action.
        if (i == 30 || i == 31 || i == 43 || (i >= 65 && i <= 67) || i >= 93) continue;
        EXPECT_EQ(normalised[i], block[i]) << i;
    }
    EXPECT_EQ(port_from_text(port_text(port)), port);
}

TEST(PortConfigTest, SetupOperations) {
    PortConfig port;
    DeviceConfig& pad = port[Device::pad];
    // Changing a single key drops the preset to 0, the mark of a custom layout. SQUARE brakes by
    // default, so CROSS joins it in the list instead of replacing it.
    set_button(pad, Device::pad, "CROSS", ButtonAction::brake);
    EXPECT_EQ(pad.preset, 0);
    EXPECT_TRUE(keys_changed(pad, Device::pad));
    EXPECT_EQ(get_button(pad, Device::pad, "CROSS"), ButtonAction::brake);
    EXPECT_EQ(keys_with(pad, Device::pad, ButtonAction::brake), (std::vector<std::string>{"CROSS", "SQUARE"}));
    // Choosing a preset restores its keys as well as its number, so the change to CROSS is gone.
    set_preset(pad, Device::pad, 1);
    EXPECT_FALSE(keys_changed(pad, Device::pad));
    EXPECT_EQ(pad.preset, 1);
    // 0 cannot be chosen as a preset: the call is ignored and 1 stays.
    set_preset(pad, Device::pad, 0);
    EXPECT_EQ(pad.preset, 1);

    // An unknown key changes nothing, the preset included.
    set_button(pad, Device::pad, "cross", ButtonAction::brake);
    set_axis(pad, Device::pad, "STEER", AxisAction::brake);
    EXPECT_EQ(pad, default_config(Device::pad));
    EXPECT_EQ(get_axis(pad, Device::pad, "STEER"), AxisAction::none);
    EXPECT_EQ(get_button(pad, Device::pad, "X"), ButtonAction::none);

    DeviceConfig& cheetah = port[Device::cheetah];
    set_preset(cheetah, Device::cheetah, 3);
    EXPECT_EQ(cheetah.preset, 3);
    EXPECT_EQ(get_button(cheetah, Device::cheetah, "SHIFTUP"), ButtonAction::side_brake);
    EXPECT_EQ(get_button(cheetah, Device::cheetah, "SHIFTDOWN"), ButtonAction::reverse_gear);
    // keys_changed looks at the keys, not the preset number: it is true here although a numbered
    // preset is set, and false below for JAGUAR with preset 3.
    EXPECT_TRUE(keys_changed(cheetah, Device::cheetah));
    set_preset(cheetah, Device::cheetah, 2);
    EXPECT_EQ(get_button(cheetah, Device::cheetah, "SHIFTUP"), ButtonAction::shift_down);
    EXPECT_EQ(get_button(cheetah, Device::cheetah, "SHIFTDOWN"), ButtonAction::shift_up);
    // The preset number changes nothing on other devices.
    DeviceConfig jaguar = port[Device::jaguar];
    // This is a copy, so the JAGUAR inside port is not touched.
    set_preset(jaguar, Device::jaguar, 3);
    EXPECT_FALSE(keys_changed(jaguar, Device::jaguar));

    EXPECT_EQ(get_feedback(pad, Device::pad, "POWER"), 0);
    EXPECT_EQ(get_feedback(cheetah, Device::cheetah, "POWER"), 1);
    // The pad has no "POWER" value, so reading gives 0 and writing is ignored; its single feedback
    // value stays 1.
    set_feedback(pad, Device::pad, "POWER", 5);
    EXPECT_EQ(pad.feedback, std::vector<std::uint8_t>{1});

    EXPECT_TRUE(get_option(port, "WHEEL FEEDBACK"));
    set_option(port, "WHEEL FEEDBACK", false);
    EXPECT_FALSE(get_option(port, "WHEEL FEEDBACK"));
    EXPECT_TRUE(get_option(port, "VIBRATION"));
    // The "WHEEL FEEDBACK" option follows the CHEETAH's "ON" value, so setting that value directly
    // switches the option back on.
    set_feedback(port[Device::cheetah], Device::cheetah, "ON", 1);
    EXPECT_TRUE(get_option(port, "WHEEL FEEDBACK"));
    set_option(port, "VIBRATION", false);
    EXPECT_FALSE(get_option(port, "VIBRATION"));
    // Option names are case-sensitive. An unknown one is ignored when set and reads as false.
    set_option(port, "vibration", true);
    EXPECT_FALSE(get_option(port, "VIBRATION"));
    EXPECT_FALSE(get_option(port, "OTHER"));
}

TEST(PortConfigTest, NamesAndTables) {
    EXPECT_EQ(axis_action_name(AxisAction::reverse_gear), "ANALOG_REVERSEGEAR");
    // Values past the table and the explicit none both give an empty name, so a caller cannot tell
    // them apart by name.
    EXPECT_EQ(axis_action_name(static_cast<AxisAction>(7)), "");
    EXPECT_EQ(axis_action_name(AxisAction::none), "");
    EXPECT_EQ(button_action_name(ButtonAction::pause), "BUTTON_PAUSE");
    // 17 is the last named button action, so 18 is the first value past the table.
    EXPECT_EQ(button_action_name(static_cast<ButtonAction>(18)), "");
    EXPECT_EQ(button_action("BUTTON_LICENCE_BEST_LINE"), ButtonAction::licence_best_line);
    EXPECT_EQ(button_action("button_pause"), ButtonAction::none);
    EXPECT_EQ(axis_action("ANALOG_STEER"), AxisAction::steer);
    // Five controller names share the pad's index 0, while the wheels have one name each. The
    // match is exact, and an unknown name gives -1, which must not be used as an index.
    for (const char* name : {"DUALSHOCK 2", "CONTROLLER", "JOYSTICK", "SINGLESHOCK", "DUALSHOCK"}) {
        EXPECT_EQ(device_index(name), 0) << name;
    }
    EXPECT_EQ(device_index("COUGAR"), 1);
    EXPECT_EQ(device_index("JAGUAR"), 2);
    EXPECT_EQ(device_index("CHEETAH"), 3);
    EXPECT_EQ(device_index("cheetah"), -1);
    // A Device value beyond the four known ones still yields filled name lists rather than an
    // out-of-range read.
    EXPECT_EQ(axis_names(static_cast<Device>(9)).size(), 3u);
    EXPECT_EQ(button_names(static_cast<Device>(9)).size(), 18u);
    EXPECT_EQ(feedback_names(static_cast<Device>(9)).size(), 1u);
}

// Random blocks, action bytes outside their tables included: reading never goes out of range,
// writing gives back the block with its gaps cleared, and unknown actions name nothing.
TEST(PortConfigTest, RandomBlocksReadAndWriteBack) {
    std::mt19937 random(0x5eed);
    for (int n = 0; n < 10000; ++n) {
        std::array<std::uint8_t, kPortBlockSize> block{};
        for (auto& b : block) b = static_cast<std::uint8_t>(random());
        PortConfig port;
        port.read(block);
        const std::array<std::uint8_t, kPortBlockSize> out = port.block();
        // Everything but the nine gap bytes must survive unchanged, so unknown action values are
        // kept as they are and not replaced by none.
        for (std::size_t i = 0; i < kPortBlockSize; ++i) {
            const bool gap = i == 30 || i == 31 || i == 43 || (i >= 65 && i <= 67) || i >= 93;
            ASSERT_EQ(out[i], gap ? 0 : block[i]) << n << " " << i;
        }
        for (std::size_t d = 0; d < kDeviceCount; ++d) {
            const auto device = static_cast<Device>(d);
            for (std::string_view key : button_names(device)) {
                const ButtonAction a = get_button(port[device], device, key);
                // Just the values 0 to 17 have names. A random byte such as 18 or 0xff must give
                // an empty name, not a read past the name table.
                const bool known = static_cast<int>(a) >= 0 && static_cast<int>(a) <= 17;
                ASSERT_EQ(button_action_name(a).empty(), !known);
            }
        }
    }
}

} // namespace
