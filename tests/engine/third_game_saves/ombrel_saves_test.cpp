/*
 * Exports game states to the PS2 save format, checks words at fixed payload offsets, then imports
 * the file and compares what comes back. Each fixture test gets its own data object, so it can
 * change the release, language or car classes before exporting. A file is a 64-byte header plus a
 * payload whose sections sit behind a garage of variable length, so most offsets are counted from
 * the garage's end. Rejection, clamping and dropped entries are tested beside the round trips, and
 * the last test trades files with a Python script. Smaller tests cover the per-release rules,
 * title conversion and the thumbnail block.
 */
#include "engine/third_game_saves/ombrel_saves.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"
#include "engine/base/region.h"
#include "engine/third_game_career/ombrel_cars.h"
#include "engine/third_game_career/vx_mode.h"
#include "engine/third_game_saves/ps2_game_data.h"
#include "engine/third_game_saves/ps2_payload.h"
#include "tests/support/ombrel_career.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using torv::game::GameState;
using torv::game::GarageCar;
using torv::game::RankEntry;
using torv::game::VxData;
using Bytes = std::vector<std::uint8_t>;
namespace ps2save = torv::game::ps2save;

constexpr std::size_t kG0 = 304; // the garage's end with no records

// Copies the bytes because a payload offset need not be aligned for a 32-bit read. The word is
// taken in host order, so the expected values assume a little-endian host. There is no bounds
// check: at + 4 must lie inside b.
std::uint32_t u32(const Bytes& b, std::size_t at) {
    std::uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
std::uint16_t u16(const Bytes& b, std::size_t at) {
    std::uint16_t v = 0;
    std::memcpy(&v, b.data() + at, 2);
    return v;
}

// Takes off the 64-byte header and the padding, so byte p of the body is byte 64 + p of the file.
// The version must be 100, and the name is the prefix of the error messages.
Bytes body_of(const Bytes& file) { return ps2save::open_payload(file, 100, "GAMEDATA"); }

// The entry count of the fixture: four arcade records whose cars the database has.
struct OmbrelSaves : ::testing::Test {
    std::shared_ptr<VxData> data = kelv::test::ombrel_data();
    // Counted again from data on each call, so a test that changes the arcade cars also moves g().
    std::size_t entries() const { return torv::game::ombrel_garage_entries(torv::game::view_of(*data)).size(); }
    // The garage's end, the base of the later sections. With four entries it is 304 + 4 * 516 =
    // 2368. From there come licences in blocks of 340 bytes, places at +3400, present flags at
    // +40072 and options at +40148. The options take 2184 bytes and end the payload: 304 + 40148 +
    // 2184 = 42636, the size without any records.
    std::size_t g() const { return kG0 + 516 * entries(); }
};

// Compares the whole message, so a file refused for another reason fails too. Other exception
// types are not caught here and fail the test through the framework.
void expect_format_error(const Bytes& file, const VxData& data, const std::string& message) {
    try {
        torv::game::import_ombrel_ps2_save(file, data);
        ADD_FAILURE() << "no error, expected " << message;
    } catch (const torv::FormatError& e) {
        EXPECT_EQ(std::string(e.what()), message);
    }
}

TEST_F(OmbrelSaves, SizesFollowTheGarageEntries) {
    ASSERT_EQ(entries(), 4u);
    for (std::size_t drop = 0; drop < 3; ++drop) {
        SCOPED_TRACE(drop);
        // A new copy for each pass keeps the fixture's own data whole. The erasures add up: the
        // second pass lacks CLASS_A, the third lacks CLASS_A and CLASS_C.
        auto copy = kelv::test::ombrel_data();
        if (drop >= 1) copy->arcade_cars.erase("CLASS_A");
        if (drop >= 2) copy->arcade_cars.erase("CLASS_C");
        // CLASS_A accounts for one of the four entries and CLASS_C for the other three, so the
        // last pass tests a garage with no records.
        const std::size_t n = drop == 0 ? 4 : drop == 1 ? 3 : 0;
        const Bytes file = torv::game::export_ombrel_ps2_save(GameState(), *copy);
        const std::size_t payload = 42636 + 516 * n;
        EXPECT_EQ(u32(file, 4), payload);
        // Header plus payload, rounded up to a multiple of 64. With four entries the payload is
        // 44700 bytes, 44764 with the header, and the file has 44800.
        EXPECT_EQ(file.size(), (payload + 127) / 64 * 64);
        const Bytes body = body_of(file);
        // The entry count is stored twice, at 36 and at 48, and the two must agree.
        EXPECT_EQ(u32(body, 36), n);
        EXPECT_EQ(u32(body, 48), n);
        EXPECT_EQ(u32(body, 40), 0xFFFFFFFFu);
        EXPECT_EQ(u32(body, 52), 1u);
    }
}

TEST_F(OmbrelSaves, BadCountsAndShortPayloadsAreRefused) {
    // The payload is long enough for 201 records, so only the count itself can be the reason for
    // the refusal.
    Bytes body(42636 + 516 * 201, 0);
    torv::put_le32_at(body, 48, 201);
    expect_format_error(ps2save::close_payload(body, 100, 0), *data, "GAMEDATA: bad counts");
    // One byte less than the 304 bytes that come before the garage, so the count cannot be relied
    // on yet.
    expect_format_error(ps2save::close_payload(Bytes(303, 0), 100, 0), *data, "GAMEDATA: payload too small");
    // One byte short of what two records need, which shows that the required size is worked out
    // from the count.
    Bytes two(42636 + 516 * 2 - 1, 0);
    torv::put_le32_at(two, 48, 2);
    expect_format_error(ps2save::close_payload(two, 100, 0), *data, "GAMEDATA: payload too small");
    const Bytes good = torv::game::export_ombrel_ps2_save(GameState(), *data);
    // 63 bytes cannot hold the 64-byte header. The cut to 64 + 1000 bytes below keeps the header
    // whole, and then the stored payload size exposes the missing bytes.
    expect_format_error(Bytes(good.begin(), good.begin() + 63), *data, "GAMEDATA: too short");
    Bytes other = good;
    other[10] = 99;
    expect_format_error(other, *data, "GAMEDATA: unsupported version 99");
    expect_format_error(Bytes(good.begin(), good.begin() + 64 + 1000), *data, "GAMEDATA: truncated");
    Bytes flipped = good;
    // Flips one bit inside the payload and leaves the header alone, so size and version still pass
    // and only the checksum can object.
    flipped[64 + 5000] ^= 0x10;
    expect_format_error(flipped, *data, "GAMEDATA: CRC mismatch");
}

TEST_F(OmbrelSaves, HeaderFieldsRoundTripWithTheHalvedDistance) {
    GameState s;
    s.day = 33;
    s.races = 12;
    s.wins = 4;
    // Does not fit in 32 bits, so a narrower field would lose the upper part on the way back.
    s.credits = 123456789012;
    s.prize_money = 777;
    s.distance = 1234.7;
    s.rng = 0xCAFEF00Du;
    s.player = "A very long player name";
    const Bytes body = body_of(torv::game::export_ombrel_ps2_save(s, *data));
    // The file holds half the distance as a whole number: 1234.7 / 2 = 617.35 becomes 617, and
    // import doubles it to 1234. A round trip can therefore lose the fraction and the odd unit.
    EXPECT_EQ(u32(body, 32), 617u);
    // The name field has 16 bytes and the last is kept for the terminator, so 15 characters
    // survive.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(body.data() + 112), 16), std::string("A very long pla") + '\0');
    EXPECT_EQ(u32(body, 200), 0u); // "gameconf/ombrel.gcf"
    const GameState back = torv::game::import_ombrel_ps2_save(torv::game::export_ombrel_ps2_save(s, *data), *data);
    EXPECT_EQ(back.distance, 1234.0);
    EXPECT_EQ(back.day, 33u);
    EXPECT_EQ(back.races, 12u);
    EXPECT_EQ(back.wins, 4u);
    EXPECT_EQ(back.credits, 123456789012);
    EXPECT_EQ(back.prize_money, 777);
    EXPECT_EQ(back.rng, 0xCAFEF00Du);
    EXPECT_EQ(back.player, "A very long pla");
}

TEST_F(OmbrelSaves, LanguageNumbersOfTheReleases) {
    struct Case {
        const char* gcf;
        torv::text::Language language;
        std::uint32_t number;
    };
    using L = torv::text::Language;
    // The number depends on the release as well as the language: German is 4 in the European
    // release but 0 in the default one.
    for (const Case& c : {Case{"gameconf/ombrel_kr.gcf", L::ChineseTraditional, 8}, Case{"gameconf/ombrel_kr.gcf", L::Korean, 7},
                          Case{"gameconf/ombrel_kr.gcf", L::EnglishUs, 1}, Case{"gameconf/ombrel_eu.gcf", L::German, 4},
                          Case{"gameconf/ombrel.gcf", L::German, 0}}) {
        SCOPED_TRACE(c.gcf);
        data->gcf_path = c.gcf;
        data->language = c.language;
        EXPECT_EQ(u32(body_of(torv::game::export_ombrel_ps2_save(GameState(), *data)), 200), c.number);
    }
}

TEST_F(OmbrelSaves, LicencesKeepTheirMedalsAndRankingRows) {
    GameState s;
    auto progress = torv::game::ombrel_of(s);
    progress.record_license(0, 1, 12.3456);
    // Each row has its own time, name and number, so a shifted or swapped row shows up. Row 1 has
    // an empty code to check that an empty text comes back empty.
    progress.record_license(2, 0, 30.0);
    // Licence 2's ranking wins over its best time; seven rows keep six.
    for (int k = 0; k < 7; ++k) s.rankings["lic:LC02"].push_back({40.0 + k, "", 0, "R" + std::to_string(k), 9u + k, k == 1 ? "" : "CODE"});
    const Bytes body = body_of(torv::game::export_ombrel_ps2_save(s, *data));
    const std::size_t l0 = g();
    EXPECT_EQ(u32(body, l0), 1u);
    // Times are stored in milliseconds and rounded, not cut: 12.3456 s is 12345.6 ms and becomes
    // 12346. Import therefore returns 12.346.
    EXPECT_EQ(u32(body, l0 + 100), 12346u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(body.data() + l0 + 148), 31), std::string(30, '-') + '\0');
    // Licence 0 has no ranking list, so its best time fills the first row alone. The second row
    // holds 359999999, the value of an empty row, which is 99:59:59.999 in milliseconds.
    EXPECT_EQ(u32(body, l0 + 104), 359999999u);
    // The first word of the next block, licence 1. All bits set means no result, and import then
    // creates no entry for it.
    EXPECT_EQ(u32(body, l0 + 340), 0xFFFFFFFFu);
    const std::size_t l2 = g() + 2 * 340;
    // Row 5 is the last of the six: 40.0 + 5 seconds gives 45000, and its number 9 + 5 gives 14.
    // Row 6 has no slot and is dropped.
    EXPECT_EQ(u32(body, l2 + 100 + 4 * 5), 45000u);
    EXPECT_EQ(u32(body, l2 + 124 + 4 * 5), 14u);

    const GameState back = torv::game::import_ombrel_ps2_save(torv::game::export_ombrel_ps2_save(s, *data), *data);
    ASSERT_EQ(back.ombrel_licenses.count(0), 1u);
    EXPECT_EQ(back.ombrel_licenses.at(0).result, 1);
    EXPECT_EQ(back.ombrel_licenses.at(0).time, 12.346);
    EXPECT_EQ(back.ombrel_licenses.at(2).time, 40.0); // the first row
    EXPECT_EQ(back.ombrel_licenses.count(1), 0u);
    ASSERT_EQ(back.rankings.at("lic:LC02").size(), 6u);
    EXPECT_EQ(back.rankings.at("lic:LC02")[1], (RankEntry{41.0, "", 0, "R1", 10u, ""}));
    EXPECT_EQ(back.rankings.at("lic:LC00").size(), 1u);

    // A medal whose first row is empty has no best time.
    Bytes edited = body;
    torv::put_le32_at(edited, l0 + 100, 359999999u);
    // The payload has to be closed again after the edit, since the old checksum would no longer
    // match.
    const GameState none = torv::game::import_ombrel_ps2_save(ps2save::close_payload(edited, 100, 0), *data);
    EXPECT_EQ(none.ombrel_licenses.at(0).time, -1.0);
    EXPECT_EQ(none.ombrel_licenses.at(0).result, 1);
}

TEST_F(OmbrelSaves, PlacesGoToLevelTimesCoursesPlusCourse) {
    GameState s;
    auto progress = torv::game::ombrel_of(s);
    progress.record_place(2, 9, 3);
    progress.record_place(0, 4, 0);
    // With ten courses per level this would land on 1 * 10 + 12 = 22, the slot of level 2, course
    // 2. It has to be dropped before the index is formed, or it would come back as another
    // course's place.
    progress.record_place(1, 12, 0); // no such course
    const Bytes body = body_of(torv::game::export_ombrel_ps2_save(s, *data));
    // Slots are 20 bytes long, with a time in the first word and the place at 16. Level 2, course
    // 9 is slot 2 * 10 + 9 = 29.
    const auto place = [&](std::size_t j) { return u32(body, g() + 3400 + 20 * j + 16); };
    EXPECT_EQ(place(29), 3u);
    EXPECT_EQ(place(4), 0u);
    // 8 stands for no place. 0 is a real place, so it cannot mark an empty slot.
    EXPECT_EQ(place(22), 8u);
    EXPECT_EQ(u32(body, g() + 3400 + 20 * 29), 359999999u);
    const GameState back = torv::game::import_ombrel_ps2_save(torv::game::export_ombrel_ps2_save(s, *data), *data);
    EXPECT_EQ(back.ombrel_places, (std::map<std::pair<std::int32_t, std::int32_t>, std::int32_t>{{{0, 4}, 0}, {{2, 9}, 3}}));

    // With 50 courses the slot numbers can run past the table. Slot 143 still has room, while slot
    // 149 is left out on export.
    auto wide = kelv::test::ombrel_data(50);
    GameState w;
    auto wp = torv::game::ombrel_of(w);
    wp.record_place(2, 49, 1); // j = 149
    wp.record_place(2, 43, 1); // j = 143
    const Bytes wb = body_of(torv::game::export_ombrel_ps2_save(w, *wide));
    const GameState wback = torv::game::import_ombrel_ps2_save(torv::game::export_ombrel_ps2_save(w, *wide), *wide);
    EXPECT_EQ(wback.ombrel_places, (std::map<std::pair<std::int32_t, std::int32_t>, std::int32_t>{{{2, 43}, 1}}));
}

TEST_F(OmbrelSaves, PresentsWithFlagsRoundTrip) {
    GameState s;
    s.ombrel_presents = {"C00H0", "MOVIE1", "TRANSFER", "UNKNOWN"};
    const Bytes body = body_of(torv::game::export_ombrel_ps2_save(s, *data));
    const std::size_t flags = g() + 40072;
    EXPECT_EQ(body[flags + 1], 1);
    EXPECT_EQ(body[flags + 71], 1);
    EXPECT_EQ(body[flags + 73], 1);
    // Exactly three of the 76 flag bytes are set, so the name without a flag is dropped and does
    // not disturb another present's flag.
    EXPECT_EQ(std::count(body.begin() + static_cast<std::ptrdiff_t>(flags), body.begin() + static_cast<std::ptrdiff_t>(flags + 76), 1), 3);
    const GameState back = torv::game::import_ombrel_ps2_save(torv::game::export_ombrel_ps2_save(s, *data), *data);
    EXPECT_EQ(back.ombrel_presents, (std::set<std::string>{"C00H0", "MOVIE1", "TRANSFER"}));
}

TEST_F(OmbrelSaves, TimeTrialRankingsFollowTheCourseList) {
    GameState s;
    s.rankings["ot:ta2"] = {{61.5, "", 0, "Ann", 3u, "X1"}};
    // A key that is not in the course list has no slot in the file, so its rows are lost on
    // export.
    s.rankings["ot:nowhere"] = {{1.0, "", 0, "Bob", 0u, ""}};
    const GameState back = torv::game::import_ombrel_ps2_save(torv::game::export_ombrel_ps2_save(s, *data), *data);
    ASSERT_EQ(back.rankings.count("ot:ta2"), 1u);
    EXPECT_EQ(back.rankings.at("ot:ta2").front().time, 61.5);
    EXPECT_EQ(back.rankings.at("ot:ta2").front().text3, "X1");
    EXPECT_EQ(back.rankings.count("ot:nowhere"), 0u);
    // Licences and courses without rows must not leave empty lists behind after import.
    EXPECT_EQ(back.rankings.size(), 1u);
}

TEST_F(OmbrelSaves, NewCarsAreDroppedOnImportAndChangedOnesSurvive) {
    const GameState empty;
    // The garage is empty, yet each entry still gets a record: export fills in a new car where the
    // state has none.
    const Bytes body = body_of(torv::game::export_ombrel_ps2_save(empty, *data));
    ASSERT_EQ(u32(body, 48), 4u);
    // Each record is its entry's new car: id i, word 3 at 16, the arcade record's word at 440.
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(u32(body, kG0 + 516 * i + 512), i);
        EXPECT_EQ(u16(body, kG0 + 516 * i + 16), 3u);
        // The low byte comes first, so 0x0A and 0x0B read as 0x0B0A. Reading four bytes also shows
        // that the two after them are zero.
        EXPECT_EQ(u32(body, kG0 + 516 * i + 440), 0x0B0Au); // the fixture's record bytes 266, 267
    }
    GameState back = torv::game::import_ombrel_ps2_save(torv::game::export_ombrel_ps2_save(empty, *data), *data);
    // A record equal to its entry's new car says nothing about ownership, so import leaves it out
    // and uses up no serial.
    EXPECT_TRUE(back.garage.empty());
    EXPECT_EQ(back.next_serial, 0u);

    torv::game::VxMode mode(data);
    mode.state.next_serial = 40;
    GarageCar* car = torv::game::ombrel_garage_car(mode, "vxomd_rally", true);
    ASSERT_NE(car, nullptr);
    // One changed setting is enough to make the record differ from a new car, and so to keep it on
    // import.
    car->settings.camber.front += 1;
    back = torv::game::import_ombrel_ps2_save(torv::game::export_ombrel_ps2_save(mode.state, *data), *data);
    ASSERT_EQ(back.garage.size(), 1u);
    EXPECT_EQ(back.garage[0].text2, "_vxomd_rally");
    EXPECT_EQ(back.garage[0].label, "rally");
    EXPECT_EQ(back.garage[0].settings, car->settings);
    EXPECT_EQ(back.garage[0].serial, 0u); // the import's own next_serial
    EXPECT_EQ(back.next_serial, 1u);
}

TEST_F(OmbrelSaves, EuropeanOptionsFromDefaults) {
    data->gcf_path = "gameconf/ombrel_eu.gcf";
    const Bytes body = body_of(torv::game::export_ombrel_ps2_save(GameState(), *data));
    const Bytes defaults = ps2save::default_options(*data);
    const std::size_t o = g() + 40148;
    // Runs to the end of the body, so the size check below also proves that the options are the
    // last section.
    const Bytes options(body.begin() + static_cast<std::ptrdiff_t>(o), body.end());
    ASSERT_EQ(options.size(), 2184u);
    EXPECT_EQ(u32(options, 0x3C), 1u);
    EXPECT_EQ(u32(options, 0x5C), 0u);
    EXPECT_EQ(u32(options, 0x7C8), 1u);
    EXPECT_EQ(u32(options, 0x7D0 + 8), 0x29u);
    EXPECT_EQ(u32(options, 0x830 + 20), 0xDFu);
    EXPECT_EQ(u32(options, 0x830 + 24), u32(defaults, 0x830 + 24)); // the last group has six words
    EXPECT_EQ(u32(options, 0x114), 0x3DCCCCCCu);
    // The music list drawn from the seed 64128 (a float product; doubles would give 64132).
    Bytes music = defaults;
    ps2save::put_new_music_list(music, *data, 64128);
    EXPECT_TRUE(std::equal(music.begin() + 552, music.begin() + ps2save::kMusicListEnd, options.begin() + 552));
    // A list drawn from the neighbouring seed must differ, otherwise the match above would not
    // show which seed was used.
    Bytes other = defaults;
    ps2save::put_new_music_list(other, *data, 64132);
    EXPECT_FALSE(std::equal(other.begin() + 552, other.begin() + ps2save::kMusicListEnd, options.begin() + 552));

    // The default release keeps the defaults; a state's own block of 2184 bytes is copied.
    data->gcf_path = "gameconf/ombrel.gcf";
    const Bytes plain = body_of(torv::game::export_ombrel_ps2_save(GameState(), *data));
    EXPECT_TRUE(std::equal(defaults.begin(), defaults.end(), plain.begin() + static_cast<std::ptrdiff_t>(o)));
    GameState own;
    // Every byte has the same value, so the block comes back equal only if export changes nothing
    // in it.
    own.ps2_options.assign(2184, 0x5A);
    const GameState back = torv::game::import_ombrel_ps2_save(torv::game::export_ombrel_ps2_save(own, *data), *data);
    EXPECT_EQ(back.ps2_options, own.ps2_options);
}

TEST(OmbrelSaveFacts, SaveRulesOfTheReleases) {
    struct Case {
        const char* gcf;
        std::uint16_t word;
    };
    const auto folder_form = [](const std::string& f) {
        // The form is six capital letters, a hyphen, five digits and GAMEDATA, 20 characters in
        // all. The length is tested first because the index and substr(12) rely on it.
        if (f.size() != 20 || f[6] != '-' || f.substr(12) != "GAMEDATA") return false;
        for (std::size_t i = 0; i < 12; ++i)
            if (i != 6 && !(i < 6 ? f[i] >= 'A' && f[i] <= 'Z' : f[i] >= '0' && f[i] <= '9')) return false;
        return true;
    };
    const auto icon_form = [](const std::string& f) {
        // Prefix and suffix take 13 characters together, so a longer name has at least one
        // character between them.
        return f.size() > 13 && f.compare(0, 9, "ICON_VXO_") == 0 && f.compare(f.size() - 4, 4, ".ico") == 0;
    };
    // The last case is a name that belongs to no release and gets word 0, like the default one.
    for (const Case& c : {Case{"gameconf/ombrel.gcf", 0}, Case{"gameconf/ombrel_eu.gcf", 2}, Case{"gameconf/ombrel_tw.gcf", 5},
                          Case{"gameconf/ombrel_kr.gcf", 3}, Case{"elsewhere", 0}}) {
        SCOPED_TRACE(c.gcf);
        const auto rule = torv::game::ombrel_save_rule(c.gcf);
        EXPECT_EQ(rule.header_word, c.word);
        EXPECT_EQ(rule.folder.size(), 20u);
        EXPECT_TRUE(folder_form(rule.folder)) << rule.folder;
        EXPECT_TRUE(icon_form(rule.icon)) << rule.icon;
    }
    EXPECT_EQ(torv::game::ombrel_save_rule("gameconf/ombrel_eu.gcf").icon, torv::game::ombrel_save_rule("gameconf/ombrel_tw.gcf").icon);
    // The two releases share an icon but not a folder.
    EXPECT_NE(torv::game::ombrel_save_rule("gameconf/ombrel_eu.gcf").folder, torv::game::ombrel_save_rule("gameconf/ombrel_tw.gcf").folder);
    const auto data = kelv::test::ombrel_data();
    data->gcf_path = "gameconf/ombrel_kr.gcf";
    // The release's word also ends up in the file header, at byte 8.
    EXPECT_EQ(u16(torv::game::export_ombrel_ps2_save(GameState(), *data), 8), 3u);
}

TEST(OmbrelSaveFacts, TitlesConvertFromEucJp) {
    auto data = std::make_shared<VxData>();
    struct Case {
        std::string euc;
        Bytes sjis;
    };
    // Row 16, cell 1 (B0 A1) gives 88 9F. DF A1 is row 63, where the lead byte jumps from 9F to
    // E0, and A5 E0 is cell 64, whose trail byte skips 7F. A lead byte without its partner and
    // bytes outside the code are dropped. The literal is split before B because B is a hex digit
    // and would be read as part of the escape.
    for (const Case& c : {Case{"\xB0\xA1", {0x88, 0x9F}}, Case{"A\xB0", {'A'}}, Case{"\xA4\xA2", {0x82, 0xA0}},
                          Case{"\xDF\xA1", {0xE0, 0x40}}, Case{"\x80\x9F" "B\xFF", {'B'}}, Case{"\xA5\xE0", {0x83, 0x80}}}) {
        data->game_data_text = c.euc;
        EXPECT_EQ(torv::game::ombrel_save_title_sjis(*data), c.sjis);
    }
}

TEST(OmbrelSaveFacts, AttractStepsAndTransferRules) {
    torv::RegionData region;
    EXPECT_EQ(torv::game::ombrel_attract_steps(region).size(), 4u);
    region.gcf = "gameconf/ombrel_tw.gcf";
    EXPECT_EQ(torv::game::ombrel_attract_steps(region)[3], "stream/tvcm_VXOJP2.pss");
    region.gcf = "gameconf/ombrel_kr.gcf";
    EXPECT_EQ(torv::game::ombrel_attract_steps(region).size(), 5u);
    // The flag takes the Korean release from five steps back to four. It stays set for the
    // transfer checks below.
    region.gcfs_per_language = true;
    EXPECT_EQ(torv::game::ombrel_attract_steps(region).size(), 4u);
    EXPECT_EQ(torv::game::ombrel_transfer_rule(region), (std::pair<std::int64_t, std::int32_t>{1000000000, 0}));
    EXPECT_EQ(torv::game::ombrel_transfer_regions(region), (std::vector<std::int32_t>{0, 1, 2}));
    region.gcf = "gameconf/ombrel_eu.gcf";
    EXPECT_EQ(torv::game::ombrel_transfer_rule(region), (std::pair<std::int64_t, std::int32_t>{10000000, 2}));
    // The order of the regions counts here: the European release has the same three in reverse.
    EXPECT_EQ(torv::game::ombrel_transfer_regions(region), (std::vector<std::int32_t>{2, 1, 0}));
}

TEST_F(OmbrelSaves, ThumbnailCarriesOpenCarsCompletionAndComment) {
    GameState s;
    s.comment = "0123456789abcdefgh";
    auto progress = torv::game::ombrel_of(s);
    progress.record_license(1, 0, 50.0);
    progress.presents().insert("C01L0");
    const Bytes t = torv::game::ombrel_ps2_thumbnail(s, *data);
    ASSERT_EQ(t.size(), 96u);
    EXPECT_EQ(u32(t, 16), 2u);
    float percent = 0;
    std::memcpy(&percent, t.data() + 28, 4);
    EXPECT_EQ(percent, 5.0f);
    // The comment has a 16-byte field like the player's name: 15 characters and a terminator.
    EXPECT_EQ(std::string(t.begin() + 40, t.begin() + 56), std::string("0123456789abcde") + '\0');
}

TEST_F(OmbrelSaves, HostileStatesExportBoundedAndInRange) {
    torv::game::VxMode mode(data);
    GarageCar car = *torv::game::ombrel_new_car(mode, "vxo_road");
    car.cond_value = 1e30;
    // Far more cars than the four entries, all of one model. The garage in the file is sized by
    // the entries, so the body must not grow.
    for (int i = 0; i < 10000; ++i) mode.state.garage.push_back(car);
    mode.state.player = std::string(5000, 'p');
    // One byte short of a full options block. The file must still carry all 2184 bytes.
    mode.state.ps2_options.assign(2183, 1);
    // Not a number, negative and far too large: converting any of these straight to an unsigned
    // word is undefined in C++, so export has to bound them first.
    for (const double distance : {std::nan(""), -5.0, 1e300}) {
        mode.state.distance = distance;
        mode.state.rankings["lic:LC00"] = std::vector<RankEntry>(500, RankEntry{distance, std::string(300, 'n'), 0,
                                                                              std::string(300, 'h'), 0, std::string(300, 'c')});
        const Bytes file = torv::game::export_ombrel_ps2_save(mode.state, *data);
        const Bytes body = body_of(file);
        EXPECT_EQ(body.size(), 42636u + 516u * 4u);
        // NaN and negative values become 0 and huge ones the largest word. NaN needs its own test
        // because NaN < 0 is false.
        EXPECT_EQ(u32(body, 32), std::isnan(distance) || distance < 0 ? 0u : 0xFFFFFFFFu);
        // The first ranking time of licence 0 is bounded the same way as the distance.
        EXPECT_EQ(u32(body, g() + 100), std::isnan(distance) || distance < 0 ? 0u : 0xFFFFFFFFu);
        const GameState back = torv::game::import_ombrel_ps2_save(file, *data);
        EXPECT_EQ(back.ps2_options.size(), 2184u);
    }
}

TEST_F(OmbrelSaves, OutsideCheckWithPython) {
    if (kelv::test::run_command("python3 -c pass >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 missing";
    kelv::test::TempDir dir;
    GameState s;
    s.day = 9;
    s.races = 8;
    data->gcf_path = "gameconf/ombrel_eu.gcf";
    const Bytes file = torv::game::export_ombrel_ps2_save(s, *data);
    kelv::test::write_file(dir / "ours.bin", std::string(file.begin(), file.end()));
    const std::string script = KELV_CONSOLE_SAVE_DIR "/ombrel_save_check.py";
    // The script reads ours.bin, reports what it found and writes theirs.bin. The quotes keep
    // paths with spaces in one piece for the shell.
    const auto out = kelv::test::command_output("python3 '" + script + "' '" + (dir / "ours.bin").string() + "' '" +
                                                (dir / "theirs.bin").string() + "'");
    ASSERT_EQ(out.status, 0) << out.out;
    // Word 2 is the European header word, and the four cars are the records written for an empty
    // garage.
    EXPECT_EQ(out.out, "crc ok word 2 day 9 races 8 cars 4\n");
    const GameState theirs = torv::game::import_ombrel_ps2_save(kelv::test::read_bytes(dir / "theirs.bin"), *data);
    // These values differ from the exported ones (day 77, not 9), so import is checked against a
    // file that the exporter did not write.
    EXPECT_EQ(theirs.day, 77u);
    EXPECT_EQ(theirs.races, 5u);
    EXPECT_EQ(theirs.wins, 2u);
    EXPECT_EQ(theirs.credits, 123456);
    EXPECT_EQ(theirs.prize_money, 99);
    EXPECT_EQ(theirs.distance, 1000.0);
    EXPECT_EQ(theirs.player, "PY");
    EXPECT_EQ(theirs.ombrel_licenses.at(0), (torv::game::OmbrelState::License{2, 61.234}));
    EXPECT_EQ(theirs.rankings.at("lic:LC00").front().text2, "ann");
    EXPECT_EQ(theirs.ombrel_places, (std::map<std::pair<std::int32_t, std::int32_t>, std::int32_t>{{{0, 1}, 3}}));
    EXPECT_EQ(theirs.ombrel_presents, (std::set<std::string>{"C00N0", "MOVIE0"}));
    ASSERT_EQ(theirs.ps2_options.size(), 2184u);
    // The expected byte is its index modulo 251, here 49, so options read from a shifted offset
    // would not match.
    EXPECT_EQ(theirs.ps2_options[300], 300 % 251);
    EXPECT_TRUE(theirs.garage.empty());
}

} // namespace
