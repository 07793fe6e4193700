// The input manager's settings: the player sections, [input] and [ffb], old-format files,
// and the written file read back by python3's configparser.

#include "engine/input/input_manager.h"

#include "tests/support/virtual_devices.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <sstream>
#include <string>

namespace {

using torv::IniDocument;
using torv::InputManager;

// Keeps one manager for the whole test, so successive load() calls also show that values from an
// earlier text do not linger when the next text omits them.
class InputSettingsTest : public kelv::test::SdlInput {
protected:
    // Optional because the manager must not be built with the fixture object: SdlInput::SetUp()
    // has to run first.
    std::optional<InputManager> made;

    void SetUp() override {
        SdlInput::SetUp();
        made.emplace();
    }

    // Reverse order of SetUp(): the manager goes while the base fixture's SDL set-up is still in
    // place.
    void TearDown() override {
        made.reset();
        SdlInput::TearDown();
    }

    void load(std::string_view text) { made->load(IniDocument::parse(text)); }

    // Saves into a fresh document, so a value found here was written by the manager and not left
    // from the loaded text. The marker keeps a missing key apart from one saved as empty.
    std::string saved(const std::string& section, const std::string& key) const {
        IniDocument doc;
        made->save(doc);
        return doc.get(section, key).value_or("<absent>");
    }
};

TEST_F(InputSettingsTest, NumbersAreClampedAndBadTextGivesTheDefault) {
    struct Case {
        const char* key;
        const char* value;
        float want;
    };
    // Finite numbers are pulled into range: curves to 0.1 to 2.5, dead zones to 0 to 0.3. Text
    // without a number, and nan or infinities, give the key's default instead, so "inf" yields
    // 0.08 and not the upper limit 0.3. Trailing words are ignored, as in "1.7 and more", and
    // 1e999, too large for a float, counts as infinite.
    const Case cases[] = {
        {"steering_curve", "3", 2.5f},           {"steering_curve", "abc", 1.0f},
        {"steering_curve", "0.01", 0.1f},        {"steering_curve", "nan", 1.0f},
        {"steering_curve", "1.7 and more", 1.7f}, {"wheel_steering_curve", "-inf", 1.0f},
        {"wheel_steering_curve", "2", 2.0f},     {"steering_deadzone", "0.5", 0.3f},
        {"steering_deadzone", "inf", 0.08f},     {"steering_deadzone", "", 0.08f},
        {"wheel_steering_deadzone", "-0.2", 0.0f}, {"wheel_steering_deadzone", "0.1", 0.1f},
        {"wheel_steering_deadzone", "1e999", 0.0f},
    };
    for (const Case& c : cases) {
        for (const int player : {0, 1}) {
            const std::string section = InputManager::section_name(player, "");
            load("[" + section + "]\ncontroller = auto\n" + c.key + " = " + c.value + "\n");
            const InputManager::Player& p = made->player(player);
            // Maps each key to its loaded field so that a row can pick its field by name. A new
            // row with a key missing here makes at() throw.
            const std::map<std::string, float> got = {
                {"steering_curve", p.steering_curve},
                {"wheel_steering_curve", p.wheel_steering_curve},
                {"steering_deadzone", p.steering_deadzone},
                {"wheel_steering_deadzone", p.wheel_steering_deadzone},
            };
            EXPECT_FLOAT_EQ(got.at(c.key), c.want) << section << " " << c.key << " = " << c.value;
        }
    }
    // Saving writes the clamped value with two decimals, not the text that was read.
    load("[player1]\nsteering_curve = 3\n");
    EXPECT_EQ(saved("player1", "steering_curve"), "2.50");
}

TEST_F(InputSettingsTest, KeyboardSwitch) {
    // Just "1" and "on", in any case, switch the keyboard on; "yes" and "true" count as off.
    const std::pair<const char*, bool> cases[] = {
        {"1", true}, {"on", true}, {"ON", true}, {"oN", true}, {"yes", false}, {"true", false}, {"0", false},
    };
    for (const auto& [value, want] : cases) {
        load(std::string("[player1]\nkeyboard = ") + value + "\n[player2]\nkeyboard = " + value + "\n");
        EXPECT_EQ(made->player(0).keyboard, want) << value;
        EXPECT_EQ(made->player(1).keyboard, want) << value;
    }
    // A new manager is used because made has just loaded explicit values. With the key absent, the
    // first player has the keyboard and the second does not.
    InputManager fresh;
    fresh.load(IniDocument::parse("[player1]\ncontroller = auto\n"));
    EXPECT_TRUE(fresh.player(0).keyboard);
    EXPECT_FALSE(fresh.player(1).keyboard);
}

TEST_F(InputSettingsTest, OldFormatSections) {
    // An old keyboard preset wins over the device line: the controller becomes "keyboard" and the
    // device name is dropped, saved back as "auto".
    load("[player1]\npreset = Keyboard\ndevice = Pad Thing\n");
    EXPECT_EQ(made->player(0).controller, "keyboard");
    EXPECT_EQ(saved("player1", "device"), "auto");
    EXPECT_EQ(saved("player1", "preset"), "keyboard");

    // The same preset with a bindings section of its own is treated differently: the named device
    // is kept as the controller.
    load("[player1]\npreset = keyboard\ndevice = Pad Thing\n[player1.bindings]\nCross = pad.south\n");
    EXPECT_EQ(made->player(0).controller, "Pad Thing");
    EXPECT_EQ(saved("player1", "device"), "Pad Thing");

    // A wheel preset copies the device name into wheel_device as well. With "auto" there is no
    // name to copy, so wheel_device stays empty and its key is not written.
    load("[player2]\npreset = wheel\ndevice = G29 Racing Wheel\n");
    EXPECT_EQ(made->player(1).controller, "G29 Racing Wheel");
    EXPECT_EQ(made->player(1).wheel_device, "G29 Racing Wheel");
    EXPECT_EQ(saved("player2", "wheel_device"), "G29 Racing Wheel");

    load("[player2]\npreset = wheel\ndevice = auto\n");
    EXPECT_EQ(made->player(1).controller, "auto");
    EXPECT_EQ(made->player(1).wheel_device, "");
    EXPECT_EQ(saved("player2", "wheel_device"), "<absent>");
}

TEST_F(InputSettingsTest, RaceLayoutFromTheRaceKeyOrTheOldButtonsRule) {
    struct Case {
        const char* text;
        const char* want;
    };
    // The player's race key decides first: "original" gives modern even beside the classic preset.
    // Without it the old buttons value counts: vx3 in any case gives vx3, while auto or a missing
    // [race] section follows the preset, classic giving vx3 and racing giving modern. Another
    // word, such as "other", gives modern whatever the preset.
    const Case cases[] = {
        {"[player1]\npreset = classic\n[race]\nbuttons = auto\n", "vx3"},
        {"[player1]\npreset = classic\n", "vx3"},
        {"[player1]\npreset = racing\n[race]\nbuttons = AUTO\n", "modern"},
        {"[player1]\n[race]\nbuttons = VX3\n", "vx3"},
        {"[player1]\npreset = classic\n[race]\nbuttons = other\n", "modern"},
        {"[player1]\nrace = VX3\n[race]\nbuttons = auto\n", "vx3"},
        {"[player1]\npreset = classic\nrace = original\n", "modern"},
    };
    for (const Case& c : cases) {
        load(c.text);
        EXPECT_EQ(made->player(0).bindings.race_layout, c.want) << c.text;
        // Whichever rule chose the layout, it is saved under the player's race key, so the next
        // load no longer needs the old one.
        EXPECT_EQ(saved("player1", "race"), c.want) << c.text;
    }
}

TEST_F(InputSettingsTest, InputSectionAndPhoneVibration) {
    load("[input]\nxbox_driver = XInput\nbackground = On\n[player1]\nphone_vibration = ON\n");
    EXPECT_FALSE(made->xbox_rawinput());
    EXPECT_TRUE(made->reads_background());
    EXPECT_TRUE(made->phone_vibration());
    // The driver choice is read but not written by save(), unlike background, which comes back in
    // lower case.
    EXPECT_EQ(saved("input", "xbox_driver"), "<absent>");
    EXPECT_EQ(saved("input", "background"), "on");
    EXPECT_EQ(saved("player1", "phone_vibration"), "on");
    EXPECT_EQ(saved("player2", "phone_vibration"), "<absent>");

    // The second load leaves out background, which must fall back to off, and sets phone_vibration
    // under the second player, where it has no effect.
    load("[input]\nxbox_driver = rawinput\n[player2]\nphone_vibration = on\n");
    EXPECT_TRUE(made->xbox_rawinput());
    EXPECT_FALSE(made->phone_vibration());
    EXPECT_FALSE(made->reads_background());
    // This static form takes a document rather than a manager; an empty one selects rawinput.
    EXPECT_TRUE(InputManager::xbox_rawinput(IniDocument{}));
}

TEST_F(InputSettingsTest, RumbleModeIsLoweredAndUnknownWordsKept) {
    // An unknown mode is kept rather than replaced by a default, so it survives a load and save,
    // though in lower case.
    load("[player1]\nrumble = VX3\n[player2]\nrumble = Something\n");
    EXPECT_EQ(made->player(0).rumble_mode, "vx3");
    EXPECT_EQ(made->player(1).rumble_mode, "something");
    EXPECT_EQ(saved("player2", "rumble"), "something");
}

TEST_F(InputSettingsTest, SavesThePlayerKeysInOrder) {
    load("[player1]\ncontroller = auto\nwheel_device = My Wheel\n[ffb]\nstrength = 3\n");
    IniDocument doc;
    // A key already in the document must survive save() and keep its place ahead of the new ones.
    doc.set("player1", "unrelated", "kept");
    made->save(doc);
    const IniDocument::Section* s = doc.find("player1");
    ASSERT_NE(s, nullptr);
    std::vector<std::string> keys;
    for (const auto& entry : s->entries) keys.push_back(entry.first);
    const std::vector<std::string> want = {
        "unrelated", "controller", "wheel_device", "preset", "device", "keyboard", "phone_vibration", "rumble",
        "steering_curve", "wheel_steering_curve", "steering_deadzone", "wheel_steering_deadzone", "race",
    };
    // Further keys may follow the listed ones, so just the leading part is compared. The size
    // check must be an ASSERT, because the iterator range below would otherwise run past the end
    // of a shorter list.
    ASSERT_GE(keys.size(), want.size());
    EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + static_cast<long>(want.size())), want);
    // Strength 3 is clamped to 2 on its way through.
    EXPECT_EQ(doc.get("ffb", "strength"), "2.00");
}

TEST_F(InputSettingsTest, PythonReadsEveryWrittenKey) {
    // Without python3 the test returns before checking anything.
    if (!kelv::test::require_program("python3")) return;
    load("[player1]\ncontroller = keyboard\nsteering_curve = 1.25\nrumble = vx3\n"
         "[player1.keyboard.bindings]\nCross = key.Return\n[player1.actions]\nnext_song = key.N+key.M\n"
         "[player2]\ncontroller = My Pad\nwheel_device = My Pad\nkeyboard = on\nwheel_steering_deadzone = 0.05\n"
         "[input]\nbackground = on\n"
         "[ffb]\nenabled = off\nwheel_mode = Modern\nspring = 0.7\ninvert = yes\n");
    IniDocument doc;
    made->save(doc);
    kelv::test::TempDir dir;
    ASSERT_TRUE(doc.save((dir / "config.ini").string()));

    // Mixes loaded values with defaults for keys the text omits. Words come back normalised:
    // "Modern" as modern, and "yes" for invert as on, although the players' keyboard key does not
    // accept "yes". The second player has no phone_vibration entry because that key must be
    // absent, which the script checks separately.
    const std::map<std::string, std::map<std::string, std::string>> want = {
        {"player1",
         {{"controller", "keyboard"}, {"preset", "keyboard"}, {"device", "auto"}, {"keyboard", "on"},
          {"phone_vibration", "off"}, {"rumble", "vx3"}, {"steering_curve", "1.25"},
          {"wheel_steering_curve", "1.00"}, {"steering_deadzone", "0.08"}, {"wheel_steering_deadzone", "0.00"},
          {"race", "modern"}}},
        {"player2",
         {{"controller", "My Pad"}, {"wheel_device", "My Pad"}, {"preset", "racing"}, {"device", "My Pad"},
          {"keyboard", "on"}, {"rumble", "auto"}, {"steering_curve", "1.00"}, {"wheel_steering_curve", "1.00"},
          {"steering_deadzone", "0.08"}, {"wheel_steering_deadzone", "0.05"}, {"race", "modern"}}},
        {"input", {{"background", "on"}}},
        {"ffb",
         {{"enabled", "off"}, {"triggers", "on"}, {"wheel", "on"}, {"wheel_mode", "modern"}, {"strength", "1.00"},
          {"steering", "1.00"}, {"spring", "0.70"}, {"understeer", "0.50"}, {"trigger_force", "0.60"},
          {"invert", "on"}}},
    };
    // One line per key, with tabs between the fields, because device names such as "My Pad"
    // contain spaces. A value holding a tab or line break would not fit this format.
    std::string expected;
    for (const auto& [section, keys] : want) {
        for (const auto& [key, value] : keys) expected += section + "\t" + key + "\t" + value + "\n";
    }
    kelv::test::write_file(dir / "expected.txt", expected);
    // The parser options matter: interpolation=None keeps percent signs literal, strict=False
    // accepts repeated sections and keys, and optionxform = str stops configparser from lowering
    // key names. Mismatches are printed before the script exits with 1, so a failing run shows
    // every wrong key at once.
    kelv::test::write_file(dir / "check.py",
                           "import configparser, sys\n"
                           "c = configparser.ConfigParser(interpolation=None, strict=False)\n"
                           "c.optionxform = str\n"
                           "c.read(sys.argv[1], encoding='utf-8')\n"
                           "bad = 0\n"
                           "for line in open(sys.argv[2], encoding='utf-8'):\n"
                           "    section, key, value = line.rstrip('\\n').split('\\t')\n"
                           "    got = c.get(section, key, fallback=None)\n"
                           "    if got != value:\n"
                           "        print(section, key, repr(got), 'expected', repr(value))\n"
                           "        bad += 1\n"
                           "if c.get('player2', 'phone_vibration', fallback=None) is not None:\n"
                           "    print('phone_vibration written for the second player')\n"
                           "    bad += 1\n"
                           "if c.get('player1.actions', 'next_song', fallback=None) != 'key.N+key.M':\n"
                           "    print('actions missing')\n"
                           "    bad += 1\n"
                           "sys.exit(1 if bad else 0)\n");
    EXPECT_EQ(kelv::test::run_command("python3 " + (dir / "check.py").string() + " " +
                                      (dir / "config.ini").string() + " " + (dir / "expected.txt").string()),
              0);
}

} // namespace
