/*
 * Turns a career state into the save body and back, pinning byte offsets, limits, defaults and
 * refusals on the way. Tests patch words into a zero body and import it, or export a state and
 * look at the opened body. Cars of 516 bytes and wheels of 68 bytes lie between the fixed fields
 * and a tail, so tail offsets move with both counts: 304 with neither, 372 with one wheel entry.
 * Body offsets are 64 less than file offsets. Some tests change the region, edition or courses in
 * data_, which must happen before the export or import that depends on them.
 */
#include "engine/third_game_saves/ps2_game_data.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"
#include "engine/base/vxdt_table.h"
#include "engine/third_game_career/vx_data.h"
#include "engine/third_game_career/vx_mode.h"
#include "engine/third_game_saves/ps2_car_codecs.h"
#include "engine/third_game_saves/ps2_payload.h"
#include "tests/support/temp_dir.h"
#include "tests/support/third_console_saves.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace torv::game;
using ps2save::close_payload;
using ps2save::kNoTime;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kTail = 304; // T for N = 0, M = 0

std::uint32_t u32_at(const Bytes& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

std::string error_of(const auto& call) {
    try {
        call();
    } catch (const torv::FormatError& e) {
        return e.what();
    }
    return "";
}

// The header and checksum are right, so a refusal comes from the body or its counts, not from the
// wrapping.
Bytes file_of(const Bytes& body) { return close_payload(body, 7, 1); }

class Ps2GameData : public ::testing::Test {
protected:
    std::shared_ptr<VxData> data_ = kelv::test::console_save_data();
    Bytes zero_body_ = Bytes(kGameDataFixedBytes, 0);
    GameState import(const Bytes& body) { return import_ps2_save(file_of(body), *data_); }
    Bytes body_of(const GameState& s) { return ps2save::open_payload(export_ps2_save(s, *data_), 7, "GAMEDATA"); }
};

TEST_F(Ps2GameData, ZeroBodyImportsAnEmptyCareer) {
    const GameState s = import(zero_body_);
    EXPECT_TRUE(s.garage.empty());
    EXPECT_TRUE(s.wheels.empty());
    // Ride word 0 would be the first car; with none in the garage it becomes -1. A licence time of
    // 0 likewise reads as -1.0, no time.
    EXPECT_EQ(s.ride, -1);
    for (const auto& licence : s.licenses)
        for (const LicenseResult& r : licence) EXPECT_EQ(r, (LicenseResult{0, -1.0}));
    EXPECT_EQ(s.ps2_options, Bytes(kOptionsBytes, 0));
    EXPECT_EQ(s.day, 0u);
    EXPECT_TRUE(s.rankings.empty());
    EXPECT_TRUE(s.prizes.empty());
    for (std::int32_t v : s.arcade_best) EXPECT_EQ(v, 0);
}

TEST_F(Ps2GameData, CountsAndSizes) {
    // The body really has room for 201 cars, so the count limit is what trips, not the size.
    Bytes body(kGameDataFixedBytes + 516 * 201, 0);
    torv::put_le32_at(body, 48, 201);
    EXPECT_EQ(error_of([&] { import(body); }), "GAMEDATA: bad counts");
    Bytes wheels = zero_body_;
    torv::put_le32_at(wheels, 52, 0xFFFFFFFFu);
    EXPECT_EQ(error_of([&] { import(wheels); }), "GAMEDATA: bad counts");
    Bytes huge = zero_body_;
    // Both counts at their largest: a size worked out in 32 bits would wrap, so the counts
    // themselves have to be refused.
    torv::put_le32_at(huge, 48, 0xFFFFFFFFu);
    torv::put_le32_at(huge, 52, 0xFFFFFFFFu);
    EXPECT_EQ(error_of([&] { import(huge); }), "GAMEDATA: bad counts");
    EXPECT_EQ(error_of([&] { import(Bytes(kGameDataFixedBytes - 1, 0)); }), "GAMEDATA: payload too small");
    Bytes one_car(kGameDataFixedBytes + 515, 0);
    torv::put_le32_at(one_car, 48, 1);
    EXPECT_EQ(error_of([&] { import(one_car); }), "GAMEDATA: payload too small");
    // So short a body runs out on a field read before the size check can answer.
    EXPECT_EQ(error_of([&] { import(Bytes(100, 0)); }), "read past end of buffer");
    Bytes v8 = file_of(zero_body_);
    v8[10] = 8;
    EXPECT_EQ(error_of([&] { import_ps2_save(v8, *data_); }), "GAMEDATA: unsupported version 8");
}

TEST_F(Ps2GameData, TheShortEditionTakesItsOwnGameData) {
    const Bytes full = export_ps2_save(GameState(), *data_);
    data_->edition = 1;
    EXPECT_EQ(error_of([&] { import_ps2_save(full, *data_); }), "GAMEDATA: unsupported version 7");
    const Bytes shorter = export_ps2_save(GameState(), *data_);
    // The upper half of the word at 8 is the version, 100 in this edition; the lower half is the
    // kind.
    EXPECT_EQ(u32_at(shorter, 8) >> 16, 100u);
    EXPECT_EQ(import_ps2_save(shorter, *data_).day, 1u);
}

TEST_F(Ps2GameData, ReadingClampsAndDrops) {
    Bytes body(kGameDataFixedBytes + 3 * 516, 0);
    torv::put_le32_at(body, 48, 3);
    for (std::size_t i = 0; i < 3; ++i) torv::put_le64_at(body, 304 + 516 * i, torv::db::id_hash("rally"));
    // Ride 3 is one past the last of three cars and reads as -1; index 1, tried further down, is
    // kept.
    torv::put_le32_at(body, 40, 3);
    torv::put_le32_at(body, 192, 0x00012345u);
    // Held to the range 0 to 6: 9 becomes 6, and the later -3 becomes 0.
    torv::put_le32_at(body, 60, 9);
    const std::size_t t = 304 + 3 * 516;
    // Result 5 reads as -1 and the no-time mark as -1.0; the next entry, 340 bytes on, keeps its 2
    // and turns 61234 ms into 61.234 s.
    torv::put_le32_at(body, t, 5);
    torv::put_le32_at(body, t + 100, kNoTime);
    torv::put_le32_at(body, t + 340, 2);
    torv::put_le32_at(body, t + 340 + 100, 61234);
    // These words get 8 or more, values that are dropped on reading, so only word 1 with its 3
    // survives, as RC001.
    for (std::size_t i = 0; i < 382; ++i) torv::put_le32_at(body, t + 16320 + 4 * i, 8 + static_cast<std::uint32_t>(i));
    torv::put_le32_at(body, t + 16320 + 4 * 0, 8);
    torv::put_le32_at(body, t + 16320 + 4 * 1, 3);
    torv::put_le32_at(body, t + 16320 + 4 * 100, 4); // past the 100 result codes
    // Values are capped at 8: 9 comes back as 8, while the 7 in the next 20-byte entry stays.
    torv::put_le32_at(body, t + 18024 + 16, 9);
    torv::put_le32_at(body, t + 18024 + 20 + 16, 7);
    // Time attack 0: one entry, the second time 0. Time attack 1: first time unfilled.
    torv::put_le32_at(body, t + 20904, 65250);
    std::memcpy(body.data() + t + 20904 + 48, "Ann", 3);
    torv::put_le32_at(body, t + 20904 + 676, kNoTime);
    // The rank word sits 672 bytes into the 676-byte entry and is read even though its list is
    // unfilled; 12 is capped to 8.
    torv::put_le32_at(body, t + 20904 + 676 + 672, 12);
    GameState s = import(body);
    ASSERT_EQ(s.garage.size(), 3u);
    EXPECT_EQ(s.garage[2].label, "rally");
    EXPECT_EQ(s.ride, -1);
    EXPECT_EQ(s.trophy_flags, 0x2345u);
    EXPECT_EQ(s.arcade_value, 6);
    EXPECT_EQ(s.licenses[0][0], (LicenseResult{-1, -1.0}));
    EXPECT_EQ(s.licenses[0][1], (LicenseResult{2, 61.234}));
    EXPECT_EQ(s.race_results, (std::map<std::string, std::int32_t>{{"RC001", 3}}));
    EXPECT_EQ(s.arcade_best[0], 8);
    EXPECT_EQ(s.arcade_best[1], 7);
    ASSERT_EQ(s.rankings.count("at:AT010001"), 1u);
    ASSERT_EQ(s.rankings["at:AT010001"].size(), 1u);
    // The car word of this entry was left at 0, which reads as rally.
    EXPECT_EQ(s.rankings["at:AT010001"][0], kelv::test::console_rank(65250, "rally", "Ann", 0, ""));
    EXPECT_EQ(s.rankings.count("at:AT020001"), 0u);
    EXPECT_EQ(s.arcade_rank[1], 8);

    torv::put_le32_at(body, 60, static_cast<std::uint32_t>(-3));
    torv::put_le32_at(body, 40, 1);
    s = import(body);
    EXPECT_EQ(s.arcade_value, 0);
    EXPECT_EQ(s.ride, 1);
}

TEST_F(Ps2GameData, CourseRankingsStopAt44) {
    data_->arcade_courses["TIME_ATTACK"].clear();
    for (int i = 0; i < 50; ++i) data_->arcade_courses["TIME_ATTACK"].push_back({"c" + std::to_string(i), 0, 0});
    Bytes body = zero_body_;
    // Each block is 768 bytes and starts with its first time in ms: the last, j = 43, holds 1043
    // and reads as 1.043 s. Courses 44 to 49 have no block to read.
    for (std::size_t j = 0; j < 44; ++j) torv::put_le32_at(body, kTail + 27664 + 768 * j, 1000 + static_cast<std::uint32_t>(j));
    const GameState s = import(body);
    std::size_t courses = 0;
    for (const auto& [key, list] : s.rankings) courses += key.rfind("ct:", 0) == 0;
    EXPECT_EQ(courses, 44u);
    EXPECT_EQ(s.rankings.count("ct:c43"), 1u);
    EXPECT_EQ(s.rankings.at("ct:c43")[0].time, 1.043);
}

TEST_F(Ps2GameData, EmptyStateExport) {
    const GameState s;
    const Bytes file = export_ps2_save(s, *data_);
    // An empty state still writes one wheel entry, so the tail starts at 304 + 68 = 372 and the
    // body has 372 + 67844 + 2184 = 70400 bytes; the 64-byte header makes 70464.
    EXPECT_EQ(file.size(), 70464u);
    const Bytes body = body_of(s);
    ASSERT_EQ(body.size(), 70400u);
    EXPECT_EQ(u32_at(body, 48), 0u);
    EXPECT_EQ(u32_at(body, 52), 1u);
    EXPECT_EQ(u32_at(body, 40), 0xFFFFFFFFu);
    EXPECT_EQ(u32_at(body, 304), 1u);
    const Bytes options(body.begin() + 372 + 67844, body.end());
    EXPECT_EQ(options, ps2save::default_options(*data_));
    // The eight all-ones words.
    for (std::size_t k = 0; k < 8; ++k) EXPECT_EQ(u32_at(body, 372 + 64108 + 468 * k + 4), 0xFFFFFFFFu);
}

TEST_F(Ps2GameData, StoredCarsAndTheRide) {
    VxMode mode(data_);
    GameState s;
    s.garage = {*mode.make_car("road"), *mode.make_car("rally"), *mode.make_car("turbo")};
    s.garage.push_back(s.garage[1]);
    // A car with an unknown label is left out, as road is, so rally and turbo remain as stored
    // cars 0 and 1.
    s.garage[3].label = "no such car";
    s.ride = 0; // road is a mod car
    Bytes body = body_of(s);
    EXPECT_EQ(u32_at(body, 48), 2u);
    EXPECT_EQ(u32_at(body, 40), 0xFFFFFFFFu);
    EXPECT_EQ(u32_at(body, 44), 0xFFFFFFFFu);
    // Garage index 2 is turbo, stored as car 1: the ride has to be renumbered past the cars left
    // out.
    s.ride = 2;
    body = body_of(s);
    EXPECT_EQ(u32_at(body, 40), 1u);
    EXPECT_EQ(u32_at(body, 44), 1u);
}

TEST_F(Ps2GameData, CapacitiesCutTheGarageAndWheels) {
    GameState s = kelv::test::console_vx_state(data_, 205);
    for (int i = 0; i < 250; ++i) s.wheels.push_back("w" + std::to_string(i));
    s.ride = 202;
    const Bytes body = body_of(s);
    EXPECT_EQ(u32_at(body, 48), 200u);
    EXPECT_EQ(u32_at(body, 52), 200u);
    const GameState back = import_ps2_save(export_ps2_save(s, *data_), *data_);
    ASSERT_EQ(back.garage.size(), 200u);
    EXPECT_EQ(back.garage.back().serial, s.garage[199].serial);
    // 200 entries are written, but one of them is the entry an empty state has too, which is not a
    // wheel of the state, so 199 come back.
    EXPECT_EQ(back.wheels.size(), 199u);
    // Car 202 fell to the cut, so the ride is lost; 199 is the last index that holds.
    EXPECT_EQ(back.ride, -1);
    s.ride = 199;
    EXPECT_EQ(import_ps2_save(export_ps2_save(s, *data_), *data_).ride, 199);
}

TEST_F(Ps2GameData, KindsByRegion) {
    const struct {
        std::uint32_t region;
        std::uint16_t kind;
        std::uint32_t language_word;
    } cases[] = {{0, 0, 0}, {1, 1, 1}, {2, 2, 1}, {7, 1, 1}};
    for (const auto& c : cases) {
        data_->region = c.region;
        const Bytes file = export_ps2_save(GameState(), *data_);
        EXPECT_EQ(file[8] | file[9] << 8, c.kind) << c.region;
        EXPECT_EQ(u32_at(body_of(GameState()), 200), c.language_word) << c.region;
    }
}

TEST_F(Ps2GameData, TimeAttackSeedsAndNames) {
    GameState s;
    // An entry without a car name gets the word 0x3264FD64 at 240, and rally gets 0. The name byte
    // 0x85 must pass through unchanged.
    s.rankings["at:AT010001"] = {kelv::test::console_rank(60000, "", std::string(1, '\x85'), 0, ""),
                                 kelv::test::console_rank(61000, "rally", std::string(1, '\x85'), 0, "")};
    // A list that is present but empty is written as twelve no-time marks; only a missing key gets
    // the seeded list.
    s.rankings["at:AT020001"] = {};
    const Bytes body = body_of(s);
    const std::size_t at = 372 + 20904;
    EXPECT_EQ(u32_at(body, at + 240), 0x3264FD64u);
    EXPECT_EQ(body[at + 48], 0x85);
    EXPECT_EQ(u32_at(body, at + 244), 0u);
    EXPECT_EQ(body[at + 64], 0x85);
    const std::size_t empty = at + 676;
    for (std::size_t j = 0; j < 12; ++j) EXPECT_EQ(u32_at(body, empty + 4 * j), kNoTime);
    // A course without an entry gets its seeded list.
    const auto seeded = VxMode::time_trial_seed_ranking(data_->db, "AT030001");
    const std::size_t third = at + 2 * 676;
    for (std::size_t j = 0; j < 12; ++j) {
        // Adding 0.5 rounds to the nearest millisecond: a product of 1042.9999 gives 1043, where
        // the bare cast would give 1042.
        const std::uint32_t expect = j < seeded.size() ? static_cast<std::uint32_t>(seeded[j].time * 1000 + 0.5) : kNoTime;
        EXPECT_EQ(u32_at(body, third + 4 * j), expect) << j;
    }
}

TEST_F(Ps2GameData, OptionsAndReplayPad) {
    GameState s;
    // One byte short of 2184, so the state's block is ignored and the defaults are written. At
    // exactly 2184 it goes out byte for byte.
    s.ps2_options = Bytes(2183, 7);
    Bytes body = body_of(s);
    EXPECT_EQ(Bytes(body.begin() + 372 + 67844, body.end()), ps2save::default_options(*data_));
    s.ps2_options = Bytes(2184, 7);
    body = body_of(s);
    EXPECT_EQ(Bytes(body.begin() + 372 + 67844, body.end()), s.ps2_options);

    Bytes options;
    const Ps2ReplayPad none = ps2_replay_pad(options);
    EXPECT_EQ(none.first, 0.1f);
    EXPECT_EQ(none.second, 0.0f);
    // Setting a value grows an empty block to 2184 bytes, while a longer block keeps its length.
    set_ps2_replay_pad(options, {2.5f, -1.0f});
    ASSERT_EQ(options.size(), 2184u);
    EXPECT_EQ(ps2_replay_pad(options).first, 2.5f);
    EXPECT_EQ(ps2_replay_pad(options).second, -1.0f);
    Bytes longer(3000, 0);
    set_ps2_replay_pad(longer, {1.0f, 1.0f});
    EXPECT_EQ(longer.size(), 3000u);
    const Bytes defaults = ps2save::default_options(*data_);
    EXPECT_EQ(ps2_replay_pad(defaults).first, 0.1f);
}

TEST_F(Ps2GameData, DefaultOptionsAreFixed) {
    const Bytes block = ps2save::default_options(*data_);
    ASSERT_EQ(block.size(), kOptionsBytes);
    // Two calls must agree byte for byte, and the checksum at the end pins the whole block, so a
    // change to the defaults or to the songs in the test data shows up there.
    EXPECT_EQ(block, ps2save::default_options(*data_));
    // The shuffle ran: three songs, each in one place of the play order.
    ASSERT_EQ(u32_at(block, 552), 3u);
    EXPECT_EQ(block[558], 1);
    std::set<int> orders;
    for (std::size_t i = 0; i < 3; ++i) orders.insert(block[568 + 16 * i + 10]);
    EXPECT_EQ(orders, (std::set<int>{0, 1, 2}));
    EXPECT_EQ(u32_at(block, 1596), 12u);
    EXPECT_EQ(u32_at(block, 1596 + 4 * 78), 19u);
    EXPECT_EQ(u32_at(block, 2000 + 96), 1024u);
    EXPECT_EQ(ps2save::crc32(block), 285494705u);
}

TEST_F(Ps2GameData, ExportThenImportKeepsEveryCarriedField) {
    const GameState s = kelv::test::console_vx_state(data_, 200);
    ASSERT_EQ(s.garage.size(), 200u);
    const GameState back = import_ps2_save(export_ps2_save(s, *data_), *data_);
    ASSERT_EQ(back.garage.size(), 200u);
    // Stops at the first car that differs and names its index, which the comparison of whole
    // states does not.
    for (std::size_t i = 0; i < 200; ++i) ASSERT_EQ(back.garage[i], s.garage[i]) << i;
    EXPECT_EQ(back, s);
}

TEST_F(Ps2GameData, Thumbnail) {
    GameState s = kelv::test::console_vx_state(data_, 7);
    s.comment = "12345678901234567890";
    s.licenses[2][0].result = 0;
    const Bytes t = ps2_thumbnail(s, data_);
    ASSERT_EQ(t.size(), 96u);
    std::int64_t credits = 0;
    std::memcpy(&credits, t.data() + 8, 8);
    EXPECT_EQ(credits, s.credits);
    EXPECT_EQ(u32_at(t, 16), 7u);
    VxMode mode(data_);
    // The mode works on the same changed state, so its licence and percentage serve as the
    // expected values.
    mode.state = s;
    EXPECT_EQ(static_cast<std::int32_t>(u32_at(t, 20)), mode.highest_license());
    EXPECT_EQ(u32_at(t, 24), s.day);
    float percent = 0;
    std::memcpy(&percent, t.data() + 28, 4);
    EXPECT_EQ(percent, mode.completion_percent());
    // The field is 16 bytes: 15 of the comment's 20 characters and a closing zero.
    EXPECT_EQ(std::string(t.begin() + 40, t.begin() + 56), std::string("123456789012345") + '\0');
}

// Guards against an error that writer and reader share, which a round trip cannot show: a script
// outside the engine reads the exported file and writes another one to import. Credits of
// -5000000000 do not fit in 32 bits, so they also prove the 64-bit field.
TEST_F(Ps2GameData, OutsideCheckWithPython) {
    ASSERT_TRUE(kelv::test::require_program("python3"));
    kelv::test::TempDir dir;
    const GameState s = kelv::test::console_vx_state(data_, 3);
    const Bytes file = export_ps2_save(s, *data_);
    kelv::test::write_file(dir / "ours.bin", std::string(file.begin(), file.end()));
    const std::string script = KELV_CONSOLE_SAVE_DIR "/console_save_check.py";
    const auto out = kelv::test::command_output("python3 '" + script + "' '" + (dir / "ours.bin").string() + "' '" +
                                                (dir / "theirs.bin").string() + "'");
    ASSERT_EQ(out.status, 0) << out.out;
    EXPECT_EQ(out.out, "crc ok\nday 412 races 321 wins 77 credits -5000000000 cars 3 wheels 5 ride 1\n");
    const GameState theirs = import_ps2_save(kelv::test::read_bytes(dir / "theirs.bin"), *data_);
    EXPECT_EQ(theirs.day, 77u);
    EXPECT_EQ(theirs.credits, 123456);
    EXPECT_EQ(theirs.player, "PY");
    EXPECT_EQ(theirs.wheels, std::vector<std::string>{"py wheel"});
    EXPECT_EQ(theirs.licenses[0][1], (LicenseResult{2, 61.234}));
    ASSERT_EQ(theirs.garage.size(), 1u);
    EXPECT_EQ(theirs.garage[0].label, "rally");
    EXPECT_EQ(theirs.garage[0].serial, 99u);
    EXPECT_EQ(theirs.ride, 0);
}

} // namespace
