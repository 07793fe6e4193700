/*
 * Checks the text tags that name one device in a list of DeviceId entries. device_tag makes a tag
 * from an index, find_device_tag turns it back into an index or -1, and resolve_device_tag also
 * refuses one given index. Ordinals and labels depend on positions in the list, so some tests
 * remove or swap entries between calls.
 */
#include "engine/input/device_tag.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using torv::DeviceId;

TEST(DeviceTag, FourForms) {
    const std::vector<DeviceId> ids = {
        {"Wheel", "S1", "/dev/a"}, {"Wheel", "S1", "/dev/b"}, {"Pad", "", ""},
        {"Pad", "", ""}, {"Pad", "", "/dev/c"}, {"Stick", "S9", ""},
    };
    // The wheels share a serial, so their paths tell them apart. Pads with neither serial nor path
    // go by name, the second one with an ordinal.
    const char* tags[] = {"Wheel@p:/dev/a", "Wheel@p:/dev/b", "Pad", "Pad#2", "Pad@p:/dev/c", "Stick@s:S9"};
    for (std::size_t i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(torv::device_tag(ids, i), tags[i]) << i;
        EXPECT_EQ(torv::find_device_tag(ids, tags[i]), static_cast<int>(i)) << tags[i];
    }
    // An index past the end gives an empty tag.
    EXPECT_EQ(torv::device_tag(ids, ids.size()), "");
}

TEST(DeviceTag, IdenticalPadsTakeOrdinals) {
    std::vector<DeviceId> ids = {{"Pad", "", ""}, {"Pad", "", ""}};
    EXPECT_EQ(torv::device_tag(ids, 0), "Pad");
    EXPECT_EQ(torv::device_tag(ids, 1), "Pad#2");
    EXPECT_EQ(torv::device_tag_label(ids, "Pad"), "Pad");
    EXPECT_EQ(torv::device_tag_label(ids, "Pad#2"), "Pad 2");

    ids.erase(ids.begin());
    // The remaining pad must not answer to the ordinal of the missing one. The label still reads
    // the number from the tag.
    EXPECT_EQ(torv::find_device_tag(ids, "Pad#2"), -1);
    EXPECT_EQ(torv::device_tag_label(ids, "Pad#2"), "Pad 2");
    EXPECT_EQ(torv::find_device_tag(ids, "Pad"), 0);
}

TEST(DeviceTag, SerialsFollowTheDevice) {
    std::vector<DeviceId> ids = {{"G", "A", ""}, {"G", "B", ""}};
    const std::string a = torv::device_tag(ids, 0);
    const std::string b = torv::device_tag(ids, 1);
    EXPECT_EQ(a, "G@s:A");
    std::swap(ids[0], ids[1]);
    EXPECT_EQ(torv::find_device_tag(ids, a), 1);
    EXPECT_EQ(torv::find_device_tag(ids, b), 0);
    // The tag follows the serial to its new index, while the label counts the place among devices
    // of that name.
    EXPECT_EQ(torv::device_tag_label(ids, a), "G 2");

    // An absent serial never falls back to another device of the name.
    EXPECT_EQ(torv::find_device_tag(ids, "G@s:C"), -1);
    EXPECT_EQ(torv::device_tag_label(ids, "G@s:C"), "G");
    EXPECT_EQ(torv::find_device_tag(ids, "G@p:/x"), -1);
}

TEST(DeviceTag, FindingTable) {
    const std::vector<DeviceId> ids = {
        {"Stick#7", "", ""}, {"Box@s:1", "", ""}, {"Pad", "", "/p"}, {"Pad", "", ""}, {"Odd#", "", ""},
    };
    struct Case {
        const char* tag;
        int found;
        const char* label;
    };
    // A full device name wins over tag syntax, as with Stick#7. Ordinals start at 1, and a number
    // too large for an int is not read as one, so the label keeps the whole text.
    const Case cases[] = {
        {"Stick#7", 0, "Stick#7"},
        {"Box@s:1", 1, "Box@s:1"},
        {"Pad", 2, "Pad"},
        {"Pad#2", 3, "Pad 2"},
        {"Pad#1", 2, "Pad"},
        {"Pad#0", -1, "Pad"},
        {"Pad#3", -1, "Pad 3"},
        {"Pad#-1", -1, "Pad#-1"},
        {"Pad#02", 3, "Pad 2"},
        {"Pad#12345678901", -1, "Pad#12345678901"},
        {"Pad#2147483648", -1, "Pad#2147483648"},
        {"Pad#2147483647", -1, "Pad 2147483647"},
        {"Pad@p:/p", 2, "Pad"},
        {"Pad@s:", 2, "Pad"},
        {"Odd#", 4, "Odd#"},
        {"Odd", -1, "Odd"},
        {"", -1, ""},
        {"#5", -1, " 5"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(torv::find_device_tag(ids, c.tag), c.found) << c.tag;
        EXPECT_EQ(torv::device_tag_label(ids, c.tag), c.label) << c.tag;
    }
    EXPECT_EQ(torv::device_tag(ids, 0), "Stick#7");
    for (const char* tag : {"Pad", "Stick#7", "x"}) EXPECT_EQ(torv::find_device_tag({}, tag), -1);
}

TEST(DeviceTag, ResolveRefusesThePlayersOwnDevice) {
    const std::vector<DeviceId> ids = {{"Wheel", "W1", ""}, {"Pedals", "", ""}};
    // The last argument is the index that may not be returned; -1 excludes nothing.
    EXPECT_EQ(torv::resolve_device_tag(ids, "Wheel@s:W1", 0), -1);
    EXPECT_EQ(torv::resolve_device_tag(ids, "Pedals", 0), 1);
    EXPECT_EQ(torv::resolve_device_tag(ids, "Wheel@s:W1", -1), 0);
    EXPECT_EQ(torv::resolve_device_tag(ids, "Nothing", -1), -1);
}

} // namespace
