// The exact car's slot table, image copies and comparisons, with the slot listing and the
// value texts checked against python3.

#include "engine/sim/exact/car.h"
#include "engine/sim/exact/car_slots.h"

#include "tests/support/byte_pattern.h"
#include "tests/support/case_name.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using namespace torv::sim::exact;
using detail::Slot;
using kelv::test::TempDir;

// The same seed has to give the same bytes on each call: LoadLeavesTheMembersBeyondTheImage loads
// random_image(7) and later calls it again to learn which bytes went in.
std::vector<std::uint8_t> random_image(unsigned seed) { return kelv::test::random_bytes(kImageSize, seed); }

// The car is value-initialised before the load because load_image writes just the members mirrored
// in the image. Without the braces, later, electric and emulation could hold indeterminate values,
// and comparisons of whole cars would depend on them.
Car car_from(const std::vector<std::uint8_t>& image) {
    Car car{};
    load_image(car, image);
    return car;
}

std::string script_path() {
    // With the variable unset, the script is looked for in the working directory of the test run.
    const char* dir = std::getenv("KELV_EXACT_TEST_DIR");
    return std::string(dir ? dir : ".") + "/car_slots.py";
}

TEST(CarSlots, TableHasItsFirstAndLastSlotsAndNoOverlap) {
    const auto& table = detail::slots();
    // The size is asserted, not merely expected, because front() and back() on an empty table
    // would be undefined behaviour.
    ASSERT_EQ(table.size(), 1523u);
    EXPECT_STREQ(table.front().name, "p.steer_ratio");
    EXPECT_EQ(table.front().index, 0);
    EXPECT_EQ(table.front().image_offset, 288u);
    EXPECT_EQ(table.front().width, 4u);
    EXPECT_STREQ(table.back().name, "hit_part");
    // An index of -1 marks a member that is not an array element, whereas p.steer_ratio starts at
    // index 0 because it is an array with a slot for each element.
    EXPECT_EQ(table.back().index, -1);
    EXPECT_EQ(table.back().image_offset, 5837u);
    EXPECT_EQ(table.back().width, 1u);

    // Two ownership maps, one entry per byte of the image and of the Car, hold the table position
    // of the slot that claimed the byte, or -1. A second claim on a byte fails, and the stored
    // position lets the message name both slots.
    std::vector<int> image_owner(kImageSize, -1), car_owner(sizeof(Car), -1);
    for (std::size_t i = 0; i < table.size(); ++i) {
        const Slot& s = table[i];
        ASSERT_TRUE(s.width == 1 || s.width == 2 || s.width == 4) << s.name;
        // The sum is formed in 64 bits, so an offset near the top of the 32-bit range cannot wrap
        // to a small number and pass.
        ASSERT_LE(std::uint64_t{s.image_offset} + s.width, kImageSize) << s.name;
        // The Car offset is signed, so it is checked for being negative before the next line casts
        // it to an unsigned size.
        ASSERT_GE(s.car_offset, 0) << s.name;
        // Mirrored members must end before later begins. A member meant for the table therefore
        // has to be declared ahead of later, and whatever has no image bytes stays out of this
        // range's slots.
        ASSERT_LE(static_cast<std::size_t>(s.car_offset) + s.width, offsetof(Car, later)) << s.name;
        for (std::uint32_t k = 0; k < s.width; ++k) {
            ASSERT_EQ(image_owner[s.image_offset + k], -1) << s.name << " overlaps " << table[image_owner[s.image_offset + k]].name;
            ASSERT_EQ(car_owner[s.car_offset + k], -1) << s.name << " overlaps " << table[car_owner[s.car_offset + k]].name;
            image_owner[s.image_offset + k] = static_cast<int>(i);
            car_owner[s.car_offset + k] = static_cast<int>(i);
        }
    }
}

TEST(CarSlots, EqualTheListingExpandedFromTheMemberTables) {
    if (!kelv::test::require_program("python3")) return;
    std::string listing;
    for (const Slot& s : detail::slots()) {
        char line[128];
        // One line per slot: name, index, image offset, width and a 0 or 1 for signedness. The
        // script parses this text, so the order and spacing of the fields are a contract between
        // the two.
        std::snprintf(line, sizeof line, "%s %d %u %u %d\n", s.name, s.index, s.image_offset, s.width, s.is_signed ? 1 : 0);
        listing += line;
    }
    TempDir dir;
    kelv::test::write_file(dir / "slots.txt", listing);
    // The script makes the comparison itself and reports through its exit status, where 0 means
    // the listings agree.
    EXPECT_EQ(kelv::test::run_command("python3 " + script_path() + " " + (dir / "slots.txt").string()), 0);
}

TEST(CarSlots, ConstVisitSeesTheSlotTableInOrder) {
    const Car car{};
    std::vector<std::tuple<std::string, int, std::uint32_t>> seen;
    fields(car, [&](const char* name, int index, std::uint32_t offset, const auto& member) {
        // This is checked at compile time for each member type visited: a const Car must hand out
        // const members, or the visitor could write through them.
        static_assert(std::is_const_v<std::remove_reference_t<decltype(member)>>);
        // The name is stored as a std::string so that the later comparison is by text. Comparing
        // the const char pointers would compare addresses.
        seen.emplace_back(name, index, offset);
    });
    const auto& table = detail::slots();
    ASSERT_EQ(seen.size(), table.size());
    for (std::size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], std::make_tuple(std::string(table[i].name), table[i].index, table[i].image_offset)) << i;
}

TEST(CarSlots, RangeCheckThrowsTheLogicErrorText) {
    // The record is 5852 bytes long, so four bytes at 5848 end exactly at its end and pass. At
    // 5849, which is 0x16D9, they would end at 5853 and are refused.
    EXPECT_NO_THROW(detail::check_slot_range("speedo", 5848, 4));
    try {
        detail::check_slot_range("speedo", 5849, 4);
        FAIL() << "no error";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "car_fields: speedo at +0x16D9 is outside the record");
    }
    // An offset near the top of the 32-bit range must not wrap around into the record.
    EXPECT_THROW(detail::check_slot_range("x", 0xFFFFFFFEu, 4), std::logic_error);
}

TEST(CarSlots, CoveredBytes) {
    const auto& covered = covered_bytes();
    ASSERT_EQ(covered.size(), kImageSize);
    // The two counts add up to 5354 + 498 = 5852, the image size, so the map holds nothing but
    // ones and zeros. Adding or removing a mirrored member changes both numbers.
    EXPECT_EQ(std::count(covered.begin(), covered.end(), 1), 5354);
    EXPECT_EQ(std::count(covered.begin(), covered.end(), 0), 498);
    for (int k = 0; k < 16; ++k) EXPECT_EQ(covered[k], 0) << k;
    EXPECT_EQ(covered[16], 1);
    // Byte 5847 is a gap just before speedo, whose four bytes 5848 to 5851 close the image.
    EXPECT_EQ(covered[5847], 0);
    EXPECT_EQ(covered[5851], 1);
    // A few unmirrored runs of the member tables.
    for (int k : {52, 55, 64, 67, 110, 119, 482, 539, 668, 675, 3692, 3784, 3795, 3919, 3922, 4107, 4111, 4741,
                  4743, 4908, 4919, 4952, 4967, 5808, 5827, 5842, 5843})
        EXPECT_EQ(covered[k], 0) << k;
}

TEST(CarSlots, EightThreadsBuildOneTable) {
    kelv::test::in_child([] {
        std::vector<const std::vector<std::uint8_t>*> got(8);
        std::vector<std::thread> threads;
        // Each thread writes its own element of a vector that is already full size, so no lock is
        // needed. The loop variable is captured by value because it changes while the threads run.
        for (int i = 0; i < 8; ++i) threads.emplace_back([&got, i] { got[i] = &covered_bytes(); });
        for (auto& t : threads) t.join();
        // Equal addresses show that the threads were given the same table and not equal copies of
        // it.
        for (int i = 0; i < 8; ++i) EXPECT_EQ(got[i], got[0]);
        EXPECT_EQ(std::count(got[0]->begin(), got[0]->end(), 1), 5354);
        EXPECT_EQ(detail::slots().size(), 1523u);
    });
}

TEST(Car, ValueInitialisedIsZeroButItsEmulation) {
    const Car car{};
    fields(car, [](const char* name, int index, std::uint32_t, const auto& member) {
        std::uint32_t bits = 0;
        // Members are 1, 2 or 4 bytes wide. Because bits starts at zero, a narrow member leaves
        // the remaining bytes clear and one comparison serves all widths.
        std::memcpy(&bits, &member, sizeof member);
        EXPECT_EQ(bits, 0u) << name << " " << index;
    });
    EXPECT_EQ(car.later.ratio.bits, 0u);
    for (auto b : car.later.special) EXPECT_EQ(b, 0);
    EXPECT_EQ(car.electric.on, 0);
    EXPECT_EQ(car.electric.max_torque.bits, 0u);
    EXPECT_EQ(car.electric.power.bits, 0u);
    EXPECT_EQ(car.electric.shift_held, 0);
    // Emulation has defaults of its own: 60 steps per second, and 255 in each override. Code that
    // zeroes a Car with memset would lose them.
    EXPECT_EQ(car.emulation.release, torv::sim::Program::ntsc_u);
    EXPECT_EQ(car.emulation.steps_per_second, 60);
    for (auto o : car.emulation.overrides) EXPECT_EQ(o, 255);
}

TEST(CarImage, LoadThenStoreGivesTheImageBack) {
    for (unsigned seed : {1u, 2u, 3u}) {
        const auto image = random_image(seed);
        const Car car = car_from(image);
        // The copy already holds the image, so this half proves that storing alters no byte, but
        // it could not notice a member that store_image failed to write. The zeroed buffer below
        // covers that.
        auto copy = image;
        store_image(car, copy);
        EXPECT_EQ(copy, image) << seed;

        std::vector<std::uint8_t> zeroed(kImageSize, 0);
        store_image(car, zeroed);
        const auto& covered = covered_bytes();
        // Starting from zeros, a covered byte must now equal the image and an uncovered one must
        // still be zero. Unmirrored bytes are thus lost unless the destination buffer already
        // holds them.
        for (std::uint32_t k = 0; k < kImageSize; ++k)
            ASSERT_EQ(zeroed[k], covered[k] ? image[k] : 0) << "byte " << k;
    }
}

TEST(CarImage, LoadLeavesTheMembersBeyondTheImage) {
    Car car{};
    // The members outside the image get recognisable values first, so a load that reset them to
    // their defaults would show.
    car.later.ratio = 0x3F800000u;
    car.later.special = {1, 2, 3, 4, 5, 6, 7, 8};
    car.emulation = torv::sim::own_behaviour(torv::sim::Program::ombrel_third_asia);
    car.emulation.overrides[25] = 0;
    car.electric = {1, 0x40000000u, 0x40400000u, 9};
    const Car before = car;
    load_image(car, random_image(7));
    EXPECT_EQ(car.later.ratio.bits, before.later.ratio.bits);
    EXPECT_EQ(car.later.special, before.later.special);
    EXPECT_EQ(car.emulation, before.emulation);
    EXPECT_EQ(car.electric.on, 1);
    EXPECT_EQ(car.electric.max_torque.bits, 0x40000000u);
    EXPECT_EQ(car.electric.power.bits, 0x40400000u);
    EXPECT_EQ(car.electric.shift_held, 9);
    // The loaded members took the image's bytes: a few by name.
    const auto image = random_image(7);
    std::uint32_t speedo = 0;
    std::memcpy(&speedo, image.data() + 5848, 4);
    EXPECT_EQ(car.speedo.bits, speedo);
    EXPECT_EQ(car.hit_part, image[5837]);
    EXPECT_EQ(car.p.special, image[66]);
    EXPECT_EQ(car.p.drive_class, image[65]);
    // The aids flags start at image byte 3832 + 48, so flag 3 is read from byte 3883.
    EXPECT_EQ(car.ai.aids.on[3], image[3832 + 51]);
}

TEST(CarImage, ShortBufferIsRefusedUntouched) {
    Car car = car_from(random_image(4));
    const Car before = car;
    const std::vector<std::uint8_t> short_image(kImageSize - 1, 0xAB);
    try {
        load_image(car, short_image);
        FAIL() << "no error";
    } catch (const std::length_error& e) {
        EXPECT_STREQ(e.what(), "car image of 5851 bytes, shorter than 5852");
    }
    // The length is checked before any member is written, so a refused load leaves the car as it
    // was and a caller may go on using it.
    EXPECT_EQ(first_difference(car, before), "");
    EXPECT_THROW(load_image(car, std::span<const std::uint8_t>()), std::length_error);

    std::vector<std::uint8_t> out(kImageSize - 1, 0xCD);
    EXPECT_THROW(store_image(car, out), std::length_error);
    // The fill value 0xCD shows that a refused store has not written a partial image either.
    EXPECT_EQ(out, std::vector<std::uint8_t>(kImageSize - 1, 0xCD));
    // A longer buffer is fine; its bytes past the image stay.
    std::vector<std::uint8_t> longer(kImageSize + 8, 0xEE);
    store_image(car, longer);
    EXPECT_EQ(longer.back(), 0xEE);
}

// A case edits two cars that start out identical, and text is the exact report expected, empty
// when no difference is to be reported. The note becomes part of the generated test's name.
struct DifferenceCase {
    const char* note;
    std::function<void(Car& a, Car& b)> make;
    const char* text;
};

class FirstDifference : public testing::TestWithParam<DifferenceCase> {};

TEST_P(FirstDifference, NamesTheFirstDifferingMember) {
    // Both cars come from one random image, so the edits made by the case are the sole differences
    // between them. Random contents also show that equal members are passed over whatever their
    // value.
    Car a = car_from(random_image(11)), b = a;
    GetParam().make(a, b);
    EXPECT_EQ(first_difference(a, b), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FirstDifference,
    testing::Values(
        DifferenceCase{"equal cars", [](Car&, Car&) {}, ""},
        DifferenceCase{"wheel 2 ground",
                       [](Car& a, Car& b) {
                           // A floating-point member is reported twice, as its raw bits and then
                           // as values in brackets. The index follows the first part of the dotted
                           // name, giving w[2].ground and not w.ground[2].
                           a.w[2].ground = 0x3F800000u;
                           b.w[2].ground = 0x40000000u;
                       },
                       "w[2].ground 0x3F800000 vs 0x40000000 (1 vs 2)"},
        DifferenceCase{"torque count",
                       [](Car& a, Car& b) {
                           a.p.e.torque.n = 6;
                           b.p.e.torque.n = 5;
                       },
                       "p.e.torque.n 6 vs 5"},
        DifferenceCase{"torque count minus one",
                       [](Car& a, Car& b) {
                           // A signed member is extended to 32 bits and then printed as unsigned,
                           // so -1 reads 4294967295. The signed byte case below works alike: -2
                           // gives 4294967294.
                           a.p.e.torque.n = -1;
                           b.p.e.torque.n = 0;
                       },
                       "p.e.torque.n 4294967295 vs 0"},
        DifferenceCase{"unsigned 16 bits are not extended",
                       [](Car& a, Car& b) {
                           a.p.e.rev_limit = 0xFFFF;
                           b.p.e.rev_limit = 1;
                       },
                       "p.e.rev_limit 65535 vs 1"},
        DifferenceCase{"signed byte", [](Car& a, Car& b) { a.rank = -2, b.rank = 3; }, "rank 4294967294 vs 3"},
        DifferenceCase{"array slot without a dot",
                       [](Car& a, Car& b) {
                           a.x408[3] = 0x40400000u;
                           b.x408[3] = 0x3F800000u;
                       },
                       "x408[3] 0x40400000 vs 0x3F800000 (3 vs 1)"},
        DifferenceCase{"name carrying its own index",
                       [](Car& a, Car& b) { a.ai.aids.on[2] = 1, b.ai.aids.on[2] = 0; }, "aids[1].on[2] 1 vs 0"},
        DifferenceCase{"table of an array",
                       [](Car& a, Car& b) {
                           // The index is flattened over both arrays, 5 × 4 + 3 = 23, and it again
                           // follows the first part of the name. The tire and curve positions have
                           // to be worked back from it.
                           a.p.tire[5].load_curve.y[3] = 0x3F800000u;
                           b.p.tire[5].load_curve.y[3] = 0u;
                       },
                       "p[23].tire.load_curve.y 0x3F800000 vs 0x00000000 (1 vs 0)"},
        DifferenceCase{"plus zero against minus zero",
                       [](Car& a, Car& b) {
                           // The comparison is on bits: the two zeros are equal as floating-point
                           // numbers but still count as a difference.
                           a.speedo = 0u;
                           b.speedo = 0x80000000u;
                       },
                       "speedo 0x00000000 vs 0x80000000 (0 vs -0)"},
        DifferenceCase{"later special only",
                       [](Car& a, Car& b) {
                           a.later.special[3] = 5;
                           b.later.special[3] = 0;
                       },
                       "later.special[3] 5 vs 0"},
        DifferenceCase{"later ratio only",
                       [](Car& a, Car& b) {
                           // Differences in later.ratio show the bits alone, with no values in
                           // brackets, unlike mirrored floating-point members.
                           a.later.ratio = 0x3F800000u;
                           b.later.ratio = 0x80000000u;
                       },
                       "later.ratio 0x3F800000 vs 0x80000000"},
        DifferenceCase{"emulation and electric only",
                       [](Car& a, Car& b) {
                           // An empty result does not prove two cars identical, because emulation
                           // and electric are left out of the comparison. A test that cares about
                           // them must compare them itself.
                           a.emulation.release = torv::sim::Program::pal;
                           b.emulation.overrides[3] = 1;
                           a.electric.on = 1;
                       },
                       ""},
        DifferenceCase{"first in visit order wins",
                       [](Car& a, Car& b) {
                           // Mass is edited first, yet steer_cmd is reported: the order that
                           // counts is the order in which fields visits the members, not the order
                           // of the edits.
                           a.p.mass = 0x3F800000u;
                           b.p.mass = 0x40000000u;
                           a.steer_cmd = 0x3F000000u;
                           b.steer_cmd = 0xBF000000u;
                       },
                       "steer_cmd 0x3F000000 vs 0xBF000000 (0.5 vs -0.5)"},
        DifferenceCase{"mirrored wins over later",
                       [](Car& a, Car& b) {
                           // The mirrored members are all compared before later. Even hit_part,
                           // the last slot of the table, wins over later.special.
                           a.later.special[0] = 1;
                           a.hit_part = 7;
                           b.hit_part = 8;
                       },
                       "hit_part 7 vs 8"}),
    kelv::test::NoteName());

TEST(CopyChanged, EmptyRangeChangesNothing) {
    const Car before = car_from(random_image(21)), after = car_from(random_image(22));
    const Car original = car_from(random_image(23));
    // The pairs cover from equal to to at both zero and 100, and from greater than to. The
    // reversed pairs must copy nothing, neither swapping the ends nor wrapping around.
    for (auto [from, to] : {std::pair{0u, 0u}, std::pair{5852u, 0u}, std::pair{100u, 100u}, std::pair{4000u, 16u}}) {
        Car target = original;
        copy_changed(target, before, after, from, to);
        EXPECT_EQ(first_difference(target, original), "") << from << " " << to;
    }
}

TEST(CopyChanged, WholeRangeTakesExactlyTheChangedMembers) {
    const Car before = car_from(random_image(31));
    Car after = before;
    // Flipping bits guarantees a value that differs from the random one already there, which
    // assigning a constant would not.
    after.steer_cmd = after.steer_cmd.bits ^ 0x1u;
    after.w[1].surface ^= 0xFF;
    after.p.e.torque.n ^= 0x100;
    after.prev.hub[3].ground = 0x80000000u;
    Car zero_before = before, zero_after = after;
    // The speedo goes from plus zero to minus zero, a change that a comparison by value would miss
    // and leave uncopied.
    zero_before.speedo = 0u;
    zero_after.speedo = 0x80000000u;

    const Car original = car_from(random_image(32));
    // The target comes from another image, so a member copied without having changed would replace
    // the target's value and show up against expected.
    Car target = original;
    copy_changed(target, zero_before, zero_after, 0, kImageSize);

    Car expected = original;
    expected.steer_cmd = after.steer_cmd;
    expected.w[1].surface = after.w[1].surface;
    expected.p.e.torque.n = after.p.e.torque.n;
    expected.prev.hub[3].ground = after.prev.hub[3].ground;
    expected.speedo = 0x80000000u;
    EXPECT_EQ(first_difference(target, expected), "");
    // Emulation needs its own check because first_difference does not look at it.
    EXPECT_EQ(target.emulation, original.emulation);
    EXPECT_EQ(target.later.special, original.later.special);
}

TEST(CopyChanged, RangeTakesAMemberByItsFirstByte) {
    const Car before{};
    Car after{};
    after.p.body_front = 0x3F800000u; // image 16-19
    after.p.body_rear = 0x40000000u;  // image 20-23
    after.p.body_width = 0x40400000u; // image 24-27
    Car target{};
    // The range is half open and a member belongs to it by its first byte. body_front starts at 16
    // and is left out though bytes 17 to 19 lie inside; body_rear at 20 is taken; body_width at 24
    // is the excluded end.
    copy_changed(target, before, after, 17, 24);
    EXPECT_EQ(target.p.body_front.bits, 0u);
    EXPECT_EQ(target.p.body_rear.bits, 0x40000000u);
    EXPECT_EQ(target.p.body_width.bits, 0u);
    // One byte of range is enough to copy all four bytes of body_width. Adjacent ranges thus copy
    // each changed member once, with none split or repeated.
    copy_changed(target, before, after, 24, 25);
    EXPECT_EQ(target.p.body_width.bits, 0x40400000u);
}

// The script repeats the value conversion independently: exponent 0 becomes a zero of the same
// sign, and exponent 255 becomes the largest finite number of that sign. 0x7F800000 thus prints as
// 3.40282347e+38 and not as infinity. Each line is split at its first two spaces only, so the text
// after the two bit patterns stays whole.
const char* kValueScript = R"py(import struct, sys
def host(bits):
    e = (bits >> 23) & 0xFF
    sign = bits & 0x80000000
    if e == 0:
        bits = sign
    elif e == 255:
        bits = sign | 0x7F7FFFFF
    return struct.unpack('<f', struct.pack('<I', bits))[0]
bad = 0
for line in open(sys.argv[1]):
    a, b, text = line.rstrip('\n').split(' ', 2)
    want = '%.9g vs %.9g' % (host(int(a, 16)), host(int(b, 16)))
    if text != want:
        print('%s %s: ours "%s", python "%s"' % (a, b, text, want))
        bad += 1
print('%d value texts differ' % bad)
sys.exit(1 if bad else 0)
)py";

TEST(FirstDifference, ValueTextEqualsPythonsFormatting) {
    if (!kelv::test::require_program("python3")) return;
    const std::uint32_t patterns[] = {0x3F800000u, 0x40490FDAu, 0x3DCCCCCCu, 0xC2F6E979u, 0x00000000u, 0x80000000u,
                                      0x00000001u, 0x807FFFFFu, 0x7F800000u, 0xFF800001u, 0x7FFFFFFFu, 0x00800000u,
                                      0x4B7FFFFFu, 0x3EAAAAABu, 0x501502F9u, 0x2F800000u};
    std::string lines;
    for (std::size_t i = 0; i < std::size(patterns); ++i) {
        Car a{}, b{};
        a.p.steer_ratio[0] = patterns[i];
        // Each pattern is compared with the next, the last with the first, so each appears once on
        // either side. The patterns must be distinct, because equal neighbours would give an empty
        // text and fail the search for the bracket.
        b.p.steer_ratio[0] = patterns[(i + 1) % std::size(patterns)];
        const std::string text = first_difference(a, b);
        const auto open = text.find('(');
        ASSERT_NE(open, std::string::npos) << text;
        char head[24];
        std::snprintf(head, sizeof head, "%08X %08X ", a.p.steer_ratio[0].bits, b.p.steer_ratio[0].bits);
        // The length drops everything up to the opening bracket as well as the closing one,
        // leaving for example "1 vs 2" behind the two bit patterns.
        lines += head + text.substr(open + 1, text.size() - open - 2) + "\n";
    }
    TempDir dir;
    kelv::test::write_file(dir / "values.txt", lines);
    kelv::test::write_file(dir / "check.py", kValueScript);
    EXPECT_EQ(kelv::test::run_command("python3 " + (dir / "check.py").string() + " " + (dir / "values.txt").string()), 0);
}

} // namespace
