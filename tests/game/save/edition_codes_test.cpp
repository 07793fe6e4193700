/*
 * Checks the process-wide table of product codes that decides which edition a save belongs to.
 * Rows are filled either by hand through set_edition_code or from a disc through
 * note_disc_edition, and the lookups layout_of_product, is_forelap_product and
 * is_earlier_japan_save answer from them. Codes are kept without their two-letter prefix, and a
 * lookup accepts a product with or without one. What a row holds affects later lookups, so each
 * test begins and ends with an empty table.
 */
#include "game/save/edition_codes.h"

#include "game/disc/disc.h"
#include "game/save/forelap_payload.h"
#include "game/session/game_state.h"
#include "tests/support/game_disc.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelv::save {
namespace {

// The rows hold made-up codes; the table is process-wide, so each test starts it empty.
class EditionCodes : public ::testing::Test {
protected:
    void SetUp() override { clear_edition_codes(); }
    // Clearing again afterwards keeps made-up codes from reaching other tests in the same process.
    void TearDown() override { clear_edition_codes(); }
};

TEST_F(EditionCodes, ProductCodeForms) {
    // The accepted form is four capitals, a dash and five digits, with an optional prefix of B and
    // one more capital. "BZ" passes, so the second letter is not held to a list of known regions.
    for (const char* good : {"ABCD-12345", "BIABCD-12345", "BZQRST-00000"}) EXPECT_TRUE(valid_product_code(good)) << good;
    for (const char* bad : {"", "ABCD12345", "abcd-12345", "ABC1-12345", "ABCD-1234", "ABCD-123456", "AIABCD-12345",
                            "BiABCD-12345", "B1ABCD-12345", "BIABCD-1234X", "ABCD-12345 ", "../../x/ABCD"})
        EXPECT_FALSE(valid_product_code(bad)) << bad;
}

TEST_F(EditionCodes, RowsStartEmptyAndMatchNothing) {
    // The short strings matter most: "BI" without its prefix is empty and would equal an empty
    // row, so an empty row must match nothing.
    for (const char* product : {"", "B", "BI", "BIABCD-12345", "ABCD-12345"}) {
        EXPECT_EQ(layout_of_product(product), 0u) << product;
        EXPECT_FALSE(is_forelap_product(product)) << product;
    }
    EXPECT_EQ(edition_code(EditionRow::japan_full), "");
}

TEST_F(EditionCodes, AnInvalidCodeLeavesTheRow) {
    ASSERT_TRUE(set_edition_code(EditionRow::japan_full, "QQQQ-11111"));
    EXPECT_FALSE(set_edition_code(EditionRow::japan_full, "QQQQ-1111"));
    // 9 lies outside the rows, so a valid code must still be refused and nothing written.
    EXPECT_FALSE(set_edition_code(static_cast<EditionRow>(9), "QQQQ-11111"));
    EXPECT_EQ(edition_code(EditionRow::japan_full), "QQQQ-11111");
}

TEST_F(EditionCodes, TheJapaneseFullEditionPicksLayoutOne) {
    // The prefix is dropped on storing, which is why "BA" and the bare code match later as well.
    // "XX" is no valid prefix, and the rest must match in full: one digit more or less gives
    // layout 0.
    ASSERT_TRUE(set_edition_code(EditionRow::japan_full, "BIJFUL-10001"));
    EXPECT_EQ(edition_code(EditionRow::japan_full), "JFUL-10001");
    const std::vector<std::pair<std::string, Layout>> cases = {
        {"JFUL-10001", 1}, {"BIJFUL-10001", 1}, {"BAJFUL-10001", 1}, {"XXJFUL-10001", 0},
        {"JFUL-10002", 0}, {"BIJFUL-1000", 0},  {"JFUL-100011", 0},  {"", 0}};
    for (const auto& [product, layout] : cases) EXPECT_EQ(layout_of_product(product), layout) << product;
}

TEST_F(EditionCodes, ForelapProducts) {
    ASSERT_TRUE(set_edition_code(EditionRow::forelap_japan, "SJAP-20001"));
    ASSERT_TRUE(set_edition_code(EditionRow::forelap_europe, "SEUR-20002"));
    ASSERT_TRUE(set_edition_code(EditionRow::forelap_korea, "SKOR-20003"));
    // The prefix need not suit the region of the row: "BK" and "BI" are both accepted, as long as
    // it is B and a capital.
    for (const char* yes : {"SJAP-20001", "BISJAP-20001", "BESEUR-20002", "BKSKOR-20003", "SKOR-20003"})
        EXPECT_TRUE(is_forelap_product(yes)) << yes;
    for (const char* no : {"biSJAP-20001", "B1SJAP-20001", "SJAP-20009", "BI", "", "JFUL-10001"})
        EXPECT_FALSE(is_forelap_product(no)) << no;
}

// The program's own code of the shorter edition (a runtime or a disc without one) is a Forelap
// product with every row empty; the full edition's is not, and nothing near it is.
TEST_F(EditionCodes, TheShorterEditionsOwnCodeIsForelap) {
    // This code is compared whole, prefix included. "KELV-00402" and "BAKELV-00402" therefore fail
    // below, where a table row would have let both through.
    EXPECT_TRUE(is_forelap_product("BIKELV-00402"));
    EXPECT_EQ(layout_of_product("BIKELV-00402"), 0u);
    for (const char* no : {"BAKELV-00401", "KELV-00402", "BAKELV-00402", "BEKELV-00402", "biKELV-00402",
                           "BiKELV-00402", "BIKELV-00402 ", "BIKELV-0040", "BI", "B", ""})
        EXPECT_FALSE(is_forelap_product(no)) << no;
    // Filled rows change nothing of it.
    ASSERT_TRUE(set_edition_code(EditionRow::forelap_japan, "SJAP-20001"));
    // Now the same product also matches the full edition's row. Being Forelap must win, or the
    // program's own save would be taken for an earlier Japanese one.
    ASSERT_TRUE(set_edition_code(EditionRow::japan_full, "KELV-00402"));
    EXPECT_TRUE(is_forelap_product("BIKELV-00402"));
    EXPECT_FALSE(is_earlier_japan_save("BIKELV-00402", write_forelap(menu::GameState{})));
}

TEST_F(EditionCodes, AnOpenedDiscFillsItsOwnRow) {
    // The first argument says whether the disc is the Forelap edition. For a full edition only the
    // "BI" prefix leads to a row.
    EXPECT_FALSE(note_disc_edition(false, "BAUSAF-30001")) << "other full editions fill nothing";
    EXPECT_FALSE(note_disc_edition(false, "BIJFUL"));
    EXPECT_TRUE(note_disc_edition(false, "BIJFUL-10001"));
    // The prefix picks the Forelap row: "BI" the Japanese, "BE" the European and "BA" the Korean.
    EXPECT_TRUE(note_disc_edition(true, "BISJAP-20001"));
    EXPECT_TRUE(note_disc_edition(true, "BESEUR-20002"));
    EXPECT_TRUE(note_disc_edition(true, "BASKOR-20003"));
    EXPECT_EQ(edition_code(EditionRow::japan_full), "JFUL-10001");
    EXPECT_EQ(edition_code(EditionRow::forelap_japan), "SJAP-20001");
    EXPECT_EQ(edition_code(EditionRow::forelap_europe), "SEUR-20002");
    EXPECT_EQ(edition_code(EditionRow::forelap_korea), "SKOR-20003");
    EXPECT_EQ(layout_of_product("BIJFUL-10001"), 1u);
}

TEST_F(EditionCodes, EarlierJapaneseSaves) {
    ASSERT_TRUE(set_edition_code(EditionRow::japan_full, "JFUL-10001"));
    ASSERT_TRUE(set_edition_code(EditionRow::forelap_japan, "SJAP-20001"));
    const menu::GameState state;
    const std::vector<std::uint8_t> forelap = write_forelap(state);
    // Shows the payload to be valid first, so the refusals below can only come from the product
    // code.
    ASSERT_TRUE(valid_forelap(forelap));
    EXPECT_TRUE(is_earlier_japan_save("BIJFUL-10001", forelap));
    EXPECT_FALSE(is_earlier_japan_save("BISJAP-20001", forelap)) << "the Forelap product itself";
    EXPECT_FALSE(is_earlier_japan_save("BAUSAF-30001", forelap)) << "not the Japanese full edition";
    std::vector<std::uint8_t> damaged = forelap;
    // One flipped bit spoils the payload. A matching product code is not enough, the data must be
    // valid too.
    damaged[100] ^= 1;
    EXPECT_FALSE(is_earlier_japan_save("BIJFUL-10001", damaged));
    // A product that is both (made-up rows may coincide) is the Forelap product.
    ASSERT_TRUE(set_edition_code(EditionRow::forelap_korea, "SJFL-10001"));
    ASSERT_TRUE(set_edition_code(EditionRow::japan_full, "SJFL-10001"));
    EXPECT_FALSE(is_earlier_japan_save("BISJFL-10001", forelap));
}

// Whoever opens a disc, its edition's row is filled: a program cannot forget to note it.
TEST_F(EditionCodes, EveryDiscThatOpensNotesItsEdition) {
    if (!test::require_program("xorriso")) GTEST_SKIP();
    test::TempDir dir;
    const std::vector<test::GameFile> files = {{"a.txt", "text"}};
    // Builds an image whose system.cnf boots the given serial and opens it. Nothing here calls
    // note_disc_edition, so a row that fills was filled by Disc::open.
    const auto open = [&](const char* serial, bool forelap) {
        test::GameDiscSpec spec = forelap ? test::forelap_disc(files) : test::full_disc(files);
        spec.system_cnf = std::string("BOOT2 = cdrom0:\\") + serial + ";1\nVER = 1.01\nVMODE = NTSC\n";
        return Disc::open(test::make_game_iso(dir / (std::string(serial) + ".iso"), spec).string());
    };
    // The serial becomes a save code by turning "_" into "-", dropping the dot and adding the
    // region's prefix: SLUS_111.11 gives BASLUS-11111. This disc must be opened first, while the
    // rows are still empty, for the check below to mean anything.
    EXPECT_EQ(open("SLUS_111.11", false)->disc_info.save_code, "BASLUS-11111");
    for (const EditionRow row : {EditionRow::japan_full, EditionRow::forelap_japan, EditionRow::forelap_europe})
        EXPECT_EQ(edition_code(row), "") << "a US disc fills no row";

    EXPECT_EQ(open("SLPS_222.22", false)->disc_info.game, Game::full);
    EXPECT_EQ(edition_code(EditionRow::japan_full), "SLPS-22222");
    // The disc returned by open is already released here, but the row it filled stays and keeps
    // answering.
    EXPECT_EQ(layout_of_product("BISLPS-22222"), 1u);

    EXPECT_EQ(open("SLES_333.33", true)->disc_info.game, Game::forelap);
    EXPECT_EQ(edition_code(EditionRow::forelap_europe), "SLES-33333");
    EXPECT_TRUE(is_forelap_product("BESLES-33333"));
    // Layout 1 belongs to the Japanese full edition alone, so a filled Forelap row leaves the
    // layout at 0.
    EXPECT_EQ(layout_of_product("BESLES-33333"), 0u);
}

} // namespace
} // namespace kelv::save
