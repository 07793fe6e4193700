/*
 * Writes garage cars and setting files in their console byte layouts and reads them back, checking
 * offsets, lossy fields and error texts. The fixture makes a car from a label and `record` turns
 * it into 516 bytes, so a test changes the car or a word of the record and looks at the other
 * side. The gear generator test builds its own database for each gear count instead. Published
 * custom paints outlive a test, so the one that sets them ends with an empty registry.
 */
#include "engine/third_game_saves/ps2_car_codecs.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"
#include "engine/base/vxdt_table.h"
#include "engine/third_game_career/vx_data.h"
#include "engine/third_game_exact/gear_generator.h"
#include "engine/third_game_saves/custom_paints.h"
#include "engine/third_game_saves/ps2_payload.h"
#include "tests/support/third_car_database.h"
#include "tests/support/third_console_saves.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace torv::game;
using Bytes = std::vector<std::uint8_t>;

// Reads low byte first. The top byte is widened to unsigned before its shift, as a promoted int
// would reach the sign bit. The index is not checked: the caller keeps at + 4 within the buffer.
std::uint32_t u32_at(const Bytes& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
std::uint64_t u64_at(const Bytes& b, std::size_t at) {
    std::uint64_t v = 0;
    std::memcpy(&v, b.data() + at, 8);
    return v;
}

// Gives back the text of a FormatError, or an empty string when the call returns normally, so a
// match with a message also proves the throw. Other exception types pass through and fail the
// test.
std::string error_of(const auto& call) {
    try {
        call();
    } catch (const torv::FormatError& e) {
        return e.what();
    }
    return "";
}

class Ps2CarCodecs : public ::testing::Test {
protected:
    // Must stay above mode_: members are initialised in declaration order, and mode_ is built from
    // this pointer.
    std::shared_ptr<VxData> data_ = kelv::test::console_save_data();
    VxMode mode_{data_};
    GarageCar car(const std::string& label) { return *mode_.make_car(label); }
    Bytes record(const GarageCar& c) {
        Bytes out(kGarageCarBytes, 0);
        ps2save::write_garage_car(out, 0, c, *data_);
        return out;
    }
};

TEST_F(Ps2CarCodecs, ColourOutsideTheCarsColoursWithoutACustomPaintIsColourZero) {
    GarageCar c = car("road");
    ASSERT_EQ(data_->color_count("road"), 3u);
    // Valid indices are 0 to 2, so 5 is stored as index 0 at offset 12, and the colour id at
    // offset 8 follows the stored index.
    c.value = 5;
    const Bytes r = record(c);
    EXPECT_EQ(u32_at(r, 12), 0u);
    EXPECT_EQ(u32_at(r, 8), data_->color_id("road", 0));
    c.value = 2;
    EXPECT_EQ(u32_at(record(c), 12), 2u);
    EXPECT_EQ(u32_at(record(c), 8), data_->color_id("road", 2));
}

TEST_F(Ps2CarCodecs, ACustomPaintIsStoredAsTheColourItLiesOver) {
    auto paints = std::make_shared<torv::race::CustomPaints>(data_->colors);
    paints->colors.add_mod_cars(data_->db);
    const std::string key = torv::race::paint_key(data_->db, "road", data_->model("road"));
    torv::race::CustomPaint over;
    over.paint = 2;
    torv::race::CustomPaint outside;
    outside.paint = 7;
    paints->by_key[key] = {over, outside};
    torv::race::set_custom_paints(paints);
    // The first custom index is searched for, not assumed; it must be 3 or more because 0 to 2 are
    // the car's own colours.
    int first = -1;
    for (int i = 0; i < 16 && first < 0; ++i)
        if (paints->at(key, i) != nullptr) first = i;
    ASSERT_GE(first, 3);
    GarageCar c = car("road");
    c.value = first;
    // The first paint lies over colour 2 and is stored as 2; the second names colour 7, which road
    // lacks, and is stored as 0.
    EXPECT_EQ(u32_at(record(c), 12), 2u);
    c.value = first + 1;
    EXPECT_EQ(u32_at(record(c), 12), 0u);
    torv::race::set_custom_paints(std::make_shared<torv::race::CustomPaints>());
}

TEST_F(Ps2CarCodecs, RecordLayout) {
    GarageCar c = car("rally");
    c.parts.fill(0);
    c.parts[18] = 0xABCDEF; // the gearbox slot: position 5 of the record's part list
    c.parts[26] = 0x777;    // the wheel slot is not stored
    // Bit 22 of the second word is bit 86 of the set: byte 86 / 8 = 10, bit 6, so byte 464 + 10 =
    // 474 holds 0x40.
    c.owned = {0, 1ull << 22};
    c.cond_value = 12345.9;
    c.serial = 4242;
    const Bytes r = record(c);
    EXPECT_EQ(u64_at(r, 0), torv::db::id_hash("rally"));
    EXPECT_EQ(r[16], 2); // rally's category
    EXPECT_EQ(u64_at(r, 24 + 8 * 5), 0xABCDEFu);
    for (std::size_t k = 0; k < 26; ++k) {
        if (k != 5) {
            EXPECT_EQ(u64_at(r, 24 + 8 * k), 0u) << k;
        }
    }
    EXPECT_EQ(u64_at(r, 232), 0u);
    for (std::size_t i = 464; i < 474; ++i) EXPECT_EQ(r[i], 0) << i;
    EXPECT_EQ(r[474], 0x40);
    // Half the value is stored as a whole number: 12345.9 / 2 = 6172.95 becomes 6172, and reading
    // doubles it to 12344.0.
    EXPECT_EQ(u32_at(r, 476), 6172u);
    EXPECT_EQ(u32_at(r, 508), 1u);
    EXPECT_EQ(u32_at(r, 512), 4242u);
    const GarageCar back = ps2save::read_garage_car(r, data_->db);
    EXPECT_EQ(back.cond_value, 12344.0);
    EXPECT_EQ(back.owned, c.owned);
    EXPECT_EQ(back.text3, "");
    EXPECT_EQ(back.parts[18], 0xABCDEFu);
    EXPECT_EQ(back.parts[26], 0u);
    EXPECT_EQ(back.serial, 4242u);
}

TEST_F(Ps2CarCodecs, GearFieldsAreSixteenBitsWithoutAGenerator) {
    GarageCar c = car("rally");
    ASSERT_FALSE(torv::sim::gear_generator(data_->db, c.parts));
    Bytes r = record(c);
    // Only the low 16 bits count in a gear field: 0xFFFF reads as -1 and is written back
    // sign-extended as 0xFFFFFFFF.
    torv::put_le32_at(r, 240 + 4 * 3, 0x0001FFFFu);
    torv::put_le32_at(r, 240 + 4 * 9, 0x0001FFFFu); // not a gear field: kept whole
    GarageCar back = ps2save::read_garage_car(r, data_->db);
    EXPECT_EQ(back.settings.at(3), -1);
    EXPECT_EQ(back.settings.at(9), 0x0001FFFF);
    EXPECT_EQ(u32_at(record(back), 240 + 4 * 3), 0xFFFFFFFFu);
}

TEST(Ps2CarGears, GeneratorCountsSetTheMissingGears) {
    for (std::uint8_t gears = 0; gears <= 8; ++gears) {
        kelv::test::ThirdCarDatabaseBuilder b;
        const kelv::test::GearCar gear_car = kelv::test::add_gear_car(b, gears);
        b.add_car("gearcar", "Gear car", gear_car.parts);
        const torv::data::CarDatabase db = b.build();
        ASSERT_TRUE(torv::sim::gear_generator(db, gear_car.parts)) << int(gears);
        Bytes r(kGarageCarBytes, 0);
        torv::put_le64_at(r, 0, torv::db::id_hash("gearcar"));
        for (std::size_t k = 0; k < 26; ++k) {
            // A position whose table has no part slot gives a negative number, which must be
            // skipped before the cast to an index.
            const std::int32_t slot = torv::data::part_slot(static_cast<std::int32_t>(kEqSlotTables[k]));
            if (slot >= 0) torv::put_le64_at(r, 24 + 8 * k, gear_car.parts[static_cast<std::size_t>(slot)]);
        }
        for (std::size_t i = 0; i < 8; ++i) torv::put_le32_at(r, 240 + 4 * i, static_cast<std::uint32_t>(100 + i));
        const GarageCar back = ps2save::read_garage_car(r, db);
        for (std::size_t i = 0; i < 8; ++i) {
            // With 4 gears, fields 0 to 4 keep 100 to 104 and fields 5 to 7 become -999; with 6
            // only field 7 is replaced, and with 7 or 8 none is.
            const bool missing = gears <= 6 && i > gears;
            EXPECT_EQ(back.settings.at(i), missing ? -999 : static_cast<std::int32_t>(100 + i))
                << int(gears) << " gears, field " << i;
        }
    }
}

TEST_F(Ps2CarCodecs, ShortRecordsAreRefused) {
    const Bytes r = record(car("rally"));
    EXPECT_EQ(error_of([&] { ps2save::read_garage_car(std::span(r).first(515), data_->db); }), "read past end of buffer");
    std::string label;
    torv::data::Parts parts{};
    torv::sim::CarSettings settings{};
    std::int32_t ref = 0;
    EXPECT_EQ(error_of([&] { decode_car_equipments(std::span(r).first(459), data_->db, label, parts, settings, ref); }),
              "read past end of buffer");
}

TEST_F(Ps2CarCodecs, SettingFiles) {
    const GarageCar c = car("turbo");
    SettingFile file;
    file.name = "turbo";
    file.parts = c.parts;
    // The wheel slot and value_b do not survive the trip, so both are zeroed in the expected file
    // before the comparison.
    file.parts[26] = 0;
    file.settings = c.settings;
    file.settings.at(40) = -12345;
    file.value_a = 4321;
    file.value_b = 99; // not stored
    const Bytes europe = export_ps2_setting(file, *data_);
    EXPECT_EQ(europe[8] | europe[9] << 8, 0x827);
    EXPECT_EQ(europe[10], 1);
    EXPECT_EQ(u32_at(europe, 4), kSettingBodyBytes);
    SettingFile back = import_ps2_setting(europe, *data_);
    file.value_b = 0;
    EXPECT_EQ(back, file);

    auto japan_data = kelv::test::console_save_data(0);
    const Bytes japan = export_ps2_setting(file, *japan_data);
    EXPECT_EQ(japan[8] | japan[9] << 8, 0x826);
    // The kind is not checked on reading.
    EXPECT_EQ(import_ps2_setting(japan, *data_), file);

    // This 460-byte body is closed with a correct checksum, so the size check is what refuses it;
    // the flipped bit below is caught by the checksum instead.
    const Bytes small = ps2save::close_payload(Bytes(460, 0), 1, 0x827);
    EXPECT_EQ(error_of([&] { import_ps2_setting(small, *data_); }), "setting file: payload too small");
    Bytes bad = europe;
    bad[100] ^= 1;
    EXPECT_EQ(error_of([&] { import_ps2_setting(bad, *data_); }), "setting file: CRC mismatch");
    EXPECT_EQ(error_of([&] { import_ps2_setting(Bytes(10, 0), *data_); }), "setting file: too short");
}

} // namespace
