/*
 * Checks how ImagePack parses gpb archives of versions 0, 1 and 2, finds entries by name and reads
 * their contents, unpacking packed ones. Inputs are byte buffers from the shared pack builder,
 * from raw_pack for bare tables, or from a Python script that lays the format out independently. A
 * typical test builds a valid buffer, overwrites table words with poke_u32 at positions reported
 * in GpbLayout, then parses and compares entries or the exact error text. The parsed pack points
 * into the buffer it came from, so each buffer must outlive its pack.
 */
#include "game/formats/image_pack.h"

#include "engine/base/bytes.h"
#include "tests/support/format_error.h"
#include "tests/support/game_volume.h"
#include "tests/support/gpb_builder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tex1_builder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using kelv::menu::ImagePack;
using kelv::test::error_of;
using kelv::test::GpbEntry;
using kelv::test::GpbLayout;
using kelv::test::gpb_pack;
using kelv::test::poke_u32;

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }
std::string text_of(const Bytes& b) { return std::string(b.begin(), b.end()); }

// A pack header of the version with `count` rows of `row` bytes (all zero) and `extra`
// bytes after them.
Bytes raw_pack(int version, std::uint32_t count, std::size_t rows, std::size_t extra = 0) {
    // The count lands at offset 4 in version 0 and at offset 12 in versions 1 and 2, giving
    // headers of 8 and 16 bytes. Since `count` and `rows` are independent, a caller can declare
    // more rows than the table holds.
    Bytes out = {'g', 'p', 'b', static_cast<std::uint8_t>('0' + version)};
    if (version != 0) out.resize(12, 0);
    torv::put_u32(out, count);
    out.resize(out.size() + rows * (version == 2 ? 16 : 8) + extra, 0);
    return out;
}

// The parameter is the format version, which decides the header size, the row size and whether
// lengths are stored or derived.
class ImagePackVersion : public testing::TestWithParam<int> {};

TEST_P(ImagePackVersion, ReadsBackWhatWasPacked) {
    const std::vector<GpbEntry> entries = {
        {"title", kelv::test::varied_bytes(300, 1)},
        {"empty", ""},
        {"Packed", kelv::test::packed_file(kelv::test::varied_bytes(5000, 2))},
        {"last", "tail bytes"},
    };
    const Bytes file = gpb_pack(entries, GetParam());
    const ImagePack pack = ImagePack::parse(file);
    EXPECT_EQ(pack.version, GetParam());
    // Pins that parsing borrows the caller's memory and does not copy it; `file` therefore has to
    // stay alive and unresized while `pack` is in use.
    EXPECT_EQ(pack.data, file.data());
    EXPECT_EQ(pack.size, file.size());
    ASSERT_EQ(pack.entries.size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(pack.entries[i].name, entries[i].name);
    EXPECT_EQ(text_of(pack.read(*pack.find("title"))), entries[0].bytes);
    // read() returns the unpacked 5000 bytes, while an entry's size field counts the bytes stored
    // in the file, as the check on "empty" below relies on.
    EXPECT_EQ(text_of(pack.read(*pack.find("Packed"))), kelv::test::varied_bytes(5000, 2));
    EXPECT_EQ(text_of(pack.read(*pack.find("last"))), "tail bytes");
    // Versions 0 and 1 give an empty entry the length of the next one at its offset.
    EXPECT_EQ(pack.find("empty")->size, GetParam() == 2 ? 0u : entries[2].bytes.size());
}

TEST_P(ImagePackVersion, CountOf16384FitsAnd16385DoesNot) {
    Bytes fits = raw_pack(GetParam(), 16384, 16384, 1);
    const ImagePack pack = ImagePack::parse(fits);
    ASSERT_EQ(pack.entries.size(), 16384u);
    // Twice the needed rows are present, so the table has ample room and only the limit on the
    // count can cause the refusal.
    Bytes over = raw_pack(GetParam(), 16385, 16385 * 2);
    EXPECT_EQ(error_of([&] { ImagePack::parse(over); }), "gpb: bad file count");
    // Two whole rows plus 15 bytes (version 2) or 7 bytes (versions 0 and 1) leave the third row
    // exactly one byte short.
    Bytes short_table = raw_pack(GetParam(), 3, 2, GetParam() == 2 ? 15 : 7);
    EXPECT_EQ(error_of([&] { ImagePack::parse(short_table); }), "gpb: bad file count");
    Bytes huge = raw_pack(GetParam(), 0xFFFFFFFF, 1);
    EXPECT_EQ(error_of([&] { ImagePack::parse(huge); }), "gpb: bad file count");
}

// A row starts with the name offset, followed by the data offset at +4 and, in version 2, the
// length at +8. The two offsets have different bounds: a name must start before the end of the
// file, while data may start exactly at the end, provided it is empty.
TEST_P(ImagePackVersion, OffsetsOutsideTheFile) {
    GpbLayout at;
    const Bytes file = gpb_pack({{"a", "1234"}}, GetParam(), &at);
    Bytes name_at_end = file;
    poke_u32(name_at_end, at.table_at, static_cast<std::uint32_t>(file.size()));
    EXPECT_EQ(error_of([&] { ImagePack::parse(name_at_end); }), "gpb: entry outside the file");
    Bytes data_past_end = file;
    poke_u32(data_past_end, at.table_at + 4, static_cast<std::uint32_t>(file.size() + 1));
    EXPECT_EQ(error_of([&] { ImagePack::parse(data_past_end); }), "gpb: entry outside the file");
    Bytes data_at_end = file;
    poke_u32(data_at_end, at.table_at + 4, static_cast<std::uint32_t>(file.size()));
    // Version 2 stores the length, so the original 4 would reach past the end and be refused. The
    // other versions derive 0 from the offset alone.
    if (GetParam() == 2) poke_u32(data_at_end, at.table_at + 8, 0);
    const ImagePack pack = ImagePack::parse(data_at_end);
    EXPECT_EQ(pack.entries[0].size, 0u);
    EXPECT_TRUE(pack.read(pack.entries[0]).empty());
}

// The name offset is pointed at the second byte of the contents "data", whose last byte becomes
// 'z'. With no terminator left, the name is cut off by the end of the file: "atz".
TEST_P(ImagePackVersion, NameWithoutZeroRunsToTheEnd) {
    GpbLayout at;
    Bytes file = gpb_pack({{"a", "data"}}, GetParam(), &at);
    file.back() = 'z'; // no zero byte after the data either
    poke_u32(file, at.table_at, static_cast<std::uint32_t>(at.data_at[0] + 1));
    const ImagePack pack = ImagePack::parse(file);
    EXPECT_EQ(pack.entries[0].name, "atz");
}

INSTANTIATE_TEST_SUITE_P(Versions, ImagePackVersion, testing::Values(0, 1, 2),
                         [](const testing::TestParamInfo<int>& info) { return "V" + std::to_string(info.param); });

// One header given as literal bytes, with the outcomes expected from both is_pack and parse.
struct HeaderCase {
    const char* label;
    Bytes bytes;
    const char* message; // "" when it parses to an empty pack
    bool is_pack;
};

class ImagePackHeader : public testing::TestWithParam<HeaderCase> {};

// is_pack and parse are checked separately because they can disagree: a file cut off within a
// longer header is still recognised as a pack, yet parse rejects it as short.
TEST_P(ImagePackHeader, Refuses) {
    EXPECT_EQ(ImagePack::is_pack(GetParam().bytes), GetParam().is_pack);
    // The emptiness check sits inside the lambda, so it runs only for headers that parse.
    EXPECT_EQ(error_of([&] {
                  const ImagePack pack = ImagePack::parse(GetParam().bytes);
                  EXPECT_TRUE(pack.entries.empty());
              }),
              GetParam().message);
}

// Eight bytes suffice for recognition, but versions 1 and 2 need 16 to parse, hence the 8-byte and
// 15-byte short cases. Version1Empty fills bytes 4 to 11 with nonzero values to show that they do
// not affect the result; its count is the zero word at offset 12.
INSTANTIATE_TEST_SUITE_P(
    Headers, ImagePackHeader,
    testing::Values(HeaderCase{"Version0Empty", {'g', 'p', 'b', '0', 0, 0, 0, 0}, "", true},
                    HeaderCase{"Version1Short", {'g', 'p', 'b', '1', 0, 0, 0, 0}, "gpb: short file", true},
                    HeaderCase{"Version2Short", {'g', 'p', 'b', '2', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "gpb: short file", true},
                    HeaderCase{"Version1Empty", {'g', 'p', 'b', '1', 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0}, "", true},
                    HeaderCase{"DigitThree", {'g', 'p', 'b', '3', 0, 0, 0, 0}, "not a gpb file", false},
                    HeaderCase{"Capitals", {'G', 'P', 'B', '0', 0, 0, 0, 0}, "not a gpb file", false},
                    HeaderCase{"SevenBytes", {'g', 'p', 'b', '0', 0, 0, 0}, "not a gpb file", false},
                    HeaderCase{"Nothing", {}, "not a gpb file", false}),
    [](const testing::TestParamInfo<HeaderCase>& info) { return std::string(info.param.label); });

// Versions 0 and 1 store no length, so an entry ends at the next greater data offset, or at the
// end of the file. Taking merely the next row in sorted order would give one of two entries with
// equal offsets a length of 0.
TEST(ImagePack, SharedOffsetsShareOneLength) {
    for (int version : {0, 1}) {
        GpbLayout at;
        Bytes file = gpb_pack({{"a", "AAAA"}, {"b", "BB"}, {"c", "CCCCCC"}}, version, &at);
        // "c" moves to "a"'s offset: both run up to "b".
        poke_u32(file, at.table_at + 2 * at.row_size + 4, static_cast<std::uint32_t>(at.data_at[0]));
        const ImagePack pack = ImagePack::parse(file);
        EXPECT_EQ(pack.entries[0].size, 4u);
        EXPECT_EQ(pack.entries[2].size, 4u);
        EXPECT_EQ(text_of(pack.read(pack.entries[2])), "AAAA");
        // "b" is now the last in offset order and runs to the end of the file.
        EXPECT_EQ(text_of(pack.read(pack.entries[1])), "BBCCCCCC");
    }
}

// Offset and length are checked together: length 0 at the end of the file passes, length 1 there
// fails, and so does length 5 over the 4 bytes of "1234".
TEST(ImagePack, Version2LengthMustFit) {
    GpbLayout at;
    Bytes file = gpb_pack({{"a", "1234"}}, 2, &at);
    poke_u32(file, at.table_at + 4, static_cast<std::uint32_t>(file.size()));
    poke_u32(file, at.table_at + 8, 0);
    EXPECT_NO_THROW(ImagePack::parse(file));
    poke_u32(file, at.table_at + 8, 1);
    EXPECT_EQ(error_of([&] { ImagePack::parse(file); }), "gpb: entry outside the file");
    poke_u32(file, at.table_at + 4, static_cast<std::uint32_t>(at.data_at[0]));
    poke_u32(file, at.table_at + 8, 5);
    EXPECT_EQ(error_of([&] { ImagePack::parse(file); }), "gpb: entry outside the file");
    // Added in 32 bits, this length would wrap to one less than the offset and seem to fit, so the
    // bound check must not overflow.
    poke_u32(file, at.table_at + 8, 0xFFFFFFFF);
    EXPECT_EQ(error_of([&] { ImagePack::parse(file); }), "gpb: entry outside the file");
}

TEST(ImagePack, FindIsExactAndTakesTheFirst) {
    // The explicit length 5 keeps the zero byte inside the last name; building the string from the
    // literal alone would stop at "lo".
    const Bytes file = gpb_pack({{"Logo", "1"}, {"logo", "2"}, {"logo", "3"}, {std::string("lo\0go", 5), "4"}}, 2);
    const ImagePack pack = ImagePack::parse(file);
    ASSERT_NE(pack.find("logo"), nullptr);
    // Comparing addresses tells the two "logo" entries apart and shows that find() returns a
    // pointer into `entries`, not to a copy.
    EXPECT_EQ(pack.find("logo"), &pack.entries[1]);
    EXPECT_EQ(pack.find("Logo"), &pack.entries[0]);
    EXPECT_EQ(pack.find("LOGO"), nullptr);
    EXPECT_EQ(pack.find("log"), nullptr);
    // A name ends at its zero byte.
    EXPECT_EQ(pack.entries[3].name, "lo");
}

// A packed entry begins with two 32-bit words, a marker and the negated unpacked length. Seven
// bytes hold the marker but not the whole length, so such an entry is returned as it is stored.
TEST(ImagePack, PackedWordOnlyCountsFromEightBytes) {
    const std::string packed = kelv::test::packed_file("unpacked contents");
    const std::string seven = packed.substr(0, 7);
    const Bytes file = gpb_pack({{"p", packed}, {"s", seven}}, 2);
    const ImagePack view = ImagePack::parse(file);
    EXPECT_EQ(text_of(view.read(*view.find("p"))), "unpacked contents");
    EXPECT_EQ(text_of(view.read(*view.find("s"))), seven);
}

TEST(ImagePack, PackedEntriesThatCannotUnpackFail) {
    std::string huge = kelv::test::packed_file("x");
    // The length is stored negated: this writes 0x80000010, which reads back as 0x7FFFFFF0 bytes,
    // although the stream yields a single one.
    kelv::test::put32(huge, 4, 0u - 0x7FFFFFF0u); // claims about 2 GiB
    std::string cut = kelv::test::packed_file(kelv::test::varied_bytes(4000, 3));
    cut.resize(cut.size() / 2);
    const Bytes file = gpb_pack({{"huge", huge}, {"cut", cut}}, 0);
    // Parsing succeeds even with broken packed contents; the failure surfaces only when that entry
    // is read.
    const ImagePack pack = ImagePack::parse(file);
    EXPECT_EQ(error_of([&] { pack.read(*pack.find("huge")); }), "inflate failed or stream too short");
    EXPECT_EQ(error_of([&] { pack.read(*pack.find("cut")); }), "inflate failed or stream too short");
}

// The run is 8 MiB long and 16384 rows point into it. A separate copy of the name for each row
// would need about 128 GiB, and a separate scan for its end would visit as many bytes.
TEST(ImagePack, ManyRowsNamingOneUnterminatedName) {
    // Every row names a byte near the start of a long run without a zero byte.
    constexpr std::uint32_t kRows = 16384;
    Bytes file = raw_pack(2, kRows, kRows, 8u << 20);
    const std::size_t names = 16 + 16 * kRows;
    std::fill(file.begin() + static_cast<std::ptrdiff_t>(names), file.end(), 'n');
    for (std::uint32_t i = 0; i < kRows; ++i) {
        poke_u32(file, 16 + 16 * i, static_cast<std::uint32_t>(names + i % 64));
        // Data at the end of the file with the length left at 0 is a valid empty entry, so only
        // the names matter here.
        poke_u32(file, 16 + 16 * i + 4, static_cast<std::uint32_t>(file.size()));
    }
    const ImagePack pack = ImagePack::parse(file);
    ASSERT_EQ(pack.entries.size(), kRows);
    EXPECT_EQ(pack.entries[0].name.size(), file.size() - names);
    EXPECT_EQ(pack.entries[63].name.size(), file.size() - names - 63);
    EXPECT_EQ(pack.entries[64].name.size(), file.size() - names);
}

// The table ends at offset 40, so "abc" occupies 40 to 42, its zero byte is at 43 and 'd' at 44.
// The rows name 41, 43, 40 and 44, deliberately out of order, so each result must come back to its
// own row. Naming the zero byte itself gives an empty name, and "d" ends with the file.
TEST(ImagePack, NamesSharingTheirEnds) {
    // Offsets inside one name, before and after its zero byte.
    Bytes file = raw_pack(0, 4, 4);
    const std::size_t at = file.size();
    for (char c : std::string("abc")) file.push_back(static_cast<std::uint8_t>(c));
    file.push_back(0);
    file.push_back('d');
    const std::uint32_t offsets[] = {static_cast<std::uint32_t>(at + 1), static_cast<std::uint32_t>(at + 3),
                                     static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(at + 4)};
    for (int i = 0; i < 4; ++i) poke_u32(file, 8 + 8 * i, offsets[i]);
    const ImagePack pack = ImagePack::parse(file);
    EXPECT_EQ(pack.entries[0].name, "bc");
    EXPECT_EQ(pack.entries[1].name, "");
    EXPECT_EQ(pack.entries[2].name, "abc");
    EXPECT_EQ(pack.entries[3].name, "d");
}

// A pack written by python3 with zlib's raw deflate, read back byte for byte.
TEST(ImagePack, ReadsAPackWrittenByPython) {
    if (!kelv::test::require_program("python3")) return;
    kelv::test::TempDir dir;
    // Even-numbered entries are deflated and odd ones stored plain, with lengths from 1000 to 2332
    // bytes. A length of 1000 is written negated as 0xFFFFFC18. The script also saves each entry's
    // original bytes beside the pack, for example as pack0.gpb.entry0, which serve as the expected
    // contents below.
    const std::string script = R"PY(
import struct, sys, zlib
out, version = sys.argv[1], int(sys.argv[2])
entries = []
for i in range(5):
    data = bytes((i * 7 + j * 13 + (j >> 5)) & 255 for j in range(1000 + 333 * i))
    if i % 2 == 0:
        c = zlib.compressobj(9, zlib.DEFLATED, -15)
        raw = c.compress(data) + c.flush()
        stored = struct.pack('<II', 0xFFF7EEC5, (-len(data)) & 0xFFFFFFFF) + raw
    else:
        stored = data
    entries.append((('entry%d' % i).encode(), data, stored))
header = 8 if version == 0 else 16
row = 16 if version == 2 else 8
table = b''
names = b''
blobs = b''
names_at = header + row * len(entries)
data_at = names_at + sum(len(n) + 1 for n, _, _ in entries)
for name, data, stored in entries:
    fields = [names_at + len(names), data_at + len(blobs)]
    if version == 2:
        fields += [len(stored), 0]
    table += struct.pack('<%dI' % len(fields), *fields)
    names += name + b'\0'
    blobs += stored
if version == 0:
    head = b'gpb0' + struct.pack('<I', len(entries))
else:
    head = b'gpb%d' % version + b'\xff' * 8 + struct.pack('<I', len(entries))
open(out, 'wb').write(head + table + names + blobs)
for name, data, _ in entries:
    open(out + '.' + name.decode(), 'wb').write(data)
)PY";
    kelv::test::write_file(dir / "make.py", script);
    for (int version : {0, 1, 2}) {
        const auto out = dir / ("pack" + std::to_string(version) + ".gpb");
        // Stops the test if the script fails, since the reads that follow depend on the files it
        // writes.
        ASSERT_EQ(kelv::test::run_command("python3 '" + (dir / "make.py").string() + "' '" + out.string() + "' " +
                                          std::to_string(version)),
                  0);
        const Bytes file = bytes_of(kelv::test::read_file(out));
        const ImagePack pack = ImagePack::parse(file);
        ASSERT_EQ(pack.entries.size(), 5u);
        for (int i = 0; i < 5; ++i) {
            const std::string name = "entry" + std::to_string(i);
            const ImagePack::Entry* e = pack.find(name);
            ASSERT_NE(e, nullptr) << name;
            EXPECT_EQ(text_of(pack.read(*e)), kelv::test::read_file(out.string() + "." + name)) << version << " " << name;
        }
    }
}

} // namespace
