/*
 * Checks the reader and writer of the binary car records file, both against each other and against
 * bytes made without the writer. FileBuilder lays out correct and broken files for the error
 * tests, while sample gives the records for the round trip, the truncation test and the Python
 * check. The error tests compare exact messages and so also fix the order in which the reader
 * checks a file: magic and count first, then each record's fields in file order, and its minimum
 * sizes last. A change to the format has to be made in the builder and the Python script as well.
 */
#include "engine/third_game_data/car_record_file.h"

#include "engine/base/bytes.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using torv::data::CarRecordFile;
using torv::data::TableId;
using Bytes = std::vector<std::uint8_t>;

// A file built field by field from the format, independent of the writer.
struct FileBuilder {
    // The eight magic bytes and the 32-bit count make a header of 12 bytes.
    Bytes bytes{'V', 'X', '3', 'R', 'C', 'A', 'R', '1'};
    explicit FileBuilder(std::uint32_t count) { torv::put_u32(bytes, count); }
    // The texts argument writes only the count byte. That many text calls must follow before the
    // next record, or the reader takes the next record's bytes for texts.
    FileBuilder& record(std::uint8_t table, const std::string& label, std::size_t data_size, std::uint8_t texts) {
        torv::put_u8(bytes, table);
        blob(label);
        torv::put_u16(bytes, static_cast<std::uint16_t>(data_size));
        // The data counts up from 0 and starts again after 255, so shifted bytes would be noticed.
        for (std::size_t i = 0; i < data_size; ++i) torv::put_u8(bytes, static_cast<std::uint8_t>(i));
        torv::put_u8(bytes, texts);
        return *this;
    }
    FileBuilder& text(std::uint16_t field, std::uint8_t kind, const std::string& text) {
        torv::put_u16(bytes, field);
        torv::put_u8(bytes, kind);
        blob(text);
        return *this;
    }
    void blob(const std::string& s) {
        torv::put_u16(bytes, static_cast<std::uint16_t>(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
    }
};

// Returns an empty string for a file that parses. It also checks that the reader gives a result
// exactly when it reports no error, so every caller tests that rule too.
std::string error_of(const Bytes& bytes) {
    std::string error;
    const auto got = torv::data::parse_car_records(bytes, &error);
    EXPECT_EQ(got.has_value(), error.empty());
    return error;
}

// The three records cover the awkward values: an empty text, a label and data of 300 bytes whose
// length needs both length bytes, the highest field number, and a long text at the very end of the
// file.
CarRecordFile sample() {
    CarRecordFile f;
    f.records.push_back({TableId::engine, "eng_a", Bytes(68, 7), {{16, 1, "V8"}, {56, 0, ""}, {0, 2, "eng_a_id"}}});
    f.records.push_back({TableId::car, "car_a", Bytes(300, 1), {}});
    f.records.push_back({TableId::arcade_car, std::string(300, 'x'), Bytes(16, 0xFF), {{65535, 2, std::string(999, 'y')}}});
    return f;
}

// A file shorter than its 12-byte header is not recognised at all, even when its magic is right;
// from 12 bytes on, missing data counts as an early end.
TEST(CarRecordFile, FileShapeErrors) {
    const Bytes empty = FileBuilder(0).bytes;
    Bytes trailing = empty;
    trailing.push_back(0);
    Bytes other = empty;
    other[7] = '2';
    // One byte less than the header: the magic is whole but the count is not.
    const Bytes short_magic(empty.begin(), empty.begin() + 11);
    const struct {
        const char* name;
        Bytes bytes;
        std::string error;
    } cases[] = {
        {"empty file", empty, ""},
        {"one byte more", trailing, "trailing data"},
        {"11 bytes", short_magic, "not a car records file"},
        {"no bytes", {}, "not a car records file"},
        {"other magic", other, "not a car records file"},
        {"count 4097, nothing after", FileBuilder(4097).bytes, "too many records"},
        {"count at its maximum", FileBuilder(0xFFFFFFFF).bytes, "too many records"},
        {"count 4096, nothing after", FileBuilder(4096).bytes, "the file ends early"},
        {"one record promised", FileBuilder(1).bytes, "the file ends early"},
    };
    // The 4097 case has no records behind it and still reports too many, so the limit is checked
    // before any record is read. With 4096 the count is accepted and the missing record is the
    // error.
    for (const auto& c : cases) EXPECT_EQ(error_of(c.bytes), c.error) << c.name;
    const auto got = torv::data::parse_car_records(empty);
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->records.empty());
}

TEST(CarRecordFile, ACountOf4096IsRead) {
    FileBuilder b(4096);
    // The table numbers run through 0 to 35 again and again, so each known table is read, and
    // record 35 is the first with table 35. Each record has 16 data bytes, the least the reader
    // accepts.
    for (int i = 0; i < 4096; ++i) b.record(static_cast<std::uint8_t>(i % 36), "r" + std::to_string(i), 16, 0);
    std::string error;
    const auto got = torv::data::parse_car_records(b.bytes, &error);
    ASSERT_TRUE(got) << error;
    ASSERT_EQ(got->records.size(), 4096u);
    EXPECT_EQ(got->records[35].table, TableId::arcade_car);
    EXPECT_EQ(got->records[4095].label, "r4095");
}

// A record needs a label and at least 16 data bytes, and its table must be 0 to 35 and its text
// kinds 0 to 2. The number in a message counts records from 0, so the second record is reported as
// record 1.
TEST(CarRecordFile, RecordErrors) {
    const struct {
        const char* name;
        Bytes bytes;
        std::string error;
    } cases[] = {
        {"table 35", FileBuilder(1).record(35, "a", 16, 0).bytes, ""},
        {"table 36", FileBuilder(1).record(36, "a", 16, 0).bytes, "unknown table 36"},
        {"table 255", FileBuilder(1).record(255, "a", 16, 0).bytes, "unknown table 255"},
        {"text kind 2", FileBuilder(1).record(6, "a", 16, 1).text(0, 2, "t").bytes, ""},
        {"text kind 3", FileBuilder(1).record(6, "a", 16, 1).text(0, 3, "t").bytes, "unknown text kind"},
        {"15 data bytes", FileBuilder(1).record(6, "a", 15, 0).bytes, "record 0 is too short"},
        {"16 data bytes", FileBuilder(1).record(6, "a", 16, 0).bytes, ""},
        {"empty label", FileBuilder(1).record(6, "", 16, 0).bytes, "record 0 is too short"},
        {"second too short", FileBuilder(2).record(6, "a", 16, 0).record(6, "b", 0, 0).bytes, "record 1 is too short"},
        // The table is refused before the record's other fields are looked at.
        {"table 36, then nothing", [] {
             Bytes b = FileBuilder(1).bytes;
             torv::put_u8(b, 36);
             return b;
         }(),
         "unknown table 36"},
        {"text kind refused before its length", [] {
             // The file stops right after the kind, with no length behind it. Reading the length
             // before checking the kind would report an early end instead.
             Bytes b = FileBuilder(1).record(6, "a", 16, 1).bytes;
             torv::put_u16(b, 0);
             torv::put_u8(b, 9);
             return b;
         }(),
         "unknown text kind"},
        {"too short is checked after the texts", [] {
             // The record has only 2 data bytes and its one text breaks off after the field
             // number. The early end is reported, so the minimum size is looked at only once the
             // texts are read.
             Bytes b = FileBuilder(1).record(6, "a", 2, 1).bytes;
             torv::put_u16(b, 0);
             return b;
         }(),
         "the file ends early"},
        {"label length past the end", [] {
             Bytes b = FileBuilder(1).bytes;
             torv::put_u8(b, 6);
             // The label claims 65535 bytes and none follow. The reader must compare the length
             // with what is left before it takes the bytes.
             torv::put_u16(b, 0xFFFF);
             return b;
         }(),
         "the file ends early"},
        {"text count at its maximum", FileBuilder(1).record(6, "a", 16, 255).bytes, "the file ends early"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(c.bytes), c.error) << c.name;
}

// The count promises three records, so a cut at any place from byte 12 on leaves something
// missing, whether it falls inside a length, inside data or between two records. Below 12 the
// header itself is incomplete.
TEST(CarRecordFile, ACutFileEndsEarlyAtEveryByte) {
    const Bytes whole = torv::data::serialize_car_records(sample());
    ASSERT_TRUE(torv::data::parse_car_records(whole));
    for (std::size_t n = 12; n < whole.size(); ++n)
        EXPECT_EQ(error_of(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n))), "the file ends early")
            << n;
    for (std::size_t n = 0; n < 12; ++n)
        EXPECT_EQ(error_of(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n))), "not a car records file")
            << n;
    // Inside the third record's texts: its 999-byte text is the file's last field.
    const Bytes cut(whole.begin(), whole.end() - 500);
    EXPECT_EQ(error_of(cut), "the file ends early");
}

// Label, data and text lengths are 16-bit and the number of texts is 8-bit, so 65535 and 255 are
// the largest values that can be written.
TEST(CarRecordFile, LengthsAtTheirMaximaReadBack) {
    CarRecordFile f;
    CarRecordFile::Record r{TableId::car, std::string(65535, 'l'), Bytes(65535, 3), {}};
    for (int i = 0; i < 254; ++i) r.texts.push_back({static_cast<std::uint16_t>(i), static_cast<std::uint8_t>(i % 3), "t"});
    // This is text number 255, after the 254 from the loop.
    r.texts.push_back({65535, 2, std::string(65535, 'z')});
    f.records.push_back(r);
    // A small record follows the big one, so a reader that loses its place in the long fields
    // fails here.
    f.records.push_back({TableId::brake, "b", Bytes(16), {}});
    const Bytes bytes = torv::data::serialize_car_records(f);
    std::string error;
    const auto back = torv::data::parse_car_records(bytes, &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(*back, f);
}

TEST(CarRecordFile, WritingAndReadingBackKeepsEverything) {
    const CarRecordFile original = sample();
    const Bytes bytes = torv::data::serialize_car_records(original);
    std::string error;
    const auto back = torv::data::parse_car_records(bytes, &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(*back, original);
    ASSERT_EQ(back->records.size(), 3u);
    EXPECT_EQ(back->records[0].texts[2].kind, 2);
    // 65535 uses all 16 bits of the field number, so a narrower or signed type would not bring it
    // back.
    EXPECT_EQ(back->records[2].texts[0].field, 65535);
    // Written as the format says: magic, count, then the first record's table and label.
    const Bytes head(bytes.begin(), bytes.begin() + 15);
    // After the magic come the count 3 in four bytes, table 6 for the engine and the length 5 of
    // eng_a in two bytes, lowest byte first.
    EXPECT_EQ(head, (Bytes{'V', 'X', '3', 'R', 'C', 'A', 'R', '1', 3, 0, 0, 0, 6, 5, 0}));
    // Writing the parsed records again must give the same bytes, so nothing in the file depends on
    // more than the records.
    EXPECT_EQ(torv::data::serialize_car_records(*back), bytes);
}

// The outside check: a reader and writer of the format written with Python's struct module
// unpack our file field by field, and pack a file that we read.
TEST(CarRecordFile, PythonStructReadsAndWritesTheFormat) {
    // Without Python the test ends here and checks nothing further.
    if (!kelv::test::require_program("python3")) return;
    kelv::test::TempDir dir;
    const Bytes ours = torv::data::serialize_car_records(sample());
    kelv::test::write_file(dir / "ours.bin", std::string(ours.begin(), ours.end()));
    // The script's formats start with a less-than sign, which means little-endian without padding,
    // so a field and kind take exactly 3 bytes. A failed assert ends Python with a non-zero
    // status, which the check on run_command catches. In the raw string the escape in the label
    // reaches Python as written.
    kelv::test::write_file(dir / "check.py", R"(import struct, sys
data = open(sys.argv[1], 'rb').read()
assert data[:8] == b'VX3RCAR1'
(count,) = struct.unpack_from('<I', data, 8)
at = 12
def take(fmt):
    global at
    values = struct.unpack_from(fmt, data, at)
    at += struct.calcsize(fmt)
    return values[0] if len(values) == 1 else values
def blob():
    global at
    n = take('<H')
    assert at + n <= len(data)
    at += n
    return data[at - n:at]
records = []
for _ in range(count):
    table = take('<B'); label = blob(); body = blob()
    texts = []
    for _ in range(take('<B')):
        field, kind = take('<HB')
        texts.append((field, kind, blob()))
    records.append((table, label, body, texts))
assert at == len(data)
assert records == [
    (6, b'eng_a', bytes([7]) * 68, [(16, 1, b'V8'), (56, 0, b''), (0, 2, b'eng_a_id')]),
    (30, b'car_a', bytes([1]) * 300, []),
    (35, b'x' * 300, bytes([255]) * 16, [(65535, 2, b'y' * 999)]),
], records
def s(b): return struct.pack('<H', len(b)) + b
out = b'VX3RCAR1' + struct.pack('<I', 2)
out += struct.pack('<B', 17) + s(b'gear_py') + s(bytes(range(20))) + struct.pack('<B', 0)
out += struct.pack('<B', 6) + s('moteur_\u00e9'.encode()) + s(bytes(70)) + struct.pack('<B', 2)
out += struct.pack('<HB', 18, 1) + s(b'turbo') + struct.pack('<HB', 64, 0) + s(b'')
open(sys.argv[2], 'wb').write(out)
)");
    ASSERT_EQ(kelv::test::run_command("python3 '" + (dir / "check.py").string() + "' '" + (dir / "ours.bin").string() +
                                      "' '" + (dir / "theirs.bin").string() + "'"),
              0);
    const Bytes theirs = kelv::test::read_bytes(dir / "theirs.bin");
    std::string error;
    const auto got = torv::data::parse_car_records(theirs, &error);
    ASSERT_TRUE(got) << error;
    CarRecordFile want;
    // Matches the script's bytes(range(20)), the values 0 to 19.
    Bytes counted(20);
    for (std::size_t i = 0; i < counted.size(); ++i) counted[i] = static_cast<std::uint8_t>(i);
    want.records.push_back({TableId::gear, "gear_py", counted, {}});
    // The label's last character is two bytes in UTF-8, so its stored length is 9 and not 8;
    // lengths count bytes.
    want.records.push_back({TableId::engine, "moteur_\xC3\xA9", Bytes(70), {{18, 1, "turbo"}, {64, 0, ""}}});
    EXPECT_EQ(*got, want);
}

// Each pair is a field offset and a text kind, and the order is part of what is checked.
TEST(CarRecordFile, TextFieldsOfEngineRecords) {
    using Field = std::pair<std::uint16_t, std::uint8_t>;
    const auto engine = torv::data::record_text_fields(TableId::engine);
    EXPECT_EQ(std::vector<Field>(engine.begin(), engine.end()),
              (std::vector<Field>{{16, 1}, {18, 1}, {20, 1}, {56, 0}, {60, 1}, {64, 1}}));
    // 36 is one past the last table and must give an empty list like the known tables without text
    // fields.
    for (std::uint32_t t : {0u, 5u, 7u, 30u, 35u, 36u})
        EXPECT_TRUE(torv::data::record_text_fields(static_cast<TableId>(t)).empty()) << t;
}

} // namespace
