// Cockpits read from CAR4 files of the car file builder: the info and parts block checks (with
// offsets near 2^32 and files cut at every byte), the fields at their offsets, the second
// driving position's mirror and shift, the fixed cockpits of figures 10 and 15, and the
// posture kinds.

#include "game/driver/cockpit.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"
#include "tests/support/car_file_builder.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

namespace kelv::race::posture {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::CockpitFields;

// Compared with the exception's whole text, so these must match the reader's wording exactly.
constexpr const char* kNoInfo = "car file without an info block";
constexpr const char* kNoParts = "car file without a parts block";

// The position counts from the start of the buffer passed in, which is a whole file in some calls
// and a lone info block in another.
void put32(Bytes& b, std::size_t at, std::uint32_t v) { torv::put_le32_at(b, at, v); }

Bytes body() {
    const std::string set = test::model_set(128);
    return Bytes(set.begin(), set.end());
}

// info at 64, its parts block at 160, then the body.
Bytes car(std::uint8_t figure, bool second, const CockpitFields& fields) {
    test::CarParts parts;
    parts.info = test::cockpit_info_block(figure, second, fields);
    parts.body = body();
    return test::car_of(parts);
}

// The body at 64, then the info block at 192 and its parts block at 288, the file's last bytes.
Bytes car_ending_in_cockpit(std::uint8_t figure, const CockpitFields& fields) {
    Bytes info = test::cockpit_info_block(figure, true, fields);
    // The word at info + 80 is the parts block's offset from the start of the file, not from the
    // info block. With info at 192 and 96 bytes up to the parts block, it must be 192 + 96 = 288.
    put32(info, 80, 288);
    const std::string set = test::model_set(128);
    // Slot 0 gives the info offset and slot 2 the body's. Putting the body first in the file
    // leaves the cockpit data at the end, where a cut hits it.
    const std::string file = test::car_file({{0, 192}, {2, 64}}, set + std::string(info.begin(), info.end()));
    return Bytes(file.begin(), file.end());
}

// An empty result means the read succeeded. Only FormatError is caught, so an exception of another
// type escapes and fails the test.
std::string error_of(const Bytes& file, bool second) {
    try {
        (void)read_posture_cockpit(file, second);
    } catch (const torv::FormatError& e) {
        return e.what();
    }
    return "";
}

// The same for the shorter read, which can succeed on a file whose full cockpit read fails.
std::string bytes_error_of(const Bytes& file) {
    try {
        (void)read_cockpit_bytes(file);
    } catch (const torv::FormatError& e) {
        return e.what();
    }
    return "";
}

// Compares bit patterns because float comparison would treat +0 and -0 as equal and a NaN as
// unequal to itself.
void expect_v(V3 v, const std::array<std::uint32_t, 3>& want, const char* what) {
    EXPECT_EQ(v.x.bits, want[0]) << what;
    EXPECT_EQ(v.y.bits, want[1]) << what;
    EXPECT_EQ(v.z.bits, want[2]) << what;
}

std::array<std::uint32_t, 3> bits_of(float x, float y, float z) {
    return {std::bit_cast<std::uint32_t>(x), std::bit_cast<std::uint32_t>(y), std::bit_cast<std::uint32_t>(z)};
}

TEST(Cockpit, MissingAndShortBlocks) {
    const CockpitFields f = test::sample_cockpit();
    const Bytes good = car(7, true, f);
    struct Case {
        const char* name;
        std::size_t at; // a header or info word to overwrite
        std::uint32_t value;
        const char* message;
    };
    const std::size_t size = good.size();
    // The info block needs 88 bytes and the parts block 256, so offsets of size - 87 and size -
    // 255 are each one byte short. The offsets near 2^32 catch a sum done in 32 bits: 0xFFFFFFA8 +
    // 88 and 0xFFFFFF00 + 256 both wrap to 0 and would seem to fit. An offset of 0 means the block
    // is absent, although it lies inside the file. The word at 64 + 80 is the parts offset within
    // the info block at 64.
    const Case cases[] = {
        {"no info block", 16, 0, kNoInfo},
        {"info 87 bytes before the end", 16, static_cast<std::uint32_t>(size - 87), kNoInfo},
        {"info past the end", 16, static_cast<std::uint32_t>(size + 10), kNoInfo},
        {"info near 2^32", 16, 0xFFFFFFF0u, kNoInfo},
        {"info at 2^32 - 88", 16, 0xFFFFFFA8u, kNoInfo},
        {"no parts block", 64 + 80, 0, kNoParts},
        {"parts 255 bytes before the end", 64 + 80, static_cast<std::uint32_t>(size - 255), kNoParts},
        {"parts near 2^32", 64 + 80, 0xFFFFFFC0u, kNoParts},
        {"parts at 2^32 - 256", 64 + 80, 0xFFFFFF00u, kNoParts},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so one overwritten word can't cause the next case's error.
        Bytes file = good;
        put32(file, c.at, c.value);
        for (bool second : {false, true}) EXPECT_EQ(error_of(file, second), c.message) << c.name;
    }
    // A parts block that ends exactly at the file's end is read.
    Bytes exact = good;
    // The fields now come from whatever bytes end the file; only the bounds check matters here.
    put32(exact, 64 + 80, static_cast<std::uint32_t>(size - 256));
    EXPECT_EQ(error_of(exact, false), "");
    // The cockpit bytes need only info + 4.
    Bytes four = good;
    // Four bytes remain at size - 4 and three at size - 3, which puts the limit between them.
    // 0xFFFFFFFE + 4 would wrap to 2 in 32 bits.
    put32(four, 16, static_cast<std::uint32_t>(size - 4));
    EXPECT_EQ(bytes_error_of(four), "");
    put32(four, 16, static_cast<std::uint32_t>(size - 3));
    EXPECT_EQ(bytes_error_of(four), kNoInfo);
    put32(four, 16, 0xFFFFFFFEu);
    EXPECT_EQ(bytes_error_of(four), kNoInfo);
    put32(four, 16, 0);
    EXPECT_EQ(bytes_error_of(four), kNoInfo);
    // Not a car file at all: the header's own message.
    EXPECT_EQ(error_of(Bytes(300, 0), false), "not a CAR4 car file");
}

TEST(Cockpit, AFileCutAtEveryByteFailsCleanly) {
    const Bytes whole = car_ending_in_cockpit(7, test::sample_cockpit());
    // The thresholds in the loop rest on this layout: info at 192, parts at 288, nothing after the
    // parts block.
    ASSERT_EQ(whole.size(), 288u + 256u);
    EXPECT_EQ(error_of(whole, true), "");
    // Starting at 192 keeps the header and body whole, so the errors can come only from the
    // cockpit blocks.
    for (std::size_t size = 192; size < whole.size(); ++size) {
        const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
        // Below 280 the info block itself is cut. From 280 to 543 it is complete, but the parts
        // block, which ends at 544, is not.
        const char* want = size < 192 + 88 ? kNoInfo : kNoParts;
        // Odd sizes read the second position and even ones the first, so both meet cuts in both
        // blocks.
        EXPECT_EQ(error_of(cut, size % 2 != 0), want) << size;
        // At size 200, for instance, the full read fails for want of info while these four bytes
        // can still be read.
        EXPECT_EQ(bytes_error_of(cut), size < 196 ? kNoInfo : "") << size;
    }
}

TEST(Cockpit, AFieldOutsideTheDataReadsPastTheEnd) {
    // A vector takes 12 bytes, so offset 8 ends exactly at 20 and is the last valid one.
    const Bytes b(20, 0x11);
    EXPECT_EQ(read_v(b, 8).z.bits, 0x11111111u);
    // Offset 9 ends one byte late and 20 starts at the end. The last is 2^64 - 8, where adding 12
    // wraps to 4 even in 64 bits.
    for (std::uint64_t at : {std::uint64_t{9}, std::uint64_t{20}, std::uint64_t{0xFFFFFFFFFFFFFFF8u}}) {
        try {
            (void)read_v(b, at);
            // Reached only when the read did not throw.
            ADD_FAILURE() << at;
        } catch (const torv::FormatError& e) {
            EXPECT_STREQ(e.what(), "read past end of buffer") << at;
        }
    }
}

TEST(Cockpit, FieldsOfTheFirstPositionAsRawPatterns) {
    CockpitFields f = test::sample_cockpit();
    f.wheel_radius = 0x7FC00001u; // a host NaN pattern stays as it is
    f.lever_angle = 0x00000003u;  // and so does a field-0 one
    f.wheel_style = 2;
    const Bytes file = car(7, true, f);
    const CockpitBytes bytes = read_cockpit_bytes(file);
    EXPECT_EQ(bytes.kind, 7);
    EXPECT_TRUE(bytes.two_seats);
    const Cockpit c = read_posture_cockpit(file, false);
    EXPECT_EQ(c.position, 0);
    EXPECT_EQ(c.kind, 7);
    expect_v(c.wheel_centre, f.wheel_centre, "wheel centre");
    expect_v(c.column, f.column, "column");
    EXPECT_EQ(c.wheel_radius.bits, 0x7FC00001u);
    expect_v(c.left_foot, f.left_foot, "left foot");
    expect_v(c.right_foot, f.right_foot, "right foot");
    expect_v(c.seat, f.seat, "seat");
    EXPECT_EQ(c.lever_angle.bits, 0x00000003u);
    expect_v(c.lever, f.lever, "lever");
    expect_v(c.lever_axis, f.lever_axis, "lever axis");
    EXPECT_EQ(c.lever_grip_radius.bits, f.lever_grip_radius);
    expect_v(c.lever_grip, f.lever_grip, "lever grip");
    EXPECT_EQ(c.shifter_radius.bits, f.shifter_radius);
    expect_v(c.shifter, f.shifter, "shifter");
    EXPECT_EQ(c.wheel_style, 2);
    EXPECT_EQ(c.posture_kind, 0);
    EXPECT_FALSE(c.fixed_grips);
    EXPECT_FALSE(c.fixed_lever);
    // Grips are filled only for a figure with fixed ones, so for figure 7 they stay zero.
    expect_v(c.left_grip, {0, 0, 0}, "no grips");
    expect_v(c.right_grip_dir, {0, 0, 0}, "no grip directions");
}

TEST(Cockpit, SecondPositionMirrorsOrMovesToTheAlternateSeat) {
    CockpitFields f = test::sample_cockpit();
    // With no alternate seat the shift is -2 times the seat's x: -2 * -0.4 = 0.8.
    f.seat = bits_of(-0.4f, 0.3f, 0.1f);
    f.wheel_centre = bits_of(-0.4f, 0.9f, -0.5f);
    f.left_foot = bits_of(-0.55f, 0.2f, -1.0f);
    f.right_foot = bits_of(-0.25f, 0.2f, -1.0f);
    f.lever = bits_of(0.05f, 0.5f, -0.3f);
    const Cockpit first = read_posture_cockpit(car(7, true, f), false);
    const Cockpit mirrored = read_posture_cockpit(car(7, true, f), true);
    EXPECT_EQ(mirrored.position, 1);
    // Mirrored across the car: the shift is 0.8 to the right, the same for wheel and feet.
    expect_v(mirrored.seat, bits_of(0.4f, 0.3f, 0.1f), "seat");
    expect_v(mirrored.wheel_centre, bits_of(0.4f, 0.9f, -0.5f), "wheel");
    // The feet are moved, not reflected: -0.55 + 0.8 = 0.25 and -0.25 + 0.8 = 0.55, so the left
    // foot stays left of the right one. Reflection would swap them.
    EXPECT_NEAR(std::bit_cast<float>(mirrored.left_foot.x.bits), 0.25f, 1e-6f);
    EXPECT_NEAR(std::bit_cast<float>(mirrored.right_foot.x.bits), 0.55f, 1e-6f);
    EXPECT_EQ(mirrored.left_foot.y.bits, first.left_foot.y.bits);
    EXPECT_EQ(mirrored.right_foot.z.bits, first.right_foot.z.bits);
    // The lever, column and radii stay.
    expect_v(mirrored.lever, f.lever, "lever");
    expect_v(mirrored.column, f.column, "column");
    EXPECT_EQ(mirrored.wheel_radius.bits, f.wheel_radius);

    // With an alternate seat the shift is alternate - seat.
    f.alternate_seat = bits_of(0.5f, 0.3f, 0.35f);
    const Cockpit moved = read_posture_cockpit(car(7, true, f), true);
    EXPECT_NEAR(std::bit_cast<float>(moved.seat.x.bits), 0.5f, 1e-6f);
    EXPECT_NEAR(std::bit_cast<float>(moved.seat.z.bits), 0.35f, 1e-6f);
    EXPECT_NEAR(std::bit_cast<float>(moved.wheel_centre.x.bits), 0.5f, 1e-6f);
    EXPECT_NEAR(std::bit_cast<float>(moved.wheel_centre.z.bits), -0.25f, 1e-6f);
    EXPECT_NEAR(std::bit_cast<float>(moved.left_foot.x.bits), -0.55f + 0.9f, 1e-6f);
    expect_v(moved.lever, f.lever, "lever stays");
    // The first position never moves.
    expect_v(read_posture_cockpit(car(7, true, f), false).seat, f.seat, "first seat");
    // A seat x of the largest exponent saturates when doubled: the shift is the most negative
    // value, which takes the wheel there and the seat to +0.
    f.alternate_seat = {};
    // The host would read this pattern as a NaN, but here it is the largest number. Doubling
    // clamps to it, so the shift is 0xFFFFFFFF; the seat cancels to 0, and the wheel's -0.4 is too
    // small to change the sum.
    f.seat = {0x7FFFFFFFu, 0, 0};
    const Cockpit saturated = read_posture_cockpit(car(7, true, f), true);
    EXPECT_EQ(saturated.seat.x.bits, 0u);
    EXPECT_EQ(saturated.wheel_centre.x.bits, 0xFFFFFFFFu);
}

// Both positions must give the same values, even though the file says it has two seats.
TEST(Cockpit, FigureTenIsOneConstantCockpit) {
    CockpitFields f = test::sample_cockpit();
    // Style 4 alone would give posture kind 4; the figure overrides it with 1, yet the style
    // itself is still reported.
    f.wheel_style = 4;
    const Cockpit a = read_posture_cockpit(car(10, true, f), false);
    const Cockpit b = read_posture_cockpit(car(10, true, f), true);
    for (const Cockpit* c : {&a, &b}) {
        // Bits matter in the last place: 0x3DCCCCCC is one below the float nearest to 0.1, so a
        // constant written as 0.1f would fail.
        expect_v(c->seat, {0, 0x3EC00000u, 0x3DCCCCCCu}, "seat");
        expect_v(c->left_foot, {0xBE666666u, 0x3E4FDF3Bu, 0x3E947AE1u}, "left foot");
        expect_v(c->right_foot, {0x3E666666u, 0x3E4FDF3Bu, 0x3E947AE1u}, "right foot");
        expect_v(c->wheel_centre, {0, 0x3F86872Bu, 0xBF50624Du}, "wheel");
        expect_v(c->column, {0, 0x3E7CC575u, 0x3F7813FDu}, "column");
        EXPECT_EQ(c->wheel_radius.bits, 0x3E428F5Cu);
        expect_v(c->lever_grip, {0xBE624DD2u, 0x3F0D0E56u, 0xBF50624Du}, "grip");
        expect_v(c->lever, {0xBE624DD2u, 0x3F0D0E56u, 0xBF50624Du}, "lever");
        EXPECT_EQ(c->lever_angle.bits, 0x3F8A7068u);
        EXPECT_TRUE(c->fixed_grips);
        // Unlike figure 15, this one fixes the grips but not the lever.
        EXPECT_FALSE(c->fixed_lever);
        EXPECT_EQ(c->posture_kind, 1);
        EXPECT_EQ(c->wheel_style, 4);
        // Fields the table leaves keep what the file holds.
        expect_v(c->shifter, f.shifter, "shifter");
        expect_v(c->lever_axis, f.lever_axis, "lever axis");
        EXPECT_EQ(c->shifter_radius.bits, f.shifter_radius);
    }
}

TEST(Cockpit, FigureFifteenHasTwoConstantCockpits) {
    CockpitFields f = test::sample_cockpit();
    f.wheel_style = 5;
    // Rows are filled by order, so a member moved here must move in both rows too. The first row
    // is for the first position, the second for the second.
    struct Want {
        std::uint32_t a, b, c, d, e, g, h, angle, k, m, n, p, q, r;
    };
    const Want wants[] = {
        {0x3E8FDF3Bu, 0x3E947AE1u, 0x3D916872u, 0x3CBC6A7Eu, 0xBFA0E560u, 0x3F0D0E56u, 0xBF50624Du, 0xBE78D4FDu,
         0xBE62EB1Au, 0x3EE075F5u, 0xBF5E31F6u, 0xBEB54B6Au, 0xBF6A89B9u, 0x3E404AB6u},
        {0x3E808312u, 0xBEFEF9DBu, 0x3E1CAC08u, 0xBD03126Eu, 0xBF056041u, 0x3F0B020Cu, 0xBCC49BA5u, 0xBEBC6A7Eu,
         0xBE52F1A9u, 0x3EFC28F4u, 0xBCBC6A7Eu, 0xBE822467u, 0xBF6CFF97u, 0xBE8F4C2Bu},
    };
    for (bool second : {false, true}) {
        const Want& w = wants[second ? 1 : 0];
        const Cockpit c = read_posture_cockpit(car(15, true, f), second);
        // The sign bit alone. Or-ing it in makes the positive foot x negative; xor flips the left
        // grip's negative x to positive for the right hand.
        const std::uint32_t s = 0x80000000u;
        expect_v(c.seat, {0, w.a, w.b}, "seat");
        expect_v(c.left_foot, {w.c | s, w.d, w.e}, "left foot");
        expect_v(c.right_foot, {w.c, w.d, w.e}, "right foot");
        expect_v(c.wheel_centre, {0, w.g, w.h}, "wheel");
        expect_v(c.column, {0, 0x3E7CC575u, 0x3F7813FDu}, "column");
        EXPECT_EQ(c.wheel_radius.bits, 0x3E428F5Cu);
        // The lever and its grip share the wheel centre's height and depth, differing from it only
        // in x.
        expect_v(c.lever_grip, {0xBE624DD2u, w.g, w.h}, "grip");
        expect_v(c.lever, {0xBE624DD2u, w.g, w.h}, "lever");
        EXPECT_EQ(c.lever_angle.bits, w.angle);
        EXPECT_EQ(c.lever_grip_radius.bits, 0x3DF86C22u);
        // Figure 10 leaves this radius to the file, while here it is a constant; the shifter's
        // position still comes from the file.
        EXPECT_EQ(c.shifter_radius.bits, 0x3DF86C22u);
        expect_v(c.left_grip, {w.k, w.m, w.n}, "left grip");
        expect_v(c.right_grip, {w.k ^ s, w.m, w.n}, "right grip");
        expect_v(c.left_grip_dir, {w.p, w.q, w.r}, "left grip direction");
        expect_v(c.right_grip_dir, {w.p ^ s, w.q, w.r}, "right grip direction");
        EXPECT_TRUE(c.fixed_grips);
        EXPECT_TRUE(c.fixed_lever);
        EXPECT_EQ(c.posture_kind, 2);
        expect_v(c.shifter, f.shifter, "shifter");
    }
}

TEST(Cockpit, PostureKindFromTheWheelStyle) {
    struct Case {
        std::uint8_t figure;
        std::uint16_t style;
        int kind;
    };
    // Styles 3, 4 and 5 give the kind of the same number and the other styles tried give 0, up to
    // 0xFFFF. Figures 10 and 15 give 1 and 2 whatever the style, while figure 32 follows its style
    // as 7 does.
    const Case cases[] = {{7, 0, 0}, {7, 1, 0}, {7, 2, 0}, {7, 3, 3}, {7, 4, 4}, {7, 5, 5}, {7, 6, 0}, {7, 0xFFFF, 0},
                          {10, 2, 1}, {10, 3, 1}, {15, 6, 2}, {15, 4, 2}, {32, 5, 5}};
    for (const Case& c : cases) {
        CockpitFields f = test::sample_cockpit();
        f.wheel_style = c.style;
        for (bool second : {false, true}) {
            const Cockpit k = read_posture_cockpit(car(c.figure, true, f), second);
            // The figure is widened to int because a uint8_t would be printed as a character.
            EXPECT_EQ(k.posture_kind, c.kind) << int{c.figure} << " " << c.style;
            EXPECT_EQ(k.wheel_style, c.style);
        }
    }
}

} // namespace
} // namespace kelv::race::posture
