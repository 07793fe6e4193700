/*
 * Checks how the text of a binding line becomes Binding values and back again, and how a Profile
 * edits its list of them. The table tests send values through Binding::parse_line, then compare
 * fields or the text that source_with_options writes; the number format is compared with what
 * python3 prints. The Profile tests fill a profile with add, change it with bind or remove_target,
 * and read the bindings vector by index, so the order of its entries is part of what they fix.
 * Each test builds its own bindings, and no state passes between tests.
 */
#include "engine/input/binding.h"

#include "tests/engine/input/binding_texts.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

using kelv::test::source_of;
using kelv::test::target_of;
using torv::AxisInfo;
using torv::Binding;
using torv::InputSource;
using torv::PadTarget;
using torv::Profile;

// Joins the alternatives with the same " | " that separates them in a value, so a whole parsed
// list can be compared as one string. An empty list gives "", which the cases with nothing
// readable rely on.
std::string join_values(const std::vector<Binding>& bindings) {
    std::string value;
    for (std::size_t i = 0; i < bindings.size(); ++i) {
        if (i > 0) value += " | ";
        value += bindings[i].source_with_options();
    }
    return value;
}

TEST(BindingLine, ValuesReadAndWriteBackUnchanged) {
    struct Case {
        const char* target;
        const char* value;
        std::size_t count;
    };
    // These values are already in the writer's own form, since the comparison is on exact text:
    // options in the writer's order, numbers in their short form, and a space, bar or percent sign
    // in a device name escaped. A bare bar would end the alternative. A plus sign stays as it is
    // here, unlike in chords, where it joins inputs.
    const Case cases[] = {
        {"Cross", "key.Return | key.W ramp=0.12", 2},
        {"LX", "pad.leftx deadzone=0.08 scale=-1", 1},
        {"Cross", "joy.axis1 invert pedal", 1},
        {"RX", "joy.axis3 deadzone=0.2 saturation=0.9 curve=1.5 scale=2 ramp=0.5 threshold=0.3 invert pedal", 1},
        {"Square", "joy.button2 device=G29%20Racing%7CWheel%25", 1},
        {"Triangle", "key.Escape | key.Backspace | key.AC_Back", 3},
        {"Extra1", "joy.button6", 1},
        {"LY-", "pad.lefty- deadzone=1e-05 device=Pad+Two", 1},
    };
    for (const Case& c : cases) {
        const std::vector<Binding> bindings = Binding::parse_line(c.target, c.value);
        ASSERT_EQ(bindings.size(), c.count) << c.value;
        // The target stands once on the line but must be set on each alternative's binding.
        for (const Binding& b : bindings) EXPECT_EQ(b.target.to_string(), c.target);
        EXPECT_EQ(join_values(bindings), c.value);
    }
}

TEST(BindingLine, ReadsOptions) {
    const auto bindings = Binding::parse_line(" Cross ", "key.Return | key.W ramp=0.12");
    ASSERT_EQ(bindings.size(), 2u);
    // Setting just the target and source leaves the options at their defaults, so the comparison
    // also shows that ramp=0.12 stays with the second alternative and does not spread to the
    // first.
    Binding plain;
    plain.target = target_of("Cross");
    plain.source = source_of("key.Return");
    EXPECT_EQ(bindings[0], plain);
    EXPECT_EQ(bindings[1].source.to_string(), "key.W");
    EXPECT_EQ(bindings[1].ramp, 0.12f);

    struct Case {
        const char* value;
        float deadzone;
        float scale;
        bool invert;
        bool pedal;
        const char* device;
    };
    // An option name without "=" counts as 1, so a bare deadzone gives 1. Text that is no number,
    // NaN, infinity, hex and overflow (1e39) give 0, while 0.25junk keeps its leading 0.25. A flag
    // is on for a nonzero number, so invert=0.5 is true; going through an integer would lose it.
    // Percent escapes are decoded once (%2525 becomes %25), and broken ones or those for control
    // characters stay as typed.
    const Case cases[] = {
        {"joy.axis1 invert", 0, 1, true, false, ""},
        {"joy.axis1 invert=0", 0, 1, false, false, ""},
        {"joy.axis1 invert=0.5", 0, 1, true, false, ""},
        {"joy.axis1 INVERT PEDAL=2", 0, 1, true, true, ""},
        {"joy.axis1 deadzone", 1, 1, false, false, ""},
        {"joy.axis1 deadzone=", 0, 1, false, false, ""},
        {"joy.axis1 deadzone=abc", 0, 1, false, false, ""},
        {"joy.axis1 deadzone=0.25junk", 0.25f, 1, false, false, ""},
        {"joy.axis1 deadzone=+0.5", 0.5f, 1, false, false, ""},
        {"joy.axis1 deadzone=-.5", -0.5f, 1, false, false, ""},
        {"joy.axis1 deadzone=nan scale=inf", 0, 0, false, false, ""},
        {"joy.axis1 deadzone=NaN scale=-infinity", 0, 0, false, false, ""},
        {"joy.axis1 scale=1e39", 0, 0, false, false, ""},
        {"joy.axis1 scale=0x10", 0, 0, false, false, ""},
        {"joy.axis1 unknown=3 device", 0, 1, false, false, ""},
        {"joy.axis1 device=", 0, 1, false, false, ""},
        {"joy.axis1 device=a=b", 0, 1, false, false, "a=b"},
        {"joy.axis1   \t deadzone=0.1\t  ", 0.1f, 1, false, false, ""},
        {"joy.axis1 device=%zz", 0, 1, false, false, "%zz"},
        {"joy.axis1 device=%00x", 0, 1, false, false, "%00x"},
        {"joy.axis1 device=a%0Ab", 0, 1, false, false, "a%0Ab"},
        {"joy.axis1 device=end%", 0, 1, false, false, "end%"},
        {"joy.axis1 device=end%4", 0, 1, false, false, "end%4"},
        {"joy.axis1 device=%41%7c%7C", 0, 1, false, false, "A||"},
        {"joy.axis1 device=%2525", 0, 1, false, false, "%25"},
    };
    for (const Case& c : cases) {
        const auto read = Binding::parse_line("LX", c.value);
        // The count has to be checked with ASSERT, because the lines below index read[0].
        ASSERT_EQ(read.size(), 1u) << c.value;
        EXPECT_EQ(read[0].deadzone, c.deadzone) << c.value;
        EXPECT_EQ(read[0].scale, c.scale) << c.value;
        EXPECT_EQ(read[0].invert, c.invert) << c.value;
        EXPECT_EQ(read[0].pedal, c.pedal) << c.value;
        EXPECT_EQ(read[0].source.device, c.device) << c.value;
        // Whatever was read writes back into a value that reads the same.
        const auto again = Binding::parse_line("LX", read[0].source_with_options());
        ASSERT_EQ(again.size(), 1u);
        // A device name that holds a percent sign is the hard case: the name %25 must be written
        // with its sign escaped, or the second read would decode it to a lone percent sign.
        EXPECT_EQ(again[0], read[0]) << read[0].source_with_options();
    }
}

TEST(BindingLine, UnreadablePartsAreLeftOut) {
    struct Case {
        const char* target;
        const char* value;
        const char* kept;
    };
    // An unreadable target drops the whole line, but an unreadable source, an empty part or "none"
    // drops just that alternative. The source has to come first, so "deadzone=0.1 key.Q" gives
    // nothing. A tab directly after the source name spoils that alternative, although tabs after a
    // space are accepted between options.
    const Case cases[] = {
        {"Cross", "key.Nope | key.W", "key.W"},
        {"Extra9", "key.W", ""},
        {"Fire", "key.W", ""},
        {"", "key.W", ""},
        {"Cross", "", ""},
        {"Cross", " | ", ""},
        {"Cross", "||| key.Q ||", "key.Q"},
        {"Cross", "deadzone=0.1 key.Q", ""},
        {"Cross", "none | key.E", "key.E"},
        {"Cross", "key.E\tramp=1 | key.Q", "key.Q"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(join_values(Binding::parse_line(c.target, c.value)), c.kept) << c.target << " = " << c.value;
    }
}

TEST(BindingLine, HugeValueWithThousandsOfAlternatives) {
    // A megabyte of alternatives, a third of them unreadable and some empty.
    std::string value;
    std::size_t good = 0;
    // Three rounds add 63 characters and two readable alternatives, so reaching 1,048,576
    // characters takes roughly 33,000 readable ones. The empty part after each good one must not
    // add a binding.
    for (std::size_t i = 0; value.size() < (1u << 20); ++i) {
        if (i % 3 == 0) {
            value += "key.Nope | ";
        } else {
            value += "joy.button7 ramp=0.1 |  | ";
            ++good;
        }
    }
    const auto bindings = Binding::parse_line("Cross", value);
    ASSERT_EQ(bindings.size(), good);
    // Guards the test itself: if the loop built too little text, the count comparison above could
    // pass without trying a large value.
    EXPECT_GT(good, 10000u);
    EXPECT_EQ(bindings.back().source_with_options(), "joy.button7 ramp=0.1");
}

// Without python3 the test returns before it compares anything.
TEST(BindingLine, NumbersAreWrittenAsPrintfG) {
    // Cross-checked against python3's '%g', which formats a double like C's printf.
    if (!kelv::test::require_program("python3")) return;
    // Several values sit where %g changes its form: 100000 stays plain but 1000000 becomes 1e+06,
    // 0.0001 stays plain but 0.00001234 becomes 1.234e-05, and 999999.5 rounds up at six digits to
    // 1e+06. The list leaves out 1, the default scale, because the writer omits options at their
    // default.
    const float values[] = {0.08f, 0.2f, 1.5f, 1e-05f, 123456789.0f, -0.125f, 0.12f, 100000.0f, 1000000.0f,
                            0.0001f, 0.00001234f, 3.0f, -2.5e-7f, 65504.0f, 1.0f / 3.0f, 999999.5f, 5e-40f,
                            std::numeric_limits<float>::max(), std::numeric_limits<float>::min()};
    kelv::test::TempDir dir;
    std::ostringstream script;
    // Seventeen significant digits carry a double through text without loss, so python formats
    // exactly the value that the float widens to.
    script.precision(17);
    script << "import sys\nvalues = [";
    for (const float v : values) script << static_cast<double>(v) << ", ";
    script << "]\nopen(sys.argv[1], 'w').write('\\n'.join('%g' % v for v in values))\n";
    kelv::test::write_file(dir / "format.py", script.str());
    ASSERT_EQ(kelv::test::run_command("python3 " + (dir / "format.py").string() + " " + (dir / "out.txt").string()), 0);
    std::istringstream lines(kelv::test::read_file(dir / "out.txt"));
    // Python wrote one line per value in the same order, so both sequences advance together. The
    // last line has no newline, and getline still returns it.
    for (const float v : values) {
        std::string expected;
        ASSERT_TRUE(std::getline(lines, expected));
        Binding binding;
        binding.source = source_of("joy.axis0");
        binding.scale = v;
        EXPECT_EQ(binding.source_with_options(), "joy.axis0 scale=" + expected) << static_cast<double>(v);
    }
}

TEST(Profile, AddRemoveAndDevices) {
    Profile profile;
    profile.name = "pad";
    profile.add("Cross", "key.Return | key.W device=Pad%20A");
    // add appends without replacing or dropping repeats, so this second key.Return counts. With
    // two from the first line, two for Square and none for the unreadable target Nope, the total
    // is five.
    profile.add("Cross", "key.Return");
    profile.add("Square", "joy.button1 device=Wheel | joy.button2 device=Pad%20A");
    profile.add("Nope", "key.A");
    EXPECT_EQ(profile.name, "pad");
    ASSERT_EQ(profile.bindings.size(), 5u);
    // Pad A is used by two bindings but listed once, in its decoded form, and bindings without a
    // device add no empty name.
    EXPECT_EQ(profile.devices(), (std::vector<std::string>{"Pad A", "Wheel"}));
    profile.remove_target(target_of("Cross"));
    ASSERT_EQ(profile.bindings.size(), 2u);
    EXPECT_EQ(profile.bindings[0].source.to_string(), "joy.button1");
    EXPECT_EQ(profile.bindings[1].source.to_string(), "joy.button2");
}

TEST(Profile, KeyboardOnly) {
    struct Case {
        const char* value;
        bool keyboard_only;
    };
    // Keys and mouse buttons count as keyboard, while tilt, pad and joystick sources do not, and
    // one such alternative is enough to make the answer false. A profile without bindings counts
    // as keyboard only.
    const Case cases[] = {
        {"", true}, {"key.A | mouse.left", true}, {"key.A | tilt", false}, {"key.A | pad.south", false},
        {"joy.button1", false},
    };
    for (const Case& c : cases) {
        Profile profile;
        profile.add("Cross", c.value);
        EXPECT_EQ(profile.keyboard_only(), c.keyboard_only) << c.value;
    }
}

TEST(Profile, BindFollowsCaptureRules) {
    struct Case {
        const char* target;
        const char* source;
        AxisInfo info;
        const char* value; // what the new binding writes
    };
    // A target for a whole axis drops the captured half, so LX with pad.leftx- becomes pad.leftx,
    // while LX+ and LX- keep it. On a button target, 0.6 or 1 in the second AxisInfo member makes
    // the axis a pedal, inverted when positive; 0.5 and NaN do not. Stick axes bound to an axis
    // target gain deadzone=0.08 unless the first member is true, and tilt gains none.
    const Case cases[] = {
        {"Cross", "joy.axis1-", {false, -1.0f}, "joy.axis1 pedal"},
        {"Cross", "joy.axis1+", {false, 1.0f}, "joy.axis1 invert pedal"},
        {"Cross", "joy.axis1+", {true, 0.6f}, "joy.axis1 invert pedal"},
        {"Cross", "joy.axis1+", {false, 0.5f}, "joy.axis1+"},
        {"LX", "pad.leftx-", {false, 0.0f}, "pad.leftx deadzone=0.08"},
        {"LX", "joy.axis0", {true, 0.0f}, "joy.axis0"},
        {"LX", "joy.axis0+", {false, -1.0f}, "joy.axis0 deadzone=0.08"},
        {"LX+", "pad.rightx+", {false, 0.0f}, "pad.rightx+ deadzone=0.08"},
        {"LX", "pad.south", {false, 0.0f}, "pad.south"},
        {"LX", "tilt-", {false, 0.0f}, "tilt"},
        {"LX-", "tilt-", {false, 1.0f}, "tilt-"},
        {"Cross", "pad.lefttrigger", {false, 0.0f}, "pad.lefttrigger"},
        {"Cross", "pad.lefttrigger", {false, std::numeric_limits<float>::quiet_NaN()}, "pad.lefttrigger"},
    };
    for (const Case& c : cases) {
        Profile profile;
        profile.name = "pad";
        profile.bind(target_of(c.target), source_of(c.source), true, c.info);
        ASSERT_EQ(profile.bindings.size(), 1u);
        // The profile was named "pad" above; any of these binds must rename it to "custom".
        EXPECT_EQ(profile.name, "custom");
        EXPECT_EQ(profile.bindings[0].target.to_string(), c.target);
        EXPECT_EQ(profile.bindings[0].source_with_options(), c.value) << c.target << " " << c.source;
    }
}

TEST(Profile, BindReplacesWholeAxisAndItsHalves) {
    Profile profile;
    profile.add("LX", "pad.leftx");
    profile.add("LX-", "key.A");
    profile.add("LX+", "key.D");
    profile.add("LY", "pad.lefty");
    Profile kept = profile;
    kept.bind(target_of("LX"), source_of("joy.axis2"), false, {});
    // With replace false nothing is removed: the four bindings stay and the new one makes five.
    EXPECT_EQ(kept.bindings.size(), 5u);

    profile.bind(target_of("LX"), source_of("joy.axis2"), true, {});
    // Binding the whole axis also removes LX- and LX+, since leftover halves would still drive the
    // same axis. LY is the one binding kept, and the new one goes behind it.
    ASSERT_EQ(profile.bindings.size(), 2u);
    EXPECT_EQ(profile.bindings[0].target.to_string(), "LY");
    EXPECT_EQ(profile.bindings[1].source_with_options(), "joy.axis2 deadzone=0.08");

    // A half target replaces only itself.
    profile.add("LX-", "key.A");
    profile.bind(target_of("LX+"), source_of("key.D"), true, {});
    // LY, the whole LX and LX- stay, and LX+ is added as the fourth.
    EXPECT_EQ(profile.bindings.size(), 4u);
}

TEST(Profile, PaddleDrivesOneTargetOnly) {
    Profile profile;
    profile.add("R2", "pad.paddle1 | pad.paddle1 device=Other");
    profile.add("Cross", "pad.paddle1");
    profile.add("L2", "pad.paddle2");
    // Replace is false, yet the plain pad.paddle1 must leave R2, because a paddle may drive one
    // target. The same paddle on another device counts as a different source and stays. The Cross
    // binding that already exists is not removed either, so Cross appears twice in the result.
    profile.bind(target_of("Cross"), source_of("pad.paddle1"), false, {});
    std::vector<std::string> lines;
    for (const Binding& b : profile.bindings) lines.push_back(b.target.to_string() + "=" + b.source_with_options());
    EXPECT_EQ(lines, (std::vector<std::string>{"R2=pad.paddle1 device=Other", "Cross=pad.paddle1", "L2=pad.paddle2",
                                               "Cross=pad.paddle1"}));
}

} // namespace
