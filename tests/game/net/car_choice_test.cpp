// Car choices on the wire and their checks over the synthetic full car: the codec's limits,
// the settings ranges by part rows, the problem texts, the digest (checked by python3) and
// the host's limits.

#include "game/net/car_choice.h"

#include "engine/base/ee_constants.h"
#include "game/db/parts.h"
#include "game/sim/record/param_block.h"
#include "game/sim/gears.h"
#include "game/sim/record/record.h"
#include "game/sim/showroom.h"
#include "game/sim/record/spec.h"
#include "game/sim/stock.h"
#include "tests/support/spec_fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>

namespace kelv::net {
namespace {

using Bytes = std::vector<std::uint8_t>;
using db::PartTable;
using sim::part_id;

// Encodes a choice with the real writer into a plain byte vector, so that the tests can count
// bytes, patch one by its index or cut the tail off before reading it again.
Bytes written(const CarChoice& c) {
    torv::net::Writer w;
    write_choice(w, c);
    return w.data;
}

// Decodes into a fresh CarChoice and gives nullopt when read_choice refuses the bytes. Bytes left
// over after the choice are not looked at here, so a test that needs an exact length has to check
// the size itself.
std::optional<CarChoice> read_back(const Bytes& bytes) {
    torv::net::Reader r(bytes);
    CarChoice c;
    if (!read_choice(r, c)) return std::nullopt;
    return c;
}

std::string hex64(char digit) { return std::string(64, digit); }

TEST(CarChoiceCodec, TyresTravelPlusOneAndTwelveIsTheLast) {
    CarChoice c;
    c.label = "car";
    // With the label "car" the text takes 4 bytes, its three letters and one more. The tyres byte
    // is then at index 5 and the whole choice is 16 bytes long. A label of another length moves
    // these indexes.
    const Bytes b = written(c);
    ASSERT_EQ(b.size(), 4u + 1 + 1 + 1 + 1 + 8); // no equipment, no tail, no marker
    EXPECT_EQ(b[5], 0);                        // tyres -1
    ASSERT_TRUE(read_back(b));
    EXPECT_EQ(read_back(b)->tires, -1);
    Bytes bad = b;
    // The wire holds tyres plus one, so -1 travels as 0 and 12 as 13. The value 14 would mean
    // tyres 13, and the reader refuses the whole choice instead of clamping it.
    bad[5] = 13; // tyres 12
    ASSERT_TRUE(read_back(bad));
    EXPECT_EQ(read_back(bad)->tires, 12);
    bad[5] = 14;
    EXPECT_FALSE(read_back(bad));
}

TEST(CarChoiceCodec, FlagsAndAllFieldsRoundTrip) {
    CarChoice c;
    c.label = "full";
    c.paint = 9;
    c.tires = 4;
    c.automatic = false;
    c.asm_on = false;
    c.tcs_on = true;
    c.active_steering = true;
    c.steering_assist = 2;
    c.digest = 0x1122334455667788ull;
    c.tuned = true;
    // The steps of 7 give neighbouring bytes different values, so an equipment block shifted by a
    // byte would not compare equal. The tail below counts down from 200 to 169 for the same
    // reason.
    for (std::size_t i = 0; i < c.equipment.bytes.size(); ++i) c.equipment.bytes[i] = static_cast<std::uint8_t>(i * 7);
    for (std::size_t i = 0; i < 32; ++i) c.garage_tail[i] = static_cast<std::uint8_t>(200 - i);
    c.package_digest = hex64('a');
    c.package_size = 123456;
    c.donor = "donor";
    const Bytes b = written(c);
    // The sum follows the wire order: the label in 5 bytes, 12 for the four single-byte fields and
    // the digest, 376 of equipment, 32 of tail, the package marker, 64 digest characters and one
    // more, 4 for the package size and 6 for "donor". That makes 501 bytes.
    ASSERT_EQ(b.size(), 5u + 12 + 376 + 32 + 1 + 65 + 4 + 6);
    // The label "full" is one letter longer than "car", so the flags are at 7, just behind the
    // tyres byte at 6. Three flags are true here and three bits are set, 28 in all, while the two
    // false ones leave their bits clear.
    EXPECT_EQ(b[7], 8 | 4 | 16); // flags
    auto back = read_back(b);
    ASSERT_TRUE(back);
    EXPECT_TRUE(*back == c);
    // Bytes 376 to 391 of the equipment are neither sent nor compared: the reader keeps its own.
    EXPECT_EQ(back->equipment.part(sim::place::grip_front_tire), -1);
    CarChoice other = c;
    // The rear grip tyre also lies in the uncompared bytes, so changing it leaves the choices
    // equal. Byte 375 is the last one that counts, and flipping a single bit of it must make them
    // differ.
    other.equipment.set_part(sim::place::grip_rear_tire, 5);
    EXPECT_TRUE(other == c);
    other.equipment.bytes[375] ^= 1;
    EXPECT_FALSE(other == c);
}

TEST(CarChoiceCodec, AnUntunedChoiceSendsNoEquipmentOrTail) {
    CarChoice c;
    c.label = "full";
    // Both fields are filled although the choice is not tuned, which shows that the tuned flag
    // decides what is sent and not whether the data is zero. The size stays at 5 + 12 = 17 until
    // tuned is set, then grows by 376 + 32 to 425.
    c.equipment.bytes[100] = 1;
    c.garage_tail[0] = 1;
    const Bytes untuned = written(c);
    EXPECT_EQ(untuned.size(), 17u);
    c.tuned = true;
    EXPECT_EQ(written(c).size(), 17u + 376 + 32);
}

TEST(CarChoiceCodec, PackageMarkerAndItsLimits) {
    CarChoice c;
    c.label = "mod";
    const Bytes plain = written(c);
    // A trailing byte other than 80 is read and ignored.
    Bytes trailing = plain;
    // The marker of a package is the byte 80, so 81 is its nearest neighbour. The choice must
    // still be read, with no package in it.
    trailing.push_back(81);
    auto t = read_back(trailing);
    ASSERT_TRUE(t);
    EXPECT_TRUE(t->package_digest.empty());
    // 64 characters pass, 63 do not; a donor of 63 bytes passes, 64 does not.
    c.package_digest = hex64('f');
    c.donor = std::string(63, 'd');
    ASSERT_TRUE(read_back(written(c)));
    EXPECT_EQ(read_back(written(c))->donor, c.donor);
    // The writer does not refuse a text that is too long: it is encoded as it stands and the limit
    // shows up on reading. The same goes for the 63-character digest below.
    c.donor += 'd';
    EXPECT_FALSE(read_back(written(c)));
    c.donor = "x";
    c.package_digest.pop_back();
    EXPECT_FALSE(read_back(written(c)));
    // The reader clears what the caller's choice held.
    CarChoice held;
    // These three fields are filled beforehand because the plain bytes carry no package. Without
    // the clearing, a choice object used for a second read would keep the package of the car read
    // before.
    held.package_digest = hex64('b');
    held.package_size = 5;
    held.donor = "old";
    torv::net::Reader r(plain);
    ASSERT_TRUE(read_choice(r, held));
    EXPECT_TRUE(held.package_digest.empty());
    EXPECT_EQ(held.package_size, 0u);
    EXPECT_TRUE(held.donor.empty());
}

TEST(CarChoiceCodec, LabelsAssistsAndCutChoicesFail) {
    CarChoice c;
    // A label has the same limit as a donor: 63 characters pass and 64 fail.
    c.label = std::string(63, 'l');
    EXPECT_TRUE(read_back(written(c)));
    c.label += 'l';
    EXPECT_FALSE(read_back(written(c)));
    c.label = "car";
    c.steering_assist = 2;
    EXPECT_TRUE(read_back(written(c)));
    c.steering_assist = 3;
    EXPECT_FALSE(read_back(written(c)));
    c.steering_assist = 0;
    c.tuned = true;
    c.package_digest = hex64('c');
    const Bytes whole = written(c);
    // Tries each proper prefix of a tuned choice with a package. The whole is 4 + 12 + 376 + 32 +
    // 1 + 65 + 4 + 1 = 495 bytes. The skipped length is 424, where the tail has just ended and the
    // marker has not begun, so that prefix is itself a complete choice.
    for (std::size_t n = 0; n < whole.size(); ++n) {
        // A cut inside the package's marker byte is a choice without a package.
        if (n == whole.size() - 1 - 65 - 4 - 1) continue;
        EXPECT_FALSE(read_back(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n)))) << n;
    }
}

TEST(CarChoiceDigest, ZeroAndOneBecomeOne) {
    // CarBuilder::digest answers 0 for a car it does not know or cannot build, so a real hash of 0
    // has to be moved out of the way. It shares 1 with the hash that is 1 already, and larger
    // hashes pass unchanged.
    EXPECT_EQ(digest_of_hash(0), 1u);
    EXPECT_EQ(digest_of_hash(1), 1u);
    EXPECT_EQ(digest_of_hash(2), 2u);
    EXPECT_EQ(digest_of_hash(~0ull), ~0ull);
}

// The synthetic full car as the stock car "full" (GENERIC_CAR row 2), with the part rows the
// checks read set by `tweak` before the database opens.
struct Disc {
    test::PartDb parts;
    sim::Program program;
    sim::Equipment full; // full_car's equipment, before the database opens
    sim::Equipment stock;
    std::unique_ptr<CarBuilder> builder;

    // The order matters: full_stock_car writes the rows, tweak changes or adds to them, and the
    // first parts.db() call opens the database on the result. Rows changed after that call come
    // too late for the stock car read here and for the builder.
    explicit Disc(const std::function<void(Disc&)>& tweak = {}) : program(test::spec_program(program_bytes())) {
        full = test::full_stock_car(parts, "full");
        if (tweak) tweak(*this);
        EXPECT_TRUE(sim::stock_car(parts.db(), program, "full", stock));
        builder = std::make_unique<CarBuilder>(parts.db(), program, parts.tree().reader());
    }

    // Extends the fixture's map from program address to byte. The 128 filler bytes all differ,
    // because the odd step 7 cannot repeat a value within 256 steps. The 18 gear step bytes start
    // right behind them, as three runs of the same six.
    static std::map<std::uint32_t, std::uint8_t> program_bytes() {
        auto bytes = test::full_car_program_bytes();
        for (std::uint32_t i = 0; i < 128; ++i) bytes[0x6203C8 + i] = static_cast<std::uint8_t>(i * 7 + 1);
        // Gear steps of the auto-set ratios (200 / byte): 1.25 from gear to gear, 1.0 growth.
        constexpr std::uint8_t kSteps[6] = {160, 160, 200, 200, 160, 160};
        for (std::uint32_t i = 0; i < 18; ++i) bytes[0x620448 + i] = kSteps[i % 6];
        return bytes;
    }

    CarChoice stock_choice() const {
        CarChoice c;
        c.label = "full";
        c.paint = 3;
        return c;
    }
    // A tuned choice whose equipment is exactly the stock car's. Tests change one part or setting
    // of it, so a refusal can be traced to that one change.
    CarChoice tuned_choice() const {
        CarChoice c = stock_choice();
        c.tuned = true;
        c.equipment = stock;
        return c;
    }
    // The car's part record listing these parts.
    void fitting(const std::vector<std::int64_t>& list) {
        // The layout is an 8-byte header with the count in its first byte, then 16 bytes for each
        // part with the id in the first 8, low byte first. Two parts make 40 bytes. The count is
        // stored as one byte, so a list must stay under 256 parts.
        Bytes file(8 + 16 * list.size(), 0);
        file[0] = static_cast<std::uint8_t>(list.size());
        for (std::size_t k = 0; k < list.size(); ++k)
            for (int b = 0; b < 8; ++b) file[8 + 16 * k + b] = static_cast<std::uint8_t>(list[k] >> (8 * b));
        char name[64];
        // The record is named after the car's own part id, as 16 upper-case hex digits padded with
        // zeros. It can be added while the builder is already in use, and the next check sees it.
        std::snprintf(name, sizeof name, "CARS/%016llX", static_cast<unsigned long long>(stock.part(0)));
        parts.tree().add(std::string(test::kPartDbFolder) + name, file);
    }
};

// Byte 37 switches gear row 15 between adjustable and fixed. Bytes 38 and 39 bound the gear slider
// at 20 and 40. The loop stores 16-bit values low byte first, so 6000 becomes 112 at 24 and 23 at
// 25, since 23 * 256 + 112 = 6000.
void adjustable_gears(test::PartDb& p) {
    p.set_byte(PartTable::Gear, 15, 37, 1);
    p.set_byte(PartTable::Gear, 15, 38, 20);
    p.set_byte(PartTable::Gear, 15, 39, 40);
    p.set_byte(PartTable::Gear, 15, 40, 28);
    for (auto [at, v] : {std::pair{24, 6000}, std::pair{26, 10000}, std::pair{28, 8000}}) { // final drive 6 to 10
        p.set_byte(PartTable::Gear, 15, at, static_cast<std::uint8_t>(v));
        p.set_byte(PartTable::Gear, 15, at + 1, static_cast<std::uint8_t>(v >> 8));
    }
}

// The toe bounds are signed bytes, so 246 stands for -10. The reference 100 is put outside -10 to
// 10 on purpose: it lets the tests tell the exception for the reference value from the range
// check.
void toe_rows(test::PartDb& p) {
    p.set_byte(PartTable::Suspension, 16, 39, 246);
    p.set_byte(PartTable::Suspension, 16, 40, 10);
    p.set_byte(PartTable::Suspension, 16, 41, 100); // the reference's front toe
}

struct SettingCase {
    const char* name;
    std::function<void(sim::Equipment&)> change;
    // The word expected in the parentheses of the problem text, or an empty string when the
    // setting has to pass.
    const char* answer;
};

TEST(SettingsProblem, ByRangesOfThePartRows) {
    Disc disc([](Disc& d) {
        adjustable_gears(d.parts);
        toe_rows(d.parts);
    });
    db::SpecDb& db = disc.parts.db();
    // The stock car must start at the reference toe and pass untouched. Otherwise the cases below
    // could fail for a reason other than the setting they change.
    ASSERT_EQ(disc.stock.u8(320), 100);
    ASSERT_EQ(settings_problem(db, disc.program, disc.stock), "");
    const std::uint8_t turbo = disc.stock.u8(307);
    // Limits are tested on both sides of the edge. Ballast position is a signed byte: 206 is -50
    // and passes, 205 is -51 and fails. The case with bad brakes and bad dampers fixes the order
    // of the checks, since only the first problem found is named.
    const std::vector<SettingCase> cases = {
        {"toe at the reference outside its range", [](auto& e) { e.set_u8(320, 100); }, ""},
        {"toe 11", [](auto& e) { e.set_u8(320, 11); }, "toe"},
        {"toe 245", [](auto& e) { e.set_u8(320, 245); }, "toe"},
        {"turbo changed", [&](auto& e) { e.set_u8(307, static_cast<std::uint8_t>(turbo + 1)); }, "turbo"},
        {"ballast position 50", [](auto& e) { e.set_u8(348, 50); }, ""},
        {"ballast position 51", [](auto& e) { e.set_u8(348, 51); }, "ballast"},
        {"ballast position 205", [](auto& e) { e.set_u8(348, 205); }, "ballast"},
        {"ballast position -50", [](auto& e) { e.set_u8(348, 206); }, ""},
        {"ballast 201", [](auto& e) { e.set_u8(347, 201); }, "ballast"},
        {"brakes 11 and dampers 200", [](auto& e) { e.set_u8(303, 11); e.set_u8(326, 200); }, "brakes"},
        {"brakes 10", [](auto& e) { e.set_u8(303, 10); }, ""},
        {"brakes 0", [](auto& e) { e.set_u8(304, 0); }, "brakes"},
        {"dampers 16", [](auto& e) { e.set_u8(327, 16); }, "dampers"},
        {"suspension changed", [](auto& e) { e.set_u8(324, static_cast<std::uint8_t>(e.u8(324) + 1)); }, "suspension"},
        {"output changed", [](auto& e) { e.set_u16(350, static_cast<std::uint16_t>(e.u16(350) + 1)); }, "output"},
        {"power level changed", [](auto& e) { e.set_u8(355, 1); }, "output"},
        {"ASM 6 over its row's 5", [](auto& e) { e.set_u8(343, 6); }, "ASM"},
        {"gear setting 5999", [](auto& e) { e.set_u16(296, 5999); }, "gears"},
        {"gear setting 10000", [](auto& e) { e.set_u16(296, 10000); }, ""},
        {"gear copy 10001", [](auto& e) { e.set_u16(300, 10001); }, "gears"},
        {"gear slider 41", [](auto& e) { e.set_u8(298, 41); }, "gears"},
        {"gear slider 19", [](auto& e) { e.set_u8(298, 19); }, "gears"},
    };
    for (const SettingCase& c : cases) {
        sim::Equipment e = disc.stock;
        c.change(e);
        const std::string want = *c.answer ? std::string("a setting out of its range (") + c.answer + ")" : "";
        EXPECT_EQ(settings_problem(db, disc.program, e), want) << c.name;
    }
    // Toe with row bounds 246 and 10: signed -10 to 10.
    for (int v = 0; v < 256; ++v) {
        sim::Equipment e = disc.stock;
        e.set_u8(320, static_cast<std::uint8_t>(v));
        // As unsigned bytes the signed range is in two pieces, 246 to 255 for -10 to -1 and 0 to
        // 10. With the reference 100 that makes 22 accepted values out of 256.
        const bool inside = v >= 246 || v <= 10 || v == 100;
        EXPECT_EQ(settings_problem(db, disc.program, e).empty(), inside) << v;
    }
}

// The bounds of the gear ratios by the rules written out in integers.
struct GearBounds {
    int lo, hi;
};
// Expects g to hold m + 1 positive ratios, with m at least 1. The first ratio has no neighbours,
// so its range comes from 7/8 and 9/8 of itself, widened by 3/4 and 4/3. A ratio of 3200 gives
// 2800 and 3600, then 2100 and 4800.
std::vector<GearBounds> plain_gear_bounds(const std::vector<int>& g, int m) {
    std::vector<GearBounds> out;
    const int r = g[0];
    int low = r * 7 / 8;
    if (r < low) low = r;
    int high = r * 9 / 8;
    if (r > high) high = r;
    out.push_back({low * 3 / 4, high * 4 / 3});
    for (int i = 1; i <= m; ++i) {
        // Each bound starts a third of the way to the neighbouring gear, and the first and last
        // gears use 9/8 and 7/8 where a neighbour is lacking. With 3000, 2400 and 1800, the middle
        // gear gets 2200 and 2600, then 1650 and 3466. Multiplying before dividing matters,
        // because the test checks the bounds to the unit.
        int next = i == m ? g[i] * 7 / 8 : (g[i + 1] + g[i] * 2) / 3;
        int prev = i == 1 ? g[i] * 9 / 8 : (g[i - 1] + g[i] * 2) / 3;
        // Keeps the ratio itself between the two values when the gears do not fall in order, for
        // instance when the next gear is taller in number than this one.
        if (g[i] < next) next = g[i];
        if (g[i] > prev) prev = g[i];
        out.push_back({next * 3 / 4, prev * 4 / 3});
    }
    return out;
}

TEST(SettingsProblem, AdjustableGearsStayNearTheComputedRatios) {
    Disc disc([](Disc& d) { adjustable_gears(d.parts); });
    db::SpecDb& db = disc.parts.db();
    const auto row = db::part_row(db, PartTable::Gear, 15);
    const int m = std::min<int>(row[36], 7);
    ASSERT_GT(m, 0);
    // The bounds are built from the ratios the game computes and not from those stored in the
    // stock equipment, so the calculation runs on a copy and disc.stock stays as it was.
    sim::Equipment computed = disc.stock;
    ASSERT_TRUE(sim::computed_gears(db, disc.program, computed));
    std::vector<int> g;
    std::string shown;
    for (int i = 0; i <= m; ++i) {
        g.push_back(static_cast<std::int16_t>(computed.u16(272 + 2 * i)));
        shown += " " + std::to_string(g.back());
    }
    SCOPED_TRACE("ratios" + shown);
    const auto bounds = plain_gear_bounds(g, m);
    for (int i = 0; i <= m; ++i) {
        ASSERT_GT(g[i], 0) << i;
        const std::uint32_t at = 272 + 2 * i;
        // Changes a single ratio and leaves the others as stock, so the answer depends on ratio i
        // alone. Ratios are 16-bit words from byte 272 on, which puts ratio 3 at 278.
        const auto with = [&](int v) {
            sim::Equipment e = disc.stock;
            e.set_u16(at, static_cast<std::uint16_t>(v));
            return settings_problem(db, disc.program, e);
        };
        EXPECT_EQ(with(bounds[i].lo), "") << i;
        EXPECT_EQ(with(bounds[i].hi), "") << i;
        EXPECT_EQ(with(bounds[i].lo - 1), "a setting out of its range (gears)") << i;
        EXPECT_EQ(with(bounds[i].hi + 1), "a setting out of its range (gears)") << i;
    }
}

TEST(SettingsProblem, AFixedGearboxKeepsItsRatios) {
    Disc disc([](Disc& d) { d.parts.set_byte(PartTable::Gear, 15, 37, 0); });
    db::SpecDb& db = disc.parts.db();
    // On a fixed gearbox a ratio or gear setting that is off by one is already refused, where an
    // adjustable one would allow a range. The slider at 298 below is held just as tightly.
    for (std::uint32_t at : {272u, 280u, 294u, 296u}) {
        sim::Equipment e = disc.stock;
        e.set_u16(at, static_cast<std::uint16_t>(e.u16(at) + 1));
        EXPECT_EQ(settings_problem(db, disc.program, e), "a setting out of its range (gears)") << at;
    }
    sim::Equipment e = disc.stock;
    e.set_u8(298, static_cast<std::uint8_t>(e.u8(298) + 1));
    EXPECT_EQ(settings_problem(db, disc.program, e), "a setting out of its range (gears)");
    e = disc.stock;
    e.set_u16(300, 12345); // not checked on a fixed gearbox
    EXPECT_EQ(settings_problem(db, disc.program, e), "");
}

TEST(CarProblem, TheTextsInTheirOrder) {
    // The added brake, wheel and engine are real rows of the database that the stock car does not
    // use. This lets the test separate a part that is missing from the disc from one that is there
    // but does not fit.
    Disc disc([](Disc& d) {
        d.parts.row(PartTable::Brake, 50, test::DbBytes(16, 1));
        d.parts.row(PartTable::Wheel, 77, test::DbBytes(8, 2));
        d.parts.row(PartTable::Engine, 99, test::DbBytes(120, 0)); // no curve points
        sim::Equipment bare = d.full;
        bare.set_part(sim::place::engine, part_id(PartTable::Engine, 99));
        test::list_stock(d.parts, "bare", 5, 6, bare);
    });
    const CarBuilder& b = *disc.builder;
    CarChoice c = disc.stock_choice();
    c.label = "gone";
    EXPECT_EQ(b.problem(c), "this disc has no car gone");
    EXPECT_EQ(b.digest(c), 0u);

    c = disc.stock_choice();
    // The car is known but the choice has no matching digest yet. Copying in the digest computed
    // on this disc is what makes the same choice pass.
    EXPECT_EQ(b.problem(c), "the car is different on this disc");
    c.digest = b.digest(c);
    EXPECT_EQ(b.problem(c), "");

    // Swaps one part and then fills in the digest for the changed choice, so that an accepted part
    // gives an empty text and not a digest mismatch.
    const auto tuned_with = [&](std::uint32_t at, std::int64_t part) {
        CarChoice t = disc.tuned_choice();
        t.equipment.set_part(at, part);
        t.digest = b.digest(t);
        return b.problem(t);
    };
    EXPECT_EQ(tuned_with(sim::place::car, 99), "the car's parts are another car's");
    EXPECT_EQ(tuned_with(sim::place::brake, part_id(PartTable::BrakeController, 11)), "a part of the wrong kind (BRAKE)");
    EXPECT_EQ(tuned_with(sim::place::brake, part_id(PartTable::Brake, 999)), "a part this disc does not have (BRAKE)");
    EXPECT_EQ(tuned_with(sim::place::brake, part_id(PartTable::Brake, 50)), "a part that does not fit the car (BRAKE)");
    EXPECT_EQ(tuned_with(sim::place::engine, part_id(PartTable::Engine, 99)), "a part that does not fit the car (ENGINE)");
    // Wheels and wings are not on the fitting list.
    EXPECT_EQ(tuned_with(sim::place::wheel, part_id(PartTable::Wheel, 77)), "");
    // The same brake that was refused above is accepted once the car's record lists it, with
    // nothing else changed.
    disc.fitting({part_id(PartTable::Brake, 50), part_id(PartTable::Engine, 99)});
    EXPECT_EQ(tuned_with(sim::place::brake, part_id(PartTable::Brake, 50)), "");
    // The engine without curve points belongs to this car's stock parts, so no fitting check is
    // involved. The build itself fails, which gives digest 0 and a text of its own.
    CarChoice bare = disc.stock_choice();
    bare.label = "bare";
    EXPECT_EQ(b.digest(bare), 0u);
    EXPECT_EQ(b.problem(bare), "the car cannot be built here");

    // The digest is left unset here, and the answer still names the turbo. Settings are therefore
    // checked before the digest is compared.
    CarChoice t = disc.tuned_choice();
    t.equipment.set_u8(307, static_cast<std::uint8_t>(t.equipment.u8(307) + 1));
    EXPECT_EQ(b.problem(t), "a setting out of its range (turbo)");
}

// FNV-1a 64 by python3 over the bytes of a file.
std::uint64_t python_fnv(const Bytes& bytes) {
    test::TempDir dir;
    const auto path = dir / "block.bin";
    test::write_file(path, std::string(bytes.begin(), bytes.end()));
    const auto out = test::command_output(
        "python3 -c \"import sys\nh=0xcbf29ce484222325\nfor b in open(sys.argv[1],'rb').read():\n"
        " h=((h^b)*0x100000001b3)%(1<<64)\nprint(h)\" " +
        path.string());
    EXPECT_EQ(out.status, 0);
    return std::stoull(out.out);
}

TEST(CarChoiceDigest, FnvOverTheParameterBlockAndTheTail) {
    if (!test::require_program("python3")) return;
    Disc disc;
    const CarBuilder& b = *disc.builder;
    CarChoice c = disc.stock_choice();
    const auto raced = b.raced(c, 0, nullptr);
    ASSERT_TRUE(raced);
    EXPECT_EQ(raced->u8(sim::place::paint), 3);
    sim::Showroom showroom(disc.parts.db(), disc.program);
    auto spec = std::make_unique<sim::Spec>();
    auto record = std::make_unique<sim::Record>();
    auto params = std::make_unique<sim::ParamBlock>();
    ASSERT_TRUE(showroom.record(*raced, *spec, *record, -1, params.get()));
    // The digest covers the first 4352 bytes of the parameter block. The count below rules out a
    // block of zeros, which would hash consistently without any car having been built.
    Bytes block(params->bytes.begin(), params->bytes.begin() + 4352);
    ASSERT_NE(std::count(block.begin(), block.end(), 0), 4352); // the car was built
    const std::uint64_t d = b.digest(c);
    EXPECT_EQ(d, python_fnv(block));
    // The python check follows any change in the block's contents, since both sides hash the same
    // bytes. The fixed number catches such a change, which would make two builds disagree about
    // the same car.
    EXPECT_EQ(d, 0x16cfb7ec6a83938bu) << std::hex << d; // pinned
    // An untuned choice's tail is not hashed; a tuned one's is.
    c.garage_tail[5] = 9;
    EXPECT_EQ(b.digest(c), d);
    CarChoice t = disc.tuned_choice();
    t.paint = 3;
    t.garage_tail[5] = 9;
    // The tuned choice has the stock parts and the same paint, so its parameter block is the one
    // hashed above. Its 32 tail bytes are hashed straight after the block.
    Bytes with_tail = block;
    with_tail.insert(with_tail.end(), t.garage_tail.begin(), t.garage_tail.end());
    EXPECT_EQ(b.digest(t), python_fnv(with_tail));
}

TEST(CarBuilder, RacedEquipmentTakesTheTunedPartsTyresAndPaint) {
    Disc disc;
    const CarBuilder& b = *disc.builder;
    std::string err = "untouched";
    CarChoice c = disc.stock_choice();
    c.label = "none";
    EXPECT_FALSE(b.raced(c, 0, &err));
    EXPECT_EQ(err, "this disc has no car none");
    // The error pointer is optional: a null one must give the same refusal without a text.
    EXPECT_FALSE(b.raced(c, 0, nullptr));
    CarChoice t = disc.tuned_choice();
    t.paint = 7;
    // Setting 322 and paint 7 come from different places. The first shows that the tuned equipment
    // is used, the second that the paint field of the choice is written into it.
    t.equipment.set_u8(322, 11);
    const auto e = b.raced(t, 0, &err);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->u8(322), 11);
    EXPECT_EQ(e->u8(sim::place::paint), 7);
    t.equipment.set_part(sim::place::car, 42);
    EXPECT_FALSE(b.raced(t, 0, &err));
    EXPECT_EQ(err, "the car's parts are another car's");
}

TEST(LimitsProblem, GarageCarsAndThePowerLimit) {
    Disc disc;
    const CarBuilder& b = *disc.builder;
    CarChoice c = disc.stock_choice();
    c.digest = b.digest(c);
    const int p = b.power(c);
    // The limit tried below is p - 1, so the power must be above 1 for that limit to stay
    // positive.
    ASSERT_GT(p, 1);
    EXPECT_GT(b.weight(c), 0u);
    LobbyLimits limits;
    EXPECT_EQ(limits_problem(b, c, limits, 1.0f, "PS"), "");
    limits.max_power = static_cast<std::uint16_t>(p - 1);
    EXPECT_EQ(limits_problem(b, c, limits, 1.0f, "PS"),
              "the car has " + std::to_string(p) + " PS: the host's limit is " + std::to_string(p - 1) + " PS");
    // The factor changes the numbers shown, not the comparison. At 301 against 300 both would read
    // 150 and the car is still refused. One of p and p - 1 is odd, so the test also fixes that a
    // half is cut off.
    EXPECT_EQ(limits_problem(b, c, limits, 0.5f, "half"), "the car has " + std::to_string(p / 2) +
                                                               " half: the host's limit is " +
                                                               std::to_string((p - 1) / 2) + " half");
    // A car exactly at the limit is let in.
    limits.max_power = static_cast<std::uint16_t>(p);
    EXPECT_EQ(limits_problem(b, c, limits, 1.0f, "PS"), "");
    CarChoice t = disc.tuned_choice();
    t.digest = b.digest(t);
    limits.garage_cars = false;
    EXPECT_EQ(limits_problem(b, t, limits, 1.0f, "PS"), "this race is for cars as sold");
    // This choice is not tuned, so the ban on garage cars does not answer first. An unknown car
    // has power and weight 0, which limits_problem must not take for a car under the limit.
    c.label = "none";
    EXPECT_EQ(limits_problem(b, c, limits, 1.0f, "PS"), "this disc has no car none");
    EXPECT_EQ(b.power(c), 0);
    EXPECT_EQ(b.weight(c), 0u);
}

} // namespace
} // namespace kelv::net
