/*
 * Checks how disc paths are compared, how the recent-disc list and the per-disc records are stored
 * in an INI document, and how both are turned into text for display. List and records share one
 * IniDocument: [game] holds the numbered recent keys and [disc_library] holds one line per disc.
 * Saving the list also removes the records of discs no longer on it, so a record has to be read
 * against the last saved list. Documents are built in memory, and many checks compare exact text,
 * so a change of format shows up here.
 */
#include "engine/platform/disc_library.h"

#include "engine/base/region.h"

#include <gtest/gtest.h>

using namespace torv::platform;
using torv::IniDocument;

TEST(DiscLibrary, SameDiscPath) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"D:\\Games\\Disc.ISO", "d:/games/disc.iso/", true},
        {"D:\\Games\\Disc.ISO", "D:/GAMES/DISC.iso", true},
        {"/home/a/Disc.iso", "/home/a/disc.iso", false},
        {"/home/a/", "/home/a", true},
        {"/", "/", true},
        {"\\\\server\\Share\\x.iso", "\\\\SERVER\\share/X.iso", true},
        {"\\\\server\\Share\\x.iso", "//server/share/X.ISO", false},
        {"content://a/B.iso", "content://a/b.iso", false},
        {"content://a/b.iso/", "content://a/b.iso", false},
    };
    for (const auto& c : cases) EXPECT_EQ(same_disc_path(c.a, c.b), c.same) << c.a << " | " << c.b;
}

// The missing recent2 does not end the reading, so recent3 still counts. recent4 is another
// spelling of /a.iso and is dropped as a duplicate, and the empty recent5 adds nothing.
TEST(DiscLibrary, RecentListReadsOnceAndSkipsGaps) {
    auto doc = IniDocument::parse("[game]\nrecent1 = /a.iso\nrecent3 = /b.iso\nrecent4 = \\a.iso\nrecent5 =\n");
    EXPECT_EQ(load_recent_discs(doc), (std::vector<std::string>{"/a.iso", "/b.iso"}));
}

TEST(DiscLibrary, PushKeepsThirtyTwoDistinctDiscs) {
    std::vector<std::string> list;
    // Each push goes to the front. After d0 to d32 the list holds 33 candidates for 32 places, so
    // the oldest, d0, falls off and d1 is last.
    for (int i = 0; i < 33; ++i) list = push_recent_disc(list, "/d" + std::to_string(i) + ".iso");
    ASSERT_EQ(list.size(), 32u);
    EXPECT_EQ(list.front(), "/d32.iso");
    EXPECT_EQ(list.back(), "/d1.iso");
    // The trailing slash still names the disc already listed as /d5.iso. That entry moves to the
    // front in its new spelling, and the size stays 32.
    list = push_recent_disc(list, "/d5.iso/");
    ASSERT_EQ(list.size(), 32u);
    EXPECT_EQ(list.front(), "/d5.iso/");
    EXPECT_EQ(push_recent_disc(list, ""), list);
}

// Saving replaces all keys made of recent and a number, including recent007 and recent40, which
// lie outside the plain 1 to 32 form. recentX and the bare recent are not list keys and survive,
// and the new keys follow them.
TEST(DiscLibrary, SaveRewritesKeysAndDropsUnlistedRecords) {
    auto doc = IniDocument::parse(
        "[game]\ndisc = /x.iso\nrecent7 = /old.iso\nrecent40 = /o.iso\nrecent007 = /o.iso\nrecentX = keep\nrecent = keep\n");
    DiscRecord r{"ABCD_123.45", "1.00", "", "0123456789abcdef", "ABCD-12345", "Title", true, false};
    ASSERT_TRUE(save_disc_record(doc, "/a.iso", r));
    ASSERT_TRUE(save_disc_record(doc, "/b.iso", r));
    ASSERT_TRUE(save_disc_record(doc, "/c.iso", r));
    // /b.iso has a record but is not in this list, so saving the list removes its record.
    save_recent_discs(doc, {"/a.iso", "/c.iso"});
    // Only the text ahead of the records is compared, since the record lines are covered by
    // another test.
    EXPECT_EQ(doc.serialize().substr(0, doc.serialize().find("[disc_library]")),
              "[game]\ndisc = /x.iso\nrecentX = keep\nrecent = keep\nrecent1 = /a.iso\nrecent2 = /c.iso\n\n");
    EXPECT_TRUE(load_disc_record(doc, "/a.iso"));
    EXPECT_FALSE(load_disc_record(doc, "/b.iso"));
    EXPECT_TRUE(load_disc_record(doc, "/c.iso"));
    save_recent_discs(doc, remove_recent_disc(load_recent_discs(doc), "/a.iso"));
    EXPECT_FALSE(load_disc_record(doc, "/a.iso"));
    EXPECT_TRUE(load_disc_record(doc, "/c.iso"));
}

// A record is one line of fields parted by bars, with the flags second to last and the title last.
// Being last, the title may hold bars itself: "A | B" comes back whole.
TEST(DiscLibrary, RecordLines) {
    IniDocument doc;
    DiscRecord r{"SCUS_973.28", "1.10", "", "fedcba9876543210", "SCUS-97328", "A | B", true, true};
    ASSERT_TRUE(save_disc_record(doc, "/d.iso", r));
    auto line = doc.find("disc_library")->entries.at(0);
    // The key is a fixed 16 characters and not the path itself.
    EXPECT_EQ(line.first.size(), 16u);
    EXPECT_EQ(line.second, "SCUS_973.28|1.10||fedcba9876543210|SCUS-97328|km|A | B");
    auto back = load_disc_record(doc, "/d.iso");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->title, "A | B");
    EXPECT_TRUE(back->verified);
    EXPECT_TRUE(back->modified);

    // Five fields lack the flags and the title, so the line gives no record instead of a
    // half-filled one.
    doc.set("disc_library", line.first, "a|b|c|d|e");
    EXPECT_FALSE(load_disc_record(doc, "/d.iso"));
    // Flags are read in either order, and an empty title after the last bar is valid.
    doc.set("disc_library", line.first, "a|b|c|d|e|mk|");
    auto flags = load_disc_record(doc, "/d.iso");
    ASSERT_TRUE(flags);
    EXPECT_TRUE(flags->verified && flags->modified);
    EXPECT_EQ(flags->title, "");

    // A serial with a bar could not be read back field for field: refused, nothing written.
    DiscRecord bad = r;
    bad.serial = "AB|CD";
    EXPECT_FALSE(save_disc_record(doc, "/e.iso", bad));
    EXPECT_FALSE(load_disc_record(doc, "/e.iso"));
}

TEST(DiscLibrary, TheEditionIsKeptAmongTheFlags) {
    IniDocument doc;
    DiscRecord r{"SLUS_203.12", "1.01", "", "fedcba9876543210", "SLUS-20312", "Game", true, false};
    // The same path is saved on each pass, so the section keeps one entry and at(0) is the line
    // just written. An unknown edition adds no letter, which leaves plain "k".
    for (const auto& [edition, flags] : {std::pair{DiscEdition::full, "kf"}, std::pair{DiscEdition::forelap, "kl"},
                                         std::pair{DiscEdition::unknown, "k"}}) {
        r.edition = edition;
        ASSERT_TRUE(save_disc_record(doc, "/d.iso", r));
        EXPECT_EQ(doc.find("disc_library")->entries.at(0).second,
                  std::string("SLUS_203.12|1.01||fedcba9876543210|SLUS-20312|") + flags + "|Game");
        const auto back = load_disc_record(doc, "/d.iso");
        ASSERT_TRUE(back);
        EXPECT_EQ(back->edition, edition);
        EXPECT_TRUE(back->verified);
        EXPECT_FALSE(back->modified);
    }
    // A record written before editions were kept reads as unknown.
    doc.set("disc_library", doc.find("disc_library")->entries.at(0).first, "a|b|c|d|e|km|Old");
    EXPECT_EQ(load_disc_record(doc, "/d.iso")->edition, DiscEdition::unknown);
}

namespace {
// A release lookup that names one made-up short-edition serial.
std::optional<std::string> one_release(std::string_view serial) {
    if (serial == "OMBR_000.02") return std::string("B (Europe)");
    return std::nullopt;
}
} // namespace

// The region's name is used only when the record is verified and its region key is known;
// otherwise the short serial stands in. A version adds " v" and its number, an empty one adds
// nothing, and ", modified" comes last.
TEST(DiscLibrary, RecordLabels) {
    struct Case {
        const char* serial;
        const char* version;
        const char* region;
        bool verified, modified;
        // A null lookup makes the label use the shipped one.
        ReleaseOfSerial release_of;
        const char* label;
    } cases[] = {
        {"ABCD_123.45", "1.01", "eu", true, false, nullptr, "PAL v1.01"},
        {"ABCD_123.45", "1.01", "us", true, false, nullptr, "NTSC-U v1.01"},
        {"ABCD_123.45", "", "jp", true, false, nullptr, "NTSC-J"},
        // The fourth game's records leave the region empty; a key that is not exactly a
        // region key names none.
        {"ABCD_123.45", "1.01", "", true, false, nullptr, "ABCD-12345 v1.01"},
        {"ABCD_123.45", "1.01", "EU", true, false, nullptr, "ABCD-12345 v1.01"},
        {"ABCD_123.45", "1.01", "eu", false, false, nullptr, "ABCD-12345 v1.01"},
        {"ABCD_123.45", "", "", false, false, nullptr, "ABCD-12345"},
        {"ABCD_123.45", "1.01", "us", false, true, nullptr, "ABCD-12345 v1.01, modified"},
        {"ABCD_123.45", "1.10", "eu", true, true, nullptr, "PAL v1.10, modified"},
        // The short edition's release replaces the region or key, whatever the marks.
        {"OMBR_000.02", "2.00", "eu", true, false, one_release, "Ombrel B (Europe) v2.00"},
        {"OMBR_000.02", "", "", false, true, one_release, "Ombrel B (Europe), modified"},
        {"ABCD_123.45", "1.01", "", false, false, one_release, "ABCD-12345 v1.01"},
        // The shipped lookup records no short-edition serial.
        {"OMBR_000.02", "2.00", "", false, false, nullptr, "OMBR-00002 v2.00"},
    };
    for (const Case& c : cases) {
        DiscRecord r;
        r.serial = c.serial;
        r.version = c.version;
        r.region = c.region;
        r.key = torv::short_serial(c.serial);
        r.verified = c.verified;
        r.modified = c.modified;
        EXPECT_EQ(disc_record_label(r, c.release_of), c.label) << c.serial << " " << c.region << " " << c.version;
    }
    EXPECT_EQ(disc_record_label(DiscRecord{}), "");
}

// Written as it is, the first path would end its line and open a [video] section of its own. It is
// left out of the list, and parsing the serialized text again shows that no such section appears.
TEST(DiscLibrary, PathsWithLineBreaksStayOutOfTheDocument) {
    IniDocument doc;
    save_recent_discs(doc, {"/a\n[video]\nmsaa = 1.iso", "/b.iso"});
    EXPECT_EQ(load_recent_discs(doc), (std::vector<std::string>{"/b.iso"}));
    EXPECT_EQ(IniDocument::parse(doc.serialize()).find("video"), nullptr);
}

TEST(DiscLibrary, DisplayNames) {
    EXPECT_EQ(disc_file_name("/home/a/discs/game.iso"), "game.iso");
    EXPECT_EQ(disc_file_name("D:\\discs\\game.chd\\"), "game.chd");
    EXPECT_EQ(disc_file_name("content://x/tree/document/primary%3Adiscs%2Fgame.iso"), "game.iso");
    EXPECT_EQ(disc_file_name("/a/b%2Fc.iso"), "b%2Fc.iso");
    EXPECT_EQ(disc_file_name("game.iso"), "game.iso");
}

TEST(DiscLibrary, InstallPathHelpers) {
    EXPECT_FALSE(is_absolute_disc_path(""));
    EXPECT_TRUE(is_absolute_disc_path("content://x"));
    EXPECT_TRUE(is_absolute_disc_path("\\x"));
    EXPECT_TRUE(is_absolute_disc_path("C:/x"));
    // A drive letter without a slash is relative to that drive's current folder, so it does not
    // count as absolute.
    EXPECT_FALSE(is_absolute_disc_path("C:x"));
    // The path as given comes first. The repeated "./" is stripped only for the candidate joined
    // to the base.
    EXPECT_EQ(disc_path_candidates("./././d.iso", "/base"), (std::vector<std::string>{"./././d.iso", "/base/d.iso"}));
    EXPECT_EQ(disc_path_candidates("/d.iso", "/base"), (std::vector<std::string>{"/d.iso"}));
    const std::string old_path = "/var/Containers/Data/Application/OLD/Documents/d.iso";
    const std::string now = "/var/Containers/Data/Application/NEW/Library";
    // Only the container's folder name, OLD, is swapped for the current one; the rest of the old
    // path, here Documents/d.iso, is kept.
    EXPECT_EQ(rebase_app_container_path(old_path, now), "/var/Containers/Data/Application/NEW/Documents/d.iso");
    EXPECT_EQ(rebase_app_container_path("/x/d.iso", now), "/x/d.iso");
    EXPECT_TRUE(same_app_container(old_path, "/var/Containers/Data/Application/OLD/x"));
    EXPECT_FALSE(same_app_container(old_path, now));
}
