// Cards, a .psu and an icon written by python3 with struct alone (card_reference.py beside
// this file), and the builder's cards read back by it, so a layout mistake that the reader
// and the builder share cannot hide.

#include "engine/saves/memory_card.h"
#include "engine/saves/psu.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

std::string script() { return std::string(KELV_SAVES_TEST_DIR) + "/card_reference.py"; }

// Uses EXPECT because gtest's ASSERT macros need a function returning void. After a failed script
// the test goes on with whatever was printed, so callers check or compare the text.
std::string run(const std::string& args) {
    const auto out = kelv::test::command_output("python3 " + script() + " " + args);
    EXPECT_EQ(out.status, 0) << args;
    return out.out;
}

// An empty file becomes "-", which keeps a third field on its line in the listing.
std::string hex(const std::vector<std::uint8_t>& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (const std::uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out.empty() ? "-" : out;
}

// The listing in the script's words.
std::string listing(const std::vector<torv::ps2::McDir>& folders) {
    std::ostringstream out;
    for (const auto& folder : folders) {
        out << "folder " << folder.name << " " << folder.modified << "\n";
        for (const auto& file : folder.files) out << "file " << file.name << " " << hex(file.bytes) << "\n";
    }
    return out.str();
}

TEST(CardReference, CardsWrittenByPythonRead) {
    if (!kelv::test::require_program("python3")) return;
    kelv::test::TempDir dir;
    const std::string expected = run("build " + dir.path().string());
    // Proves that the script printed a real listing before it serves as the expected text.
    ASSERT_NE(expected.find("folder EMPTY FOLDER"), std::string::npos) << "the script made its card";
    for (const char* name : {"bare.mcd", "spare.mcd"}) {
        const auto image = kelv::test::read_bytes(dir / name);
        ASSERT_TRUE(torv::ps2::is_card_image(image)) << name;
        const std::string read = listing(torv::ps2::read_card(image));
        // EXPECT_TRUE on the comparison, with a cut-off text, keeps a mismatch from printing whole
        // files in hex.
        EXPECT_TRUE(read == expected) << name << ": " << read.substr(0, 300);
    }
}

TEST(CardReference, BuiltCardsReadByPython) {
    if (!kelv::test::require_program("python3")) return;
    // 3000 bytes fill two clusters of 1024 and leave 952 in a third, so a partly filled last
    // cluster is covered.
    std::vector<std::uint8_t> big(3000);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 11 + 5);
    const std::vector<torv::ps2::McDir> cases[] = {
        {},
        {{"BASLUS-00000GAMEDATA", {{"BASLUS-00000GAMEDATA", big}, {"empty", {}}, {"garage", {1, 2, 3}}}, 1162559709},
         {"EMPTY", {}, 1298822523},
         {"LAST", {{"a", std::vector<std::uint8_t>(20000, 0x3C)}}, 1000000000}},
    };
    // Clusters in use: none, or a root of 3, directories of 3, 1 and 2, files of 3, 1 and 20.
    const int used[] = {1, 3 + 3 + 1 + 2 + 3 + 1 + 20};
    int index = 0;
    for (const auto& folders : cases) {
        kelv::test::TempDir dir;
        kelv::test::write_file(dir / "card.ps2", [&] {
            const auto image = torv::ps2::make_card(folders, 1112326496);
            return std::string(image.begin(), image.end());
        }());
        const std::string out = run("check " + (dir / "card.ps2").string());
        // Data starts at absolute cluster 41, so the last used cluster is used + 40, and a block
        // holds 8 clusters. One cluster gives 41 / 8 + 1 = 6 blocks; 33 give 73 / 8 + 1 = 10. The
        // index moves on here, once per case, and must stay in step with the cases.
        const std::string expected = listing(folders) + "ok blocks " + std::to_string((used[index++] + 40) / 8 + 1) + "\n";
        EXPECT_TRUE(out == expected) << out.substr(0, 300) << "\nexpected\n" << expected.substr(0, 300);
    }
}

TEST(CardReference, PsuWrittenByPythonReads) {
    if (!kelv::test::require_program("python3")) return;
    kelv::test::TempDir dir;
    const std::string expected = run("psu " + (dir / "save.psu").string());
    ASSERT_NE(expected.find("file second"), std::string::npos);
    // A .psu holds a single folder, so it is wrapped in a one-element list to share the listing
    // format.
    EXPECT_EQ(listing({torv::ps2::read_psu(kelv::test::read_bytes(dir / "save.psu"))}), expected);
}

} // namespace
