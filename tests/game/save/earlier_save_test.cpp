/*
 * Checks how saves of earlier games are recognised, read and turned into starting credits and
 * licences. Test images are built in memory, passed to a reader for one format or to the
 * dispatchers from_card and read_earlier_file, and the resulting EarlierGame is compared field by
 * field. A refusal comes back as an empty result plus a message, and much of the checking pins
 * that wording. Card lookups depend on a shared table of folder names, which the fixture fills
 * before a test and empties after it. The last tests feed EarlierGame values to the transfer
 * functions and read files written by a Python script.
 */
#include "game/save/earlier_save.h"

#include "engine/base/bytes.h"
#include "engine/saves/memory_card.h"
#include "game/save/edition_codes.h"
#include "tests/support/card_images.h"
#include "tests/support/earlier_files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace kelv::save {
namespace {

using Bytes = std::vector<std::uint8_t>;

using kelv::test::forelap_file;
using kelv::test::kForelapEurope;
using kelv::test::kForelapJapan;
using kelv::test::kForelapKorea;
using kelv::test::kVx3Europe;
using kelv::test::kVx3Japan;
using kelv::test::kVx3Us;
using kelv::test::Vx3File;

// Overwrites four bytes of a finished image in place, so a test can spoil one field and leave the
// rest valid.
void put32(Bytes& b, std::size_t at, std::uint32_t v) { torv::put_le32_at(b, at, v); }
void put16(Bytes& b, std::size_t at, std::uint16_t v) { torv::put_le16_at(b, at, v); }

Bytes text_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Builds a card folder whose main file bears the folder's own name, beside a 964-byte icon.sys.
// The modified time matters: from_card is expected to report it as the game's time, so a test can
// tell by it which folder was read.
torv::ps2::McDir folder(const std::string& name, Bytes data, std::int64_t modified = 1700000000) {
    torv::ps2::McDir dir;
    dir.name = name;
    dir.modified = modified;
    dir.files.push_back({name, std::move(data)});
    dir.files.push_back({"icon.sys", Bytes(964, 1)});
    return dir;
}

// Fills the six folder rows before each test. The rows outlive a test object, so TearDown empties
// them again and a test that clears them halfway does no harm to the next.
class EarlierSave : public ::testing::Test {
protected:
    // The assertions are fatal: if a folder name is refused here, the test body does not run
    // against a half-filled table.
    void SetUp() override {
        ASSERT_TRUE(set_earlier_folder(EarlierFolder::vx3_us, kVx3Us));
        ASSERT_TRUE(set_earlier_folder(EarlierFolder::vx3_europe, kVx3Europe));
        ASSERT_TRUE(set_earlier_folder(EarlierFolder::vx3_japan, kVx3Japan));
        ASSERT_TRUE(set_earlier_folder(EarlierFolder::forelap_japan, kForelapJapan));
        ASSERT_TRUE(set_earlier_folder(EarlierFolder::forelap_europe, kForelapEurope));
        ASSERT_TRUE(set_earlier_folder(EarlierFolder::forelap_korea, kForelapKorea));
    }
    void TearDown() override { clear_edition_codes(); }
};

TEST_F(EarlierSave, FolderChoicesFollowTheRegion) {
    EXPECT_EQ(vx3_folder("uk"), kVx3Europe);
    EXPECT_EQ(vx3_folder("us"), kVx3Us);
    EXPECT_EQ(vx3_folder("jp"), kVx3Japan);
    // Only "uk" and "us" have a choice of their own; other discs fall to the Japanese folder. The
    // match is case-sensitive, so "US" is one of those others.
    EXPECT_EQ(vx3_folder("kr"), kVx3Japan);
    EXPECT_EQ(vx3_folder("US"), kVx3Japan);
    EXPECT_EQ(license_folder("uk"), kForelapEurope);
    // The US disc takes its licences from the third game's folder, while the other regions look to
    // a Forelap folder.
    EXPECT_EQ(license_folder("us"), kVx3Us);
    EXPECT_EQ(license_folder("kr"), kForelapKorea);
    EXPECT_EQ(license_folder("jp"), kForelapJapan);
    EXPECT_EQ(license_folder(""), kForelapJapan);
    EXPECT_EQ(forelap_medals_at(kForelapEurope), 84u);
    EXPECT_EQ(forelap_medals_at(kForelapJapan), 52u);
    EXPECT_EQ(forelap_medals_at(""), 52u);
    // One name lacks its last letter and the other starts in lower case. A refused name must leave
    // the row as it was, which the check of earlier_folder below confirms.
    EXPECT_FALSE(set_earlier_folder(EarlierFolder::vx3_us, "BAKLVA-10001GAMEDAT"));
    EXPECT_FALSE(set_earlier_folder(EarlierFolder::vx3_us, "baKLVA-10001GAMEDATA"));
    EXPECT_EQ(earlier_folder(EarlierFolder::vx3_us), kVx3Us);
    clear_edition_codes();
    EXPECT_EQ(vx3_folder("us"), "");
    // The European row is empty now, so an empty folder name equals it. The answer must still be
    // 52 and not the European 84.
    EXPECT_EQ(forelap_medals_at(""), 52u);
}

TEST_F(EarlierSave, ReadsAThirdGameDataFile) {
    Vx3File file;
    file.credits = 123456789;
    // Negative entries sit among the results on purpose: -1 and -2 must both come through
    // unchanged, not folded into one value.
    file.licenses = {0, 1, 2, -1, 3, 4, 5, 6, -2, 7, 8, 9, 10, 11, 12, 13};
    std::string message = "untouched";
    const auto game = read_vx3_data_file(file.bytes(), "us", &message);
    ASSERT_TRUE(game);
    // A successful read leaves the caller's message alone, so text from an earlier refusal would
    // still be there.
    EXPECT_EQ(message, "untouched");
    EXPECT_EQ(game->kind, 0);
    EXPECT_EQ(game->source, "PS2 save");
    EXPECT_EQ(game->name, "RACER");
    EXPECT_EQ(game->credits, 123456789);
    EXPECT_EQ(game->licenses, file.licenses);
    // A bare data file has no folder around it to give a modified time, so time stays 0.
    EXPECT_EQ(game->time, 0);
    EXPECT_FALSE(game->current);

    // Names are cut at 16 characters: 20 go in and 16 come out.
    file.name = std::string(20, 'N');
    EXPECT_EQ(read_vx3_data_file(file.bytes(), "us", nullptr)->name, std::string(16, 'N'));
}

TEST_F(EarlierSave, TheRegionIsComparedByCategory) {
    // Pairs a stored region word with a disc region. Word 0 counts as Japanese, 2 as European and
    // the rest tried here (1, 5, 0xFFFF) as US. On the disc side "kr" and the unknown "usa" count
    // as Japanese, so word 0 reads on both. Comparing raw numbers would wrongly refuse word 5 on a
    // US disc.
    struct Case {
        std::uint16_t word;
        const char* disc;
        const char* message; // empty: read
    };
    const Case cases[] = {
        {2, "us", "it is the European Pistaro 3's game; this disc reads the US one's"},
        {2, "kr", "it is the European Pistaro 3's game; this disc reads the Japanese one's"},
        {2, "uk", ""},
        {1, "us", ""},
        {5, "us", ""},
        {0xFFFF, "us", ""},
        {5, "uk", "it is the US Pistaro 3's game; this disc reads the European one's"},
        {0, "us", "it is the Japanese Pistaro 3's game; this disc reads the US one's"},
        {0, "jp", ""},
        {0, "kr", ""},
        {0, "usa", ""},
        {1, "jp", "it is the US Pistaro 3's game; this disc reads the Japanese one's"},
    };
    for (const auto& c : cases) {
        Vx3File file;
        file.region = c.word;
        // Fresh for each case: a successful read does not write to it, so it must start empty to
        // match the empty string expected in the table.
        std::string message;
        const auto game = read_vx3_data_file(file.bytes(), c.disc, &message);
        EXPECT_EQ(game.has_value(), std::string(c.message).empty()) << c.word << " " << c.disc;
        EXPECT_EQ(message, c.message) << c.word << " " << c.disc;
    }
}

TEST_F(EarlierSave, RefusesForeignAndCutThirdGameFiles) {
    // Expects the read to fail and returns the reason, so each check below covers both the refusal
    // and its wording.
    const auto refusal = [](const Bytes& bytes) {
        std::string message;
        EXPECT_FALSE(read_vx3_data_file(bytes, "us", &message));
        return message;
    };
    Vx3File file;
    // The word at offset 0 and the 16-bit value at offset 10 are each checked by themselves:
    // spoiling either one makes the file foreign, not cut short.
    Bytes wrong_kind = file.bytes();
    put32(wrong_kind, 0, 65);
    EXPECT_EQ(refusal(wrong_kind), "it is no Pistaro 3 game data");
    Bytes wrong_version = file.bytes();
    put16(wrong_version, 10, 6);
    EXPECT_EQ(refusal(wrong_version), "it is no Pistaro 3 game data");

    Vx3File big;
    big.count_a = 100001;
    big.count_b = 0;
    Bytes long_enough = Vx3File{}.bytes();
    // The size comes to 51,606,424 bytes, growing with the count. Counts are stored complemented,
    // so ~100001 at offset 112 reads back as 100001, and even a file this large must be refused.
    long_enough.resize(516 * 100001 + 5808 + 100, 0);
    put32(long_enough, 112, ~100001u);
    EXPECT_EQ(refusal(long_enough), "its game data is cut short");
    Bytes all_ones = Vx3File{}.bytes();
    put32(all_ones, 116, 0); // a complemented count of 0xFFFFFFFF
    EXPECT_EQ(refusal(all_ones), "its game data is cut short");
    // Zero counts are legal. Stored as all ones they must be read as 0, the mirror of the case
    // above, where a stored 0 reads as the largest count.
    Vx3File none;
    none.count_a = 0;
    none.count_b = 0;
    EXPECT_TRUE(read_vx3_data_file(none.bytes(), "us", nullptr)); // stored counts of 0xFFFFFFFF

    const Bytes whole = file.bytes();
    // Tries each shorter length, so no missing tail goes unnoticed, not even a single byte. The
    // wording changes at 368: with 367 bytes the file is still foreign, with 368 it is known for
    // what it is and called cut short.
    for (std::size_t size = 0; size < whole.size(); ++size) {
        const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
        EXPECT_EQ(refusal(cut), size < 368 ? "it is no Pistaro 3 game data" : "its game data is cut short") << size;
    }
}

TEST_F(EarlierSave, ReadsForelapDataFiles) {
    std::vector<std::int8_t> medals(25);
    // Cycles through -1, 0, 1, 2. The index is unsigned, so at i = 0 the subtraction wraps to the
    // largest size_t, and narrowing to int8_t brings it back to -1.
    for (std::size_t i = 0; i < 25; ++i) medals[i] = static_cast<std::int8_t>(i % 4 - 1);
    for (const std::size_t at : {52u, 84u}) {
        const auto game = read_forelap_data_file(forelap_file(at, medals), at, nullptr);
        ASSERT_TRUE(game) << at;
        EXPECT_EQ(game->kind, 1);
        EXPECT_EQ(game->source, "VX4 Forelap");
        EXPECT_EQ(game->name, "FORE");
        EXPECT_EQ(game->credits, 0);
        EXPECT_EQ(game->licenses, medals);
    }
    std::string message;
    // One byte short is too short for medals at 84, yet the same bytes pass at 52. The length
    // needed follows from the offset the caller gives.
    Bytes short_file = forelap_file(84, medals);
    short_file.pop_back();
    EXPECT_FALSE(read_forelap_data_file(short_file, 84, &message));
    EXPECT_EQ(message, "it is no Pistaro 4 Forelap game data");
    EXPECT_TRUE(read_forelap_data_file(short_file, 52, nullptr));
    // The length is right here, so the refusal rests on the first byte alone.
    Bytes foreign = forelap_file(52, medals);
    foreign[0] ^= 1;
    EXPECT_FALSE(read_forelap_data_file(foreign, 52, nullptr));
    EXPECT_FALSE(read_forelap_data_file(Bytes{}, 0, nullptr));
    // The largest 64-bit offset guards the bounds check against wrapping: added to 25 medals it
    // would come to 24, which looks as if it fits.
    EXPECT_FALSE(read_forelap_data_file(forelap_file(52, medals), ~0ull, nullptr));
    EXPECT_EQ(read_forelap_data_file(forelap_file(52, medals, std::string(20, 'L')), 52, nullptr)->name, std::string(16, 'L'));
}

TEST_F(EarlierSave, ASiblingSaveInDebtKeepsItsSign) {
    // The sign has to survive reading, because the transfer step relies on it to tell a debt from
    // a fortune.
    const auto game = read_torv_save(text_bytes("TORV-VXMODE 1\ncredits -1000\nend\n"), nullptr);
    ASSERT_TRUE(game);
    EXPECT_EQ(game->credits, -1000);
    EXPECT_FALSE(transferred_credits(*game, "us"));
}

TEST_F(EarlierSave, ReadsASiblingTextSave) {
    // The %20 must be decoded to a space in the name. A license line gives a group, a test and a
    // result: "1 7 0" lands at 1 * 8 + 7 = 15 with result 0, and group 2 would land at 16, past
    // the 16 slots, so it is dropped.
    const std::string text = "TORV-VXMODE 1\ncredits 777\nfcomment Weekend%20career\nlicense 0 0 2 1\n"
                             "license 1 7 0 2\nlicense 2 0 1 3\nend\n";
    const auto game = read_torv_save(text_bytes(text), nullptr);
    ASSERT_TRUE(game);
    EXPECT_EQ(game->kind, 0);
    EXPECT_EQ(game->source, "Torvane");
    EXPECT_EQ(game->name, "Weekend career");
    EXPECT_EQ(game->credits, 777);
    // Tests the text does not mention stay at -1, which keeps them apart from the real result 0 in
    // slot 15.
    std::vector<std::int8_t> expected(16, -1);
    expected[0] = 2;
    expected[15] = 0;
    EXPECT_EQ(game->licenses, expected);

    std::string message;
    // Without its closing "end" line the text counts as truncated, even though each line in it is
    // whole.
    EXPECT_FALSE(read_torv_save(text_bytes("TORV-VXMODE 1\ncredits 1\n"), &message));
    EXPECT_EQ(message, "its Torvane save cannot be read (vxmode save: truncated)");
    message.clear();
    EXPECT_FALSE(read_torv_save(text_bytes("TORV-VXMODE 1\nplayer %zz\nend\n"), &message));
    // With position 0, rfind can match at the very start only, so this asks whether the message
    // begins with the given words.
    EXPECT_EQ(message.rfind("its Torvane save cannot be read (", 0), 0u) << message;
    EXPECT_EQ(message.back(), ')');
    // A number the reader cannot convert is worded, not named by the conversion's function.
    EXPECT_EQ(message, "its Torvane save cannot be read (vxmode save: a number in it is damaged)");
}

TEST_F(EarlierSave, CardsAnswerTheThirdGameFirstAndNameOtherReleases) {
    const std::vector<std::int8_t> six(6, 1);
    const Bytes forelap = forelap_file(52, six);
    Vx3File vx3;
    vx3.credits = 42;

    // The Forelap folder comes first on the card and still loses to the third game, so card order
    // does not decide. The two folders carry different times, which shows that the time belongs to
    // the folder chosen.
    const auto both = from_card({folder(kForelapJapan, forelap), folder(kVx3Us, vx3.bytes(), 1600000000)}, "us", nullptr, true);
    ASSERT_TRUE(both);
    EXPECT_EQ(both->kind, 0);
    EXPECT_EQ(both->credits, 42);
    EXPECT_EQ(both->time, 1600000000);

    // A US disc accepts the European Forelap folder, so the search is not tied to the disc's
    // region. The medals lie at 84 here, an offset that has to be worked out from the folder
    // found.
    const auto fore = from_card({folder("BXOTHER-00000GAMEDATA", Bytes(10)), folder(kForelapEurope, forelap_file(84, six))},
                                "us", nullptr, true);
    ASSERT_TRUE(fore);
    EXPECT_EQ(fore->kind, 1);
    EXPECT_EQ(fore->licenses[5], 1);
    EXPECT_EQ(fore->time, 1700000000);

    std::string message;
    // With the last argument false a Forelap folder counts for nothing, and the refusal does not
    // mention Forelap either.
    EXPECT_FALSE(from_card({folder(kForelapJapan, forelap)}, "us", &message, false));
    EXPECT_EQ(message, "it holds no Pistaro 3 game (" + kVx3Us + ")");
    EXPECT_FALSE(from_card({}, "us", &message, true));
    EXPECT_EQ(message, "it holds no Pistaro 3 or VX4 Forelap game (" + kVx3Us + ")");
    // Three folders, none of them the one wanted. The message names the middle one, neither the
    // European folder before it nor PHOTO after it.
    EXPECT_FALSE(from_card({folder(kVx3Europe, vx3.bytes()), folder("BIKLVJ-10003OTHERS", Bytes(4)), folder("PHOTO", Bytes(4))},
                           "us", &message, true));
    EXPECT_EQ(message, "it holds another release's Pistaro 3 game (BIKLVJ-10003OTHERS); this disc reads " + kVx3Us);

    // A folder with the right name but no files is a match without data, and is worded differently
    // from a card that has no such folder.
    torv::ps2::McDir empty;
    empty.name = kVx3Us;
    EXPECT_FALSE(from_card({empty}, "us", &message, true));
    EXPECT_EQ(message, "its " + kVx3Us + " folder has no game data");

    // The third game's folder is found: its reader's own words come through.
    vx3.region = 2;
    EXPECT_FALSE(from_card({folder(kVx3Us, vx3.bytes())}, "us", &message, true));
    EXPECT_EQ(message, "it is the European Pistaro 3's game; this disc reads the US one's");

    // With the rows empty there is no name to look for, so a card that was readable before now
    // holds nothing.
    clear_edition_codes();
    EXPECT_FALSE(from_card({folder(kVx3Us, Vx3File{}.bytes())}, "us", &message, true));
    EXPECT_EQ(message, "it holds no Pistaro 3 or VX4 Forelap game ()");
}

TEST_F(EarlierSave, ReadsEveryFormThePlayerMayPick) {
    const std::vector<std::int8_t> six(6, 1);
    Vx3File vx3;
    // An empty stored name makes the reader fall back to the last part of the path. The Forelap
    // files carry "FORE", and that name wins over the path.
    vx3.name = "";
    const Bytes card_vx3 = torv::ps2::make_card({folder(kVx3Us, vx3.bytes())}, 1700000000);
    const Bytes card_forelap = torv::ps2::make_card({folder(kForelapKorea, forelap_file(52, six))}, 1700000000);
    const Bytes psu_vx3 = kelv::test::psu_image(kVx3Us, {{kVx3Us, vx3.bytes()}});
    const Bytes psu_forelap = kelv::test::psu_image(kForelapJapan, {{kForelapJapan, forelap_file(52, six)}});
    const Bytes text = text_bytes("TORV-VXMODE 1\ncredits 3\nend\n");
    struct Case {
        const Bytes* bytes;
        const char* path;
        const char* source;
        std::int32_t kind;
        const char* name;
    };
    // The paths mix both kinds of slash, and "any.bin" holds a psu export, so the form is told
    // from the bytes and not from the extension. For kind 1 the source puts the game before the
    // container.
    const Case cases[] = {
        {&card_vx3, "/cards/Card.ps2", "PS2 memory card image", 0, "Card.ps2"},
        {&card_forelap, "C:\\cards\\f.mcd", "VX4 Forelap, PS2 memory card image", 1, "FORE"},
        {&psu_vx3, "/x/save.PSU", "PS2 save (.psu)", 0, "save.PSU"},
        {&psu_forelap, "/x/any.bin", "VX4 Forelap, PS2 save (.psu)", 1, "FORE"},
        {&text, "/s/career.sav", "Torvane", 0, "career.sav"},
    };
    for (const auto& c : cases) {
        std::string message;
        const auto game = read_earlier_file(*c.bytes, c.path, "us", &message, true);
        ASSERT_TRUE(game) << c.path << ": " << message;
        EXPECT_EQ(game->source, c.source) << c.path;
        EXPECT_EQ(game->kind, c.kind) << c.path;
        EXPECT_EQ(game->path, c.path);
        EXPECT_EQ(game->name, c.name) << c.path;
    }

    // A bare third-game file needs no leave from the last argument, which governs Forelap alone.
    const auto lone = read_earlier_file(vx3.bytes(), "dir/third.bin", "us", nullptr, false);
    ASSERT_TRUE(lone);
    EXPECT_EQ(lone->source, "PS2 save");
    EXPECT_EQ(lone->name, "third.bin");

    std::string message;
    const Bytes fore = forelap_file(52, six);
    // The same bytes are refused here and read just below; only the flag differs. The list of
    // accepted forms in the message follows the flag too.
    EXPECT_FALSE(read_earlier_file(fore, "f.bin", "us", &message, false));
    EXPECT_EQ(message, "it is no Torvane save, memory card image or Pistaro 3 save");
    const auto allowed = read_earlier_file(fore, "f.bin", "us", &message, true);
    ASSERT_TRUE(allowed);
    EXPECT_EQ(allowed->source, "VX4 Forelap");
    EXPECT_FALSE(read_earlier_file(Bytes{1, 2, 3}, "f.bin", "us", &message, true));
    EXPECT_EQ(message, "it is no Torvane save, memory card image, Pistaro 3 or VX4 Forelap save");
    EXPECT_FALSE(read_earlier_file(card_forelap, "c.ps2", "us", &message, false));
    EXPECT_EQ(message, "it holds no Pistaro 3 game (" + kVx3Us + ")");
}

TEST_F(EarlierSave, DamagedCardsAndExportsCarryTheirReadersWords) {
    kelv::test::CardImage card(true);
    // A reader that followed this chain unchecked would never reach its end, so the loop must be
    // noticed and reported as damage.
    card.set_fat(0, 0x80000000u); // the root chain names itself
    std::string message;
    EXPECT_FALSE(read_earlier_file(card.bytes(), "c.ps2", "us", &message, true));
    EXPECT_EQ(message.rfind("its memory card cannot be read (memory card: ", 0), 0u) << message;
    EXPECT_EQ(message.back(), ')');

    const Bytes whole = kelv::test::psu_image(kVx3Us, {{kVx3Us, Vx3File{}.bytes()}});
    // Half of more than 4000 bytes leaves at least 2000, and that much must still be taken for a
    // psu export: the answer is the psu reader's complaint, not "it is no Torvane save".
    ASSERT_GT(whole.size(), 4000u);
    const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2));
    EXPECT_FALSE(read_earlier_file(cut, "c.psu", "us", &message, true));
    EXPECT_EQ(message.rfind("its save cannot be read (psu: ", 0), 0u) << message;
    EXPECT_EQ(message.back(), ')');
}

TEST_F(EarlierSave, HandsCreditsOver) {
    EarlierGame game;
    game.credits = 1234567;
    // The "jp" disc gets a hundredth, rounded down, and the division comes before the cap of
    // 100000: 1234567 gives 12345, where capping first would give 1000. "kr" and "us" skip the
    // division and meet only the cap.
    EXPECT_EQ(transferred_credits(game, "jp"), 12345u);
    EXPECT_EQ(transferred_credits(game, "kr"), 100000u);
    game.credits = 250000;
    EXPECT_EQ(transferred_credits(game, "us"), 100000u);
    game.credits = 5000;
    EXPECT_EQ(transferred_credits(game, "kr"), 5000u);
    EXPECT_EQ(transferred_credits(game, "jp"), 50u);
    game.credits = 99;
    // 99 credits still hand over a value, which happens to be 0. Having no credits hands over no
    // value at all, and callers can tell the two apart.
    EXPECT_EQ(transferred_credits(game, "jp"), 0u);
    game.credits = 0;
    EXPECT_FALSE(transferred_credits(game, "us"));
    // A debt hands nothing over, rather than the most credits.
    game.credits = -5000;
    EXPECT_FALSE(transferred_credits(game, "us"));
    // The smallest 64-bit number has no positive counterpart, so a debt must be caught by its sign
    // and not by negating it.
    game.credits = std::numeric_limits<std::int64_t>::min();
    EXPECT_FALSE(transferred_credits(game, "jp"));
    game.credits = 10;
    // Credits from a Forelap game do not carry over, even when the field holds some.
    game.kind = 1;
    EXPECT_FALSE(transferred_credits(game, "us"));
}

TEST_F(EarlierSave, HandsLicencesOver) {
    EarlierGame forelap;
    forelap.kind = 1;
    forelap.licenses.assign(25, 0);
    // The first six medals decide the lower grant: all above zero give 1, and all 25 give 2. A
    // zero within those six gives 0, however good the others are.
    for (int i = 0; i < 6; ++i) forelap.licenses[i] = 1;
    EXPECT_EQ(transferred_licenses(forelap, "jp"), 1);
    forelap.licenses.assign(25, 3);
    EXPECT_EQ(transferred_licenses(forelap, "uk"), 2);
    forelap.licenses[5] = 0;
    EXPECT_EQ(transferred_licenses(forelap, "uk"), 0);
    // A list that is not exactly 25 long grants nothing, though each entry in it would pass.
    forelap.licenses.assign(24, 1);
    EXPECT_EQ(transferred_licenses(forelap, "uk"), 0);

    EarlierGame vx3;
    // Unlike a Forelap medal, a 0 here is a result that counts; only a negative entry is a gap.
    // Entries 0 to 7 form the first licence and 8 to 15 the second.
    vx3.licenses.assign(16, 0);
    EXPECT_EQ(transferred_licenses(vx3, "uk"), 0);
    EXPECT_EQ(transferred_licenses(vx3, "us"), 2);
    // With a gap in the second half only the first licence is left, giving 1. The gap at entry 0
    // below breaks that one too.
    vx3.licenses[8] = -1;
    EXPECT_EQ(transferred_licenses(vx3, "us"), 1);
    vx3.licenses[0] = -1;
    EXPECT_EQ(transferred_licenses(vx3, "us"), 0);
    vx3.licenses.assign(15, 0);
    EXPECT_EQ(transferred_licenses(vx3, "us"), 0);

    // The second licence's tests all hold results; the first's lack some.
    std::string text = "TORV-VXMODE 1\ncredits 5\nlicense 0 3 1 9\n";
    // Fills all eight tests of group 1 with results 0, 1, 2 in turn. The second licence is judged
    // alone, so the grant is 2 although the first has just one result.
    for (int t = 0; t < 8; ++t) text += "license 1 " + std::to_string(t) + " " + std::to_string(t % 3) + " 10\n";
    const auto sibling = read_torv_save(text_bytes(text + "end\n"), nullptr);
    ASSERT_TRUE(sibling);
    EXPECT_EQ(transferred_licenses(*sibling, "us"), 2);
    EXPECT_EQ(transferred_licenses(*sibling, "jp"), 0);
}

TEST_F(EarlierSave, PythonBuiltDataFilesRead) {
    if (!kelv::test::require_program("python3")) return;
    kelv::test::TempDir dir;
    // Files written by a separate script check the readers against something other than the C++
    // helpers, which could share a mistake with them.
    const std::string script = std::string(KELV_SAVE_TEST_DIR) + "/earlier_files.py";
    ASSERT_EQ(kelv::test::run_command("python3 '" + script + "' '" + dir.path().string() + "'"), 0);
    const auto vx3 = read_vx3_data_file(kelv::test::read_bytes(dir / "vx3.bin"), "us", nullptr);
    ASSERT_TRUE(vx3);
    EXPECT_EQ(vx3->credits, 987654321);
    EXPECT_EQ(vx3->name, "PYRACER");
    EXPECT_EQ(vx3->licenses, (std::vector<std::int8_t>{0, 1, 2, 3, 4, 5, 6, 7, -1, -1, 0, 0, 1, 1, 2, 2}));
    for (const auto& [file, at] : {std::pair{"forelap52.bin", 52u}, std::pair{"forelap84.bin", 84u}}) {
        const auto forelap = read_forelap_data_file(kelv::test::read_bytes(dir / file), at, nullptr);
        ASSERT_TRUE(forelap) << file;
        EXPECT_EQ(forelap->name, "PYFORE");
        // Fatal, because the loop below indexes 25 entries.
        ASSERT_EQ(forelap->licenses.size(), 25u);
        for (std::size_t i = 0; i < 25; ++i) EXPECT_EQ(forelap->licenses[i], static_cast<std::int8_t>(i % 3 - 1)) << i;
    }
    // The reader trusts the offset it is given and does not look for the other layout by itself.
    EXPECT_FALSE(read_forelap_data_file(kelv::test::read_bytes(dir / "forelap52.bin"), 84, nullptr));
}

} // namespace
} // namespace kelv::save
