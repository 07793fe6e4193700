// The ZIP reader against archives made by outside tools (zip, python3's zipfile) and against
// crafted archives that reach each of its messages.

#include "engine/vfs/mod_install.h"
#include "engine/vfs/zip_archive.h"

#include "engine/base/sha256.h"
#include "tests/support/case_name.h"
#include "tests/support/temp_dir.h"
#include "tests/support/game_volume.h"
#include "tests/support/zip_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

namespace torv {
namespace {

namespace fs = std::filesystem;
using kelv::test::build_zip;
using kelv::test::read_file;
using kelv::test::require_program;
using kelv::test::run_command;
using kelv::test::TempDir;
using kelv::test::write_file;
using kelv::test::ZipEntrySpec;
using kelv::test::ZipSpec;

// The outcome of one opening: either an archive, or null with the message in error.
struct Opened {
    std::unique_ptr<ZipArchive> archive;
    std::string error;
};

// Writes the bytes to a real file, since the reader opens by path. The folder has to outlive the
// archive, which goes back to the file when entries are read. A second call with the default name
// overwrites the first file.
Opened open_bytes(const TempDir& dir, const std::string& bytes, const std::string& name = "a.zip") {
    write_file(dir / name, bytes);
    Opened o;
    o.archive = ZipArchive::open((dir / name).string(), &o.error);
    return o;
}

// Collects an entry through the streaming read. On failure the partial text is dropped for a fixed
// marker, so a comparison with the expected content fails visibly, and the reason is left in
// error.
std::string read_text(const ZipArchive& archive, const ZipArchive::Entry& entry, std::string* error) {
    std::string out;
    if (!archive.read(entry, [&](const std::uint8_t* d, std::size_t n) {
            out.append(reinterpret_cast<const char*>(d), n);
            return true;
        }, error))
        return "(failed)";
    return out;
}

// python3's zipfile listing: name, size, compressed size and CRC-32 a line.
std::string python_listing(const fs::path& zip) {
    const fs::path out = zip.string() + ".list";
    const std::string script =
        "import sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1]) as z, open(sys.argv[2], 'w') as o:\n"
        "    for i in z.infolist(): o.write('%s\\t%d\\t%d\\t%08x\\n' % (i.filename, i.file_size, i.compress_size, i.CRC))\n";
    // The script goes into a file beside the archive, which spares quoting its own quotes for the
    // shell.
    write_file(zip.string() + ".py", script);
    // An EXPECT, because the ASSERT macros return without a value and cannot be used in a function
    // that returns a string.
    EXPECT_EQ(run_command("python3 '" + zip.string() + ".py' '" + zip.string() + "' '" + out.string() + "'"), 0);
    return read_file(out);
}

// Must match python_listing byte for byte: the same tabs, the same field order, the CRC as eight
// lower-case hex digits, and the entries in directory order.
std::string our_listing(const ZipArchive& archive) {
    std::ostringstream o;
    for (const auto& e : archive.entries()) {
        char crc[16];
        std::snprintf(crc, sizeof crc, "%08x", e.crc32);
        o << e.name << '\t' << e.size << '\t' << e.compressed_size << '\t' << crc << '\n';
    }
    return o.str();
}

// A tree of files with text, binary and empty files and a nested folder.
void make_tree(const fs::path& root) {
    std::string binary;
    // The largest product, 69999 * 7919 = 554322081, still fits a 32-bit int, so the pattern is
    // the same everywhere.
    for (int i = 0; i < 70000; ++i) binary += static_cast<char>((i * 7919) >> 3);
    write_file(root / "Mod" / "mod.ini", "[mod]\nname = Tree\n");
    write_file(root / "Mod" / "files" / "car" / "x.bin", binary);
    write_file(root / "Mod" / "files" / "empty.txt", "");
    write_file(root / "Mod" / "readme.txt", std::string(5000, 'r'));
}

// Each tool packs the same tree in its own way. Python's listing then checks the directory fields,
// and the files on disk check the contents, so the reader is not measured against itself.
TEST(ZipArchive, ArchivesOfOutsideToolsReadAsTheyList) {
    ASSERT_TRUE(require_program("zip"));
    ASSERT_TRUE(require_program("unzip"));
    ASSERT_TRUE(require_program("python3"));
    TempDir dir;
    make_tree(dir / "tree");
    // zip records names relative to the working folder, so each command first enters the tree and
    // the names begin with Mod/.
    const std::string in_tree = "cd '" + (dir / "tree").string() + "' && ";
    // Pairs of archive name and the command that makes it. Among the zip options, -0 stores
    // without compressing, -fz forces ZIP64 records and -z takes the archive comment from standard
    // input.
    const std::vector<std::pair<std::string, std::string>> makers = {
        {"stored.zip", in_tree + "zip -q -r -0 ../stored.zip Mod"},
        {"deflated.zip", in_tree + "zip -q -r ../deflated.zip Mod"},
        {"zip64.zip", in_tree + "zip -q -r -fz ../zip64.zip Mod"},
        {"comment.zip", in_tree + "zip -q -r ../comment.zip Mod && echo 'a comment' | zip -q -z ../comment.zip"},
        {"python.zip", "python3 -c \"import zipfile,os\nz=zipfile.ZipFile('" + (dir / "python.zip").string() +
                           "','w',zipfile.ZIP_DEFLATED)\nfor r,d,f in os.walk('" + (dir / "tree").string() +
                           "'):\n  for n in f: p=os.path.join(r,n); z.write(p, os.path.relpath(p,'" +
                           (dir / "tree").string() + "'))\nz.close()\""},
        // A stream that cannot seek: sizes and CRCs follow the data in descriptors.
        {"stream.zip", "python3 -c \"import zipfile,sys,os\nclass S:\n  def __init__(s,f): s.f=f\n  def write(s,b): return s.f.write(b)\n  def flush(s): s.f.flush()\n"
                       "f=open('" + (dir / "stream.zip").string() + "','wb')\nz=zipfile.ZipFile(S(f),'w',zipfile.ZIP_DEFLATED)\n"
                       "for r,d,fs in os.walk('" + (dir / "tree").string() + "'):\n  for n in fs:\n    p=os.path.join(r,n)\n"
                       "    with z.open(os.path.relpath(p,'" + (dir / "tree").string() + "'),'w') as e: e.write(open(p,'rb').read())\n"
                       "z.close(); f.close()\""},
    };
    for (const auto& [name, command] : makers) {
        // Names the archive in each failure message, as the checks below are shared by all makers.
        SCOPED_TRACE(name);
        ASSERT_EQ(run_command(command), 0);
        std::string error;
        auto archive = ZipArchive::open((dir / name).string(), &error);
        ASSERT_NE(archive, nullptr) << error;
        EXPECT_EQ(our_listing(*archive), python_listing(dir / name));
        EXPECT_TRUE(archive->entries_apart(&error)) << error;
        for (const auto& e : archive->entries()) {
            // zip -r also records folders. They have no content to compare, so only their place in
            // the tree is checked.
            if (e.is_directory) {
                EXPECT_TRUE(fs::is_directory(dir / "tree" / e.name)) << e.name;
                continue;
            }
            EXPECT_EQ(read_text(*archive, e, &error), read_file(dir / "tree" / e.name)) << e.name << ": " << error;
        }
    }
    // unzip's own listing of one archive agrees on the CRC-32 of the large file.
    ASSERT_EQ(run_command("unzip -lv '" + (dir / "deflated.zip").string() + "' > '" + (dir / "lv.txt").string() + "'"), 0);
    std::string error;
    auto archive = ZipArchive::open((dir / "deflated.zip").string(), &error);
    ASSERT_NE(archive, nullptr);
    // Without this flag the loop would pass without checking anything if the file were absent from
    // the archive.
    bool seen = false;
    for (const auto& e : archive->entries()) {
        if (e.name != "Mod/files/car/x.bin") continue;
        char line[64];
        // unzip prints the size right-aligned in eight columns, then the method: 70000 becomes
        // three spaces, 70000, two spaces and Defl:N.
        std::snprintf(line, sizeof line, "%8llu  Defl:N", static_cast<unsigned long long>(e.size));
        char crc[48];
        std::snprintf(crc, sizeof crc, " %08x  Mod/files/car/x.bin", e.crc32);
        const std::string listing = read_file(dir / "lv.txt");
        EXPECT_NE(listing.find(line), std::string::npos) << listing;
        EXPECT_NE(listing.find(crc), std::string::npos) << listing;
        seen = true;
    }
    EXPECT_TRUE(seen);
}

// The opposite direction: write_zip makes the archive, and unzip and python3 judge it before our
// own reader opens it.
TEST(ZipArchive, WrittenArchivesPassUnzipAndPython) {
    ASSERT_TRUE(require_program("unzip"));
    ASSERT_TRUE(require_program("python3"));
    TempDir dir;
    std::vector<std::uint8_t> repetitive(100000, 'a');
    std::vector<std::uint8_t> noise;
    // A fixed seed gives the same noise in every run, so whether it compresses does not vary.
    std::mt19937 random(7);
    for (int i = 0; i < 3000; ++i) noise.push_back(static_cast<std::uint8_t>(random()));
    const auto bytes = write_zip({{"mod.ini", {'[', 'm', 'o', 'd', ']', '\n'}},
                                  {"files/a.bin", repetitive},
                                  {"files/noise.bin", noise},
                                  {"empty", {}}});
    write_file(dir / "w.zip", std::string(bytes.begin(), bytes.end()));
    EXPECT_EQ(run_command("unzip -tq '" + (dir / "w.zip").string() + "'"), 0);
    // testzip returns None when every entry checks out and otherwise the first bad name, so the
    // exit code is 0 only for a sound archive.
    EXPECT_EQ(run_command("python3 -c \"import zipfile,sys; sys.exit(zipfile.ZipFile('" + (dir / "w.zip").string() +
                          "').testzip() is not None)\""),
              0);
    std::string error;
    auto archive = ZipArchive::open((dir / "w.zip").string(), &error);
    ASSERT_NE(archive, nullptr) << error;
    // The checks below go by position, which relies on entries keeping the order they were written
    // in.
    ASSERT_EQ(archive->entries().size(), 4u);
    EXPECT_EQ(archive->entries()[1].method, 8);  // compresses well
    EXPECT_EQ(archive->entries()[2].method, 0);  // would grow: stored
    EXPECT_EQ(read_text(*archive, archive->entries()[1], &error), std::string(100000, 'a'));
}

// Each case is an archive and what opening it, then reading its first entry, gives.
struct MessageCase {
    // Also becomes part of the test's name, so two cases must not share it.
    const char* name;
    std::string bytes;
    std::string open_error; // empty: opens
    std::string read_error; // for the first entry; empty: reads (or no entry)
};

std::string comment_with_stray_record() {
    // A second end record inside the comment whose own comment would run past the file.
    std::string stray = "PK\x05\x06";
    // Fills the fields of the end record that lie between the signature and the comment length.
    stray += std::string(16, '\0');
    stray += "\xFF\x00";
    return "note " + stray + " end";
}

// Builds the table row by row. Most defects are set through the fields of the entry and archive
// specs. Where a spec has no such field, the finished bytes are patched at offsets of the ZIP
// format.
std::vector<MessageCase> message_cases() {
    ZipEntrySpec plain{.name = "a.txt", .data = "hello"};
    ZipEntrySpec deflated{.name = "d.bin", .data = std::string(3000, 'q') + "tail", .deflate = true};
    std::vector<MessageCase> cases;
    // An end record takes 22 bytes without a comment, so 21 bytes cannot hold one.
    cases.push_back({"21 bytes", std::string(21, '\0'), "not a .zip file", ""});
    // An archive without entries is valid and opens, which leaves nothing to read.
    cases.push_back({"bare end record", build_zip({}), "", ""});
    // The comment length is a 16-bit field, so 65535 is its maximum. It puts the end record 22 +
    // 65535 = 65557 bytes before the end of the file, the farthest back a search has to reach.
    cases.push_back({"largest comment", build_zip({.entries = {plain}, .comment = std::string(65535, 'c')}), "", ""});
    cases.push_back({"stray record in comment", build_zip({.entries = {plain}, .comment = comment_with_stray_record()}), "", ""});
    cases.push_back({"disk 1", build_zip({.entries = {plain}, .disk = 1}), "split (multi-part) archives are not supported", ""});
    {
        std::string bytes = build_zip({.entries = {plain}});
        // With no comment the end record is the last 22 bytes, and its total entry count sits at
        // +10. 0xFFFF there sends the reader to the ZIP64 record, but this archive has no locator
        // that leads to one.
        bytes[bytes.size() - 22 + 10] = '\xFF';
        bytes[bytes.size() - 22 + 11] = '\xFF';
        cases.push_back({"0xFFFF entries without locator", bytes, "damaged .zip file", ""});
    }
    {
        // The directory bytes are not records: reading them would say "damaged".
        ZipSpec spec{.entries = {plain}, .zip64_end = true, .zip64_count = 200001};
        cases.push_back({"200001 entries", build_zip(spec), "too many files in the archive", ""});
        // 200000 is still allowed, so the reader goes on to the directory and fails there, as it
        // holds one record instead of 200000. The pair of cases fixes both the limit and the
        // order: the count is checked before any record is read.
        spec.zip64_count = 200000;
        cases.push_back({"200000 entries", build_zip(spec), "damaged .zip file", ""});
    }
    cases.push_back({"zip64 end record", build_zip({.entries = {plain}, .zip64_end = true}), "", ""});
    cases.push_back({"zip64 split", build_zip({.entries = {plain}, .disk = 2, .zip64_end = true}),
                     "split (multi-part) archives are not supported", ""});
    {
        ZipEntrySpec e = plain;
        // 1 GiB lies far beyond this tiny file, which opening can tell from the directory alone.
        e.local_offset = 1u << 30;
        cases.push_back({"local header past the end", build_zip({.entries = {e}}), "damaged .zip file", ""});
        e.local_offset = 3; // inside the first header: no local signature there
        // This offset lies within the file, so the archive opens. The missing signature shows only
        // when the entry is read and its local header is looked at.
        cases.push_back({"overlapping local header", build_zip({.entries = {e}}), "", "a.txt: the archive is damaged"});
    }
    {
        ZipEntrySpec e = plain;
        // Bit 0 of the flags marks an encrypted entry. The directory stays readable, so opening
        // succeeds and the read refuses, with a message that names no entry.
        e.flags = 1;
        cases.push_back({"encrypted", build_zip({.entries = {e}}), "", "the archive is password-protected"});
        // Starts again from the clean entry, or the encryption flag of the case above would decide
        // the message.
        e = plain;
        // Method 12 is bzip2 in the ZIP format; the reader takes only stored and Deflate entries.
        e.method = 12;
        cases.push_back({"method 12", build_zip({.entries = {e}}), "",
                         "a.txt: compressed with a method other than Deflate (save the .zip with standard compression)"});
        e = deflated;
        // The data is 3000 + 4 = 3004 bytes. Recording 3003 makes the stream give too much, and
        // 3005 below makes it end too early; both count as damage.
        e.size = e.data.size() - 1;
        cases.push_back({"size one byte short", build_zip({.entries = {e}}), "", "d.bin: the archive is damaged"});
        e.size = e.data.size() + 1;
        cases.push_back({"size one byte long", build_zip({.entries = {e}}), "", "d.bin: the archive is damaged"});
        e = deflated;
        // Flipping one bit of the true checksum gives a value that is certain to differ from it.
        e.crc = kelv::test::crc32_of(e.data) ^ 1;
        cases.push_back({"wrong crc", build_zip({.entries = {e}}), "", "d.bin: the archive is damaged"});
        e = plain;
        e.size = 4; // a stored entry must record equal sizes
        cases.push_back({"stored sizes differ", build_zip({.entries = {e}}), "", "a.txt: the archive is damaged"});
        e = plain;
        e.zip64 = true;
        cases.push_back({"zip64 extra", build_zip({.entries = {e}}), "", ""});
    }
    {
        // A Deflate stream cut short: the entry's stored bytes end before the stream does.
        std::string bytes = build_zip({.entries = {deflated}});
        // Deflated apart from the archive only to learn the length of the stream; the bytes come
        // from build_zip.
        const std::string stream = kelv::test::raw_deflate(deflated.data);
        std::string cut = bytes;
        cut[18] = static_cast<char>(stream.size() - 2); // local size is not read; the central one is:
        const std::size_t central = bytes.find("PK\x01\x02");
        // The central record holds the compressed size at +20 as four little-endian bytes. The
        // stream of 3004 bytes is far below 65536, so the upper two bytes are already zero and
        // only two need changing.
        cut[central + 20] = static_cast<char>((stream.size() - 2) & 0xFF);
        cut[central + 21] = static_cast<char>((stream.size() - 2) >> 8);
        cases.push_back({"stream cut short", cut, "", "d.bin: the archive is damaged"});
    }
    {
        std::string bytes = build_zip({.entries = {plain}});
        const std::size_t central = bytes.find("PK\x01\x02");
        // The name length sits at +28 of the central record. 0x40 turns the 5 letters of a.txt
        // into 64, which runs past the end of the only record in the directory.
        bytes[central + 28] = '\x40'; // name length past the directory
        cases.push_back({"name past the directory", bytes, "damaged .zip file", ""});
    }
    return cases;
}

// Runs the table as one test for each row, so a failure names its case.
class ZipMessages : public ::testing::TestWithParam<MessageCase> {};

// A row that expects an open error ends after the message is compared. The others go on to read
// the first entry, and for those that succeed the error must still be empty, which shows that a
// good read leaves it untouched.
TEST_P(ZipMessages, OpenAndRead) {
    const MessageCase& c = GetParam();
    TempDir dir;
    Opened o = open_bytes(dir, c.bytes);
    if (!c.open_error.empty()) {
        EXPECT_EQ(o.archive, nullptr);
        EXPECT_EQ(o.error, c.open_error);
        return;
    }
    ASSERT_NE(o.archive, nullptr) << o.error;
    // A row whose archive has no entries cannot expect a read error, so the table itself is
    // checked here.
    if (o.archive->entries().empty()) {
        EXPECT_TRUE(c.read_error.empty());
        return;
    }
    std::string error;
    const auto& entry = o.archive->entries()[0];
    const bool ok = o.archive->read(entry, [](const std::uint8_t*, std::size_t) { return true; }, &error);
    EXPECT_EQ(ok, c.read_error.empty());
    EXPECT_EQ(error, c.read_error);
}

// googletest accepts only letters, digits and underscores in these names, so the spaced labels go
// through case_name first.
INSTANTIATE_TEST_SUITE_P(Table, ZipMessages, ::testing::ValuesIn(message_cases()),
                         [](const auto& info) { return kelv::test::case_name(info.param.name); });

// Real archives of unsupported kinds. The split archive and the missing file are refused on
// opening, while the encrypted and the bzip2 one open and are refused only when an entry is read.
TEST(ZipArchive, OutsideToolsRefusals) {
    ASSERT_TRUE(require_program("zip"));
    ASSERT_TRUE(require_program("python3"));
    TempDir dir;
    std::string big;
    // The factor is unsigned, so the product wraps in a defined way and gives varied bytes.
    for (int i = 0; i < 200000; ++i) big += static_cast<char>((i * 2654435761u) >> 20);
    write_file(dir / "t" / "big.bin", big);
    write_file(dir / "t" / "a.txt", "secret");
    const std::string in_t = "cd '" + (dir / "t").string() + "' && ";
    // Stored without compression, 200000 bytes exceed three parts of 65536 (196608), so zip has to
    // split the archive.
    ASSERT_EQ(run_command(in_t + "zip -q -0 -s 64k ../split.zip big.bin"), 0);
    ASSERT_EQ(run_command(in_t + "zip -q -P pass ../locked.zip a.txt"), 0);
    ASSERT_EQ(run_command("python3 -c \"import zipfile; z=zipfile.ZipFile('" + (dir / "bz.zip").string() +
                          "','w',zipfile.ZIP_BZIP2); z.writestr('x/b.txt','b'*100); z.close()\""),
              0);
    std::string error;
    EXPECT_EQ(ZipArchive::open((dir / "split.zip").string(), &error), nullptr);
    EXPECT_EQ(error, "split (multi-part) archives are not supported");

    auto locked = ZipArchive::open((dir / "locked.zip").string(), &error);
    ASSERT_NE(locked, nullptr) << error;
    EXPECT_EQ(read_text(*locked, locked->entries()[0], &error), "(failed)");
    EXPECT_EQ(error, "the archive is password-protected");

    auto bz = ZipArchive::open((dir / "bz.zip").string(), &error);
    ASSERT_NE(bz, nullptr) << error;
    EXPECT_EQ(read_text(*bz, bz->entries()[0], &error), "(failed)");
    EXPECT_EQ(error, "x/b.txt: compressed with a method other than Deflate (save the .zip with standard compression)");

    EXPECT_EQ(ZipArchive::open((dir / "missing.zip").string(), &error), nullptr);
    EXPECT_EQ(error, "cannot open the file");
}

// Pairs of the name as written and the name expected. Backslashes become slashes, and a leading ./
// and doubled slashes go. A leading slash and .. are kept, so whoever extracts entries must still
// judge where a name leads.
TEST(ZipArchive, NamesAreNormalised) {
    TempDir dir;
    const std::vector<std::pair<std::string, std::string>> names = {
        {"dir\\sub\\file.dds", "dir/sub/file.dds"}, {"./dir//sub/", "dir/sub/"}, {"/abs/x", "/abs/x"},
        {"../z", "../z"}, {"a\\b.txt", "a/b.txt"}};
    ZipSpec spec;
    for (const auto& [raw, normal] : names) spec.entries.push_back({.name = raw, .data = ""});
    Opened o = open_bytes(dir, build_zip(spec));
    ASSERT_NE(o.archive, nullptr) << o.error;
    ASSERT_EQ(o.archive->entries().size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(o.archive->entries()[i].name, names[i].second);
        // A folder is told by the slash at the end of its normalised name, so the rewriting must
        // not drop that slash.
        EXPECT_EQ(o.archive->entries()[i].is_directory, names[i].second.back() == '/') << names[i].second;
    }
}

TEST(ZipArchive, SymbolicLinksAreMarked) {
    TempDir dir;
    // The upper 16 bits of the attributes hold the Unix file mode: 0120000 is the type of a
    // symbolic link and 0777 its permissions.
    ZipEntrySpec link{.name = "l", .data = "target", .attributes = 0120777u << 16};
    ZipEntrySpec osx = link;
    // Host 19 is macOS, which keeps a Unix mode in the same bits.
    osx.host = 19;
    ZipEntrySpec dos = link;
    // Host 0 is MS-DOS, where the upper bits are no Unix mode, so the same attributes must not
    // mark a link.
    dos.host = 0;
    Opened o = open_bytes(dir, build_zip({.entries = {link, osx, dos}}));
    ASSERT_NE(o.archive, nullptr);
    EXPECT_TRUE(o.archive->entries()[0].is_symlink);
    EXPECT_TRUE(o.archive->entries()[1].is_symlink);
    EXPECT_FALSE(o.archive->entries()[2].is_symlink);
}

TEST(ZipArchive, SinksAndLimits) {
    TempDir dir;
    std::string big;
    for (int i = 0; i < 1000000; ++i) big += static_cast<char>((i * 31) ^ (i >> 9));
    // A deflated, an empty and a stored entry. Both large ones exceed 256 KiB, so each way of
    // reading has to deliver several chunks.
    Opened o = open_bytes(dir, build_zip({.entries = {{.name = "big", .data = big, .deflate = true},
                                                      {.name = "empty", .data = ""},
                                                      {.name = "raw", .data = big.substr(0, 600000)}}}));
    ASSERT_NE(o.archive, nullptr);
    const auto& entries = o.archive->entries();
    std::string error;

    // Chunks stay within 256 KiB, and every byte arrives.
    for (const auto* entry : {&entries[0], &entries[2]}) {
        std::size_t largest = 0;
        std::string got;
        EXPECT_TRUE(o.archive->read(*entry, [&](const std::uint8_t* d, std::size_t n) {
            largest = std::max(largest, n);
            got.append(reinterpret_cast<const char*>(d), n);
            return true;
        }, &error));
        EXPECT_LE(largest, kZipChunkBytes);
        EXPECT_EQ(got, big.substr(0, entry->size));
    }

    int calls = 0;
    // The comma counts the call and then returns false, which tells the reader to stop. One call
    // shows that nothing more is delivered after a refusal, and the error tells a stop from
    // damage.
    EXPECT_FALSE(o.archive->read(entries[0], [&](const std::uint8_t*, std::size_t) { return ++calls, false; }, &error));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(error, "big: stopped");
    calls = 0;
    EXPECT_FALSE(o.archive->read(entries[2], [&](const std::uint8_t*, std::size_t) { return ++calls, false; }, &error));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(error, "raw: stopped");

    calls = 0;
    // An empty entry reads successfully without calling the sink, so a caller that creates its
    // output inside the sink would create nothing here.
    EXPECT_TRUE(o.archive->read(entries[1], [&](const std::uint8_t*, std::size_t) { return ++calls, true; }, &error));
    EXPECT_EQ(calls, 0);

    // The limit is inclusive: a limit equal to the entry's size passes, and one byte less is
    // refused with a message of its own.
    auto all = o.archive->read_all(entries[0], big.size(), &error);
    ASSERT_TRUE(all);
    EXPECT_EQ(std::string(all->begin(), all->end()), big);
    EXPECT_FALSE(o.archive->read_all(entries[0], big.size() - 1, &error));
    EXPECT_EQ(error, "big is too large");
}

// The checksum can be judged only after the last byte, so the sink has already received all 700000
// bytes when the read fails. Callers must throw away what they wrote whenever read returns false.
TEST(ZipArchive, WrongCrcFailsAfterEveryByteArrived) {
    TempDir dir;
    const std::string data(700000, 'z');
    Opened o = open_bytes(dir, build_zip({.entries = {{.name = "z", .data = data, .deflate = true, .crc = 1}}}));
    ASSERT_NE(o.archive, nullptr);
    std::string error;
    std::uint64_t got = 0;
    EXPECT_FALSE(o.archive->read(o.archive->entries()[0], [&](const std::uint8_t*, std::size_t n) { return got += n, true; }, &error));
    EXPECT_EQ(got, data.size());
    EXPECT_EQ(error, "z: the archive is damaged");
}

// The recorded size bounds the output: the chunk that crosses it is withheld from the sink and the
// read ends there, instead of inflating all 10 MiB.
TEST(ZipArchive, EntryInflatingPastItsSizeStopsWithinOneChunk) {
    TempDir dir;
    const std::string data(10u << 20, '\0'); // 10 MiB of zeros in a few KiB
    Opened o = open_bytes(dir, build_zip({.entries = {{.name = "bomb", .data = data, .deflate = true, .size = 1000}}}));
    ASSERT_NE(o.archive, nullptr);
    std::string error;
    std::uint64_t got = 0;
    EXPECT_FALSE(o.archive->read(o.archive->entries()[0], [&](const std::uint8_t*, std::size_t n) { return got += n, true; }, &error));
    EXPECT_EQ(got, 0u); // the first chunk already holds more than 1,000 bytes
    EXPECT_EQ(error, "bomb: the archive is damaged");
}

TEST(ZipArchive, FileCutAfterOpeningGivesTheReadError) {
    TempDir dir;
    const std::string data(300000, 'c');
    Opened o = open_bytes(dir, build_zip({.entries = {{.name = "c", .data = data}}}));
    ASSERT_NE(o.archive, nullptr);
    // The directory was read on opening, so the entry is still known. The first 1000 bytes keep
    // the local header and some data, so the failure comes while reading the 300000 bytes, and the
    // message names the archive file.
    fs::resize_file(dir / "a.zip", 1000);
    std::string error;
    EXPECT_EQ(read_text(*o.archive, o.archive->entries()[0], &error), "(failed)");
    EXPECT_EQ(error, "c: short read in " + (dir / "a.zip").string());
}

// Entries of sizes around each multiple of the 256 KiB chunk, flat and random, deflated by
// python3's zlib at levels 1, 6 and 9 and by zip, with zipfile's extraction of each as a
// listing: archive, name, size and SHA-256 a line. Made once for the program.
const char kChunkEdgeScript[] = R"(import sys, os, zipfile, random, hashlib, subprocess, shutil
out = sys.argv[1]
K = 262144
names = []
for k in range(1, 17):
    for d in (range(-8, 9) if k <= 4 else (-8, 1, 8)):
        names.append(('flat', k * K + d))
for k in (1, 2, 4, 16):
    for d in (0, 1, 8):
        names.append(('random', k * K + d))
noise = random.Random(89).randbytes(16 * K + 8)
def data(kind, n):
    return b'Z' * n if kind == 'flat' else noise[:n]
archives = []
for level in (1, 6, 9):
    path = os.path.join(out, 'zlib%d.zip' % level)
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED, compresslevel=level) as z:
        for kind, n in names:
            z.writestr('%s/%d.bin' % (kind, n), data(kind, n))
    archives.append(path)
tree = os.path.join(out, 'tree')
for kind, n in names:
    os.makedirs(os.path.join(tree, kind), exist_ok=True)
    with open(os.path.join(tree, kind, '%d.bin' % n), 'wb') as f:
        f.write(data(kind, n))
path = os.path.join(out, 'zip.zip')
subprocess.check_call(['zip', '-q', '-r', path, 'flat', 'random'], cwd=tree)
shutil.rmtree(tree)
archives.append(path)
with open(os.path.join(out, 'listing.txt'), 'w') as o:
    for path in archives:
        with zipfile.ZipFile(path) as z:
            for i in z.infolist():
                if not i.is_dir():
                    h = hashlib.sha256(z.read(i)).hexdigest()
                    o.write('%s\t%s\t%d\t%s\n' % (os.path.basename(path), i.filename, i.file_size, h))
)";

// made stays false when a program is missing or the script fails, so a test must check it before
// it uses the folder.
struct ChunkEdgeFixture {
    TempDir dir;
    bool made = false;
};

const ChunkEdgeFixture& chunk_edge_fixture() {
    // The static initialiser runs the lambda on the first call only; later calls get the same
    // folder without running python3 again.
    static ChunkEdgeFixture* fixture = [] {
        auto* f = new ChunkEdgeFixture;
        if (!require_program("python3") || !require_program("zip")) return f;
        write_file(f->dir / "make.py", kChunkEdgeScript);
        // The script takes the output folder as its only argument and leaves four archives and
        // listing.txt there.
        f->made = run_command("python3 '" + (f->dir / "make.py").string() + "' '" + f->dir.path().string() + "'") == 0;
        return f;
    }();
    return *fixture;
}

// What a streamed read delivered. bytes also counts what arrived before a failure, while sha256
// describes the whole entry only when ok is true.
struct Digested {
    bool ok = false;
    std::uint64_t bytes = 0;
    std::string sha256;
    std::string error;
};

// Hashes each chunk as it arrives, so entries of several MiB are compared without being held in
// memory.
Digested digest_entry(const ZipArchive& archive, const ZipArchive::Entry& entry) {
    Digested d;
    Sha256 state;
    d.ok = archive.read(entry, [&](const std::uint8_t* data, std::size_t n) {
        state.update({data, n});
        d.bytes += n;
        return true;
    }, &d.error);
    static const char hex[] = "0123456789abcdef";
    for (const std::uint8_t b : state.finish()) {
        // High half first and in lower case, as Python's hexdigest writes it: 0xA3 gives a3.
        d.sha256 += hex[b >> 4];
        d.sha256 += hex[b & 15];
    }
    return d;
}

// zlib may hold output in its window after the last compressed byte went in; the reader
// goes on asking for it rather than calling the entry damaged.
TEST(ZipArchive, EntriesAroundEveryChunkEdgeReadAsZipfileExtractsThem) {
    const ChunkEdgeFixture& f = chunk_edge_fixture();
    ASSERT_TRUE(f.made);
    // Keeps each archive open under its file name, so hundreds of listing lines lead to four
    // openings.
    std::map<std::string, std::unique_ptr<ZipArchive>> archives;
    std::istringstream listing(read_file(f.dir / "listing.txt"));
    std::string line;
    std::size_t checked = 0;
    while (std::getline(listing, line)) {
        std::istringstream fields(line);
        std::string zip, name, sha;
        std::uint64_t size = 0;
        // The first two fields are split at tabs, the size and the hash at white space. A
        // malformed line stops the test instead of comparing empty values.
        ASSERT_TRUE(std::getline(fields, zip, '\t') && std::getline(fields, name, '\t') && (fields >> size >> sha)) << line;
        SCOPED_TRACE(zip + " " + name);
        // A reference to the map's slot, which is null when the archive is first met; the opened
        // archive is stored through it.
        auto& archive = archives[zip];
        std::string error;
        if (!archive) {
            archive = ZipArchive::open((f.dir / zip).string(), &error);
            ASSERT_NE(archive, nullptr) << error;
            EXPECT_TRUE(archive->entries_apart(&error)) << error;
        }
        const auto& entries = archive->entries();
        const auto entry = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.name == name; });
        ASSERT_NE(entry, entries.end());
        // A stored entry would not go through zlib at all and so would miss what this test is for.
        EXPECT_EQ(entry->method, 8);
        const Digested d = digest_entry(*archive, *entry);
        EXPECT_TRUE(d.ok) << d.error;
        EXPECT_EQ(d.bytes, size);
        EXPECT_EQ(d.sha256, sha);
        ++checked;
    }
    // Four archives, each with 4 * 17 flat sizes at the first four edges, 12 * 3 at the other
    // twelve and 4 * 3 random ones: 68 + 36 + 12 = 116, so 464 in all. An empty or shortened
    // listing would otherwise pass.
    EXPECT_EQ(checked, 4u * (4 * 17 + 12 * 3 + 4 * 3));
}

// Entries just past a chunk edge with their recorded compressed size cut: the stream ends
// early, which asking zlib on without input must still tell.
TEST(ZipArchive, ChunkEdgeEntryCutShortIsDamaged) {
    ASSERT_TRUE(require_program("python3"));
    TempDir made;
    write_file(made / "make.py", R"(import sys, zipfile, random
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED, compresslevel=6) as z:
    z.writestr('flat/262145.bin', b'Z' * 262145)
    z.writestr('flat/524289.bin', b'Z' * 524289)
    z.writestr('random/262145.bin', random.Random(89).randbytes(262145))
)");
    ASSERT_EQ(run_command("python3 '" + (made / "make.py").string() + "' '" + (made / "cut.zip").string() + "'"), 0);
    // Kept unchanged as the source of each damaged copy, so the cuts do not add up.
    const std::string original = read_file(made / "cut.zip");
    for (const char* name : {"flat/262145.bin", "flat/524289.bin", "random/262145.bin"}) {
        std::string error;
        auto archive = ZipArchive::open((made / "cut.zip").string(), &error);
        ASSERT_NE(archive, nullptr) << error;
        const auto& entries = archive->entries();
        const auto entry = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.name == name; });
        ASSERT_NE(entry, entries.end());
        const std::uint64_t stored = entry->compressed_size;
        // From one missing byte to a single byte left: stored - 1 is the amount taken away, which
        // leaves a compressed size of 1.
        for (const std::uint64_t cut : {std::uint64_t{1}, std::uint64_t{2}, stored / 2, stored - 1}) {
            SCOPED_TRACE(std::string(name) + " less " + std::to_string(cut));
            // The central record of the entry: its compressed size at +20.
            const std::string record = "PK\x01\x02";
            std::size_t at = original.find(record);
            // The name follows the 46 fixed bytes of a central record. Comparing it skips the
            // records of other entries and any chance match of the signature in compressed data;
            // searching on from at + 1 keeps the loop moving.
            while (at != std::string::npos && original.compare(at + 46, std::strlen(name), name) != 0)
                at = original.find(record, at + 1);
            ASSERT_NE(at, std::string::npos);
            std::string bytes = original;
            const std::uint32_t shorter = static_cast<std::uint32_t>(stored - cut);
            // Writes the size in little-endian order whatever the machine: 300, or 0x12C, becomes
            // 2C 01 00 00.
            for (int i = 0; i < 4; ++i) bytes[at + 20 + i] = static_cast<char>(shorter >> (8 * i));
            TempDir dir;
            Opened o = open_bytes(dir, bytes);
            ASSERT_NE(o.archive, nullptr) << o.error;
            const auto& cut_entries = o.archive->entries();
            const auto cut_entry = std::find_if(cut_entries.begin(), cut_entries.end(), [&](const auto& e) { return e.name == name; });
            const Digested d = digest_entry(*o.archive, *cut_entry);
            EXPECT_FALSE(d.ok);
            EXPECT_EQ(d.error, std::string(name) + ": the archive is damaged");
            // Some output may have reached the sink before the damage showed, but not more than
            // the recorded size.
            EXPECT_LE(d.bytes, cut_entry->size);
        }
    }
}

// zipfile writes ZIP64 fields in the central directory only above its limit; lowering the
// limit makes it write them for small entries (force_zip64 alone touches the local header,
// which the reader does not use). A compressible entry gives a size and a compressed size
// that differ, so a reader taking them in the wrong order shows.
TEST(ZipArchive, Zip64FieldsOfPythonsZipfileReadBack) {
    ASSERT_TRUE(require_program("python3"));
    TempDir dir;
    const std::string script = R"(import sys, zipfile
zipfile.ZIP64_LIMIT = 0
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    with z.open('first.bin', 'w', force_zip64=True) as f:
        f.write(b'abcdefgh' * 40000)
    with z.open('second/pattern.bin', 'w', force_zip64=True) as f:
        f.write(bytes((i * 2654435761 >> 13) & 255 for i in range(70000)))
    with z.open('third.txt', 'w', force_zip64=True) as f:
        f.write(b'tail ' * 3000)
with zipfile.ZipFile(sys.argv[1]) as z:
    for i in z.infolist():
        open(sys.argv[2] + '/' + i.filename.replace('/', '_'), 'wb').write(z.read(i))
)";
    write_file(dir / "make.py", script);
    // The script writes its extracted files here and does not create the folder itself.
    fs::create_directories(dir / "out");
    ASSERT_EQ(run_command("python3 '" + (dir / "make.py").string() + "' '" + (dir / "z.zip").string() + "' '" +
                          (dir / "out").string() + "'"),
              0);
    const std::string bytes = read_file(dir / "z.zip");
    // The central records hold 0xFFFFFFFF sizes: the values come from the ZIP64 item.
    const std::size_t central = bytes.find("PK\x01\x02");
    ASSERT_NE(central, std::string::npos);
    // The compressed size at +20 and the size at +24 are neighbours, four bytes each. This proves
    // that the archive really has the markers; without them the test would pass on ordinary
    // records.
    EXPECT_EQ(bytes.substr(central + 20, 8), std::string(8, '\xFF'));
    std::string error;
    auto archive = ZipArchive::open((dir / "z.zip").string(), &error);
    ASSERT_NE(archive, nullptr) << error;
    EXPECT_EQ(our_listing(*archive), python_listing(dir / "z.zip"));
    EXPECT_TRUE(archive->entries_apart(&error)) << error;
    ASSERT_EQ(archive->entries().size(), 3u);
    // The first entry repeats eight letters up to 320000 bytes and must shrink to less than a
    // tenth. With the two sizes swapped, this would fail.
    EXPECT_LT(archive->entries()[0].compressed_size * 10, archive->entries()[0].size);
    for (const auto& e : archive->entries()) {
        SCOPED_TRACE(e.name);
        std::string name = e.name;
        // The script saved second/pattern.bin as second_pattern.bin in one flat folder, so the
        // name is changed the same way to find it.
        std::replace(name.begin(), name.end(), '/', '_');
        EXPECT_EQ(read_text(*archive, e, &error), read_file(dir / "out" / name)) << error;
    }
}

} // namespace
} // namespace torv
