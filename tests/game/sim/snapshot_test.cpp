/*
 * Checks how a car Record is stored into a flat snapshot image and loaded back. The expected bytes
 * are worked out here from two tables: the exact car's slots, filtered by where layout::place puts
 * them, and snapshot_entries() for the extra part. Most tests fill records with seeded noise, run
 * store_car_record or load_car_record, then compare byte by byte at the offsets those tables give.
 * Pinned totals tie the tables together, so adding or moving a field means updating the numbers in
 * several tests. The last test reads a stored image with Python as an independent witness.
 */
#include "game/sim/snapshot.h"

#include "engine/sim/exact/car_slots.h"
#include "game/sim/layout.h"
#include "game/sim/record/param_block.h"
#include "tests/support/byte_pattern.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

using namespace kelv::sim;
namespace layout = kelv::sim::layout;
using torv::sim::exact::Car;

// An exact-car element that a snapshot carries: its place in the car and in the image.
struct Element {
    std::ptrdiff_t car_offset;
    std::uint32_t work_offset;
    std::uint32_t width;
};

// Slots that layout::place puts outside the work area have no image bytes and are dropped; the
// rest keep the slot table's order. Of the 1523 slots, 478 remain.
std::vector<Element> work_elements() {
    std::vector<Element> out;
    for (const auto& s : torv::sim::exact::detail::slots()) {
        const layout::Place at = layout::place(s.image_offset);
        if (at.kind == layout::Kind::work_area) out.push_back({s.car_offset, at.offset, s.width});
    }
    return out;
}

const unsigned char* car_bytes(const Record& r) { return reinterpret_cast<const unsigned char*>(&r.car); }
const unsigned char* extra_bytes(const Record& r) { return reinterpret_cast<const unsigned char*>(&r.extra); }

// A record whose every car member and every extra member holds bytes drawn from `seed`.
std::unique_ptr<Record> filled_record(unsigned seed) {
    // Starts from a default Record and overwrites only the bytes the two tables list, so anything
    // outside them keeps its default. The noise is laid out as one Car followed by one Extra,
    // which is why the extra part's offsets are shifted by sizeof(Car).
    auto r = std::make_unique<Record>();
    const auto noise = kelv::test::random_bytes(sizeof(Car) + sizeof(Extra), seed);
    for (const auto& s : torv::sim::exact::detail::slots())
        std::memcpy(reinterpret_cast<unsigned char*>(&r->car) + s.car_offset, noise.data() + s.car_offset, s.width);
    for (const SnapshotEntry& e : snapshot_entries())
        std::memcpy(reinterpret_cast<unsigned char*>(&r->extra) + e.extra_offset,
                    noise.data() + sizeof(Car) + e.extra_offset, e.width);
    return r;
}

// Bytes of the image that some field covers.
std::vector<bool> covered() {
    // The vector starts all false, and a byte claimed twice is still marked once. The car element
    // at 2460, for example, is 4 wide and marks 2460 to 2463.
    std::vector<bool> out(kSnapshotSize);
    for (const Element& e : work_elements())
        for (std::uint32_t k = 0; k < e.width; ++k) out[e.work_offset + k] = true;
    for (const SnapshotEntry& e : snapshot_entries())
        for (std::uint32_t k = 0; k < e.width; ++k) out[e.work_offset + k] = true;
    return out;
}

TEST(Record, DefaultsAndCopies) {
    auto r = std::make_unique<Record>();
    EXPECT_EQ(r->extra.drive.shift_scale, 128);
    EXPECT_EQ(r->extra.near.contact_car, 255);
    EXPECT_EQ(r->extra.near.threat_car, 255);
    EXPECT_EQ(r->extra.steer_force_byte, 128);
    EXPECT_EQ(r->extra.brake_factors[0].bits, 0x3F800000u);
    EXPECT_EQ(r->extra.brake_factors[1].bits, 0x3F800000u);
    EXPECT_EQ(r->extra.drive.hybrid_car, nullptr);
    EXPECT_EQ(r->layout, rules::default_wheel_layout());
    EXPECT_EQ(r->layout.wheels(), 4);
    EXPECT_EQ(r->layout.bytes[61], 3);

    // Every member byte of a default Extra is 0 but those above: made twice over different
    // fill, the bytes that agree are member bytes (padding may differ).
    alignas(Extra) unsigned char zero[sizeof(Extra)], ones[sizeof(Extra)];
    std::memset(zero, 0, sizeof zero);
    std::memset(ones, 0xFF, sizeof ones);
    // There are no parentheses after the type on purpose of the check below: plain
    // default-initialisation leaves padding at the fill value, so padding reads 0 in one buffer
    // and 0xFF in the other. Value-initialisation could zero the padding and hide that difference.
    auto* a = new (zero) Extra;
    auto* b = new (ones) Extra;
    std::vector<std::size_t> non_zero;
    for (std::size_t i = 0; i < sizeof(Extra); ++i)
        if (zero[i] == ones[i] && zero[i] != 0) non_zero.push_back(i);
    // A factor of 1.0f is stored as 00 00 80 3F, so of each four-byte factor only bytes 2 and 3
    // are non-zero: 2 and 3 for the first, 6 and 7 for the second. The scan runs upwards, so the
    // list must be in ascending offset order, which also pins the order of these members.
    constexpr std::size_t brakes = offsetof(Extra, brake_factors);
    const std::vector<std::size_t> expected{offsetof(Extra, drive.shift_scale),
                                            brakes + 2,
                                            brakes + 3,
                                            brakes + 6,
                                            brakes + 7,
                                            offsetof(Extra, near.contact_car),
                                            offsetof(Extra, near.threat_car),
                                            offsetof(Extra, steer_force_byte)};
    EXPECT_EQ(non_zero, expected);
    EXPECT_EQ(std::memcmp(&r->extra.drive.shift_scale, &a->drive.shift_scale, 1), 0);
    a->~Extra();
    b->~Extra();

    // Changes made in the copy, at three depths, must not show in the original; a member shared
    // through a pointer would fail here.
    auto copy = std::make_unique<Record>(*r);
    copy->extra.near.contact_car = 3;
    copy->extra.tire.tire[5].curve_c.x[11] = torv::ee::F{1u};
    copy->layout.bytes[1] = 2;
    EXPECT_EQ(r->extra.near.contact_car, 255);
    EXPECT_EQ(r->extra.tire.tire[5].curve_c.x[11].bits, 0u);
    EXPECT_EQ(r->layout.wheels(), 4);
}

// The whole empty record, byte by byte: zero but the emulation's 60 steps a second and its
// 70 override bytes of ones, the extra part's two 128s, its 0xFFFF car pair and the per-axle
// brake factors of 1.0, and the four-wheel layout's bytes in the tail.
TEST(Record, EveryByteOfTheEmptyRecordIsKnown) {
    std::vector<std::uint8_t> want(sizeof(Record), 0);
    const std::size_t emulation = offsetof(Record, car) + offsetof(Car, emulation);
    const std::size_t steps = emulation + offsetof(torv::sim::Behaviour, steps_per_second);
    want[steps] = 60;
    const std::size_t overrides = emulation + offsetof(torv::sim::Behaviour, overrides);
    for (std::size_t k = 0; k < 70; ++k) want[overrides + k] = 0xFF;
    const std::size_t extra = offsetof(Record, extra);
    want[extra + offsetof(Extra, drive.shift_scale)] = 128;
    want[extra + offsetof(Extra, steer_force_byte)] = 128;
    want[extra + offsetof(Extra, near.contact_car)] = 0xFF;
    want[extra + offsetof(Extra, near.threat_car)] = 0xFF;
    for (std::size_t axle = 0; axle < 2; ++axle) { // 1.0f, little-endian
        want[extra + offsetof(Extra, brake_factors) + 4 * axle + 2] = 0x80;
        want[extra + offsetof(Extra, brake_factors) + 4 * axle + 3] = 0x3F;
    }
    const std::size_t tail = offsetof(Record, layout);
    want[tail + 1] = 4;
    for (std::size_t b : {2, 3, 4, 7, 8, 12, 62}) want[tail + b] = 2;
    for (std::size_t b : {16, 21, 22, 28, 30, 59}) want[tail + b] = 1;
    want[tail + 61] = 3;
    // Over both fills every byte is written: the record has no padding.
    for (const std::uint8_t fill : {std::uint8_t{0}, std::uint8_t{0xA5}}) {
        // Being static, the one buffer serves both passes, so it has to be refilled before each
        // construction. A byte that construction left alone would pass unseen over the 0 fill
        // wherever 0 is wanted, but would show up as 0xA5 on the second pass.
        alignas(Record) static unsigned char storage[sizeof(Record)];
        std::memset(storage, fill, sizeof storage);
        auto* made = new (storage) Record();
        // Wrong bytes are gathered as "offset:value" and reported in a single failure that shows
        // the first, instead of one failure per byte.
        std::vector<std::string> wrong;
        for (std::size_t i = 0; i < sizeof(Record); ++i)
            if (storage[i] != want[i]) wrong.push_back(std::to_string(i) + ":" + std::to_string(storage[i]));
        EXPECT_TRUE(wrong.empty()) << "fill " << int(fill) << ", first " << (wrong.empty() ? std::string() : wrong.front());
        made->~Record();
    }
}

TEST(Snapshot, EntriesCoverTheirBytesInOrder) {
    const auto entries = snapshot_entries();
    ASSERT_EQ(entries.size(), 195u);
    // Counts how many entries claim each image byte, so that shared places can be told from places
    // used once.
    std::vector<int> bytes(kSnapshotSize);
    for (const SnapshotEntry& e : entries) {
        ASSERT_TRUE(e.width == 1 || e.width == 2 || e.width == 4);
        ASSERT_LE(e.extra_offset + e.width, sizeof(Extra));
        for (std::uint32_t k = 0; k < e.width; ++k) ++bytes[e.work_offset + k];
    }
    int used = 0, shared = 0, low = 1 << 30, high = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == 0) continue;
        ++used;
        shared += bytes[i] > 1;
        low = std::min<int>(low, static_cast<int>(i));
        high = std::max<int>(high, static_cast<int>(i));
    }
    // These are distinct bytes: 482 are claimed at least once, and 25 of those by more than one
    // entry. The widths of the 195 entries therefore add up to at least 507.
    EXPECT_EQ(used, 482);
    EXPECT_EQ(shared, 4 + 4 + 4 + 1 + 4 + 8);
    EXPECT_EQ(low, 48);
    EXPECT_EQ(high, 1971);
    // The first entry sits at 384 although the lowest used byte is 48, so the table is not sorted
    // by image offset. Its order matters, because a later entry overwrites an earlier one where
    // they share bytes.
    EXPECT_EQ(entries[0].work_offset, 384u);
    EXPECT_EQ(entries[0].extra_offset, offsetof(Extra, tire.steer_offset));
    EXPECT_EQ(entries[194].work_offset, 1924u);
    EXPECT_EQ(entries[194].extra_offset, offsetof(Extra, tail_words) + 12);
    // No car element shares a byte with an extra member.
    for (const Element& e : work_elements())
        for (std::uint32_t k = 0; k < e.width; ++k) EXPECT_EQ(bytes[e.work_offset + k], 0);
    const auto cover = covered();
    // With an image of 4256 bytes, 482 taken by entries and 2120 free, the car elements cover the
    // other 1654.
    EXPECT_EQ(std::count(cover.begin(), cover.end(), false), 2120);
}

TEST(Snapshot, StoreThenLoadGivesBackEveryMember) {
    const auto source = filled_record(1);
    std::vector<std::uint8_t> image(kSnapshotSize);
    store_car_record(*source, image);
    // The target starts with noise from another seed, so a member that the load skips keeps
    // foreign bytes and fails the comparison.
    auto target = filled_record(2);
    load_car_record(*target, image);

    const auto elements = work_elements();
    ASSERT_EQ(elements.size(), 478u);
    for (const Element& e : elements)
        ASSERT_EQ(std::memcmp(car_bytes(*target) + e.car_offset, car_bytes(*source) + e.car_offset, e.width), 0);
    // Each member gets back the image bytes, which hold the value of the last entry written there.
    std::vector<int> last(kSnapshotSize, -1);
    // Replays the store on paper: walking the entries in order leaves in `last` the index of the
    // final writer of each byte, and -1 where no entry writes. Byte 1924 belongs to entry 194, for
    // instance, because that entry is the last one of all and so cannot be overwritten.
    const auto entries = snapshot_entries();
    for (std::size_t i = 0; i < entries.size(); ++i)
        for (std::uint32_t k = 0; k < entries[i].width; ++k) last[entries[i].work_offset + k] = static_cast<int>(i);
    for (const SnapshotEntry& e : entries) {
        for (std::uint32_t k = 0; k < e.width; ++k) {
            const SnapshotEntry& owner = entries[last[e.work_offset + k]];
            const unsigned char want = extra_bytes(*source)[owner.extra_offset + (e.work_offset + k - owner.work_offset)];
            ASSERT_EQ(extra_bytes(*target)[e.extra_offset + k], want) << "work byte " << e.work_offset + k;
        }
    }
    // The mood bytes win the hybrid state's run, and a load puts them into both.
    EXPECT_EQ(std::memcmp(image.data() + 1928, source->extra.phase.mood.data(), 8), 0);
    EXPECT_EQ(std::memcmp(&target->extra.drive.hybrid.motor_store, source->extra.phase.mood.data(), 4), 0);
    EXPECT_EQ(std::memcmp(&target->extra.drive.hybrid.charge_word, source->extra.phase.mood.data() + 4, 4), 0);
    EXPECT_EQ(target->extra.phase.mood, source->extra.phase.mood);
    // Both members load from the same image bytes, so they agree afterwards whichever of them won
    // the store. The input value below does not get its own source value back: the tail word is
    // written after it and replaces it.
    EXPECT_EQ(target->extra.aid.capacity_copy.bits, target->extra.drive.fuel.tank.bits);
    EXPECT_EQ(target->extra.tail_words[1].bits, source->extra.tail_words[1].bits);
    EXPECT_EQ(target->extra.input.input_value.bits, source->extra.tail_words[1].bits);
}

TEST(Snapshot, ElementsWithoutAWorkAreaPlaceKeepTheirValues) {
    const auto before = filled_record(3);
    auto record = std::make_unique<Record>(*before);
    const auto image = kelv::test::random_bytes(kSnapshotSize, 4);
    load_car_record(*record, image);
    // A known fill makes stray writes visible: after the store, bytes outside the covered set must
    // still read 0xA5.
    std::vector<std::uint8_t> stored(kSnapshotSize, 0xA5);
    store_car_record(*before, stored);
    const auto cover = covered();
    int kept = 0;
    for (const auto& s : torv::sim::exact::detail::slots()) {
        if (layout::place(s.image_offset).kind == layout::Kind::work_area) continue;
        ASSERT_EQ(std::memcmp(car_bytes(*record) + s.car_offset, car_bytes(*before) + s.car_offset, s.width), 0) << s.name;
        ++kept;
    }
    EXPECT_EQ(kept, 1523 - 478);
    for (std::size_t i = 0; i < kSnapshotSize; ++i)
        if (!cover[i]) {
            ASSERT_EQ(stored[i], 0xA5) << i;
        }
    // The wheel layout and the parameter copies are not in a snapshot.
    EXPECT_EQ(record->layout, before->layout);
    EXPECT_EQ(std::memcmp(&record->extra.tire.tire, &before->extra.tire.tire, sizeof before->extra.tire.tire), 0);
}

TEST(Snapshot, StoreLeavesUncoveredBytesAsTheyWere) {
    const auto record = filled_record(5);
    // Same rule as above over a random background, which also rules out a store that first clears
    // or presets the whole image.
    const auto original = kelv::test::random_bytes(kSnapshotSize, 6);
    auto image = original;
    store_car_record(*record, image);
    const auto cover = covered();
    int same = 0;
    for (std::size_t i = 0; i < kSnapshotSize; ++i)
        if (!cover[i]) same += image[i] == original[i];
    EXPECT_EQ(same, 2120);
}

// Loaded members for a span of n bytes: extra entries and car elements that end by byte n.
struct Counts {
    int entries = 0;
    int elements = 0;
};

// Loads the first n bytes of a random image over a filled record and checks field by field what
// changed. A field that does not fit entirely must keep its old bytes, with no partial copy.
// Entries that fit are only counted, while car elements that fit are also compared with the image.
Counts loaded_from(std::size_t n) {
    const auto before = filled_record(7);
    auto record = std::make_unique<Record>(*before);
    const auto image = kelv::test::random_bytes(n, 8);
    // An exactly sized heap copy, so that ASan sees any read past the end.
    std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[n == 0 ? 1 : n]);
    if (n > 0) std::memcpy(exact.get(), image.data(), n);
    load_car_record(*record, std::span<const std::uint8_t>(exact.get(), n));
    Counts c;
    for (const SnapshotEntry& e : snapshot_entries()) {
        // A field counts when its end is at or before n. The one-byte entry at 101 needs n = 102:
        // with 101 the sum 101 + 1 is still too large.
        const bool inside = e.work_offset + e.width <= n;
        if (inside) ++c.entries;
        if (!inside) {
            EXPECT_EQ(std::memcmp(extra_bytes(*record) + e.extra_offset, extra_bytes(*before) + e.extra_offset, e.width), 0);
        }
    }
    for (const Element& e : work_elements()) {
        const bool inside = e.work_offset + e.width <= n;
        if (inside) {
            ++c.elements;
            EXPECT_EQ(std::memcmp(car_bytes(*record) + e.car_offset, image.data() + e.work_offset, e.width), 0);
        } else {
            EXPECT_EQ(std::memcmp(car_bytes(*record) + e.car_offset, car_bytes(*before) + e.car_offset, e.width), 0);
        }
    }
    return c;
}

TEST(Snapshot, ShortSpansLoadOnlyWholeFields) {
    EXPECT_EQ(loaded_from(0).entries, 0);
    const Counts hundred = loaded_from(100);
    EXPECT_EQ(hundred.entries, 14);
    EXPECT_EQ(hundred.elements, 0);
    EXPECT_EQ(loaded_from(102).entries - loaded_from(101).entries, 1); // the byte at 101
    // The highest byte used by an entry is 1971, so 1972 is the shortest span that loads all 195.
    // Car elements reach further, and the last of them ends at 2464, well short of the image's
    // 4256 bytes.
    EXPECT_EQ(loaded_from(1971).entries, 194);
    EXPECT_EQ(loaded_from(1972).entries, 195);
    EXPECT_EQ(loaded_from(2464).elements - loaded_from(2463).elements, 1); // the element at 2460
    EXPECT_EQ(loaded_from(2464).elements, 478);
}

TEST(Snapshot, EveryLengthStaysInsideTheSpan) {
    const auto record = filled_record(9);
    auto target = filled_record(10);
    const auto cover = covered();
    // Runs past the snapshot size of 4256 so that longer spans are tried too. Each buffer is
    // loaded from before it is stored into, since the store overwrites part of the noise. The
    // target simply gathers whatever each round loads; its values are not checked.
    for (std::size_t n = 0; n <= 4300; ++n) {
        const auto noise = kelv::test::random_bytes(n, static_cast<unsigned>(n));
        std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[n == 0 ? 1 : n]);
        if (n > 0) std::memcpy(exact.get(), noise.data(), n);
        load_car_record(*target, std::span<const std::uint8_t>(exact.get(), n));
        store_car_record(*record, std::span<std::uint8_t>(exact.get(), n));
        // Bytes past the snapshot size must survive as well. That test comes first because `cover`
        // has no element for them.
        for (std::size_t i = 0; i < n; ++i)
            if (i >= kSnapshotSize || !cover[i]) {
                ASSERT_EQ(exact[i], noise[i]) << n << " " << i;
            }
    }
}

TEST(Snapshot, EmptySpanChangesNothing) {
    const auto before = filled_record(11);
    auto record = std::make_unique<Record>(*before);
    load_car_record(*record, {});
    // Comparing whole records bytewise works because the copy and its source agree in every byte
    // before the load.
    EXPECT_EQ(std::memcmp(record.get(), before.get(), sizeof(Record)), 0);
    store_car_record(*record, {});
}

// The snapshot code walks the car with the field visitor, whose order is the slot table's.
TEST(Snapshot, FieldVisitFollowsTheSlotTable) {
    const auto record = std::make_unique<Record>();
    const auto& slots = torv::sim::exact::detail::slots();
    std::size_t i = 0;
    // A failed ASSERT inside the callback leaves only the callback, so the visit goes on; the
    // check still keeps slots[i] from being read past the end. The count after the visit catches a
    // visitor that stops early.
    torv::sim::exact::fields(record->car, [&](const char* name, int index, std::uint32_t image_offset, const auto&) {
        ASSERT_LT(i, slots.size());
        EXPECT_STREQ(name, slots[i].name);
        EXPECT_EQ(index, slots[i].index);
        EXPECT_EQ(image_offset, slots[i].image_offset);
        ++i;
    });
    EXPECT_EQ(i, 1523u);
}

TEST(Snapshot, IndexCheck) {
    auto r = std::make_unique<Record>();
    EXPECT_TRUE(indices_in_range(*r));
    // The tyre operations read each wheel's combine byte as a value, never as an index.
    r->extra.tire.combine_mode = {6, 255, 7, 200};
    EXPECT_TRUE(indices_in_range(*r));
    r->car.gear = 9;
    EXPECT_TRUE(indices_in_range(*r));
    r->car.gear = 10;
    EXPECT_FALSE(indices_in_range(*r));
    // The gear goes back to a valid value so that only the surface, 24, can make the next check
    // fail.
    r->car.gear = 0;
    r->car.w[2].surface = 24;
    EXPECT_FALSE(indices_in_range(*r));
}

// python3's struct module finds chosen values at their offsets of a stored snapshot and of a
// parameter block filled through its accessors.
TEST(Snapshot, OutsideReaderFindsTheValues) {
    if (!kelv::test::require_program("python3")) return;
    auto r = std::make_unique<Record>();
    r->extra.chassis.mass_with_fuel = torv::ee::F{0x44BB8000u}; // 1500.0
    r->extra.drive.fuel.economy = -1234;
    r->extra.near.contact_car = 7;
    std::vector<std::uint8_t> image(kSnapshotSize);
    store_car_record(*r, image);
    ParamBlock block;
    // Gives the block an address before the curve is set, and the curve's two stored addresses
    // then come out as 0x1000140 and 0x10001a0. They lie 0x60 = 96 bytes apart, which is 24 points
    // of 4 bytes.
    block.set_address(param::kAddress);
    block.set_curve(param::e_torque, 24);
    kelv::test::TempDir dir;
    kelv::test::write_file(dir / "snap.bin", std::string(image.begin(), image.end()));
    kelv::test::write_file(dir / "block.bin", std::string(block.bytes.begin(), block.bytes.end()));
    kelv::test::write_file(dir / "read.py",
                           "import struct, sys\n"
                           "s = open(sys.argv[1], 'rb').read()\n"
                           "b = open(sys.argv[2], 'rb').read()\n"
                           "print(struct.unpack_from('<f', s, 1496)[0], struct.unpack_from('<h', s, 1474)[0],\n"
                           "      s[101], hex(struct.unpack_from('<I', b, 312)[0]), hex(struct.unpack_from('<I', b, 316)[0]),\n"
                           "      struct.unpack_from('<h', b, 308)[0], len(s), len(b))\n");
    ASSERT_EQ(kelv::test::run_command("python3 '" + (dir / "read.py").string() + "' '" + (dir / "snap.bin").string() +
                                      "' '" + (dir / "block.bin").string() + "' > '" + (dir / "out.txt").string() + "'"),
              0);
    // In order: the mass at 1496, the economy value at 1474, the contact car at byte 101, the two
    // curve addresses, the point count, then the sizes of the snapshot and of the block. The
    // script's "<" formats read little-endian, so the image's byte order is pinned too.
    EXPECT_EQ(kelv::test::read_file(dir / "out.txt"), "1500.0 -1234 7 0x1000140 0x10001a0 24 4256 4358\n");
}

} // namespace
