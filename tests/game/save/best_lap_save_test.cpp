// Best-lap save folders on a card folder in a temporary directory, with made-up scrambler
// values and a disc reader over a map: the folder's name, its four files (the replay and
// "thumbnail" unscrambled again, the record and "icon.sys" layouts read by python3), the
// previous best lap it replaces, and the cases that must touch nothing.

#include "game/save/best_lap_save.h"
#include "game/save/save_folder.h"
#include "game/save/save_icons.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using kelv::save::Result;

// Twelve characters, so "B" lands thirteenth and seven id letters bring a folder name to 20. The
// prefix cases further down show that a shorter, longer or separator-holding string is refused
// with NO_CARD.
const std::string kPrefix = "BASLUS-21001";

// One fixed set, different from the default that the save functions use when no values are passed.
// Several tests rely on that difference: data coded under one set must fail to decode under the
// other. The five pairs differ from each other, from 0x3F100000 and 0x3E400000 at k = 0 to
// 0x3F120000 and 0x3E410000 at k = 4.
kelv::save::ScramblerValues values() {
    kelv::save::ScramblerValues v;
    v.multiplier = 0x41C64E6Du;
    v.addend = 12345;
    for (std::size_t k = 0; k < 5; ++k)
        v.fractions[k] = {torv::ee::F(0x3F100000u + 0x8000u * k), torv::ee::F(0x3E400000u + 0x4000u * k)};
    return v;
}

// Bytes are taken modulo 256, so the sequence repeats every 256 bytes and neighbours differ by 13.
// pattern(n, 1) starts 6, 19, 32; a seed one higher shifts every byte by 5, so two saves with
// different seeds cannot be mistaken for each other.
Bytes pattern(std::size_t n, int seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 13 + seed * 5 + 1);
    return b;
}

// The card folder lies one level below the temporary directory. Scratch files for python3 can
// therefore sit beside it without showing up in folders(), and a path that climbs out with "../"
// still ends inside the temporary directory.
struct Card {
    kelv::test::TempDir dir;
    // Tests erase or replace entries between writes to play a disc with missing or short files.
    std::map<std::string, Bytes> disc;
    Card() {
        fs::create_directories(path());
        disc["icon/VX4_Rep_tt1.ico"] = pattern(1000, 3);
        disc["icon/icon.sys"] = pattern(964, 4);
    }
    fs::path path() const { return dir / "memorycard"; }
    // The lambda holds this, not a copy of the map: later changes to disc are seen, and the Card
    // must outlive the reader. A file that is not in the map gives nullopt rather than an empty
    // vector, which keeps "missing" apart from "zero bytes long".
    kelv::save::DiscReader reader() const {
        return [this](const std::string& file) -> std::optional<Bytes> {
            const auto it = disc.find(file);
            if (it == disc.end()) return std::nullopt;
            return it->second;
        };
    }
    // Always passes values(), so files written this way are read back with values() too. Tests of
    // the default set call write_best_lap directly. Callers may hand in the same string as
    // previous and as made, so the old name must be used before the new one is stored.
    Result write(const Bytes& data, const std::string& previous, std::string* made,
                 const kelv::save::ReplayParticulars& p = {}) const {
        return kelv::save::write_best_lap(path().string(), kPrefix, reader(), data, p, "icon/VX4_Rep_tt1.ico",
                                          "Best lap replay", previous, made, values());
    }
    // Lists whatever lies directly in the card, plain files included, so a stray file would fail
    // the comparisons as well. Sorting is needed because directory_iterator promises no order.
    std::vector<std::string> folders() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(path())) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

std::vector<std::string> files_in(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Walks the whole tree and lists folders as well as files, relative to root. Two equal lists show
// that no path appeared or vanished; the contents are not compared.
std::vector<std::string> every_path(const fs::path& root) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) out.push_back(fs::relative(e.path(), root).string());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(BestLapFolder, NamesAreTwentyCharactersWithBThirteenth) {
    // "B" must be at index 12 and the length exactly 20: six letters after it make 19 and eight
    // make 21, both refused. The last case passes with twelve "x", so this check alone does not
    // look at the prefix.
    const std::vector<std::pair<std::string, bool>> cases = {
        {kPrefix + "B0000000", true},  {kPrefix + "A0000000", false}, {kPrefix + "B000000", false},
        {kPrefix + "B00000000", false}, {"", false},                   {"xxxxxxxxxxxxB1234567", true}};
    for (const auto& [name, want] : cases) EXPECT_EQ(kelv::save::is_best_lap_folder(name), want) << name;
}

TEST(BestLapFolder, IdLettersCarryTheLow42BitsSixALetterLowestFirst) {
    EXPECT_EQ(kelv::save::folder_letters(0), "0000000");
    // Letter i holds bits 6i .. 6i+5: 1 in the first, 63 in the second, 10 in the last.
    const std::uint64_t id = 1u | (63u << 6) | (std::uint64_t{10} << 36);
    EXPECT_EQ(kelv::save::folder_letters(id), "1-0000A");
    // 0x3FFFFF is 22 ones, which shifted by 42 fill exactly the bits above the seven letters. The
    // name must not change, so two ids that differ only up there share a name.
    EXPECT_EQ(kelv::save::folder_letters(id | (std::uint64_t{0x3FFFFF} << 42)), "1-0000A") << "bits 42 to 63";
    EXPECT_EQ(kelv::save::folder_letters(~std::uint64_t{0}), "-------");
}

TEST(BestLapFolder, FullWidthTitleGivesTwoShiftJisBytesEachByte) {
    // Seven characters give 14 bytes. The space becomes 81 40, which is also what the next case
    // expects for bytes without a full-width form of their own.
    EXPECT_EQ(kelv::save::full_width_title("AB [12]"),
              (Bytes{0x82, 0x60, 0x82, 0x61, 0x81, 0x40, 0x81, 0x6D, 0x82, 0x50, 0x82, 0x51, 0x81, 0x6E}));
    // Covers both ends of the small letters and the four marks ' - . : that keep their meaning.
    // The byte 0x80 and the "!" both turn into the full-width space, so the output stays at two
    // bytes a character and the line break can be counted from the length.
    EXPECT_EQ(kelv::save::full_width_title("az'-.:\x80!"),
              (Bytes{0x82, 0x81, 0x82, 0x9A, 0x81, 0x66, 0x81, 0x7C, 0x81, 0x44, 0x81, 0x46, 0x81, 0x40, 0x81, 0x40}));
    EXPECT_TRUE(kelv::save::full_width_title("").empty());
}

// python3 checks an icon.sys against its template: the fields it names, every other byte kept.
const std::string kPythonIconSys =
    "import sys\n"
    "t=open(sys.argv[1],'rb').read(); s=open(sys.argv[2],'rb').read()\n"
    "first=bytes.fromhex(sys.argv[3]); second=bytes.fromhex(sys.argv[4]); size=int(sys.argv[5])\n"
    "assert len(s)==size, len(s)\n"
    "title=(first+second)[:66]\n"
    "brk=len(first) if second else 0\n"
    "assert s[6]==brk and s[7]==0, (s[6],s[7])\n"
    "assert s[192:260]==title+bytes(68-len(title)), s[192:260]\n"
    "for at in (260,324,388): assert s[at:at+64]==b'icon0.ico'+bytes(55), at\n"
    "keep=list(range(0,6))+list(range(8,192))+list(range(452,min(len(t),size)))\n"
    "assert all(s[i]==t[i] for i in keep)\n"
    "assert s[len(t):]==bytes(max(size-len(t),0))\n"
    "print('ok')\n";

// Empty input gives two quote marks, which the shell passes on as an empty argument. With nothing
// there, the size would slide into the place of the second title and the script would read the
// wrong arguments.
std::string hex(const Bytes& b) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const std::uint8_t c : b) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out.empty() ? "''" : out;
}

// A failed assert makes python3 exit with a non-zero status, which is what the expectation
// catches. The three files are overwritten on each call, so one directory serves a whole loop. The
// size is the expected length of the result, not of the template.
void python_checks_icon_sys(const kelv::test::TempDir& dir, const Bytes& templ, const Bytes& made, const Bytes& first,
                            const Bytes& second, std::size_t size) {
    kelv::test::write_file(dir / "check.py", kPythonIconSys);
    kelv::test::write_file(dir / "t", std::string(templ.begin(), templ.end()));
    kelv::test::write_file(dir / "s", std::string(made.begin(), made.end()));
    EXPECT_EQ(kelv::test::run_command("python3 " + (dir / "check.py").string() + " " + (dir / "t").string() + " " +
                                      (dir / "s").string() + " " + hex(first) + " " + hex(second) + " " +
                                      std::to_string(size)),
              0);
}

TEST(IconSys, TheTemplateKeepsEveryByteButTheTitleLineBreakAndIconNames) {
    if (!kelv::test::require_program("python3")) return;
    kelv::test::TempDir dir;
    // Nine characters, so 18 bytes: the value the script expects in byte 6 whenever there is a
    // second line.
    const Bytes first = kelv::save::full_width_title("PISTARO 4");
    struct Case {
        std::size_t template_size;
        std::string second;
        std::size_t size;
    };
    // A long second line: the joined title stops at 66 bytes (33 characters).
    for (const Case& c : {Case{964, "Best lap replay", 964}, Case{452, "Best lap replay", 964},
                          Case{1200, "A second line far too long for the field", 964}, Case{964, "", 0}}) {
        const Bytes templ = pattern(c.template_size, 7);
        const Bytes second = kelv::save::full_width_title(c.second);
        const auto made = kelv::save::icon_sys_from_template(templ, first, second, c.size);
        ASSERT_TRUE(made) << c.template_size;
        python_checks_icon_sys(dir, templ, *made, first, second, c.size ? c.size : c.template_size);
    }
    // One byte less than 452 would leave the third icon name without its full field, so nothing is
    // returned.
    EXPECT_FALSE(kelv::save::icon_sys_from_template(pattern(451, 7), first, first, 964)) << "short template";
    EXPECT_FALSE(kelv::save::icon_sys_from_template({}, first, first, 964));
}

// python3 reads the particulars record by its layout.
const std::string kPythonRecord =
    "import struct,sys\n"
    "r=open(sys.argv[1],'rb').read()\n"
    "car,course=struct.unpack_from('<QQ',r,0)\n"
    "text=lambda at: r[at:at+64].split(b'\\0')[0].decode()\n"
    "t,z=struct.unpack_from('<II',r,208)\n"
    "spec,lic=struct.unpack_from('<II',r,224)\n"
    "print(hex(car),hex(course),text(16),text(80),text(144),t,z,r[216],r[217],r[218:224].hex(),spec,lic)\n";

TEST(BestLapSave, WritesTheScrambledReplayThumbnailAndBothIconFilesUnderAFreshName) {
    if (!kelv::test::require_program("python3")) return;
    Card card;
    kelv::save::ReplayParticulars p;
    p.car_id = 0x0000000700000042ull;
    p.course_id = 0x0000000900000002ull;
    // Longer than its 64-byte field on purpose: 63 characters are kept and the last byte stays
    // zero, as the python3 output below shows.
    p.name = std::string(70, 'n');
    p.course = "c1";
    p.car_name = "Alpha";
    p.time_ms = 83456;
    p.mode_index = 2;
    // Stored in a single byte, so python3, which reads it unsigned, prints 255.
    p.mode_number = -1;
    p.zero = 0;
    p.license = true;
    const Bytes replay = pattern(5000, 1);
    std::string made;
    ASSERT_EQ(card.write(replay, "", &made, p), Result::OK);
    ASSERT_EQ(made.size(), 20u);
    EXPECT_EQ(made.substr(0, 13), kPrefix + "B");
    EXPECT_TRUE(kelv::save::is_best_lap_folder(made));
    EXPECT_EQ(card.folders(), std::vector<std::string>{made});
    const fs::path folder = card.path() / made;
    EXPECT_EQ(files_in(folder), (std::vector<std::string>{made, "icon.sys", "icon0.ico", "thumbnail"}));

    const Bytes data = kelv::test::read_bytes(folder / made);
    // Eight extra bytes are added and the sum is rounded up to a multiple of 64: 5000 + 8 = 5008
    // becomes 5056.
    EXPECT_EQ(data.size(), (5000u + 8 + 63) / 64 * 64);
    const auto back = kelv::save::unscramble(data, 0, kelv::save::kReplayFile, values());
    ASSERT_TRUE(back);
    EXPECT_TRUE(std::equal(replay.begin(), replay.end(), back->begin()));

    const Bytes thumbnail = kelv::test::read_bytes(folder / "thumbnail");
    // The record has 232 bytes; with the eight extra ones that is 240, rounded up to 256.
    // Unscrambling takes off the eight again and leaves 248, so bytes 232 to 247 are padding and
    // must be zero.
    ASSERT_EQ(thumbnail.size(), 256u);
    // The third argument must match the one used for scrambling. The thumbnail uses 4 and is
    // refused as kReplayFile, although the values are right.
    EXPECT_FALSE(kelv::save::unscramble(thumbnail, 0, kelv::save::kReplayFile, values())) << "a small info record";
    const auto record = kelv::save::unscramble(thumbnail, 0, 4, values());
    ASSERT_TRUE(record);
    ASSERT_EQ(record->size(), 248u);
    EXPECT_TRUE(std::all_of(record->begin() + 232, record->end(), [](std::uint8_t b) { return b == 0; }));
    kelv::test::write_file(card.dir / "record", std::string(record->begin(), record->end()));
    kelv::test::write_file(card.dir / "record.py", kPythonRecord);
    ASSERT_EQ(kelv::test::run_command("python3 " + (card.dir / "record.py").string() + " " +
                                      (card.dir / "record").string() + " > " + (card.dir / "out").string()),
              0);
    const std::string out = kelv::test::read_file(card.dir / "out");
    // After the time come the word at 212, the two mode bytes, the six bytes from 218 in hex, and
    // last the words at 224 and 228, which carry the zero and license members.
    EXPECT_EQ(out, "0x700000042 0x900000002 " + std::string(63, 'n') + " c1 Alpha 83456 0 2 255 000000000000 0 1\n");

    EXPECT_EQ(kelv::test::read_bytes(folder / "icon0.ico"), card.disc.at("icon/VX4_Rep_tt1.ico"));
    const Bytes sys = kelv::test::read_bytes(folder / "icon.sys");
    // The test passes only "Best lap replay" to the writer; the first title line is supplied by
    // write_best_lap itself.
    python_checks_icon_sys(card.dir, card.disc.at("icon/icon.sys"), sys, kelv::save::full_width_title("PISTARO 4"),
                           kelv::save::full_width_title("Best lap replay"), 964);
}

TEST(BestLapSave, TheNextBestLapReplacesThePreviousOneAndDrawsAnotherName) {
    Card card;
    std::string first, second;
    ASSERT_EQ(card.write(pattern(100, 1), "", &first), Result::OK);
    ASSERT_EQ(card.write(pattern(100, 2), first, &second), Result::OK);
    // The second write was given the first name as previous, so a single folder is left.
    EXPECT_EQ(card.folders(), std::vector<std::string>{second});
    // Without a previous name both stay, under two names.
    std::string third;
    ASSERT_EQ(card.write(pattern(100, 3), "", &third), Result::OK);
    EXPECT_NE(third, second);
    EXPECT_EQ(card.folders().size(), 2u);
}

TEST(BestLapSave, APreviousNameThatIsNoPlainBestLapFolderRemovesNothing) {
    Card card;
    // 20 characters with "B" thirteenth, but holding a separator: a folder beside the card,
    // and one inside it whose name holds a backslash.
    const std::string outside = "../outsidex_BXXXXXXX";
    const std::string backslash = "a\\bcdefghijkBXXXXXXX";
    const std::string other_kind = kPrefix + "A0000000";
    ASSERT_EQ(outside.size(), 20u);
    ASSERT_EQ(backslash.size(), 20u);
    fs::create_directories(card.path() / outside);
    fs::create_directories(card.path() / backslash);
    fs::create_directories(card.path() / other_kind);
    kelv::test::write_file(card.path() / outside / "keep", "x");
    // The name ".." points at the temporary directory that holds the card, so removing it would
    // take the card and the neighbouring folder along. In each case the new save still succeeds: a
    // bad previous name is ignored, not reported.
    for (const std::string& previous : {outside, backslash, other_kind, std::string("..")}) {
        std::string made;
        ASSERT_EQ(card.write(pattern(10, 1), previous, &made), Result::OK) << previous;
        EXPECT_TRUE(fs::exists(card.path() / outside / "keep")) << previous;
        EXPECT_TRUE(fs::is_directory(card.path() / backslash)) << previous;
        EXPECT_TRUE(fs::is_directory(card.path() / other_kind)) << previous;
        // Takes away the fresh save so that the next name starts from the same card.
        fs::remove_all(card.path() / made);
    }
}

TEST(BestLapSave, MissingDiscFilesLeaveTheFolderWithoutThemAndStillOk) {
    Card card;
    card.disc.erase("icon/icon.sys");
    std::string made;
    // The icon files are optional. Their absence changes the list of files but not the result,
    // unlike empty replay data, which is refused.
    ASSERT_EQ(card.write(pattern(10, 1), "", &made), Result::OK);
    EXPECT_EQ(files_in(card.path() / made), (std::vector<std::string>{made, "icon0.ico", "thumbnail"}));
    // A short template is not used; no reader at all writes the two data files.
    card.disc["icon/icon.sys"] = pattern(451, 1);
    card.disc.erase("icon/VX4_Rep_tt1.ico");
    // made is both the name to replace and the place for the new one. Later calls in this test do
    // the same, which is why one folder is left at the end.
    ASSERT_EQ(card.write(pattern(10, 1), made, &made), Result::OK);
    EXPECT_EQ(files_in(card.path() / made), (std::vector<std::string>{made, "thumbnail"}));
    ASSERT_EQ(kelv::save::write_best_lap(card.path().string(), kPrefix, {}, pattern(10, 1), {}, "icon/x.ico", "t",
                                         made, &made, values()),
              Result::OK);
    EXPECT_EQ(files_in(card.path() / made), (std::vector<std::string>{made, "thumbnail"}));
    // A reader that throws changes nothing either.
    const kelv::save::DiscReader throwing = [](const std::string&) -> std::optional<Bytes> {
        throw std::runtime_error("disc gone");
    };
    ASSERT_EQ(kelv::save::write_best_lap(card.path().string(), kPrefix, throwing, pattern(10, 1), {}, "icon/x.ico",
                                         "t", made, &made, values()),
              Result::OK);
    EXPECT_EQ(card.folders(), std::vector<std::string>{made});
}

TEST(BestLapSave, NoCardNoBytesNoCodingAndAnUnwritableCardAreRefused) {
    Card card;
    std::string previous;
    ASSERT_EQ(card.write(pattern(10, 1), "", &previous), Result::OK);
    // Taken from the temporary directory, not just the card, so a folder made beside the card
    // would be noticed too.
    const std::vector<std::string> before = every_path(card.dir.path());
    std::string made = "untouched";
    EXPECT_EQ(kelv::save::write_best_lap("", kPrefix, card.reader(), pattern(10, 1), {}, "i", "t", previous, &made,
                                         values()),
              Result::NO_CARD);
    // Empty replay data is refused before anything is made or removed. The call after it repeats
    // this without values, so the rule does not depend on the scrambler set.
    EXPECT_EQ(card.write({}, previous, &made), Result::INVALID_FILE);
    EXPECT_EQ(kelv::save::write_best_lap(card.path().string(), kPrefix, card.reader(), {}, {}, "i", "t", previous,
                                         &made),
              Result::INVALID_FILE)
        << "also under the writers' set";
    // The output name is written only on success, so a caller's string keeps its old content after
    // each refusal.
    EXPECT_EQ(made, "untouched");
    EXPECT_EQ(every_path(card.dir.path()), before) << "the previous best lap stays";
    // A card that is a plain file: no folder can be made.
    kelv::test::write_file(card.dir / "plain", "x");
    EXPECT_EQ(kelv::save::write_best_lap((card.dir / "plain").string(), kPrefix, card.reader(), pattern(10, 1), {},
                                         "i", "t", "", &made, values()),
              Result::DEVICE_ERROR);
    EXPECT_EQ(made, "untouched");
}

TEST(BestLapSave, WithoutValuesTheWritersSetCodesBothFiles) {
    Card card;
    kelv::save::ReplayParticulars p;
    p.name = "Fastest";
    p.time_ms = 81234;
    const Bytes data = pattern(5000, 8);
    std::string made;
    ASSERT_EQ(kelv::save::write_best_lap(card.path().string(), kPrefix, card.reader(), data, p, "icon/VX4_Rep_tt1.ico",
                                         "Best lap replay", "", &made),
              Result::OK);
    const fs::path folder = card.path() / made;
    const Bytes replay = kelv::test::read_bytes(folder / made);
    // No values are passed, so reading uses the same default as writing. The last line of the test
    // shows that values() cannot read this replay.
    const auto plain = kelv::save::unscramble(replay, 0, kelv::save::kReplayFile);
    ASSERT_TRUE(plain);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), plain->begin()));
    const auto record = kelv::save::unscramble(kelv::test::read_bytes(folder / "thumbnail"), 0, 4);
    ASSERT_TRUE(record);
    // The name starts at offset 16 and is followed by a zero inside its 64 bytes, so building a
    // string from the pointer stops at the right place.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record->data() + 16)), "Fastest");
    EXPECT_FALSE(kelv::save::unscramble(replay, 0, kelv::save::kReplayFile, values()));
}

TEST(BestLapSave, AFailedWriteKeepsThePreviousBestLapAndLeavesNoHalfFolder) {
    kelv::test::TempDir dir;
    // The new folder can be made there, but no file inside it.
    const fs::path card = kelv::test::long_folder(dir, 4060);
    ASSERT_EQ(card.string().size(), 4060u);
    const std::string previous = kPrefix + "B0000000";
    fs::create_directories(card / previous);
    std::string made = "untouched";
    EXPECT_EQ(kelv::save::write_best_lap(card.string(), kPrefix, {}, pattern(10, 1), {}, "i", "t", previous, &made,
                                         values()),
              Result::DEVICE_ERROR);
    EXPECT_EQ(made, "untouched");
    // The new folder could be made before the replay failed, so finding the previous one alone
    // means that the new one was cleared away again.
    EXPECT_EQ(files_in(card), std::vector<std::string>{previous}) << "the previous best lap stays, alone";
}

TEST(BestLapSave, APrefixThatIsNoProductCodeNamesNoFolder) {
    Card card;
    std::string previous;
    ASSERT_EQ(card.write(pattern(10, 1), "", &previous), Result::OK);
    // In turn: empty, a path upwards, 11 characters, 12 characters with a separator inside, and a
    // good code with a path added. The fourth has the right length, so a length check alone would
    // let it through.
    for (const std::string prefix : {"", "../x", "BASLUS-2100", "basl/s-21001", "BASLUS-21001/.."}) {
        std::string made = "untouched";
        EXPECT_EQ(kelv::save::write_best_lap(card.path().string(), prefix, card.reader(), pattern(10, 1), {}, "i", "t",
                                             previous, &made, values()),
                  Result::NO_CARD)
            << prefix;
        EXPECT_EQ(made, "untouched");
        EXPECT_EQ(card.folders(), std::vector<std::string>{previous}) << prefix;
    }
    EXPECT_EQ(every_path(card.dir.path()).size(), 6u) << "the card folder and one best lap of four files";
}

TEST(BestLapSave, ThePreviousFolderGoesOnlyOnceTheNewOneIsWhole) {
    Card card;
    std::string first, second;
    ASSERT_EQ(card.write(pattern(100, 1), "", &first), Result::OK);
    // The two saves differ in length and in seed, so the bytes read back below can only come from
    // the second one.
    ASSERT_EQ(card.write(pattern(200, 2), first, &second), Result::OK);
    ASSERT_EQ(card.folders(), std::vector<std::string>{second});
    EXPECT_EQ(files_in(card.path() / second), (std::vector<std::string>{second, "icon.sys", "icon0.ico", "thumbnail"}));
    const auto back = kelv::save::unscramble(kelv::test::read_bytes(card.path() / second / second), 0,
                                             kelv::save::kReplayFile, values());
    ASSERT_TRUE(back);
    const Bytes want = pattern(200, 2);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), back->begin()));
}

// Values chosen to show a lossy round trip: the time is above 0x7FFFFFFF, so a signed detour would
// be noticed, both ids differ, and zero and license are set rather than left at their defaults.
kelv::save::ReplayParticulars sample_particulars() {
    kelv::save::ReplayParticulars p;
    p.car_id = 0x0000000000000042ull;
    p.course_id = 0x0000002200000003ull;
    p.name = "Evening run";
    p.course = "c_dry";
    p.car_name = "Alpha GT";
    p.time_ms = 0xFEDCBA98u;
    p.mode_index = 9;
    p.mode_number = 7;
    p.zero = 1;
    p.license = true;
    return p;
}

// With name false the name is left out, for the renaming tests, where it is the one member meant
// to change.
void expect_same(const kelv::save::ReplayParticulars& a, const kelv::save::ReplayParticulars& b, bool name = true) {
    EXPECT_EQ(a.car_id, b.car_id);
    EXPECT_EQ(a.course_id, b.course_id);
    if (name) {
        EXPECT_EQ(a.name, b.name);
    }
    EXPECT_EQ(a.course, b.course);
    EXPECT_EQ(a.car_name, b.car_name);
    EXPECT_EQ(a.time_ms, b.time_ms);
    EXPECT_EQ(a.mode_index, b.mode_index);
    EXPECT_EQ(a.mode_number, b.mode_number);
    EXPECT_EQ(a.zero, b.zero);
    EXPECT_EQ(a.license, b.license);
}

TEST(ReplayParticulars, EveryMemberSurvivesTheThumbnail) {
    const kelv::save::ReplayParticulars p = sample_particulars();
    const auto back = kelv::save::decode_particulars(kelv::save::encode_particulars(p, 0x1234, values()), values());
    ASSERT_TRUE(back);
    expect_same(*back, p);
    // Under the writers' set, read under any set.
    const auto plain = kelv::save::decode_particulars(kelv::save::encode_particulars(p, 99));
    ASSERT_TRUE(plain);
    expect_same(*plain, p);
    // The thumbnail is intact, but reading it with values() must give nothing rather than wrong
    // members.
    EXPECT_FALSE(kelv::save::decode_particulars(kelv::save::encode_particulars(p, 99), values()))
        << "another set's check word";
}

TEST(ReplayParticulars, ModesAndNamesComeBackAsTheRecordHoldsThem) {
    struct Case {
        std::int32_t mode;
        std::int32_t number;
        std::string name;
        std::int32_t want_mode;
        std::int32_t want_number;
        std::string want_name;
    };
    const std::string n63(63, 'x');
    const std::string n70 = std::string(63, 'y') + "0123456";
    // Modes run from 0 to 18, so 19, 25 and 255 come back as 0. The number passes through one
    // signed byte: 127 stays, 128 becomes -128, and 255 becomes -1, the same as a stored -1. The
    // 70-character name loses its last seven.
    for (const Case& c : {Case{25, -1, "a", 0, -1, "a"}, Case{18, 0, "", 18, 0, ""}, Case{19, 127, n63, 0, 127, n63},
                          Case{255, 128, n70, 0, -128, std::string(63, 'y')}, Case{3, 255, "b", 3, -1, "b"}}) {
        kelv::save::ReplayParticulars p = sample_particulars();
        p.mode_index = c.mode;
        p.mode_number = c.number;
        p.name = c.name;
        const auto back = kelv::save::decode_particulars(kelv::save::encode_particulars(p, 5, values()), values());
        ASSERT_TRUE(back) << c.mode;
        EXPECT_EQ(back->mode_index, c.want_mode) << c.mode;
        EXPECT_EQ(back->mode_number, c.want_number) << c.number;
        EXPECT_EQ(back->name, c.want_name) << c.name;
    }
    // Ties the table to the limit used above: 19 entries make 18 the last valid index, and index 0
    // is what an unknown mode falls back to.
    EXPECT_EQ(kelv::save::kReplayModes.size(), 19u);
    EXPECT_STREQ(kelv::save::kReplayModes[0], "NOTHING");
    EXPECT_STREQ(kelv::save::kReplayModes[18], "VXMODE_MACHINE_TEST_MAX_SPEED");
}

TEST(ReplayParticulars, TextsStopAtTheirFirstZeroAndNeverReadTheFieldsLastByte) {
    // A record written by hand: the course field full to its 64th byte, the name with a zero inside.
    Bytes record(232, 0);
    for (std::size_t i = 0; i < 64; ++i) record[80 + i] = 'c';
    const std::string name = "ab";
    std::copy(name.begin(), name.end(), record.begin() + 16);
    // Offset 19 lies behind the zero at 18, so this letter must not show up in the name.
    record[19] = 'z';
    record[216] = 5;
    record[217] = 0x80;
    record[224] = 2;
    const auto back = kelv::save::decode_particulars(kelv::save::scramble(record, 0, 77, 4, values()), values());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name, "ab");
    // All 64 bytes are "c" with no zero among them, so the reader has to stop by itself after 63.
    EXPECT_EQ(back->course, std::string(63, 'c'));
    EXPECT_EQ(back->car_name, "");
    EXPECT_EQ(back->mode_index, 5);
    EXPECT_EQ(back->mode_number, -128);
    // The word at 224 holds 2 but is read as 1: any non-zero value counts as set. The word at 228
    // was left at zero, hence no license.
    EXPECT_EQ(back->zero, 1);
    EXPECT_FALSE(back->license);
}

TEST(ReplayParticulars, ThumbnailsOfOtherSizesOrForeignBytesGiveNothing) {
    const Bytes good = kelv::save::encode_particulars(sample_particulars(), 3, values());
    std::uint32_t seed = 0x9E3779B9u;
    // The fixed starting seed makes each run use the same bytes, so a failure can be repeated. The
    // seed is captured by reference, so successive calls continue the sequence instead of
    // returning the same start.
    const auto random_bytes = [&seed](std::size_t n) {
        Bytes b(n);
        for (auto& c : b) {
            seed = seed * 1664525u + 1013904223u;
            c = static_cast<std::uint8_t>(seed >> 24);
        }
        return b;
    };
    Bytes longer = good;
    longer.push_back(0);
    Bytes shorter = good;
    shorter.pop_back();
    Bytes flipped = good;
    // A single changed bit in a thumbnail of the right size must be enough for it to be refused.
    flipped[100] ^= 1;
    // A 320-byte small record unscrambles, but is no thumbnail.
    const Bytes wide = kelv::save::scramble(Bytes(300, 1), 0, 1, 4, values());
    ASSERT_EQ(wide.size(), 320u);
    // Three kinds of refusal: wrong size (255, 257, 320 and 0 bytes), right size with damaged or
    // random content, and a sound 256-byte block scrambled as kReplayFile instead of 4. Renaming
    // must refuse the same inputs, so it cannot turn foreign bytes into a valid thumbnail.
    for (const Bytes& bad : {random_bytes(255), random_bytes(257), random_bytes(256), longer, shorter, flipped, wide,
                             Bytes{}, kelv::save::scramble(Bytes(232, 0), 0, 1, kelv::save::kReplayFile, values())}) {
        EXPECT_FALSE(kelv::save::decode_particulars(bad, values())) << bad.size();
        EXPECT_FALSE(kelv::save::decode_particulars(bad)) << bad.size();
        EXPECT_FALSE(kelv::save::rename_particulars(bad, "t", values())) << bad.size();
        EXPECT_FALSE(kelv::save::rename_particulars(bad, "t")) << bad.size();
    }
}

TEST(ReplayParticulars, RenamingKeepsEveryOtherByte) {
    const kelv::save::ReplayParticulars p = sample_particulars();
    const Bytes thumbnail = kelv::save::encode_particulars(p, 0xABCD, values());
    const auto before = kelv::save::unscramble(thumbnail, 0, 4, values());
    ASSERT_TRUE(before);
    // Each name is applied to the same original, not to the result before it, so the comparison
    // with before holds each time. The empty name clears the field and 80 characters are cut to
    // 63.
    for (const std::string& name : {std::string("Renamed"), std::string(), std::string(80, 'r')}) {
        const auto renamed = kelv::save::rename_particulars(thumbnail, name, values());
        ASSERT_TRUE(renamed);
        ASSERT_EQ(renamed->size(), 256u);
        const auto back = kelv::save::decode_particulars(*renamed, values());
        ASSERT_TRUE(back);
        expect_same(*back, p, false);
        EXPECT_EQ(back->name, name.substr(0, 63));
        const auto after = kelv::save::unscramble(*renamed, 0, 4, values());
        ASSERT_TRUE(after);
        ASSERT_EQ(after->size(), before->size());
        for (std::size_t i = 0; i < after->size(); ++i)
            if (i < 16 || i >= 80) {
                EXPECT_EQ((*after)[i], (*before)[i]) << i;
            }
        EXPECT_EQ((*after)[79], 0) << "the field's last byte";
    }
    // Padding bytes that a console record may carry stay too.
    Bytes record(248, 0);
    for (std::size_t i = 232; i < 248; ++i) record[i] = static_cast<std::uint8_t>(i);
    // 240 + 8 = 248 still rounds up to 256, so this passes as a thumbnail while bytes 232 to 239
    // hold data behind the 232-byte record. A rename that decoded the members and encoded them
    // afresh would lose these bytes; it has to change the unscrambled record in place.
    const Bytes padded = kelv::save::scramble(std::span(record).first(240), 0, 9, 4, values());
    const auto renamed = kelv::save::rename_particulars(padded, "n", values());
    ASSERT_TRUE(renamed);
    const auto after = kelv::save::unscramble(*renamed, 0, 4, values());
    ASSERT_TRUE(after);
    for (std::size_t i = 232; i < 240; ++i) EXPECT_EQ((*after)[i], i) << i;
    // Under the writers' set: any set reads it back.
    const auto plain = kelv::save::rename_particulars(kelv::save::encode_particulars(p, 1), "Plain");
    ASSERT_TRUE(plain);
    const auto plain_back = kelv::save::decode_particulars(*plain);
    ASSERT_TRUE(plain_back);
    EXPECT_EQ(plain_back->name, "Plain");
    expect_same(*plain_back, p, false);
}

} // namespace
