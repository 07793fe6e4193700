/*
 * Exercises one player's bindings: eight optional custom profiles laid over built-in presets.
 * Slots 0, 1 and 2 hold the menu profiles of gamepad, wheel and joystick, 3, 4 and 5 their race
 * profiles, and 6 and 7 the keyboard's menu and race profiles. A lookup returns the slot if it is
 * filled and the custom switch of its mode is on, and otherwise a shared cached preset. Binding
 * and clearing first copy the profiles in force into the slots they touch. Loading and saving move
 * the slots to and from INI sections, one section per slot.
 */
#include "engine/input/player_bindings.h"

#include "engine/input/presets.h"
#include "tests/engine/input/binding_texts.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using kelv::test::binds;
using kelv::test::has_target;
using kelv::test::lines_of;
using kelv::test::source_of;
using kelv::test::target_of;
using torv::AxisInfo;
using torv::Binding;
using torv::BindingSet;
using torv::DeviceKind;
using torv::IniDocument;
using torv::InputSource;
using torv::PadTarget;
using torv::PlayerBindings;
using torv::Profile;

constexpr bool kMenu = false;
constexpr bool kRace = true;

// Gives one flag per slot, in slot order, so a test can compare all eight at once; an untouched
// player gives eight times false.
std::vector<bool> filled(const PlayerBindings& p) {
    std::vector<bool> out;
    for (const auto& slot : p.slots) out.push_back(slot.has_value());
    return out;
}

// The registry of extra controls is global, so it is emptied before and after each test. Every
// test here therefore sees Extra1 with a default in the wheel's race preset and nowhere else.
class PlayerBindingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        torv::clear_extra_controls();
        torv::name_extra_control(0, "Nitrous");
        torv::add_extra_control_default(0, "wheel", true, "joy.button6");
    }
    void TearDown() override { torv::clear_extra_controls(); }
};

TEST_F(PlayerBindingsTest, NewGamepadPlayerReadsThePresets) {
    const PlayerBindings p;
    EXPECT_EQ(lines_of(p.set(DeviceKind::gamepad, kMenu, BindingSet::controller)),
              lines_of(torv::part_of(torv::make_preset("pad"), BindingSet::controller)));
    EXPECT_EQ(lines_of(p.set(DeviceKind::gamepad, kMenu, BindingSet::keyboard)), lines_of(torv::make_preset("keyboard")));

    const Profile race = p.combined(DeviceKind::gamepad, kRace);
    EXPECT_EQ(race.name, "modern");
    EXPECT_EQ(lines_of(race), lines_of(torv::make_race_preset("modern", "pad")));
    // A joystick has a preset name of its own but no controller bindings, so what it reads is the
    // keyboard's lines alone.
    EXPECT_EQ(p.combined(DeviceKind::joystick, kMenu).name, "joystick");
    EXPECT_EQ(lines_of(p.combined(DeviceKind::joystick, kMenu)), lines_of(torv::make_preset("keyboard")));
    EXPECT_TRUE(p.set(DeviceKind::keyboard, kRace, BindingSet::controller).bindings.empty());
    EXPECT_TRUE(p.set(DeviceKind::joystick, kRace, BindingSet::controller).bindings.empty());

    const Profile wheel = p.combined(DeviceKind::wheel, kRace);
    EXPECT_TRUE(binds(wheel, "Extra1=joy.button6"));
    EXPECT_FALSE(has_target(wheel, "Select"));

    // The second player's keyboard set comes from its own preset. The quest switch changes the
    // controller set in menus only: Circle is pad.north there and stays pad.east in races.
    PlayerBindings second;
    second.second_player = true;
    second.quest = true;
    EXPECT_EQ(second.set(DeviceKind::gamepad, kRace, BindingSet::keyboard).name, "player2");
    EXPECT_TRUE(binds(second.set(DeviceKind::gamepad, kMenu, BindingSet::controller), "Circle=pad.north"));
    EXPECT_TRUE(binds(second.set(DeviceKind::gamepad, kRace, BindingSet::controller), "Circle=pad.east"));
}

TEST_F(PlayerBindingsTest, SetReturnsCachedProfilesWithoutCopying) {
    const PlayerBindings a, b;
    // Comparing addresses proves that both players share one cached object; comparing contents
    // would also pass for copies.
    EXPECT_EQ(&a.set(DeviceKind::wheel, kMenu, BindingSet::controller), &b.set(DeviceKind::wheel, kMenu, BindingSet::controller));
    const Profile* before = &a.set(DeviceKind::wheel, kRace, BindingSet::controller);
    // A new default refills the cached profile in place. A reference held across the call stays
    // valid, but the bindings behind it change.
    torv::add_extra_control_default(2, "wheel", true, "joy.button7");
    const Profile& after = a.set(DeviceKind::wheel, kRace, BindingSet::controller);
    EXPECT_EQ(&after, before);
    EXPECT_TRUE(binds(after, "Extra3=joy.button7"));
}

TEST_F(PlayerBindingsTest, Vx3RacesReadTheMenusUntilARaceControlIsBound) {
    PlayerBindings p;
    p.set_race_layout(DeviceKind::gamepad, "vx3");
    EXPECT_EQ(p.race_layout, "vx3");
    EXPECT_TRUE(p.race_reads_menu(DeviceKind::gamepad));
    // With no race slot filled, a vx3 race hands out the very object the menus use, so a change to
    // the menu bindings reaches the race without any copying.
    EXPECT_EQ(&p.set(DeviceKind::gamepad, kRace, BindingSet::controller), &p.set(DeviceKind::gamepad, kMenu, BindingSet::controller));
    EXPECT_EQ(p.combined(DeviceKind::gamepad, kRace).name, "vx3");

    // The menus' custom profile is what a vx3 race reads.
    ASSERT_TRUE(p.bind(DeviceKind::gamepad, kMenu, target_of("Circle"), source_of("pad.misc1"), true, {}));
    EXPECT_EQ(&p.set(DeviceKind::gamepad, kRace, BindingSet::controller), &*p.slots[0]);

    // The first race binding ends the sharing: slots 3 and 7 are filled from the menu profiles in
    // force, which is why Circle=pad.misc1 appears in the race as well. The copies hold no R3
    // binding; pad.rightstick and key.G stand on L1 in them.
    ASSERT_TRUE(p.bind(DeviceKind::gamepad, kRace, target_of("Square"), source_of("pad.paddle3"), false, {}));
    EXPECT_FALSE(p.race_reads_menu(DeviceKind::gamepad));
    ASSERT_TRUE(p.slots[3] && p.slots[7]);
    EXPECT_EQ(p.slots[3]->name, "custom");
    EXPECT_FALSE(has_target(*p.slots[3], "R3"));
    EXPECT_TRUE(binds(*p.slots[3], "L1=pad.rightstick"));
    EXPECT_TRUE(binds(*p.slots[3], "Circle=pad.misc1"));
    EXPECT_TRUE(binds(*p.slots[3], "Square=pad.paddle3"));
    EXPECT_TRUE(binds(*p.slots[7], "L1=key.G"));
    EXPECT_FALSE(has_target(*p.slots[7], "R3"));
    EXPECT_EQ(p.combined(DeviceKind::gamepad, kRace).name, "custom");
}

TEST_F(PlayerBindingsTest, RaceLayoutSwitchTurnsCustomRacesOff) {
    PlayerBindings p;
    ASSERT_TRUE(p.bind(DeviceKind::gamepad, kRace, target_of("Cross"), source_of("pad.misc1"), true, {}));
    EXPECT_TRUE(p.custom(DeviceKind::gamepad, kRace));
    EXPECT_EQ(&p.set(DeviceKind::gamepad, kRace, BindingSet::controller), &*p.slots[3]);

    // The layout and the custom switch belong to races as a whole, so a call made for the wheel
    // also turns off the gamepad's custom race. An unknown layout name becomes "modern". The slot
    // itself keeps its profile, so use_custom can bring it back.
    p.set_race_layout(DeviceKind::wheel, "something");
    EXPECT_EQ(p.race_layout, "modern");
    EXPECT_FALSE(p.race_custom);
    EXPECT_FALSE(p.custom(DeviceKind::gamepad, kRace));
    EXPECT_TRUE(p.has_custom(DeviceKind::gamepad, kRace));
    EXPECT_FALSE(binds(p.set(DeviceKind::gamepad, kRace, BindingSet::controller), "Cross=pad.misc1"));
    p.use_custom(kRace);
    EXPECT_TRUE(binds(p.set(DeviceKind::gamepad, kRace, BindingSet::controller), "Cross=pad.misc1"));
    // Layout names are compared with case, so "VX3" counts as unknown.
    p.set_race_layout(DeviceKind::gamepad, "VX3");
    EXPECT_EQ(p.race_layout, "modern");
}

TEST_F(PlayerBindingsTest, KeyboardOnlyPlayerBindsIntoTheSlotOfTheSource) {
    struct Case {
        bool race;
        const char* source;
        std::size_t slot;
    };
    // For a player on the keyboard the source picks the slot: pad sources go to the gamepad's, joy
    // sources to the wheel's, keys and the mouse to the keyboard's. The mode then picks between
    // menu and race, so joy.hat0.up in a race lands in 4.
    const Case cases[] = {
        {kMenu, "joy.button3", 1}, {kRace, "joy.hat0.up", 4}, {kMenu, "pad.misc1", 0},
        {kRace, "key.K", 7},       {kMenu, "mouse.left", 6},
    };
    for (const Case& c : cases) {
        PlayerBindings p;
        ASSERT_TRUE(p.bind(DeviceKind::keyboard, c.race, target_of("Circle"), source_of(c.source), true, {}));
        // The keyboard profile of the mode is filled along with the slot of the source. For key.K
        // in a race both are slot 7, so a single slot is filled.
        const std::size_t keyboard_slot = c.race ? 7 : 6;
        for (std::size_t s = 0; s < 8; ++s) {
            EXPECT_EQ(p.slots[s].has_value(), s == c.slot || s == keyboard_slot) << c.source << " slot " << s;
        }
        EXPECT_TRUE(binds(*p.slots[c.slot], std::string("Circle=") + c.source));
        EXPECT_EQ(p.slots[c.slot]->name, "custom");
    }
    // The wheel slot starts from the wheel preset.
    PlayerBindings p;
    ASSERT_TRUE(p.bind(DeviceKind::keyboard, kRace, target_of("Cross"), source_of("joy.button0"), true, {}));
    EXPECT_TRUE(binds(*p.slots[4], "Extra1=joy.button6"));
    EXPECT_FALSE(has_target(*p.slots[4], "Select"));
}

TEST_F(PlayerBindingsTest, ButtonOnWholeAxisIsRefused) {
    PlayerBindings p;
    // A button or key cannot give both directions of an axis, so bind returns false and leaves
    // every slot empty. LX- asks for one direction only, which pad.south can drive.
    EXPECT_FALSE(p.bind(DeviceKind::gamepad, kMenu, target_of("LX"), source_of("pad.south"), true, {}));
    EXPECT_FALSE(p.bind(DeviceKind::wheel, kRace, target_of("LX"), source_of("key.A"), false, {}));
    EXPECT_EQ(filled(p), std::vector<bool>(8, false));
    EXPECT_TRUE(p.bind(DeviceKind::gamepad, kMenu, target_of("LX-"), source_of("pad.south"), true, {}));
}

TEST_F(PlayerBindingsTest, ResetThenUseCustomRestores) {
    PlayerBindings p;
    ASSERT_TRUE(p.bind(DeviceKind::wheel, kMenu, target_of("Cross"), source_of("joy.button11"), true, {}));
    const std::vector<std::string> custom = lines_of(p.combined(DeviceKind::wheel, kMenu));
    // Reset stops the use of the custom profile without deleting it. That is what lets use_custom
    // return the same lines afterwards.
    p.reset(DeviceKind::wheel, kMenu);
    EXPECT_EQ(lines_of(p.combined(DeviceKind::wheel, kMenu)), lines_of(torv::make_preset("wheel")));
    EXPECT_EQ(p.combined(DeviceKind::wheel, kMenu).name, "wheel");
    p.use_custom(kMenu);
    EXPECT_EQ(lines_of(p.combined(DeviceKind::wheel, kMenu)), custom);
    EXPECT_EQ(p.combined(DeviceKind::wheel, kMenu).name, "custom");
}

TEST_F(PlayerBindingsTest, RaceRightStickKeepsItsHalves) {
    PlayerBindings p;
    // With a gamepad as the device, a joy source stays in the gamepad's slot 3 instead of going to
    // the wheel's. The stored binding gains deadzone=0.08, which the caller did not give, and
    // replaces pad.rightx. The keyboard's half-axis bindings lie in the other set and survive.
    ASSERT_TRUE(p.bind(DeviceKind::gamepad, kRace, target_of("RX"), source_of("joy.axis4"), true, {}));
    EXPECT_TRUE(binds(*p.slots[3], "RX=joy.axis4 deadzone=0.08"));
    EXPECT_FALSE(binds(*p.slots[3], "RX=pad.rightx deadzone=0.08"));
    EXPECT_TRUE(binds(*p.slots[7], "RX-=key.Home"));

    PlayerBindings menu;
    ASSERT_TRUE(menu.bind(DeviceKind::gamepad, kMenu, target_of("RX"), source_of("key.A"), true, {}) == false);
    // Tilt belongs to the keyboard set but can drive a whole axis, which key.A just above cannot.
    // Once it is on RX, slot 6 holds no RX- beside it.
    ASSERT_TRUE(menu.bind(DeviceKind::gamepad, kMenu, target_of("RX"), source_of("tilt"), true, {}));
    EXPECT_FALSE(has_target(*menu.slots[6], "RX-"));
    EXPECT_TRUE(binds(*menu.slots[6], "RX=tilt"));
}

TEST_F(PlayerBindingsTest, ClearRemovesOneSet) {
    PlayerBindings p;
    // Clearing copies both sets of the menu into their slots but removes the target only from the
    // set named, so Cross still works on the pad.
    p.clear(DeviceKind::gamepad, kMenu, target_of("Cross"), BindingSet::keyboard);
    ASSERT_TRUE(p.slots[6] && p.slots[0]);
    EXPECT_FALSE(has_target(*p.slots[6], "Cross"));
    EXPECT_TRUE(has_target(*p.slots[0], "Cross"));

    PlayerBindings keyboard;
    // A keyboard has no controller set to edit, so the call must not fill a slot as a side effect.
    keyboard.clear(DeviceKind::keyboard, kMenu, target_of("Cross"), BindingSet::controller);
    EXPECT_EQ(filled(keyboard), std::vector<bool>(8, false));
}

TEST_F(PlayerBindingsTest, LoadReadsSlotsAndSwitches) {
    IniDocument doc;
    // "OFF" is read in any case, while "no" is not taken as off and leaves the switch on.
    doc.sections.push_back({"player1", {{"race_custom", "OFF"}, {"menu_custom", "no"}}});
    // In a wheel section a deadzone of exactly 0.08 is dropped when a joy axis drives an axis
    // target. LY has 0.081, Cross is a button and RX has a pad source, so each of them fails one
    // condition and keeps its deadzone. Square goes because a key has no place in a controller
    // set.
    doc.sections.push_back({"player1.wheel.bindings", {{"LX", "joy.axis0 deadzone=0.08"}, {"LY", "joy.axis5 deadzone=0.081"},
                                                       {"Cross", "joy.axis1 deadzone=0.08"}, {"RX", "pad.rightx deadzone=0.08"},
                                                       {"Square", "key.S"}}});
    // Of two sections with the same name the first counts, so Cross=pad.misc1 from the second is
    // not read. The gamepad's section keeps its 0.08, since only the wheel's is adjusted.
    doc.sections.push_back({"player1.bindings", {{"LX", "joy.axis0 deadzone=0.08"}}});
    doc.sections.push_back({"player1.bindings", {{"Cross", "pad.misc1"}}});
    doc.sections.push_back({"player1.race", {{"Cross", "key.W"}}});
    // The filter works on each alternative, not on the whole entry: key.W stays and pad.south is
    // left out.
    doc.sections.push_back({"player1.keyboard.race", {{"Cross", "key.W | pad.south"}}});

    PlayerBindings p;
    p.load(doc, "player1");
    EXPECT_FALSE(p.race_custom);
    EXPECT_TRUE(p.menu_custom);
    ASSERT_TRUE(p.slots[1]);
    EXPECT_EQ(lines_of(*p.slots[1]), (std::vector<std::string>{"LX=joy.axis0", "LY=joy.axis5 deadzone=0.081",
                                                               "Cross=joy.axis1 deadzone=0.08",
                                                               "RX=pad.rightx deadzone=0.08"}));
    ASSERT_TRUE(p.slots[0]);
    EXPECT_EQ(lines_of(*p.slots[0]), (std::vector<std::string>{"LX=joy.axis0 deadzone=0.08"}));
    EXPECT_FALSE(p.slots[3]); // only keys: nothing of the controller set
    ASSERT_TRUE(p.slots[7]);
    EXPECT_EQ(lines_of(*p.slots[7]), (std::vector<std::string>{"Cross=key.W"}));
    EXPECT_EQ(p.slots[7]->name, "custom");

    // Saving writes one section per filled slot and removes the duplicates.
    p.save(doc, "player1");
    int bindings_sections = 0;
    for (const auto& s : doc.sections) bindings_sections += s.name == "player1.bindings";
    EXPECT_EQ(bindings_sections, 1);
    // Slot 3 stayed empty after loading, so saving removes the section that belongs to it.
    EXPECT_EQ(doc.find("player1.race"), nullptr);
    EXPECT_EQ(doc.get("player1", "race_custom"), "off");
    EXPECT_EQ(doc.get("player1", "menu_custom"), "on");
}

TEST_F(PlayerBindingsTest, SaveJoinsOneEntryPerTarget) {
    PlayerBindings p;
    Profile profile;
    profile.name = "custom";
    profile.add("Cross", "pad.south");
    profile.add("Square", "pad.west");
    // A section has one entry per target, so the second Cross joins the first with " | ". After
    // loading, both Cross bindings therefore come before Square, although they were added around
    // it.
    profile.add("Cross", "pad.misc1 device=My%20Pad");
    p.slots[0] = profile;
    // A filled slot without bindings is not the same as an empty slot when saving: it still gets a
    // section, here player1.joystick.race.
    p.slots[5] = Profile{"custom", {}};
    IniDocument doc;
    // This section belongs to slot 4, which is empty. If saving left it in place, the next load
    // would bring back a profile the player no longer has.
    doc.set("player1.wheel.race", "LX", "joy.axis0");
    p.save(doc, "player1");
    const IniDocument::Section* section = doc.find("player1.bindings");
    ASSERT_NE(section, nullptr);
    ASSERT_EQ(section->entries.size(), 2u);
    EXPECT_EQ(section->entries[0].second, "pad.south | pad.misc1 device=My%20Pad");
    EXPECT_EQ(section->entries[1].second, "pad.west");
    EXPECT_EQ(doc.find("player1.wheel.race"), nullptr);
    ASSERT_NE(doc.find("player1.joystick.race"), nullptr);
    EXPECT_TRUE(doc.find("player1.joystick.race")->entries.empty());

    std::vector<std::string> order;
    for (const auto& s : doc.sections) order.push_back(s.name);
    // Sections are added in slot order, and the player's own section with the switches comes last.
    EXPECT_EQ(order, (std::vector<std::string>{"player1.bindings", "player1.joystick.race", "player1"}));

    PlayerBindings back;
    back.load(doc, "player1");
    EXPECT_FALSE(back.slots[5]); // an empty section reads back as no custom profile
    EXPECT_EQ(lines_of(*back.slots[0]), (std::vector<std::string>{"Cross=pad.south", "Cross=pad.misc1 device=My%20Pad",
                                                                  "Square=pad.west"}));
}

TEST_F(PlayerBindingsTest, LoadOldForm) {
    const Profile pad = torv::make_preset("pad");
    IniDocument doc;
    // The old form keeps controller and keyboard bindings together in one section, so all lines of
    // the pad preset go into it.
    auto& menu = doc.get_or_add("player1.bindings");
    for (const std::string& line : lines_of(pad)) {
        // Only the first '=' separates target and source: "LX=pad.leftx deadzone=0.08" becomes
        // "LX" and "pad.leftx deadzone=0.08".
        const auto eq = line.find('=');
        menu.entries.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    }
    {
        PlayerBindings p;
        EXPECT_TRUE(p.load_old(doc, "player1"));
        // Bindings equal to the preset are not custom, so no slot is filled even though the
        // section was read. Otherwise the player would be tied to a copy of the preset.
        EXPECT_EQ(filled(p), std::vector<bool>(8, false));
    }
    {
        // Same bindings in another order still equal the preset.
        IniDocument shuffled = doc;
        auto& entries = shuffled.find("player1.bindings")->entries;
        std::reverse(entries.begin(), entries.end());
        PlayerBindings p;
        EXPECT_TRUE(p.load_old(shuffled, "player1"));
        EXPECT_EQ(filled(p), std::vector<bool>(8, false));
    }
    // The extra key changes only the keyboard half, so slot 6 gets the keyboard preset plus one
    // binding while slot 0 stays empty. This is the last use of menu, a reference into the
    // document, before another section is added.
    menu.entries.emplace_back("Select", "key.F1");
    // One old entry can feed two slots: the joy axis goes to the wheel's race slot 4 and the key
    // to slot 7.
    doc.get_or_add("player1.race").entries.emplace_back("Cross", "joy.axis2 pedal | key.W");
    PlayerBindings p;
    EXPECT_TRUE(p.load_old(doc, "player1"));
    ASSERT_TRUE(p.slots[6]);
    EXPECT_EQ(p.slots[6]->bindings.size(), torv::make_preset("keyboard").bindings.size() + 1);
    EXPECT_EQ(p.slots[6]->name, "custom");
    EXPECT_FALSE(p.slots[0]);
    ASSERT_TRUE(p.slots[4]);
    EXPECT_EQ(lines_of(*p.slots[4]), (std::vector<std::string>{"Cross=joy.axis2 pedal"}));
    ASSERT_TRUE(p.slots[7]);
    EXPECT_EQ(lines_of(*p.slots[7]), (std::vector<std::string>{"Cross=key.W"}));

    IniDocument keys_only;
    keys_only.set("player2.bindings", "Cross", "key.O");
    PlayerBindings second;
    second.second_player = true;
    // The result does not tell whether a slot was filled: keys alone fill slot 6 and still give
    // false, while the unchanged pad preset gave true with no slot filled.
    EXPECT_FALSE(second.load_old(keys_only, "player2"));
    ASSERT_TRUE(second.slots[6]);
    EXPECT_FALSE(PlayerBindings().load_old(IniDocument{}, "player1"));
}

TEST_F(PlayerBindingsTest, DevicesOfControllerSlots) {
    PlayerBindings p;
    EXPECT_TRUE(p.devices().empty());
    Profile a;
    // One add call takes several alternatives, so this line makes two bindings with two devices.
    // Pedals occurs in slots 2 and 4 but is listed once, and Keypad is left out because slot 7 is
    // a keyboard slot.
    a.add("Cross", "joy.button1 device=Pedals | joy.button2 device=Box");
    Profile b;
    b.add("Square", "joy.button1 device=Pedals | pad.south");
    Profile keys;
    keys.add("Cross", "key.A device=Keypad");
    p.slots[4] = a;
    p.slots[2] = b;
    p.slots[7] = keys;
    EXPECT_EQ(p.devices(), (std::vector<std::string>{"Pedals", "Box"}));
}

TEST_F(PlayerBindingsTest, JoystickSetsAdoptedAsWheelSets) {
    PlayerBindings p;
    Profile joystick;
    joystick.name = "custom";
    joystick.add("LX", "joy.axis0 deadzone=0.08");
    joystick.add("LX+", "joy.axis3 deadzone=0.08");
    p.slots[2] = joystick;
    // Slot 2 is copied to its wheel counterpart, and the copy loses the 0.08 deadzones just as a
    // loaded wheel section does. The joystick's own profile stays unchanged, and slot 4 stays
    // empty because slot 5 has nothing to give.
    p.adopt_joystick_sets();
    ASSERT_TRUE(p.slots[1]);
    EXPECT_FALSE(p.slots[4]);
    EXPECT_EQ(lines_of(*p.slots[1]), (std::vector<std::string>{"LX=joy.axis0", "LX+=joy.axis3"}));
    EXPECT_EQ(lines_of(*p.slots[2]), lines_of(joystick));

    PlayerBindings keeps;
    // A wheel slot that is already filled stops the adoption, even when its profile has no
    // bindings and belongs to the other mode.
    keeps.slots[4] = Profile{"custom", {}};
    keeps.slots[2] = joystick;
    keeps.adopt_joystick_sets();
    EXPECT_FALSE(keeps.slots[1]);
}

// Builds up to 12 bindings whose sources all belong to the given set, because loading drops
// sources of the other set and the comparison would then fail. Targets may repeat, which exercises
// the joining of entries, and a count of 0 gives an empty profile.
Profile random_profile(std::mt19937& rng, BindingSet set) {
    static const char* targets[] = {"Cross", "Square", "L3", "Select", "LX", "LX-", "RY+", "Extra1", "Extra4"};
    static const char* controller[] = {"pad.south", "pad.paddle2", "pad.leftx", "pad.righty+", "joy.button12",
                                       "joy.axis3", "joy.axis-1-", "joy.hat2.left"};
    static const char* keyboard[] = {"key.A", "key.Keypad_Enter", "key.;", "tilt", "tilt-", "mouse.middle"};
    // The values include a negative number, a very small one and ones with six digits, which a
    // short number format could lose on the way through text.
    static const float numbers[] = {0.0f, 1.0f, 0.5f, 0.12f, 1e-05f, -2.25f, 123457.0f, 0.333333f};
    // The tags contain characters that the binding text or the INI text uses itself, such as '|',
    // '%', '=' and '#', so they come back only if they are escaped. Two of the six are empty,
    // leaving about a third of the bindings without a device.
    static const char* tags[] = {"", "", "Pad", "My Wheel", "a|b%c+d=e", "#2"};
    auto pick = [&](auto& list) -> decltype(auto) {
        return list[std::uniform_int_distribution<std::size_t>(0, std::size(list) - 1)(rng)];
    };
    Profile profile;
    profile.name = "custom";
    const int count = std::uniform_int_distribution<int>(0, 12)(rng);
    for (int i = 0; i < count; ++i) {
        Binding b;
        b.target = target_of(pick(targets));
        b.source = source_of(set == BindingSet::keyboard ? pick(keyboard) : pick(controller));
        b.source.device = pick(tags);
        b.deadzone = pick(numbers);
        b.saturation = pick(numbers);
        b.curve = pick(numbers);
        b.scale = pick(numbers);
        b.ramp = pick(numbers);
        b.threshold = pick(numbers);
        b.invert = rng() % 2;
        b.pedal = rng() % 2;
        profile.bindings.push_back(b);
    }
    return profile;
}

// Bindings of one target come back together, at the place of the target's first binding.
std::vector<Binding> grouped_by_target(const std::vector<Binding>& bindings) {
    // Bindings for Cross, Square, Cross come out as Cross, Cross, Square. The inner loop starts at
    // i itself, so the first binding of a target leads its group and the order within the group is
    // kept.
    std::vector<Binding> out;
    std::vector<bool> taken(bindings.size(), false);
    for (std::size_t i = 0; i < bindings.size(); ++i) {
        if (taken[i]) continue;
        for (std::size_t j = i; j < bindings.size(); ++j) {
            if (!taken[j] && bindings[j].target == bindings[i].target) {
                out.push_back(bindings[j]);
                taken[j] = true;
            }
        }
    }
    return out;
}

TEST_F(PlayerBindingsTest, SaveThenLoadGivesRandomSlotsBack) {
    // The fixed seed makes a failure repeatable with the same standard library. The engine's
    // sequence is set by the standard, but the distributions are not, so other libraries may build
    // other profiles.
    std::mt19937 rng(20261217);
    for (int round = 0; round < 200; ++round) {
        PlayerBindings p;
        for (std::size_t s = 0; s < 8; ++s) {
            // About one slot in three is left empty, so filled and missing sections are mixed
            // within one document.
            if (rng() % 3 == 0) continue;
            p.slots[s] = random_profile(rng, s < 6 ? BindingSet::controller : BindingSet::keyboard);
        }
        p.race_custom = rng() % 2;
        p.menu_custom = rng() % 2;

        IniDocument doc;
        doc.set("player1", "controller", "auto");
        p.save(doc, "player1");
        // Going through text, rather than loading from the same document, also tests the escaping
        // and the number format of the INI layer.
        const IniDocument reread = IniDocument::parse(doc.serialize());
        PlayerBindings back;
        back.load(reread, "player1");

        EXPECT_EQ(back.race_custom, p.race_custom);
        EXPECT_EQ(back.menu_custom, p.menu_custom);
        for (std::size_t s = 0; s < 8; ++s) {
            // An empty slot and a slot with an empty profile both come back as empty, so the two
            // cases are expected alike.
            if (!p.slots[s] || p.slots[s]->bindings.empty()) {
                EXPECT_FALSE(back.slots[s]) << "round " << round << " slot " << s;
                continue;
            }
            Profile expected = *p.slots[s];
            expected.bindings = grouped_by_target(expected.bindings);
            if (s == 1 || s == 4) {
                for (Binding& b : expected.bindings) {
                    if (b.source.kind == InputSource::Kind::joy_axis && b.target.kind == PadTarget::Kind::axis &&
                        b.deadzone == 0.08f) {
                        b.deadzone = 0.0f;
                    }
                }
            }
            ASSERT_TRUE(back.slots[s]) << "round " << round << " slot " << s;
            // The lines are compared first because they show the difference readably; the
            // comparison of whole profiles then covers the fields themselves. A failure ends the
            // test, since later rounds would only repeat it.
            ASSERT_EQ(lines_of(*back.slots[s]), lines_of(expected)) << "round " << round << " slot " << s;
            ASSERT_EQ(*back.slots[s], expected);
        }
    }
}

} // namespace
