/*
 * Checks the byte layout of the 237,696-byte game payload by writing states with write_game,
 * reading them with read_game and comparing fixed offsets. A write starts from the stored payload
 * if its size is exact, otherwise from a new one, and lays the state's fields over it, so unnamed
 * bytes survive a read and a write. Tests that edit bytes by hand must call seal_game_payload
 * afterwards, or the read is refused. Cars and courses are stored as codes, which a small test
 * database turns into labels and back. The same payload is also converted to and from the longer
 * Japanese layout, and exchanged with a Python script.
 */
#include "game/save/game_payload.h"

#include "engine/base/bytes.h"
#include "game/input/port_config.h"
#include "game/save/scrambler.h"
#include "tests/support/game_saves.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace kelv::save {
namespace {

using Bytes = std::vector<std::uint8_t>;
using menu::GameState;
using menu::GarageEntry;

// Option offsets in the tests are counted from here, so kBlock + 4340 is payload byte 236060.
// Later fields, such as the zone word at 236272, are given as absolute offsets.
constexpr std::size_t kBlock = 231720;

std::uint32_t u32(const Bytes& b, std::size_t at) { return torv::ByteView(b).u32(at); }
std::uint64_t u64(const Bytes& b, std::size_t at) { return torv::ByteView(b).u64(at); }
void put32(Bytes& b, std::size_t at, std::uint32_t v) { torv::put_le32_at(b, at, v); }
void put64(Bytes& b, std::size_t at, std::uint64_t v) { torv::put_le64_at(b, at, v); }
// Garage records are 32 bytes each. A thousand of them fill 47328 to 79327, and the index of the
// car in use follows directly at 79328, so an index of 1000 or more would point past the records.
std::size_t garage_at(std::size_t i) { return 47328 + 32 * i; }

// The bytes no field names, first and last byte of each run.
const std::vector<std::pair<std::size_t, std::size_t>> kUnnamed = {
    {145, 163},       {548, 559},       {47320, 47327},   {80564, 80575},   {221624, 221631},
    {230852, 230863}, {231128, 231135}, {231400, 231407}, {231524, 231535}, {231672, 231679},
    {236264, 236271}, {236276, 236287}, {236652, 237339}, {237345, 237359}, {237684, 237695}};

// Gives each test its own database, since googletest builds a new fixture object per test. codes()
// returns a reference into that database and is valid as long as the fixture lives.
class GamePayload : public ::testing::Test {
protected:
    std::unique_ptr<test::SaveDb> db = test::save_db(40, 12);
    const Codes& codes() const { return db->codes; }

    // The payload of a new game: every garage record empty.
    Bytes sealed_base() const { return write_game(GameState(), codes()); }
    // Uses EXPECT_TRUE because the ASSERT macros return without a value and cannot stand in a
    // function that returns a state. After a refused read the caller therefore still gets a state
    // and goes on.
    GameState read(const Bytes& b, std::vector<int>* slots = nullptr) const {
        GameState state;
        EXPECT_TRUE(read_game(b, state, codes(), slots));
        return state;
    }
    // Every number has its own starting value plus i, so a field written to the wrong place or a
    // record written to the wrong slot gives a mismatch. For i = 2 the weight is 1202 and the ride
    // order 702.
    GarageEntry car(std::size_t i) const {
        GarageEntry e;
        e.used = 1;
        e.label = db->cars[i];
        e.paint = 5 + static_cast<std::uint32_t>(i);
        e.shown_power = 250000 + static_cast<std::uint32_t>(i);
        e.shown_weight = 1200 + static_cast<std::int32_t>(i);
        e.obtained_day = menu::kNewGameDay + 30 + static_cast<std::int32_t>(i);
        e.odometer = 4000 + static_cast<std::uint32_t>(i);
        e.ride_order = 700 + static_cast<std::int32_t>(i);
        return e;
    }
};

TEST_F(GamePayload, NewGameWritesTheBaseWithAValidHeader) {
    const GameState state;
    ASSERT_TRUE(state.payload.empty());
    const Bytes b = write_game(state, codes());
    const Bytes base = new_game_payload();
    ASSERT_EQ(b.size(), kGamePayloadSize);
    ASSERT_EQ(base.size(), kGamePayloadSize);
    // Both ends of a run belong to it, hence the <= in the inner loop. The run from 47320 to
    // 47327, for example, is the eight bytes just before the first garage record.
    for (const auto& [first, last] : kUnnamed)
        for (std::size_t at = first; at <= last; ++at) ASSERT_EQ(b[at], base[at]) << at;
    // The second word is 0xFFFC5F90 in little-endian order, which is -237680: the payload size of
    // 237,696 less the 16-byte header, negated.
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 8), (Bytes{0xD3, 0xBA, 0x60, 0xFF, 0x90, 0x5F, 0xFC, 0xFF}));
    EXPECT_EQ(u32(b, 8), crc32(std::span(b).subspan(16)));
    EXPECT_EQ(u32(b, 12), 0u);
    EXPECT_TRUE(valid_game(b));
    const auto back = from_layout(b, 0);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, b);
    // Kept values of the base survive: the network block's words and the kept word.
    EXPECT_EQ(u32(b, 236716), 1u);
    EXPECT_EQ(u32(b, 237112), 80u);
    EXPECT_EQ(u32(b, 237340), 0x01010101u);
}

TEST_F(GamePayload, OnlyAStoredPayloadOfTheExactSizeIsTheBase) {
    // Bytes 150 and 237000 both lie in unnamed runs, so the writer has no field to put there and
    // they show which base was used. The CRC is not recomputed after the two edits, yet the
    // payload of exact size still serves as the base: the writer goes by the size here, not by
    // validity.
    for (const std::size_t size : {kGamePayloadSize - 1, kGamePayloadSize, kGamePayloadSize + 1}) {
        GameState state;
        state.payload = sealed_base();
        state.payload.resize(size, 0);
        state.payload[150] = 0xAB;
        state.payload[237000] = 0xCD;
        const Bytes b = write_game(state, codes());
        const bool base = size == kGamePayloadSize;
        EXPECT_EQ(b[150], base ? 0xAB : 0x00) << size;
        EXPECT_EQ(b[237000], base ? 0xCD : 0x00) << size;
        EXPECT_EQ(b.size(), kGamePayloadSize);
    }
}

TEST_F(GamePayload, TextsAreCutToTheirFieldLessOne) {
    GameState state;
    state.username = std::string(40, 'N');
    state.password = "longerpassword";
    state.last_entry_name = std::string(20, 'E');
    state.major_menu_project = std::string(32, 'P');
    const Bytes b = write_game(state, codes());
    // The name field is 32 bytes, 16 to 47, so 31 letters and a zero fit. The password has 8 bytes
    // from 48 and keeps 7 letters; the entry name has 16 bytes from 56 and keeps 15.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[16]), 31), std::string(31, 'N'));
    EXPECT_EQ(b[47], 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[48])), "longerp");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[56])), std::string(15, 'E'));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[237360])), std::string(31, 'P'));
    const GameState back = read(b);
    EXPECT_EQ(back.username, std::string(31, 'N'));
    EXPECT_EQ(back.password, "longerp");
}

TEST_F(GamePayload, AShortGarageFillsTheRestWithEmptyRecords) {
    GameState state;
    for (std::size_t i = 0; i < 3; ++i) state.garage.push_back(car(i));
    const Bytes b = write_game(state, codes());
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t at = garage_at(i);
        EXPECT_EQ(u64(b, at), db->car_code(i));
        // This word packs several fields: bit 0 is the used mark, bits 2 to 8 the paint, bits 9 to
        // 26 the shown power. Eighteen bits hold at most 262143, so the 250000 + i used here fits.
        const std::uint32_t flags = u32(b, at + 8);
        EXPECT_EQ(flags & 1, 1u);
        EXPECT_EQ(flags >> 2 & 0x7F, 5 + i);
        EXPECT_EQ(flags >> 9 & 0x3FFFF, 250000 + i);
        EXPECT_EQ(u32(b, at + 12) & 0x1FFF, 1200 + i);
        // The day is stored relative to the first day of a new game, in 24 bits. car(0) was
        // obtained on kNewGameDay + 30, so 30 is stored.
        EXPECT_EQ(u32(b, at + 16) & 0xFFFFFF, 30 + i);
        EXPECT_EQ(u32(b, at + 20), 4000 + i);
        EXPECT_EQ(u64(b, at + 24) & 0x3FF, 700 + i);
    }
    // An empty record is not all zero: its code is eight 0xFF bytes, and the ten bits of the ride
    // order at byte 24 are all set, FF 03, which reads back as 1023.
    Bytes empty(32, 0);
    std::fill_n(empty.begin(), 8, 0xFF);
    empty[24] = 0xFF;
    empty[25] = 0x03;
    for (std::size_t i = 3; i < 1000; ++i)
        ASSERT_EQ(Bytes(b.begin() + garage_at(i), b.begin() + garage_at(i) + 32), empty) << i;
}

TEST_F(GamePayload, KeptBitsOfARecordGoBack) {
    GameState state;
    GarageEntry e = car(2);
    // The raw words have ones in the places of packed fields as well as in the kept bits. This
    // tells apart a writer that takes the fields from the entry from one that copies the raw word
    // whole.
    e.raw_words = {0xA8000000u | 0x3FFFFFFu, 0xFFFFE000u | 0x1FFFu};
    e.raw_day = static_cast<std::int32_t>(0x7E000000u);
    e.raw_word = static_cast<std::int64_t>(0x123456789ABCDC00ull);
    state.garage.push_back(e);
    const Bytes b = write_game(state, codes());
    EXPECT_EQ(u32(b, garage_at(0) + 8) >> 27, 0xA8000000u >> 27);
    // The upper 19 bits come from the raw word and the lower 13 from the entry: the weight 1202
    // replaces the 0x1FFF that the raw word had there.
    EXPECT_EQ(u32(b, garage_at(0) + 12), 0xFFFFE000u | (1202u & 0x1FFF));
    EXPECT_EQ(b[garage_at(0) + 19], 0x7E);
    // The low ten bits of the raw word are zero and take the ride order, 702. The 54 bits above
    // them must come through unchanged.
    EXPECT_EQ(u64(b, garage_at(0) + 24), 0x123456789ABCDC00ull | 702u);
    const GameState back = read(b);
    ASSERT_EQ(back.garage.size(), 1u);
    EXPECT_EQ(back.garage[0].label, db->cars[2]);
    // The reader keeps the words whole, with the packed fields still in them, and not just the
    // bits that have no name.
    EXPECT_EQ(back.garage[0].raw_words[1], u32(b, garage_at(0) + 12));
    EXPECT_EQ(back.garage[0].raw_word, static_cast<std::int64_t>(u64(b, garage_at(0) + 24)));
}

TEST_F(GamePayload, ACarThisDatabaseLacksGoesBackByteForByte) {
    Bytes b = sealed_base();
    const std::uint64_t foreign = 0x0000000077777777ull;
    // The bytes after the code are all nonzero, so losing or normalising any part of the record on
    // the way through the state would be seen.
    Bytes record = {0x77, 0x77, 0x77, 0x77, 0, 0, 0, 0, 0xFB, 0x12, 0x34, 0xF6, 0x21, 0x43, 0x65, 0x87,
                    0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xF0, 0x0F};
    ASSERT_EQ(u64(record, 0), foreign);
    std::copy(record.begin(), record.end(), b.begin() + garage_at(1));
    put64(b, garage_at(0), db->car_code(0));
    put32(b, 79328, 5);
    // Sealing has to follow the last edit, because read_game refuses a payload whose CRC does not
    // match its bytes.
    test::seal_game_payload(b);

    test::LogCapture log;
    const GameState state = read(b);
    ASSERT_EQ(state.garage.size(), 2u);
    const GarageEntry& kept = state.garage[1];
    // Bit 0 of the record's flag byte 0xFB is set, yet the entry reads as unused, since a car
    // without a label cannot be shown. The code and the raw words stay in the entry so that the
    // write below can rebuild the record.
    EXPECT_EQ(kept.used, 0);
    EXPECT_TRUE(kept.label.empty());
    EXPECT_EQ(kept.unknown_code, static_cast<std::int64_t>(foreign));
    EXPECT_EQ(log.count("Saved game: the garage's car 1 (code 0000000077777777) is not a car of this game (a mod's "
                        "that is not loaded?): kept in the save, not shown"),
              1u);
    EXPECT_EQ(log.count_containing("is not a car of this game"), 1);

    const Bytes again = write_game(state, codes());
    EXPECT_EQ(Bytes(again.begin() + garage_at(1), again.begin() + garage_at(1) + 32), record);
}

TEST_F(GamePayload, AnUnknownCarInUseIsWrittenBackAsTheCarInUse) {
    Bytes b = sealed_base();
    put64(b, garage_at(0), db->car_code(3));
    put32(b, garage_at(0) + 8, 1);
    put64(b, garage_at(2), 0x00000000DEADBEEFull);
    put32(b, garage_at(2) + 8, 1);
    // The car in use is record 2, whose code the database does not know. The reader then reports
    // -1 as the current car and puts the index in hidden_current_car; without that second field
    // the write would lose which car was chosen.
    put32(b, 79328, 2);
    test::seal_game_payload(b);
    const GameState state = read(b);
    ASSERT_EQ(state.garage.size(), 3u);
    EXPECT_EQ(state.current_car, -1);
    EXPECT_EQ(state.hidden_current_car, 2);
    EXPECT_EQ(state.garage[2].used, 0);
    EXPECT_EQ(u32(write_game(state, codes()), 79328), 2u);
}

TEST_F(GamePayload, TheCarInUseRecord) {
    GameState state;
    state.garage = {car(0), car(1)};
    state.current_car = 1;
    menu::CarRecord fresh;
    // The expected bytes are those of a default CarRecord in memory, so the struct's layout is
    // itself the stored layout. The record fills 1208 bytes from 79356 and ends where the unnamed
    // run at 80564 begins.
    Bytes expected(menu::CarRecord::kSize);
    std::memcpy(expected.data(), &fresh, expected.size());
    Bytes b = write_game(state, codes());
    EXPECT_EQ(Bytes(b.begin() + 79356, b.begin() + 79356 + 1208), expected) << "no stored record: a default one";
    EXPECT_EQ(u32(b, 79328), 1u);

    state.garage[1].has_record = 1;
    state.garage[1].record.selector = 2;
    state.garage[1].record.parts[3] = 0x5A;
    state.garage[1].record.set_condition(2, 0.75f);
    b = write_game(state, codes());
    EXPECT_EQ(u32(b, 79356 + 1160), 2u);
    std::vector<int> slots;
    const GameState back = read(b, &slots);
    // The record of the car in use travels inside the payload, so no slot has to be fetched from
    // the garage file.
    EXPECT_TRUE(slots.empty());
    ASSERT_EQ(back.garage.size(), 2u);
    EXPECT_EQ(back.garage[1].has_record, 1);
    EXPECT_EQ(back.garage[1].record, state.garage[1].record);
    EXPECT_EQ(back.current_car, 1);
}

TEST_F(GamePayload, RecordFlagsListTheSlotsOfTheGarageFile) {
    Bytes b = sealed_base();
    // The flag value 3 sets bit 0, used, and bit 1, which says that the car has a stored record.
    // Index 3 is also made the car in use below.
    for (std::size_t i : {1, 3, 4, 6}) {
        put64(b, garage_at(i), db->car_code(i));
        put32(b, garage_at(i) + 8, 3);
    }
    put32(b, 79328, 3);
    Bytes record(1208, 0);
    for (std::size_t k = 0; k < record.size(); ++k) record[k] = static_cast<std::uint8_t>(k * 7);
    std::copy(record.begin(), record.end(), b.begin() + 79356);
    test::seal_game_payload(b);
    // The -9 already in the list shows that the reader appends and does not clear. Slots 1, 4 and
    // 6 are added; slot 3 is left out because its record is read from the payload itself.
    std::vector<int> slots = {-9};
    const GameState state = read(b, &slots);
    EXPECT_EQ(slots, (std::vector<int>{-9, 1, 4, 6}));
    ASSERT_EQ(state.garage.size(), 7u);
    EXPECT_EQ(state.garage[3].has_record, 1);
    Bytes got(1208);
    std::memcpy(got.data(), &state.garage[3].record, got.size());
    EXPECT_EQ(got, record);
    // has_record stays 0 for a listed slot, although its flag bit is set, until the caller has put
    // in the record from the garage file.
    EXPECT_EQ(state.garage[1].has_record, 0);
    GameState again;
    EXPECT_TRUE(read_game(b, again, codes(), nullptr));
}

// A code of another table (a course in the garage or among the cars) names nothing here: the
// garage keeps the record as it came rather than turning it into a course-named car that the
// next save would lose.
TEST_F(GamePayload, CodesOfAnotherTableNameNothing) {
    Bytes b = sealed_base();
    put64(b, garage_at(0), db->course_code(2));
    put32(b, garage_at(0) + 8, 1);
    // In this list and in the favourite courses below, the code of the wrong table comes first.
    // The reader must drop it and go on to the second entry, not stop there.
    put64(b, 221632, db->course_code(1));
    put64(b, 221640, db->car_code(5));
    put32(b, 231140, 2);
    put64(b, 231144, db->car_code(1));
    put64(b, 231152, db->course_code(3));
    test::seal_game_payload(b);
    const GameState state = read(b);
    ASSERT_EQ(state.garage.size(), 1u);
    EXPECT_TRUE(state.garage[0].label.empty());
    EXPECT_EQ(state.garage[0].unknown_code, static_cast<std::int64_t>(db->course_code(2)));
    EXPECT_EQ(state.available_cars, (std::set<std::string, std::less<>>{db->cars[5]}));
    EXPECT_EQ(state.favorite_courses, (std::vector<std::string>{db->courses[3]}));
    const Bytes again = write_game(state, codes());
    EXPECT_EQ(Bytes(again.begin() + garage_at(0), again.begin() + garage_at(0) + 32),
              Bytes(b.begin() + garage_at(0), b.begin() + garage_at(0) + 32));
}

TEST_F(GamePayload, TheGarageEndsAtTheLastRecordInUse) {
    Bytes b = sealed_base();
    // All thousand records are emptied here, so the garage's length depends on record 4 alone.
    for (std::size_t i = 0; i < 1000; ++i) {
        put64(b, garage_at(i), kNoCode);
        b[garage_at(i) + 24] = 0xFF;
        b[garage_at(i) + 25] = 0x03;
    }
    put64(b, garage_at(4), db->car_code(9));
    put32(b, garage_at(4) + 8, 1);
    test::seal_game_payload(b);
    const GameState state = read(b);
    ASSERT_EQ(state.garage.size(), 5u);
    // Empty records before the last filled one keep their places as unused entries. An entry's
    // index therefore equals its slot, which the current car index relies on. The five entries
    // here are slots 0 to 4.
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(state.garage[i].used, 0) << i;
        EXPECT_TRUE(state.garage[i].label.empty()) << i;
        EXPECT_EQ(state.garage[i].unknown_code, -1) << i;
        EXPECT_EQ(state.garage[i].ride_order, 1023) << i;
    }
    EXPECT_EQ(state.garage[4].label, db->cars[9]);
    EXPECT_EQ(state.garage[4].used, 1);

    Bytes none = sealed_base();
    for (std::size_t i = 0; i < 1000; ++i) put64(none, garage_at(i), kNoCode);
    test::seal_game_payload(none);
    EXPECT_TRUE(read(none).garage.empty());
}

TEST(GamePayloadCodes, AvailableCarsKeepTheirSmallestCodes) {
    const auto db = test::save_db(1500, 200);
    GameState state;
    // The 1500 cars exceed the 1024 places from 221632, and the 200 courses the 128 places from
    // 229824. The lists are sorted by code and cut, so the smallest codes stay, whatever the order
    // of the labels.
    for (const std::string& label : db->cars) state.available_cars.insert(label);
    for (const std::string& label : db->courses) state.available_courses.insert(label);
    state.available_cars.insert("NOT_A_CAR");
    const Bytes b = write_game(state, db->codes);
    std::vector<std::uint64_t> cars(db->car_ids.begin(), db->car_ids.end());
    std::sort(cars.begin(), cars.end());
    for (std::size_t k = 0; k < 1024; ++k) ASSERT_EQ(u64(b, 221632 + 8 * k), cars[k]) << k;
    std::vector<std::uint64_t> courses;
    for (std::size_t i = 0; i < db->courses.size(); ++i) courses.push_back(db->course_code(i));
    std::sort(courses.begin(), courses.end());
    for (std::size_t k = 0; k < 128; ++k) ASSERT_EQ(u64(b, 229824 + 8 * k), courses[k]) << k;

    const auto small = test::save_db(10, 3);
    GameState few;
    few.available_cars = {small->cars[2], small->cars[7]};
    const Bytes c = write_game(few, small->codes);
    // The set is ordered by label but the payload by code, so the smaller of the two codes must
    // come first. Unused places are filled with kNoCode, not zero.
    EXPECT_EQ(u64(c, 221632), std::min(small->car_code(2), small->car_code(7)));
    EXPECT_EQ(u64(c, 221640), std::max(small->car_code(2), small->car_code(7)));
    for (std::size_t k = 2; k < 1024; ++k) ASSERT_EQ(u64(c, 221632 + 8 * k), kNoCode) << k;
    GameState back;
    ASSERT_TRUE(read_game(c, back, small->codes, nullptr));
    EXPECT_EQ(back.available_cars, few.available_cars);
}

TEST_F(GamePayload, FavouriteListsHoldThirtyTwoCodes) {
    GameState state;
    // The cars are added in reverse to show that favourites keep the player's order and are not
    // sorted. The first 32 of the 40 stay, cars 39 down to 8.
    for (std::size_t i = 0; i < 40; ++i) state.favorite_cars.push_back(db->cars[39 - i]);
    state.favorite_courses = {db->courses[4], "NOT_A_COURSE", db->courses[1]};
    const Bytes b = write_game(state, codes());
    EXPECT_EQ(u32(b, 230864), 30u);
    EXPECT_EQ(u32(b, 230868), 32u);
    for (std::size_t k = 0; k < 32; ++k) ASSERT_EQ(u64(b, 230872 + 8 * k), db->car_code(39 - k)) << k;
    EXPECT_EQ(u32(b, 231136), 30u);
    EXPECT_EQ(u32(b, 231140), 2u);
    EXPECT_EQ(u64(b, 231144), db->course_code(4));
    // The unknown label between the two courses leaves no gap: the second course moves up to place
    // 1, and the count is 2.
    EXPECT_EQ(u64(b, 231152), db->course_code(1));
    EXPECT_EQ(u64(b, 231160), kNoCode);
    const GameState back = read(b);
    EXPECT_EQ(back.favorite_cars, std::vector<std::string>(state.favorite_cars.begin(), state.favorite_cars.begin() + 32));
    EXPECT_EQ(back.favorite_courses, (std::vector<std::string>{db->courses[4], db->courses[1]}));
}

TEST_F(GamePayload, GameZones) {
    const std::vector<std::pair<std::string, std::uint32_t>> cases = {
        {"JP", 1}, {"US", 2}, {"UK", 3}, {"EU", 4}, {"KR", 5}, {"GB", 0}, {"jp", 0}, {"", 0}};
    // Zone names must match exactly. A lower-case jp and GB, which is not in the list, both give
    // 0, the same word as an empty text.
    for (const auto& [zone, word] : cases) {
        GameState state;
        state.options["game_zone"] = zone;
        EXPECT_EQ(u32(write_game(state, codes()), 236272), word) << zone;
    }
    GameState state;
    state.options["game_zone"] = 3;
    EXPECT_EQ(u32(write_game(state, codes()), 236272), 0u) << "an integer is no zone";
}

TEST_F(GamePayload, AWordAndAnIntegerShareAPlace) {
    GameState state;
    state.options["view_type_1p"] = 5;
    state.options["view_type"] = std::string("OVERLOOK");
    // Both options write the same word. A text from the known list wins over the integer; with a
    // text that is not in the list, the integer 5 from view_type_1p is stored.
    EXPECT_EQ(u32(write_game(state, codes()), kBlock + 4340), 2u);
    state.options["view_type"] = std::string("overlook");
    EXPECT_EQ(u32(write_game(state, codes()), kBlock + 4340), 5u) << "a text off the list leaves the integer";
}

TEST_F(GamePayload, OptionsOfEveryKind) {
    GameState state;
    state.options["unit_power"] = std::string("KW");
    state.options["language"] = std::string("DE");
    state.options["photo_shutter"] = std::string("typeS");
    state.options["race_laps"] = 7;
    state.options["tire_damage"] = 1.0f;
    state.options["race_display_map"] = 0;
    state.options["replay_display_enable"] = 9;
    state.options["race_color_correction"] = std::string("1 -2 3 -4");
    state.options["replay_color_correction"] = std::string("not numbers");
    state.options["LAN_machine_name"] = std::string(70, 'm');
    state.options["LAN_host"] = 3;
    const Bytes b = write_game(state, codes());
    const Bytes base = new_game_payload();
    EXPECT_EQ(b[kBlock + 17], 4);
    EXPECT_EQ(u32(b, kBlock + 12), 4u);
    EXPECT_EQ(u32(b, kBlock + 4376), 18u);
    EXPECT_EQ(u32(b, kBlock + 4288), 7u);
    EXPECT_EQ(u32(b, kBlock + 4292), u32(base, kBlock + 4292)) << "a float leaves the base";
    // The base word 1018 has bits 0 and 2 clear and bits 1 and 3 to 9 set. Switching the map off
    // clears bit 1, giving 1016, and the nonzero 9 sets bit 0, giving 1017: a switch stores on or
    // off, not its number.
    EXPECT_EQ(u32(b, kBlock + 4416), (1018u & ~2u) | 1u);
    EXPECT_EQ(static_cast<std::int32_t>(u32(b, kBlock + 4488)), -2);
    EXPECT_EQ(static_cast<std::int32_t>(u32(b, kBlock + 4496)), -4);
    EXPECT_EQ(u32(b, kBlock + 4484), 1u);
    // A text that does not give four numbers leaves all four words, 16 bytes, as they are in the
    // base.
    EXPECT_EQ(Bytes(b.begin() + kBlock + 4500, b.begin() + kBlock + 4516),
              Bytes(base.begin() + kBlock + 4500, base.begin() + kBlock + 4516));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[236480])), std::string(63, 'm'));
    EXPECT_EQ(u32(b, 236480 + 148), 3u);
}

TEST_F(GamePayload, LanguageForUnitsOnlyWithUnitsByLanguage) {
    GameState state;
    // Without a unit_language the option is not stored and the byte at kBlock + 19 stays 0. The
    // same option with unit_language set gives 3 below.
    state.options["language_for_unit"] = std::string("FR");
    EXPECT_EQ(write_game(state, codes())[kBlock + 19], 0);
    state.unit_language = "JP";
    const Bytes b = write_game(state, codes());
    EXPECT_EQ(b[kBlock + 19], 3);
    GameState back;
    // The reader looks at unit_language too, so it has to be set before the read and not taken
    // from the payload. The loop at the end then checks that the units follow from the language,
    // as units_by_language sets them.
    back.unit_language = "JP";
    ASSERT_TRUE(read_game(b, back, codes(), nullptr));
    EXPECT_EQ(back.option_text("language_for_unit"), "FR");
    GameState fr;
    fr.units_by_language("FR");
    for (const char* key : {"unit_velocity", "unit_power", "unit_torque"})
        EXPECT_EQ(back.option_text(key), fr.option_text(key)) << key;
}

TEST_F(GamePayload, ControllerPorts) {
    GameState state;
    input::PortConfig port;
    input::set_preset(port[input::Device::jaguar], input::Device::jaguar, 2);
    input::set_option(port, "VIBRATION", false);
    state.options["controllers_2p"] = input::port_text(port);
    const Bytes b = write_game(state, codes());
    // Each port takes 96 bytes, the first from 236288 and the second from 236384. The first port
    // has no option set here, so the writer must store the block of a default PortConfig.
    const auto block = port.block();
    EXPECT_EQ(Bytes(b.begin() + 236384, b.begin() + 236480), Bytes(block.begin(), block.end()));
    const auto fresh = input::PortConfig().block();
    EXPECT_EQ(Bytes(b.begin() + 236288, b.begin() + 236384), Bytes(fresh.begin(), fresh.end()));
    const GameState back = read(b);
    EXPECT_EQ(back.option_text("controllers_2p"), input::port_text(port));
    EXPECT_EQ(back.option_text("controllers_1p"), input::port_text(input::PortConfig()));
}

TEST_F(GamePayload, SuspendedChampionship) {
    GameState state;
    state.suspended = 1;
    state.suspended_racecode = "series_b";
    state.suspended_session = 3;
    state.series.name = "series_b";
    state.series.count = 6;
    state.series.results = {{static_cast<std::int64_t>(db->car_code(1)), 10, 20},
                            {static_cast<std::int64_t>(db->car_code(2)), 11, 21}};
    // The 102 bytes cover 231570 to 231671: the count byte, five more bytes and six results of 16
    // bytes. The fill value 0x44 shows which of them the writer sets itself and which come from
    // this block.
    state.series_block.assign(102, 0x44);
    const Bytes b = write_game(state, codes());
    EXPECT_EQ(b[231568], 1);
    EXPECT_EQ(b[231569], 3);
    EXPECT_EQ(b[231570], 6);
    EXPECT_EQ(b[231571], 0x44);
    EXPECT_EQ(u64(b, 231576 + 16), db->car_code(2));
    EXPECT_EQ(u32(b, 231576 + 16 + 12), 21u);
    // The count is 6 but just two results were given. The other four places get kNoCode and zeros
    // instead of the 0x44 fill, and they read back as results with code -1.
    EXPECT_EQ(u64(b, 231576 + 32), kNoCode);
    EXPECT_EQ(u32(b, 231576 + 40), 0u);
    const GameState back = read(b);
    EXPECT_EQ(back.series.name, "series_b");
    EXPECT_EQ(back.series.session, 3);
    EXPECT_EQ(back.series.count, 6);
    ASSERT_EQ(back.series.results.size(), 6u);
    EXPECT_EQ(back.series.results[1], state.series.results[1]);
    EXPECT_EQ(back.series.results[5].code, -1);

    // The series now no longer matches suspended_racecode, so its count and results are not laid
    // over the block and the fill value stays in both.
    state.series.name = "another";
    const Bytes other = write_game(state, codes());
    EXPECT_EQ(other[231570], 0x44) << "a championship under another name leaves the block";
    EXPECT_EQ(u64(other, 231576), 0x4444444444444444ull);
}

TEST_F(GamePayload, ReaderLimitsAndLeavesWhatAFieldCannotCarry) {
    Bytes b = sealed_base();
    // The count of 5000 is larger than the 2922 calendar entries the payload has room for, so the
    // reader must limit it or it would run on into the garage records.
    put32(b, 560, 5000);
    for (std::size_t k = 0; k < 2922; ++k) b[564 + 16 * k] = static_cast<std::uint8_t>(k + 1);
    put32(b, 230868, 40);
    for (std::size_t k = 0; k < 32; ++k) put64(b, 230872 + 8 * k, db->car_code(k));
    // 3 is not the number of a listed view type, so view_type keeps its old text, while
    // view_type_1p takes the plain integer from the same word.
    put32(b, kBlock + 4340, 3);
    b[kBlock + 17] = 7;
    put32(b, 236272, 9);
    // These text fields are filled to the last byte with no zero. The reader must stop at the
    // field's width, 32 or 64, and so returns one character more than the writer would ever store.
    std::fill_n(b.begin() + 16, 32, 'Z');
    std::fill_n(b.begin() + 237392, 32, 'Q');
    std::fill_n(b.begin() + 236480, 64, 'L');
    test::seal_game_payload(b);

    GameState state;
    state.options["view_type"] = std::string("BONNET");
    state.options["unit_power"] = std::string("HP");
    state.options["game_zone"] = std::string("EU");
    state.options["app_setting"] = 42;
    ASSERT_TRUE(read_game(b, state, codes(), nullptr));
    ASSERT_EQ(state.calendar.size(), 2922u);
    // The kind is a single byte: 2922 is 11 * 256 + 106, so the last entry holds 106.
    EXPECT_EQ(state.calendar.back().kind, static_cast<std::uint8_t>(2922));
    EXPECT_EQ(state.favorite_cars.size(), 32u);
    EXPECT_EQ(state.option_text("view_type"), "BONNET");
    EXPECT_EQ(state.option_int("view_type_1p", -1), 3);
    EXPECT_EQ(state.option_text("unit_power"), "HP");
    EXPECT_EQ(state.option_text("game_zone"), "EU");
    EXPECT_EQ(state.option_int("app_setting", 0), 42);
    EXPECT_EQ(state.username, std::string(32, 'Z'));
    EXPECT_EQ(state.major_menu_page, std::string(32, 'Q'));
    EXPECT_EQ(state.option_text("LAN_machine_name"), std::string(64, 'L'));
}

TEST_F(GamePayload, DisplaySwitchesAndTheMonitorBlock) {
    Bytes b = sealed_base();
    ASSERT_EQ(u32(b, kBlock + 4416), 1018u);
    GameState state = read(b);
    EXPECT_EQ(state.option_int("replay_display_enable", -1), 0);
    EXPECT_EQ(state.option_int("race_display_map", -1), 1);
    EXPECT_EQ(state.option_int("race_display_steering", -1), 0);
    EXPECT_EQ(state.option_int("race_display_config", -1), 0);
    EXPECT_EQ(state.option_int("race_display_g_meter", -1), 1);
    // A block of zeros reads as an empty vector. The writer in turn takes an empty vector to mean
    // that the base's bytes stay, which the last check below relies on.
    EXPECT_TRUE(state.monitor_block.empty());

    for (std::size_t k = 0; k < 44; ++k) b[kBlock + 36 + k] = static_cast<std::uint8_t>(k + 1);
    test::seal_game_payload(b);
    state = read(b);
    ASSERT_EQ(state.monitor_block.size(), 44u);
    EXPECT_EQ(state.monitor_block[43], 44);
    state.monitor_block.clear();
    const Bytes again = write_game(state, codes());
    EXPECT_EQ(again[kBlock + 36 + 43], 44) << "an empty block keeps the base's bytes";
}

TEST_F(GamePayload, BadPayloadsLeaveTheStateAlone) {
    GameState filled;
    filled.username = "Holder";
    filled.garage = {car(1)};
    filled.options["race_laps"] = 9;
    const Bytes good = write_game(filled, codes());
    std::vector<std::pair<std::string, Bytes>> bad;
    bad.emplace_back("short", Bytes(good.begin(), good.end() - 1));
    Bytes magic = good;
    magic[0] ^= 1;
    bad.emplace_back("magic", magic);
    Bytes length = good;
    put32(length, 4, static_cast<std::uint32_t>(-237712));
    bad.emplace_back("length word", length);
    // The offsets are the first byte under the CRC, one in the middle and the last byte of the
    // payload, so a CRC range that is too short at either end would let a change through.
    for (const std::size_t at : {std::size_t{16}, std::size_t{100000}, kGamePayloadSize - 1}) {
        Bytes changed = good;
        changed[at] ^= 0x20;
        bad.emplace_back("byte " + std::to_string(at), changed);
    }
    bad.emplace_back("empty", Bytes{});
    for (const auto& [what, bytes] : bad) {
        GameState state = filled;
        EXPECT_FALSE(valid_game(bytes)) << what;
        EXPECT_FALSE(read_game(bytes, state, codes(), nullptr)) << what;
        EXPECT_EQ(state.username, "Holder") << what;
        EXPECT_EQ(state.garage, filled.garage) << what;
        EXPECT_EQ(state.options, filled.options) << what;
        // The state came from filled, which was never read and so has no payload. A refused read
        // must not store the bad bytes, because a later write could take them as its base.
        EXPECT_TRUE(state.payload.empty()) << what;
        EXPECT_FALSE(from_layout(bytes, 0)) << what;
        EXPECT_FALSE(from_layout(bytes, 1)) << what;
    }
    Bytes longer = good;
    longer.push_back(0x55);
    GameState state;
    EXPECT_TRUE(read_game(longer, state, codes(), nullptr)) << "bytes past the payload are not checked";
    // The kept payload is cut to the exact size. With the extra byte still on it, the next write
    // would not accept it as a base and its unnamed bytes would be lost.
    EXPECT_EQ(state.payload, good);
    const Bytes japan = to_layout(good, 1);
    EXPECT_FALSE(from_layout(std::span(japan).first(kJapanPayloadSize - 1), 1));
    EXPECT_FALSE(from_layout(japan, 0));
    EXPECT_FALSE(from_layout(good, 1));
}

TEST_F(GamePayload, JapaneseLayoutRoundTrip) {
    EXPECT_EQ(payload_size(1), 237728u);
    EXPECT_EQ(payload_size(0), 237696u);
    EXPECT_EQ(payload_size(2), 237696u);
    GameState state;
    state.username = "Roundtrip";
    state.unit_language = "JP";
    state.options["language_for_unit"] = std::string("GB");
    state.options["unit_velocity"] = std::string("KMPH");
    state.options["unit_power"] = std::string("CV");
    state.options["album_slide_transition_time"] = 77;
    state.options["race_color_correction"] = std::string("1 2 3 4");
    state.options["replay_color_correction"] = std::string("-1 -2 -3 -4");
    Bytes p = write_game(state, codes());
    // Gives bytes in two regions distinct values: the 36 bytes before 236272, which the Japanese
    // layout does not carry, and the end of the payload, which it carries 32 bytes further on.
    for (std::size_t at = 236236; at < 236272; ++at) p[at] = static_cast<std::uint8_t>(at);
    for (std::size_t at = 237500; at < 237696; ++at) p[at] = static_cast<std::uint8_t>(at * 3);
    test::seal_game_payload(p);

    const Bytes japan = to_layout(p, 1);
    ASSERT_EQ(japan.size(), kJapanPayloadSize);
    EXPECT_EQ(u32(japan, 4), static_cast<std::uint32_t>(-237712));
    EXPECT_EQ(u32(japan, 8), crc32(std::span(japan).subspan(16)));
    EXPECT_EQ(u32(japan, kBlock + 8), 4568u);
    EXPECT_EQ(u32(japan, kBlock + 16), 2u);
    // The transition time comes after the colour corrections in this layout. Those sit four bytes
    // lower than in the plain one: the first race value is at 236200 here and at kBlock + 4484 =
    // 236204 there.
    EXPECT_EQ(u32(japan, 236232), 77u);
    EXPECT_EQ(u32(japan, 236200), 1u);
    EXPECT_EQ(static_cast<std::int32_t>(u32(japan, 236228)), -4);
    // The 36 bytes before 236272 become 68 zero bytes, which accounts for the 32 bytes of extra
    // length and for the move of the rest from 236272 to 236304.
    for (std::size_t at = 236236; at < 236304; ++at) ASSERT_EQ(japan[at], 0) << at;
    EXPECT_EQ(Bytes(japan.begin() + 236304, japan.end()), Bytes(p.begin() + 236272, p.end()));

    const auto back = from_layout(japan, 1);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), kGamePayloadSize);
    // The Japanese layout keeps a single word, 2, in place of the separate unit bytes. On the way
    // back the three bytes from kBlock + 16 are derived from that word, so the units chosen one by
    // one above do not survive.
    const std::uint32_t units = menu::japan_units(2);
    for (std::size_t at = 0; at < kGamePayloadSize; ++at) {
        // The CRC bytes are left out because the content has changed; valid_game checks them after
        // the loop.
        if (at >= 8 && at < 12) continue;
        std::uint8_t expected = p[at];
        if (at >= 236236 && at < 236272) expected = 0;
        if (at >= kBlock + 16 && at < kBlock + 19) expected = static_cast<std::uint8_t>(units >> (8 * (at - kBlock - 16)));
        ASSERT_EQ((*back)[at], expected) << at;
    }
    EXPECT_TRUE(valid_game(*back));
    EXPECT_EQ(to_layout(p, 0), p);
    // Input that is not a whole payload comes back unchanged and is not converted, even when
    // layout 1 is asked for.
    EXPECT_EQ(to_layout(std::span(p).first(100), 1), Bytes(p.begin(), p.begin() + 100));
}

TEST_F(GamePayload, PlayListBlocks) {
    GameState::PlayList list;
    list.count = 0x01020304;
    list.position = 0x0506;
    list.shuffle = 7;
    list.all_played = 8;
    list.seed = -2;
    list.word = 0x0A0B0C0D;
    // Entry 127 is the last one, at 16 + 16 * 127 = 2048, which makes the block 2064 bytes long.
    // The values differ from byte to byte so that a wrong width or order would be noticed.
    list.entries[127] = {0x1112131415161718ull, 0x19, 0x1A, -5, 0x1C, 0x1D1E1F20};
    const Bytes b = playlist_block(list);
    ASSERT_EQ(b.size(), 2064u);
    EXPECT_EQ(u32(b, 0), 0x01020304u);
    EXPECT_EQ(b[4], 0x06);
    EXPECT_EQ(b[5], 0x05);
    EXPECT_EQ(b[6], 7);
    EXPECT_EQ(b[7], 8);
    // The seed -2 takes two bytes, FE FF. Byte 10 must be 0, so the sign is not carried on into
    // the rest of the word.
    EXPECT_EQ(b[8], 0xFE);
    EXPECT_EQ(b[9], 0xFF);
    EXPECT_EQ(b[10], 0);
    EXPECT_EQ(u32(b, 12), 0x0A0B0C0Du);
    const std::size_t last = 16 + 16 * 127;
    EXPECT_EQ(u64(b, last), 0x1112131415161718ull);
    EXPECT_EQ(Bytes(b.begin() + last + 8, b.begin() + last + 12), (Bytes{0x19, 0x1A, 0xFB, 0x1C}));
    EXPECT_EQ(u32(b, last + 12), 0x1D1E1F20u);
    // A fresh list: every entry on, unordered.
    const Bytes fresh = playlist_block(GameState::PlayList{});
    EXPECT_EQ(Bytes(fresh.begin() + 16 + 8, fresh.begin() + 16 + 12), (Bytes{0, 1, 0xFF, 0xFF}));

    GameState state;
    state.play_lists[1] = list;
    const Bytes p = write_game(state, codes());
    // The second list starts 2064 bytes after the first, at 231864 + 2064 = 233928. The first list
    // was left at its defaults, and its seed is read back below from the low 16 bits of a word.
    EXPECT_EQ(Bytes(p.begin() + 233928, p.begin() + 233928 + 2064), b);
    EXPECT_EQ(u32(p, 231864 + 8) & 0xFFFF, 13141u);
    EXPECT_EQ(read(p).play_lists[1], list);
}

// States whose garage, options and career come back through a write and a read.
struct RoundTripCase {
    const char* name;
    // A plain function pointer is enough, since a lambda that captures nothing converts to it, as
    // in the empty case below.
    void (*fill)(GameState&, const test::SaveDb&);
};

// Sets the score, prize money and one distance beyond 32 bits, and writes to high indexes of the
// long arrays, so a field cut to 32 bits or an array copied short would fail the comparison.
void fill_career(GameState& s, const test::SaveDb& db) {
    s.username = "Career";
    s.password = "pw";
    s.last_entry_name = "entry";
    s.score = 123456789012345;
    s.total_prize_money = 9876543210;
    s.total_prize_cars = 17;
    for (std::size_t k = 0; k < 7; ++k) s.race_counts[k] = static_cast<std::uint32_t>(100 + k);
    s.avex_distance = 5000000000;
    s.bvex_distance = 6;
    s.withdrawn = 1;
    s.withdrawn_forelap = 1;
    s.met_type = 3;
    // The largest value is 191 * 300 = 57300, which still fits in 16 bits, so the cast loses
    // nothing.
    for (std::size_t k = 0; k < 192; ++k) s.bvex_driver[k] = static_cast<std::uint16_t>(k * 300);
    s.day = menu::kNewGameDay + 800;
    for (std::size_t k = 0; k < 900; ++k)
        s.calendar.push_back({static_cast<std::uint8_t>(k), 2, 3, 4, -static_cast<std::int32_t>(k), std::int64_t(k) << 40});
    s.license_words[0] = 7;
    s.license_words[767] = 0xFFFF0001u;
    s.course_units[100] = 0x66;
    s.extra_course_units[2271] = 0x77;
    s.course_records[62999] = 0x88;
    s.present_flags[28] = 0xCAFEu;
    s.used_car_flags[7] = 0xBEEFu;
    s.used_car_week = 12;
    s.all_available = 1;
    s.available_courses = {db.courses[0], db.courses[5]};
    s.favorite_courses = {db.courses[5], db.courses[0]};
    s.major_menu_project = "garage";
    s.major_menu_page = "top";
    s.display_flags = {1, 0, 1, 0};
    s.display_flag = 0;
    s.saved_menu_stack_length = 12;
    s.saved_menu_stack[0] = 'm';
    s.save_words = {1, -2, 3, -4};
    s.garage_key = 0x12345678u;
    s.garage_id = 9;
}

// Fills all thousand slots with values that fit their packed fields: the power reaches 999 * 251 =
// 250749, below the 18-bit limit of 262144, and the ride order stays below 1023, the value of an
// empty record. Every third car is unused but has a label. The last, 999, is one of these, so the
// garage's length must follow the code and not the used mark.
void fill_garage(GameState& s, const test::SaveDb& db) {
    for (std::size_t i = 0; i < 1000; ++i) {
        GarageEntry e;
        e.used = i % 3 != 0;
        e.label = db.cars[i % db.cars.size()];
        e.paint = static_cast<std::uint32_t>(i % 128);
        e.shown_power = static_cast<std::uint32_t>(i * 251);
        e.shown_weight = static_cast<std::int32_t>(i * 7 % 8192);
        e.obtained_day = menu::kNewGameDay + static_cast<std::int32_t>(i);
        e.odometer = static_cast<std::uint32_t>(i * 1000);
        e.ride_order = static_cast<std::int32_t>(i);
        s.garage.push_back(e);
    }
    s.current_car = 999;
    s.garage[999].has_record = 1;
    s.garage[999].record.selector = 1;
}

void fill_options(GameState& s, const test::SaveDb&) {
    s.options["view_type"] = std::string("BONNET");
    s.options["sound_type"] = std::string("PROLOGIC2");
    s.options["unit_velocity"] = std::string("MPH");
    s.options["race_laps"] = 12;
    s.options["difficulty"] = -3;
    s.options["race_display_meter"] = 0;
    s.options["replay_display_enable"] = 1;
    s.options["game_zone"] = std::string("KR");
    s.options["LAN_live_target"] = std::string("target");
    s.options["LAN_auto_machine_idx"] = 4;
    s.options["race_color_correction"] = std::string("1 2 3 4");
}

// Stores six results with a count of 5, so the comparison after the read demands that results
// beyond the count come back too. The racecode and the series name must be equal for the results
// to be written.
void fill_suspended(GameState& s, const test::SaveDb& db) {
    s.suspended = 1;
    s.suspended_racecode = "league";
    s.suspended_session = 2;
    s.series.name = "league";
    s.series.session = 2;
    s.series.count = 5;
    for (std::size_t k = 0; k < 6; ++k)
        s.series.results.push_back({static_cast<std::int64_t>(db.car_code(k)), static_cast<std::int32_t>(k), 6});
}

void fill_play_lists(GameState& s, const test::SaveDb&) {
    s.play_lists[0].count = 3;
    s.play_lists[0].shuffle = 1;
    s.play_lists[0].entries[2] = {0x42, 1, 0, 2, -1, 9};
    s.play_lists[1].position = 40;
}

void fill_ports(GameState& s, const test::SaveDb&) {
    input::PortConfig one;
    input::set_option(one, "WHEEL FEEDBACK", false);
    input::PortConfig two;
    input::set_button(two[input::Device::pad], input::Device::pad, input::kPadButtons[3], input::ButtonAction::ghost);
    s.options["controllers_1p"] = input::port_text(one);
    s.options["controllers_2p"] = input::port_text(two);
}

TEST_F(GamePayload, ReadGivesBackWhatWasWritten) {
    const RoundTripCase cases[] = {{"empty", [](GameState&, const test::SaveDb&) {}},
                                   {"career", fill_career},
                                   {"full garage", fill_garage},
                                   {"options", fill_options},
                                   {"suspended championship", fill_suspended},
                                   {"play lists", fill_play_lists},
                                   {"controller ports", fill_ports}};
    for (const RoundTripCase& c : cases) {
        SCOPED_TRACE(c.name);
        GameState state;
        c.fill(state, *db);
        const Bytes b = write_game(state, codes());
        std::vector<int> slots;
        GameState back;
        ASSERT_TRUE(read_game(b, back, codes(), &slots));
        // Records outside the payload come from the garage file, whose slots are listed.
        for (const int slot : slots) {
            ASSERT_LT(static_cast<std::size_t>(slot), back.garage.size());
            back.garage[static_cast<std::size_t>(slot)].record = state.garage[static_cast<std::size_t>(slot)].record;
            back.garage[static_cast<std::size_t>(slot)].has_record = 1;
        }
        ASSERT_EQ(back.garage.size(), state.garage.size());
        for (std::size_t i = 0; i < state.garage.size(); ++i) {
            const GarageEntry& a = state.garage[i];
            const GarageEntry& r = back.garage[i];
            // The raw words are left out of the comparison: the reader fills them with whole
            // stored words, while the entries made by the fill functions never set them.
            ASSERT_EQ(std::tie(a.used, a.label, a.paint, a.shown_power, a.shown_weight, a.obtained_day, a.odometer,
                               a.ride_order, a.has_record, a.unknown_code),
                      std::tie(r.used, r.label, r.paint, r.shown_power, r.shown_weight, r.obtained_day, r.odometer,
                               r.ride_order, r.has_record, r.unknown_code))
                << i;
            if (a.has_record) {
                ASSERT_EQ(a.record, r.record) << i;
            }
        }
        EXPECT_EQ(back.current_car, state.current_car);
        // Goes through the options that were set, not those read, because a read also fills in
        // options from the rest of the payload. A missing key makes at() throw, which fails the
        // test.
        for (const auto& [key, value] : state.options) EXPECT_EQ(back.options.at(key), value) << key;
        EXPECT_EQ(back.username, state.username);
        EXPECT_EQ(back.password, state.password);
        EXPECT_EQ(back.last_entry_name, state.last_entry_name);
        EXPECT_EQ(back.score, state.score);
        EXPECT_EQ(back.total_prize_money, state.total_prize_money);
        EXPECT_EQ(back.total_prize_cars, state.total_prize_cars);
        EXPECT_EQ(back.race_counts, state.race_counts);
        EXPECT_EQ(back.avex_distance, state.avex_distance);
        EXPECT_EQ(back.bvex_distance, state.bvex_distance);
        EXPECT_EQ(back.withdrawn, state.withdrawn);
        EXPECT_EQ(back.withdrawn_forelap, state.withdrawn_forelap);
        EXPECT_EQ(back.met_type, state.met_type);
        EXPECT_EQ(back.bvex_driver, state.bvex_driver);
        EXPECT_EQ(back.day, state.day);
        EXPECT_EQ(back.calendar, state.calendar);
        EXPECT_EQ(back.license_words, state.license_words);
        EXPECT_EQ(back.course_units, state.course_units);
        EXPECT_EQ(back.extra_course_units, state.extra_course_units);
        EXPECT_EQ(back.course_records, state.course_records);
        EXPECT_EQ(back.present_flags, state.present_flags);
        EXPECT_EQ(back.used_car_flags, state.used_car_flags);
        EXPECT_EQ(back.used_car_week, state.used_car_week);
        EXPECT_EQ(back.all_available, state.all_available);
        EXPECT_EQ(back.available_cars, state.available_cars);
        EXPECT_EQ(back.available_courses, state.available_courses);
        EXPECT_EQ(back.favorite_cars, state.favorite_cars);
        EXPECT_EQ(back.favorite_courses, state.favorite_courses);
        EXPECT_EQ(back.suspended, state.suspended);
        EXPECT_EQ(back.suspended_racecode, state.suspended_racecode);
        EXPECT_EQ(back.suspended_session, state.suspended_session);
        EXPECT_EQ(back.series.name, state.series.name);
        EXPECT_EQ(back.series.results, state.series.results);
        EXPECT_EQ(back.play_lists, state.play_lists);
        EXPECT_EQ(back.major_menu_project, state.major_menu_project);
        EXPECT_EQ(back.major_menu_page, state.major_menu_page);
        EXPECT_EQ(back.display_flags, state.display_flags);
        EXPECT_EQ(back.display_flag, state.display_flag);
        EXPECT_EQ(back.saved_menu_stack_length, state.saved_menu_stack_length);
        EXPECT_EQ(back.saved_menu_stack, state.saved_menu_stack);
        EXPECT_EQ(back.save_words, state.save_words);
        EXPECT_EQ(back.garage_key, state.garage_key);
        EXPECT_EQ(back.garage_id, state.garage_id);
        EXPECT_EQ(back.payload, b);
        // back now holds b as its base as well as the fields read from it. Equal bytes mean that
        // reading and writing undo each other, so saving repeatedly does not make the file drift.
        EXPECT_EQ(write_game(back, codes()), b) << "a second write changes nothing";
    }
}

// An outside reader and builder of the layout (python3 with struct and zlib) reads what we
// write and writes what we read.
TEST_F(GamePayload, AnOutsideScriptReadsAndBuildsPayloads) {
    if (!test::require_program("python3")) return;
    test::TempDir dir;
    const std::string script = (std::filesystem::path(KELV_SUPPORT_DIR) / "game_payload_check.py").string();
    GameState state;
    state.username = "Newcomer";
    // The vector returned by write_game lives until the end of this full expression, so the
    // pointer is valid while the string is built. The size is passed because the payload contains
    // zero bytes.
    test::write_file(dir / "new.bin", std::string(reinterpret_cast<const char*>(write_game(state, codes()).data()),
                                                  kGamePayloadSize));
    const test::CommandOutput checked =
        test::command_output("python3 '" + script + "' check '" + (dir / "new.bin").string() + "' Newcomer");
    EXPECT_EQ(checked.status, 0) << checked.out;
    EXPECT_EQ(checked.out, "ok\n");

    // The codes go to the script as decimal numbers. The third is not in the database and must
    // come back as a kept, unused entry with that code.
    const std::string cars = std::to_string(db->car_code(4)) + " " + std::to_string(db->car_code(0)) + " " +
                             std::to_string(0x00000000ABCDEF01ull);
    const test::CommandOutput built =
        test::command_output("python3 '" + script + "' build '" + (dir / "built.bin").string() + "' " + cars);
    ASSERT_EQ(built.status, 0) << built.out;
    const Bytes b = test::read_bytes(dir / "built.bin");
    ASSERT_TRUE(valid_game(b));
    std::vector<int> slots;
    GameState back;
    back.options["app_setting"] = std::string("kept");
    ASSERT_TRUE(read_game(b, back, codes(), &slots));
    EXPECT_EQ(back.username, "Outside");
    EXPECT_EQ(back.score, 31337);
    EXPECT_EQ(back.day, menu::kNewGameDay + 40);
    ASSERT_EQ(back.garage.size(), 3u);
    EXPECT_EQ(back.garage[0].label, db->cars[4]);
    EXPECT_EQ(back.garage[1].label, db->cars[0]);
    for (std::size_t i = 0; i < 2; ++i) {
        const GarageEntry& e = back.garage[i];
        EXPECT_EQ(e.used, 1);
        EXPECT_EQ(e.paint, 9u);
        EXPECT_EQ(e.shown_power, 300u);
        EXPECT_EQ(e.shown_weight, 1100);
        EXPECT_EQ(e.obtained_day, menu::kNewGameDay + 10 + static_cast<std::int32_t>(i));
        EXPECT_EQ(e.odometer, 7000 + i);
        EXPECT_EQ(e.ride_order, 512 + static_cast<std::int32_t>(i));
    }
    EXPECT_EQ(back.garage[2].unknown_code, 0xABCDEF01);
    EXPECT_EQ(back.garage[2].used, 0);
    EXPECT_EQ(back.current_car, 1);
    // Only the second car has a record and it is the car in use, so the record came with the
    // payload and nothing is asked of the garage file.
    EXPECT_TRUE(slots.empty());
    EXPECT_EQ(back.option_text("view_type"), "BONNET");
    EXPECT_EQ(back.option_int("race_laps", 0), 5);
    EXPECT_EQ(back.option_text("unit_velocity"), "MPH");
    EXPECT_EQ(back.option_int("replay_display_enable", -1), 1);
    EXPECT_EQ(back.option_int("race_display_meter", -1), 1);
    EXPECT_EQ(back.option_int("race_display_map", -1), 0);
    EXPECT_EQ(back.option_text("game_zone"), "US");
    EXPECT_EQ(back.option_text("LAN_machine_name"), "Machine");
    EXPECT_EQ(back.option_text("race_color_correction"), "2 -1 0 4");
    // The payload has no place for this option, so the value set before the read must still be
    // there.
    EXPECT_EQ(back.option_text("app_setting"), "kept");
    ASSERT_EQ(back.garage[1].has_record, 1);
    // The expected byte is 1164 * 5 = 5820 cut to eight bits, which is 188.
    EXPECT_EQ(back.garage[1].record.parts[0], static_cast<std::uint8_t>(1164 * 5));
    EXPECT_EQ(write_game(back, codes()), b) << "what we read we write back unchanged";
}

} // namespace
} // namespace kelv::save
