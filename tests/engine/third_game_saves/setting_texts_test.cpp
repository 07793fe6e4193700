// The settings pages' texts, groups and locks over complete synthetic cars whose part records
// are set byte by byte, with the parts texts of tests/support/third_setting_cars.h.
#include "engine/third_game_saves/setting_texts.h"

#include "tests/support/byte_writers.h"
#include "tests/support/third_setting_cars.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using torv::game::GarageCar;
using torv::game::Group;
using torv::game::VxMode;
using kelv::test::ThirdCar;
using kelv::test::ThirdCarDatabaseBuilder;
using kelv::test::slot_bytes;

// kFront and kRear are the slots behind the tir_f and tir_r names. The numbers index
// GarageCar::parts as well as the builder's records.
constexpr std::size_t kBrakeController = 1, kModify = 5, kTurbo = 12, kDrive = 13, kLsd = 17, kGear = 18,
                      kSuspension = 19, kFront = 22, kRear = 23, kAsm = 24, kTcs = 25;
// Two raw bytes that are not valid UTF-8, written as escapes so that the encoding of this source
// does not matter. The texts are compared byte for byte.
const std::string kDegree = "\xA1\xEB";

// The car's parts refer to records in data->db and mode is made from the same data, so the texts
// are asked with all three from one build.
struct Built {
    std::shared_ptr<torv::game::VxData> data;
    std::unique_ptr<VxMode> mode;
    GarageCar car;
};

using Edit = std::vector<std::pair<std::size_t, std::vector<std::pair<std::size_t, int>>>>;

// A complete car with bytes of its slots' records set.
Built car_with(const Edit& edits, std::uint32_t seed = 1) {
    ThirdCarDatabaseBuilder b;
    ThirdCar car = kelv::test::add_full_third_car(b, seed);
    // The edits go into the builder before the database is made from it. Bytes that are not named
    // keep the fixture's values for the seed, and at() rejects an offset past the end of a record.
    for (const auto& [slot, bytes] : edits)
        for (const auto& [at, value] : bytes) slot_bytes(b, car, slot).at(at) = static_cast<std::uint8_t>(value);
    Built out;
    out.data = kelv::test::setting_data(b);
    out.mode = std::make_unique<VxMode>(out.data);
    out.car = kelv::test::setting_car(out.data->db, car.label, car.parts);
    return out;
}

// The helper keeps two answers apart: nullopt for an item name that is not known, and "----" for a
// known item with nothing to adjust.
std::optional<std::string> text(const Built& built, const GarageCar& edited, const std::string& item) {
    return torv::game::setting_text(*built.mode, built.car, edited, item);
}

TEST(SettingTexts, FixedPoint) {
    struct Case {
        std::int32_t value, decimals;
        const char* text;
    };
    // The sign has to survive a whole part of 0, as in -5 with three decimals, and the fraction is
    // padded with zeros. The smallest 32-bit value has no positive counterpart in 32 bits, so it
    // cannot simply be negated first.
    const Case cases[] = {{5, 3, "0.005"},     {-15, 1, "-1.5"},  {0, 1, "0.0"},  {12345, 2, "123.45"},
                          {-5, 3, "-0.005"},   {1000, 3, "1.000"},
                          {std::numeric_limits<std::int32_t>::min(), 3, "-2147483.648"}};
    for (const Case& c : cases) EXPECT_EQ(torv::game::fixed_point(c.value, c.decimals), c.text) << c.value;
}

TEST(SettingTexts, GroupsFollowTheirRecordBytes) {
    struct Case {
        Group group;
        std::size_t slot;
        std::vector<std::pair<std::size_t, int>> enabled, disabled;
    };
    // Most rows hold a low and a high end for front and rear, and one axle with differing ends is
    // enough: spring rate 1 to 1 in front and 1 to 2 at the rear is enabled. Ride height and gear
    // ends are two bytes, low byte first. In the ride height row the ends 1 and 257 differ in the
    // high byte alone, so a test of single bytes would miss it.
    const Case cases[] = {
        {Group::spring_rate, kSuspension, {{33, 1}, {34, 1}, {36, 1}, {37, 2}}, {{33, 4}, {34, 4}, {36, 2}, {37, 2}}},
        {Group::ride_height, kSuspension, {{80, 1}, {81, 0}, {82, 1}, {83, 1}, {86, 0}, {87, 0}, {88, 0}, {89, 0}},
         {{80, 1}, {81, 1}, {82, 1}, {83, 1}, {86, 9}, {87, 0}, {88, 9}, {89, 0}}},
        {Group::dampers, kSuspension, {{16, 2}}, {{16, 3}}},
        {Group::bound_rebound, kSuspension, {{16, 3}}, {{16, 1}}},
        {Group::camber, kSuspension, {{17, 1}, {18, 1}, {20, 0}, {21, 3}}, {{17, 1}, {18, 1}, {20, 0}, {21, 0}}},
        {Group::toe, kSuspension, {{23, 5}, {24, 6}, {26, 0}, {27, 0}}, {{23, 5}, {24, 5}, {26, 0}, {27, 0}}},
        {Group::stabilizer, kSuspension, {{71, 1}, {75, 2}}, {{71, 1}, {75, 1}}},
        {Group::brake_balance, kBrakeController, {{17, 2}, {21, 1}}, {{17, 1}, {21, 1}}},
        {Group::lsd_initial, kLsd, {{19, 0}, {20, 0}, {29, 1}, {30, 2}}, {{19, 0}, {20, 0}, {29, 2}, {30, 2}}},
        {Group::lsd_acceleration, kLsd, {{22, 1}, {23, 2}, {32, 0}, {33, 0}}, {{22, 1}, {23, 1}, {32, 0}, {33, 0}}},
        {Group::lsd_deceleration, kLsd, {{25, 0}, {26, 0}, {35, 3}, {36, 4}}, {{25, 0}, {26, 0}, {35, 4}, {36, 4}}},
        {Group::gear_ratios, kGear, {{36, 1}, {37, 2}, {38, 1}, {39, 3}}, {{36, 1}, {37, 2}, {38, 1}, {39, 2}}},
        {Group::aerodynamics, kModify, {{17, 0}, {18, 0}, {58, 1}, {59, 9}}, {{17, 0}, {18, 0}, {58, 9}, {59, 9}}},
        {Group::ayc, kLsd, {{16, 5}}, {{16, 4}}},
        {Group::asm_level, kAsm, {{17, 2}}, {{17, 1}}},
        {Group::tcs, kTcs, {{18, 0}}, {{18, 1}}},
        {Group::vcd, kDrive, {{17, 0}, {18, 1}}, {{17, 1}, {18, 1}}},
    };
    for (const Case& c : cases) {
        const Built on = car_with({{c.slot, c.enabled}});
        EXPECT_TRUE(torv::game::group_enabled(on.data->db, on.car.parts, c.group)) << static_cast<int>(c.group);
        const Built off = car_with({{c.slot, c.disabled}});
        EXPECT_FALSE(torv::game::group_enabled(off.data->db, off.car.parts, c.group)) << static_cast<int>(c.group);
        // Without the record, only the "not all ones" groups stay enabled.
        torv::data::Parts bare = on.car.parts;
        // Part 0 takes the record away, and its bytes then read as 0.
        bare[c.slot] = 0;
        // These four groups are shut when their level counts are all 1. A missing record reads as
        // 0, which is not 1, so they stay open. The range groups see 0 to 0, a single value, and
        // shut.
        const bool open = c.group == Group::stabilizer || c.group == Group::brake_balance ||
                          c.group == Group::asm_level || c.group == Group::tcs;
        EXPECT_EQ(torv::game::group_enabled(on.data->db, bare, c.group), open) << static_cast<int>(c.group);
    }
    const Built any = car_with({});
    // Group::other is enabled even for a car without parts.
    EXPECT_TRUE(torv::game::group_enabled(any.data->db, {}, Group::other));
}

TEST(SettingTexts, SliderNamesChooseTheirGroups) {
    const std::pair<const char*, Group> cases[] = {
        {"slider_rate_f", Group::spring_rate},   {"slider_height_r", Group::ride_height},
        {"slider_damper_f", Group::dampers},     {"slider_bound_r", Group::bound_rebound},
        {"slider_rebound_f", Group::bound_rebound}, {"slider_lsd_init_r", Group::lsd_initial},
        {"slider_lsd_accl_f", Group::lsd_acceleration}, {"slider_lsd_decl_r", Group::lsd_deceleration},
        {"slider_gear_auto_level", Group::gear_ratios}, {"slider_gear_ratio_3", Group::gear_ratios},
        {"slider_elec_aycc", Group::ayc},        {"slider_elec_tcsc", Group::tcs},
        {"slider_tire_f", Group::other},         {"", Group::other},
    };
    // The ending for front or rear does not matter, and single gears share a group with the auto
    // level. Names without a group, the tyre sliders among them, fall to Group::other and so are
    // not shut by any part.
    for (const auto& [name, group] : cases) EXPECT_EQ(torv::game::group_of_slider(name), group) << name;
}

TEST(SettingTexts, ValuesShowInTheirUnits) {
    // Besides the suspension kind, the bytes open the ranges, because a group with a single value
    // would show dashes. The final drive ends are 0x1388 = 5000 in bytes 36 and 37 and 0x0BB8 =
    // 3000 in bytes 38 and 39, so the larger one comes first in the record.
    const Built built = car_with({
        {kSuspension, {{16, 1}, {33, 10}, {34, 200}, {80, 1}, {82, 9}, {17, 0}, {18, 50}, {23, 0}, {24, 250}, {43, 9}}},
        {kLsd, {{16, 0}, {19, 0}, {20, 30}, {22, 0}, {23, 30}}},
        {kGear, {{17, 5}, {36, 0x88}, {37, 0x13}, {38, 0xB8}, {39, 0x0B}, {42, 10}, {43, 40}}},
        {kModify, {{17, 0}, {18, 250}}},
        {kAsm, {{17, 5}}},
        {kTcs, {{18, 5}}},
        {kDrive, {{17, 0}, {18, 100}}},
    });
    GarageCar edited = built.car;
    auto& s = edited.settings;
    // The fields hold whole numbers and the text places the point: 123 becomes 12.3, 4100 becomes
    // 4.100 and 150 becomes 1.50. Toe is stored with an offset, so 128 shows as 0.0, and elec_ascc
    // shows one less than its field, 3 as Level 2.
    s.spring_rate.front = 123, s.ride_height.front = 95, s.front_bump.point1 = 4, s.camber.front = -15;
    s.toe.front = 128, s.lsd_initial.front = 12, s.lsd_acceleration.front = 7, s.final_drive = 4100;
    s.gear_slider = 25, s.gear_ratios[3] = 1234, s.wing.front = 150, s.stability_levels[0] = 3;
    s.traction_level = 2, s.drivetrain = 40;
    const std::pair<const char*, std::string> cases[] = {
        {"spring_rate_f", "12.3kgf/mm"}, {"spring_height_f", "95mm"},     {"spring_damper_f", "Level 4"},
        {"spring_camber_f", "-1.5" + kDegree}, {"spring_toe_f", "0.0" + kDegree}, {"lsd_int_f", "12"},
        {"lsd_acl_f", "7"},              {"gear_ratio_final", "4.100"},   {"gear_ratio_auto", "Level 25"},
        {"gear_ratio_3", "1.234"},       {"gear_ratio_6", "----"},        {"aero_f", "1.50"},
        {"elec_ascc", "Level 2"},        {"elec_tcsc", "Level 3"},        {"elec_vcdc", "40 %"},
        {"gear_ratio_99999999999999999999", "----"}, {"gear_ratio_-1", "----"},
    };
    // The gearbox has 5 gears, so gear 6 shows dashes. So do a negative gear number and one too
    // long to hold; they remain known items and do not give nullopt.
    for (const auto& [item, expected] : cases) EXPECT_EQ(text(built, edited, item), expected) << item;
    EXPECT_EQ(text(built, edited, "spring_bound_f"), "----"); // dampers, not bound and rebound
    EXPECT_EQ(text(built, edited, "unknown_item"), std::nullopt);
    // Slider names and text items are separate sets of names, even where they concern the same
    // setting.
    EXPECT_EQ(text(built, edited, "slider_rate_f"), std::nullopt);
}

TEST(SettingTexts, ExtremeValuesSaturate) {
    const Built built = car_with({{kSuspension, {{23, 0}, {24, 250}}}, {kAsm, {{17, 5}}}});
    GarageCar edited = built.car;
    edited.settings.toe.front = std::numeric_limits<std::int32_t>::max();
    edited.settings.stability_levels[0] = std::numeric_limits<std::int32_t>::min();
    // The text stops at the largest 32-bit value, 2147483647 with one decimal, instead of
    // wrapping.
    EXPECT_EQ(text(built, edited, "spring_toe_f"), "214748364.7" + kDegree);
    // One less than the smallest value does not fit, so the level stays at that value instead of
    // jumping to a large positive one.
    EXPECT_EQ(text(built, edited, "elec_ascc"), "Level -2147483648");
}

TEST(SettingTexts, GoodsTextKeys) {
    // The list is indexed by goods number. Tyres take two runs of eleven with the same keys, 56 to
    // 66 and 67 to 77, so TIRE_NORMAL and TIRE_DIRT each appear twice.
    const std::pair<std::size_t, const char*> keys[] = {
        {0, "NORMAL"},      {1, "BRAKE_SP"},     {7, "CLUTCH_3"},    {24, "INTERCOOLER_1"}, {35, "LSD_5"},
        {47, "PROPELLERSHAFT_1"}, {54, "NO_EQUIP"}, {56, "TIRE_NORMAL"}, {66, "TIRE_DIRT"}, {67, "TIRE_NORMAL"},
        {77, "TIRE_DIRT"},  {78, "NORMAL"},      {82, "STAGE_4"},    {84, "EQUIP"},         {86, "CONTROL"},
    };
    for (const auto& [goods, key] : keys) EXPECT_EQ(torv::game::kGoodsText[goods], key) << goods;
}

TEST(SettingTexts, SingleRangesAndTheAycShowNoValue) {
    // Bytes 29 and 30 form a real range, 1 to 4, but kind 5 gives the rear value to the AYC, so
    // lsd_int_r shows dashes and elec_aycc the number. The gear ends 5000 and 3000 keep the gear
    // group open, so the dashes for the auto level come from its own single range, 20 to 20.
    const Built built = car_with({
        {kLsd, {{16, 5}, {19, 0}, {20, 0}, {29, 1}, {30, 4}}},
        {kGear, {{36, 0x88}, {37, 0x13}, {38, 0xB8}, {39, 0x0B}, {42, 20}, {43, 20}}},
    });
    EXPECT_EQ(text(built, built.car, "lsd_int_r"), "----");
    EXPECT_EQ(text(built, built.car, "gear_ratio_auto"), "----");
    EXPECT_EQ(text(built, built.car, "elec_aycc"), std::to_string(built.car.settings.lsd_initial.rear));
}

TEST(SettingTexts, PartsPageRows) {
    // The two cars are opposites in the bytes the rows depend on: turbo byte 17 for the
    // intercooler, and kind 5 or 1 in the LSD record for the AYC row. The fixture's texts are the
    // goods key followed by " text", so an answer shows which key was looked up.
    const Built plain =
        car_with({{kTurbo, {{16, 0}, {17, 0}}}, {kDrive, {{20, 1}}}, {kLsd, {{16, 5}}}, {kFront, {{16, 0}}}});
    const Built turbo = car_with({{kTurbo, {{17, 1}}}, {20, {{16, 1}}}, {kDrive, {{20, 0}}}, {kLsd, {{16, 1}}}});
    const auto row = [](const Built& b, const GarageCar* car, const char* name, bool tyres = false) {
        return torv::game::setting_parts_text(*b.mode, car, name, tyres);
    };
    EXPECT_EQ(row(plain, &plain.car, "parts_eng_inter_cooler"), "NO_EQUIP text");
    EXPECT_EQ(row(turbo, &turbo.car, "parts_eng_inter_cooler"), "INTERCOOLER_1 text");
    EXPECT_EQ(row(plain, &plain.car, "parts_eng_turbine"), "NOTHING text");
    EXPECT_EQ(row(plain, &plain.car, "parts_drv_shaft"), "NO_EQUIP text");
    EXPECT_EQ(row(plain, &plain.car, "parts_oth_ayc_s"), "EQUIP text");
    EXPECT_EQ(row(turbo, &turbo.car, "parts_oth_ayc_s"), "NOTHING text");
    // Without a car a known row shows dashes, but an unknown row is still nullopt, so the name is
    // judged on its own.
    EXPECT_EQ(row(plain, nullptr, "parts_tir_f"), "----");
    EXPECT_EQ(row(plain, &plain.car, "parts_nothing"), std::nullopt);
    EXPECT_EQ(row(plain, nullptr, "parts_nothing"), std::nullopt);

    GarageCar dirt = plain.car;
    EXPECT_EQ(row(plain, &dirt, "parts_tir_r", true), "----");
    // Owned goods are bits in 64-bit words: goods 66, the dirt tyre, is bit 2 of word 1. With the
    // tyres flag set, the row shows dashes until that bit is there. Without the flag it shows the
    // fitted tyre, here grade 0.
    dirt.owned[1] |= 1ull << (66 - 64);
    EXPECT_EQ(row(plain, &dirt, "parts_tir_r", true), "TIRE_DIRT text");
    EXPECT_EQ(row(plain, &dirt, "parts_tir_f", false), "TIRE_NORMAL text");
}

TEST(SettingTexts, PartsTextsComeFromTheFittedGrade) {
    // Drive byte 20 is 0 so that the shaft row shows the fitted grade; the test above has it at 1
    // and gets NO_EQUIP. A key without a text gives an empty string, which differs from the
    // nullopt of an unknown row.
    const Built built = car_with({{16, {{16, 1}}}, {kDrive, {{20, 0}}}, {kSuspension, {{16, 200}}}});
    // Propeller shaft grade 1 is goods 47, whose key has no entry in the fixture's texts.
    EXPECT_EQ(torv::game::setting_parts_text(*built.mode, &built.car, "parts_drv_shaft", false), "");
    // A grade past the kind's range counts as its first goods.
    EXPECT_EQ(torv::game::setting_parts_text(*built.mode, &built.car, "parts_sus_s_kit", false), "NORMAL text");
}

TEST(SettingTexts, SettingGoods) {
    // A leading "set_" is optional and is removed once, so "set_set_brc_on" finds nothing. Rear
    // tyres lie 11 above the front ones: tir_f_racing_s is 63 and tir_r_racing_s is 74. Unknown
    // names give -1, which must not be used as an index.
    const std::pair<const char*, std::int32_t> goods[] = {
        {"set_tir_r_racing_s", 74}, {"tir_f_racing_s", 63}, {"brc_on", 3},   {"ayc_off", 30}, {"set_nat_stage3", 43},
        {"tir_r_control", 76},      {"tir_f_dirt", -1},     {"set_", -1},    {"", -1},        {"set_set_brc_on", -1},
    };
    for (const auto& [name, id] : goods) EXPECT_EQ(torv::game::setting_goods(name), id) << name;
    // Ownership is kept under the front numbers for both axles, so the rear racing tyre asks for
    // 63, not 74, and tir_r_normal for 56, not 67.
    const std::pair<const char*, std::int32_t> owned[] = {
        {"set_tir_r_racing_s", 63}, {"tir_r_normal", 56}, {"tir_f_sports", 57}, {"vcd_on", 86}, {"x", -1},
    };
    for (const auto& [name, id] : owned) EXPECT_EQ(torv::game::setting_owned_goods(name), id) << name;
}

TEST(SettingTexts, AttachedPartsCompareTheirGrade) {
    // Byte 16 of the record is the fitted grade. Grade 1 in the kAsm slot answers both the sms and
    // the asm name, and the tyre slots are read separately: the rear has sports tyres while the
    // front is still normal. The "attach_" prefix is required.
    const Built built = car_with({{kAsm, {{16, 1}}}, {kRear, {{16, 1}}}, {kFront, {{16, 0}}}});
    const std::pair<const char*, bool> cases[] = {
        {"attach_sms_on", true},      {"attach_asm_on", true},   {"attach_sms_off", false},
        {"attach_tir_r_sports", true}, {"attach_tir_f_sports", false}, {"attach_tir_f_normal", true},
        {"sms_on", false},            {"attach_", false},        {"attach_nothing", false}, {"", false},
    };
    for (const auto& [name, attached] : cases)
        EXPECT_EQ(torv::game::setting_attached(*built.mode, built.car, name), attached) << name;
}

TEST(SettingTexts, PageItemsAndLocks) {
    // Counts of 1 and 1 shut the brake balance group. The page item and the lock report this in
    // opposite senses, item disabled and lock set. Items and pages without a group are enabled,
    // and unknown lock names are not locked.
    const Built built = car_with({{kBrakeController, {{17, 1}, {21, 1}}}});
    EXPECT_FALSE(torv::game::setting_page_item_enabled(*built.mode, built.car, "set/adjast_brk", 0));
    EXPECT_TRUE(torv::game::setting_page_item_enabled(*built.mode, built.car, "set/adjast_brk", 1));
    EXPECT_TRUE(torv::game::setting_page_item_enabled(*built.mode, built.car, "set/adjast_brk", -1));
    EXPECT_TRUE(torv::game::setting_page_item_enabled(*built.mode, built.car, "set/other", 0));
    EXPECT_TRUE(torv::game::setting_locked(*built.mode, built.car, "disable_brake_balance"));
    EXPECT_FALSE(torv::game::setting_locked(*built.mode, built.car, "disable_nothing"));

    GarageCar no_drive = built.car;
    // Without the drive part both ends of the VCD range read as 0, a single value, so the group is
    // shut.
    no_drive.parts[kDrive] = 0;
    EXPECT_TRUE(torv::game::setting_locked(*built.mode, no_drive, "disable_vcd"));
    EXPECT_FALSE(torv::game::setting_page_item_enabled(*built.mode, no_drive, "set/adjast_oth", 4));

    // The suspension page's items follow the suspension kind: dampers, then bound and rebound twice.
    const Built bound = car_with({{kSuspension, {{16, 3}}}});
    EXPECT_FALSE(torv::game::setting_page_item_enabled(*bound.mode, bound.car, "set/adjast_sus", 2));
    EXPECT_TRUE(torv::game::setting_page_item_enabled(*bound.mode, bound.car, "set/adjast_sus", 3));
    EXPECT_TRUE(torv::game::setting_page_item_enabled(*bound.mode, bound.car, "set/adjast_sus", 4));
}

} // namespace
