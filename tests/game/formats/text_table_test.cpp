/*
 * Checks the text table parser in both header layouts, RT02 and RT03, from three directions.
 * Hand-built files place one field at or just past a limit and expect an exact error message;
 * files written by a Python script check the layout from outside; and a plain second reader in
 * this code, the oracle, must give the same outcome on random, damaged, large and repeated input.
 * Most comparisons go through strings: found shows one lookup, while outcome and oracle_outcome
 * turn a whole reading, or its error, into text in one shared format.
 */
#include "game/formats/text_table.h"

#include "engine/base/bytes.h"
#include "tests/support/format_error.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tex1_builder.h"
#include "tests/support/text_table_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <span>
#include <thread>

namespace {

using kelv::menu::TextTable;
using kelv::test::error_of;
using kelv::test::poke_u32;
using kelv::test::text_table;

using Bytes = std::vector<std::uint8_t>;

std::string found(const TextTable& t, std::string_view page, std::string_view key) {
    const std::string* text = t.find(page, key);
    return text ? *text : "<none>";
}

class TextTableVersion : public testing::TestWithParam<bool> {};

// The two "shop::main" records must end up as one page, so "title" and "more" are both found
// there. Lookup is case-sensitive, and a key of one page is not visible from another.
TEST_P(TextTableVersion, ReadsPagesOfKeyedTexts) {
    const Bytes file = text_table({{"shop::main", {{"title", "Car shop"}, {"empty", ""}}},
                                   {"race::result", {{"title", "Results"}}},
                                   {"shop::main", {{"more", "Second record"}}}},
                                  GetParam());
    ASSERT_TRUE(TextTable::is_table(file));
    const TextTable t = TextTable::parse(file);
    EXPECT_EQ(found(t, "shop::main", "title"), "Car shop");
    EXPECT_EQ(found(t, "shop::main", "empty"), "");
    EXPECT_EQ(found(t, "shop::main", "more"), "Second record");
    EXPECT_EQ(found(t, "race::result", "title"), "Results");
    EXPECT_EQ(found(t, "race::result", "more"), "<none>");
    EXPECT_EQ(found(t, "Shop::main", "title"), "<none>");
}

TEST_P(TextTableVersion, LastTextOfAKeyWins) {
    const TextTable t = TextTable::parse(text_table({{"p", {{"k", "first"}, {"k", "second"}}}}, GetParam()));
    EXPECT_EQ(found(t, "p", "k"), "second");
}

INSTANTIATE_TEST_SUITE_P(Versions, TextTableVersion, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "RT03" : "RT02"; });

struct ErrorCase {
    const char* label;
    Bytes bytes;
    const char* message;
};

// RT03 has a 16-byte header with the page count at 12, RT02 an 8-byte one with the count at 4. A
// total below the header size is raised to it, so header(false, 0, 0) gives 8 bytes.
Bytes header(bool rt03, std::uint32_t pages, std::size_t total) {
    Bytes out = {'R', 'T', '0', static_cast<std::uint8_t>(rt03 ? '3' : '2')};
    if (rt03) out.resize(12, 0);
    torv::put_u32(out, pages);
    out.resize(std::max(total, out.size()), 0);
    return out;
}

// One page record at the table's start: name offset, entry count, entry table offset.
Bytes one_page(std::uint32_t name, std::uint32_t count, std::uint32_t entries, std::size_t total) {
    // The record fills bytes 8 to 23 and its fourth word stays zero, so 24 is the first offset
    // free for an entry table. The pokes reach byte 19, so total must be at least 20.
    Bytes out = header(false, 1, total);
    poke_u32(out, 8, name);
    poke_u32(out, 12, count);
    poke_u32(out, 16, entries);
    return out;
}

// An entry is two file offsets, the key's first and then the text's. The buffer is taken by value,
// so the caller's bytes stay as they were.
Bytes with_entry(Bytes b, std::size_t at, std::uint32_t key, std::uint32_t text) {
    poke_u32(b, at, key);
    poke_u32(b, at + 4, text);
    return b;
}

class TextTableError : public testing::TestWithParam<ErrorCase> {};

TEST_P(TextTableError, Refuses) {
    // The whole message is compared, so a file refused by a different check than the intended one
    // fails the test.
    EXPECT_EQ(error_of([&] { TextTable::parse(GetParam().bytes); }), GetParam().message);
}

// Cases sit just past one limit and satisfy the checks before it. The 16385 pages would fit in
// their file, so the page cap alone refuses them; 262145 entries need 2,097,160 of 4,194,304
// bytes, so there it is the entry cap. Two pages need 32 bytes after the RT03 header and get 31.
// Two entries at 32 end at 48 in a file of 47. An entry table at 41 in a file of 40 is refused
// even with no entries, and a string may not start at the file's size.
INSTANTIATE_TEST_SUITE_P(
    Files, TextTableError,
    testing::Values(ErrorCase{"Foreign", Bytes{'R', 'T', '0', '4', 0, 0, 0, 0}, "not an RT03 text table"},
                    ErrorCase{"SevenBytes", Bytes{'R', 'T', '0', '2', 0, 0, 0}, "not an RT03 text table"},
                    ErrorCase{"Rt03Of12Bytes", Bytes{'R', 'T', '0', '3', 0, 0, 0, 0, 0, 0, 0, 0}, "RT03: short file"},
                    ErrorCase{"PageCountOver", header(false, 16385, 16 * 16400), "RT03: bad page count"},
                    ErrorCase{"PagesDoNotFit", header(true, 2, 16 + 31), "RT03: bad page count"},
                    ErrorCase{"EntryCountOver", one_page(0, 262145, 0, 4 << 20), "RT03: bad page"},
                    ErrorCase{"EntriesPastEnd", one_page(0, 0, 41, 40), "RT03: bad page"},
                    ErrorCase{"EntriesDoNotFit", one_page(0, 2, 32, 47), "RT03: bad page"},
                    ErrorCase{"NameAtEnd", one_page(40, 0, 0, 40), "RT03: text outside the file"},
                    ErrorCase{"KeyAtEnd", with_entry(one_page(0, 1, 24, 40), 24, 40, 0), "RT03: text outside the file"},
                    ErrorCase{"TextAtEnd", with_entry(one_page(0, 1, 24, 40), 24, 0, 40), "RT03: text outside the file"}),
    [](const testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.label); });

TEST(TextTable, EmptyAndEdgeTables) {
    const Bytes empty = header(false, 0, 0);
    ASSERT_EQ(empty.size(), 8u);
    EXPECT_EQ(found(TextTable::parse(empty), "p", "k"), "<none>");
    // The largest page count is accepted when its records exactly fill the file. The zeroed
    // records have name offset 0 and no entries, so they all name the same empty page, "RT03".
    EXPECT_EQ(found(TextTable::parse(header(true, 16384, 16 + 16 * 16384)), "", "k"), "<none>");

    // A text at the last byte without a zero byte is one byte long.
    Bytes last = with_entry(one_page(0, 1, 24, 33), 24, 4, 32);
    // The one entry fills bytes 24 to 31, so byte 32 ends the file. Its key offset 4 lands on the
    // page count 1, which reads as the byte 0x01 ended by the zero after it.
    last[32] = 'Z';
    const TextTable t = TextTable::parse(last);
    // The page name at 0 is "RT02" followed by the page count's low byte.
    EXPECT_EQ(found(t, std::string("RT02\x01", 5), std::string("\x01", 1)), "Z");
}

TEST(TextTable, MergeReplacesAndKeeps) {
    TextTable base = TextTable::parse(text_table({{"A", {{"k", "old"}, {"m", "kept"}}}, {"B", {{"x", "b"}}}}));
    // Merging works key by key: the incoming "A" replaces "k" but leaves "m" in place, and pages
    // found on one side only are kept or added. The incoming table is built as RT02, so the source
    // layout does not matter.
    base.merge(TextTable::parse(text_table({{"A", {{"k", "new"}}}, {"C", {{"y", "c"}}}}, false)));
    EXPECT_EQ(found(base, "A", "k"), "new");
    EXPECT_EQ(found(base, "A", "m"), "kept");
    EXPECT_EQ(found(base, "B", "x"), "b");
    EXPECT_EQ(found(base, "C", "y"), "c");
}

TEST(TextTable, EveryCutFailsCleanly) {
    const Bytes file = text_table({{"shop::main", {{"title", "Car shop"}, {"buy", "Buy"}}}, {"p2", {{"k", "v"}}}});
    std::size_t refused = 0;
    // A string without its zero byte may run to the end of the file, so a cut that takes off just
    // a closing zero can still read. That is why the test asks for some refusals rather than one
    // for every cut.
    for (std::size_t cut = 0; cut < file.size(); ++cut) {
        const Bytes part(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut));
        try {
            // A cut that still reads never holds a text the whole file lacks.
            const TextTable t = TextTable::parse(part);
            if (const std::string* title = t.find("shop::main", "title")) {
                EXPECT_EQ(*title, "Car shop") << cut;
            }
        } catch (const torv::FormatError&) {
            ++refused;
        }
    }
    EXPECT_THROW(TextTable::parse(Bytes{}), torv::FormatError);
    EXPECT_GT(refused, 0u);
    const TextTable table = TextTable::parse(file);
    const std::string* whole = table.find("p2", "k");
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(*whole, "v");
}

TEST(TextTable, SharedEntryTablesStayWithinTheFile) {
    // 16,384 pages of distinct names all point at one table of 1,000 entries: more entries
    // than the file has records.
    constexpr std::uint32_t kPages = 16384;
    // The pages ask for 16,384,000 entries. The file is 302,936 bytes long, and at four reads per
    // 8-byte record that allows 151,468.
    constexpr std::uint32_t kEntries = 1000;
    const std::size_t table = 8 + 16 * kPages;
    Bytes file = header(false, kPages, table + 8 * kEntries + 2 * kPages + 16);
    const std::size_t names = table + 8 * kEntries;
    for (std::uint32_t p = 0; p < kPages; ++p) {
        poke_u32(file, 8 + 16 * p, static_cast<std::uint32_t>(names + (p % 2000)));
        poke_u32(file, 8 + 16 * p + 4, kEntries);
        poke_u32(file, 8 + 16 * p + 8, static_cast<std::uint32_t>(table));
    }
    // No zero byte follows this point, so every name, key and text here runs to the end of the
    // file.
    for (std::size_t i = names; i < file.size(); ++i) file[i] = static_cast<std::uint8_t>('a' + i % 26);
    for (std::uint32_t e = 0; e < kEntries; ++e) {
        poke_u32(file, table + 8 * e, static_cast<std::uint32_t>(names + e));
        poke_u32(file, table + 8 * e + 4, static_cast<std::uint32_t>(names));
    }
    EXPECT_EQ(error_of([&] { TextTable::parse(file); }), "RT03: bad page");
}

TEST(TextTable, LongSharedStringsStayWithinABudget) {
    // Entries whose keys all start near the beginning of a long run without zero bytes.
    constexpr std::uint32_t kEntries = 4096;
    const std::size_t table = 8 + 16;
    const std::size_t strings = table + 8 * kEntries;
    // The single page and its 4096 entries are within the page and entry limits, so what must
    // refuse the file is the length of its strings. With no zero byte in the run, each key and
    // each text is about 4 MiB long, some 32 GiB in total if they were all read.
    Bytes file = one_page(0, kEntries, static_cast<std::uint32_t>(table), strings + (4u << 20));
    std::fill(file.begin() + static_cast<std::ptrdiff_t>(strings), file.end(), 'x');
    for (std::uint32_t e = 0; e < kEntries; ++e) {
        poke_u32(file, table + 8 * e, static_cast<std::uint32_t>(strings + e));
        poke_u32(file, table + 8 * e + 4, static_cast<std::uint32_t>(strings));
    }
    EXPECT_EQ(error_of([&] { TextTable::parse(file); }), "RT03: bad page");
}

} // namespace

namespace {

// Every entry as "page\tkey\ttext\n", in table order.
std::string dump(const TextTable& t) {
    std::string out;
    // The names come from pages() itself, so page() finds each of them and the dereference needs
    // no null check. The order of pages() and of the entries decides the output, and the oracle
    // comparison relies on both being sorted.
    for (const std::string& name : t.pages())
        for (const auto& [key, text] : *t.page(name)) out += name + "\t" + key + "\t" + text + "\n";
    return out;
}

TEST(TextTable, PagesSizeAndReword) {
    TextTable t = TextTable::parse(text_table({{"b", {{"k", "1"}, {"m", "2"}}}, {"a", {{"x", "3"}}}, {"b", {{"n", "4"}}}}));
    // The two "b" records make one page, listed once and in sorted order, while size() counts
    // entries over all pages: three in "b" and one in "a".
    EXPECT_EQ(t.pages(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(t.size(), 4u);
    ASSERT_NE(t.page("b"), nullptr);
    EXPECT_EQ(t.page("b")->size(), 3u);
    EXPECT_EQ(t.page("c"), nullptr);

    t.reword("a", "x", "changed");
    t.reword("a", "new", "added");
    EXPECT_EQ(found(t, "a", "x"), "changed");
    EXPECT_EQ(found(t, "a", "new"), "added");
    const std::string before = dump(t);
    // Rewording adds an unknown key to a page that exists, as "new" above, but never creates a
    // page.
    t.reword("missing", "x", "y");
    EXPECT_EQ(dump(t), before);
    EXPECT_EQ(t.page("missing"), nullptr);
}

// Pages that share one entry table may read four times the file's records, not more.
Bytes shared_pages(std::uint32_t pages, std::uint32_t entries, std::size_t pad) {
    // Page names, keys and texts all point at the same "a" string, so the result is one page with
    // one entry however many are read. The strings stay tiny, which leaves the entry allowance as
    // the limit under test.
    const std::size_t table = 8 + 16 * pages;
    const std::size_t strings = table + 8 * entries;
    Bytes file = header(false, pages, strings + 4 + pad);
    for (std::uint32_t p = 0; p < pages; ++p) {
        poke_u32(file, 8 + 16 * p, static_cast<std::uint32_t>(strings));
        poke_u32(file, 8 + 16 * p + 4, entries);
        poke_u32(file, 8 + 16 * p + 8, static_cast<std::uint32_t>(table));
    }
    for (std::uint32_t e = 0; e < entries; ++e) poke_u32(file, table + 8 * e, static_cast<std::uint32_t>(strings));
    for (std::uint32_t e = 0; e < entries; ++e) poke_u32(file, table + 8 * e + 4, static_cast<std::uint32_t>(strings));
    file[strings] = 'a';
    return file;
}

TEST(TextTable, SharedEntryTablesReadUpToFourTimesTheRecords) {
    // 8 pages x 100 entries = 800 reads; the file's 8-byte records times four must reach that.
    const std::size_t base = 8 + 16 * 8 + 8 * 100 + 4;
    // The fixed parts take 8 + 128 + 800 + 4 = 940 bytes, so the padding is 660. Two bytes less
    // give 1598 * 4 / 8 = 799, and the eighth page then asks for 100 entries with 99 left.
    const std::size_t exact = 800 * 2 - base; // file of 1600 bytes: 1600 * 4 / 8 = 800
    EXPECT_EQ(TextTable::parse(shared_pages(8, 100, exact)).size(), 1u);
    EXPECT_EQ(error_of([&] { TextTable::parse(shared_pages(8, 100, exact - 2)); }), "RT03: bad page");
}

// The script writes the same pages in both layouts, together with the dump it expects, sorted by
// UTF-8 bytes as dump sorts. On "menu" the second "ok" must win with "Yes", and the second "menu"
// record adds to the first. The very last entry, "end", is patched to point at the unterminated
// "tail" instead of "x".
TEST(TextTable, AgreesWithAnOutsideWriter) {
    if (!kelv::test::require_program("python3")) return;
    const kelv::test::TempDir dir;
    // Shared strings, a repeated page name, a later entry of a key, and a last text without
    // its zero byte at the very end of the file.
    const std::string script = R"PY(
import struct, sys
def build(rt03, pages, out):
    head = 16 if rt03 else 8
    strings = bytearray(); where = {}
    def s(t):
        if t not in where:
            where[t] = len(strings); strings.extend(t.encode() + b"\0")
        return where[t]
    recs = []; tables = bytearray()
    ntab = sum(len(e) for _, e in pages)
    base = head + 16 * len(pages)
    sbase = base + 8 * ntab
    for name, entries in pages:
        recs.append((name, len(entries), base + len(tables)))
        for k, t in entries:
            tables += struct.pack("<II", sbase + s(k), sbase + s(t))
    last = "tail"
    body = bytearray()
    body += (b"RT03" + b"\0" * 8 + struct.pack("<I", len(pages))) if rt03 else (b"RT02" + struct.pack("<I", len(pages)))
    for name, n, off in recs:
        body += struct.pack("<IIII", sbase + s(name), n, off, 0)
    body += tables + strings
    # patch: the last entry's text points to an unterminated string at the end
    if ntab:
        pos = base + 8 * (ntab - 1) + 4
        body[pos:pos + 4] = struct.pack("<I", len(body))
        body += last.encode()
    open(out, "wb").write(body)
    result = {}
    for name, entries in pages:
        page = result.setdefault(name, {})
        for i, (k, t) in enumerate(entries):
            page[k] = t
    lk = pages[-1][1][-1][0]
    result[pages[-1][0]][lk] = last
    lines = []
    for name in sorted(result, key=lambda x: x.encode()):
        for k in sorted(result[name], key=lambda x: x.encode()):
            lines.append(name + "\t" + k + "\t" + result[name][k] + "\n")
    open(out + ".txt", "w").write("".join(lines))
pages = [("menu", [("ok", "OK"), ("cancel", "Cancel"), ("ok", "Yes")]),
         ("race", [("lap", "Lap"), ("ok", "OK")]),
         ("menu", [("back", "Back"), ("again", "OK"), ("end", "x")])]
build(True, pages, sys.argv[1] + "/a.rt3")
build(False, pages, sys.argv[1] + "/a.rt2")
)PY";
    kelv::test::write_file(dir / "make.py", script);
    ASSERT_EQ(kelv::test::run_command("python3 '" + (dir / "make.py").string() + "' '" + dir.path().string() + "'"), 0);
    for (const char* name : {"a.rt3", "a.rt2"}) {
        const TextTable t = TextTable::parse(kelv::test::read_bytes(dir / name));
        EXPECT_EQ(dump(t), kelv::test::read_file(dir / (std::string(name) + ".txt"))) << name;
    }
}

} // namespace

namespace {

// The straightforward reading kept as the oracle for the fast one: every string copied
// through the same budget, each page's entries sorted by key and order with plain string
// comparison.
class OracleStrings {
public:
    // The span is not owned: the file's bytes must outlive this object and every view it hands
    // out. Small files get the minimum budget, larger ones a budget in proportion to their size.
    explicit OracleStrings(std::span<const std::uint8_t> bytes)
        : bytes_(bytes),
          budget_(std::max<std::uint64_t>(bytes.size() * TextTable::kTextBytesPerFileByte, TextTable::kMinTextBudget)) {}

    // Returns the string at an offset up to its zero byte or the end of the file, and charges its
    // length, without the zero, to the budget.
    std::string_view view(std::uint64_t offset) {
        if (offset >= bytes_.size()) throw torv::FormatError("RT03: text outside the file");
        const std::uint64_t rest = bytes_.size() - offset;
        // The scan stops at the nearer of the file's end and the budget. With 4 bytes of budget
        // and 10 bytes left in the file, "abc" and its zero pass, but four non-zero bytes are
        // refused even if the fifth is zero. When the file ends inside the window, the
        // unterminated string is accepted.
        const std::uint64_t window = std::min<std::uint64_t>(rest, budget_);
        std::uint64_t length = 0;
        while (length < window && bytes_[offset + length] != 0) ++length;
        if (length == window && window < rest) throw torv::FormatError("RT03: bad page");
        budget_ -= length;
        return std::string_view(reinterpret_cast<const char*>(bytes_.data() + offset), length);
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::uint64_t budget_;
};

using OracleTable = std::map<std::string, TextTable::Page>;

// The checks run in the parser's order, because a file with several defects must give the same
// first message from both readers.
OracleTable oracle_parse(std::span<const std::uint8_t> bytes) {
    if (!TextTable::is_table(bytes)) throw torv::FormatError("not an RT03 text table");
    const torv::ByteView view(bytes);
    const std::uint64_t size = bytes.size();
    // is_table has already refused files under 8 bytes, so the version byte can be read here. An
    // RT03 file may still be shorter than its own 16-byte header.
    const bool rt03 = bytes[3] == '3';
    const std::uint64_t header = rt03 ? 16 : 8;
    if (size < header) throw torv::FormatError("RT03: short file");
    const std::uint64_t page_count = view.u32(rt03 ? 12 : 4);
    if (page_count > TextTable::kMaxPages || header + page_count * 16 > size)
        throw torv::FormatError("RT03: bad page count");
    OracleTable table;
    OracleStrings strings(bytes);
    // This allowance is shared by all pages and counts reads, not distinct records, so pages that
    // share an entry table pay for it again each time.
    std::uint64_t entries_left = size * TextTable::kEntriesPerRecord / 8;
    for (std::uint64_t p = 0; p < page_count; ++p) {
        const std::uint64_t record = header + p * 16;
        const std::uint64_t count = view.u32(record + 4);
        const std::uint64_t entries = view.u32(record + 8);
        // The entries > size test must come before size - entries, which is unsigned and would
        // wrap to a huge number for offset 41 in a file of 40. The arithmetic is 64-bit, so count
        // * 8 cannot overflow.
        if (count > TextTable::kMaxPageEntries || entries > size || count * 8 > size - entries || count > entries_left)
            throw torv::FormatError("RT03: bad page");
        entries_left -= count;
        // The name is read before the entries because they draw on the same budget. A name seen
        // before gives the existing page, and a page without entries is still created.
        TextTable::Page& page = table[std::string(strings.view(view.u32(record)))];
        struct Read {
            std::string_view key, text;
            std::uint64_t order;
        };
        std::vector<Read> read;
        for (std::uint64_t e = 0; e < count; ++e) {
            // The text is read before the key, and the order shows in the result. If the text lies
            // outside the file and the key would exhaust the budget, this order reports "text
            // outside the file"; the other would report "bad page".
            const std::string_view text = strings.view(view.u32(entries + e * 8 + 4));
            read.push_back({strings.view(view.u32(entries + e * 8)), text, e});
        }
        // std::sort is not stable, so the entry's position breaks ties and the last text of a key
        // is assigned last. The string comparison treats bytes as unsigned, so 0x80 sorts after
        // "k".
        std::sort(read.begin(), read.end(), [](const Read& a, const Read& b) {
            return a.key != b.key ? a.key < b.key : a.order < b.order;
        });
        // Assigning rather than inserting lets a later entry replace an earlier one, also when the
        // earlier one came from another record of the same page.
        for (const Read& r : read) page.insert_or_assign(std::string(r.key), std::string(r.text));
    }
    return table;
}

// The outcome of a reading: its error, or every entry as "page\tkey\ttext\n".
std::string outcome(std::span<const std::uint8_t> bytes) {
    try {
        return dump(TextTable::parse(bytes));
    } catch (const torv::FormatError& e) {
        return std::string("error: ") + e.what();
    }
}

std::string oracle_outcome(std::span<const std::uint8_t> bytes) {
    try {
        // std::map keeps pages and keys sorted, so the lines come out in the order dump is
        // expected to give.
        std::string out;
        for (const auto& [name, page] : oracle_parse(bytes))
            for (const auto& [key, text] : page) out += name + "\t" + key + "\t" + text + "\n";
        return out;
    } catch (const torv::FormatError& e) {
        return std::string("error: ") + e.what();
    }
}

// Short words over a few letters, bytes above 0x7F among them, so that keys share long
// prefixes, repeat, and differ only past their eighth byte or in a high bit.
std::string random_word(std::mt19937& random, std::size_t longest) {
    // Zero is not among the letters, since it would end a word early in the file. Words may be
    // empty, for names as well as keys.
    static constexpr char kLetters[] = {'a', 'b', 'k', '\x7f', '\x80', '\xff'};
    std::string word(random() % (longest + 1), 'a');
    for (char& c : word) c = kLetters[random() % sizeof kLetters];
    if (!word.empty() && random() % 3 == 0) word.front() = 'k';
    return word;
}

Bytes random_table(std::mt19937& random) {
    // With no pages the file is just its header, which is still at least 8 bytes. Names of up to
    // three letters make repeated pages likely.
    std::vector<kelv::test::TextPage> pages(random() % 5);
    for (auto& page : pages) {
        page.name = random_word(random, 3);
        const std::size_t count = random() % 40;
        for (std::size_t e = 0; e < count; ++e)
            page.entries.emplace_back(random_word(random, random() % 2 ? 18 : 9), random_word(random, 6));
    }
    return text_table(pages, random() % 2 == 0);
}

TEST(TextTable, AgreesWithTheOracleOnRandomTables) {
    std::mt19937 random(62);
    for (int round = 0; round < 3000; ++round) {
        Bytes file = random_table(random);
        // Some rounds spoil the file: offsets moved near or past its end (unterminated keys
        // shorter than eight bytes from it), counts raised, bytes changed or the file cut.
        const int damage = round % 4 == 0 ? 0 : static_cast<int>(random() % 4);
        // Every fourth round stays undamaged, so intact files are compared too. The others get
        // zero to three changes, each applied to the result of the one before.
        for (int d = 0; d < damage; ++d) {
            const std::size_t at = random() % file.size();
            switch (random() % 4) {
            case 0:
                // The position is rounded down to a multiple of four, so the write hits a whole
                // field and stays inside the file.
                if (at + 4 <= file.size())
                    poke_u32(file, at & ~std::size_t{3}, static_cast<std::uint32_t>(file.size() - random() % 10));
                break;
            case 1:
                // Values below 300 are plausible counts, and as offsets they often point into the
                // header, records or entry tables, so binary fields get read as strings.
                if (at + 4 <= file.size()) poke_u32(file, at & ~std::size_t{3}, static_cast<std::uint32_t>(random() % 300));
                break;
            case 2: file[at] = static_cast<std::uint8_t>(random()); break;
            default: {
                const std::size_t cut = random() % 16;
                // The file never drops below 8 bytes, which keeps the modulo above from dividing
                // by zero and lets the signature check pass its length test. The comparison before
                // subtracting prevents an unsigned wrap.
                file.resize(std::max<std::size_t>(8, file.size() > cut ? file.size() - cut : 0));
                break;
            }
            }
        }
        // Error messages are part of the outcome, so on a damaged file both readers must also
        // refuse for the same reason.
        ASSERT_EQ(outcome(file), oracle_outcome(file)) << "round " << round;
    }
}

TEST(TextTable, AgreesWithTheOracleOnLargeAndRepeatedPages) {
    // Many entries with keys equal in their first eight bytes, read twice in a row and after
    // a failed reading of a larger page, so that nothing carries over from one reading.
    std::mt19937 random(7);
    std::vector<kelv::test::TextPage> pages(3);
    for (std::size_t p = 0; p < pages.size(); ++p) {
        // Three records share two names, so the third adds to and overrides the first. The random
        // tail allows at most 259 different keys, so 5000 entries repeat them many times over.
        pages[p].name = "page" + std::to_string(p % 2);
        for (int e = 0; e < 5000; ++e)
            pages[p].entries.emplace_back("key_key_" + random_word(random, 3), std::to_string(e));
    }
    const Bytes file = text_table(pages);
    const std::string expected = oracle_outcome(file);
    EXPECT_EQ(outcome(file), expected);
    // The keys at offset 8 are empty strings and the texts at offset 0 are a few bytes long, so
    // 99,999 entries are good. The last key points at the file's size, so the reading fails with a
    // large page already under way.
    Bytes broken = one_page(0, 100000, 24, 24 + 8 * 100000);
    for (std::uint32_t e = 0; e < 99999; ++e) poke_u32(broken, 24 + 8 * e, 8);
    poke_u32(broken, 24 + 8 * 99999, static_cast<std::uint32_t>(broken.size()));
    EXPECT_EQ(outcome(broken), "error: RT03: text outside the file");
    EXPECT_EQ(outcome(file), expected);
    EXPECT_EQ(outcome(file), expected);
}

TEST(TextTable, ReadsOnSeveralThreadsAtOnce) {
    // Each thread sorts in space of its own: readings at the same time, of a good table and
    // of a failing one, give what one reading alone gives.
    std::mt19937 random(3);
    std::vector<kelv::test::TextPage> pages(4);
    for (std::size_t p = 0; p < pages.size(); ++p) {
        pages[p].name = "p" + std::to_string(p);
        for (int e = 0; e < 3000; ++e) pages[p].entries.emplace_back(random_word(random, 12), std::to_string(e));
    }
    const Bytes good = text_table(pages);
    Bytes bad = good;
    // In the RT03 layout, 16 + 4 is the entry count of the first page record; 262145 is one above
    // the cap, so the page is refused.
    poke_u32(bad, 16 + 4, 262145);
    const std::string expected = oracle_outcome(good);
    ASSERT_EQ(outcome(bad), "error: RT03: bad page");
    std::vector<std::string> results(8);
    std::vector<std::thread> threads;
    // The index is captured by value because the loop changes it while threads run. Each thread
    // writes to its own element of a vector that is not resized, so no lock is needed. The other
    // captures are references, so the threads must be joined before these locals go away.
    for (std::size_t t = 0; t < results.size(); ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 5; ++round) results[t] = outcome(t % 2 ? bad : good);
        });
    for (auto& thread : threads) thread.join();
    for (std::size_t t = 0; t < results.size(); ++t)
        EXPECT_EQ(results[t], t % 2 ? "error: RT03: bad page" : expected) << t;
}

} // namespace
