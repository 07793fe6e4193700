/*
 * Checks the records file that carries one car's database rows, first as a format and then as the
 * result of collecting. The format tests serialize a hand-made sample or build raw bytes, and
 * expect parse to give back equal records or one of two error texts. The collecting tests run over
 * the fixture database and compare which rows, texts and car file bytes are gathered, and in what
 * order. Both halves meet where collected records are serialized and parsed again.
 */
#include "game/db/car_records.h"

#include "tests/game/db/car_fixture.h"
#include "tests/support/spec_files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace kelv::db {
namespace {

using test::DbBytes;
using test::FileTree;

// The values cover edge cases: an id whose four bytes differ, a row without bytes, a row without a
// label, two texts under one key, an empty text and a car file of odd length. The expected header
// bytes and the Python script below repeat these values, so a change here must be made there too.
CarRecords sample() {
    CarRecords r;
    r.label = "my_car";
    r.id = 0x01020304;
    r.rows = {{"GENERIC_CAR", "my_car", 1, {1, 2, 3}}, {"RACE", "race_x", 50, {}}, {"ENGINE", "", 0xFFFFFFFE, DbBytes(113, 9)}};
    r.texts = {{"UnistrDB", 0, "zero"}, {"UnistrDB", 0, "again"}, {"american_StrDB", 7, ""}};
    r.car_file = {8, 7, 6, 5, 4, 3, 2, 1, 0};
    return r;
}

std::optional<CarRecords> parse(const DbBytes& file, std::string* error = nullptr) {
    return CarRecords::parse(file, error);
}

std::string error_of(const DbBytes& file) {
    // The start value shows up in the comparison if parse fails without setting a text.
    std::string error = "(none)";
    EXPECT_FALSE(parse(file, &error));
    return error;
}

TEST(CarRecords, SerializeWritesTheFormatAndParseGivesItBack) {
    const CarRecords r = sample();
    const DbBytes bytes = r.serialize();
    // 22 bytes are the 8 of the signature, a 4-byte length, the 6 letters of my_car and the 4-byte
    // id, low byte first.
    DbBytes head(bytes.begin(), bytes.begin() + 22);
    EXPECT_EQ(head, (DbBytes{'K', 'E', 'L', 'V', 'R', 'E', 'C', '1', 6, 0, 0, 0, 'm', 'y', '_', 'c', 'a', 'r', 4, 3, 2, 1}));
    auto back = parse(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, r);
}

TEST(CarRecords, TextGivesTheFirstOfEqualEntries) {
    const CarRecords r = sample();
    ASSERT_NE(r.text("UnistrDB", 0), nullptr);
    EXPECT_EQ(*r.text("UnistrDB", 0), "zero");
    // Table and id must match in the same entry: the sample has UnistrDB and it has id 7, but not
    // together.
    EXPECT_EQ(r.text("UnistrDB", 7), nullptr);
    EXPECT_EQ(r.text("american_StrDB", 0), nullptr);
}

TEST(CarRecords, RefusesOtherFiles) {
    EXPECT_EQ(error_of(DbBytes{'K', 'E', 'L', 'V', 'R', 'E', 'C'}), "not a records file");
    DbBytes other = sample().serialize();
    other[7] = '2';
    EXPECT_EQ(error_of(other), "not a records file");
    EXPECT_EQ(error_of({}), "not a records file");
}

TEST(CarRecords, EveryCutIsCutShortAndTrailingBytesAreIgnored) {
    const DbBytes whole = sample().serialize();
    // Below 8 bytes the signature itself is incomplete and the other error applies. From 8 on,
    // each missing byte is an error, so no field is optional, not even the car file at the end.
    for (std::size_t n = 8; n < whole.size(); ++n)
        EXPECT_EQ(error_of(DbBytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n))),
                  "the records file is cut short")
            << n << " bytes";
    DbBytes longer = whole;
    longer.insert(longer.end(), {1, 2, 3, 4, 5});
    EXPECT_EQ(parse(longer), sample());
}

TEST(CarRecords, RowCountOfZeroIsCutShort) {
    CarRecords r = sample();
    r.rows.clear();
    // Serialize writes a count of 0 without complaint and parse refuses it, so a collector must
    // not hand out records without rows.
    EXPECT_EQ(error_of(r.serialize()), "the records file is cut short");
}

// Header, row count, rows of empty strings and bytes (16 bytes each), then `rest`.
DbBytes with_rows(std::uint32_t count, std::size_t rows, const DbBytes& rest) {
    // The label is the single letter c and the id is 9. The count is written as given, so it can
    // disagree with the rows that follow.
    DbBytes file = {'K', 'E', 'L', 'V', 'R', 'E', 'C', '1', 1, 0, 0, 0, 'c', 9, 0, 0, 0};
    const DbBytes c = test::db_row(4, {{0, count}});
    file.insert(file.end(), c.begin(), c.end());
    for (std::size_t i = 0; i < rows; ++i) {
        const DbBytes row = test::db_row(16, {{8, static_cast<std::uint32_t>(i)}});
        file.insert(file.end(), row.begin(), row.end());
    }
    file.insert(file.end(), rest.begin(), rest.end());
    return file;
}

TEST(CarRecords, CountsAbove100000ReadOnly100000Entries) {
    // The 100,001st row would start with 1: read as the text count instead.
    const DbBytes rest = {1, 0, 0, 0, 1, 0, 0, 0, 'P', 3, 0, 0, 0, 2, 0, 0, 0, 'h', 'i', 0, 0, 0, 0};
    // The rest then reads as one text (table P, id 3, the two bytes hi) and a car file of length
    // 0. A count above the cap is no error in itself; reading just goes on with the next field
    // after 100,000 rows.
    auto r = parse(with_rows(100001, 100000, rest));
    ASSERT_TRUE(r);
    ASSERT_EQ(r->rows.size(), 100000u);
    EXPECT_EQ(r->rows.back().id, 99999u);
    ASSERT_EQ(r->texts.size(), 1u);
    EXPECT_EQ(r->texts[0], (CarRecords::Text{"P", 3, "hi"}));
    EXPECT_TRUE(r->car_file.empty());
}

TEST(CarRecords, HugeCountsAreCutShort) {
    EXPECT_EQ(error_of(with_rows(0xFFFFFFFF, 3, {})), "the records file is cut short");
    // A text count near 2^32 after one row.
    EXPECT_EQ(error_of(with_rows(1, 1, {0xFF, 0xFF, 0xFF, 0xFF})), "the records file is cut short");
    // A string whose byte count runs past the span.
    DbBytes file = sample().serialize();
    // Offset 8 is the length of the label, right after the signature.
    test::poke32(file, 8, 0xFFFFFFF0);
    EXPECT_EQ(error_of(file), "the records file is cut short");
}

// The outside check: a reader written from the format with Python's struct module reads
// our file field by field, and a file it writes parses here.
TEST(CarRecords, PythonStructReadsAndWritesTheFormat) {
    if (!test::require_program("python3")) return;
    test::TempDir dir;
    const DbBytes ours = sample().serialize();
    {
        // The inner block closes the stream, so the bytes are on disk before Python opens the
        // file.
        std::ofstream out(dir / "ours.records", std::ios::binary);
        out.write(reinterpret_cast<const char*>(ours.data()), static_cast<std::streamsize>(ours.size()));
    }
    test::write_file(dir / "check.py", R"(import struct, sys
def read(path):
    data = open(path, 'rb').read()
    assert data[:8] == b'KELVREC1'
    at = 8
    def u32():
        nonlocal at
        (v,) = struct.unpack_from('<I', data, at)
        at += 4
        return v
    def blob():
        nonlocal at
        n = u32()
        assert at + n <= len(data)
        b = data[at:at + n]
        at += n
        return b
    label = blob(); car = u32()
    rows = [(blob(), blob(), u32(), blob()) for _ in range(u32())]
    texts = [(blob(), u32(), blob()) for _ in range(u32())]
    car_file = blob()
    return label, car, rows, texts, car_file
label, car, rows, texts, car_file = read(sys.argv[1])
assert label == b'my_car' and car == 0x01020304, (label, car)
assert rows == [(b'GENERIC_CAR', b'my_car', 1, bytes([1, 2, 3])), (b'RACE', b'race_x', 50, b''),
                (b'ENGINE', b'', 0xFFFFFFFE, bytes([9]) * 113)], rows
assert texts == [(b'UnistrDB', 0, b'zero'), (b'UnistrDB', 0, b'again'), (b'american_StrDB', 7, b'')], texts
assert car_file == bytes([8, 7, 6, 5, 4, 3, 2, 1, 0]), car_file
def s(b): return struct.pack('<I', len(b)) + b
out = b'KELVREC1' + s(b'py_car') + struct.pack('<I', 77)
out += struct.pack('<I', 1) + s(b'TIRESIZE') + s(b'ts_x') + struct.pack('<I', 9) + s(bytes([11, 0, 165, 45]))
out += struct.pack('<I', 1) + s(b'UnistrDB') + struct.pack('<I', 4) + s('caf\u00e9'.encode())
out += s(b'\x01\x00\x00\x00\x00\x00\x00\x00')
open(sys.argv[2], 'wb').write(out)
)");
    const std::string command = "python3 '" + (dir / "check.py").string() + "' '" + (dir / "ours.records").string() +
                                "' '" + (dir / "theirs.records").string() + "'";
    ASSERT_EQ(test::run_command(command), 0);
    const std::string theirs = test::read_file(dir / "theirs.records");
    auto r = parse(DbBytes(theirs.begin(), theirs.end()));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->label, "py_car");
    EXPECT_EQ(r->id, 77u);
    EXPECT_EQ(r->rows, (std::vector<CarRecords::Row>{{"TIRESIZE", "ts_x", 9, {11, 0, 165, 45}}}));
    // Lengths count bytes, not characters: the four letters are five bytes in UTF-8.
    EXPECT_EQ(r->texts, (std::vector<CarRecords::Text>{{"UnistrDB", 4, "caf\xC3\xA9"}}));
    EXPECT_EQ(r->car_file, (DbBytes{1, 0, 0, 0, 0, 0, 0, 0}));
}

// Kind codes in the car file are indexes into this list: the fixture's 35 leads to RACE and 38 to
// ENEMY_CARS. The gaps at 34 and 39 and numbers past the end give an empty name.
TEST(CarRecords, NamedTables) {
    EXPECT_EQ(named_table(0), "GENERIC_CAR");
    EXPECT_EQ(named_table(33), "TIREFORCEVOL");
    EXPECT_EQ(named_table(34), "");
    EXPECT_EQ(named_table(35), "RACE");
    EXPECT_EQ(named_table(36), "DEFAULT_PARTS");
    EXPECT_EQ(named_table(37), "DEFAULT_PARAM");
    EXPECT_EQ(named_table(38), "ENEMY_CARS");
    EXPECT_EQ(named_table(39), "");
    EXPECT_EQ(named_table(0xFFFFFFFF), "");
}

using RowKey = std::tuple<std::string, std::string, std::uint32_t, std::size_t>;

std::vector<RowKey> keys(const CarRecords& r) {
    std::vector<RowKey> out;
    for (const auto& row : r.rows) out.emplace_back(row.table, row.label, row.id, row.bytes.size());
    return out;
}

TEST(CarRecordsCollect, FollowsEveryReferenceOnceInQueueOrder) {
    FileTree tree = test::car_db_tree();
    auto db = test::open_car_db(tree);
    std::string error;
    auto r = collect_car_records(*db, "my_car", &error);
    ASSERT_TRUE(r) << error;
    EXPECT_EQ(r->label, "my_car");
    EXPECT_EQ(r->id, 1u);
    // The car's own row, its name, variation and arcade rows and the car file's entries come
    // first; then each row's references follow in turn. CHASSIS 5 therefore stands where the
    // arcade row asks for it, ahead of FRONTTIRE, and is not repeated for DEFAULT_PARTS 100 or the
    // tyres. RACE keeps its label but none of its 151 bytes. DEFAULT_PARAM 71 is missing because
    // word 5 of ENEMY_CARS 61 is 36, not 37.
    EXPECT_EQ(keys(*r), (std::vector<RowKey>{
                            {"GENERIC_CAR", "my_car", 1, 24},
                            {"CAR_NAME_american", "", 1, 4},
                            {"CAR_VARIATION_american", "", 1, 4},
                            {"ARCADEINFO_NORMAL", "my_car", 80, 64},
                            {"RACE", "race_x", 50, 0},
                            {"ENEMY_CARS", "", 60, 24},
                            {"ENEMY_CARS", "", 61, 24},
                            {"DEFAULT_PARTS", "df_pt_my_car", 100, 208},
                            {"VARIATIONamerican", "mycar_body_01", 300, 52},
                            {"VARIATIONamerican", "mycar_body_01", 300, 52},
                            {"CHASSIS", "ch_my_car_a", 5, 37},
                            {"DEFAULT_PARAM", "", 70, 37},
                            {"DEFAULT_PARTS", "", 101, 208},
                            {"FRONTTIRE", "", 20, 59},
                            {"REARTIRE", "", 21, 56},
                            {"ENGINE", "", 30, 113},
                            {"TIRESIZE", "", 9, 4},
                        }));
    EXPECT_EQ(r->rows[10].bytes, DbBytes(37, 0x55));
    EXPECT_EQ(r->rows[9].bytes[4], 2); // the second variation row of the run
    // ENGINE names the texts 0, 1, 1, 2, 99 and 0: repeats are taken once, and 99 is left out
    // without an error.
    EXPECT_EQ(r->texts, (std::vector<CarRecords::Text>{{"american_StrDB", 0, "My\nCar"},
                                                       {"UnistrDB", 0, "zero"},
                                                       {"UnistrDB", 1, "one"},
                                                       {"UnistrDB", 2, "two"}}));
    // The car file is kept as it stands, with its count of 5 and the 8 bytes after the third
    // entry, although that tail is too short for a fourth.
    EXPECT_EQ(r->car_file, test::car_file_of(5, {{50, 35}, {60, 38}, {61, 38}}, 8));
    EXPECT_EQ(parse(r->serialize()), *r);
}

TEST(CarRecordsCollect, CarFileShorterThan8BytesIsNotKept) {
    FileTree tree = test::car_db_tree();
    // Seven bytes are one short of the count. The car is still collected, just without the rows
    // its file would add.
    tree.add(std::string(test::kCarFolder) + "CARS/0000000000000001", DbBytes{1, 0, 0, 0, 0, 0, 0});
    auto db = test::open_car_db(tree);
    auto r = collect_car_records(*db, "my_car", nullptr);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->car_file.empty());
    for (const auto& row : r->rows) {
        EXPECT_NE(row.table, "RACE");
        EXPECT_NE(row.table, "ENEMY_CARS");
    }
}

TEST(CarRecordsCollect, CarFileCountNear2To64StopsAtTheLastWholeEntry) {
    FileTree tree = test::car_db_tree();
    // The tail of 15 bytes is one short of a second entry. The count times 16 does not fit in 64
    // bits, so the end has to come from the bytes present. DEFAULT_PARTS right after RACE shows
    // that nothing was read from the tail.
    tree.add(std::string(test::kCarFolder) + "CARS/0000000000000001",
             test::car_file_of(0xFFFFFFFFFFFFFFFFull, {{50, 35}}, 15));
    auto db = test::open_car_db(tree);
    auto r = collect_car_records(*db, "my_car", nullptr);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->rows[4], (CarRecords::Row{"RACE", "race_x", 50, {}}));
    EXPECT_EQ(r->rows[5].table, "DEFAULT_PARTS");
}

TEST(CarRecordsCollect, RefusesModCarsAndCarsOfOtherDiscs) {
    FileTree tree = test::car_db_tree();
    tree.add("mods/.cars", "m1\tmods/m1/cars/mod_car.ini\n");
    ModBuilders builders;
    builders.build = [](SpecDb&, std::string_view, const std::map<int, std::string>&) {
        ModCars set;
        set.defs["mod_car"].label = "mod_car";
        return set;
    };
    auto db = test::open_car_db(tree, builders);
    std::string error;
    EXPECT_FALSE(collect_car_records(*db, "mod_car", &error));
    EXPECT_EQ(error, "a mod car is not exported (its mod is shared as it is)");
    EXPECT_FALSE(collect_car_records(*db, "nope", &error));
    EXPECT_EQ(error, "nope is not a car of this disc");
    // The error pointer may be null on failure too.
    EXPECT_FALSE(collect_car_records(*db, "nope", nullptr));

    // A labelled car without a single row could not be read back.
    FileTree rowless;
    // The label list gives ghost the id 4, but no table holds a row for it, so it is refused like
    // an unknown label.
    rowless.add("specdb/DB/GENERIC_CAR.idi", test::label_list({{"ghost", 4}}));
    EXPECT_FALSE(collect_car_records(*test::open_car_db(rowless), "ghost", &error));
    EXPECT_EQ(error, "ghost is not a car of this disc");

    FileTree bare;
    bare.add_folder("specdb/DB/");
    EXPECT_FALSE(collect_car_records(*test::open_car_db(bare), "my_car", &error));
    EXPECT_EQ(error, "my_car is not a car of this disc");
}

} // namespace
} // namespace kelv::db
