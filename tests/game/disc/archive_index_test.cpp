/*
 * Builds archive volumes in memory and reads them back through two kinds of listing: the table at
 * a volume's front and the paged index behind a header of its own. Support code makes the bytes, a
 * MemoryReader serves them, read_front_table or ArchiveIndex::read turns them into ArchiveFile
 * records, and expect_files follows those records back to the stored bytes. Many refusal tests
 * alter a few bytes of a well-formed volume or page and compare the exact error text through
 * error_of. The last tests leave volumes out and hand their streams straight to unpack_file and
 * inflate_exact. No state is shared, so the tests do not depend on their order.
 */
#include "game/disc/archive_index.h"

#include "engine/base/error.h"
#include "tests/support/format_error.h"
#include "tests/support/game_volume.h"
#include "tests/support/memory_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>

namespace kelv {
namespace {

using test::error_of;
using test::GameFile;
using test::IndexRecord;
using test::MemoryReader;
using test::PagedOptions;

std::string text_of(const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); }

// Each file of the list read back from the volume through the records; `ordered` asks
// for the records in the list's order.
void expect_files(const std::string& volume, const std::vector<ArchiveFile>& records, const std::vector<GameFile>& files,
                  bool ordered = true) {
    // An ASSERT that fails leaves only this helper; the test that called it carries on with its
    // next line.
    ASSERT_EQ(records.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        // Looked up by name, so that a listing in another order can still be checked; the position
        // is compared apart, and only when asked for.
        auto it = std::find_if(records.begin(), records.end(), [&](const ArchiveFile& r) { return r.name == files[i].path; });
        ASSERT_NE(it, records.end()) << files[i].path;
        if (ordered) {
            EXPECT_EQ(it - records.begin(), static_cast<std::ptrdiff_t>(i)) << files[i].path;
        }
        const ArchiveFile& r = *it;
        EXPECT_EQ(r.packed, files[i].packed) << r.name;
        EXPECT_EQ(r.size, files[i].bytes.size()) << r.name;
        // Has to come before substr, which would throw for an offset past the end and would
        // quietly shorten a range that runs over it.
        ASSERT_LE(r.offset + r.stored_size, volume.size()) << r.name;
        const std::string stored = volume.substr(r.offset, r.stored_size);
        if (r.packed) {
            const std::vector<std::uint8_t> bytes(stored.begin(), stored.end());
            EXPECT_EQ(text_of(unpack_file(bytes, r.size)), files[i].bytes) << r.name;
        } else {
            EXPECT_EQ(stored, files[i].bytes) << r.name;
        }
    }
}

TEST(FrontTable, ReadsTheForelapDirectory) {
    const auto files = test::sample_game_files(3);
    const std::string volume = test::front_volume(files);
    // The volume starts at byte 6144 of the reader, yet expect_files cuts the stored bytes out of
    // the volume alone. Record offsets must therefore count from the volume's start, not from the
    // reader's.
    MemoryReader reader(std::string(6144, '\0') + volume);
    const std::uint64_t table = front_table_size(reader, 6144, volume.size());
    // The table's length is the 32-bit word at byte 8 of the volume.
    EXPECT_EQ(table, test::get32(volume, 8));
    const auto records = read_front_table(reader, 6144, volume.size(), true);
    expect_files(volume, records, files, false);
    for (const ArchiveFile& r : records) EXPECT_EQ(r.extra, 0u);
}

TEST(FrontTable, SizeRulesAndRangeCheck) {
    std::string wrong_format = test::build_toc({}, 2, 1);
    std::string short_length = test::build_toc({});
    // A length of 19 is refused although the volume itself is longer, so the word at byte 8 has a
    // lower limit of its own.
    test::put32(short_length, 8, 19);
    const std::string fine = test::build_toc({});
    for (const std::string& bytes : {wrong_format, short_length}) {
        MemoryReader reader(bytes);
        EXPECT_EQ(front_table_size(reader, 0, bytes.size()), 0u);
        EXPECT_EQ(error_of([&] { read_front_table(reader, 0, bytes.size(), true); }), "VX4 volume: no table of contents");
    }
    // The reader holds 100 bytes more than the table, so the results below come from the size
    // passed in and not from the reader running out. One byte less than the table's length gives
    // 0, and the exact length is accepted.
    MemoryReader reader(fine + std::string(100, '\0'));
    EXPECT_EQ(front_table_size(reader, 0, fine.size() - 1), 0u);
    EXPECT_EQ(front_table_size(reader, 0, 19), 0u);
    EXPECT_EQ(front_table_size(reader, 0, fine.size()), fine.size());

    // A file past the volume's end: refused with the check, listed without it.
    const std::string out = test::build_toc({test::TocEntry{"far/away.bin", 100, 10}});
    MemoryReader out_reader(out);
    EXPECT_EQ(error_of([&] { read_front_table(out_reader, 0, out.size(), true); }),
              "VX4 volume: file out of range: far/away.bin");
    EXPECT_EQ(read_front_table(out_reader, 0, out.size(), false).size(), 1u);
}

TEST(FrontTable, WalksEndOnLoopsAndDeepFolders) {
    // The links lead back to an entry already visited. The walk has to notice this itself, as the
    // range check is turned off here and could not stop it.
    const std::string loop = test::toc_from_words({0x1000000 | 32, 2, 0, 20}, 40);
    MemoryReader loop_reader(loop);
    EXPECT_EQ(error_of([&] { read_front_table(loop_reader, 0, loop.size(), false); }),
              "VX4 volume: table of contents links repeat");

    // nested(2) gives "d/d/f": the depth counts the folders and not the file. 64 folders are still
    // read, and 65 are refused.
    auto nested = [](int depth) {
        std::string path;
        for (int i = 0; i < depth; ++i) path += "d/";
        return path + "f";
    };
    const std::string deep = test::build_toc({test::TocEntry{nested(64), 0, 0}});
    MemoryReader deep_reader(deep);
    EXPECT_EQ(read_front_table(deep_reader, 0, deep.size(), true).at(0).name, nested(64));
    const std::string deeper = test::build_toc({test::TocEntry{nested(65), 0, 0}});
    MemoryReader deeper_reader(deeper);
    EXPECT_EQ(error_of([&] { read_front_table(deeper_reader, 0, deeper.size(), true); }), "VX4 volume: folders too deep");
}

// One pair of values that a paged volume is scrambled with: key for the words of its page table,
// byte for its pages.
struct Scramble {
    std::uint32_t key;
    std::uint8_t byte;
};

class PagedIndexKeys : public testing::TestWithParam<Scramble> {};

TEST_P(PagedIndexKeys, OpensWhateverTheScrambleValues) {
    PagedOptions options;
    options.table_key = GetParam().key;
    options.page_byte = GetParam().byte;
    // Three entries a page spread the index over several pages, so the files' order is also
    // checked across page ends.
    options.entries_per_page = 3;
    const auto files = test::sample_game_files(9);
    const std::string volume = test::paged_volume(files, options);
    const test::PagedLayout layout = test::paged_layout(volume);
    MemoryReader reader(volume);

    auto [at, found] = ArchiveIndex::find(reader, 0, volume.size());
    EXPECT_TRUE(found);
    EXPECT_EQ(at, layout.header_offset);
    // The reader is not told the key or the byte. It has to work both out from the volume, and the
    // checks below compare them with what the volume was built with.
    const ArchiveIndex index = ArchiveIndex::read(reader, 0, volume.size());
    EXPECT_EQ(index.table_key, options.table_key);
    EXPECT_EQ(index.page_byte, options.page_byte);
    EXPECT_EQ(index.header_offset, layout.header_offset);
    EXPECT_EQ(index.index_size, layout.index_size);
    EXPECT_EQ(index.data_offset, layout.data_offset);
    EXPECT_EQ(index.folder_count, 6u); // ".", menu, menu/pages, sound, car, car/model
    expect_files(volume, index.files, files);
    // extra numbers the files in index order from 0xE0000000, so the third file has 0xE0000002.
    // Records from a front table have 0 there.
    for (std::size_t i = 0; i < index.files.size(); ++i) EXPECT_EQ(index.files[i].extra, 0xE0000000 + i);
}

// The extremes matter as much as the mixed values. A key of 0 leaves the table words as they are,
// while 0xFFFFFFFF doubled wraps round to 0xFFFFFFFE in 32 bits.
INSTANTIATE_TEST_SUITE_P(Keys, PagedIndexKeys,
                         testing::Values(Scramble{0, 0}, Scramble{0x5A17C3E9, 0x6D}, Scramble{0xFFFFFFFF, 0xFF},
                                         Scramble{0x00000001, 0x80}, Scramble{0x9E3779B9, 0x01}),
                         [](const testing::TestParamInfo<Scramble>& info) {
                             // Test names may hold only letters, digits and underscores, and must
                             // differ within the suite. "key_5A17C3E9_byte_6D" takes 20 characters
                             // and the closing zero, well within 32.
                             char name[32];
                             std::snprintf(name, sizeof name, "key_%08X_byte_%02X", info.param.key, info.param.byte);
                             return std::string(name);
                         });

TEST(PagedIndex, FindSearchesSectorBoundariesOnly) {
    std::string volume(4 * 1024 * 1024, '\0');
    // A header one byte off a boundary, then a real one past the first 1 MiB chunk.
    std::string header(8, '\0');
    test::put32(header, 0, test::kTocMagic);
    test::put32(header, 4, 1u | (3u << 16));
    volume.replace(4096 + 1, 8, header);
    // 2048 + 1048576 + 10240 is 1060864, the start of sector 518. The search has to pass the
    // header at 4097 and go on into later data to reach it.
    volume.replace(2048 + 1024 * 1024 + 2048 * 5, 8, header);
    MemoryReader reader(volume);
    auto [at, found] = ArchiveIndex::find(reader, 0, volume.size());
    EXPECT_TRUE(found);
    EXPECT_EQ(at, 2048u + 1024 * 1024 + 2048 * 5);
    // 2055 bytes end seven bytes after the boundary at 2048, one too few for the eight bytes of a
    // header. find reports this with its flag, and read turns it into an error.
    EXPECT_FALSE(ArchiveIndex::find(reader, 0, 2055).second);
    EXPECT_EQ(error_of([&] { ArchiveIndex::read(reader, 0, 2055); }), "VX4 volume: no file index");
}

// A paged volume of a few pages given directly, with one data sector.
std::string volume_of(const std::vector<std::string>& pages, const PagedOptions& options = {}) {
    // The one data sector bounds the entries: a file has to lie within its 2048 bytes or the index
    // is refused. The 'd' bytes are filler and are not unpacked when the index is read.
    return test::paged_volume_from_pages(pages, std::string(2048, 'd'), options);
}

// Takes the volume by value, so one good volume can be the start of many altered ones.
std::string patched32(std::string volume, std::uint64_t at, std::uint32_t value) {
    test::put32(volume, at, value);
    return volume;
}

TEST(PagedIndex, ReadsFolderChains) {
    // A key holds the parent folder's id and a name; a folder's value holds its own id. deep.bin
    // lies in 6, which is "sub" in 5, which is "top" in 1, the root ".", so its path is
    // "top/sub/deep.bin" with no "." in front. Folder 99 has no entry, so orphan.bin keeps its
    // bare name.
    const std::vector<IndexRecord> records = {
        {test::index_key(0, "."), test::folder_value(1)},
        {test::index_key(1, "old"), test::folder_value(5)},
        {test::index_key(1, "top"), test::folder_value(5)}, // the later entry for id 5 wins
        {test::index_key(5, "sub"), test::folder_value(6)},
        {test::index_key(6, "deep.bin"), test::file_value(0, 7, 4)},
        {test::index_key(99, "orphan.bin"), test::file_value(0, 8, 4)},
        {test::index_key(1, "root.bin"), test::packed_value(0, 9, 20, 4)},
    };
    const std::string volume = volume_of({test::index_page(records)});
    MemoryReader reader(volume);
    const ArchiveIndex index = ArchiveIndex::read(reader, 0, volume.size());
    ASSERT_EQ(index.files.size(), 3u);
    EXPECT_EQ(index.files[0].name, "top/sub/deep.bin");
    EXPECT_EQ(index.files[1].name, "orphan.bin");
    EXPECT_EQ(index.files[2].name, "root.bin");
    // Reading the index takes over the packed flag and both sizes without opening the file: the 20
    // stored bytes here are filler, not a packed stream.
    EXPECT_TRUE(index.files[2].packed);
    EXPECT_EQ(index.files[2].stored_size, 20u);
    EXPECT_EQ(index.files[2].size, 4u);
    // Four folder entries but three ids, 1, 5 and 6: the two entries for id 5 count once.
    EXPECT_EQ(index.folder_count, 3u);

    // A folder that is its own parent ends after 64 names.
    const std::string looped = volume_of({test::index_page({{test::index_key(3, "f"), test::folder_value(3)},
                                                            {test::index_key(3, "x"), test::file_value(0, 0, 1)}})});
    MemoryReader looped_reader(looped);
    const ArchiveIndex loop_index = ArchiveIndex::read(looped_reader, 0, looped.size());
    std::string expected;
    for (int i = 0; i < 64; ++i) expected += "f/";
    EXPECT_EQ(loop_index.files.at(0).name, expected + "x");
}

TEST(PagedIndex, PassesOverOtherKindsAndEmptyPages) {
    std::string other = test::index_page({}, 1);
    // Covers bytes 2 to 5, which include the count at bytes 2 and 3. The page must be passed over
    // by its kind before its count is looked at.
    test::put32(other, 2, 0xFFFF); // a count that would not fit a kind 0 page
    const std::string one_slot = [] {
        std::string p = test::index_page({});
        // The count field holds twice the number of entries, so 1 is not enough for a single one.
        p[2] = 1; // a count field of 1: no entries
        return p;
    }();
    const std::string volume =
        volume_of({test::index_page({{test::index_key(1, "a"), test::file_value(0, 0, 3)}}), other, one_slot});
    MemoryReader reader(volume);
    const ArchiveIndex index = ArchiveIndex::read(reader, 0, volume.size());
    ASSERT_EQ(index.files.size(), 1u);
    EXPECT_EQ(index.files[0].name, "a");
}

TEST(PagedIndex, RefusesBadIndexes) {
    const std::string good = volume_of({test::index_page({{test::index_key(1, "a"), test::file_value(0, 0, 3)}})});
    const test::PagedLayout at = test::paged_layout(good);
    const std::uint64_t h = at.header_offset;
    const PagedOptions defaults;

    std::string page_4096 = good;
    // The page size is stored low byte first at byte 16 of the header: 0x00 and 0x10 make 0x1000,
    // which is 4096.
    page_4096[h + 16] = 0;
    page_4096[h + 17] = 0x10;
    std::string bad_entry_page = test::index_page({{test::index_key(1, "a"), test::file_value(0, 0, 3)}});
    // Entry slots take 8 bytes and fill the page from its end backwards. Bytes 2 and 3 of a slot
    // are the key's length, which must cover at least the 4 bytes of the parent id.
    bad_entry_page[2048 - 8 + 2] = 3; // key length 3
    std::string unknown_kind_page = test::index_page({{test::index_key(1, "a"), test::file_value(0, 0, 3)}});
    // The page's header takes 4 bytes and the key 5, a 4-byte parent id and "a". Byte 9 is thus
    // the first of the value, which tells its kind.
    unknown_kind_page[4 + 5] = 3;
    std::string value_past_end = test::index_page({});
    value_past_end[2] = 2;
    // A slot written by hand: the key at byte 4 with length 4, so the key itself is acceptable and
    // the reader goes on to the value.
    test::put32(value_past_end, 2048 - 8, 4 | (4u << 16));
    value_past_end[2048 - 8 + 4] = static_cast<char>(0xF6);
    value_past_end[2048 - 8 + 5] = 0x07; // value at 2038: a file value runs past 2048
    value_past_end[2038] = 1;
    std::string too_many = test::index_page({});
    too_many[2] = static_cast<char>(0xFE);
    too_many[3] = 0x01; // 255 entries of 8 bytes do not fit with the header

    // Broken pages are altered before volume_of builds the volume around them, while header and
    // table words are altered in the finished one. The table's second word is scrambled with twice
    // the key, so a new value has to be combined with that first. As a map, the cases run in the
    // order of their names, and a repeated name would drop a case.
    const std::map<std::string, std::pair<std::string, std::string>> cases = {
        {"page size 4096", {page_4096, "VX4 volume: bad file index header"}},
        {"data start inside the index", {patched32(good, h + 12, 0), "VX4 volume: bad file index header"}},
        {"index longer than the volume", {patched32(good, h + 8, 0x7FFFFFFF), "VX4 volume: bad file index header"}},
        {"table end past the index",
         {patched32(good, h + 64 + 4, (at.index_size + 1) ^ (2 * defaults.table_key)), "VX4 volume: bad index page table"}},
        {"table falling back",
         {patched32(good, h + 64 + 4, 60 ^ (2 * defaults.table_key)), "VX4 volume: bad index page table"}},
        {"key shorter than 4", {volume_of({bad_entry_page}), "VX4 volume: bad index page table"}},
        {"unknown entry kind", {volume_of({unknown_kind_page}), "VX4 volume: unknown index entry kind"}},
        {"value past the page", {volume_of({value_past_end}), "read past end of buffer"}},
        {"count too large", {volume_of({too_many}), "VX4 volume: bad index page table"}},
        {"file out of range",
         {volume_of({test::index_page({{test::index_key(1, "big"), test::file_value(0, 0, 4096)}})}),
          "VX4 volume: file out of range: big"}},
    };
    for (const auto& [what, c] : cases) {
        MemoryReader reader(c.first);
        EXPECT_EQ(error_of([&] { ArchiveIndex::read(reader, 0, c.first.size()); }), c.second) << what;
    }
}

TEST(PagedIndex, RefusesMoreEntriesThanAVolumeCanList) {
    // Every slot of a full page names the same small entry: a few bytes a page, and more
    // pages than the limit allows.
    std::string page = test::index_page({{test::index_key(1, "x"), test::file_value(0, 0, 1)}});
    constexpr std::size_t kSlots = 253; // the slots end where the entry's bytes do
    // 2 * 253 is 506, or 0x1FA, stored as 0xFA and then 0x01.
    page[2] = static_cast<char>((2 * kSlots) & 0xFF);
    page[3] = static_cast<char>((2 * kSlots) >> 8);
    // Slot l starts at 2048 - 8 * l. Slot 253 starts at byte 24, just where the shared entry's own
    // bytes have to end.
    for (std::size_t l = 2; l <= kSlots; ++l) page.replace(2048 - 8 * l, 8, page.substr(2048 - 8, 8));
    // The division rounds down, so one page more always takes the total past kMaxIndexEntries.
    const std::vector<std::string> pages(kMaxIndexEntries / kSlots + 1, page);
    const std::string volume = volume_of(pages);
    MemoryReader reader(volume);
    EXPECT_EQ(error_of([&] { ArchiveIndex::read(reader, 0, volume.size()); }), "VX4 volume: too many files");

    const std::vector<std::string> fewer(4, page);
    const std::string small = volume_of(fewer);
    MemoryReader small_reader(small);
    // 4 * 253 is 1012 files, all named "x": repeated names are kept as separate records.
    EXPECT_EQ(ArchiveIndex::read(small_reader, 0, small.size()).files.size(), 4 * kSlots);
}

TEST(PagedIndex, RefusesPathsThatWouldFillMemory) {
    // A folder that is its own parent under a long name gives a path of 64 long names, and
    // every slot of a page names one file in it: 32 MB of paths a page.
    const std::string folder_page = test::index_page({{test::index_key(3, std::string(1990, 'f')), test::folder_value(3)}});
    std::string page = test::index_page({{test::index_key(3, "x"), test::file_value(0, 0, 1)}});
    constexpr std::size_t kSlots = 253;
    page[2] = static_cast<char>((2 * kSlots) & 0xFF);
    page[3] = static_cast<char>((2 * kSlots) >> 8);
    for (std::size_t l = 2; l <= kSlots; ++l) page.replace(2048 - 8 * l, 8, page.substr(2048 - 8, 8));

    // Three pages name 759 files, fewer than the 1012 accepted in the test above. The refusal must
    // therefore come from the length of the paths, about 97 MB together, and not from the number
    // of entries.
    const std::string volume = volume_of({folder_page, page, page, page});
    MemoryReader reader(volume);
    EXPECT_EQ(error_of([&] { ArchiveIndex::read(reader, 0, volume.size()); }), "VX4 volume: too many files");

    const std::string one = volume_of({folder_page, page});
    MemoryReader one_reader(one);
    const ArchiveIndex index = ArchiveIndex::read(one_reader, 0, one.size());
    ASSERT_EQ(index.files.size(), kSlots);
    // Each of the 64 names is 1990 letters and a slash, and the file adds its "x": 127425
    // characters in all.
    EXPECT_EQ(index.files[0].name.size(), 64 * 1991 + 1);
}

TEST(PackedFiles, UnpackAndRefuse) {
    const std::string contents = "packed contents " + std::string(3000, 'p');
    const std::string packed = test::packed_file(contents);
    const std::vector<std::uint8_t> bytes(packed.begin(), packed.end());
    EXPECT_EQ(text_of(unpack_file(bytes, contents.size())), contents);

    // The header is 8 bytes long, so 7 bytes are turned down before any field is compared.
    EXPECT_EQ(error_of([&] { unpack_file(std::span(bytes).first(7), contents.size()); }), "VX4 volume: not a packed file");
    std::vector<std::uint8_t> not_negated = bytes;
    // Bytes 4 to 7 hold the unpacked size negated in 32 bits. Writing 3016 as it is, 0xC8 and
    // 0x0B, makes the header disagree with the size the caller expects.
    not_negated[4] = static_cast<std::uint8_t>(contents.size());
    not_negated[5] = static_cast<std::uint8_t>(contents.size() >> 8);
    not_negated[6] = not_negated[7] = 0;
    EXPECT_EQ(error_of([&] { unpack_file(not_negated, contents.size()); }), "VX4 volume: packed file size mismatch");
    // A header that claims 4 GiB is refused before anything is allocated.
    std::vector<std::uint8_t> huge = bytes;
    // 1 is 0xFFFFFFFF negated, so the header agrees with the size asked for, and the refusal has
    // to come from the stream being far too short for it.
    huge[4] = 1;
    huge[5] = huge[6] = huge[7] = 0;
    EXPECT_EQ(error_of([&] { unpack_file(huge, 0xFFFFFFFF); }), "inflate failed or stream too short");
}

TEST(PackedFiles, InflateExactSizes) {
    const std::string contents(5000, 'q');
    const std::string stream = test::raw_deflate(contents);
    const std::vector<std::uint8_t> bytes(stream.begin(), stream.end());
    // Zero bytes wanted need no stream at all.
    EXPECT_TRUE(inflate_exact({}, 0).empty());
    EXPECT_EQ(text_of(inflate_exact(bytes, 5000)), contents);
    // Asking for less than the stream holds is allowed and gives just that many bytes; asking for
    // one byte more, below, is an error.
    EXPECT_EQ(text_of(inflate_exact(bytes, 4999)), contents.substr(1));
    EXPECT_EQ(error_of([&] { inflate_exact(bytes, 5001); }), "inflate failed or stream too short");
    const std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + bytes.size() / 2);
    EXPECT_EQ(error_of([&] { inflate_exact(cut, 5000); }), "inflate failed or stream too short");
    // With 0xFF the first deflate block has the reserved block type, so inflating fails at once
    // instead of running out of input.
    const std::vector<std::uint8_t> junk(64, 0xFF);
    EXPECT_EQ(error_of([&] { inflate_exact(junk, 100); }), "inflate failed or stream too short");
}

} // namespace
} // namespace kelv
